// Tests of what a WAD defines and uses (Resources) and of the checks of a
// result as engines make them (Checks): small WADs built here, the original
// and the result side by side with the same layout, and resource WADs.
#include <deque>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/Checks.h"
#include "ReplaceReference.h"
#include "checks/Resources.h"
#include "TestFiles.h"
#include "WadBuilder.h"
#include "wad/Wad.h"

namespace checks_test {
namespace {

using namespace test_files;
using Checks::Type;

using wad_builder::Lump;
using Tex = wad_builder::Texture;
using wad_builder::Pnames;

Bytes BuildWad(const std::vector<Lump>& lumps) { return wad_builder::Build(lumps).bytes; }
Bytes Textures(const std::vector<Tex>& textures) { return wad_builder::TextureLump(textures); }

Bytes Sidedefs(const std::vector<std::string>& middles) {
  Bytes b;
  for (const std::string& m : middles) b += wad_builder::Sidedef("-", "-", m);
  return b;
}

Bytes Sectors(const std::vector<std::pair<std::string, std::string>>& sectors) {
  Bytes b;
  for (const auto& [floor, ceiling] : sectors) b += wad_builder::Sector(floor, ceiling);
  return b;
}

// A map: its marker and the binary lumps (SIDEDEFS and SECTORS with content).
std::vector<Lump> Map(const std::string& name, const std::vector<std::string>& middles,
                      const std::vector<std::pair<std::string, std::string>>& sectors) {
  return {{name, ""},           {"THINGS", Bytes(10, '\0')}, {"LINEDEFS", Bytes(14, '\0')},
          {"SIDEDEFS", Sidedefs(middles)}, {"VERTEXES", Bytes(4, '\0')}, {"SECTORS", Sectors(sectors)}};
}

std::vector<Lump> Flats(const std::vector<std::string>& names, char fill = 'f') {
  std::vector<Lump> lumps{{"F_START", ""}};
  for (const std::string& n : names) lumps.push_back({n, Bytes(64, fill)});
  lumps.push_back({"F_END", ""});
  return lumps;
}

std::vector<Lump> Join(std::initializer_list<std::vector<Lump>> parts) {
  std::vector<Lump> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class Checks : public ::testing::Test {
 protected:
  Scratch scratch{"checks-test"};

  // Reads a WAD's layout and definitions from a file of the scratch folder;
  // `before` (the original) gives the fields' former names.
  struct Read {
    Files::File file, beforeFile;
    Wad::Layout layout;
    Resources::Definitions defs;
  };
  void ReadWad(const Bytes& bytes, const Bytes& before, Read& r, const std::string& name) {
    WriteFile(scratch / name, bytes);
    WriteFile(scratch / (name + ".before"), before);
    std::string path = (scratch / name).string();
    std::string beforePath = (scratch / (name + ".before")).string();
    Files::OpenForReading(r.file, std::span<const char>(path.data(), path.size()));
    Files::OpenForReading(r.beforeFile, std::span<const char>(beforePath.data(), beforePath.size()));
    ASSERT_EQ(r.file.status, Files::FileStatus::ok);
    ASSERT_TRUE(Wad::Read(r.file, bytes.size(), r.layout));
    ASSERT_TRUE(Resources::Read(r.layout, Resources::FileBytes(r.file, bytes.size()),
                                Resources::FileBytes(r.beforeFile, before.size()), false, r.defs));
  }

  // The checks of `result` against `original` with the bases.
  ::Checks::Outcome Run(const std::vector<Lump>& original, const std::vector<Lump>& result,
                        const std::vector<std::vector<Lump>>& bases = {}) {
    Read o, r;
    ReadWad(BuildWad(original), BuildWad(original), o, "original.wad");
    ReadWad(BuildWad(result), BuildWad(original), r, "result.wad");
    std::vector<::Checks::Base> baseDefs;
    // Open while the checks run, which compare the bytes of lumps with theirs.
    std::deque<Files::File> baseFiles;
    for (std::size_t i = 0; i < bases.size(); ++i) {
      std::string name = "base" + std::to_string(i) + ".wad";
      Bytes bytes = BuildWad(bases[i]);
      WriteFile(scratch / name, bytes);
      std::string path = (scratch / name).string();
      Files::File& f = baseFiles.emplace_back();
      Files::OpenForReading(f, std::span<const char>(path.data(), path.size()));
      ::Checks::Base b{name, {}};
      EXPECT_TRUE(Resources::ReadBase(f, bytes.size(), b.defs));
      baseDefs.push_back(std::move(b));
    }
    Resources::ReadBytes resultBytes = Resources::FileBytes(r.file, BuildWad(result).size());
    auto outcome = ::Checks::Run(r.defs, o.defs, baseDefs, [&](const Resources::Lump& l) {
      return Resources::LumpContent(r.layout, resultBytes, l);
    });
    Files::CloseFile(o.file);
    Files::CloseFile(o.beforeFile);
    Files::CloseFile(r.file);
    Files::CloseFile(r.beforeFile);
    for (Files::File& f : baseFiles) Files::CloseFile(f);
    return outcome;
  }
};

std::string Texts(const ::Checks::Outcome& outcome) {
  std::string all;
  for (const auto& p : outcome.problems) all += std::string(::Checks::TypeText(p.type)) + ": " + p.text + "\n";
  return all;
}

// The problems the rename brought in.
std::vector<::Checks::Problem> New(const ::Checks::Outcome& outcome) {
  std::vector<::Checks::Problem> fresh;
  for (const auto& p : outcome.problems)
    if (!p.original) fresh.push_back(p);
  return fresh;
}

// The textures of the switches built into engines, which an IWAD defines.
std::vector<Tex> SwitchTextures() {
  std::vector<Tex> all;
  for (const char* stem : {"BRCOM", "BRN1", "BRN2", "BRNGN", "BROWN", "COMM", "COMP", "DIRT", "EXIT", "GRAY",
                           "GRAY1", "METAL", "PIPE", "SLAD", "STARG", "STON1", "STON2", "STONE", "STRTN", "BLUE",
                           "CMT", "GARG", "GSTON", "HOT", "LION", "SATYR", "SKIN", "VINE", "WOOD", "PANEL",
                           "ROCK", "MET2", "WDMET", "BRIK", "MOD1", "ZIM", "STON6", "TEK", "MARB", "SKULL"})
    for (const char* side : {"SW1", "SW2"}) all.push_back({std::string(side) + stem, {0}});
  return all;
}

TEST_F(Checks, ReadsWhatAWadDefinesAndUses) {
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

TEST_F(Checks, ANameLeftWithoutItsDefinitionIsReportedWithWhatEnginesDo) {
  auto wad = [](const std::string& side, const std::string& tex, const std::string& floor, const std::string& flat) {
    return Join({Map("MAP01", {side}, {{floor, "F_SKY1"}}),
                 {{"PNAMES", Pnames({"WALL00"})},
                  {"TEXTURE1", Textures({{tex, {0}}, {"SKY1", {0}}})},
                  {"WALL00", Bytes(30, 'p')}},
                 Flats({flat, "F_SKY1"})});
  };
  auto outcome = Run(wad("STARTAN3", "STARTAN3", "FLOOR0_1", "FLOOR0_1"),
                     wad("BRICK7", "STARTAN3", "FLOOR0_1", "GRASS1"));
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

TEST_F(Checks, AMapOnlyPwadNeedsItsBaseToKnow) {
  std::vector<Lump> original = Map("MAP01", {"SILVER1", "SILVER1", "STARTAN3"}, {{"FLOOR0_1", "F_SKY1"}});
  std::vector<Lump> renamed = Map("MAP01", {"UXT12", "UXT12", "STARTAN3"}, {{"FLOOR0_1", "F_SKY1"}});
  std::vector<Tex> textures = SwitchTextures();
  textures.insert(textures.end(), {{"SILVER1", {0}}, {"STARTAN3", {0}}, {"SKY1", {0}}, {"BRICK7", {0}}});
  std::vector<Lump> iwad = Join({{{"PNAMES", Pnames({"WALL00"})},
                                  {"TEXTURE1", Textures(textures)},
                                  {"WALL00", Bytes(30, 'p')}},
                                 Flats({"FLOOR0_1", "F_SKY1"})});

  // No base: the new name is defined nowhere in the pwad, and neither was the old one.
  auto alone = Run(original, renamed);
  ASSERT_EQ(alone.problems.size(), 1u) << Texts(alone);
  EXPECT_FALSE(alone.problems[0].certain);
  EXPECT_EQ(alone.problems[0].count, 2u);
  EXPECT_NE(alone.problems[0].text.find("the texture UXT12 (was SILVER1), named by MAP01/SIDEDEFS sidedef 0 middle and 1 more fields, is defined "
                                        "nowhere in this pwad"),
            std::string::npos);
  EXPECT_NE(alone.problems[0].text.find("pass --base=IWAD"), std::string::npos);
  EXPECT_GT(alone.unknownInOriginal, 0u);

  // With the IWAD: certain, and nothing unknown.
  auto based = Run(original, renamed, {iwad});
  EXPECT_EQ(based.unknownInOriginal, 0u);
  ASSERT_EQ(based.problems.size(), 1u) << Texts(based);
  EXPECT_TRUE(based.problems[0].certain);
  EXPECT_NE(based.problems[0].text.find("is defined neither by this pwad nor by a --base WAD: Chocolate Doom"),
            std::string::npos);
  EXPECT_NE(based.problems[0].text.find("R_TextureNumForName: UXT12 not found"), std::string::npos);

  // Renamed to a texture the IWAD defines: nothing.
  auto fine = Run(original, Map("MAP01", {"BRICK7", "BRICK7", "STARTAN3"}, {{"FLOOR0_1", "F_SKY1"}}), {iwad});
  EXPECT_EQ(Texts(fine), "");
}

TEST_F(Checks, NamesThatEnginesLookUpThemselves) {
  // A Doom II pwad with its own texture list: skies, switches and animations are its own.
  auto wad = [](const std::vector<std::string>& textures, const std::string& skyFlat, const std::string& nukage1,
                const std::string& nukage3 = "NUKAGE3") {
    std::vector<Tex> list;
    for (const std::string& t : textures) list.push_back({t, {0}});
    return Join({Map("MAP01", {"STARTAN3"}, {{"FLOOR0_1", skyFlat}}), Map("MAP12", {"STARTAN3"}, {{"FLOOR0_1", "FLOOR0_1"}}),
                 {{"PNAMES", Pnames({"WALL00"})}, {"TEXTURE1", Textures(list)}, {"WALL00", Bytes(30, 'p')}},
                 Flats({"FLOOR0_1", skyFlat, nukage1, nukage3})});
  };
  const std::vector<std::string> all = {"STARTAN3", "SKY1", "SKY2", "SW1COMP", "SW2COMP", "WFALL1", "WFALL4"};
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
    auto outcome = Run(wad(all, "F_SKY1", "NUKAGE1"), wad(c.textures, c.skyFlat, c.nukage1, c.nukage3));
    ASSERT_EQ(::Checks::CountNew(outcome), 1u) << Texts(outcome);
    EXPECT_EQ(outcome.problems[0].type, c.type);
    EXPECT_NE(outcome.problems[0].text.find(c.says), std::string::npos) << outcome.problems[0].text;
  }
}

TEST_F(Checks, NamesTwiceInTheTextureListAndInPnames) {
  auto wad = [](const std::string& t2, const std::string& pname) {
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
  EXPECT_NE(outcome.problems[1].text.find("PNAMES names the patch WALL01 (was WALL02) 2 times (entries 1 2)"),
            std::string::npos);
  // DUP stood twice in TEXTURE1 already: told once, not counted.
  EXPECT_TRUE(outcome.problems[2].original);
  EXPECT_EQ(outcome.problems[2].text.rfind("already in the original: TEXTURE1 defines DUP twice: engines", 0), 0u);
  EXPECT_EQ(::Checks::CountNew(outcome), 2u);
}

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
  auto wad = [](const std::string& flat, char fill) {
    return Join({Flats({flat}, fill)});
  };
  std::vector<Lump> base = Join({Flats({"FLOOR1", "FLOOR2"}, 'b')});
  // Another picture under a name the base has: the pwad's hides the base's.
  auto differs = New(Run(wad("MYFLAT", 'x'), wad("FLOOR1", 'x'), {base}));
  ASSERT_EQ(differs.size(), 1u);
  EXPECT_EQ(differs[0].text,
            "the pwad now defines the flat FLOOR1 (was MYFLAT), which base0.wad defines differently: the pwad's hides "
            "base0.wad's wherever the name is used; choose a name that base0.wad does not define");
  // The same bytes: the same flat.
  EXPECT_EQ(New(Run(wad("MYFLAT", 'b'), wad("FLOOR2", 'b'), {base})).size(), 0u);
  // A base with no texture list leaves every built-in switch undefined: told once, in one line.
  auto outcome = Run(wad("MYFLAT", 'b'), wad("FLOOR2", 'b'), {base});
  ASSERT_EQ(outcome.problems.size(), 1u) << Texts(outcome);
  EXPECT_EQ(outcome.problems[0].text.rfind("already in the original: 80 of this kind (missing switch texture): "
                                           "SW1BRCOM, SW2BRCOM, SW1BRN1 and 77 more; the first: the texture "
                                           "SW1BRCOM of the switch SW1BRCOM/SW2BRCOM", 0),
            0u)
      << outcome.problems[0].text;
}

// A UDMF map and the text lumps that name textures, as one WAD.
std::vector<Lump> TextWad(const std::string& middle, const std::string& definition, const std::string& patchLump) {
  return {{"MAP01", ""},
          {"TEXTMAP", "namespace = \"zdoom\";\nsidedef { sector = 0; texturemiddle = \"" + middle +
                          "\"; }\nsidedef { sector = 0; texturetop = \"wallc\"; texturebottom = \"-\"; }\n"
                          "sector { texturefloor = \"FLATA\"; textureceiling = \"F_SKY1\"; }\n"},
          {"ENDMAP", ""},
          {"TEXTURES", "Texture \"" + definition +
                           "\", 64, 64 { Patch \"PATCHA\", 0, 0 }\nTexture WALLC, 64, 64 { }\nFlat FLATA, 64, 64 { }\n"},
          {"MAPINFO", "map MAP01 \"A\"\n{\n  sky1 = \"WALLC\"\n}\n"},
          {patchLump, Bytes(30, 'p')},
          {"F_START", ""},
          {"F_SKY1", Bytes(64, 'f')},
          {"F_END", ""}};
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
TEST_F(Checks, OneWalkOverBothVersionsReadsWhatTwoReadingsRead) {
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

// The uses of each map lump gathered with a share of each block made ahead
// (as a reading thread makes it) are those gathered from the bytes alone:
// for blocks that cut records anywhere, for more lumps in a block and more
// names in a lump than a block's share holds.
TEST_F(Checks, GatheringAheadGathersWhatTheBytesAloneGive) {
  std::vector<std::vector<Lump>> parts;
  for (int m = 0; m < 70; ++m)
    parts.push_back(Map("MAP" + std::to_string(10 + m), {"STEP1", "W" + std::to_string(m % 7), "step1", "-"},
                        {{"FLOOR0_1", "F" + std::to_string(m % 3)}}));
  std::vector<std::string> many;
  for (int i = 0; i < 1500; ++i) many.push_back("T" + std::to_string(i % 700) + (i % 3 == 0 ? "x" : ""));
  parts.push_back(Map("MAP90", many, {{"FLOOR0_1", "FLOOR0_1"}, {"F_SKY1", "FLOOR0_1"}}));  // a name twice in a record
  std::vector<Lump> lumps;
  for (const auto& p : parts) lumps.insert(lumps.end(), p.begin(), p.end());
  const Bytes original = BuildWad(lumps);
  Read one;
  ReadWad(original, original, one, "many.wad");
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(original.data()), original.size());
  auto uses = [](const Resources::Gathering& g) {
    std::string out;
    for (const Resources::Gathering::Lump& l : g.lumps) {
      out += "\nlump " + std::to_string(l.entry) + (l.whole ? "" : " (not whole)");
      Resources::ForEachGathered(g, l, [&](const Resources::GatheredUse& u) {
        out += " " + Resources::NameText(u.name) + "*" + std::to_string(u.count) + "@" + std::to_string(u.first);
      });
    }
    return out;
  };
  Resources::Gathering alone;
  Resources::PlanGathering(alone, one.layout);
  Resources::Gather(alone, 0, bytes);
  ASSERT_EQ(alone.lumps.size(), 142u);
  for (std::size_t piece : {std::size_t{29}, std::size_t{1000}, std::size_t{4096}, std::size_t{61440}, bytes.size()}) {
    SCOPED_TRACE("blocks of " + std::to_string(piece));
    Resources::Gathering g;
    Resources::PlanGathering(g, one.layout);
    Resources::GatheredBlock block = Resources::GatheredBlock::Make();
    std::size_t merged = 0;
    bool filled = false;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const auto part = bytes.subspan(at, std::min(piece, bytes.size() - at));
      Resources::GatherAhead(g, at, part, block);
      merged += block.parts.size();
      filled = filled || block.uses.size() == block.uses.capacity() || block.parts.size() == block.parts.capacity();
      Resources::Gather(g, at, part, &block);
    }
    EXPECT_EQ(uses(g), uses(alone));
    EXPECT_GT(merged, 0u);
    EXPECT_TRUE(filled || piece < 61440) << "a block's share never filled";
  }
  Files::CloseFile(one.file);
  Files::CloseFile(one.beforeFile);
}

TEST_F(Checks, ReadsTheNamesOfTextLumpsWithTheRenamesMade) {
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

TEST_F(Checks, ATextLumpThatDoesNotParseNamesNothing) {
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
    for (const auto& p : Run(original, c.result).problems)
      if (p.holder.find("TEXTMAP") != std::string::npos || p.holder.find("TEXTURES") != std::string::npos)
        got += std::string(::Checks::TypeText(p.type)) + ": " + p.text + "\n";
    EXPECT_EQ(got, c.problems) << c.what;
  }
  // A name missing in the original already does not count against the rename:
  // unknown without a base, told as such with one.
  std::vector<Lump> broken = TextWad("NOWHERE", "WALLA", "PATCHA");
  auto alone = Run(broken, broken);
  EXPECT_EQ(::Checks::CountNew(alone), 0u);
  EXPECT_GT(alone.unknownInOriginal, 0u);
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
