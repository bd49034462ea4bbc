// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the checks of a result as engines make them: small WADs built
// here, the original and the result side by side with the same layout, and
// resource WADs.
#include <deque>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ResourcesFixture.h"
#include "checks/Checks.h"
#include "checks/Resources.h"
#include "wad/Wad.h"

namespace checks_test {
namespace {

using namespace resources_fixture;
using test_files::WriteFile;
using Checks::Type;

// Within checks_test this class hides the namespace of the same name, so from here on the
// namespace has to be written ::Checks. The plain name is what TEST_F takes.
class Checks : public ResourcesFixture {
 protected:
  // The checks of `result` against `original` with the bases.
  ::Checks::Outcome Run(const std::vector<Lump>& original, const std::vector<Lump>& result,
                        const std::vector<std::vector<Lump>>& bases = {}) {
    Read o, r;
    // Both reads get the original's bytes as their second argument: the original is paired with
    // itself, the result with the WAD it was renamed from.
    ReadWad(BuildWad(original), BuildWad(original), o, "original.wad");
    ReadWad(BuildWad(result), BuildWad(original), r, "result.wad");
    std::vector<::Checks::Base> baseDefs;
    // Open while the checks run, which compare the bytes of lumps with theirs.
    std::deque<Files::File> baseFiles;
    for (std::size_t i = 0; i < bases.size(); ++i) {
      // The names base0.wad, base1.wad and so on are more than file names: they are passed on as
      // the base's name and show up in the texts of problems, which the tests compare.
      std::string name = "base" + std::to_string(i) + ".wad";
      Bytes bytes = BuildWad(bases[i]);
      WriteFile(scratch / name, bytes);
      std::string path = (scratch / name).string();
      // A deque does not move its elements when it grows at the end, so this reference and
      // whatever else points to an earlier file stay good. A vector would move them as it grows.
      Files::File& f = baseFiles.emplace_back();
      Files::OpenForReading(f, std::span<const char>(path.data(), path.size()));
      ::Checks::Base b{name, {}};
      // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
      // used in a function that returns an outcome.
      EXPECT_TRUE(Resources::ReadBase(f, bytes.size(), b.defs));
      baseDefs.push_back(std::move(b));
    }
    // The size comes from building the result a second time, which relies on BuildWad giving
    // equally long output for equal lumps.
    Resources::ReadBytes resultBytes = Resources::FileBytes(r.file, BuildWad(result).size());
    // The result's definitions go first and the original's second, the reverse of the order in
    // which this method takes them. Swapped, every rename would be judged backwards.
    auto outcome = ::Checks::Run(r.defs, o.defs, baseDefs, [&](const Resources::Lump& l) {
      return Resources::LumpContent(r.layout, resultBytes, l);
    });
    // The files are closed after the checks are done, because the lambda above reads lumps from
    // r.file during the run. The tests look at the outcome after this point, when no file is open
    // any more.
    Files::CloseFile(o.file);
    Files::CloseFile(o.beforeFile);
    Files::CloseFile(r.file);
    Files::CloseFile(r.beforeFile);
    for (Files::File& f : baseFiles) Files::CloseFile(f);
    return outcome;
  }
};

// One line for each problem, its type, a colon and its text, in the order of the outcome. No
// problems give an empty string, so a test can compare with "" and on failure sees what was
// reported.
std::string Texts(const ::Checks::Outcome& outcome) {
  std::string all;
  for (const auto& p : outcome.problems) all += std::string(::Checks::TypeText(p.type)) + ": " + p.text + "\n";
  return all;
}

// The problems the rename brought in.
std::vector<::Checks::Problem> New(const ::Checks::Outcome& outcome) {
  // Leaves out the problems marked as already in the original, for tests whose WADs lack names
  // that engines look up anyway.
  std::vector<::Checks::Problem> fresh;
  for (const auto& p : outcome.problems)
    if (!p.original) fresh.push_back(p);
  return fresh;
}

// The textures of the switches built into engines, which an IWAD defines.
std::vector<Tex> SwitchTextures() {
  // 40 stems with two sides each make 80 names. Each texture uses patch 0, so the WAD that holds
  // them needs a PNAMES with at least one entry.
  std::vector<Tex> all;
  for (const char* stem : {"BRCOM", "BRN1", "BRN2", "BRNGN", "BROWN", "COMM", "COMP", "DIRT", "EXIT", "GRAY",
                           "GRAY1", "METAL", "PIPE", "SLAD", "STARG", "STON1", "STON2", "STONE", "STRTN", "BLUE",
                           "CMT", "GARG", "GSTON", "HOT", "LION", "SATYR", "SKIN", "VINE", "WOOD", "PANEL",
                           "ROCK", "MET2", "WDMET", "BRIK", "MOD1", "ZIM", "STON6", "TEK", "MARB", "SKULL"})
    for (const char* side : {"SW1", "SW2"}) all.push_back({std::string(side) + stem, {0}});
  return all;
}

// The lambda puts each name both where it is used and where it is defined, so the rename changes
// the two together and must leave nothing to report.
TEST_F(Checks, AResultWithEverythingDefinedPasses) {
  auto wad = [](const std::string& tex, const std::string& flat) {
    return Join({Map("MAP01", {tex, tex}, {{flat, "F_SKY1"}}),
                 {{"PNAMES", Pnames({"WALL00"})},
                  {"TEXTURE1", Textures({{tex, {0}}, {"SKY1", {0}}})},
                  {"WALL00", Bytes(30, 'p')}},
                 Flats({flat, "F_SKY1"})});
  };
  // The texture and the flat renamed with their definitions: nothing to say.
  auto outcome = Run(wad("STARTAN3", "FLOOR0_1"), wad("BRICK7", "GRASS1"));
  EXPECT_EQ(Texts(outcome), "");
  // The built-in switches and animations are not this pwad's: with no base, unknown.
  EXPECT_GT(outcome.unknownInOriginal, 0u);
}

// Use and definition are separate arguments here, so that one can be renamed without the other.
TEST_F(Checks, ANameLeftWithoutItsDefinitionIsReportedWithWhatEnginesDo) {
  auto wad = [](const std::string& side, const std::string& tex, const std::string& floor, const std::string& flat) {
    return Join({Map("MAP01", {side}, {{floor, "F_SKY1"}}),
                 {{"PNAMES", Pnames({"WALL00"})},
                  {"TEXTURE1", Textures({{tex, {0}}, {"SKY1", {0}}})},
                  {"WALL00", Bytes(30, 'p')}},
                 Flats({flat, "F_SKY1"})});
  };
  // The two halves fail in opposite ways. The sidedef is renamed to BRICK7 while the texture stays
  // STARTAN3; the flat is renamed to GRASS1 while the sector still says FLOOR0_1. The missing name
  // is thus the new one for the texture and the old one for the flat.
  auto outcome = Run(wad("STARTAN3", "STARTAN3", "FLOOR0_1", "FLOOR0_1"),
                     wad("BRICK7", "STARTAN3", "FLOOR0_1", "GRASS1"));
  // ASSERT, because the lines below index the list and would read beyond its end if a problem were
  // missing.
  ASSERT_EQ(outcome.problems.size(), 2u) << Texts(outcome);
  EXPECT_EQ(outcome.problems[0].type, Type::missingTexture);
  EXPECT_TRUE(outcome.problems[0].certain);  // the old name was the pwad's own
  EXPECT_EQ(outcome.problems[0].text,
            "the texture BRICK7 (was STARTAN3), named by MAP01/SIDEDEFS sidedef 0 middle, is not defined by this "
            "pwad: Chocolate Doom stops at level start (R_TextureNumForName: BRICK7 not found), Crispy "
            "Doom and dsda-doom draw a placeholder; rename it to a defined texture, or rename the texture's definition "
            "with it");
  EXPECT_EQ(outcome.problems[1].type, Type::missingFlat);
  EXPECT_NE(outcome.problems[1].text.find("R_FlatNumForName: FLOOR0_1 not found"), std::string::npos);
  EXPECT_EQ(::Checks::CountNew(outcome), 2u);
}

// The same rename is judged three times: without a base, with one that lacks the new name, and
// with a target that the base defines.
TEST_F(Checks, AMapOnlyPwadNeedsItsBaseToKnow) {
  std::vector<Lump> original = Map("MAP01", {"SILVER1", "SILVER1", "STARTAN3"}, {{"FLOOR0_1", "F_SKY1"}});
  std::vector<Lump> renamed = Map("MAP01", {"UXT12", "UXT12", "STARTAN3"}, {{"FLOOR0_1", "F_SKY1"}});
  // The base needs the built-in switch textures, or their absence would be reported beside the one
  // problem this test is about.
  std::vector<Tex> textures = SwitchTextures();
  // SILVER1 and STARTAN3 are what the map used from the start, SKY1 is its sky, and BRICK7 is the
  // target of the last run. UXT12 is left out on purpose.
  textures.insert(textures.end(), {{"SILVER1", {0}}, {"STARTAN3", {0}}, {"SKY1", {0}}, {"BRICK7", {0}}});
  std::vector<Lump> iwad = Join({{{"PNAMES", Pnames({"WALL00"})},
                                  {"TEXTURE1", Textures(textures)},
                                  {"WALL00", Bytes(30, 'p')}},
                                 Flats({"FLOOR0_1", "F_SKY1"})});

  // No base: the new name is defined nowhere in the pwad, and neither was the old one.
  auto alone = Run(original, renamed);
  ASSERT_EQ(alone.problems.size(), 1u) << Texts(alone);
  // Not certain, because the old name SILVER1 was not defined in the pwad either: both may well
  // stand in an IWAD that the checks have not been given.
  EXPECT_FALSE(alone.problems[0].certain);
  // Two sidedefs name UXT12, and they are gathered into one problem: the text names the first
  // field and says "and 1 more fields".
  EXPECT_EQ(alone.problems[0].count, 2u);
  EXPECT_NE(alone.problems[0].text.find("the texture UXT12 (was SILVER1), named by MAP01/SIDEDEFS sidedef 0 middle and 1 more fields, is defined "
                                        "nowhere in this pwad"),
            std::string::npos);
  EXPECT_NE(alone.problems[0].text.find("pass --base=IWAD"), std::string::npos);
  EXPECT_GT(alone.unknownInOriginal, 0u);

  // With the IWAD: certain, and nothing unknown.
  auto based = Run(original, renamed, {iwad});
  // With the base given, the names that were unknown before are all found, among them STARTAN3,
  // the flats and the switches.
  EXPECT_EQ(based.unknownInOriginal, 0u);
  ASSERT_EQ(based.problems.size(), 1u) << Texts(based);
  EXPECT_TRUE(based.problems[0].certain);
  EXPECT_NE(based.problems[0].text.find("is defined neither by this pwad nor by a --base WAD: Chocolate Doom"),
            std::string::npos);
  EXPECT_NE(based.problems[0].text.find("R_TextureNumForName: UXT12 not found"), std::string::npos);

  // Renamed to a texture the IWAD defines: nothing.
  auto fine = Run(original, Map("MAP01", {"BRICK7", "BRICK7", "STARTAN3"}, {{"FLOOR0_1", "F_SKY1"}}), {iwad});
  // The full list is compared, not just the new problems: with this base the original has nothing
  // missing either.
  EXPECT_EQ(Texts(fine), "");
}

// No map needs to name these textures and flats for engines to look them up. Each case renames one
// of them away and must bring exactly one new problem.
TEST_F(Checks, NamesThatEnginesLookUpThemselves) {
  // A Doom II pwad with its own texture list: skies, switches and animations are its own.
  auto wad = [](const std::vector<std::string>& textures, const std::string& skyFlat, const std::string& nukage1,
                const std::string& nukage3 = "NUKAGE3") {
    std::vector<Tex> list;
    for (const std::string& t : textures) list.push_back({t, {0}});
    // Two maps, so that a problem that touches each level can say "MAP01 and 1 more maps". The
    // ceiling of MAP01 takes the same argument as the flat's definition, so renaming F_SKY1 leaves
    // the map itself whole, and what remains is the name that engines expect.
    return Join({Map("MAP01", {"STARTAN3"}, {{"FLOOR0_1", skyFlat}}), Map("MAP12", {"STARTAN3"}, {{"FLOOR0_1", "FLOOR0_1"}}),
                 {{"PNAMES", Pnames({"WALL00"})}, {"TEXTURE1", Textures(list)}, {"WALL00", Bytes(30, 'p')}},
                 Flats({"FLOOR0_1", skyFlat, nukage1, nukage3})});
  };
  // The complete list, used for the original in each case. The texture cases swap a single name of
  // it, such as SKYX for SKY1; the flat cases keep it and change a flat.
  const std::vector<std::string> all = {"STARTAN3", "SKY1", "SKY2", "SW1COMP", "SW2COMP", "WFALL1", "WFALL4"};
  // nukage3 stands last and has a default, so just the case that renames the last flat of the
  // animation has to give it.
  struct Case {
    std::vector<std::string> textures;
    std::string skyFlat, nukage1;
    Type type;
    std::string says;
    std::string nukage3 = "NUKAGE3";
  };
  const Case cases[] = {
      {{"STARTAN3", "SKYX", "SKY2", "SW1COMP", "SW2COMP", "WFALL1", "WFALL4"}, "F_SKY1", "NUKAGE1", Type::missingSky,
       "the sky texture SKY1 of MAP01 is not defined by this pwad: Chocolate Doom and "
       "dsda-doom stop at level start (R_TextureNumForName: SKY1 not found)"},
      {{"STARTAN3", "SKY1", "SKY2", "SW1QQ", "SW2COMP", "WFALL1", "WFALL4"}, "F_SKY1", "NUKAGE1", Type::switchEnd,
       "the texture SW1COMP of the switch SW1COMP/SW2COMP built into engines is not defined by this pwad: "
       "Chocolate Doom stops at start-up (R_TextureNumForName: SW1COMP not found), Crispy Doom and "
       "dsda-doom leave the switch out"},
      {{"STARTAN3", "SKY1", "SKY2", "SW1COMP", "SW2COMP", "WFALLQ", "WFALL4"}, "F_SKY1", "NUKAGE1",
       Type::animationFirst,
       "the animation WFALL1 to WFALL4 built into engines begins at WFALL1, which no longer is a texture: "
       "every engine leaves the animation out"},
      {{"STARTAN3", "SKY1", "SKY2", "SW1COMP", "SW2COMP", "WFALL1", "WFALLZ"}, "F_SKY1", "NUKAGE1",
       Type::animationLast,
       "the last texture WFALL4 of the animation WFALL1 to WFALL4 built into engines is not defined by this pwad: "
       "Chocolate Doom and dsda-doom stop at start-up (R_TextureNumForName: WFALL4 not found)"},
      {all, "F_SKYQ", "NUKAGE1", Type::missingSkyFlat,
       "F_SKY1, the flat that engines take for the sky at every level start (MAP01 and 1 more maps), is not defined "
       "by this pwad: Chocolate Doom stops at level start (R_FlatNumForName: F_SKY1 not found), Crispy Doom and "
       "dsda-doom report it and go on without a sky flat"},
      {all, "F_SKY1", "NUKAGEQ", Type::animationFirst, "the animation NUKAGE1 to NUKAGE3 built into engines begins at NUKAGE1, which no longer is a flat"},
      // dsda-doom stops on the last texture of an animation, not on the last flat.
      {all, "F_SKY1", "NUKAGE1", Type::animationLast,
       "the last flat NUKAGE3 of the animation NUKAGE1 to NUKAGE3 built into engines is not defined by this pwad: "
       "Chocolate Doom stops at start-up (R_FlatNumForName: NUKAGE3 not found), Crispy Doom and dsda-doom report it "
       "and go on",
       "NUKAGEQ"},
  };
  for (const Case& c : cases) {
    // The original is the same complete WAD each time, so whatever is missing from the result was
    // lost by the rename.
    auto outcome = Run(wad(all, "F_SKY1", "NUKAGE1"), wad(c.textures, c.skyFlat, c.nukage1, c.nukage3));
    ASSERT_EQ(::Checks::CountNew(outcome), 1u) << Texts(outcome);
    // The one new problem is expected at the head of the list.
    EXPECT_EQ(outcome.problems[0].type, c.type);
    EXPECT_NE(outcome.problems[0].text.find(c.says), std::string::npos) << outcome.problems[0].text;
  }
}

// Renames that run into a name already taken: SHAWN1 of TEXTURE2 becomes SHAWN2, which TEXTURE1
// has, and the third PNAMES entry WALL02 becomes WALL01, which is the second.
TEST_F(Checks, NamesTwiceInTheTextureListAndInPnames) {
  auto wad = [](const std::string& t2, const std::string& pname) {
    // The patch lump takes the same argument as its PNAMES entry, so it moves with it and no patch
    // goes missing. DUP stands twice in the original and in the result alike.
    return Join({{{"PNAMES", Pnames({"WALL00", "WALL01", pname})},
                  {"TEXTURE1", Textures({{"SHAWN2", {0}}, {"DUP", {0}}, {"DUP", {1}}})},
                  {"TEXTURE2", Textures({{t2, {2}}})},
                  {"WALL00", Bytes(30, 'p')},
                  {"WALL01", Bytes(30, 'q')},
                  {pname, Bytes(30, 'r')}}});
  };
  auto outcome = Run(wad("SHAWN1", "WALL02"), wad("SHAWN2", "WALL01"));
  std::string texts = Texts(outcome);
  ASSERT_EQ(outcome.problems.size(), 3u) << texts;
  EXPECT_EQ(outcome.problems[0].text,
            "TEXTURE1 and TEXTURE2 both define SHAWN2 (was SHAWN1): engines use the first of them everywhere and "
            "never draw the others; choose a new name that no texture has");
  EXPECT_EQ(outcome.problems[1].type, Type::duplicatePname);
  // Entries are counted from 0: the list is now WALL00, WALL01, WALL01, so the two are entries 1
  // and 2.
  EXPECT_NE(outcome.problems[1].text.find("PNAMES names the patch WALL01 (was WALL02) 2 times (entries 1 2)"),
            std::string::npos);
  // DUP stood twice in TEXTURE1 already: told once, not counted.
  EXPECT_TRUE(outcome.problems[2].original);
  // rfind with position 0 gives 0 exactly when the text begins with these words, so the mark for
  // an old problem must stand at the very front.
  EXPECT_EQ(outcome.problems[2].text.rfind("already in the original: TEXTURE1 defines DUP twice: engines", 0), 0u);
  EXPECT_EQ(::Checks::CountNew(outcome), 2u);
}

// The lambda renames the lump and leaves PNAMES at WALL00. Both textures use that patch, and they
// are told in one problem that names the first and counts the other.
TEST_F(Checks, APatchLumpRenamedAwayFromItsPnamesEntry) {
  auto wad = [](const std::string& lump) {
    return Join({{{"PNAMES", Pnames({"WALL00"})},
                  {"TEXTURE1", Textures({{"STARTAN3", {0}}, {"STARTAN2", {0}}})},
                  {lump, Bytes(30, 'p')}}});
  };
  auto outcome = Run(wad("WALL00"), wad("WALL99"));
  ASSERT_EQ(outcome.problems.size(), 1u) << Texts(outcome);
  EXPECT_EQ(outcome.problems[0].text,
            "the patch WALL00 of TEXTURE1 texture STARTAN3 and 1 more textures is no lump of this pwad: "
            "Chocolate Doom and dsda-doom stop at start-up (R_InitTextures: Missing patch in texture STARTAN3), "
            "Crispy Doom crashes; rename the patch lump and its PNAMES entry together (--only=patches)");
}

TEST_F(Checks, ANewNameThatABaseDefinesOtherwise) {
  // `fill` is the byte the flat's picture is made of, so the same name with another letter is
  // another picture and with the same letter the same one.
  auto wad = [](const std::string& flat, char fill) {
    return Join({Flats({flat}, fill)});
  };
  std::vector<Lump> base = Join({Flats({"FLOOR1", "FLOOR2"}, 'b')});
  // Another picture under a name the base has: the pwad's hides the base's.
  auto differs = New(Run(wad("MYFLAT", 'x'), wad("FLOOR1", 'x'), {base}));
  // New is needed here because the base has no switch textures, which adds an old problem to each
  // of these runs.
  ASSERT_EQ(differs.size(), 1u);
  EXPECT_EQ(differs[0].text,
            "the pwad now defines the flat FLOOR1 (was MYFLAT), which base0.wad defines differently: the pwad's hides "
            "base0.wad's wherever the name is used; choose a name that base0.wad does not define");
  // The same bytes: the same flat.
  EXPECT_EQ(New(Run(wad("MYFLAT", 'b'), wad("FLOOR2", 'b'), {base})).size(), 0u);
  // A base with no texture list leaves every built-in switch undefined: told once, in one line.
  auto outcome = Run(wad("MYFLAT", 'b'), wad("FLOOR2", 'b'), {base});
  ASSERT_EQ(outcome.problems.size(), 1u) << Texts(outcome);
  // The 40 switches have two textures each, 80 in all: three are named and 77 counted. Their being
  // folded into one entry is what keeps the list above at a single problem.
  EXPECT_EQ(outcome.problems[0].text.rfind("already in the original: 80 of this kind (missing switch texture): "
                                           "SW1BRCOM, SW2BRCOM, SW1BRN1 and 77 more; the first: the texture "
                                           "SW1BRCOM of the switch SW1BRCOM/SW2BRCOM", 0),
            0u)
      << outcome.problems[0].text;
}

// The arguments of TextWad are, in order, the texture that TEXTMAP uses, the one that TEXTURES
// defines, and the name of the patch lump. The definition goes on naming PATCHA, as the last case
// shows.
TEST_F(Checks, NamesInTextAreFoundAmongTexturesFlatsAndLumps) {
  struct Case {
    const char* what;
    std::vector<Lump> result;
    const char* problems;  // the type and the start of each warning
  };
  const std::vector<Lump> original = TextWad("WALLA", "WALLA", "PATCHA");
  const Case cases[] = {
      {"use and definition renamed together", TextWad("WALLB", "WALLB", "PATCHA"), ""},
      {"renamed to a flat", TextWad("F_SKY1", "WALLA", "PATCHA"), ""},
      {"renamed to a graphic lump", TextWad("PATCHA", "WALLA", "PATCHA"), ""},
      {"the use alone", TextWad("WALLB", "WALLA", "PATCHA"),
       "missing texture: the texture WALLB (was WALLA), named by MAP01/TEXTMAP, sidedef 0 texturemiddle, is not "
       "defined by this pwad: engines that read this lump find no texture, flat or graphic of that name and draw "
       "none there; rename it to a defined texture, or rename the texture's definition with it\n"},
      {"the patch lump alone", TextWad("WALLA", "WALLA", "PATCHB"),
       "missing patch: the patch PATCHA, named by TEXTURES, line 1 patch, is not defined by this pwad: engines that "
       "read this lump find no texture, flat or graphic of that name and draw none there; rename it to a defined "
       "patch, or rename the patch lump with it\n"},
  };
  for (const Case& c : cases) {
    std::string got;
    // Problems held by other lumps are passed over, since this test is about names in text. The
    // lines are put together as in Texts.
    for (const auto& p : Run(original, c.result).problems)
      if (p.holder.find("TEXTMAP") != std::string::npos || p.holder.find("TEXTURES") != std::string::npos)
        got += std::string(::Checks::TypeText(p.type)) + ": " + p.text + "\n";
    // Compared in full, so an extra problem in one of the text lumps fails the case as well as a
    // missing one.
    EXPECT_EQ(got, c.problems) << c.what;
  }
  // A name missing in the original already does not count against the rename:
  // unknown without a base, told as such with one.
  std::vector<Lump> broken = TextWad("NOWHERE", "WALLA", "PATCHA");
  // The same WAD on both sides means that nothing was renamed, so no problem may count as new.
  auto alone = Run(broken, broken);
  EXPECT_EQ(::Checks::CountNew(alone), 0u);
  EXPECT_GT(alone.unknownInOriginal, 0u);
  // A base with a single flat is enough: once any base is given, a name found nowhere is reported
  // as missing and no longer as unknown.
  auto based = Run(broken, broken, {Flats({"FLOOR1"})});
  EXPECT_EQ(::Checks::CountNew(based), 0u);
  EXPECT_NE(Texts(based).find("missing texture: already in the original: the texture NOWHERE, named by "
                              "MAP01/TEXTMAP, sidedef 0 texturemiddle, is defined neither by this pwad nor by a "
                              "--base WAD: engines that read this lump"),
            std::string::npos)
      << Texts(based);
}

}  // namespace
}  // namespace checks_test
