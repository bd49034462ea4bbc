// SPDX-License-Identifier: GPL-2.0-or-later
// Zip archives (PK3) and 7z containers given to the real binary. Archives
// are built in the test, with libzip or byte by byte, and the results read
// back with libzip: exactly the entries that hold renamed names differ, every
// other entry keeps its compressed bytes, CRC, method, sizes and time; a
// hostile archive is refused with its reason, and nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "SchemaCheck.h"
#include "TestFiles.h"
#include "WadBuilder.h"
#include "WadReading.h"
#include "ZipBuilder.h"
#include "ZipReference.h"

namespace pk3_test {
namespace {

using namespace child_process;
using namespace test_files;
using zip_reference::Put;

const std::string tool = TOLVEK_BINARY;

// A small map pwad whose sidedef names `texture`.
Bytes MapWad(const std::string& texture) {
  return wad_builder::Build({{"MAP01", ""}, {"SIDEDEFS", wad_builder::Sidedef("-", "-", texture)}}).bytes;
}

const std::string texturesLump =
    "// STARTAN3 in a comment stays\n"
    "Texture \"STARTAN3\", 64, 128 { Patch \"STARTAN3\", 0, 0 }\n"
    "Flat floor0_1, 64, 64 { Patch \"FLOOR0_1\", 0, 0 }\n"
    "Texture \"OTHER\", 64, 64 { Patch \"startan3\", 0, 0 }\n";
const std::string animdefsLump = "texture STARTAN3 range STARTAN4 tics 8\n";

// The mod: namespace entries, text lumps at the root and under filter/, an
// embedded map, a root lump that holds the old name as bytes, a comment.
std::vector<Put> ModEntries() {
  return {
      {"textures/", "", false},
      {"textures/startan3.png", "PNG STARTAN3 pixels", false},
      {"textures/walls/other.png", std::string(3000, 'x') + "STARTAN3", true},
      {"flats/FLOOR0_1.lmp", std::string(4096, 'f'), true},
      {"patches/startan3.lmp", "patch bytes", false},
      {"sprites/trooa1.lmp", "STARTAN3 inside a sprite", true},
      {"TEXTURES.txt", texturesLump, true},
      {"filter/doom.doom2/animdefs.txt", animdefsLump, false},
      {"maps/map01.wad", MapWad("OTHER"), true},
      {"README.txt", "uses STARTAN3", true},
  };
}

// Info-ZIP's unzip, a second independent reader of the results, where it
// is installed (the check installs it); empty where it is not.
std::string Unzip() {
#ifndef _WIN32
  const char* path = std::getenv("PATH");
  std::istringstream folders(path == nullptr ? "" : path);
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && fs::exists(fs::path(folder) / "unzip")) return (fs::path(folder) / "unzip").string();
#endif
  return "";
}

class Pk3 : public ::testing::Test {
 protected:
  Scratch scratch{"tolvek-pk3"};

  Ending Run(std::vector<std::string> args, const std::string& list = "STARTAN3=BRICK7.\nFLOOR0_1=GRASS1.\n") {
    WriteFile(scratch / "text.dat", list);
    return RunProgram(tool, Conditions{.args = std::move(args), .dir = scratch.dir.string()});
  }

  std::string Path(const std::string& name) { return (scratch / name).string(); }

  void ExpectNothingWritten(const std::string& name) {
    EXPECT_FALSE(fs::exists(scratch / name));
    EXPECT_TRUE(Temporaries(scratch.dir).empty());
  }

  // The result against the original: entry by entry, in order, each as
  // `expected` says (its new name and inflated bytes; absent: unchanged).
  void ExpectResult(const std::string& in, const std::string& out, const std::map<std::string, Put>& expected) {
    std::optional<zip_reference::Archive> before = zip_reference::Read(Path(in)), after = zip_reference::Read(Path(out));
    ASSERT_TRUE(before && after) << "libzip does not read the result with its consistency checks";
    if (static const std::string unzip = Unzip(); !unzip.empty()) {
      Ending t = RunProgram(unzip, Conditions{.args = {"-tqq", Path(out)}, .dir = scratch.dir.string()});
      EXPECT_EQ(t.exitCode, 0) << "unzip -t finds errors in the result: " << t.out << t.err;
    }
    EXPECT_EQ(after->comment, before->comment);
    ASSERT_EQ(after->entries.size(), before->entries.size());
    for (std::size_t i = 0; i < before->entries.size(); ++i) {
      const zip_reference::Entry &b = before->entries[i], &a = after->entries[i];
      SCOPED_TRACE(b.name);
      EXPECT_TRUE(a.readable) << "a CRC or the data of the entry is wrong";
      EXPECT_EQ(a.method, b.method);
      EXPECT_EQ(a.mtime, b.mtime);
      auto it = expected.find(b.name);
      if (it == expected.end()) {
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.raw, b.raw) << "an entry no rename touches keeps its stored bytes";
        EXPECT_EQ(a.crc, b.crc);
        EXPECT_EQ(a.packed, b.packed);
        EXPECT_EQ(a.size, b.size);
        continue;
      }
      EXPECT_EQ(a.name, it->second.name);
      EXPECT_EQ(a.plain, it->second.data);
      if (it->second.data == b.plain) {
        EXPECT_EQ(a.raw, b.raw) << "a renamed entry keeps its stored bytes";
      }
      EXPECT_EQ(a.crc, zip_builder::Crc32(a.plain));
    }
  }
};

std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
  for (const auto& [from, to] : edits) {
    std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

TEST_F(Pk3, RenamesEntriesAndTextLumpsAndCopiesTheRestAsStored) {
  ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), ModEntries(), "the mod's comment"));
  Ending e = Run({"mod.pk3", "out.pk3"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  const std::string textures = Replaced(texturesLump, {{"\"STARTAN3\", 64", "\"BRICK7\", 64"},
                                                       {"Patch \"STARTAN3\"", "Patch \"BRICK7\""},
                                                       {"Flat floor0_1", "Flat GRASS1"},
                                                       {"Patch \"FLOOR0_1\"", "Patch \"GRASS1\""},
                                                       {"\"startan3\"", "\"BRICK7\""}});
  ExpectResult("mod.pk3", "out.pk3",
               {{"textures/startan3.png", {"textures/BRICK7.png", "PNG STARTAN3 pixels"}},
                {"flats/FLOOR0_1.lmp", {"flats/GRASS1.lmp", std::string(4096, 'f')}},
                {"patches/startan3.lmp", {"patches/BRICK7.lmp", "patch bytes"}},
                {"TEXTURES.txt", {"TEXTURES.txt", textures}},
                {"filter/doom.doom2/animdefs.txt", {"filter/doom.doom2/animdefs.txt", "texture BRICK7 range STARTAN4 tics 8\n"}}});
  // STARTAN3: 2 entries, 3 names in TEXTURES, 1 in ANIMDEFS; FLOOR0_1: 1 entry, 2 names in TEXTURES.
  EXPECT_EQ(e.out, "Replacing: STARTAN3 with: BRICK7......\nReplacing: FLOOR0_1 with: GRASS1...\nReplaced 9 Strings.\n");
  EXPECT_NE(e.err.find("matches outside any name field, in the bytes of other entries, are left alone"),
            std::string::npos)
      << e.err;
  EXPECT_TRUE(Temporaries(scratch.dir).empty());
}

// --only keeps its classes: the patch entry, the TEXTURES patch pieces and
// the flats are left alone, and --where=all shows every name with what holds it.
TEST_F(Pk3, OnlyAndWhereKeepTheirMeaningInArchives) {
  ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), ModEntries()));
  Ending e = Run({"--only=textures", "--where=all", "mod.pk3", "out.pk3"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  const std::string textures = Replaced(texturesLump, {{"\"STARTAN3\", 64", "\"BRICK7\", 64"}});
  ExpectResult("mod.pk3", "out.pk3",
               {{"textures/startan3.png", {"textures/BRICK7.png", "PNG STARTAN3 pixels"}},
                {"TEXTURES.txt", {"TEXTURES.txt", textures}},
                {"filter/doom.doom2/animdefs.txt", {"filter/doom.doom2/animdefs.txt", "texture BRICK7 range STARTAN4 tics 8\n"}}});
  EXPECT_NE(e.out.find("  textures/startan3.png, entry name\n"), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("  patches/startan3.lmp, entry name (left alone)\n"), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("  TEXTURES.txt, line 2 texture definition\n"), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("  TEXTURES.txt, line 2 patch (left alone)\n"), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("Replaced 3 Strings.\n"), std::string::npos) << e.out;
  EXPECT_EQ(e.err.find("left alone;"), std::string::npos) << "--only is a fields mode: no note of the blind run";
}

// A dry run writes nothing and counts what a real one would; --json gives
// each name with the entry that holds it.
TEST_F(Pk3, DryRunAndJson) {
  ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), ModEntries()));
  Ending dry = Run({"--dry-run", "mod.pk3"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.out.find("Would replace 9 Strings (--dry-run: nothing written).\n"), std::string::npos) << dry.out;
  EXPECT_TRUE(Temporaries(scratch.dir).empty());
  Ending j = Run({"--json", "-f", "mod.pk3", "out.pk3"});
  ASSERT_EQ(j.exitCode, 0) << j.err;
  nlohmann::json doc = nlohmann::json::parse(j.out);
  EXPECT_EQ(doc["replaced"], 9);
  EXPECT_EQ(doc["written"], true);
  std::vector<std::string> holders;
  for (const auto& hit : doc["pairs"][0]["hits"]) holders.push_back(hit["holder"]);
  EXPECT_EQ(holders, (std::vector<std::string>{"textures/startan3.png", "patches/startan3.lmp", "TEXTURES.txt",
                                               "TEXTURES.txt", "TEXTURES.txt", "filter/doom.doom2/animdefs.txt"}));
  EXPECT_TRUE(fs::exists(scratch / "out.pk3"));
}

// An archive that no pair changes comes back byte for byte; an old name
// found nowhere is told as in a WAD.
TEST_F(Pk3, AnArchiveNothingChangesIsCopiedExactly) {
  ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), ModEntries(), "kept"));
  Ending e = Run({"-q", "mod.pk3", "out.pk3"}, "NOSUCH=OTHER2.\n");
  ASSERT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(ReadFile(scratch / "out.pk3"), ReadFile(scratch / "mod.pk3"));
  EXPECT_NE(e.err.find("NOSUCH (line 1 of text.dat) is found nowhere"), std::string::npos) << e.err;
}

// The list's name in the warning of a name found nowhere is shown as file
// names are in every message: a line break in it cannot split the line.
TEST_F(Pk3, AListNameInAWarningIsShownAsFileNamesAre) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows file names hold no line break";
#endif
  ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), ModEntries(), "kept"));
  WriteFile(scratch / "o.wad", wad_builder::Build({{"WALL1", "x"}}).bytes);
  WriteFile(scratch / "two\nlines.txt", "NOSUCH=OTHER2.\n");
  for (const std::string original : {"mod.pk3", "o.wad"}) {
    Ending e = RunProgram(tool, Conditions{.args = {"-n", "-q", "-l", "two\nlines.txt", original, "out"},
                                           .dir = scratch.dir.string()});
    EXPECT_EQ(e.exitCode, 0) << e.err;
    EXPECT_NE(e.err.find("NOSUCH (line 1 of two\\nlines.txt) is found nowhere\n"), std::string::npos) << e.err;
    std::istringstream lines(e.err);
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(line.starts_with("tolvek: ")) << line;
  }
}

// Two entries of one namespace with one lump name: a warning, and --strict
// fails; one full name twice cannot be written at all.
TEST_F(Pk3, SharedLumpNamesAreWarnedOfAndStrictFails) {
  ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), {{"textures/startan3.png", "a"}, {"textures/more/brick7.jpg", "b"}}));
  const std::string list = "STARTAN3=BRICK7.\n";
  Ending e = Run({"mod.pk3", "out.pk3"}, list);
  ASSERT_EQ(e.exitCode, 0) << e.err;
  EXPECT_NE(e.err.find("warning: after STARTAN3 -> BRICK7, textures/BRICK7.png and textures/more/brick7.jpg share the "
                       "lump name BRICK7 in textures/ (engines then use only one of them)"),
            std::string::npos)
      << e.err;
  fs::remove(scratch / "out.pk3");
  Ending strict = Run({"--strict", "mod.pk3", "out.pk3"}, list);
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("tolvek: out.pk3: not written: --strict, and 1 warning about what the rename brings in"),
            std::string::npos)
      << strict.err;
  ExpectNothingWritten("out.pk3");

  ASSERT_TRUE(zip_reference::Make(Path("twice.pk3"), {{"textures/startan3.png", "a"}, {"textures/BRICK7.png", "b"}}));
  Ending twice = Run({"twice.pk3", "out.pk3"}, list);
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_NE(twice.err.find("tolvek: twice.pk3: the rename would give two entries the name textures/BRICK7.png; nothing is written"),
            std::string::npos)
      << twice.err;
  ExpectNothingWritten("out.pk3");
}

// A new name that would move an entry to another folder, or change its
// extension, cannot be an entry's lump name: the run stops.
TEST_F(Pk3, NewNamesThatCannotNameAnEntryStopTheRun) {
  ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), {{"textures/startan3.png", "a"}}));
  for (const std::string list : {"STARTAN3=A/B.\n", "STARTAN3=A\\B.\n"}) {
    SCOPED_TRACE(list);
    Ending e = Run({"mod.pk3", "out.pk3"}, list);
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_NE(e.err.find("tolvek: mod.pk3: textures/startan3.png would be renamed to "), std::string::npos) << e.err;
    EXPECT_NE(e.err.find("which cannot be a lump name in an archive"), std::string::npos) << e.err;
    ExpectNothingWritten("out.pk3");
  }
}

// Every WAD in the archive is renamed by the same code as a WAD file in the
// fields mode: binary and UDMF maps, what the WAD run gives for it alone.
TEST_F(Pk3, EmbeddedWadsAreRenamedAsWadFiles) {
  const std::vector<std::pair<std::string, Bytes>> wads = {
      {"maps/map01.wad", wad_builder::Build({{"MAP01", ""},
                                             {"SIDEDEFS", wad_builder::Sidedef("STARTAN3", "-", "OTHER")},
                                             {"SECTORS", wad_builder::Sector("FLOOR0_1", "F_SKY1")}})
                             .bytes},
      {"maps/map02.wad", wad_builder::Build({{"MAP02", ""},
                                             {"TEXTMAP", "namespace = \"zdoom\";\nsidedef { sector = 0; texturemiddle = "
                                                         "\"startan3\"; }\nsector { texturefloor = \"FLOOR0_1\"; }\n"},
                                             {"ENDMAP", ""}})
                             .bytes},
      {"extra.wad", wad_builder::Build({{"TEXTURES", texturesLump}}).bytes},
      {"maps/map03.wad", MapWad("OTHER")},
      // A WAD at the root is loaded whole, its name's length no matter.
      {"resources-of-the-mod.wad", MapWad("STARTAN3")},
  };
  std::vector<Put> entries;
  std::map<std::string, Put> expected;
  for (const auto& [name, bytes] : wads) {
    entries.push_back({name, bytes, name != "maps/map02.wad"});
    WriteFile(scratch / "alone.wad", bytes);
    fs::remove(scratch / "alone-out.wad");
    Ending alone = Run({"-q", "-f", "alone.wad", "alone-out.wad"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    const Bytes renamed = *ReadFile(scratch / "alone-out.wad");
    if (renamed != bytes) expected[name] = {name, renamed};
  }
  ASSERT_EQ(expected.size(), 4u);
  ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), entries));
  Ending e = Run({"mod.pk3", "out.pk3"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  ExpectResult("mod.pk3", "out.pk3", expected);
  // STARTAN3: two sidedefs, a TEXTMAP name, 3 TEXTURES names; FLOOR0_1: a sector, a TEXTMAP name, 2 TEXTURES names.
  EXPECT_NE(e.out.find("Replacing: STARTAN3 with: BRICK7......\nReplacing: FLOOR0_1 with: GRASS1....\n"),
            std::string::npos)
      << e.out;
}

// A WAD of the archive reads its name fields up to their NUL, as a WAD file
// in the fields mode does: a sector's flat with bytes after its NUL is
// renamed whole, the same as alone.
TEST_F(Pk3, EmbeddedWadsReadANameUpToItsNul) {
  const Bytes map = wad_builder::Build({{"MAP01", ""},
                                        {"SECTORS", wad_builder::Sector(std::string("RF\0xxxxx", 8), "RF")}})
                        .bytes;
  const std::string list = "RF=NEWFLAT.\n";
  WriteFile(scratch / "alone.wad", map);
  Ending alone = Run({"-q", "-f", "alone.wad", "alone-out.wad"}, list);
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  const Bytes renamed = *ReadFile(scratch / "alone-out.wad");
  EXPECT_EQ(renamed, wad_builder::Build({{"MAP01", ""}, {"SECTORS", wad_builder::Sector("NEWFLAT", "NEWFLAT")}}).bytes);
  ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), {{"maps/map01.wad", map, true}}));
  Ending e = Run({"-q", "mod.pk3", "out.pk3"}, list);
  ASSERT_EQ(e.exitCode, 0) << e.err;
  ExpectResult("mod.pk3", "out.pk3", {{"maps/map01.wad", {"maps/map01.wad", renamed}}});
}

// TEXTURE1, TEXTURE2 and PNAMES at the root are renamed as the same lump
// of a WAD file is.
TEST_F(Pk3, RootTextureLumpsAreRenamedAsInAWad) {
  const std::vector<std::pair<std::string, Bytes>> lumps = {
      {"TEXTURE1.lmp", wad_builder::Textures({"STARTAN3", "OTHER", "FLOOR0_1"})},
      {"pnames", wad_builder::Pnames({"STARTAN3", "OTHER"})},
      {"texture2", wad_builder::Textures({"OTHER"})},
  };
  std::vector<Put> entries;
  std::map<std::string, Put> expected;
  for (const auto& [name, bytes] : lumps) {
    entries.push_back({name, bytes, name != "pnames"});
    std::string lump = name.substr(0, name.find('.'));
    for (char& c : lump) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    WriteFile(scratch / "alone.wad", wad_builder::Build({{lump, bytes}}).bytes);
    fs::remove(scratch / "alone-out.wad");
    Ending alone = Run({"-q", "-f", "alone.wad", "alone-out.wad"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    const Bytes renamed = ReadFile(scratch / "alone-out.wad")->substr(12, bytes.size());
    if (renamed != bytes) expected[name] = {name, renamed};
  }
  ASSERT_EQ(expected.size(), 2u);
  ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), entries));
  Ending e = Run({"--where=all", "mod.pk3", "out.pk3"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  ExpectResult("mod.pk3", "out.pk3", expected);
  EXPECT_NE(e.out.find("  TEXTURE1.lmp, TEXTURE1, "), std::string::npos) << e.out;
}

// A root lump renamed by the list takes its new name as its entry's name,
// keeping its extension; its bytes are stored anew only where they changed.
TEST_F(Pk3, ARootLumpRenamedByTheListTakesItsNewName) {
  const Bytes pnames = wad_builder::Pnames({"STARTAN3", "OTHER"});
  const Bytes renamedInside = wad_builder::Pnames({"BRICK7", "OTHER"});
  struct Case {
    std::string list;
    Put expected;
  } cases[] = {
      {"PNAMES=ZQX.\n", {"ZQX.lmp", pnames}},
      {"STARTAN3=BRICK7.\nPNAMES=ZQX.\n", {"ZQX.lmp", renamedInside}},
      {"STARTAN3=BRICK7.\n", {"PNAMES.lmp", renamedInside}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), {{"PNAMES.lmp", pnames, true}, {"other.txt", "text", true}}));
    fs::remove(scratch / "out.pk3");
    Ending e = Run({"-q", "-f", "mod.pk3", "out.pk3"}, c.list);
    ASSERT_EQ(e.exitCode, 0) << e.err;
    ExpectResult("mod.pk3", "out.pk3", {{"PNAMES.lmp", c.expected}});
  }
}

// An archive another program made (its own header fields, extra fields in
// the local headers): the entries after a changed one keep their bytes too.
TEST_F(Pk3, ArchivesOfOtherMakersKeepTheirEntries) {
  const Bytes timeField = "UT" + zip_builder::Le16(5) + "\x01" + zip_builder::Le32(1262347200);
  zip_builder::Archive a;
  a.entries.push_back({.name = "TEXTURES", .data = texturesLump, .extra = timeField});
  for (int i = 0; i < 5; ++i)
    a.entries.push_back({.name = "sprites/s" + std::to_string(i) + ".lmp", .data = Bytes(5000 + i, 's'), .extra = timeField});
  a.entries.push_back({.name = "textures/startan3.png", .data = "image", .extra = timeField});
  a.entries.push_back({.name = "sounds/s.lmp", .data = "sound"});
  a.comment = "made elsewhere";
  WriteFile(scratch / "mod.pk3", zip_builder::Build(a));
  Ending e = Run({"-q", "mod.pk3", "out.pk3"}, "STARTAN3=BRICK7.\n");
  ASSERT_EQ(e.exitCode, 0) << e.err;
  ExpectResult("mod.pk3", "out.pk3",
               {{"TEXTURES", {"TEXTURES", Replaced(texturesLump, {{"\"STARTAN3\", 64", "\"BRICK7\", 64"},
                                                                  {"Patch \"STARTAN3\"", "Patch \"BRICK7\""},
                                                                  {"\"startan3\"", "\"BRICK7\""}})}},
                {"textures/startan3.png", {"textures/BRICK7.png", "image"}}});
}

// A blind run renames what --fields-only renames and counts the 8-byte
// matches it leaves alone outside every name field: in any entry's bytes,
// stored or deflated, in a text lump outside its names, in an embedded WAD
// outside its fields; one warning per pair says so, --where lists them, and
// --strict does not fail on it, as nothing was replaced there.
TEST_F(Pk3, ABlindRunCountsTheMatchesItLeavesAlone) {
  const std::string tail = " outside any name field, the first at ";
  const std::string why = "; an archive is renamed by its name fields only, so they are left alone; --where shows them\n";
  struct Case {
    std::string what;
    std::vector<Put> entries;
    std::string list;
    std::string warning;  // empty: none, and the old name is found nowhere
    std::string where;    // the lines --where writes under the pair
  } cases[] = {
      {"stored and deflated bytes",
       {{"sprites/a.lmp", "STARTAN3 and STARTAN3", false}, {"sounds/b.lmp", "xxSTARTAN3", true}},
       "STARTAN3=BRICK7.\n",
       "3 matches of STARTAN3 lie" + tail + "0x00000000 (sprites/a.lmp)" + why,
       "  sprites/a.lmp, data at 0x00000000 (left alone)\n  sprites/a.lmp, data at 0x0000000D (left alone)\n"
       "  sounds/b.lmp, data at 0x00000002 (left alone)\n"},
      {"a text lump's comment, not its names",
       {{"TEXTURES", "// STARTAN3\nTexture \"STARTAN3\", 64, 64 { Patch \"STARTAN3\", 0, 0 }\n", true}},
       "STARTAN3=BRICK7.\n",
       "the match of STARTAN3 lies" + tail + "0x00000003 (TEXTURES)" + why,
       "  TEXTURES, data at 0x00000003 (left alone)\n"},
      {"a short name with its NUL padding, not inside a longer one",
       {{"sprites/a.lmp", std::string("SKY1X SKY1\0\0\0\0", 14), true}},
       "SKY1=SKY2.\n",
       "the match of SKY1 lies" + tail + "0x00000006 (sprites/a.lmp)" + why,
       "  sprites/a.lmp, data at 0x00000006 (left alone)\n"},
      {"an embedded WAD's bytes outside its fields",
       {{"maps/map01.wad", wad_builder::Build({{"MAP01", ""}, {"DATA", "xxSTARTAN3"}}).bytes, true}},
       "STARTAN3=BRICK7.\n",
       "the match of STARTAN3 lies" + tail + "0x0000000E (maps/map01.wad, DATA, data)" + why,
       "  maps/map01.wad, DATA, data (left alone)\n"},
      {"no match across two entries", {{"sprites/a.lmp", "STARTA", false}, {"sprites/b.lmp", "N3", false}},
       "STARTAN3=BRICK7.\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), c.entries));
    const std::string pair = c.list.substr(0, c.list.find('='));
    Ending blind = Run({"--where", "mod.pk3", "out.pk3"}, c.list);
    ASSERT_EQ(blind.exitCode, 0) << blind.err;
    const std::size_t line = blind.out.find("Replacing: " + pair);
    ASSERT_NE(line, std::string::npos) << blind.out;
    const std::size_t lines = blind.out.find('\n', line) + 1;
    EXPECT_EQ(blind.out.substr(lines, blind.out.find("Replaced ") - lines), c.where);
    const std::string nowhere = pair + " (line 1 of text.dat) is found nowhere";
    if (c.warning.empty()) {
      EXPECT_EQ(blind.err.find(tail), std::string::npos) << blind.err;
      EXPECT_NE(blind.err.find(nowhere), std::string::npos) << blind.err;
    } else {
      EXPECT_NE(blind.err.find("tolvek: mod.pk3: warning: " + c.warning), std::string::npos) << blind.err;
      EXPECT_EQ(blind.err.find(nowhere), std::string::npos) << blind.err;
      Ending strict = Run({"--strict", "mod.pk3", "strict.pk3"}, c.list);
      EXPECT_EQ(strict.exitCode, 0) << strict.err;
    }
    // The fields mode does not read the other entries' bytes: no count.
    Ending fields = Run({"-f", "--where", "mod.pk3", "fields.pk3"}, c.list);
    ASSERT_EQ(fields.exitCode, 0) << fields.err;
    EXPECT_EQ(fields.err.find(tail), std::string::npos) << fields.err;
    EXPECT_EQ(*ReadFile(scratch / "fields.pk3"), *ReadFile(scratch / "out.pk3")) << "blind and fields rename alike";
    for (const char* name : {"out.pk3", "strict.pk3", "fields.pk3"}) fs::remove(scratch / name);
  }
  // --json: each match as a hit of kind "data", left alone, and the warning with its pair.
  ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), cases[0].entries));
  Ending j = Run({"--json", "-n", "mod.pk3"}, cases[0].list);
  ASSERT_EQ(j.exitCode, 0) << j.err;
  const nlohmann::json doc = nlohmann::json::parse(j.out);
  std::vector<std::pair<std::string, std::uint64_t>> hits;
  for (const auto& hit : doc["pairs"][0]["hits"]) {
    EXPECT_EQ(hit["kind"], "data");
    EXPECT_EQ(hit["leftAlone"], true);
    hits.push_back({hit["holder"], hit["offset"]});
  }
  EXPECT_EQ(hits, (std::vector<std::pair<std::string, std::uint64_t>>{
                      {"sprites/a.lmp", 0}, {"sprites/a.lmp", 13}, {"sounds/b.lmp", 2}}));
  ASSERT_EQ(doc["pairs"][0]["warnings"].size(), 1u);
  EXPECT_EQ(doc["pairs"][0]["warnings"][0].get<std::string>() + "\n", cases[0].warning);
  EXPECT_EQ(doc["renameWarnings"], 0);
}

// A raw deflate stream of one stored block: the bytes as they are, which
// any inflater gives back.
Bytes Deflated(const Bytes& plain) {
  return "\x01" + zip_builder::Le16(static_cast<std::uint32_t>(plain.size())) +
         zip_builder::Le16(0xFFFFu ^ static_cast<std::uint32_t>(plain.size())) + plain;
}

// A lie in an entry's data (its CRC, its sizes, a stream that ends before
// or after its compressed size) is found wherever the run reads the data:
// in a text lump in every mode, in any other entry in a blind run, which
// reads them all; the fields mode copies such an entry unread, as stored.
TEST_F(Pk3, LiesInTheDataAreFoundWhereverTheDataIsRead) {
  const Bytes plain = "Texture \"OTHER\", 64, 64 { Patch \"OTHER\", 0, 0 }\n";
  const std::uint32_t size = static_cast<std::uint32_t>(plain.size());
  using zip_builder::Entry;
  struct Case {
    std::string what;
    Entry lie;  // its name set below
    std::string says;
  } cases[] = {
      {"CRC", {.name = "", .data = Deflated(plain), .method = 8, .plain = plain, .crc = 1234}, "its bytes do not give its CRC"},
      {"stream ends early", {.name = "", .data = Deflated(plain) + "junk", .method = 8, .plain = plain},
       "its deflated data ends before its declared"},
      {"stream runs past",
       {.name = "", .data = Deflated(plain), .method = 8, .plain = plain,
        .compressedSize = static_cast<std::uint32_t>(Deflated(plain).size() - 2)},
       "its deflated data runs past its declared"},
      {"inflated size too large", {.name = "", .data = Deflated(plain), .method = 8, .plain = plain, .size = size + 3},
       "it inflates to " + std::to_string(size) + " bytes, not its declared " + std::to_string(size + 3)},
      {"inflated size too small", {.name = "", .data = Deflated(plain), .method = 8, .plain = plain, .size = size - 3},
       "it inflates to more than its declared"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string name : {"TEXTURES", "sprites/a.lmp"}) {
      SCOPED_TRACE(name);
      Entry lie = c.lie;
      lie.name = name;
      zip_builder::Archive a{{{.name = "textures/startan3.png", .data = "image"}, lie}};
      WriteFile(scratch / "in.pk3", zip_builder::Build(a));
      const bool alwaysRead = name == "TEXTURES";
      Ending blind = Run({"in.pk3", "out.pk3"});
      EXPECT_EQ(blind.exitCode, 1) << blind.err;
      EXPECT_NE(blind.err.find("tolvek: in.pk3: " + name + " cannot be read: " + c.says), std::string::npos) << blind.err;
      ExpectNothingWritten("out.pk3");
      Ending fields = Run({"-f", "in.pk3", "out.pk3"});
      if (alwaysRead) {
        EXPECT_EQ(fields.exitCode, 1) << fields.err;
        EXPECT_NE(fields.err.find(name + " cannot be read: " + c.says), std::string::npos) << fields.err;
        ExpectNothingWritten("out.pk3");
      } else {
        ASSERT_EQ(fields.exitCode, 0) << fields.err;
        const Bytes out = *ReadFile(scratch / "out.pk3");
        EXPECT_NE(out.find("textures/BRICK7.png"), std::string::npos);
        const Bytes stored = c.lie.data.substr(0, c.lie.compressedSize.value_or(static_cast<std::uint32_t>(c.lie.data.size())));
        EXPECT_NE(out.find(stored), std::string::npos) << "copied as stored";
        fs::remove(scratch / "out.pk3");
      }
    }
  }
}

// A blind run scans the other entries ahead of the one in turn, in threads
// (TOLVEK_WORKERS sets how many): whatever their count, the run tells what
// it found in archive order, byte for byte as with none, and of several
// damaged entries it names the first.
TEST_F(Pk3, ABlindRunTellsItsEntriesInArchiveOrderWhateverItsThreads) {
  auto Hex = [](std::size_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08zX", v);
    return std::string(text);
  };
  const std::size_t count = 300, size = 16 << 10;
  // Where the old names lie: entry, offset. Entries 40 and 41 hold them at
  // once, so that a later entry done first would show.
  const std::vector<std::pair<std::size_t, std::size_t>> startan = {{3, 9000}, {40, 100}, {41, 5}, {250, 3}, {250, 900}, {299, size - 8}};
  const std::vector<std::pair<std::size_t, std::size_t>> floor = {{7, 0}, {7, 5000}, {41, 16000}, {298, 77}};
  auto entryName = [](std::size_t i) {
    std::string n = std::to_string(i);
    return "sprites/e" + std::string(3 - n.size(), '0') + n + ".lmp";
  };
  std::vector<Bytes> plains;
  std::vector<Put> entries;
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    Bytes b(size, '\0');
    for (char& c : b) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>('a' + (seed >> 16) % 20);  // lower-case letters: no old name by chance
    }
    for (const auto& [e, at] : startan)
      if (e == i) b.replace(at, 8, "STARTAN3");
    for (const auto& [e, at] : floor)
      if (e == i) b.replace(at, 8, "FLOOR0_1");
    plains.push_back(b);
    entries.push_back({entryName(i), b, i % 2 == 0});
  }
  ASSERT_TRUE(zip_reference::Make(Path("many.pk3"), entries));
  auto where = [&](const std::vector<std::pair<std::size_t, std::size_t>>& at) {
    std::string lines;
    for (const auto& [e, offset] : at)
      lines += "  " + entryName(e) + ", data at " + Hex(offset) + " (left alone)\n";
    return lines;
  };
  auto runWith = [&](const std::string& workers, std::vector<std::string> args) {
    WriteFile(scratch / "text.dat", "STARTAN3=BRICK7.\nFLOOR0_1=GRASS1.\n");
    return RunProgram(tool, Conditions{.args = std::move(args), .dir = scratch.dir.string(),
                                       .extraEnv = {"TOLVEK_WORKERS=" + workers}});
  };
  Ending alone = runWith("1", {"--where", "many.pk3", "alone.pk3"});
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  const std::size_t second = alone.out.find("Replacing: FLOOR0_1");
  ASSERT_NE(second, std::string::npos) << alone.out;
  EXPECT_NE(alone.out.find(where(startan) + "Replacing: FLOOR0_1"), std::string::npos) << alone.out;
  EXPECT_NE(alone.out.find(where(floor) + "Replaced 0 Strings."), std::string::npos) << alone.out;
  // Without --where only each pass's count and first match are kept: the same words, whatever the threads.
  auto expectCounts = [&](const Ending& e) {
    EXPECT_NE(e.err.find("6 matches of STARTAN3 lie outside any name field, the first at " + Hex(9000) + " (" +
                         entryName(3) + ")"),
              std::string::npos)
        << e.err;
    EXPECT_NE(e.err.find("4 matches of FLOOR0_1 lie outside any name field, the first at " + Hex(0) + " (" +
                         entryName(7) + ")"),
              std::string::npos)
        << e.err;
  };
  expectCounts(alone);
  Ending aloneJson = runWith("1", {"--json", "-n", "many.pk3"});
  ASSERT_EQ(aloneJson.exitCode, 0) << aloneJson.err;
  for (const std::string workers : {"2", "3", "8", "64"}) {
    SCOPED_TRACE(workers + " threads");
    Ending e = runWith(workers, {"--where", "many.pk3", "out.pk3"});
    EXPECT_EQ(e.exitCode, alone.exitCode);
    EXPECT_EQ(e.out, alone.out);
    EXPECT_EQ(e.err, alone.err);
    EXPECT_EQ(*ReadFile(scratch / "out.pk3"), *ReadFile(scratch / "alone.pk3"));
    fs::remove(scratch / "out.pk3");
    Ending j = runWith(workers, {"--json", "-n", "many.pk3"});
    EXPECT_EQ(j.out, aloneJson.out);
    EXPECT_EQ(j.err, aloneJson.err);
    Ending plain = runWith(workers, {"-n", "many.pk3"});
    EXPECT_EQ(plain.exitCode, 0);
    expectCounts(plain);
  }

  // Damaged entries among sound ones: the first in the archive is named, whichever is damaged how.
  using zip_builder::Entry;
  struct Damage {
    std::string what;
    std::size_t first, second;
    std::string says;  // of the first
  } damages[] = {
      {"CRCs of the 2nd and 3rd", 1, 2, "its bytes do not give its CRC"},
      {"CRCs of two far apart", 150, 290, "its bytes do not give its CRC"},
      {"a size that lies, then a CRC", 100, 101, "it inflates to more than its declared"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    zip_builder::Archive a;
    for (std::size_t i = 0; i < count; ++i) {
      Entry e{.name = entryName(i), .data = Deflated(plains[i]), .method = 8, .plain = plains[i]};
      if (i == d.second) e.crc = 1234;
      if (i == d.first) {
        if (d.says.starts_with("its bytes")) e.crc = 4321;
        else e.size = static_cast<std::uint32_t>(size - 3);
      }
      a.entries.push_back(e);
    }
    WriteFile(scratch / "bad.pk3", zip_builder::Build(a));
    for (const std::string workers : {"1", "2", "8"}) {
      SCOPED_TRACE(workers + " threads");
      Ending e = runWith(workers, {"bad.pk3", "out.pk3"});
      EXPECT_EQ(e.exitCode, 1);
      EXPECT_NE(e.err.find("tolvek: bad.pk3: " + entryName(d.first) + " cannot be read: " + d.says), std::string::npos)
          << e.err;
      EXPECT_EQ(e.err.find(entryName(d.second)), std::string::npos) << e.err;
      ExpectNothingWritten("out.pk3");
    }
  }
}

// The embedded WADs and text lumps are inflated, and their new contents
// deflated, in threads ahead of the entry in turn: whatever their count, a
// run with -f tells and writes what it does with none (its lines, --where,
// --json, the result's bytes), warnings in archive order among them, and of
// several damaged entries it names the first.
TEST_F(Pk3, WadsAndTextLumpsAreRenamedInArchiveOrderWhateverTheThreads) {
  const std::size_t groups = 24;
  auto number = [](std::size_t i) { return std::string(i < 10 ? "0" : "") + std::to_string(i); };
  // A map whose sidedefs name STARTAN3 (i + 1 times) and whose sector has FLOOR0_1 on every other one.
  auto map = [](std::size_t i) {
    std::vector<wad_builder::Lump> lumps = {{"MAP01", ""}};
    Bytes sides;
    for (std::size_t k = 0; k <= i; ++k) sides += wad_builder::Sidedef(k % 2 == 0 ? "STARTAN3" : "-", "-", "STARTAN3");
    lumps.push_back({"SIDEDEFS", sides});
    lumps.push_back({"SECTORS", wad_builder::Sector(i % 2 == 0 ? "FLOOR0_1" : "F_SKY1", "F_SKY1")});
    return wad_builder::Build(lumps).bytes;
  };
  using zip_builder::Entry;
  // Entry names in order; `damaged` (by name) get a wrong CRC, a size that lies or a broken stream.
  auto build = [&](const std::map<std::string, std::string>& damaged) {
    zip_builder::Archive a;
    auto put = [&](const std::string& name, const Bytes& plain) {
      Entry e{.name = name, .data = Deflated(plain), .method = 8, .plain = plain};
      if (auto d = damaged.find(name); d != damaged.end()) {
        if (d->second == "crc") e.crc = 4321;
        if (d->second == "size") e.size = static_cast<std::uint32_t>(plain.size() - 3);
        if (d->second == "stream") e.data = "\x07" + plain;
      }
      a.entries.push_back(e);
    };
    for (std::size_t i = 0; i < groups; ++i) {
      put("maps/MAP" + number(i) + ".wad", map(i));
      put("textures/t" + number(i) + ".png", "pixels");
      if (i % 4 == 1) put("TEXTURES.t" + number(i), texturesLump);
      if (i % 4 == 2) put("ANIMDEFS.a" + number(i), animdefsLump);
      if (i == 9) put("TEXTURES.bad", "Texture \"STARTAN3\", 64, 64 { Patch\n");  // left unchanged, with a warning
      put("flats/FLOOR0_1.f" + number(i), Bytes(3000, 'f'));
    }
    return zip_builder::Build(a);
  };
  auto runWith = [&](const std::string& workers, std::vector<std::string> args) {
    WriteFile(scratch / "text.dat", "STARTAN3=BRICK7.\nFLOOR0_1=GRASS1.\n");
    return RunProgram(tool, Conditions{.args = std::move(args), .dir = scratch.dir.string(),
                                       .extraEnv = {"TOLVEK_WORKERS=" + workers}});
  };
  WriteFile(scratch / "mod.pk3", build({}));
  Ending alone = runWith("1", {"-f", "--where=all", "mod.pk3", "alone.pk3"});
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  // What the run did, so that the comparisons below compare something: every map renamed, in order.
  EXPECT_NE(alone.out.find("  maps/MAP00.wad, MAP01/SIDEDEFS, SIDEDEFS upper"), std::string::npos) << alone.out;
  EXPECT_LT(alone.out.find("maps/MAP00.wad, MAP01/SIDEDEFS"), alone.out.find("maps/MAP23.wad, MAP01/SIDEDEFS"));
  EXPECT_NE(alone.err.find("TEXTURES.bad, line 2"), std::string::npos) << alone.err;
  Ending aloneJson = runWith("1", {"-f", "--json", "mod.pk3", "out.pk3"});
  ASSERT_EQ(aloneJson.exitCode, 0) << aloneJson.err;
  const Bytes result = *ReadFile(scratch / "alone.pk3");
  EXPECT_EQ(*ReadFile(scratch / "out.pk3"), result);
  fs::remove(scratch / "out.pk3");
  // A map's new content, deflated in a thread or not, is what libzip reads back.
  const std::optional<zip_reference::Archive> read = zip_reference::Read(Path("alone.pk3"));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->entries[0].name, "maps/MAP00.wad");
  EXPECT_TRUE(read->entries[0].readable);
  EXPECT_NE(read->entries[0].plain.find("BRICK7"), std::string::npos);
  EXPECT_EQ(read->entries[0].plain.find("STARTAN3"), std::string::npos);
  for (const std::string workers : {"2", "3", "8"}) {
    SCOPED_TRACE(workers + " threads");
    Ending e = runWith(workers, {"-f", "--where=all", "mod.pk3", "out.pk3"});
    EXPECT_EQ(e.exitCode, 0);
    EXPECT_EQ(e.out, alone.out);
    EXPECT_EQ(e.err, alone.err);
    EXPECT_EQ(*ReadFile(scratch / "out.pk3"), result);
    fs::remove(scratch / "out.pk3");
    Ending j = runWith(workers, {"-f", "--json", "mod.pk3", "out.pk3"});
    EXPECT_EQ(j.out, aloneJson.out);
    EXPECT_EQ(j.err, aloneJson.err);
    EXPECT_EQ(*ReadFile(scratch / "out.pk3"), result);
    fs::remove(scratch / "out.pk3");
  }

  struct Damage {
    std::string what;
    std::map<std::string, std::string> damaged;
    std::string first, says;  // the entry named, and what is said of it
  } damages[] = {
      {"CRCs of the 2nd and 3rd map", {{"maps/MAP01.wad", "crc"}, {"maps/MAP02.wad", "crc"}}, "maps/MAP01.wad",
       "its bytes do not give its CRC"},
      {"a size that lies, then a broken stream", {{"maps/MAP01.wad", "size"}, {"maps/MAP02.wad", "stream"}},
       "maps/MAP01.wad", "it inflates to more than its declared"},
      {"a broken stream, then a CRC", {{"maps/MAP02.wad", "stream"}, {"maps/MAP03.wad", "crc"}}, "maps/MAP02.wad",
       "its deflated data is damaged"},
      {"a text lump, then a map", {{"TEXTURES.t05", "crc"}, {"maps/MAP06.wad", "stream"}}, "TEXTURES.t05",
       "its bytes do not give its CRC"},
      {"a map far on, then a text lump", {{"maps/MAP20.wad", "crc"}, {"ANIMDEFS.a22", "crc"}}, "maps/MAP20.wad",
       "its bytes do not give its CRC"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    WriteFile(scratch / "bad.pk3", build(d.damaged));
    Ending first = runWith("1", {"-f", "--json", "bad.pk3", "out.pk3"});
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_NE(first.err.find("tolvek: bad.pk3: " + d.first + " cannot be read: " + d.says), std::string::npos) << first.err;
    for (const auto& [name, how] : d.damaged)
      if (name != d.first) {
        EXPECT_EQ(first.err.find(name), std::string::npos) << first.err;
      }
    ExpectNothingWritten("out.pk3");
    for (const std::string workers : {"2", "8"}) {
      SCOPED_TRACE(workers + " threads");
      Ending e = runWith(workers, {"-f", "--json", "bad.pk3", "out.pk3"});
      EXPECT_EQ(e.exitCode, 1);
      EXPECT_EQ(e.out, first.out);
      EXPECT_EQ(e.err, first.err);
      ExpectNothingWritten("out.pk3");
    }
  }
}

// Entries written by a streaming writer (sizes and CRC in a data descriptor
// after the data, with or without its signature): copied with their
// descriptors, renamed with them, and a replaced one gets its sizes in its
// header and no descriptor; libzip reads the result with its consistency
// checks, and so does the tool.
TEST_F(Pk3, EntriesWithDataDescriptorsAreCopiedAndRenamed) {
  auto streamed = [](const std::string& name, const Bytes& data, bool signature) {
    const Bytes tail = zip_builder::Le32(zip_builder::Crc32(data)) + zip_builder::Le32(static_cast<std::uint32_t>(data.size())) +
                       zip_builder::Le32(static_cast<std::uint32_t>(data.size()));
    return zip_builder::Entry{.name = name, .data = data, .flags = 8,
                              .descriptor = (signature ? Bytes("PK\x07\x08") : Bytes()) + tail,
                              .localSizes = Bytes(12, '\0')};
  };
  zip_builder::Archive a{{streamed("sprites/a.lmp", "sprite", true), streamed("textures/startan3.png", "image", false),
                          streamed("TEXTURES", texturesLump, true), streamed("sounds/b.lmp", "sound", false)},
                         "streamed"};
  WriteFile(scratch / "mod.pk3", zip_builder::Build(a));
  Ending e = Run({"-f", "mod.pk3", "out.pk3"}, "STARTAN3=BRICK7.\n");
  ASSERT_EQ(e.exitCode, 0) << e.err;
  ExpectResult("mod.pk3", "out.pk3",
               {{"textures/startan3.png", {"textures/BRICK7.png", "image"}},
                {"TEXTURES", {"TEXTURES", Replaced(texturesLump, {{"\"STARTAN3\", 64", "\"BRICK7\", 64"},
                                                                  {"Patch \"STARTAN3\"", "Patch \"BRICK7\""},
                                                                  {"\"startan3\"", "\"BRICK7\""}})}}});
  const Bytes out = *ReadFile(scratch / "out.pk3");
  EXPECT_NE(out.find("sprite" + Bytes("PK\x07\x08")), std::string::npos) << "a copied entry keeps its descriptor";
  EXPECT_NE(out.find("textures/BRICK7.pngimage" + zip_builder::Le32(zip_builder::Crc32("image"))), std::string::npos)
      << "a renamed entry keeps its descriptor";
  Ending again = Run({"-n", "out.pk3"}, "BRICK7=STARTAN3.\n");
  EXPECT_EQ(again.exitCode, 0) << again.err;
}

// A rename that changes an entry's header size before a long run of
// unchanged entries pads that header, so that the run keeps its offsets
// within a page (the system copies it faster so); before a short run it
// does not.
TEST_F(Pk3, TheEntriesAfterARenamedOneKeepTheirPlaceInAPage) {
  for (const std::size_t run : {std::size_t{300} << 10, std::size_t{20} << 10}) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), {{"textures/startan3.png", "image", false},
                                                      {"sounds/s.lmp", Bytes(run, 's'), false}}));
    Ending e = Run({"-q", "mod.pk3", "out.pk3"}, "STARTAN3=BRICK7.\n");
    ASSERT_EQ(e.exitCode, 0) << e.err;
    ExpectResult("mod.pk3", "out.pk3", {{"textures/startan3.png", {"textures/BRICK7.png", "image"}}});
    const Bytes before = *ReadFile(scratch / "mod.pk3"), after = *ReadFile(scratch / "out.pk3");
    const std::size_t from = before.find("sounds/s.lmp"), to = after.find("sounds/s.lmp");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    if (run > (std::size_t{256} << 10)) {
      EXPECT_EQ(to % 4096, from % 4096);
    } else {
      EXPECT_EQ(after.size(), before.size() - 4) << "the name is 2 bytes shorter in the header and the directory";
    }
    fs::remove(scratch / "out.pk3");
  }
}

// An archive with more entries than 16 bits count is written with its zip64 end record.
TEST_F(Pk3, Zip64) {
  std::vector<Put> many;
  for (int i = 0; i < 65600; ++i) many.push_back({"sounds/s" + std::to_string(i) + ".lmp", "x", false});
  many.push_back({"textures/startan3.png", "a", false});
  ASSERT_TRUE(zip_reference::Make(Path("big.pk3"), many));
  ASSERT_NE(ReadFile(scratch / "big.pk3")->find("PK\x06\x06"), std::string::npos);
  Ending e = Run({"-q", "big.pk3", "out.pk3"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  EXPECT_NE(ReadFile(scratch / "out.pk3")->find("PK\x06\x06"), std::string::npos);
  ExpectResult("big.pk3", "out.pk3", {{"textures/startan3.png", {"textures/BRICK7.png", "a"}}});
}

// Archives libzip made, with one field of a header changed at `at` (in
// the local header or the central directory) to `bytes`.
Bytes Patched(Bytes archive, std::size_t at, const Bytes& bytes) {
  archive.replace(at, bytes.size(), bytes);
  return archive;
}

// Every kind of archive that cannot be rewritten soundly: exit 1, the reason
// with the archive's name, nothing written.
TEST_F(Pk3, HostileArchivesAreRefusedWithNothingWritten) {
  using zip_builder::Archive;
  using zip_builder::Build;
  using zip_builder::Entry;
  auto one = [](Entry e) { return Build(Archive{{std::move(e)}}); };
  // A zip64 extra field of these 8-byte values.
  auto zip64 = [](std::initializer_list<std::uint64_t> values) {
    Bytes v;
    for (std::uint64_t value : values) v += zip_builder::Le64(value);
    return zip_builder::Le16(1) + zip_builder::Le16(static_cast<std::uint32_t>(v.size())) + v;
  };
  constexpr std::uint64_t beyond = std::uint64_t{1} << 40;
  // An entry whose local header lies inside the data of the one before it.
  Bytes inner = one({.name = "textures/b.png", .data = "bbbb"});
  inner.resize(30 + 14 + 4);
  Archive overlap{{{.name = "textures/a.png", .data = inner}, {.name = "textures/b.png", .data = "bbbb", .offset = 30 + 14}}};
  ASSERT_TRUE(zip_reference::Make(Path("sound.pk3"), {{"TEXTURES", texturesLump, true}}));
  const Bytes sound = *ReadFile(scratch / "sound.pk3");
  const std::size_t central = sound.find("PK\x01\x02");
  struct Case {
    std::string what;
    Bytes archive;
    std::string says;
  } cases[] = {
      {"encrypted", one({.name = "textures/a.png", .data = "aaaa", .flags = 1}), "is encrypted"},
      {"split, its end record", Build(Archive{{{.name = "a", .data = "a"}}, {}, {}, {}, 1}), "a split (multi-part) archive"},
      {"split, its marker", "PK\x07\x08" + one({.name = "a", .data = "a"}), "a split (multi-part) archive"},
      {"overlapping", Build(overlap), "two of its entries share bytes"},
      {"outside the file", one({.name = "a", .data = "a", .offset = 0x7FFFFF00u}), "points outside the archive's data"},
      {"absurd count", Build(Archive{{{.name = "a", .data = "a"}}, {}, 60000}), "counts 60000 entries"},
      {"stored size lies", one({.name = "a", .data = "a", .size = 1000000}), "a declared size lies"},
      {"local size lies", Patched(sound, 22, zip_builder::Le32(999)), "a declared size lies"},
      {"inflated size lies", Patched(Patched(sound, 22, zip_builder::Le32(texturesLump.size() + 5)), central + 24,
                                     zip_builder::Le32(texturesLump.size() + 5)),
       "TEXTURES cannot be read"},
      {"CRC lies", one({.name = "TEXTURES", .data = texturesLump, .crc = 1234}), "TEXTURES cannot be read"},
      {"descriptor lies",
       one({.name = "sprites/a.lmp", .data = "a", .flags = 8, .descriptor = "PK\x07\x08" + zip_builder::Le32(0) + zip_builder::Le32(1) + zip_builder::Le32(1)}),
       "has a data descriptor with other sizes or another CRC than its directory entry, or none: a declared size lies"},
      {"descriptor missing", one({.name = "sprites/a.lmp", .data = "a", .flags = 8}), "has a data descriptor with other sizes"},
      {"zip bomb", one({.name = "a.txt", .data = Bytes(10, 'z'), .method = 8, .size = 100000000}), "a zip bomb"},
      {"two faces", one({.name = "a.txt", .data = "a", .localName = Bytes("b.txt")}), "another name in its local header"},
      {"unknown method", one({.name = "a.txt", .data = "aaaa", .method = 1}), "compressed with method 1"},
      {"cut short", sound.substr(0, sound.size() - 10), "no end record"},
      {"climbs up", one({.name = "textures/../../a.png", .data = "a"}), "has a \"..\" in its name"},
      {"absolute", one({.name = "/etc/a.png", .data = "a"}), "has an absolute path as its name"},
      {"backslash", one({.name = "textures\\a.png", .data = "a"}), "has a backslash in its name"},
      // zip64 values that lie: sizes and an offset beyond the file, and a
      // zip64 field without the size its record marks.
      {"zip64 sizes beyond the file", one({.name = "a", .data = "a", .extra = zip64({beyond, beyond}), .size = ~0u, .compressedSize = ~0u}),
       "has data that runs past the archive's data"},
      {"zip64 offset beyond the file", one({.name = "a", .data = "a", .extra = zip64({beyond}), .offset = ~0u}),
       "points outside the archive's data"},
      {"zip64 field too short", one({.name = "a", .data = "a", .extra = zip64({1}), .size = ~0u, .compressedSize = ~0u}),
       "a declared size lies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(scratch / "in.pk3", c.archive);
    for (const char* mode : {"-f", "--dry-run"}) {
      Ending e = Run({mode, "in.pk3", "out.pk3"});
      EXPECT_EQ(e.exitCode, 1) << e.err;
      EXPECT_EQ(e.err.rfind("tolvek: in.pk3: ", 0), 0u) << e.err;
      EXPECT_NE(e.err.find(c.says), std::string::npos) << e.err;
      EXPECT_NE(e.err.find("; nothing is written\n"), std::string::npos) << e.err;
      ExpectNothingWritten("out.pk3");
    }
  }
}

// Entries that keep within the ratio one by one but inflate to far more than
// the archive could hold in all are a bomb too: refused before they are read.
TEST_F(Pk3, ABombWithinTheRatioIsRefused) {
  ASSERT_TRUE(zip_reference::Make(Path("bomb.pk3"), {{"TEXTURES", Bytes(80 << 20, ' '), true}}));
  ASSERT_LT(fs::file_size(scratch / "bomb.pk3"), 1u << 20);
  Ending e = Run({"bomb.pk3", "out.pk3"});
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_NE(e.err.find("tolvek: bomb.pk3: TEXTURES would make the entries read inflate to more than"), std::string::npos)
      << e.err;
  EXPECT_NE(e.err.find("a zip bomb; nothing is written\n"), std::string::npos) << e.err;
  ExpectNothingWritten("out.pk3");
}

// A 7z container as the original, under any name and in every mode: exit 1,
// one message naming it, nothing written, the original as it was.
TEST_F(Pk3, SevenZipContainersAreRefusedWithNothingWritten) {
  const Bytes sevenZip = std::string("7z\xBC\xAF\x27\x1C", 6) + Bytes(26, '\0') + "STARTAN3";
  for (const std::string name : {"mod.pk7", "mod.wad"}) {
    SCOPED_TRACE(name);
    WriteFile(scratch / name, sevenZip);
    for (std::vector<std::string> mode : {std::vector<std::string>{}, {"--only=textures"}, {"--json"}, {"-q"}}) {
      mode.insert(mode.end(), {name, "out.pk7"});
      Ending e = Run(mode);
      EXPECT_EQ(e.exitCode, 1);
      EXPECT_EQ(e.err, "tolvek: " + name + ": a 7z archive (PK7), which is not supported; nothing is written (unpack "
                       "it, or pack it as a zip archive)\n");
      EXPECT_EQ(e.out.find("Replac"), std::string::npos) << e.out;
      ExpectNothingWritten("out.pk7");
    }
    EXPECT_EQ(Run({"--dry-run", name}).exitCode, 1);
    EXPECT_EQ(ReadFile(scratch / name), sevenZip);
  }
}

// The signature decides, not the name: a WAD named .pk3 is renamed as a
// WAD, and an archive named .wad as an archive.
TEST_F(Pk3, TheSignatureDecidesNotTheName) {
  WriteFile(scratch / "map.pk3", MapWad("STARTAN3"));
  Ending e = Run({"-q", "map.pk3", "out.pk3"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(ReadFile(scratch / "out.pk3"), MapWad(Name8("BRICK7")));
  ASSERT_TRUE(zip_reference::Make(Path("mod.wad"), {{"textures/startan3.png", "a"}}));
  Ending z = Run({"-q", "mod.wad", "out.wad"});
  ASSERT_EQ(z.exitCode, 0) << z.err;
  ExpectResult("mod.wad", "out.wad", {{"textures/startan3.png", {"textures/BRICK7.png", "a"}}});
}

// A 7z container as a --base is refused by name before any work.
TEST_F(Pk3, SevenZipAsABaseIsRefused) {
  WriteFile(scratch / "map.wad", MapWad("STARTAN3"));
  WriteFile(scratch / "base.pk7", std::string("7z\xBC\xAF\x27\x1C", 6) + Bytes(26, '\0'));
  Ending e = Run({"--base=base.pk7", "map.wad", "out.wad"});
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_EQ(e.err.rfind("tolvek: base.pk7: a 7z archive", 0), 0u) << e.err;
  EXPECT_NE(e.err.find("--base"), std::string::npos) << e.err;
  ExpectNothingWritten("out.wad");
}

// A base IWAD of the test: two textures (STARTAN3 and BRICK7), the sky, their
// patches, and the flats FLOOR0_1 and F_SKY1.
Bytes BaseWad() {
  return wad_builder::Build({{"TEXTURE1", wad_builder::Textures({"STARTAN3", "BRICK7", "SKY1"})},
                             {"PNAMES", wad_builder::Pnames({"WALLP1", "WALLP2", "SKYP"})},
                             {"WALLP1", "patch one"},
                             {"WALLP2", "patch two"},
                             {"SKYP", "sky patch"},
                             {"F_START", ""},
                             {"FLOOR0_1", Bytes(4096, 'b')},
                             {"F_SKY1", Bytes(4096, 's')},
                             {"F_END", ""}},
                            "IWAD")
      .bytes;
}

// A map of the archive whose sidedef names `texture` and whose sector has `floor`.
Bytes FloorMapWad(const std::string& texture, const std::string& floor) {
  return wad_builder::Build({{"MAP01", ""},
                             {"SIDEDEFS", wad_builder::Sidedef("-", "-", texture)},
                             {"SECTORS", wad_builder::Sector(floor, "F_SKY1")}})
      .bytes;
}

// The load checks of a PK3's result, as for a WAD: its namespaces, text
// lumps, root lumps and the maps of its WADs, over WAD and PK3 bases, and a
// WAD over a PK3 base. Each case gives the problems the rename brings in
// (type and name), which --strict fails on; the original's own are no such.
TEST_F(Pk3, LoadChecksOfTheResult) {
  struct Case {
    const char* what;
    std::vector<Put> mod;  // empty: the pwad is map.wad, a WAD naming STARTAN3
    std::string list;
    std::vector<std::string> options;
    bool wadBase = false;      // base.wad (BaseWad) first
    std::vector<Put> pk3Base;  // then base.pk3, when given
    std::vector<std::string> brought;
    std::string says = "";  // a warning's words
  };
  const std::vector<Put> map = {{"maps/map01.wad", FloorMapWad("STARTAN3", "FLOOR0_1")}};
  auto with = [](std::vector<Put> a, const std::vector<Put>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {"a map's texture renamed away from the WAD base's", map, "STARTAN3=ZZNEW.\n", {}, true, {}, {"missing texture ZZNEW"},
       "the texture ZZNEW (was STARTAN3), named by MAP01/SIDEDEFS sidedef 0 middle, is defined neither by this pwad "
       "nor by a --base WAD"},
      {"the same with no base to tell", map, "STARTAN3=ZZNEW.\n", {}, false, {}, {"missing texture ZZNEW"},
       "is defined nowhere in this pwad"},
      {"renamed to a texture the WAD base defines", map, "STARTAN3=BRICK7.\n", {}, true, {}, {}},
      {"a map's flat renamed away", map, "FLOOR0_1=ZZFLAT.\n", {}, true, {}, {"missing flat ZZFLAT"}},
      {"renamed to a texture an archive base defines", map, "STARTAN3=ZZNEW.\n", {}, true,
       {{"textures/zznew.png", "image"}}, {}},
      {"an archive base alone, which defines the old name", map, "STARTAN3=ZZNEW.\n", {}, false,
       {{"textures/startan3.png", "image"}, {"flats/floor0_1.png", "image"}}, {"missing texture ZZNEW"}},
      {"the archive's own texture entry renamed with the map", with(map, {{"textures/startan3.png", "image"}}),
       "STARTAN3=ZZNEW.\n", {}, true, {}, {}},
      {"its hires/ entry renamed by --only=flats, the map's texture left alone", with(map, {{"hires/startan3.png", "image"}}),
       "STARTAN3=ZZNEW.\n", {"--only=flats"}, false, {}, {"missing texture STARTAN3"}},
      {"the same over a WAD base that defines it too", with(map, {{"hires/startan3.png", "image"}}), "STARTAN3=ZZNEW.\n",
       {"--only=flats"}, true, {}, {}},
      {"a texture only the archive defines, renamed away over a WAD base",
       {{"maps/map01.wad", FloorMapWad("MYTEX", "FLOOR0_1")}, {"hires/mytex.png", "image"}}, "MYTEX=ZZNEW.\n",
       {"--only=flats"}, true, {}, {"missing texture MYTEX"},
       "the texture MYTEX, named by MAP01/SIDEDEFS sidedef 0 middle, is defined neither by this pwad nor by a --base WAD"},
      {"hires/ as textures", with(map, {{"hires/zznew.png", "image"}}), "STARTAN3=ZZNEW.\n", {}, false, {}, {}},
      {"a TEXTURES definition as a texture of the maps",
       with(map, {{"TEXTURES.txt", "Texture \"ZZNEW\", 64, 64 { Patch \"WALLP1\", 0, 0 }\n"}}), "STARTAN3=ZZNEW.\n",
       {"--only=textures"}, true, {}, {}},
      {"a TEXTURES patch renamed, its graphic left alone",
       {{"TEXTURES.txt", "Texture \"WALL\", 64, 64 { Patch \"MYPATCH\", 0, 0 }\n"}, {"graphics/mypatch.png", "image"}},
       "MYPATCH=ZZPATCH.\n", {"--only=patches"}, true, {}, {"missing patch ZZPATCH"},
       "the patch ZZPATCH (was MYPATCH), named by TEXTURES.txt, line 1 patch,"},
      {"the sky texture of the map's number", with(map, {{"textures/sky1.png", "image"}}), "SKY1=ZZSKY.\n", {}, false,
       {}, {"missing sky SKY1"}},
      {"F_SKY1 of flats/", with(map, {{"flats/f_sky1.png", "image"}}), "F_SKY1=ZZSKY.\n", {}, false, {},
       {"missing sky flat F_SKY1"}},
      {"an animation of ANIMATED at the root loses its first texture",
       {{"textures/anim1.png", "a"}, {"textures/anim2.png", "b"}, {"ANIMATED.lmp", wad_builder::Animated({{1, "ANIM2", "ANIM1"}})}},
       "ANIM1=ZZANIM.\n", {}, true, {}, {"animation left out ANIM1"}},
      {"a flat renamed to the base's, with other bytes", with(map, {{"flats/myflat.png", "mine"}}),
       "MYFLAT=FLOOR0_1.\n", {}, true, {}, {"differs from base FLOOR0_1"}},
      {"a flat renamed to the base's, with its bytes", with(map, {{"flats/myflat.lmp", Bytes(4096, 'b')}}),
       "MYFLAT=FLOOR0_1.\n", {}, true, {}, {}},
      {"a flat renamed to an archive base's, with other bytes", with(map, {{"flats/myflat.png", "mine"}}),
       "MYFLAT=ZZFLAT.\n", {}, true, {{"flats/zzflat.png", "theirs"}}, {"differs from base ZZFLAT"}},
      {"a texture image renamed to a WAD base's texture of patches", with(map, {{"textures/mine.png", "image"}}),
       "MINE=BRICK7.\n", {}, true, {}, {"differs from base BRICK7"},
       "the pwad now defines the texture BRICK7 (was MINE), which base.wad defines differently"},
      {"a texture image renamed to an archive base's, with other bytes", with(map, {{"textures/mine.png", "mine"}}),
       "MINE=ZZIMG.\n", {}, false, {{"textures/zzimg.png", "theirs"}}, {"differs from base ZZIMG"}},
      {"a texture image renamed to an archive base's, with its bytes", with(map, {{"textures/mine.png", "same"}}),
       "MINE=ZZIMG.\n", {}, false, {{"hires/zzimg.png", "same"}}, {}},
      {"a WAD over an archive base: renamed away", {}, "STARTAN3=ZZNEW.\n", {}, false,
       {{"textures/startan3.png", "image"}}, {"missing texture ZZNEW"}},
      {"a WAD over an archive base: renamed to its texture", {}, "STARTAN3=OTHER.\n", {}, false,
       {{"textures/startan3.png", "image"}, {"textures/other.png", "image"}}, {}},
  };
  WriteFile(scratch / "base.wad", BaseWad());
  WriteFile(scratch / "map.wad", MapWad("STARTAN3"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pwad = c.mod.empty() ? "map.wad" : "mod.pk3";
    if (!c.mod.empty()) {
      ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), c.mod));
    }
    std::vector<std::string> args = c.options;
    if (c.wadBase) args.push_back("--base=base.wad");
    if (!c.pk3Base.empty()) {
      ASSERT_TRUE(zip_reference::Make(Path("base.pk3"), c.pk3Base));
      args.push_back("--base=base.pk3");
    }
    std::vector<std::string> json = args;
    json.insert(json.end(), {"-n", "--json", pwad});
    Ending e = Run(json, c.list);
    ASSERT_EQ(e.exitCode, 0) << e.err;
    nlohmann::json doc = nlohmann::json::parse(e.out);
    EXPECT_EQ(schema_check::DocumentErrors(doc), std::vector<std::string>{});
    std::vector<std::string> brought;
    for (const auto& p : doc["checks"])
      if (!p["original"].get<bool>()) brought.push_back(p["type"].get<std::string>() + " " + p["name"].get<std::string>());
    EXPECT_EQ(brought, c.brought) << e.err;
    EXPECT_NE(e.err.find(c.says), std::string::npos) << e.err;
    // Every problem is a warning on standard error, and --strict fails on those of the rename.
    for (const auto& p : doc["checks"]) EXPECT_NE(e.err.find(p["text"].get<std::string>()), std::string::npos) << e.err;
    args.insert(args.end(), {"--strict", pwad, "out.pk3"});
    fs::remove(scratch / "out.pk3");
    Ending strict = Run(args, c.list);
    EXPECT_EQ(strict.exitCode, c.brought.empty() ? 0 : 1) << strict.err;
    EXPECT_EQ(fs::exists(scratch / "out.pk3"), c.brought.empty());
  }
}

// A root TEXTURE1 that carries the base's REDWALL1 drawn otherwise: renamed
// over the base, the result's TEXTURE1 keeps the base's definition under the
// old name beside the renamed one, so that the base's map still finds it, in
// a blind run, with --fields-only and in a dry run (which writes nothing); a
// base archive's definition is not kept, and the run says so. A TEXTURES
// definition of the name is the archive's own: nothing is kept for it.
TEST_F(Pk3, ARenamedVersionOfABaseTextureKeepsTheBasesDefinitionBesideIt) {
  using wad_builder::Pnames;
  using wad_builder::TextureLump;
  WriteFile(scratch / "base.wad",
            wad_builder::Build({{"PNAMES", Pnames({"SKYP", "RED1"})},
                                {"TEXTURE1", TextureLump({{"SKY1", {0}}, {"REDWALL1", {1}}})},
                                {"P_START", ""}, {"SKYP", Bytes(64, 's')}, {"RED1", Bytes(64, 'r')}, {"P_END", ""},
                                {"F_START", ""}, {"F_SKY1", Bytes(4096, 'k')}, {"F_END", ""},
                                {"MAP05", ""}, {"THINGS", Bytes(10, '\0')},
                                {"SIDEDEFS", wad_builder::Sidedef("-", "-", "REDWALL1")},
                                {"SECTORS", wad_builder::Sector("F_SKY1", "F_SKY1")}},
                               "IWAD")
                .bytes);
  const Bytes pnames = Pnames({"SKYP", "RED1", "REDNEW"});
  const std::vector<Put> binary = {{"PNAMES", pnames, true},
                                   {"TEXTURE1", TextureLump({{"SKY1", {0}}, {"REDWALL1", {2}}}), true},
                                   {"patches/rednew.lmp", Bytes(64, 'n'), false},
                                   {"maps/map01.wad", MapWad("REDWALL1"), true}};
  const std::vector<Put> text = {{"TEXTURES", "Texture \"REDWALL1\", 64, 64 { Patch \"REDNEW\", 0, 0 }\n", true},
                                 {"patches/rednew.lmp", Bytes(64, 'n'), false},
                                 {"maps/map01.wad", MapWad("REDWALL1"), true}};
  const std::string kept = "tolvek: pack.pk3: warning: keeps base.wad's definition of the texture REDWALL1 beside the "
                           "renamed one (now REDWA1_A), so that base.wad's maps still find REDWALL1\n";
  // The base's texture list in an archive, which is not read again.
  ASSERT_TRUE(zip_reference::Make(Path("base.pk3"), {{"PNAMES", Pnames({"SKYP", "RED1"}), true},
                                                     {"TEXTURE1", TextureLump({{"SKY1", {0}}, {"REDWALL1", {1}}}), true},
                                                     {"patches/skyp.lmp", Bytes(64, 's'), false},
                                                     {"patches/red1.lmp", Bytes(64, 'r'), false}}));
  const std::string notKept = "tolvek: pack.pk3: warning: base.pk3's definition of the texture REDWALL1 is not kept "
                              "beside the renamed one (now REDWA1_A): its texture list cannot be read again\n";
  struct Case {
    std::vector<std::string> args;
    std::vector<Put> pack;
    std::string says;  // "": no word of the rule
    bool keeps;
  } cases[] = {
      {{"--strict", "--base=base.wad", "pack.pk3", "new.pk3"}, binary, kept, true},
      {{"--strict", "-f", "--base=base.wad", "pack.pk3", "new.pk3"}, binary, kept, true},
      {{"--strict", "-n", "--base=base.wad", "pack.pk3"}, binary, kept, true},
      {{"--base=base.wad", "pack.pk3", "new.pk3"}, text, "", false},
      {{"--base=base.pk3", "pack.pk3", "new.pk3"}, binary, notKept, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.pack.size() == text.size() ? ", TEXTURES" : ""));
    ASSERT_TRUE(zip_reference::Make(Path("pack.pk3"), c.pack));
    fs::remove(scratch / "new.pk3");
    Ending e = Run(c.args, "REDWALL1=REDWA1_A.\n");
    ASSERT_EQ(e.exitCode, 0) << e.err;
    EXPECT_EQ(e.err.find("definition of the texture REDWALL1") != std::string::npos, !c.says.empty()) << e.err;
    EXPECT_NE(e.err.find(c.says), std::string::npos) << e.err;
    if (c.args.back() != "new.pk3") {
      ExpectNothingWritten("new.pk3");
      continue;
    }
    std::optional<zip_reference::Archive> result = zip_reference::Read(Path("new.pk3"));
    ASSERT_TRUE(result.has_value());
    std::map<std::string, Bytes> entries;
    for (const zip_reference::Entry& entry : result->entries) entries[entry.name] = entry.plain;
    EXPECT_EQ(entries["maps/map01.wad"], MapWad("REDWA1_A"));
    if (c.pack.size() == text.size()) {
      EXPECT_EQ(entries["TEXTURES"], "Texture \"REDWA1_A\", 64, 64 { Patch \"REDNEW\", 0, 0 }\n");
      continue;
    }
    // The result's texture list, read as the lumps of a WAD: each texture's patches by name.
    const std::map<std::string, std::vector<std::string>> textures = wad_reading::Textures(
        wad_reading::Directory(wad_builder::Build({{"PNAMES", entries["PNAMES"]}, {"TEXTURE1", entries["TEXTURE1"]}}).bytes));
    std::map<std::string, std::vector<std::string>> want = {{"SKY1", {"SKYP"}}, {"REDWA1_A", {"REDNEW"}}};
    if (c.keeps) want["REDWALL1"] = {"RED1"};
    EXPECT_EQ(textures, want);
    EXPECT_EQ(entries["PNAMES"], pnames);
  }
}

// --clashes with archives: a PK3 against PK3 and WAD bases, and a WAD
// against a PK3 base, by the same comparisons as for WADs; identical
// entries are one resource. The list it writes, applied to the pwad, leaves
// no clash, and the result's checks with the same bases find nothing the
// list brings in.
TEST_F(Pk3, ClashesWithArchives) {
  struct Case {
    const char* what;
    std::vector<Put> mod;  // empty: the pwad is map.wad
    bool wadBase = false;
    std::vector<Put> pk3Base;
    std::vector<std::string> clashes;  // kind and name
  };
  const Put map = {"maps/map01.wad", FloorMapWad("STARTAN3", "floor0_1")};
  const std::string tall = "Texture \"STARTAN3\", 64, 128 { Patch \"WALLP1\", 0, 0 }\n";
  const std::string wide = "Texture \"STARTAN3\", 128, 128 { Patch \"WALLP1\", 0, 0 }\n";
  const std::vector<Case> cases = {
      {"flats, patches and TEXTURES against an archive base",
       {map, {"flats/floor0_1.png", "mine"}, {"flats/same.lmp", Bytes(4096, 's')}, {"flats/sized.lmp", Bytes(4096, 'x')},
        {"patches/wallp1.lmp", "my patch"}, {"TEXTURES.txt", wide}},
       false,
       {{"flats/FLOOR0_1.lmp", Bytes(4096, 'b')}, {"flats/same.lmp", Bytes(4096, 's')}, {"flats/sized.lmp", Bytes(4096, 'y')},
        {"patches/wallp1.lmp", "patch one"}, {"TEXTURES.txt", tall}},
       {"texture STARTAN3", "flat FLOOR0_1", "flat SIZED", "patch WALLP1"}},
      {"identical entries are no clash",
       {map, {"flats/floor0_1.lmp", Bytes(4096, 'b')}, {"TEXTURES.txt", tall}, {"patches/wallp1.lmp", "patch one"}},
       false,
       {{"flats/floor0_1.lmp", Bytes(4096, 'b')}, {"TEXTURES.txt", tall}, {"patches/wallp1.lmp", "patch one"}},
       {}},
      {"an archive against a WAD base", {map, {"flats/floor0_1.png", "mine"}, {"TEXTURES.txt", wide}}, true, {},
       {"texture STARTAN3", "flat FLOOR0_1"}},
      {"a WAD of the archive's root against a WAD base",
       {{"extra.wad", wad_builder::Build({{"F_START", ""}, {"FLOOR0_1", "mine"}, {"F_END", ""}}).bytes}}, true, {},
       {"flat FLOOR0_1"}},
      {"a WAD against an archive base", {}, false, {{"flats/floor0_1.lmp", "theirs"}}, {"flat FLOOR0_1"}},
      {"texture images by their bytes", {{"textures/wall.png", "mine"}, {"hires/same.png", "same"}}, false,
       {{"textures/wall.png", "theirs"}, {"textures/same.png", "same"}}, {"texture WALL"}},
      {"an image over a WAD base's texture of patches", {map, {"textures/startan3.png", "image"}}, true, {},
       {"texture STARTAN3"}},
      {"a texture of patches over an archive base's image", {map, {"TEXTURES.txt", tall}}, false,
       {{"textures/startan3.png", "image"}}, {"texture STARTAN3"}},
      {"an image the archive's own TEXTURES replaces is no clash", {{"textures/startan3.png", "image"}, {"TEXTURES.txt", tall}},
       false, {{"TEXTURES.txt", tall}}, {}},
  };
  WriteFile(scratch / "base.wad", BaseWad());
  WriteFile(scratch / "map.wad",
            wad_builder::Build({{"MAP01", ""},
                                {"SIDEDEFS", wad_builder::Sidedef("-", "-", "STARTAN3")},
                                {"SECTORS", wad_builder::Sector("FLOOR0_1", "F_SKY1")},
                                {"F_START", ""},
                                {"FLOOR0_1", "mine"},
                                {"F_END", ""}})
                .bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pwad = c.mod.empty() ? "map.wad" : "mod.pk3", out = c.mod.empty() ? "out.wad" : "out.pk3";
    if (!c.mod.empty()) {
      ASSERT_TRUE(zip_reference::Make(Path("mod.pk3"), c.mod));
    }
    std::vector<std::string> bases;
    if (c.wadBase) bases.push_back("--base=base.wad");
    if (!c.pk3Base.empty()) {
      ASSERT_TRUE(zip_reference::Make(Path("base.pk3"), c.pk3Base));
      bases.push_back("--base=base.pk3");
    }
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.begin(), bases.begin(), bases.end());
      return args;
    };
    Ending table = Run(with({"--clashes", "--json", pwad}));
    ASSERT_EQ(table.exitCode, 0) << table.err;
    std::vector<std::string> found;
    const nlohmann::json doc = nlohmann::json::parse(table.out);
    EXPECT_EQ(schema_check::DocumentErrors(doc), std::vector<std::string>{});
    for (const auto& clash : doc["clashes"]) {
      found.push_back(clash["kind"].get<std::string>() + " " + clash["name"].get<std::string>());
      EXPECT_FALSE(clash["proposal"].is_null()) << clash.dump();
    }
    EXPECT_EQ(found, c.clashes) << table.err;
    fs::remove(scratch / "clash.txt");
    fs::remove(scratch / out);
    Ending list = Run(with({"--clashes", "-l", "clash.txt", pwad}));
    ASSERT_EQ(list.exitCode, 0) << list.err;
    Ending applied = Run(with({"--strict", "-l", "clash.txt", pwad, out}));
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    Ending again = Run(with({"--clashes", out}));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "") << "no clash is left to propose";
    EXPECT_NE(again.err.find(": 0 clashes with the bases"), std::string::npos) << again.err;
  }
}

// Debian's freedoom WADs, each as the one WAD of an archive: the clashes
// and the checks find what they find in the WADs themselves, word for word
// but for the files' names.
TEST_F(Pk3, AnArchiveOfAWadIsCheckedAsTheWad) {
  const std::string freedoom1 = "/usr/share/games/doom/freedoom1.wad", freedoom2 = "/usr/share/games/doom/freedoom2.wad";
  const std::optional<Bytes> one = ReadFile(freedoom1), two = ReadFile(freedoom2);
  if (!one || !two) GTEST_SKIP() << "the freedoom package is not installed";
  ASSERT_TRUE(zip_reference::Make(Path("fd1.pk3"), {{"fd1.wad", *one, false}}));
  ASSERT_TRUE(zip_reference::Make(Path("fd2.pk3"), {{"fd2.wad", *two, false}}));
  WriteFile(scratch / "fd1.wad", *one);
  WriteFile(scratch / "fd2.wad", *two);
  // Standard error with the files' names and the archive's own note left out.
  auto words = [](std::string err) {
    for (const std::string name : {"fd1.pk3", "fd2.pk3", "fd1.wad", "fd2.wad"})
      for (std::size_t at; (at = err.find(name)) != std::string::npos;) err.replace(at, name.size(), "F");
    const std::size_t note = err.find("tolvek: F: warning: in an archive the rename takes only name fields");
    if (note != std::string::npos) err.erase(note, err.find('\n', note) + 1 - note);
    return err;
  };
  Ending wads = Run({"--clashes", "--only=textures", "--base=fd2.wad", "fd1.wad"});
  Ending archives = Run({"--clashes", "--only=textures", "--base=fd2.pk3", "fd1.pk3"});
  ASSERT_EQ(wads.exitCode, 0) << wads.err;
  ASSERT_EQ(archives.exitCode, 0) << archives.err;
  EXPECT_FALSE(wads.out.empty());
  EXPECT_EQ(archives.out, wads.out);
  EXPECT_EQ(words(archives.err), words(wads.err));
  // The list applied: the same replacements and the same warnings of the checks.
  WriteFile(scratch / "clash.txt", wads.out);
  Ending wad = Run({"-n", "-f", "--only=textures", "--base=fd2.wad", "-l", "clash.txt", "fd1.wad"});
  Ending archive = Run({"-n", "--only=textures", "--base=fd2.pk3", "-l", "clash.txt", "fd1.pk3"});
  ASSERT_EQ(wad.exitCode, 0) << wad.err;
  ASSERT_EQ(archive.exitCode, 0) << archive.err;
  EXPECT_EQ(archive.out, wad.out);
  // A WAD file keeps the base's definitions of the textures its own list
  // renamed; an archive's WAD does not, and its checks name each one the
  // base's maps then miss.
  const std::string keeps = "warning: keeps F's definition of the texture ";
  std::size_t kept = 0;
  for (std::size_t at = 0; (at = words(wad.err).find(keeps, at)) != std::string::npos; ++kept) {
    at += keeps.size();
    const std::string texture = words(wad.err).substr(at, words(wad.err).find(' ', at) - at);
    EXPECT_NE(words(archive.err).find("warning: the texture " + texture + ", named by F "), std::string::npos)
        << texture << ":\n" << archive.err;
  }
  EXPECT_GT(kept, 0u) << wad.err;
}

}  // namespace
}  // namespace pk3_test
