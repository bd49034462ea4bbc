// SPDX-License-Identifier: GPL-2.0-or-later
// Where the replacements land: --where, --fields-only, --only and the
// warnings, on a small WAD built here and on Debian's freedoom2.wad.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "SchemaCheck.h"
#include "TestFiles.h"
#include "WadBuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace test_files;

using wad_builder::Lump;
using wad_builder::Sector;
using wad_builder::Sidedef;

std::string Texture1(const std::vector<std::string>& names) { return wad_builder::Textures(names); }

// Prints an offset as the tool's console does: 0x and at least eight upper-case digits, so 11
// gives 0x0000000B. A value over 32 bits takes more digits, at most 16, which with the prefix and
// the NUL still fits in the 24 bytes.
std::string Hex(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(v));
  return text;
}

// Each test gets a fresh folder with the same map.wad, and works out the offsets it expects from
// where the builder put the lumps. The order of the lumps in SetUp is therefore part of the tests:
// a lump inserted or moved there shifts the indices into at and entry used below.
class Where : public ::testing::Test {
 protected:
  // The checks here are fatal ones, and googletest does not run a test's body after a fatal
  // failure in SetUp, so the tests may rely on dir and map.wad.
  void SetUp() override {
    ASSERT_FALSE(scratch.dir.empty());
    dir = scratch.dir;
    // MAP01: a sidedef whose upper SKINSYMB and lower STONE2 hold BSTONE2
    // across their boundary, one with the texture STEP1; a sector with the
    // flat STEP1 and a ceiling F_SKY1 with light 0, which holds SKY1 and
    // four NULs; STEP1 is also a flat lump.
    std::vector<Lump> lumps = {
        {"MAP01", ""},
        {"SIDEDEFS", Sidedef("SKINSYMB", "STONE2", "-") + Sidedef("-", "-", "STEP1")},
        {"SECTORS", Sector("STEP1", "F_SKY1", 0)},
        {"TEXTURE1", Texture1({"SKINSYMB", "STONE2", "STEP1"})},
        {"F_START", ""},
        {"STEP1", std::string(64, '\x60')},
        {"F_END", ""},
    };
    wad_builder::Built built = wad_builder::Build(lumps);
    wad = built.bytes;
    // Offsets of the lumps' bytes, by place in the list above: 1 is SIDEDEFS, 2 SECTORS, 3
    // TEXTURE1.
    at = built.at;
    // Offsets of the names in the directory, by the same index. They point at the 8 name bytes
    // themselves, not at the start of the 16-byte entry, so a test can replace 8 bytes there
    // directly; entry[5] is the flat STEP1.
    entry = built.entry;
    WriteFile(dir / "map.wad", wad);
  }

  // Runs the tool with list as its list file, which is written anew for each call. An argument
  // that contains ".wad" is taken for a file and gets the test's folder in front; an option with
  // ".wad" inside it would be turned into a path as well, so such options can't be passed through
  // here.
  child_process::Ending Tool(const std::string& list, std::vector<std::string> args) {
    WriteFile(dir / "list.txt", list);
    std::vector<std::string> all = {"-l", (dir / "list.txt").string()};
    for (std::string& a : args) all.push_back(a.find(".wad") != std::string::npos ? (dir / a).string() : a);
    return child_process::RunProgram(TOLVEK_BINARY, {.args = all});
  }

  // A missing file reads as an empty string, so comparing with non-empty bytes also proves that
  // the file exists.
  std::string Read(const std::string& name) { return ReadFile(dir / name).value_or(""); }

  Scratch scratch{"tolvek-where"};
  fs::path dir;
  std::string wad;
  std::vector<std::uint64_t> at, entry;
};

// Checks the whole output to the byte, so the order of hits, of pairs and of warnings is fixed
// here as well as their wording.
TEST_F(Where, NamesEveryPlaceAndTalliesEachPair) {
  // The first texture definition follows the 4-byte count and three 4-byte offsets, hence 4 + 12.
  // Each definition made by the builder takes 32 bytes, so the third name, STEP1, is at texture +
  // 64.
  std::uint64_t side = at[1], sector = at[2], texture = at[3] + 4 + 12;
  // The upper name fills bytes 4 to 11 of the sidedef and the lower one starts at 12. The B that
  // ends SKINSYMB is at 11, and with STONE2 and a NUL after it makes the 8 bytes of BSTONE2.
  const std::string bstone = "  " + Hex(side + 11) + " data in MAP01/SIDEDEFS, across SIDEDEFS upper and SIDEDEFS lower\n";
  // The ceiling name starts at byte 12 of the sector and SKY1 two bytes into F_SKY1. The match
  // runs two bytes past the name, into the light level, whose zero value supplies the last two
  // NULs.
  const std::string sky = "  " + Hex(sector + 12 + 2) + " data in MAP01/SECTORS, across SECTORS ceiling\n";
  // The total is 1 for BSTONE2, 4 for STEP1 and 1 for SKY1. A pair without a hit keeps its row,
  // with "none".
  const std::string table =
      "Would replace 6 Strings (--dry-run: nothing written).\n"
      "Where the replacements landed:\n"
      "  BSTONE2 -> BRICK: 1 data\n"
      "  STEP1 -> STEP9: 1 directory entry, 1 TEXTURE1 name, 1 SIDEDEFS middle, 1 SECTORS floor\n"
      "  SKY1 -> SKY9: 1 data\n"
      "  NOSUCH -> X: none\n";
  const std::string list = "BSTONE2=BRICK.\nSTEP1=STEP9.\nSKY1=SKY9.\nNOSUCH=X.\n";
  // By default only the hits outside name fields, the ones that need a look.
  child_process::Ending e = Tool(list, {"-n", "-w", "map.wad"});
  // A pair's line ends in one dot for each hit: four for STEP1, none for NOSUCH. STEP1 has no
  // offsets below it, because its hits are all in name fields.
  EXPECT_EQ(e.out, "Replacing: BSTONE2 with: BRICK.\n" + bstone + "Replacing: STEP1 with: STEP9....\n" +
                       "Replacing: SKY1 with: SKY9.\n" + sky + "Replacing: NOSUCH with: X\n" + table);
  EXPECT_EQ(e.exitCode, 0);
  // With =all, every hit.
  child_process::Ending all = Tool(list, {"-n", "--where=all", "map.wad"});
  // Hits are listed by rising offset. The directory comes last since the builder puts it after the
  // lumps.
  std::string expected =
      "Replacing: BSTONE2 with: BRICK.\n" + bstone +
      "Replacing: STEP1 with: STEP9....\n"
      "  " + Hex(side + 30 + 20) + " MAP01/SIDEDEFS, SIDEDEFS middle\n"
      "  " + Hex(sector + 4) + " MAP01/SECTORS, SECTORS floor\n"
      "  " + Hex(texture + 2 * 32) + " TEXTURE1, TEXTURE1 name\n"
      "  " + Hex(entry[5]) + " directory, directory entry\n"
      "Replacing: SKY1 with: SKY9.\n" + sky + "Replacing: NOSUCH with: X\n" + table;
  EXPECT_EQ(all.out, expected);
  // The choice of --where changes only standard output; the warnings are the same in both runs.
  EXPECT_EQ(all.err, e.err);
  const std::string file = "tolvek: " + (dir / "map.wad").string() + ": warning: ";
  // The pairs' own warnings come first, in the order of the list, then the checks of the result.
  // The check on RICK follows from the first hit: BRICK written at side + 11 puts its B back at
  // the end of SKINSYMB, so the upper name is unchanged, and leaves RICK in the lower field.
  EXPECT_EQ(e.err,
            file + "the replacement of BSTONE2 lies outside any name field, the first at " + Hex(side + 11) +
                " (data in MAP01/SIDEDEFS, across SIDEDEFS upper and SIDEDEFS lower); --where shows them, "
                "--fields-only leaves them alone\n" +
                file + "the replacement of SKY1 lies outside any name field, the first at " +
                Hex(sector + 14) + " (data in MAP01/SECTORS, across SECTORS ceiling); --where shows them, "
                "--fields-only leaves them alone\n" +
                file + "NOSUCH (line 4 of " + (dir / "list.txt").string() + ") is found nowhere\n" +
                // What the data hits did to the fields they overlap, as engines see it.
                file + "the texture RICK (was STONE2), named by MAP01/SIDEDEFS sidedef 0 lower, is not defined by "
                "this pwad: Chocolate Doom stops at level start (R_TextureNumForName: RICK not found), Crispy Doom "
                "and dsda-doom draw a placeholder; rename it to a defined texture, or rename the texture's "
                "definition with it\n" +
                file + "the flat F_SKY9 (was F_SKY1), named by MAP01/SECTORS sector 0 ceiling, is defined nowhere in "
                "this pwad: unless a WAD loaded before it defines it, Chocolate Doom stops at level start "
                "(R_FlatNumForName: F_SKY9 not found), Crispy Doom and dsda-doom draw a placeholder; rename it to a "
                "defined flat, or rename the flat lump with it; pass --base=IWAD (and every other WAD it is loaded "
                "with) to check it\n");
  EXPECT_FALSE(fs::exists(dir / "new.wad"));
}

// STEP1 is both a texture and a flat in this pwad, which lets one list show that each option picks
// the right fields: of its four hits two are texture names and two are flat names.
TEST_F(Where, FieldsOnlyLeavesDataAloneAndOnlyNarrowsTheKinds) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* summary;
    std::vector<std::pair<std::uint64_t, std::string>> changed;  // offset -> new 8 bytes
  };
  // The same offsets as in the test above; side + 50 below is the second sidedef's middle name, 30
  // + 20.
  std::uint64_t side = at[1], sector = at[2], texture = at[3] + 4 + 12;
  const Case cases[] = {
      {"blind", {}, "Replaced 6 Strings.\n",
       {{side + 11, Name8("BRICK")}, {side + 50, Name8("STEP9")}, {sector + 4, Name8("STEP9")},
        {texture + 64, Name8("STEP9")}, {entry[5], Name8("STEP9")}, {sector + 14, Name8("SKY9")}}},
      {"fields only", {"-f"}, "Replaced 4 Strings.\n",
       {{side + 50, Name8("STEP9")}, {sector + 4, Name8("STEP9")}, {texture + 64, Name8("STEP9")},
        {entry[5], Name8("STEP9")}}},
      {"only textures", {"--only=textures"}, "Replaced 2 Strings.\n",
       {{side + 50, Name8("STEP9")}, {texture + 64, Name8("STEP9")}}},
      {"only flats", {"--only=flats"}, "Replaced 2 Strings.\n", {{sector + 4, Name8("STEP9")}, {entry[5], Name8("STEP9")}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), "-q");
    args.push_back("map.wad");
    args.push_back("new.wad");
    child_process::Ending e = Tool("BSTONE2=BRICK.\nSTEP1=STEP9.\nSKY1=SKY9.\n", args);
    EXPECT_EQ(e.out, c.summary) << c.what;
    EXPECT_EQ(e.exitCode, 0) << c.what;
    // Starts from the original bytes and changes only the listed places, so the comparison below
    // also catches a replacement that should not have been made. Each one swaps 8 bytes for 8,
    // which keeps the later offsets valid.
    std::string expected = wad;
    for (const auto& [offset, bytes] : c.changed) expected.replace(offset, 8, bytes);
    EXPECT_EQ(Read("new.wad"), expected) << c.what;
  }
}

// The list renames STONE2 to a texture that TEXTURE1 already defines. The two hits are the
// definition and the lower name of the first sidedef, and only the definition makes a duplicate.
TEST_F(Where, WarnsWhenFieldsComeToShareAName) {
  child_process::Ending e = Tool("STONE2=STEP1.\n", {"-n", "-q", "map.wad"});
  const std::string file = "tolvek: " + (dir / "map.wad").string() + ": warning: ";
  EXPECT_EQ(e.err, file + "TEXTURE1 defines STEP1 (was STONE2) twice: engines use the first of them everywhere and "
                          "never draw the others; choose a new name that no texture has\n");
  EXPECT_EQ(e.out, "Would replace 2 Strings (--dry-run: nothing written).\n");
}

TEST_F(Where, FileThatIsNoWadGetsOffsetsOnly) {
  // The s suffix keeps the NULs inside the literal; without it the string would end after WALL1.
  // The name with its three NULs fills the 8 bytes from offset 2.
  WriteFile(dir / "plain.wad", "xxWALL1\0\0\0yy"s);
  child_process::Ending e = Tool("WALL1=WALL2.\n", {"-n", "-w", "plain.wad"});
  EXPECT_EQ(e.out, "Replacing: WALL1 with: WALL2.\n  0x00000002\nWould replace 1 Strings (--dry-run: nothing written).\nWhere the replacements landed:\n  WALL1 -> WALL2: (not a WAD)\n");
  // Without a directory there are no fields to tell apart, so plain -w already lists every hit and
  // =all adds nothing.
  EXPECT_EQ(Tool("WALL1=WALL2.\n", {"-n", "--where=all", "plain.wad"}).out, e.out);
  EXPECT_EQ(e.err, "");
}

// Debian's freedoom2.wad: SKY1 inside F_SKY1 and BSTONE2 across two texture
// fields are data hits, and --fields-only leaves exactly those alone.
TEST_F(Where, Freedoom2DataHitsAreLeftAloneByFieldsOnly) {
  const char* iwad = "/usr/share/games/doom/freedoom2.wad";
  if (!fs::exists(iwad)) GTEST_SKIP() << "freedoom2.wad is not installed";
  fs::copy_file(iwad, dir / "freedoom2.wad");
  child_process::Ending blind = Tool("SKY1=SKY9.\nBSTONE2=BSTONE9.\n", {"-n", "-w", "freedoom2.wad"});
  // The same run with -f added, so that the two outputs can be compared line by line.
  child_process::Ending fields = Tool("SKY1=SKY9.\nBSTONE2=BSTONE9.\n", {"-n", "-w", "-f", "freedoom2.wad"});
  ASSERT_EQ(blind.exitCode, 0);
  ASSERT_EQ(fields.exitCode, 0);
  EXPECT_NE(blind.out.find(" data in MAP06/SECTORS, across SECTORS ceiling\n"), std::string::npos);
  EXPECT_NE(blind.err.find("replacements of SKY1 lie outside any name field"), std::string::npos);
  EXPECT_NE(blind.err.find("replacements of BSTONE2 lie outside any name field"), std::string::npos);
  // Every data line of the blind run is a left-alone line of the fields-only run, and nothing else differs.
  std::string expectedFields;
  std::size_t dataHits = 0;
  std::istringstream lines(blind.out);
  // Turns the blind run's output into what the fields-only run should print, up to the summary.
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("  0x") && line.find(" data in ") != std::string::npos) {
      line += " (left alone)";
      ++dataHits;
    }
    // The dots count replacements, and hits left alone make the two runs differ there. They are
    // cut from both outputs before the comparison.
    if (line.starts_with("Replacing: ")) line.erase(line.find_last_not_of('.') + 1);
    // The summary and the table after it carry totals, which rightly differ between the runs, so
    // the comparison ends before them.
    if (line.starts_with("Would replace ") || line.starts_with("Where") || line.starts_with("  SKY1 ->") ||
        line.starts_with("  BSTONE2 ->"))
      break;
    expectedFields += line + "\n";
  }
  // Guards against an empty comparison: if the blind run reported few or no data hits, the
  // equality below would prove little.
  EXPECT_GT(dataHits, 40u);
  std::string got;
  std::istringstream fieldLines(fields.out);
  for (std::string line; std::getline(fieldLines, line);) {
    if (line.starts_with("Replacing: ")) line.erase(line.find_last_not_of('.') + 1);
    if (line.starts_with("Would replace ")) break;
    got += line + "\n";
  }
  EXPECT_EQ(got, expectedFields);
  // Renamed as a texture, SKY1 is no longer the sky that engines look for.
  EXPECT_EQ(fields.err, "tolvek: " + (dir / "freedoom2.wad").string() +
                            ": warning: the sky texture SKY1 of MAP01 and 10 more maps is not defined by this pwad: "
                            "Chocolate Doom and dsda-doom stop at level start (R_TextureNumForName: SKY1 not found), "
                            "Crispy Doom draws a placeholder; engines choose the sky by the map's number, so keep SKY1 "
                            "defined (leave it out of the list)\n");
}

// The lines of text, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  // An empty text gives no lines, and a last line without a line end still counts.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// --json tells what the console tells: the count, per pair the kinds of the
// table and the offsets of --where=all, the warnings of standard error.
TEST_F(Where, JsonTellsWhatTheConsoleTells) {
  // The same list as in NamesEveryPlaceAndTalliesEachPair: it has a pair with hits in fields, two
  // with data hits only and one with none.
  const std::string list = "BSTONE2=BRICK.\nSTEP1=STEP9.\nSKY1=SKY9.\nNOSUCH=X.\n";
  child_process::Ending console = Tool(list, {"-n", "--where=all", "map.wad"});
  child_process::Ending e = Tool(list, {"-n", "--json", "map.wad"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.err, console.err);
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(e.out)) << e.out;
  EXPECT_EQ(schema_check::DocumentErrors(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["original"], (dir / "map.wad").string());
  EXPECT_TRUE(doc["new"].is_null());
  EXPECT_EQ(doc["dryRun"], true);
  EXPECT_EQ(doc["written"], false);

  // The console: per pair its line and the offsets of its hits, the summary, the table.
  std::vector<std::vector<std::uint64_t>> offsets;
  std::vector<std::string> table;
  // Stays -1 if the console prints no summary, so that the comparison with the document's count
  // then fails.
  std::int64_t replaced = -1;
  bool inTable = false;
  for (const std::string& line : Lines(console.out)) {
    // Each pair opens its own list, also when no hits follow, so offsets[i] stays in step with the
    // i-th pair of the document. An offset line is put in the list opened last, which relies on
    // the pair's line coming first.
    if (line.starts_with("Replacing: ")) offsets.emplace_back();
    else if (line.starts_with("  0x") && !inTable) offsets.back().push_back(std::stoull(line.substr(2, 10), nullptr, 16));
    else if (line.starts_with("Would replace ")) replaced = std::stoll(line.substr(14));
    else if (line == "Where the replacements landed:") inTable = true;
    else if (inTable) table.push_back(line);
  }
  EXPECT_EQ(doc["replaced"], replaced);
  // These sizes are asserted, not just expected, because the loop below indexes all three by the
  // same i.
  ASSERT_EQ(doc["pairs"].size(), 4u);
  ASSERT_EQ(table.size(), 4u);
  ASSERT_EQ(offsets.size(), 4u);
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(table[i]);
    const nlohmann::json& p = doc["pairs"][i];
    // Builds the pair's table row from the document, for example "  SKY1 -> SKY9: 1 data".
    std::string line = "  " + p["from"].get<std::string>() + " -> " + p["to"].get<std::string>() + ":";
    const char* separator = " ";
    for (const auto& [kind, n] : p["kinds"].items()) {
      line += separator + std::to_string(n.get<int>()) + " " + kind;
      separator = ", ";
    }
    // The separator turns into ", " after the first kind, so a blank here means that the pair had
    // no kinds, as with NOSUCH.
    if (*separator == ' ') line += " none";
    // The table lists the kinds in its own order; the same parts, whatever the order.
    auto parts = [](const std::string& l) {
      std::vector<std::string> v;
      // Skips the colon and the blank after it, leaving just the kinds.
      std::string rest = l.substr(l.find(':') + 2);
      for (std::size_t at = 0; at <= rest.size();) {
        std::size_t comma = rest.find(", ", at);
        v.push_back(rest.substr(at, comma - at));
        // After the last part, at is set past the end to stop the loop; the substr above cuts an
        // over-long count at the end of the text.
        at = comma == std::string::npos ? rest.size() + 1 : comma + 2;
      }
      std::sort(v.begin(), v.end());
      return v;
    };
    EXPECT_EQ(parts(line), parts(table[i]));
    std::vector<std::uint64_t> hits;
    for (const nlohmann::json& h : p["hits"]) hits.push_back(h["offset"].get<std::uint64_t>());
    EXPECT_EQ(hits, offsets[i]);
    // Three tellings of one number must agree: the pair's count, its hits in the document and the
    // offsets on the console. The sum then ties them to the total.
    EXPECT_EQ(p["count"].get<std::size_t>(), offsets[i].size());
    sum += p["count"].get<std::int64_t>();
  }
  EXPECT_EQ(sum, replaced);
  EXPECT_EQ(doc["pairs"][0]["hits"][0]["kind"], "data");
  EXPECT_EQ(doc["pairs"][0]["hits"][0]["holder"], "MAP01/SIDEDEFS");
  EXPECT_EQ(doc["pairs"][0]["hits"][0]["across"], nlohmann::json({"SIDEDEFS upper", "SIDEDEFS lower"}));
  // STEP1 has four hits but only two in the map, the sidedef and the sector; TEXTURE1 and the
  // directory belong to no map.
  EXPECT_EQ(doc["pairs"][1]["maps"], nlohmann::json::parse(R"([{"map": "MAP01", "count": 2}])"));

  // Every warning line, once: a pair's in its pair, the others (the checks) in
  // the document's warnings, each in the order of standard error.
  std::vector<std::string> warnings, told;
  // The marker ": warning: " is 11 characters long; what follows it is the text that the document
  // carries, without the program and file names.
  for (const std::string& line : Lines(e.err)) warnings.push_back(line.substr(line.find(": warning: ") + 11));
  for (const nlohmann::json& p : doc["pairs"])
    for (const nlohmann::json& w : p["warnings"]) told.push_back(w);
  for (const nlohmann::json& w : doc["warnings"]) told.push_back(w["text"]);
  EXPECT_EQ(told, warnings);
  // The warnings are, from 0: BSTONE2, SKY1, NOSUCH, the texture RICK and the flat F_SKY9. The
  // first three belong to pairs, the last two to the checks.
  EXPECT_EQ(doc["pairs"][3]["warnings"][0], warnings[2]);
  ASSERT_EQ(doc["checks"].size(), 2u);
  EXPECT_EQ(doc["checks"][0]["type"], "missing texture");
  EXPECT_EQ(doc["checks"][0]["name"], "RICK");
  EXPECT_EQ(doc["checks"][0]["text"], warnings[3]);
  EXPECT_EQ(doc["checks"][1]["type"], "missing flat");
  // Not certain, because a WAD loaded earlier may define the flat, as the warning's own text says.
  EXPECT_EQ(doc["checks"][1]["certain"], false);
  // Three warnings of pairs and two of checks.
  EXPECT_EQ(doc["renameWarnings"], 5);
}

// With --strict the document still comes, telling that nothing was written.
TEST_F(Where, JsonComesAlsoWhenStrictFails) {
  // Unlike the runs above this one has no -n, so it is --strict alone that keeps new.wad from
  // being written.
  child_process::Ending e = Tool("STONE2=STEP1.\n", {"--json", "--strict", "map.wad", "new.wad"});
  EXPECT_EQ(e.exitCode, 1);
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(e.out)) << e.out;
  EXPECT_EQ(schema_check::DocumentErrors(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["new"], (dir / "new.wad").string());
  EXPECT_EQ(doc["strict"], true);
  EXPECT_EQ(doc["written"], false);
  EXPECT_EQ(doc["renameWarnings"], 1);
  EXPECT_EQ(doc["checks"][0]["type"], "duplicate texture");
  EXPECT_FALSE(fs::exists(dir / "new.wad"));
  // And in a run that is no WAD's, the hits with their offsets alone.
  WriteFile(dir / "plain.wad", "xxWALL1\0\0\0yy"s);
  // No --strict here, so this run does write its result, and the document says so.
  child_process::Ending plain = Tool("WALL1=WALL2.\n", {"--json", "plain.wad", "out.wad"});
  ASSERT_NO_THROW(doc = nlohmann::json::parse(plain.out)) << plain.out;
  EXPECT_EQ(schema_check::DocumentErrors(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["wad"], false);
  EXPECT_EQ(doc["written"], true);
  // Holder and kind are present but empty, so a reader of the document finds the same keys whether
  // or not the file is a WAD.
  EXPECT_EQ(doc["pairs"][0]["hits"], nlohmann::json::parse(R"([{"offset":2,"holder":"","kind":"","leftAlone":false}])"));
  EXPECT_EQ(Read("out.wad"), "xxWALL2\0\0\0yy"s);
}

}  // namespace
