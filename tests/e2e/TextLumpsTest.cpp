// SPDX-License-Identifier: GPL-2.0-or-later
// Names in text lumps, end to end: a small UDMF pwad with TEXTURES, ANIMDEFS
// and MAPINFO, renamed by the real binary in the WAD-aware modes and checked
// byte for byte against the WAD built with the expected lumps; a node builder
// and an independent reading of the renamed TEXTMAP; blind mode unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "SchemaCheck.h"
#include "TestFiles.h"
#include "WadBuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace test_files;

using wad_builder::Lump;

// The lumps of a WAD by directory order, read back through its directory.
std::vector<Lump> LumpsOf(const Bytes& wad) {
  // A WAD starts with a 4-byte magic, the lump count at byte 4 and the directory offset at byte 8.
  // Each directory entry takes 16 bytes: data offset, data size, then an 8-byte name.
  std::vector<Lump> lumps;
  std::uint32_t count = GetLe32(wad, 4), directory = GetLe32(wad, 8);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t at = GetLe32(wad, directory + 16 * i), size = GetLe32(wad, directory + 16 * i + 4);
    std::string name = wad.substr(directory + 16 * i + 8, 8);
    // Short names are padded with NUL and end at the first one. A name of full length, such as
    // STARTAN3, has no NUL at all, so all 8 bytes are kept.
    name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
    // A directory entry that points past the end gives a marker text instead of data, so a bad
    // offset shows up as a readable mismatch in the comparisons.
    lumps.push_back({name, at + size <= wad.size() ? wad.substr(at, size) : "(outside the file)"});
  }
  return lumps;
}

// The names each slot of the test pwad holds.
using Slots = std::map<std::string, std::string>;

// Slot to name, for the unchanged WAD. The spellings are chosen on purpose: "startan3" and
// "floor0_1" differ from the listed names only in case, while STARTAN3X merely begins with one.
// The name of the flat lump has no slot here; Pwad falls back to FLOOR0_1 for it.
const Slots original = {
    // TEXTMAP sidedefs: s0 to s7; sectors: c0, c1.
    {"s0 mid", "STARTAN3"}, {"s1 mid", "startan3"}, {"s2 mid", "STARTAN3X"}, {"s3 top", "STARTAN3"},
    {"s3 bot", "BROWN1"},   {"s4 top", "BROWN1"},   {"s4 bot", "STARTAN3"},  {"s5 mid", "BROWN1"},
    {"s6 mid", "BROWN1"},   {"s7 mid", "STARTAN3"}, {"c0 floor", "FLOOR0_1"}, {"c0 ceil", "F_SKY1"},
    {"c1 floor", "floor0_1"}, {"c1 ceil", "FLOOR0_1"},
    // TEXTURES
    {"tx def", "STARTAN3"}, {"tx patch", "STARTAN3"}, {"tx2 def", "STARTAN3X"}, {"tx2 patch", "STARTAN3"},
    {"tx3 def", "BROWN1"},
    {"tx3 patch", "BROWN1"}, {"fl def", "FLOOR0_1"}, {"fl patch", "FLOOR0_1"},
    // ANIMDEFS
    {"an tex", "STARTAN3"}, {"an flat", "FLOOR0_1"}, {"an flat end", "FLOOR0_3"},
    // MAPINFO
    {"sky", "SKY1"},
};

// Quoted for UDMF and wherever a slot was quoted.
std::string Q(const Slots& s, const std::string& slot) { return "\"" + s.at(slot) + "\""; }

// Builds the map text with the names taken from the slots, so the same function gives both the
// input and the expected output. Around the names it sets decoys that must survive a rename:
// STARTAN3 in line and block comments, and in a string that holds escaped quotes and a "//".
std::string Textmap(const Slots& s) {
  // The number is written as a comment between the keyword and its brace. A sidedef's real index
  // comes from the order of the blocks, so the calls below must run from 0 to 7.
  auto side = [&](int n, const std::string& sector, const std::string& textures) {
    return "sidedef // " + std::to_string(n) + "\n{\n  sector = " + sector + ";\n" + textures + "}\n";
  };
  // A negative back means a one-sided line: it gets no sideback and blocks. Otherwise the line is
  // two-sided and joins both rooms.
  auto line = [](int v1, int v2, int front, int back) {
    std::string l = "linedef\n{\n  v1 = " + std::to_string(v1) + ";\n  v2 = " + std::to_string(v2) +
                    ";\n  sidefront = " + std::to_string(front) + ";\n";
    if (back >= 0) l += "  sideback = " + std::to_string(back) + ";\n  twosided = true;\n";
    else l += "  blocking = true;\n";
    return l + "}\n";
  };
  std::string t =
      "// A two-room map. STARTAN3 in a comment is no name.\n"
      "namespace = \"zdoom\";\n"
      "comment = \"say \\\"STARTAN3\\\" // this is no comment\";\n"
      "thing { x = 64.0; y = 64.0; type = 1; angle = 0; skill1 = true; skill2 = true; skill3 = true; "
      "skill4 = true; skill5 = true; single = true; }\n";
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {128, 0}, {256, 0}, {256, 128}, {128, 128}, {0, 128}})
    t += "vertex { x = " + std::to_string(x) + ".0; y = " + std::to_string(y) + ".0; }\n";
  // Vertices run 0 to 5 in the order above. Sidedefs 0 to 3 enclose the left room, sector 0, and 4
  // to 7 the right one, sector 1; the line from vertex 4 to 1 is shared, with 3 in front and 4
  // behind. Both rooms must be closed for the node builder to get a proper map.
  t += line(0, 5, 0, -1) + line(5, 4, 1, -1) + line(1, 0, 2, -1) + line(4, 1, 3, 4) + line(4, 3, 5, -1) +
       line(3, 2, 6, -1) + line(2, 1, 7, -1);
  t += side(0, "0", "  texturemiddle = " + Q(s, "s0 mid") + ";\n");
  // No spaces around the equals sign, and a commented-out assignment behind it that must stay as
  // it is.
  t += side(1, "0", "  texturemiddle=" + Q(s, "s1 mid") + ";   /* texturemiddle = \"STARTAN3\"; */\n");
  t += side(2, "0", "  texturemiddle = " + Q(s, "s2 mid") + ";\n");
  t += side(3, "0", "  texturetop = " + Q(s, "s3 top") + ";\n  texturebottom = " + Q(s, "s3 bot") + ";\n");
  // The key is spelled TextureBottom here, so a reader that compares keys by exact case would miss
  // this name.
  t += side(4, "1", "  texturetop = " + Q(s, "s4 top") + ";\n  TextureBottom = " + Q(s, "s4 bot") + ";\n");
  t += side(5, "1", "  texturemiddle = " + Q(s, "s5 mid") + ";\n");
  t += side(6, "1", "  texturemiddle = " + Q(s, "s6 mid") + ";\n");
  t += side(7, "1", "  texturemiddle = " + Q(s, "s7 mid") + "; // STARTAN3\n");
  t += "sector\n{\n  heightfloor = 0;\n  heightceiling = 128;\n  texturefloor = " + Q(s, "c0 floor") +
       ";\n  textureceiling = " + Q(s, "c0 ceil") + ";\n  lightlevel = 192;\n}\n";
  t += "sector\n{\n  heightfloor = 8;\n  heightceiling = 120;\n  texturefloor = " + Q(s, "c1 floor") +
       ";\n  textureceiling = " + Q(s, "c1 ceil") + ";\n  lightlevel = 160;\n}\n";
  return t;
}

std::string Textures(const Slots& s) {
  return "// TEXTURES of the test\n"
         "Texture " + Q(s, "tx def") + ", 64, 128\n{\n  Patch " + Q(s, "tx patch") + ", 0, 0\n}\n"
         "Texture " + s.at("tx2 def") + ", 64, 128 { Patch " + Q(s, "tx2 patch") + ", 0, 0 }\n"
         "WallTexture " + Q(s, "tx3 def") + ", 64, 128 { Patch " + s.at("tx3 patch") + ", 0, 0 }\n"
         "/* Texture \"STARTAN3\", 1, 1 { } */\n"
         "Flat " + Q(s, "fl def") + ", 64, 64 { Patch " + Q(s, "fl patch") + ", 0, 0 }\n";
}

// STARTAN4 and the FLOOR0_1 in the trailing comment are fixed text, so an expected WAD keeps them
// whatever the slots say.
std::string Animdefs(const Slots& s) {
  return "texture " + s.at("an tex") + " range STARTAN4 tics 8\n"
         "flat " + s.at("an flat") + " range " + s.at("an flat end") + " tics 8 // FLOOR0_1\n";
}

// Just the sky1 value comes from a slot. The map title and the music name also contain listed
// names but are no textures, so they must come through a rename unchanged.
std::string Mapinfo(const Slots& s) {
  return "map MAP01 \"STARTAN3 and SKY1\"\n{\n  sky1 = " + Q(s, "sky") + "\n  music = \"SKY1\"\n}\n";
}

// The order of the lumps matters to the tests: TEXTMAP is at index 1, TEXTURES at index 3, and the
// patch lump is the last but one. The patch lump's name is fixed here, so a test that expects it
// renamed has to patch the directory itself.
Bytes Pwad(const Slots& s) {
  return wad_builder::Build({
      {"MAP01", ""},
      {"TEXTMAP", Textmap(s)},
      {"ENDMAP", ""},
      {"TEXTURES", Textures(s)},
      {"ANIMDEFS", Animdefs(s)},
      {"MAPINFO", Mapinfo(s)},
      {"F_START", ""},
      {s.count("flat lump") != 0 ? s.at("flat lump") : "FLOOR0_1", std::string(4096, '\x61')},
      {"F_END", ""},
      {"P_START", ""},
      {"STARTAN3", std::string(40, '\x01')},
      {"P_END", ""},
  }).bytes;
}

// Works on its own copy, so the original slots stay as they are. A slot that does not exist yet is
// added, which is how "flat lump" gets into the expected slots.
Slots With(Slots s, const std::vector<std::pair<std::string, std::string>>& changes) {
  for (const auto& [slot, name] : changes) s[slot] = name;
  return s;
}

// The order is relied on below: BROWN1 is the third pair, so it is index 2 in the JSON pairs, and
// SKY1 comes right after it in the listing of --where.
const std::string list = "STARTAN3=MYSTART3.\nFLOOR0_1=GRASS1.\nBROWN1=Brick7.\nSKY1=SKY4.\n";

// The 13 places that hold a wall texture name from the list. The lower-case "s1 mid" is among
// them, because names in text match without regard to case; "s2 mid" and "tx2 def" are not,
// because STARTAN3X is a different name. Patch references are left out as a kind of their own.
const std::vector<std::pair<std::string, std::string>> textureChanges = {
    {"s0 mid", "MYSTART3"}, {"s1 mid", "MYSTART3"}, {"s3 top", "MYSTART3"}, {"s3 bot", "Brick7"},
    {"s4 top", "Brick7"},   {"s4 bot", "MYSTART3"}, {"s5 mid", "Brick7"},   {"s6 mid", "Brick7"},
    {"s7 mid", "MYSTART3"}, {"tx def", "MYSTART3"}, {"tx3 def", "Brick7"},  {"an tex", "MYSTART3"},
    {"sky", "SKY4"},
};
// Five names in text and the flat lump itself, 6 in all. GRASS1 is two characters shorter than
// FLOOR0_1, so these changes make the text lumps shrink and the data behind them move.
const std::vector<std::pair<std::string, std::string>> flatChanges = {
    {"c0 floor", "GRASS1"}, {"c1 floor", "GRASS1"}, {"c1 ceil", "GRASS1"}, {"fl def", "GRASS1"},
    {"an flat", "GRASS1"},  {"flat lump", "GRASS1"},
};

class TextLumps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops here when there is no scratch directory, before any file is written to a wrong place.
    ASSERT_FALSE(scratch.dir.empty());
    WriteFile(scratch / "udmf.wad", Pwad(original));
    WriteFile(scratch / "list.txt", list);
  }

  // Runs the binary with the list from SetUp in front of the given arguments. Arguments that end
  // in ".wad" are taken as file names in the scratch directory; the rest are passed on unchanged.
  child_process::Ending Tool(std::vector<std::string> args) {
    std::vector<std::string> all = {"-l", (scratch / "list.txt").string()};
    for (std::string& a : args) all.push_back(a.ends_with(".wad") ? (scratch / a).string() : a);
    return child_process::RunProgram(TOLVEK_BINARY, {.args = all});
  }

  // A file that cannot be read gives empty bytes, so a missing output appears as a failed
  // comparison.
  Bytes Read(const std::string& name) { return ReadFile(scratch / name).value_or(""); }

  Scratch scratch{"tolvek-text"};
};

TEST_F(TextLumps, OnlyRenamesExactlyTheNamesOfItsKindsAndMovesTheLumpsAfterThem) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    Slots want;
    const char* summary;
  };
  std::vector<std::pair<std::string, std::string>> all = textureChanges;
  all.insert(all.end(), flatChanges.begin(), flatChanges.end());
  // Patches: the TEXTURES patch references and the patch lump.
  std::vector<std::pair<std::string, std::string>> patches = {
      {"tx patch", "MYSTART3"}, {"tx2 patch", "MYSTART3"}, {"tx3 patch", "Brick7"}, {"fl patch", "GRASS1"}};
  // The counts follow from the change lists: 13 texture names, 6 for flats, and 5 for patches,
  // which are the four references in TEXTURES plus the patch lump's directory name. All kinds
  // together give 13 + 6 + 5 = 24.
  const Case cases[] = {
      {"only textures", {"--only=textures"}, With(original, textureChanges), "Replaced 13 Strings.\n"},
      {"only flats", {"--only=flats"}, With(original, flatChanges), "Replaced 6 Strings.\n"},
      {"only patches", {"--only=patches"}, With(original, patches), "Replaced 5 Strings.\n"},
      {"every field", {"--fields-only"}, With(With(original, all), patches), "Replaced 24 Strings.\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), "-q");
    args.insert(args.end(), {"udmf.wad", "new.wad"});
    child_process::Ending e = Tool(args);
    EXPECT_EQ(e.exitCode, 0) << c.what << "\n" << e.err;
    EXPECT_EQ(e.out, c.summary) << c.what;
    Bytes want = Pwad(c.want);
    // The comparison with std::string compares the text, where two plain char pointers would
    // compare addresses.
    if (c.what == std::string("only patches") || c.what == std::string("every field")) {
      // The patch lump STARTAN3 is renamed in the directory too.
      std::size_t name = want.size() - 2 * 16 + 8;
      // The directory stands at the end of the built WAD, 16 bytes an entry. The patch entry is
      // the last but one, so it starts 32 bytes before the end, and its name field 8 bytes further
      // in, after the offset and the size.
      want.replace(name, 8, Name8("MYSTART3"));
    }
    Bytes got = Read("new.wad");
    EXPECT_EQ(got, want) << c.what;
    // Said otherwise: the directory is consistent, and only the lumps that hold renamed names differ.
    std::vector<Lump> before = LumpsOf(Pwad(original)), after = LumpsOf(got);
    // The loop below indexes both lists with the same number, so a differing count has to end the
    // test here.
    ASSERT_EQ(after.size(), before.size()) << c.what;
    for (std::size_t i = 0; i < after.size(); ++i) {
      // The other lumps may have moved in the file but must hold the same data. With --only=flats,
      // for example, TEXTMAP loses 3 times 2 bytes, which shifts what comes after it.
      bool text = after[i].name == "TEXTMAP" || after[i].name == "TEXTURES" || after[i].name == "ANIMDEFS" ||
                  after[i].name == "MAPINFO";
      if (!text) {
        EXPECT_EQ(after[i].data, before[i].data) << c.what << ": " << after[i].name;
      }
    }
  }
}

// The sidedef and sector texture keys of a TEXTMAP, read without the tool's
// code: comments removed outside strings, then statements cut at ";", blocks at braces.
std::vector<std::string> TextureKeys(const std::string& textmap) {
  // First pass: the text without its comments. Strings are copied whole, so a "//" inside quotes
  // does not start a comment.
  std::string plain;
  for (std::size_t i = 0; i < textmap.size(); ++i) {
    if (textmap[i] == '"') {
      // A backslash skips the character after it, so an escaped quote does not end the string.
      // Afterwards j is at the closing quote, and the loop's own step moves past it.
      std::size_t j = i + 1;
      while (j < textmap.size() && textmap[j] != '"') j += textmap[j] == '\\' ? 2 : 1;
      plain += textmap.substr(i, j + 1 - i);
      i = j;
    } else if (textmap.compare(i, 2, "//") == 0) {
      // Stops one short of the newline, so that the newline itself is still copied and keeps the
      // words on both sides apart.
      i = textmap.find('\n', i) - 1;
    } else if (textmap.compare(i, 2, "/*") == 0) {
      i = textmap.find("*/", i) + 1;
    } else {
      plain += textmap[i];
    }
  }
  auto lower = [](std::string t) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char may hold.
    for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return t;
  };
  auto trim = [](const std::string& t) {
    // Text of nothing but white space has no first character to keep and gives an empty string.
    std::size_t a = t.find_first_not_of(" \t\r\n"), b = t.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : t.substr(a, b + 1 - a);
  };
  std::vector<std::string> keys;
  // Finished blocks so far by kind. Since a block is counted at its closing brace, the count read
  // inside a block is that block's own index, starting from 0.
  std::map<std::string, int> counts;
  std::string word, statement, kind;
  bool inBlock = false;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    char c = plain[i];
    if (c == '"') {  // a string goes whole into the statement
      // Keeps any ";", "=" or brace inside quotes from cutting the statement.
      std::size_t j = i + 1;
      while (j < plain.size() && plain[j] != '"') j += plain[j] == '\\' ? 2 : 1;
      statement += plain.substr(i, j + 1 - i);
      i = j;
    } else if (c == '{') {
      // What stands before the brace is the kind of the block. With the comments gone, "sidedef //
      // 3" is simply "sidedef".
      kind = lower(trim(statement));
      statement.clear();
      inBlock = true;
    } else if (c == '}') {
      ++counts[kind];
      statement.clear();
      inBlock = false;
    } else if (c == ';') {
      // Cuts at the first equals sign. Without one, key and value both become the whole statement,
      // which cannot begin with "texture" and with a quote at once, so it is dropped below.
      std::size_t equals = statement.find('=');
      std::string key = lower(trim(statement.substr(0, equals))), value = trim(statement.substr(equals + 1));
      // Accepts quoted values of keys that begin with "texture", inside a block. An entry reads
      // "sidedef 4 texturebottom = STARTAN3": the key in lower case, the value in its own case and
      // without quotes.
      if (inBlock && key.rfind("texture", 0) == 0 && value.size() >= 2 && value.front() == '"')
        keys.push_back(kind + " " + std::to_string(counts[kind]) + " " + key + " = " + value.substr(1, value.size() - 2));
      statement.clear();
    } else {
      statement += c;
    }
  }
  return keys;
}

TEST_F(TextLumps, ANodeBuilderTakesTheRenamedMapAndAnIndependentReadingFindsTheNewNames) {
  child_process::Ending e = Tool({"-q", "--fields-only", "udmf.wad", "new.wad"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  // Index 1 is TEXTMAP, right after the map marker.
  const std::string renamed = LumpsOf(Read("new.wad"))[1].data;
  std::vector<std::string> want = TextureKeys(Textmap(original));
  // Ten sidedef names and four sector names. The fixed count makes sure the reader finds them all;
  // otherwise two empty lists would compare as equal.
  ASSERT_EQ(want.size(), 14u);
  // Turns the keys of the original into the expected ones without the slot tables. Matching from
  // "= " to the end of the entry takes whole values, so "= STARTAN3X" and "= F_SKY1" stay as they
  // are.
  for (std::string& key : want)
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"= STARTAN3", "= MYSTART3"}, {"= startan3", "= MYSTART3"}, {"= BROWN1", "= Brick7"},
             {"= FLOOR0_1", "= GRASS1"}, {"= floor0_1", "= GRASS1"}})
      if (key.ends_with(from)) key.replace(key.size() - from.size(), from.size(), to);
  EXPECT_EQ(TextureKeys(renamed), want);

#ifdef _WIN32
  // The skip comes after the comparison above, so the names are checked even where the node
  // builder cannot run.
  GTEST_SKIP() << "zdbsp, the node builder, is a program of the build machine, not one that Windows runs";
#endif
  if (!fs::exists("/usr/bin/zdbsp")) GTEST_SKIP() << "zdbsp is not installed (apt-get install zdbsp)";
  child_process::Ending nodes = child_process::RunProgram(
      "/usr/bin/zdbsp", {.args = {"-o", (scratch / "nodes.wad").string(), (scratch / "new.wad").string()}});
  EXPECT_EQ(nodes.exitCode, 0) << nodes.out << nodes.err;
  std::vector<Lump> built = LumpsOf(Read("nodes.wad"));
  std::vector<std::string> names;
  for (const Lump& l : built) names.push_back(l.name);
  // ZNODES is the lump that holds the nodes of a UDMF map, so its presence shows that zdbsp really
  // built them.
  EXPECT_NE(std::find(names.begin(), names.end(), "ZNODES"), names.end()) << nodes.out;
  // zdbsp reads the map and writes its TEXTMAP anew: it must hold the same names.
  for (const Lump& l : built)
    if (l.name == "TEXTMAP") {
      EXPECT_EQ(TextureKeys(l.data), want);
    }
}

TEST_F(TextLumps, WhereNamesTheTextFieldsAndBlindModeStaysAsItWas) {
  const Bytes wad = Pwad(original);
  // The directory starts at the offset held in byte 8, and entry 1 is TEXTMAP; the first field of
  // an entry is where its data lies. Adding a position in the lump gives the file offset that
  // --where prints.
  const std::uint64_t textmap = GetLe32(wad, GetLe32(wad, 8) + 16);
  const std::string map = Textmap(original);
  auto hex = [&](std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(v));
    return std::string(text);
  };
  // BROWN1 in the sidedefs: s3 bottom, s4 top, s5 and s6 middle.
  child_process::Ending e = Tool({"-n", "--where=all", "--only=textures", "udmf.wad"});
  // The search includes the quote, so the expected offsets point at the opening quote and not at
  // the first letter. Each search starts one past the hit before it.
  std::size_t s3 = map.find("\"BROWN1\""), s4 = map.find("\"BROWN1\"", s3 + 1);
  std::size_t s5 = map.find("\"BROWN1\"", s4 + 1), s6 = map.find("\"BROWN1\"", s5 + 1);
  const std::string textures = LumpsOf(wad)[3].data;
  const std::uint64_t texturesAt = GetLe32(wad, GetLe32(wad, 8) + 3 * 16);
  // The header of the next pair closes the expected text, so an extra BROWN1 line would break the
  // match. The patch is written bare, and "BROWN1, 0" finds it because the definition has a quote
  // after the name.
  EXPECT_NE(e.out.find("Replacing: BROWN1 with: Brick7.....\n"
                       "  " + hex(textmap + s3) + " MAP01/TEXTMAP, sidedef 3 texturebottom\n"
                       "  " + hex(textmap + s4) + " MAP01/TEXTMAP, sidedef 4 texturetop\n"
                       "  " + hex(textmap + s5) + " MAP01/TEXTMAP, sidedef 5 texturemiddle\n"
                       "  " + hex(textmap + s6) + " MAP01/TEXTMAP, sidedef 6 texturemiddle\n"
                       "  " + hex(texturesAt + textures.find("\"BROWN1\"")) + " TEXTURES, line 7 walltexture definition\n"
                       "  " + hex(texturesAt + textures.find("BROWN1, 0")) + " TEXTURES, line 7 patch (left alone)\n"
                       "Replacing: SKY1"),
            std::string::npos)
      << e.out;
  // The five are sidedefs 0, 1, 3, 4 and 7, including the lower-case one. STARTAN3X on sidedef 2
  // is not counted.
  EXPECT_NE(e.out.find("  STARTAN3 -> MYSTART3: 5 TEXTMAP name, 1 TEXTURES name, 1 ANIMDEFS name, "), std::string::npos)
      << e.out;
  EXPECT_EQ(e.err.find("found nowhere"), std::string::npos) << e.err;

  // Blind mode: the 8 bytes where they stand, the size unchanged, and a word on the names in text.
  e = Tool({"-q", "udmf.wad", "blind.wad"});
  EXPECT_EQ(e.exitCode, 0);
  Bytes blind = Read("blind.wad");
  // Blind mode overwrites in place, so no byte may be added or lost.
  EXPECT_EQ(blind.size(), wad.size());
  EXPECT_NE(blind.find("\"startan3\""), std::string::npos) << "blind mode matches exact bytes";
  EXPECT_NE(blind.find("\"MYSTART3X\""), std::string::npos) << "blind mode matches where the 8 bytes stand";
  const std::string warning = "tolvek: " + (scratch / "udmf.wad").string() + ": warning: ";
  // The 6 are four sidedefs, the WallTexture definition and its patch. BROWN1 has six characters,
  // and in these lumps a quote or a comma follows it, so it does not stand there padded to 8
  // bytes.
  EXPECT_NE(e.err.find(warning + "text lumps name BROWN1 6 times (the first: MAP01/TEXTMAP, sidedef 3 texturebottom); "
                                 "blind mode renames no names in text, --fields-only does\n"),
            std::string::npos)
      << e.err;
  EXPECT_EQ(e.err.find("BROWN1 (line 3 of"), std::string::npos) << "BROWN1 is no longer found nowhere";
}

TEST_F(TextLumps, ALumpThatDoesNotParseIsNamedAndLeftUnchanged) {
  Slots broken = original;
  // Textures writes this slot without quotes, so the value goes into the lump as syntax and not as
  // a name.
  broken["tx2 def"] = "STARTAN3X, 1, 1 }";  // a "}" without its "{", on line 6 of TEXTURES
  Bytes wad = Pwad(broken);
  WriteFile(scratch / "broken.wad", wad);
  child_process::Ending e = Tool({"-q", "--only=textures", "broken.wad", "new.wad"});
  // A lump that cannot be read is a warning; the run still succeeds and writes its output.
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_NE(e.err.find("tolvek: " + (scratch / "broken.wad").string() +
                       ": warning: TEXTURES, line 6: a \"}\" without its \"{\"; it is left unchanged\n"),
            std::string::npos)
      << e.err;
  std::vector<Lump> before = LumpsOf(wad), after = LumpsOf(Read("new.wad"));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[3].data, before[3].data);
  // The other lumps are still renamed. Textmap uses none of the TEXTURES slots, so the broken one
  // has no effect on this expected text.
  EXPECT_EQ(after[1].data, Textmap(With(broken, textureChanges)));
}

// The checks of the result read the names in text as engines that read those
// lumps do: a name left without its definition is told, with --strict it
// fails the run, and a rename that keeps every name defined is quiet.
TEST_F(TextLumps, TheChecksOfTheResultSeeTheNamesInText) {
  const std::string warning = "tolvek: " + (scratch / "udmf.wad").string() + ": warning: ";
  // --only=flats renames the flat lump and the Flat definition, not the patch that names the lump.
  child_process::Ending e = Tool({"-q", "--only=flats", "udmf.wad", "new.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_NE(e.err.find(warning + "the patch FLOOR0_1, named by TEXTURES, line 9 patch, is not defined by this pwad: "
                                 "engines that read this lump find no texture, flat or graphic of that name and draw "
                                 "none there; rename it to a defined patch, or rename the patch lump with it\n"),
            std::string::npos)
      << e.err;
  // Clears the output of the run before, or the check that --strict writes no file would find the
  // old one.
  fs::remove(scratch / "new.wad");
  e = Tool({"-q", "--strict", "--only=flats", "udmf.wad", "new.wad"});
  EXPECT_EQ(e.exitCode, 1) << e.err;
  EXPECT_FALSE(fs::exists(scratch / "new.wad"));

  // Every kind renamed: every name in text keeps its definition.
  e = Tool({"-q", "--fields-only", "udmf.wad", "new.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.err.find("is not defined by this pwad"), std::string::npos) << e.err;

  // Blind mode renames the definition "STARTAN3" but not the use "startan3".
  e = Tool({"-q", "udmf.wad", "blind.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_NE(e.err.find(warning + "the texture STARTAN3, named by MAP01/TEXTMAP, sidedef 1 texturemiddle, is not "
                                 "defined by this pwad"),
            std::string::npos)
      << e.err;
}

// --json tells of the names in text what --where=all tells: each one with
// its lump and field, and the counts per kind and per map.
TEST_F(TextLumps, JsonNamesTheTextFieldsAsWhereDoes) {
  // The same run in both forms, so that every hit in the JSON can be looked up in the listing.
  child_process::Ending where = Tool({"-n", "--where=all", "--only=textures", "udmf.wad"});
  child_process::Ending e = Tool({"-n", "--json", "--only=textures", "udmf.wad"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(e.out)) << e.out;
  EXPECT_EQ(schema_check::DocumentErrors(doc), std::vector<std::string>{});
  // One entry for each line of the list, even for FLOOR0_1, of which --only=textures renames
  // nothing.
  ASSERT_EQ(doc["pairs"].size(), 4u);
  std::size_t textHits = 0;
  for (const nlohmann::json& p : doc["pairs"])
    for (const nlohmann::json& h : p["hits"]) {
      // Hits without a field are not names in text and are not compared.
      if (!h.contains("field")) continue;
      ++textHits;
      char offset[24];
      std::snprintf(offset, sizeof offset, "0x%08llX", static_cast<unsigned long long>(h["offset"].get<std::uint64_t>()));
      // Rebuilds the line as --where prints it, with the offset as eight hex digits and the mark
      // for names left alone.
      std::string line = "  " + std::string(offset) + " " + h["holder"].get<std::string>() + ", " +
                         h["field"].get<std::string>() + (h["leftAlone"].get<bool>() ? " (left alone)" : "") + "\n";
      EXPECT_NE(where.out.find(line), std::string::npos) << line << where.out;
    }
  // STARTAN3: 9 names in text, 7 renamed and 2 patches left alone; FLOOR0_1: 6 left alone;
  // BROWN1: 5 and 1; SKY1: 1.
  EXPECT_EQ(textHits, 9u + 6u + 6u + 1u);
  const nlohmann::json& brown = doc["pairs"][2];
  EXPECT_EQ(brown["count"], 5);
  EXPECT_EQ(brown["kinds"], nlohmann::json({{"TEXTMAP name", 4}, {"TEXTURES name", 1}}));
  EXPECT_EQ(brown["leftAlone"], nlohmann::json({{"TEXTURES name", 1}}));
  EXPECT_EQ(brown["maps"], nlohmann::json::parse(R"([{"map": "MAP01", "count": 4}])"));
  // Hits come in file order, and TEXTMAP lies before TEXTURES, so the first is the lower texture
  // of sidedef 3.
  EXPECT_EQ(brown["hits"][0]["field"], "sidedef 3 texturebottom");
  EXPECT_EQ(brown["hits"][0]["holder"], "MAP01/TEXTMAP");
  // The total over all pairs, the same 13 that the plain run reports for --only=textures.
  EXPECT_EQ(doc["replaced"], 13);
}

}  // namespace
