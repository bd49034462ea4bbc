// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the proposals: the new names the rules give the clashes of small
// pwads and bases built here, and the list that gives them.
#include "clashes/Proposals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClashesFixture.h"
#include "TestFiles.h"
#include "WadBuilder.h"

namespace proposals_test {
namespace {

using namespace clashes_fixture;
using test_files::ReadFile;
using wad_builder::PlacedTexture;

class Proposals : public ClashesFixture {};

TEST_F(Proposals, ProposesWhatTheRulesGive) {
  Pair p = RulesPair();
  ::Clashes::Result r = FindIn(p.pwad, {p.base});
  EXPECT_EQ(Table(r), (std::vector<std::string>{
                          "TEXB1 texture: TEXB1_A",
                          "TEXC texture: TEXC_A",
                          "SW1GRN texture: SW1GRN_A",
                          "SW2GRN texture: SW2GRN_A",
                          "GLOWWALA texture: GLOWWA_A",
                          "GLOWWALC texture: GLOWWC_A",
                          "WALLDOR7 texture: WALLD7_A",
                          "FLATA flat: FLATA_B",
                          "PATCHB patch: PATCHB_A",
                          "PATC patch: TEXC_A",
                      }));
  EXPECT_EQ(::Clashes::ListText(r),
            "TEXB1=TEXB1_A.\ntexb1=TEXB1_A.\nTEXC=TEXC_A.\nSW1GRN=SW1GRN_A.\nSW2GRN=SW2GRN_A.\nGLOWWALA=GLOWWA_A.\n"
            "GLOWWALC=GLOWWC_A.\nWALLDOR7=WALLD7_A.\nFLATA=FLATA_B.\nPATCHB=PATCHB_A.\nPATC=TEXC_A.\n");
}

// A name that a text lump gives is taken as well as one of a binary map: a
// UDMF map's texture and flat, a TEXTURES definition, a MAPINFO sky, in any case.
TEST_F(Proposals, NoNewNameThatATextLumpGives) {
  std::vector<Lump> pwad = TextureLumps({{"WALL1", 64, 64, {{"P1"}}}, {"WALL2", 64, 64, {{"P1"}}}, {"WALL3", 64, 64, {{"P1"}}}});
  std::vector<Lump> base = TextureLumps({{"WALL1", 64, 128, {{"P1"}}}, {"WALL2", 64, 128, {{"P1"}}}, {"WALL3", 64, 128, {{"P1"}}}});
  Append(pwad, std::vector<Lump>{
                   {"MAP01", ""},
                   {"TEXTMAP", "namespace = \"doom\";\nsidedef { sector = 0; texturemiddle = \"wall1_a\"; }\n"
                               "sector { texturefloor = \"WALL2_A\"; textureceiling = \"FLAT\"; }\n"},
                   {"ENDMAP", ""}});
  Append(base, std::vector<Lump>{{"TEXTURES", "texture \"WALL3_A\", 64, 64 { patch \"P1\", 0, 0 }\n"},
                                 {"MAPINFO", "map MAP01 \"one\" { sky1 = \"WALL3_B\" }\n"}});
  EXPECT_EQ(::Clashes::ListText(FindIn(MakeWad(pwad), {MakeWad(base)})), "WALL1=WALL1_B.\nWALL2=WALL2_B.\nWALL3=WALL3_C.\n");
}

// A switch's two textures take one suffix, the first free for both: the
// base's SW1QQQ_A leaves SW2QQQ_A free, but not for the pair; the members of
// an animation likewise, in order.
TEST_F(Proposals, NamesRenamedTogetherTakeOneSuffix) {
  std::vector<Lump> pwad = TextureLumps({{"SW1QQQQQ", 64, 64, {{"P1"}}}, {"SW2QQQQQ", 64, 64, {{"P1"}}},
                                         {"ANIMA1", 64, 64, {{"P1"}}}, {"ANIMA2", 64, 64, {{"P1"}}}});
  std::vector<Lump> base = TextureLumps({{"SW1QQQQQ", 64, 128, {{"P1"}}}, {"SW2QQQQQ", 64, 128, {{"P1"}}},
                                         {"ANIMA1", 64, 128, {{"P1"}}}, {"ANIMA2", 64, 128, {{"P1"}}},
                                         {"SW1QQQ_A", 64, 128, {{"P1"}}}, {"ANIMA2_A", 64, 128, {{"P1"}}}});
  pwad.push_back({"ANIMATED", wad_builder::Animated({{1, "ANIMA2", "ANIMA1"}})});
  Append(pwad, Patches('1'));
  Append(base, Patches('1'));
  EXPECT_EQ(::Clashes::ListText(FindIn(MakeWad(pwad), {MakeWad(base)})),
            "SW1QQQQQ=SW1QQQ_B.\nSW2QQQQQ=SW2QQQ_B.\nANIMA1=ANIMA1_B.\nANIMA2=ANIMA2_B.\n");
}

// Several pwads in one run: each against the bases and the names the
// pwads before it keep. The same resource keeps one new name only where it
// is the same in every kind one entry renames; each pwad draws its textures
// from its own patches and the bases', never from another pwad's.
TEST_F(Proposals, SeveralPwadsInOneRun) {
  std::vector<Lump> base = TextureLumps({{"WALL1", 64, 128, {{"P1"}}}, {"WALL2", 64, 128, {{"P1"}}}});
  Append(base, Patches('1'));
  auto pwad = [](int wall2Width, char flat, bool ownPatch) {
    std::vector<Lump> lumps = TextureLumps({{"WALL1", 64, 64, {{"P1"}}}, {"WALL2", wall2Width, 64, {{"P1"}}},
                                            {"MINE", 64, 64, {{"P1"}}}});
    Append(lumps, std::vector<Lump>{{"F_START", ""}, {"WALL1", Graphic(flat, 4096)}, {"F_END", ""}});
    if (ownPatch) Append(lumps, std::vector<Lump>{{"P_START", ""}, {"P1", Graphic('x')}, {"P_END", ""}});
    return MakeWad(lumps);
  };
  struct Case {
    std::string what;
    std::vector<Bytes> pwads;
    std::vector<std::vector<std::string>> tables;
  };
  const std::vector<Case> cases{
      {"alike in every kind: one new name; the same MINE stays",
       {pwad(32, 'a', false), pwad(32, 'a', false)},
       {{"WALL1 texture: WALL1_A", "WALL2 texture: WALL2_A"}, {"WALL1 texture: WALL1_A", "WALL2 texture: WALL2_A"}}},
      {"WALL1's flat differs: a name of its own; WALL2 and MINE differ from the first's",
       {pwad(32, 'a', false), pwad(16, 'b', true)},
       {{"WALL1 texture: WALL1_A", "WALL2 texture: WALL2_A"},
        {"WALL1 texture: WALL1_B", "WALL2 texture: WALL2_B", "MINE texture: MINE_A", "P1 patch: P1_A"}}},
      {"three: the third's WALL1, MINE and P1 are the second's; its WALL2 has the first's size, not its patch",
       {pwad(32, 'a', false), pwad(16, 'a', true), pwad(32, 'a', true)},
       {{"WALL1 texture: WALL1_A", "WALL2 texture: WALL2_A"},
        {"WALL1 texture: WALL1_B", "WALL2 texture: WALL2_B", "MINE texture: MINE_A", "P1 patch: P1_A"},
        {"WALL1 texture: WALL1_B", "WALL2 texture: WALL2_C", "MINE texture: MINE_A", "P1 patch: P1_A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<::Clashes::Result> results = FindAllIn(c.pwads, {MakeWad(base)});
    ASSERT_EQ(results.size(), c.tables.size());
    for (std::size_t k = 0; k < results.size(); ++k) EXPECT_EQ(Table(results[k]), c.tables[k]) << "pwad " << k + 1;
  }
}

// A patch that only a renamed TEXTURES texture uses follows its name, as one of TEXTURE1 does.
TEST_F(Proposals, APatchOfOneTexturesTextureTakesItsName) {
  std::vector<Lump> base = TextureLumps({{"WALL1", 64, 128, {{"P1"}}}, {"WALL2", 64, 128, {{"P2"}}}});
  Append(base, Patches('1'));
  std::vector<Lump> pwad{{"TEXTURES", "Texture WALL1, 64, 64 { Patch P1, 0, 0 }\n"
                                      "Texture WALL2, 64, 128 { Patch P2, 0, 0 }\nFlat F2, 64, 64 { Patch P2, 0, 0 }\n"}};
  pwad.push_back({"P1", Graphic('x')});
  pwad.push_back({"P2", Graphic('y')});
  EXPECT_EQ(Table(FindIn(MakeWad(pwad), {MakeWad(base)})),
            (std::vector<std::string>{"WALL1 texture: WALL1_A", "WALL2 texture: WALL2_A", "P1 patch: WALL1_A",
                                      "P2 patch: P2_A"}));
}

}  // namespace
}  // namespace proposals_test
