// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the index of what a WAD defines and uses: small WADs built here,
// an original and a result side by side with the same layout, read alone and
// in one walk, with and without the uses gathered from the sweep's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ReplaceReference.h"
#include "ResourcesFixture.h"
#include "checks/Gathering.h"
#include "checks/Resources.h"
#include "wad/Wad.h"

namespace {

using namespace resources_fixture;
using test_files::WriteFile;

class ResourceIndex : public ResourcesFixture {};

TEST_F(ResourceIndex, ReadsWhatAWadDefinesAndUses) {
  std::vector<Lump> lumps = Join({Map("MAP01", {"STARTAN3", "-", "step1"}, {{"FLOOR0_1", "F_SKY1"}}),
                                  {{"PNAMES", Pnames({"WALL00", "wall01"})},
                                   {"TEXTURE1", Textures({{"STARTAN3", {0}}, {"STEP1", {1, 0}}})},
                                   {"WALL00", Bytes(30, 'p')},
                                   {"wall01", Bytes(30, 'q')}},
                                  Flats({"FLOOR0_1", "F_SKY1"})});
  Read r;
  ReadWad(BuildWad(lumps), BuildWad(lumps), r, "one.wad");
  const Resources::Definitions& d = r.defs;
  EXPECT_TRUE(d.hasTexture1);
  EXPECT_FALSE(d.hasTexture2);
  ASSERT_EQ(d.textures.size(), 2u);
  EXPECT_EQ(Resources::NameText(d.textures[1].name), "STEP1");
  ASSERT_EQ(d.textures[1].patches.size(), 2u);
  EXPECT_EQ(d.textures[1].patches[0].pname, 1);
  ASSERT_EQ(d.pnames.size(), 2u);
  EXPECT_EQ(Resources::NameText(d.pnames[1]), "WALL01");  // as engines compare names
  EXPECT_EQ(d.maps, std::vector<std::string>{"MAP01"});
  ASSERT_EQ(d.flats.size(), 2u);
  EXPECT_EQ(Resources::NameText(d.flats[1].name), "F_SKY1");
  // Uses: distinct names; "-" is no texture; the first field names the holder.
  ASSERT_EQ(d.uses.size(), 4u);
  EXPECT_EQ(Resources::NameText(d.uses[0].name), "STARTAN3");
  EXPECT_EQ(d.uses[0].holder, "MAP01/SIDEDEFS sidedef 0 middle");
  EXPECT_EQ(Resources::NameText(d.uses[1].name), "STEP1");
  EXPECT_EQ(d.uses[1].holder, "MAP01/SIDEDEFS sidedef 2 middle");
  EXPECT_EQ(d.uses[3].holder, "MAP01/SECTORS sector 0 ceiling");
  EXPECT_EQ(d.uses[3].kind, Resources::UseKind::flat);
  for (const auto& u : d.uses) EXPECT_EQ(u.renamed, 0u);
}

// Every field of what Read gives, for comparing two readings.
std::string Dump(const Resources::Definitions& d) {
  using Resources::NameText;
  std::string out = d.isWad ? "wad" : "not";
  out += " t1 " + std::to_string(d.hasTexture1) + " t2 " + std::to_string(d.hasTexture2) + " pn " +
         std::to_string(d.hasPnames) + " an " + std::to_string(d.hasAnimated) + " sw " + std::to_string(d.hasSwitches);
  for (const auto& t : d.textures) {
    out += "\ntexture " + NameText(t.name) + " " + std::to_string(t.lump) + " " + std::to_string(t.width) + "x" +
           std::to_string(t.height);
    for (const auto& p : t.patches) out += " " + std::to_string(p.pname);
  }
  for (auto k : d.pnames) out += "\npname " + NameText(k);
  for (const auto* list : {&d.lumps, &d.flats, &d.sprites})
    for (const auto& l : *list) out += "\nlump " + NameText(l.name) + " " + std::to_string(l.entry);
  for (const auto& m : d.maps) out += "\nmap " + m;
  for (const auto& u : d.uses)
    out += "\nuse " + std::to_string(static_cast<int>(u.kind)) + " " + NameText(u.name) + " " +
           std::to_string(u.count) + " " + u.holder + " " + std::to_string(u.renamed) + " " + NameText(u.from);
  for (auto k : d.textDefinitions) out += "\ndefined " + NameText(k);
  return out;
}

// The result and its original read in one walk give what two readings give,
// whatever the rename did: names in fields, map lumps and markers renamed in
// the directory, "-" renamed, a flat marker renamed; with and without telling
// the reader where the two versions hold the same bytes.
TEST_F(ResourceIndex, OneWalkOverBothVersionsReadsWhatTwoReadingsRead) {
  std::vector<Lump> lumps = Join({Map("MAP01", {"STARTAN3", "-", "step1"}, {{"FLOOR0_1", "F_SKY1"}}),
                                  Map("MAP02", {"STEP1", "STARTAN3", "-"}, {{"F_SKY1", "FLOOR0_1"}}),
                                  // One name in two spellings: a rename of one leaves the other.
                                  Map("MAP04", {"STEP1", "step1", "STARTAN3", "STEP1", "-", "step1"},
                                      {{"F_SKY1", "FLOOR0_1"}, {"FLOOR0_1", "FLOOR0_1"}}),
                                  TextWad("WALLA", "WALLA", "PATCHA"),
                                  {{"PNAMES", Pnames({"WALL00", "wall01"})},
                                   {"TEXTURE1", Textures({{"STARTAN3", {0}}, {"STEP1", {1, 0}}})},
                                   {"WALL00", Bytes(30, 'p')},
                                   {"wall01", Bytes(30, 'q')}},
                                  Flats({"FLOOR0_1", "F_SKY1"})});
  const Bytes original = BuildWad(lumps);
  const std::vector<std::vector<std::pair<std::string, std::string>>> renames = {
      {},
      {{"STARTAN3", "BRICK7"}},
      {{"SIDEDEFS", "SIDEDEFX"}},
      {{"SECTORS", "SIDEDEFS"}},
      {{"MAP02", "MAP03"}, {"STEP1", "STARTAN3"}},
      {{"-", "X"}, {"X", "-"}, {"STARTAN3", "-"}},
      {{"F_START", "F_STARX"}, {"FLOOR0_1", "F_SKY1"}},
      {{"TEXTURE1", "TEXTURE2"}, {"PNAMES", "PNAMEX"}},
      {{"WALLA", "WALLB"}, {"F_SKY1", "SKY1"}},
      {{"step1", "STARTAN3"}},
      {{"STEP1", "-"}, {"STARTAN3", "STEP1"}},
  };
  for (const auto& list : renames) {
    Bytes result = original;
    for (const auto& [from, to] : list) {
      std::uint8_t a[8] = {}, b[8] = {};
      std::memcpy(a, from.data(), from.size());
      std::memcpy(b, to.data(), to.size());
      replace_reference::Pass(result, a, b);
    }
    std::string label;
    for (const auto& [from, to] : list) label += from + "=" + to + " ";
    SCOPED_TRACE(label);
    Read two, one;
    ReadWad(original, original, one, "before.wad");
    ReadWad(result, original, two, "after.wad");
    Resources::ReadBytes now = Resources::FileBytes(two.file, result.size());
    Resources::ReadBytes before = Resources::FileBytes(two.beforeFile, original.size());
    auto same = [&](std::uint64_t start, std::uint64_t end) {
      return std::equal(result.begin() + static_cast<std::ptrdiff_t>(start), result.begin() + static_cast<std::ptrdiff_t>(end),
                        original.begin() + static_cast<std::ptrdiff_t>(start));
    };
    // The structure is the original's, as the tool reads it.
    const Wad::Layout& layout = one.layout;
    Resources::Definitions afterAlone;
    ASSERT_TRUE(Resources::Read(layout, now, before, false, afterAlone));
    for (bool told : {false, true}) {
      Resources::Definitions after, former;
      ASSERT_TRUE(Resources::Read(layout, now, before, false, after, {}, told ? Resources::SameBytes(same) : nullptr,
                                  &former));
      EXPECT_EQ(Dump(after), Dump(afterAlone)) << (told ? "told where the bytes are the same" : "");
      EXPECT_EQ(Dump(former), Dump(one.defs)) << (told ? "told where the bytes are the same" : "");
    }
    // The map lumps' uses gathered from the original's bytes as they go by, in
    // pieces that cut records anywhere; or given only in part, or with a gap,
    // when the lumps not given whole are read from the files instead.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(original.data()), original.size());
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{29}, std::size_t{64}, bytes.size()}) {
      for (const char* how : {"whole", "half", "gap"}) {
        SCOPED_TRACE(std::string(how) + " in pieces of " + std::to_string(piece));
        Resources::Gathering g;
        Resources::PlanGathering(g, layout);
        ASSERT_EQ(g.lumps.size(), 6u);
        const std::size_t end = std::string(how) == "half" ? bytes.size() / 2 : bytes.size();
        for (std::size_t at = 0; at < end; at += piece) {
          if (std::string(how) == "gap" && at == piece) continue;
          Resources::Gather(g, at, bytes.subspan(at, std::min(piece, end - at)));
        }
        // Given whole: up to the end given, or up to the gap.
        const std::size_t givenTo = std::string(how) == "gap" ? piece : end;
        for (const Resources::Gathering::Lump& l : g.lumps) EXPECT_EQ(l.whole, l.end <= givenTo) << l.entry;
        for (bool told : {false, true}) {
          Resources::Definitions after, former;
          ASSERT_TRUE(Resources::Read(layout, now, before, false, after, {}, told ? Resources::SameBytes(same) : nullptr,
                                      &former, &g));
          EXPECT_EQ(Dump(after), Dump(afterAlone)) << (told ? "told where the bytes are the same" : "");
          EXPECT_EQ(Dump(former), Dump(one.defs)) << (told ? "told where the bytes are the same" : "");
        }
      }
    }
    for (Read* r : {&one, &two}) {
      Files::CloseFile(r->file);
      Files::CloseFile(r->beforeFile);
    }
  }
}

// The directory's names of a version read against another's structure are
// that version's, however many entries a rename changed: none, one, half of
// them, more than half, every one; the same as that version read with its
// own structure.
TEST_F(ResourceIndex, NamesOfAVersionAreItsOwnHoweverManyTheRenameChanged) {
  const std::vector<std::string> names = {"FLATA0", "FLATA1", "FLATA2", "FLATA3", "FLATA4", "FLATA5", "FLATA6", "FLATA7"};
  const Bytes original = BuildWad(Flats(names));  // 10 entries with the markers
  for (std::size_t renamed : {0u, 1u, 5u, 6u, 8u}) {
    SCOPED_TRACE(std::to_string(renamed) + " renamed");
    std::vector<std::string> now = names;
    // From the last entries back, so that the first differing entries are not always the first ones.
    for (std::size_t k = 0; k < renamed; ++k) now[names.size() - 1 - k] = "FLATB" + std::to_string(k);
    const Bytes result = BuildWad(Flats(now));
    Read one, two;
    ReadWad(original, original, one, "before.wad");
    ReadWad(result, result, two, "after.wad");  // the result with its own structure
    Resources::Definitions after, former;
    ASSERT_TRUE(Resources::Read(one.layout, Resources::FileBytes(two.file, result.size()),
                                Resources::FileBytes(one.file, original.size()), false, after, {}, {}, &former));
    EXPECT_EQ(Dump(after), Dump(two.defs));
    EXPECT_EQ(Dump(former), Dump(one.defs));
    EXPECT_EQ(after.flats.size(), names.size());
    for (Read* r : {&one, &two}) {
      Files::CloseFile(r->file);
      Files::CloseFile(r->beforeFile);
    }
  }
}

// The map lumps gathered whole are read no more: a reading that refuses
// every byte of them still gives what reading them gives, and a lump not
// gathered whole (the bytes stopped inside it) is read.
TEST_F(ResourceIndex, MapLumpsGatheredWholeAreReadNoMore) {
  const Bytes original = BuildWad(Join({Map("MAP01", {"STARTAN3", "-", "step1"}, {{"FLOOR0_1", "F_SKY1"}}),
                                        Map("MAP02", {"STEP1", "STARTAN3"}, {{"F_SKY1", "FLOOR0_1"}}),
                                        Flats({"FLOOR0_1", "F_SKY1"})}));
  Read one;
  ReadWad(original, original, one, "maps.wad");
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(original.data()), original.size());
  const Resources::ReadBytes file = Resources::FileBytes(one.file, original.size());
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "gathered whole" : "the last lump cut");
    Resources::Gathering g;
    Resources::PlanGathering(g, one.layout);
    ASSERT_EQ(g.lumps.size(), 4u);
    const std::uint64_t end = whole ? bytes.size() : g.lumps.back().start + 1;
    Resources::Gather(g, 0, bytes.first(static_cast<std::size_t>(end)));
    std::uint64_t refused = 0;
    // Reads nothing of a lump gathered whole.
    const Resources::ReadBytes guarded = [&](std::uint64_t position, std::span<std::uint8_t> data) {
      for (const Resources::Gathering::Lump& l : g.lumps)
        if (l.whole && position < l.end && position + data.size() > l.start) {
          ++refused;
          return false;
        }
      return file(position, data);
    };
    Resources::Definitions after, former;
    EXPECT_TRUE(Resources::Read(one.layout, guarded, guarded, false, after, {},
                                [](std::uint64_t, std::uint64_t) { return true; }, &former, &g));
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(Dump(after), Dump(one.defs));
    EXPECT_EQ(Dump(former), Dump(one.defs));
    EXPECT_EQ(g.lumps.back().whole, whole);
  }
  Files::CloseFile(one.file);
  Files::CloseFile(one.beforeFile);
}

TEST_F(ResourceIndex, ReadsTheNamesOfTextLumpsWithTheRenamesMade) {
  Bytes bytes = BuildWad(TextWad("WALLA", "WALLA", "PATCHA"));
  WriteFile(scratch / "text.wad", bytes);
  std::string path = (scratch / "text.wad").string();
  Files::File f;
  Files::OpenForReading(f, std::span<const char>(path.data(), path.size()));
  Wad::Layout layout;
  ASSERT_TRUE(Wad::Read(f, bytes.size(), layout));
  // The rename of the first sidedef's texture, as an edit of the original's bytes; longer than the name was.
  std::size_t at = bytes.find("\"WALLA\"");
  Resources::ReadBytes read = Resources::FileBytes(f, bytes.size());
  Resources::Definitions d;
  ASSERT_TRUE(Resources::Read(layout, read, read, false, d, {{at, at + 7, "\"BRICKS7\""}}));
  Files::CloseFile(f);
  std::vector<std::string> defined;
  for (Resources::Key k : d.textDefinitions) defined.push_back(Resources::NameText(k));
  EXPECT_EQ(defined, (std::vector<std::string>{"WALLA", "WALLC", "FLATA"}));
  struct Want {
    Resources::UseKind kind;
    const char* name;
    std::uint64_t count, renamed;
    const char* from;
    const char* holder;
  };
  using K = Resources::UseKind;
  // "-" is no name; "wallc" is WALLC; the MAPINFO sky is one more use of it.
  const Want want[] = {
      {K::textTexture, "BRICKS7", 1, 1, "WALLA", "MAP01/TEXTMAP, sidedef 0 texturemiddle"},
      {K::textTexture, "WALLC", 2, 0, "", "MAP01/TEXTMAP, sidedef 1 texturetop"},
      {K::textFlat, "FLATA", 1, 0, "", "MAP01/TEXTMAP, sector 0 texturefloor"},
      {K::textFlat, "F_SKY1", 1, 0, "", "MAP01/TEXTMAP, sector 0 textureceiling"},
      {K::textPatch, "PATCHA", 1, 0, "", "TEXTURES, line 1 patch"},
  };
  ASSERT_EQ(d.uses.size(), std::size(want));
  for (std::size_t i = 0; i < d.uses.size(); ++i) {
    const Resources::Use& u = d.uses[i];
    EXPECT_EQ(u.kind, want[i].kind) << i;
    EXPECT_EQ(Resources::NameText(u.name), want[i].name) << i;
    EXPECT_EQ(u.count, want[i].count) << i;
    EXPECT_EQ(u.renamed, want[i].renamed) << i;
    EXPECT_EQ(u.renamed == 0 ? "" : Resources::NameText(u.from), want[i].from) << i;
    EXPECT_EQ(u.holder, want[i].holder) << i;
  }
}

TEST_F(ResourceIndex, ATextLumpThatDoesNotParseNamesNothing) {
  // The second sidedef is never closed: the names before the fault do not count either.
  std::vector<Lump> lumps = {{"MAP01", ""},
                             {"TEXTMAP", "sidedef { texturemiddle = \"WALLA\"; }\nsidedef { texturetop = \"WALLB\";\n"},
                             {"ENDMAP", ""},
                             {"MAPINFO", "map MAP01 \"A\" { sky1 = \"SKYA\" }\n"}};
  Read r;
  ReadWad(BuildWad(lumps), BuildWad(lumps), r, "broken.wad");
  ASSERT_EQ(r.defs.uses.size(), 1u);
  EXPECT_EQ(Resources::NameText(r.defs.uses[0].name), "SKYA");
  EXPECT_EQ(r.defs.uses[0].holder, "MAPINFO, line 1 sky1");
}

}  // namespace
