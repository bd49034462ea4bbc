// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the clash finder: small pwads and bases built here, and how each
// name they both define differently is told, or why it cannot be renamed.
#include "clashes/Clashes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ClashesFixture.h"
#include "SchemaCheck.h"
#include "TestFiles.h"
#include "WadBuilder.h"

namespace clashes_test {
namespace {

using namespace clashes_fixture;
using test_files::ReadFile;
using wad_builder::PlacedTexture;

class Clashes : public ClashesFixture {};

TEST_F(Clashes, SaysHowTheDefinitionsDiffer) {
  Pair p = RulesPair();
  std::map<std::string, std::string> why;
  for (const ::Clashes::Clash& c : FindIn(p.pwad, {p.base}).clashes) why[c.name + " " + std::string(::Clashes::KindText(c.kind))] = c.why;
  EXPECT_EQ(why["TEXB1 texture"], "patch 1 (PATCHB) has other bytes than in base1.wad");
  EXPECT_EQ(why["SW1GRN texture"], "2 patches, 1 in base1.wad");
  EXPECT_EQ(why["SW2GRN texture"], "the other texture of the switch SW1GRN");
  EXPECT_EQ(why["GLOWWALA texture"], "size 64x64, 64x128 in base1.wad");
  EXPECT_EQ(why["WALLDOR7 texture"], "patch 1 (PSAME) at 8,0, at 0,0 in base1.wad");
  EXPECT_EQ(why["FLATA flat"], "other bytes than in base1.wad");
  EXPECT_EQ(why["PATC patch"], "other bytes than in base1.wad (40 bytes, 41 there)");
}

TEST_F(Clashes, OnlyTheKindsKept) {
  Pair p = RulesPair();
  auto flatsAndPatches = [](::Wad::NameClass c) { return c == ::Wad::NameClass::flats || c == ::Wad::NameClass::patches; };
  // With the textures left out, the patch that one texture uses has no texture name to follow.
  EXPECT_EQ(::Clashes::ListText(FindIn(p.pwad, {p.base}, flatsAndPatches)), "FLATA=FLATA_B.\nPATCHB=PATCHB_A.\nPATC=PATC_A.\n");
}

// Stored names as a list spells them: bytes after the NUL do not count (the
// fields mode matches by the name before them), so such a flat is proposed,
// with one entry for all its forms; a "=" in the name cannot be written.
TEST_F(Clashes, ProposesWhatAListCanSpell) {
  const std::string junk("RF\0xxxxx", 8), junkToo("RF\0\0\0yy", 8);
  std::vector<Lump> pwad{{"F_START", ""}, {junk, Graphic('p', 4096)}, {"AB=C", Graphic('p', 4096)}, {"F_END", ""},
                         {"MAP01", ""}, {"SECTORS", wad_builder::Sector(junkToo, "RF")}};
  std::vector<Lump> base{{"F_START", ""}, {"RF", Graphic('b', 4096)}, {"AB=C", Graphic('b', 4096)}, {"F_END", ""}};
  ::Clashes::Result r = FindIn(MakeWad(pwad), {MakeWad(base)});
  EXPECT_EQ(Table(r), (std::vector<std::string>{"RF flat: RF_A", "AB=C flat: - the pwad stores it as \"A"}));
  EXPECT_EQ(::Clashes::ListText(r), "RF=RF_A.\n");
}

// Without ANIMATED and SWITCHES lumps, the engines' own lists name the
// switches and the ends of animations: those, the skies and sprite frames
// are explained; what lies between the ends of an animation is renamed in order.
TEST_F(Clashes, ExplainsWhatEnginesLookUpByName) {
  std::vector<Lump> pwad, base;
  std::vector<PlacedTexture> mine, theirs;
  for (const char* name : {"SKY1", "BFALL1", "BFALL2", "BFALL3", "BFALL4", "SW1BRCOM", "SW2BRCOM"}) {
    mine.push_back({name, 64, 128, {{"P1"}}});
    theirs.push_back({name, std::string(name) == "BFALL4" || std::string(name) == "SW2BRCOM" ? 64 : 128, 128, {{"P1"}}});
  }
  Append(pwad, TextureLumps(mine));
  Append(base, TextureLumps(theirs));
  Append(pwad, std::vector<Lump>{{"F_START", ""}, {"F_SKY1", Graphic('x', 4096)}, {"F_END", ""}, {"S_START", ""}, {"TROOA1", Graphic('t')}, {"S_END", ""}});
  Append(base, std::vector<Lump>{{"F_START", ""}, {"F_SKY1", Graphic('y', 4096)}, {"F_END", ""}, {"S_START", ""}, {"TROOA1", Graphic('T')}, {"S_END", ""}});
  ::Clashes::Result r = FindIn(MakeWad(pwad), {MakeWad(base)});
  EXPECT_EQ(Table(r), (std::vector<std::string>{
                          "SKY1 texture: - engines choose the sky t",
                          "BFALL1 texture: - with no ANIMATED lump, e",
                          "BFALL2 texture: BFALL2_A",
                          "BFALL3 texture: BFALL3_A",
                          "SW1BRCOM texture: - with no SWITCHES lump, e",
                          "F_SKY1 flat: - engines mark sky ceiling",
                          "TROOA1 sprite frame: - engines find sprite fram",
                      }));
  EXPECT_EQ(::Clashes::ListText(r), "BFALL2=BFALL2_A.\nBFALL3=BFALL3_A.\n");
}

// TEXTURES definitions against TEXTURE1: the base's WALL1 is 64x128, of P1
// at 0,0 and P2 at 32,0. Each definition is set against it in both
// directions and against the same texture written in TEXTURES.
struct DefinitionCase {
  std::string what;
  std::string definition;  // the TEXTURES lump
  std::string why;         // the pwad's definition against the other; "" for no clash
  std::string reverse;     // the other against the pwad's
  bool ownP1 = false;      // the WAD of the definition carries a P1 of other bytes
};

const std::vector<DefinitionCase>& DefinitionCases() {
  static const std::vector<DefinitionCase> cases = {
      {"the same", "Texture \"WALL1\", 64, 128 { Patch \"P1\", 0, 0 Patch \"P2\", 32, 0 }", "", ""},
      {"lower case, bare", "texture wall1, 64, 128\n{\n  patch p1, 0, 0\n  patch p2, 32, +0\n}", "", ""},
      {"optional, unscaled", "WallTexture optional \"Wall1\", 64, 128 { XScale 1.0 Patch P1, 0, 0 Patch P2, 32, 0 { } }", "", ""},
      {"size", "Texture WALL1, 64, 64 { Patch P1, 0, 0 Patch P2, 32, 0 }", "size 64x64, 64x128 in base1.wad",
       "size 64x128, 64x64 in base1.wad"},
      {"offset", "Texture WALL1, 64, 128 { Patch P1, 0, 0 Patch P2, 32, -8 }", "patch 2 (P2) at 32,-8, at 32,0 in base1.wad",
       "patch 2 (P2) at 32,0, at 32,-8 in base1.wad"},
      {"patch", "Texture WALL1, 64, 128 { Patch P1, 0, 0 Patch \"p3\", 32, 0 }", "patch 2 is P3, P2 in base1.wad",
       "patch 2 is P2, P3 in base1.wad"},
      {"patches", "Texture WALL1, 64, 128 { Patch P1, 0, 0 }", "1 patches, 2 in base1.wad", "2 patches, 1 in base1.wad"},
      {"scale", "Texture WALL1, 64, 128 { YScale 2 Patch P1, 0, 0 Patch P2, 32, 0 }", "scale 1x2, 1x1 in base1.wad",
       "scale 1x1, 1x2 in base1.wad"},
      {"texture property", "Texture WALL1, 64, 128 { NoDecals Patch P1, 0, 0 Patch P2, 32, 0 }",
       "properties {nodecals}, {} in base1.wad", "properties {}, {nodecals} in base1.wad"},
      {"patch property", "Texture WALL1, 64, 128 { Patch P1, 0, 0 Patch P2, 32, 0 { FlipX } }",
       "patch 2 (P2) properties {flipx}, {} in base1.wad", "patch 2 (P2) properties {}, {flipx} in base1.wad"},
      {"patch bytes", "Texture WALL1, 64, 128 { Patch P1, 0, 0 Patch P2, 32, 0 }",
       "patch 1 (P1) has other bytes than in base1.wad", "patch 1 (P1) has other bytes than in base1.wad", true},
  };
  return cases;
}

TEST_F(Clashes, ComparesTexturesDefinitionsWithTextureOneAndTheirOwn) {
  const std::vector<Lump> texture1 = TextureLumps({{"WALL1", 64, 128, {{"P1"}, {"P2", 32, 0}}}});
  const std::string same = DefinitionCases()[0].definition;
  for (const DefinitionCase& c : DefinitionCases()) {
    // The texture's clash; a P1 of other bytes clashes too, and takes the name of the one texture that uses it.
    auto why = [&](const std::vector<Lump>& pwad, const std::vector<Lump>& base) {
      ::Clashes::Result r = FindIn(MakeWad(pwad), {MakeWad(base)});
      std::vector<std::string> rows;
      if (!c.why.empty()) rows.push_back("WALL1 texture: WALL1_A");
      if (c.ownP1) rows.push_back("P1 patch: WALL1_A");
      EXPECT_EQ(Table(r), rows) << c.what;
      return r.clashes.empty() || r.clashes[0].kind != ::Clashes::Kind::texture ? std::string() : r.clashes[0].why;
    };
    std::vector<Lump> defined{{"TEXTURES", c.definition}}, plain = texture1, both{{"TEXTURES", same}};
    Append(defined, Patches(c.ownP1 ? 'x' : '1'));
    Append(plain, Patches(c.ownP1 ? 'x' : '1'));
    Append(both, Patches('1'));
    std::vector<Lump> base = texture1;
    Append(base, Patches('1'));
    EXPECT_EQ(why(defined, base), c.why) << c.what << ": TEXTURES against TEXTURE1";
    EXPECT_EQ(why(defined, both), c.why) << c.what << ": TEXTURES against TEXTURES";
    std::vector<Lump> reverseBase{{"TEXTURES", c.definition}};
    Append(reverseBase, Patches('1'));
    EXPECT_EQ(why(plain, reverseBase), c.reverse) << c.what << ": TEXTURE1 against TEXTURES";
  }
}

// A WAD's TEXTURES definition is the one in force over its TEXTURE1 texture of
// the name, and its last definition of a name over the ones before.
TEST_F(Clashes, TexturesIsInForceOverTextureOne) {
  std::vector<Lump> base = TextureLumps({{"WALL1", 64, 128, {{"P1"}}}, {"WALL2", 64, 128, {{"P1"}}}});
  Append(base, Patches('1'));
  std::vector<Lump> pwad = TextureLumps({{"WALL1", 64, 128, {{"P1"}}}, {"WALL2", 64, 64, {{"P1"}}}});
  pwad.push_back({"TEXTURES", "Texture WALL1, 64, 64 { Patch P1, 0, 0 }\nTexture WALL2, 64, 64 { Patch P1, 0, 0 }\n"});
  pwad.push_back({"TEXTURES", "Texture WALL2, 64, 128 { Patch P1, 0, 0 }\n"});
  ::Clashes::Result r = FindIn(MakeWad(pwad), {MakeWad(base)});
  EXPECT_EQ(Table(r), std::vector<std::string>{"WALL1 texture: WALL1_A"});
  ASSERT_EQ(r.clashes.size(), 1u);
  EXPECT_EQ(r.clashes[0].why, "size 64x64, 64x128 in base1.wad");
  // The same in the base: its TEXTURES is the texture the pwad's is set against.
  base.push_back({"TEXTURES", "Texture WALL1, 64, 64 { Patch P1, 0, 0 }\nTexture WALL2, 64, 64 { Patch P1, 0, 0 }\n"});
  EXPECT_EQ(Table(FindIn(MakeWad(pwad), {MakeWad(base)})), std::vector<std::string>{"WALL2 texture: WALL2_A"});
}

// Flats that TEXTURES defines: a definition against a definition as
// textures are compared, against a flat lump always a clash.
TEST_F(Clashes, ComparesTexturesFlats) {
  const Lump flatDef{"TEXTURES", "Flat \"floor1\", 64, 64 { Patch P1, 0, 0 }\n"};
  const std::vector<Lump> flatLump{{"F_START", ""}, {"FLOOR1", Graphic('f', 4096)}, {"F_END", ""}};
  struct Case {
    std::string what;
    std::vector<Lump> pwad, base;
    std::string row, why;
  };
  const std::vector<Case> cases = {
      {"definition, lump", {flatDef}, flatLump, "FLOOR1 flat: FLOOR1_A", "defined in TEXTURES, a flat lump in base1.wad"},
      {"lump, definition", flatLump, {flatDef}, "FLOOR1 flat: FLOOR1_A", "a flat lump, defined in TEXTURES in base1.wad"},
      {"the same definitions", {flatDef}, {{"TEXTURES", "flat FLOOR1, 64, 64 { patch \"P1\", 0, 0 }"}}, "", ""},
      {"other definitions", {flatDef}, {{"TEXTURES", "Flat FLOOR1, 64, 64 { Patch P1, 0, 0 { Rotate 90 } }"}},
       "FLOOR1 flat: FLOOR1_A", "patch 1 (P1) properties {}, {rotate 90} in base1.wad"},
      // The pwad's definition is in force over its own lump, which is like the base's.
      {"a lump and a definition", {flatLump[0], flatLump[1], flatLump[2], flatDef}, flatLump, "FLOOR1 flat: FLOOR1_A",
       "defined in TEXTURES, a flat lump in base1.wad"},
  };
  for (const Case& c : cases) {
    std::vector<Lump> pwad = c.pwad, base = c.base;
    Append(base, Patches('1'));
    ::Clashes::Result r = FindIn(MakeWad(pwad), {MakeWad(base)});
    EXPECT_EQ(Table(r), c.row.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.row}) << c.what;
    EXPECT_EQ(r.clashes.empty() ? "" : r.clashes[0].why, c.why) << c.what;
  }
}

// A TEXTURES lump that does not parse is told, with its lump's name and line,
// and the search goes on without it: the other lumps' clashes are found.
TEST_F(Clashes, GoesOnWithoutATexturesLumpThatDoesNotParse) {
  std::vector<Lump> pwad = TextureLumps({{"WALL1", 64, 64, {{"P1"}}}});
  std::vector<Lump> base = TextureLumps({{"WALL1", 64, 128, {{"P1"}}}, {"WALL2", 64, 128, {{"P1"}}}});
  pwad.push_back({"TEXTURES", "Texture WALL2, 64, 64 { Patch P1, 0, 0 }\n\nTexture WALL3, 64 { }\n"});
  Append(pwad, std::vector<Lump>{{"MAP01", ""}, {"TEXTMAP", "sidedef { texturetop = \"A\" }"}, {"ENDMAP", ""}});
  ::Clashes::Result r = FindIn(MakeWad(pwad), {MakeWad(base)});
  EXPECT_EQ(Table(r), std::vector<std::string>{"WALL1 texture: WALL1_A"});
  EXPECT_EQ(sources_.back().problems,
            (std::vector<std::string>{
                "TEXTURES, line 3: \",\" expected after the width of Texture \"WALL3\", not \"{\"; the search goes on "
                "without it: its definitions are not compared, and a proposal may take a name it gives; correct it and run again",
                "MAP01/TEXTMAP, line 1: \";\" expected after the value of \"texturetop\", not \"}\"; the search goes on "
                "without it: a proposal may take a name it gives; correct it and run again"}));
  EXPECT_TRUE(sources_.back().textDefinitions.empty());
  EXPECT_TRUE(sources_[0].problems.empty());

  WriteFile(scratch_ / "pwad.wad", MakeWad(pwad));
  WriteFile(scratch_ / "base.wad", MakeWad(base));
  child_process::Ending e = Tool({"--clashes", "--base=base.wad", "pwad.wad"});
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(e.out, "WALL1=WALL1_A.\n");
  EXPECT_EQ(e.err, "tolvek: pwad.wad: warning: " + sources_.back().problems[0] + "\ntolvek: pwad.wad: warning: " +
                       sources_.back().problems[1] + "\ntolvek: pwad.wad: 1 clash with the bases: 1 proposed, 0 not\n");
  e = Tool({"--clashes", "--json", "--base=base.wad", "pwad.wad"});
  EXPECT_EQ(e.exitCode, 0);
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(e.out)) << e.out;
  EXPECT_EQ(schema_check::DocumentErrors(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["warnings"], nlohmann::json::parse(nlohmann::json::array({{{"file", "pwad.wad"}, {"text", sources_.back().problems[0]}},
                                                                          {{"file", "pwad.wad"}, {"text", sources_.back().problems[1]}}})
                                                       .dump()));
}

}  // namespace
}  // namespace clashes_test
