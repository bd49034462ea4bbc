// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the WAD structure unit: small WADs built in memory and written to
// a temporary file, located offset by offset; damaged WADs; the name groups.
#include "wad/Wad.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "WadBuilder.h"

namespace fs = std::filesystem;

// The fixture carries the suite's name, so the unit is named from the global scope.
namespace wad_test {
namespace {

using ::Wad::FieldKind;
using ::Wad::NameClass;
using wad_builder::Builder;
using wad_builder::Bytes;
using wad_builder::Pnames;
using wad_builder::Textures;

// Takes a signed value so that the tests can write negative counts and positions; the cast keeps
// the low 32 bits, so -1 is stored as FF FF FF FF.
void Put32(Bytes& b, std::uint64_t at, std::int64_t v) { wad_builder::PutLe32(b, at, static_cast<std::uint32_t>(v)); }

// Each side gives the upper, lower and middle texture in that order. The records are 30 bytes long
// with the names at 4, 12 and 20, so the middle name of the second record begins at 30 + 20 = 50.
Bytes Sidedefs(const std::vector<std::array<std::string, 3>>& sides) {
  Bytes b;
  for (const auto& s : sides) b += wad_builder::Sidedef(s[0], s[1], s[2]);
  return b;
}

// Each sector gives the floor, then the ceiling. The records are 26 bytes long with the names at 4
// and 12, which puts the ceiling of the second one at 26 + 12 = 38.
Bytes Sectors(const std::vector<std::array<std::string, 2>>& sectors) {
  Bytes b;
  for (const auto& s : sectors) b += wad_builder::Sector(s[0], s[1]);
  return b;
}

// The records, the end marker, then one record after it that is no longer part of the list.
Bytes Animated(const std::vector<wad_builder::Animation>& animations) {
  // The shared builder ends its list with a marker of its own, so joining two lists leaves a
  // well-formed record behind the first marker. With two animations of 23 bytes the marker is at
  // 46 and AFTEREND at 69; a reader that ran past the marker would report a field there.
  return wad_builder::Animated(animations) + wad_builder::Animated({{1, "AFTEREND", "AFTEREND"}});
}
Bytes Switches(const std::vector<wad_builder::Switch>& switches) {
  // The same arrangement with records of 20 bytes: for one switch the marker is at 20 and the
  // stray record at 40.
  return wad_builder::Switches(switches) + wad_builder::Switches({{"AFTEREND", "AFTEREND", 1}});
}

// One offset to look up and the whole answer expected for it. The field and class are none
// wherever no name begins at exactly that offset, even inside a lump that holds names.
struct Case {
  const char* what;
  std::uint64_t offset;
  FieldKind field;
  NameClass nameClass;
  std::string holder;
};

class Wad : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test writes its WAD to a path
  // built from an empty directory name.
  void SetUp() override {
    ::Files::StartUp();
    ASSERT_FALSE(scratch.dir.empty());
    dir_ = scratch.dir;
  }

  test_files::Scratch scratch{"tolvek-wad"};

  // Writes bytes to a file and reads its structure, as of `size` bytes (all when -1).
  bool ReadWad(const Bytes& bytes, ::Wad::Layout& layout, std::int64_t size = -1) {
    // Every call in a test writes the same path, so the file must be truncated: a shorter WAD
    // would otherwise keep the tail of the one before it, and the cases that cut a file short
    // would not be short.
    fs::path p = dir_ / "test.wad";
    {
      // The inner scope closes the stream, which flushes the bytes, before ReadPath opens the file
      // again.
      std::ofstream out(p, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return ReadPath(p, layout, size);
  }
  // Opens, reads and closes the file in one go. A negative size means the size that Inspect
  // reports; any other value is passed on as it is, which lets a test read a long file as if it
  // ended earlier.
  static bool ReadPath(const fs::path& p, ::Wad::Layout& layout, std::int64_t size = -1) {
    ::Files::File f;
    std::string name = p.string();
    ::Files::OpenForReading(f, {name.data(), name.size()});
    // The ASSERT macros return without a value, so they can't be used in a function that returns
    // bool; this check records the failure and goes on.
    EXPECT_EQ(f.status, ::Files::FileStatus::ok);
    ::Files::FileInfo info;
    ::Files::Inspect(f, info);
    bool wad = ::Wad::Read(f, size < 0 ? info.size : static_cast<std::uint64_t>(size), layout);
    ::Files::CloseFile(f);
    // The file is closed by now, so the later calls to Locate and Groups have to work from the
    // layout alone.
    return wad;
  }
  // Fields are compared by their text so that a failure prints words instead of enum values. This
  // tells two kinds apart only while their texts differ, which NamesItsFieldsAndClasses pins down.
  // The checks are not fatal, so one run reports every case that fails.
  static void Check(const ::Wad::Layout& layout, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      ::Wad::Spot s = ::Wad::Locate(layout, c.offset);
      EXPECT_EQ(::Wad::FieldText(s.field), ::Wad::FieldText(c.field)) << c.what << " at " << c.offset;
      EXPECT_EQ(s.nameClass, c.nameClass) << c.what << " at " << c.offset;
      EXPECT_EQ(s.holder, c.holder) << c.what << " at " << c.offset;
    }
  }

  fs::path dir_;
};

// Builds one WAD with every kind of name field, then looks up offsets in it. The builder's calls
// return the index of the new entry; Pos turns that into the offset of the lump's bytes and
// EntryName into the offset of the name in its directory entry.
TEST_F(Wad, LocatesEveryKindOfField) {
  Builder w;
  // Textures fills these with the offset of each texture name, counted from the start of its lump,
  // so the lump's position must be added before use.
  std::vector<std::uint64_t> tex1, tex2;
  std::size_t looseSides = w.Add("SIDEDEFS", Sidedefs({{"A", "B", "C"}}));  // first entry: no map before it
  // The 40 bytes here and the gap of 5 after them make offset 42 from the start of this lump a
  // byte that belongs to no lump.
  std::size_t titlepic = w.Add("TITLEPIC", Bytes(40, 1));
  w.Gap(5);
  std::size_t map01 = w.Marker("MAP01");
  std::size_t things = w.Add("THINGS", Bytes(10, 0));
  // Three whole records take 90 bytes. With the 10 added below, an upper name at 90 + 4 would need
  // bytes up to 102 in a lump of 100, so it must not count as a field.
  Bytes sides = Sidedefs({{"STARTAN3", "-", "BIGDOOR1"}, {"SKINSYMB", "STONE2", "-"}, {"-", "-", "DOOR3"}});
  sides.resize(sides.size() + 10, 0);  // a partial record
  std::size_t sidedefs = w.Add("SIDEDEFS", sides);
  std::size_t sectors = w.Add("SECTORS", Sectors({{"FLOOR0_1", "F_SKY1"}, {"NUKAGE1", "CEIL3_5"}}));
  // A count of 4 bytes comes before names of 8 bytes each, so the third name is at 4 + 2 * 8 = 20,
  // while offset 8 falls in the middle of the first.
  std::size_t pnames = w.Add("PNAMES", Pnames({"WALL00_1", "w94_1", "DOOR2_1"}));
  std::size_t texture1 = w.Add("TEXTURE1", Textures({"STARTAN3", "BIGDOOR1"}, false, tex1));
  std::size_t texture2 = w.Add("texture2", Textures({"SKINSYMB"}, true, tex2));  // Strife layout, lower case
  // An animation lists its kind, then the last name, then the first, as in the record, where they
  // are at 0, 1 and 10. Kind 0 makes both names flats and kind 1 makes them textures, so one
  // record of each is needed.
  std::size_t animated = w.Add("ANIMATED", Animated({{0, "NUKAGE3", "NUKAGE1"}, {1, "BLODGR4", "BLODGR1"}}));
  std::size_t switches = w.Add("SWITCHES", Switches({{"SW1BRCOM", "SW2BRCOM", 1}}));
  std::size_t fStart = w.Marker("F_START");
  std::size_t flat = w.Add("FLOOR0_1", Bytes(64, 2));
  // A marker nested between F_START and F_END: its own entry must be classed with the lumps
  // although the entries around it are flats.
  std::size_t f1Start = w.Marker("F1_START");
  std::size_t fEnd = w.Marker("F_END");
  std::size_t ffStart = w.Marker("FF_START");
  std::size_t flat2 = w.Add("NUKAGE1", Bytes(64, 3));
  w.Marker("FF_END");
  w.Marker("P_START");
  std::size_t patch = w.Add("WALL00_1", Bytes(20, 4));
  w.Marker("P_END");
  // This is the index of the PP_START marker itself; the patch between the markers is patch2. The
  // marker is expected among the lumps and the other among the patches.
  std::size_t ppPatch = w.Marker("PP_START");
  std::size_t patch2 = w.Add("PATCH2", Bytes(20, 4));
  w.Marker("PP_END");
  std::size_t w94 = w.Add("W94_1", Bytes(20, 5));  // named in PNAMES, in another case
  std::size_t map02 = w.Marker("MAP02");
  // TEXTMAP straight after the marker makes this a UDMF map. Its lumps run up to ENDMAP, so
  // ZNODES, which comes between them, is expected under MAP02 too.
  std::size_t textmap = w.Add("TEXTMAP", Bytes(30, 'x'));
  std::size_t znodes = w.Add("ZNODES", Bytes(12, 'z'));
  std::size_t endmap = w.Marker("ENDMAP");
  std::size_t e1m1 = w.Marker("E1M1");
  w.Add("THINGS", Bytes(10, 0));
  std::size_t e1Sectors = w.Add("SECTORS", Sectors({{"FLAT1", "FLAT2"}}));
  // The last entry of the directory. Its name is the last 8 of the entry's 16 bytes, so
  // EntryName(after) + 8 is the first offset behind the directory.
  std::size_t after = w.Add("DEMO1", Bytes(8, 6));
  ::Wad::Layout layout;
  ASSERT_TRUE(ReadWad(w.Finish(), layout));
  const std::uint64_t sd = w.Pos(sidedefs), sc = w.Pos(sectors), an = w.Pos(animated), sw = w.Pos(switches);
  const std::uint64_t pn = w.Pos(pnames);
  // A name is recognised only at its first byte: sd + 30 + 4 is an upper name, and one byte later
  // the answer is plain data. The holder carries the map's name in front of a map lump, keeps the
  // lump's own case (texture2), and for SIDEDEFS ahead of any map has no prefix and no fields.
  Check(layout, {
      {"header", 0, FieldKind::none, NameClass::none, "header"},
      {"a plain lump", w.Pos(titlepic) + 3, FieldKind::none, NameClass::none, "TITLEPIC"},
      {"SIDEDEFS outside a map", w.Pos(looseSides) + 4, FieldKind::none, NameClass::none, "SIDEDEFS"},
      {"a gap", w.Pos(titlepic) + 42, FieldKind::none, NameClass::none, "outside every lump"},
      {"map lump", w.Pos(things), FieldKind::none, NameClass::none, "MAP01/THINGS"},
      {"upper", sd + 4, FieldKind::sidedefUpper, NameClass::textures, "MAP01/SIDEDEFS"},
      {"lower", sd + 12, FieldKind::sidedefLower, NameClass::textures, "MAP01/SIDEDEFS"},
      {"middle", sd + 20, FieldKind::sidedefMiddle, NameClass::textures, "MAP01/SIDEDEFS"},
      {"upper of the second", sd + 30 + 4, FieldKind::sidedefUpper, NameClass::textures, "MAP01/SIDEDEFS"},
      {"across upper and lower", sd + 30 + 5, FieldKind::none, NameClass::none, "MAP01/SIDEDEFS"},
      {"middle of the last whole", sd + 60 + 20, FieldKind::sidedefMiddle, NameClass::textures, "MAP01/SIDEDEFS"},
      {"in the partial record", sd + 90 + 4, FieldKind::none, NameClass::none, "MAP01/SIDEDEFS"},
      {"sector x", sc, FieldKind::none, NameClass::none, "MAP01/SECTORS"},
      {"floor", sc + 4, FieldKind::sectorFloor, NameClass::flats, "MAP01/SECTORS"},
      {"ceiling", sc + 26 + 12, FieldKind::sectorCeiling, NameClass::flats, "MAP01/SECTORS"},
      {"inside a ceiling", sc + 14, FieldKind::none, NameClass::none, "MAP01/SECTORS"},
      {"E1M1 floor", w.Pos(e1Sectors) + 4, FieldKind::sectorFloor, NameClass::flats, "E1M1/SECTORS"},
      {"PNAMES count", pn, FieldKind::none, NameClass::none, "PNAMES"},
      {"PNAMES first", pn + 4, FieldKind::pnames, NameClass::patches, "PNAMES"},
      {"PNAMES third", pn + 20, FieldKind::pnames, NameClass::patches, "PNAMES"},
      {"PNAMES mid-entry", pn + 8, FieldKind::none, NameClass::none, "PNAMES"},
      {"TEXTURE1 first", w.Pos(texture1) + tex1[0], FieldKind::texture1, NameClass::textures, "TEXTURE1"},
      {"TEXTURE1 second", w.Pos(texture1) + tex1[1], FieldKind::texture1, NameClass::textures, "TEXTURE1"},
      {"TEXTURE1 offsets", w.Pos(texture1) + 4, FieldKind::none, NameClass::none, "TEXTURE1"},
      {"Strife TEXTURE2", w.Pos(texture2) + tex2[0], FieldKind::texture2, NameClass::textures, "texture2"},
      {"ANIMATED flat last", an + 1, FieldKind::animatedLast, NameClass::flats, "ANIMATED"},
      {"ANIMATED flat first", an + 10, FieldKind::animatedFirst, NameClass::flats, "ANIMATED"},
      {"ANIMATED texture last", an + 23 + 1, FieldKind::animatedLast, NameClass::textures, "ANIMATED"},
      {"ANIMATED texture first", an + 23 + 10, FieldKind::animatedFirst, NameClass::textures, "ANIMATED"},
      {"ANIMATED end marker", an + 46 + 1, FieldKind::none, NameClass::none, "ANIMATED"},
      {"ANIMATED after the end", an + 69 + 1, FieldKind::none, NameClass::none, "ANIMATED"},
      {"SWITCHES off", sw, FieldKind::switchOff, NameClass::textures, "SWITCHES"},
      {"SWITCHES on", sw + 9, FieldKind::switchOn, NameClass::textures, "SWITCHES"},
      {"SWITCHES end marker", sw + 20, FieldKind::none, NameClass::none, "SWITCHES"},
      {"SWITCHES after the end", sw + 40, FieldKind::none, NameClass::none, "SWITCHES"},
      {"UDMF TEXTMAP", w.Pos(textmap) + 8, FieldKind::none, NameClass::none, "MAP02/TEXTMAP"},
      {"UDMF lump before ENDMAP", w.Pos(znodes), FieldKind::none, NameClass::none, "MAP02/ZNODES"},
      {"entry position", w.directoryStart, FieldKind::none, NameClass::none, "directory"},
      {"entry of a plain lump", w.EntryName(titlepic), FieldKind::directory, NameClass::lumps, "directory"},
      {"entry of a map marker", w.EntryName(map01), FieldKind::directory, NameClass::lumps, "directory"},
      {"entry of a map lump", w.EntryName(sidedefs), FieldKind::directory, NameClass::lumps, "directory"},
      {"entry of F_START", w.EntryName(fStart), FieldKind::directory, NameClass::lumps, "directory"},
      {"entry of a flat", w.EntryName(flat), FieldKind::directory, NameClass::flats, "directory"},
      {"entry of F1_START", w.EntryName(f1Start), FieldKind::directory, NameClass::lumps, "directory"},
      {"entry of F_END", w.EntryName(fEnd), FieldKind::directory, NameClass::lumps, "directory"},
      {"entry of FF_START", w.EntryName(ffStart), FieldKind::directory, NameClass::lumps, "directory"},
      {"entry of a FF flat", w.EntryName(flat2), FieldKind::directory, NameClass::flats, "directory"},
      {"entry of a patch", w.EntryName(patch), FieldKind::directory, NameClass::patches, "directory"},
      {"entry of PP_START", w.EntryName(ppPatch), FieldKind::directory, NameClass::lumps, "directory"},
      {"entry of a PP patch", w.EntryName(patch2), FieldKind::directory, NameClass::patches, "directory"},
      {"entry named in PNAMES", w.EntryName(w94), FieldKind::directory, NameClass::patches, "directory"},
      {"entry of ENDMAP", w.EntryName(endmap), FieldKind::directory, NameClass::lumps, "directory"},
      {"entry of a lump after the maps", w.EntryName(after), FieldKind::directory, NameClass::lumps, "directory"},
      {"after the directory", w.EntryName(after) + 8, FieldKind::none, NameClass::none, "outside every lump"},
  });
  (void)map02;
  (void)e1m1;
}

// Each case spoils one thing in a good WAD of 40 bytes: the header up to 12, a PNAMES lump of 4 +
// 8 bytes up to 24, then one directory entry of 16.
TEST_F(Wad, TellsFilesThatAreNotWads) {
  Builder good;
  good.Add("PNAMES", Pnames({"WALL00_1"}));
  Bytes wad = good.Finish();
  // Works on a copy, so the cases stay independent. Offset 4 holds the count of entries and offset
  // 8 the position of the directory. The huge count matters for the arithmetic: 0x7FFFFFFF * 16
  // wraps to -16 in 32 bits, and 24 - 16 = 8 would look like an end inside the file. A count of 2
  // needs 24 + 32 = 56 bytes of the 40.
  auto with32 = [&](std::uint64_t at, std::int64_t v) {
    Bytes b = wad;
    Put32(b, at, v);
    return b;
  };
  Bytes noId = wad;
  noId[0] = 'X';
  // Only the case of one letter differs, so the id has to be compared with case.
  Bytes lower = wad;
  lower[0] = 'p';
  struct NotWad { const char* what; Bytes bytes; };
  const std::vector<NotWad> cases = {
      {"empty", {}},
      {"shorter than a header", Bytes(wad.begin(), wad.begin() + 11)},
      {"no IWAD or PWAD", noId},
      {"lower-case id", lower},
      {"directory cut short", Bytes(wad.begin(), wad.end() - 1)},
      {"directory past the end", with32(8, static_cast<std::int64_t>(wad.size()) + 1)},
      {"directory table negative", with32(8, -16)},
      {"count negative", with32(4, -1)},
      {"count huge", with32(4, 0x7FFFFFFF)},
      {"count one too many", with32(4, 2)},
  };
  for (const NotWad& c : cases) {
    ::Wad::Layout layout;
    EXPECT_FALSE(ReadWad(c.bytes, layout)) << c.what;
    EXPECT_FALSE(layout.isWad) << c.what;
    // A refused file must leave nothing half read behind: no entries, no fields and no groups.
    // Locate then gives an empty holder, which differs from the "outside every lump" it gives for
    // a WAD.
    EXPECT_TRUE(layout.entries.empty() && layout.fields.empty() && ::Wad::Groups(layout).empty()) << c.what;
    ::Wad::Spot s = ::Wad::Locate(layout, 20);
    EXPECT_EQ(s.field, FieldKind::none) << c.what;
    EXPECT_EQ(s.holder, "") << c.what;
  }
  ::Wad::Layout layout;
  // The three reads below share one layout, so Read must drop what an earlier read left in it.
  // Offset 14 was inside PNAMES after the first read, and has to be outside every lump once the
  // directory is empty.
  EXPECT_TRUE(ReadWad(wad, layout));
  EXPECT_TRUE(ReadWad(with32(4, 0), layout)) << "an empty directory";
  EXPECT_EQ(::Wad::Locate(layout, 14).holder, "outside every lump");
  Bytes iwad = wad;
  std::copy_n("IWAD", 4, iwad.begin());
  EXPECT_TRUE(ReadWad(iwad, layout));
  EXPECT_EQ(::Wad::Locate(layout, 16).field, FieldKind::pnames);
}

TEST_F(Wad, DamagedLumpsHoldOnlyBytesInsideTheFile) {
  Builder w;
  w.directoryFirst = true;  // at 12, so the directory's bytes tell a lump that wrongly holds them
  // Raw writes an entry with the given position and size but adds no bytes. Taken at face value
  // this one would cover -4 to 4, so offset 2 must still name the header alone.
  std::size_t negPos = w.Raw("NEGPOS", -4, 8);
  // Its position is where the directory begins, so offset 12 shows whether an entry with a
  // negative size is taken to hold anything.
  std::size_t negSize = w.Raw("NEGSIZE", 12, -8);
  std::size_t beyond = w.Raw("BEYOND", 1 << 20, 8);
  Bytes counts = Pnames({"A", "B"});
  Put32(counts, 0, -3);
  std::size_t pnames = w.Add("PNAMES", counts);  // a negative count: no entries
  std::vector<std::uint64_t> starts, manyStarts;
  Bytes tex = Textures({"GOOD", "NEG", "OUT", "EDGE", "PAST"}, false, starts);
  const std::int64_t texSize = static_cast<std::int64_t>(tex.size());
  // The offset of texture i is at 4 + 4 * i, so these four writes change NEG, OUT, EDGE and PAST
  // and leave GOOD. OUT starts right at the lump's end, and PAST has 7 bytes left for a name of 8;
  // EDGE fits exactly and must be kept.
  Put32(tex, 8, -1);
  Put32(tex, 12, texSize);
  Put32(tex, 16, texSize - 8);  // the last 8 bytes of the lump: a whole name
  Put32(tex, 20, texSize - 7);
  std::size_t texture1 = w.Add("TEXTURE1", tex);
  Bytes many = Textures({"ONE"}, false, manyStarts);
  Put32(many, 0, 0x7FFFFFFF);  // far more textures than offsets in the lump
  std::size_t texture2 = w.Add("TEXTURE2", many);
  w.Marker("MAP01");
  std::size_t sides = w.Add("SIDEDEFS", Sidedefs({{"U1", "L1", "M1"}, {"U2", "L2", "M2"}}));
  // Must be set before Finish writes the directory. The lump really has 60 bytes and is the last
  // in the file, so its range is expected to stop at the file's end with both records still whole.
  w.items.back().size = 1000;  // runs past the end of the file
  Bytes wad = w.Finish();
  const std::uint64_t sd = w.Pos(sides), t1 = w.Pos(texture1);
  ::Wad::Layout layout;
  ASSERT_TRUE(ReadWad(wad, layout));
  Check(layout, {
      {"negative position", 2, FieldKind::none, NameClass::none, "header"},
      {"negative size", 12, FieldKind::none, NameClass::none, "directory"},
      {"entry of a lump past the end", w.EntryName(beyond), FieldKind::directory, NameClass::lumps, "directory"},
      {"entry with negative size", w.EntryName(negSize), FieldKind::directory, NameClass::lumps, "directory"},
      {"entry with negative position", w.EntryName(negPos), FieldKind::directory, NameClass::lumps, "directory"},
      {"PNAMES with a negative count", w.Pos(pnames) + 4, FieldKind::none, NameClass::none, "PNAMES"},
      {"good texture", t1 + starts[0], FieldKind::texture1, NameClass::textures, "TEXTURE1"},
      {"texture in the lump's last 8 bytes", t1 + tex.size() - 8, FieldKind::texture1, NameClass::textures,
       "TEXTURE1"},
      {"texture 7 before the end", t1 + tex.size() - 7, FieldKind::none, NameClass::none, "TEXTURE1"},
      {"texture of a huge count", w.Pos(texture2) + 8, FieldKind::texture2, NameClass::textures, "TEXTURE2"},
      {"second sidedef, cut lump", sd + 30 + 20, FieldKind::sidedefMiddle, NameClass::textures, "MAP01/SIDEDEFS"},
      {"last byte", wad.size() - 1, FieldKind::none, NameClass::none, "MAP01/SIDEDEFS"},
  });
  // Damaged entries stay in the list, which keeps the indexes the builder returned valid for
  // layout.entries. The three bad ones get an empty range, start equal to end, so that no offset
  // can fall inside them.
  ASSERT_EQ(layout.entries.size(), w.items.size());
  EXPECT_EQ(layout.entries[negPos].end, layout.entries[negPos].start);
  EXPECT_EQ(layout.entries[negSize].end, layout.entries[negSize].start);
  EXPECT_EQ(layout.entries[beyond].end, layout.entries[beyond].start);
  EXPECT_EQ(layout.entries[sides].end, wad.size());
  const auto& groups = ::Wad::Groups(layout);
  // Fatal, because the next lines index the second group.
  ASSERT_GE(groups.size(), 2u);
  EXPECT_EQ(groups[1].label, "TEXTURE1");  // no PNAMES group: its count is negative
  // Of the five textures only GOOD and EDGE remain, in the order of the offset table.
  EXPECT_EQ(groups[1].offsets, (std::vector<std::uint64_t>{t1 + starts[0], t1 + tex.size() - 8}));
  // Every field stands for a full name of 8 bytes, so all of them must end inside the file,
  // whichever damaged lump they came from.
  for (const ::Wad::Field& f : layout.fields) EXPECT_LE(f.offset + 8, wad.size()) << f.offset;
}

TEST_F(Wad, ReadsNothingPastTheSizeItIsGiven) {
  // The directory comes first, so a size short of the file cuts the lumps, not the directory.
  Builder w;
  w.directoryFirst = true;
  std::size_t pnames = w.Add("PNAMES", Pnames({"WALL00_1", "WALL00_2", "LASTONE"}));
  // No patch markers surround this lump, so its entry counts as a patch only because the third
  // PNAMES entry names it. Losing that entry must change its class.
  std::size_t last = w.Add("LASTONE", Bytes(8, 7));
  std::size_t anim = w.Add("ANIMATED", Animated({{1, "LAVA4", "LAVA1"}, {1, "WFALL4", "WFALL1"}}));
  Bytes wad = w.Finish();
  const std::uint64_t pn = w.Pos(pnames), an = w.Pos(anim);
  // First the file on disk is really cut, then the whole file is read with a smaller size. Both
  // must give the same answers; the second also shows that Read keeps to the size it was given
  // although more bytes could be read.
  for (bool onDisk : {true, false}) {
    // Cut inside the third PNAMES entry: the lump named by it is no patch then,
    // and ANIMATED holds no byte.
    const std::uint64_t cut = pn + 4 + 16 + 3;
    ::Wad::Layout layout;
    if (onDisk)
      ASSERT_TRUE(ReadWad(Bytes(wad.begin(), wad.begin() + static_cast<std::ptrdiff_t>(cut)), layout));
    else
      ASSERT_TRUE(ReadWad(wad, layout, static_cast<std::int64_t>(cut)));
    // The cut is at pn + 23. The second name ends at pn + 20 and is whole; the third has only 3 of
    // its 8 bytes, so it is no field, yet its first byte still belongs to PNAMES.
    Check(layout, {
        {"second entry", pn + 12, FieldKind::pnames, NameClass::patches, "PNAMES"},
        {"third entry, cut", pn + 20, FieldKind::none, NameClass::none, "PNAMES"},
        {"entry of the lump it names", w.EntryName(last), FieldKind::directory, NameClass::lumps, "directory"},
        {"ANIMATED past the cut", an + 1, FieldKind::none, NameClass::none, "outside every lump"},
    });
    ASSERT_EQ(::Wad::Groups(layout).size(), 2u);
    EXPECT_EQ(::Wad::Groups(layout)[1].offsets, (std::vector<std::uint64_t>{pn + 4, pn + 12}));
  }
  ::Wad::Layout whole;
  // The same bytes without a cut, as a contrast: the third name makes LASTONE a patch again, and
  // the second animation, 23 bytes into its lump, has its fields back.
  ASSERT_TRUE(ReadWad(wad, whole));
  EXPECT_EQ(::Wad::Locate(whole, w.EntryName(last)).nameClass, NameClass::patches);
  EXPECT_EQ(::Wad::Locate(whole, an + 23 + 10).field, FieldKind::animatedFirst);
}

// Holders are expected in directory order, not by position or size, with the header or directory
// after all the lumps. At 40, for example, ACOPY comes after B although it begins earlier.
TEST_F(Wad, NamesEveryLumpThatHoldsAnOffset) {
  Builder w;
  w.Add("A", Bytes(40, 1));                        // [12, 52)
  std::size_t b = w.Raw("B", 32, 40);              // [32, 72)
  w.Raw("ACOPY", 12, 40);                          // shares A's data
  w.Add("C", Bytes(20, 2));                        // [52, 72)
  std::size_t all = w.Raw("ALL", 0, 1 << 20);      // the whole file, directory included
  Bytes wad = w.Finish();
  ::Wad::Layout layout;
  ASSERT_TRUE(ReadWad(wad, layout));
  // A lump that covers the directory does not hide its fields: the entry names keep their kind and
  // class, and only the holder text gains the lump's name.
  Check(layout, {
      {"header", 4, FieldKind::none, NameClass::none, "ALL, header"},
      {"A alone", 20, FieldKind::none, NameClass::none, "A, ACOPY, ALL"},
      {"A and B", 40, FieldKind::none, NameClass::none, "A, B, ACOPY, ALL"},
      {"B and C", 60, FieldKind::none, NameClass::none, "B, C, ALL"},
      {"entry of B", w.EntryName(b), FieldKind::directory, NameClass::lumps, "ALL, directory"},
      {"entry of ALL", w.EntryName(all), FieldKind::directory, NameClass::lumps, "ALL, directory"},
  });
}

TEST_F(Wad, FindsOverlapsAmongManyLumps) {
  // Random ranges, some long, some empty; Locate must name exactly the lumps a plain scan finds.
  Builder w;
  // The raw entries add no bytes, so this gap is the whole data area, from 12 up to the directory
  // at 4012.
  w.Gap(4000);
  // A fixed seed gives the same ranges on every run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition, and the shift drops the low bits, which are the least random
  // ones in a generator of this kind. n must not be 0.
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  struct Range { std::int64_t start, end; };
  std::vector<Range> ranges;
  for (int i = 0; i < 600; ++i) {
    std::int64_t start = 12 + next(4000);
    // About one range in ten may be up to 3999 bytes long and the rest stay below 40, so long
    // ranges often enclose short ones. A size of 0 can come up in either case and must hold
    // nothing.
    std::int64_t size = next(10) == 0 ? next(4000) : next(40);
    w.Raw("L" + std::to_string(i), start, size);
    // Some lumps run on into the directory. The scan below stops at 4012, so cutting the expected
    // range there loses nothing.
    ranges.push_back({start, std::min<std::int64_t>(start + size, 4012)});
  }
  Bytes wad = w.Finish();
  ::Wad::Layout layout;
  ASSERT_TRUE(ReadWad(wad, layout));
  for (std::int64_t at = 0; at < 4012; at += 3) {
    std::string expected;
    std::size_t holders = 0;
    // The increment comes last in the condition, so it runs only for ranges that hold the offset,
    // and it goes on counting after the tenth. With 13 holders, ten are named and the text ends in
    // ", and 3 more".
    for (std::size_t i = 0; i < ranges.size(); ++i)
      if (ranges[i].start <= at && at < ranges[i].end && ++holders <= 10)
        expected += (expected.empty() ? "L" : ", L") + std::to_string(i);
    if (holders > 10) expected += ", and " + std::to_string(holders - 10) + " more";
    if (at < 12) expected += expected.empty() ? "header" : ", header";
    if (expected.empty()) expected = "outside every lump";
    // Fatal, so a broken search stops at the first wrong offset instead of reporting up to 1338 of
    // them.
    ASSERT_EQ(::Wad::Locate(layout, static_cast<std::uint64_t>(at)).holder, expected) << at;
  }
}

// Bytes that many entries share are told by their first ten holders and
// the number of the others, whatever their number: a crafted directory of
// 100,000 entries of the same bytes gives a short text.
TEST_F(Wad, AHolderTextNamesTheFirstHoldersAndCountsTheRest) {
  // The limit, one above it, and a very large number: 10 gives no ending, 11 gives ", and 1 more",
  // and 100000 gives ", and 99990 more".
  for (int entries : {10, 11, 100000}) {
    SCOPED_TRACE(entries);
    Builder w;
    w.Add("SHARED", Bytes(64, 'x'));
    // Each entry points at the 64 bytes of SHARED, from 12 to 76, so offset 40 is held by all of
    // them. The loop starts at 1 because SHARED is the first holder.
    for (int i = 1; i < entries; ++i) w.Raw("S" + std::to_string(i), 12, 64);
    ::Wad::Layout layout;
    ASSERT_TRUE(ReadWad(w.Finish(), layout));
    std::string expected = "SHARED";
    for (int i = 1; i < std::min(entries, 10); ++i) expected += ", S" + std::to_string(i);
    if (entries > 10) expected += ", and " + std::to_string(entries - 10) + " more";
    EXPECT_EQ(::Wad::Locate(layout, 40).holder, expected);
  }
}

TEST_F(Wad, GroupsTheNamesThatMustStayDistinct) {
  Builder w;
  std::vector<std::uint64_t> tex1, tex2;
  w.Add("PLAYPAL", Bytes(10, 0));
  w.Marker("MAP01");
  w.Add("THINGS", Bytes(10, 0));
  w.Add("SIDEDEFS", Sidedefs({{"A", "B", "C"}}));
  std::size_t pnames = w.Add("PNAMES", Pnames({"P1", "P2"}));
  std::size_t texture1 = w.Add("TEXTURE1", Textures({"T1", "T2", "T3"}, false, tex1));
  Bytes shared = Textures({"S1", "S2"}, true, tex2);
  // Offset 8 is the second slot of the offset table. A name that two slots reach is one name in
  // the file, so the group must list it once; listed twice, it would seem to clash with itself.
  Put32(shared, 8, static_cast<std::int64_t>(tex2[0]));  // both offsets lead to one record
  std::size_t texture2 = w.Add("TEXTURE2", shared);
  std::vector<std::uint64_t> none;
  w.Add("TEXTURE1", Textures({}, false, none));  // an empty lump makes no group
  Bytes wad = w.Finish();
  ::Wad::Layout layout;
  ASSERT_TRUE(ReadWad(wad, layout));
  const auto& groups = ::Wad::Groups(layout);
  // The directory comes first, then the lumps with names in directory order. The second TEXTURE1
  // has no textures and adds nothing, which keeps the count at four.
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].label, "directory");
  // Entries 2 and 3, THINGS and SIDEDEFS, are left out because they belong to MAP01, and such
  // names recur from map to map. The marker itself is in the group, and so are both TEXTURE1
  // entries, 5 and 7.
  EXPECT_EQ(groups[0].offsets, (std::vector<std::uint64_t>{w.EntryName(0), w.EntryName(1), w.EntryName(4),
                                                           w.EntryName(5), w.EntryName(6), w.EntryName(7)}));
  EXPECT_EQ(groups[1].label, "PNAMES");
  EXPECT_EQ(groups[1].offsets, (std::vector<std::uint64_t>{w.Pos(pnames) + 4, w.Pos(pnames) + 12}));
  EXPECT_EQ(groups[2].label, "TEXTURE1");
  const std::uint64_t t1 = w.Pos(texture1);
  EXPECT_EQ(groups[2].offsets, (std::vector<std::uint64_t>{t1 + tex1[0], t1 + tex1[1], t1 + tex1[2]}));
  EXPECT_EQ(groups[3].label, "TEXTURE2");
  EXPECT_EQ(groups[3].offsets, (std::vector<std::uint64_t>{w.Pos(texture2) + tex2[0]}));
}

// The exact texts matter to the other tests as well: Check compares fields through FieldText, so
// two kinds with the same text would pass for each other.
TEST_F(Wad, NamesItsFieldsAndClasses) {
  struct Text { FieldKind kind; const char* text; };
  for (const Text& t : std::vector<Text>{{FieldKind::none, "data"},
                                         {FieldKind::directory, "directory entry"},
                                         {FieldKind::pnames, "PNAMES entry"},
                                         {FieldKind::texture1, "TEXTURE1 name"},
                                         {FieldKind::texture2, "TEXTURE2 name"},
                                         {FieldKind::sidedefUpper, "SIDEDEFS upper"},
                                         {FieldKind::sidedefLower, "SIDEDEFS lower"},
                                         {FieldKind::sidedefMiddle, "SIDEDEFS middle"},
                                         {FieldKind::sectorFloor, "SECTORS floor"},
                                         {FieldKind::sectorCeiling, "SECTORS ceiling"},
                                         {FieldKind::animatedFirst, "ANIMATED first"},
                                         {FieldKind::animatedLast, "ANIMATED last"},
                                         {FieldKind::switchOff, "SWITCHES off"},
                                         {FieldKind::switchOn, "SWITCHES on"}})
    EXPECT_EQ(::Wad::FieldText(t.kind), t.text);
  EXPECT_EQ(::Wad::ClassText(NameClass::none), "");
  EXPECT_EQ(::Wad::ClassText(NameClass::lumps), "lumps");
  EXPECT_EQ(::Wad::ClassText(NameClass::patches), "patches");
  EXPECT_EQ(::Wad::ClassText(NameClass::textures), "textures");
  EXPECT_EQ(::Wad::ClassText(NameClass::flats), "flats");
}

// Facts of Debian's freedoom2.wad (0.12.1), found with a separate script.
TEST_F(Wad, ReadsFreedoom2) {
  const fs::path p = "/usr/share/games/doom/freedoom2.wad";
  std::error_code error;
  // With an error code file_size does not throw; for a missing file it returns the largest value
  // of its type, which also differs from the expected size, so the test is skipped in that case
  // too.
  if (fs::file_size(p, error) != 28544136u) GTEST_SKIP() << "no freedoom2.wad of the expected version";
  ::Wad::Layout layout;
  ASSERT_TRUE(ReadPath(p, layout));
  // The numbers agree with each other: the directory begins at 28485752, and 3649 entries of 16
  // bytes end at 28544136, the size of the file.
  ASSERT_EQ(layout.entries.size(), 3649u);
  // Sidedef 5 has its upper name at 5 * 30 + 4 = 154 in the lump, so SIDEDEFS begins at 16754 -
  // 154 = 16600, and 16598 is in the gap just before it. The SKY1 case points two bytes into a
  // longer name, where a plain text search would find a match but no field begins.
  Check(layout, {
      {"MAP01 sidedef 5 upper (AQPANL03)", 16754, FieldKind::sidedefUpper, NameClass::textures, "MAP01/SIDEDEFS"},
      {"MAP01 sidedef 5 lower (AQMETL03)", 16762, FieldKind::sidedefLower, NameClass::textures, "MAP01/SIDEDEFS"},
      {"MAP01 sector 0 floor", 110340, FieldKind::sectorFloor, NameClass::flats, "MAP01/SECTORS"},
      {"SKY1 inside a F_SKY1 ceiling", 994540, FieldKind::none, NameClass::none, "MAP06/SECTORS"},
      {"between LINEDEFS and SIDEDEFS", 16598, FieldKind::none, NameClass::none, "outside every lump"},
      {"PNAMES first", 9384660, FieldKind::pnames, NameClass::patches, "PNAMES"},
      {"TEXTURE1 first (AASHITTY)", 9341280, FieldKind::texture1, NameClass::textures, "TEXTURE1"},
      {"entry of the first flat marker", 28485752 + 16 * 3409 + 8, FieldKind::directory, NameClass::lumps,
       "directory"},
  });
  std::size_t flats = 0, patches = 0;
  // Visits the name in each directory entry, 8 bytes into it. The comparisons add 0 or 1, which
  // counts the entries of each class.
  for (std::uint64_t i = 0; i < 3649; ++i) {
    ::Wad::Spot s = ::Wad::Locate(layout, 28485752 + 16 * i + 8);
    ASSERT_EQ(s.field, FieldKind::directory) << i;
    ASSERT_EQ(s.holder, "directory") << i;
    flats += s.nameClass == NameClass::flats;
    patches += s.nameClass == NameClass::patches;
  }
  EXPECT_EQ(flats, 233u);
  EXPECT_EQ(patches, 995u);
  const auto& groups = ::Wad::Groups(layout);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].label, "directory");
  // This is 320 fewer than the entries in the directory; GroupsTheNamesThatMustStayDistinct shows
  // on a small WAD that the lumps inside a map are left out of this group.
  EXPECT_EQ(groups[0].offsets.size(), 3329u);
  EXPECT_EQ(groups[1].label, "PNAMES");
  EXPECT_EQ(groups[1].offsets.size(), 995u);
  EXPECT_EQ(groups[2].label, "TEXTURE1");
  EXPECT_EQ(groups[2].offsets.size(), 903u);
}

}  // namespace
}  // namespace wad_test
