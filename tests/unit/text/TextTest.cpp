// Tests of the text lump unit: the names each grammar puts in TEXTMAP,
// TEXTURES, ANIMDEFS and MAPINFO, the problems that stop a lump, and the
// rewriter's exact bytes.
#include "text/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Text::LumpKind;
using Wad::NameClass;

// A field as the tests expect it: its token as it stands in the lump, where, and of which kind.
struct Want {
  std::string token;
  std::string where;  // Describe()
  NameClass nameClass;
  std::string value;
};

std::vector<Text::Field> ReadOk(LumpKind kind, const std::string& lump) {
  std::vector<Text::Field> fields;
  Text::Problem problem;
  EXPECT_TRUE(Text::Read(kind, lump, fields, problem)) << "line " << problem.line << ": " << problem.text;
  return fields;
}

void Expect(const std::string& lump, const std::vector<Text::Field>& fields, const std::vector<Want>& wants) {
  ASSERT_EQ(fields.size(), wants.size());
  for (std::size_t i = 0; i < wants.size(); ++i) {
    const Text::Field& f = fields[i];
    EXPECT_EQ(lump.substr(f.start, f.end - f.start), wants[i].token) << i;
    EXPECT_EQ(Text::Describe(f), wants[i].where) << i;
    EXPECT_EQ(f.nameClass, wants[i].nameClass) << i;
    EXPECT_EQ(f.value, wants[i].value) << i;
    EXPECT_EQ(f.quoted, wants[i].token[0] == '"') << i;
  }
}

TEST(Text, TextmapNamesAreTheTextureKeysOfSidedefsAndSectors) {
  const std::string lump =
      "// a comment that says texturetop = \"NOTME\";\n"
      "namespace = \"zdoom\";\n"
      "comment = \"texturetop = \\\"NOTME\\\"; and a \\\\\";\n"
      "linedef { v1 = 0; v2 = 1; sidefront = 0; texturetop = \"NOTME\"; }\n"
      "sidedef\n{\n  sector = 0;\n  texturemiddle = \"STARTAN3\"; /* texturebottom = \"NOTME\"; */\n"
      "  TextureTop=\"startan3x\";texturebottom = \"-\";\n}\n"
      "sidedef { offsetx = -8; texturetop = \"ST\\\"AR\"; }\n"
      "sector { heightfloor = 0; texturefloor = \"FLOOR0_1\"; textureceiling = \"F_SKY1\"; lightlevel = 160; }\n"
      "sector { texturefloor = \"flat\\\\1\"; textureceiling = SKY1; }\n";
  Expect(lump, ReadOk(LumpKind::textmap, lump),
         {
             {"\"STARTAN3\"", "sidedef 0 texturemiddle", NameClass::textures, "STARTAN3"},
             {"\"startan3x\"", "sidedef 0 texturetop", NameClass::textures, "startan3x"},
             {"\"-\"", "sidedef 0 texturebottom", NameClass::textures, "-"},
             {"\"ST\\\"AR\"", "sidedef 1 texturetop", NameClass::textures, "ST\"AR"},
             {"\"FLOOR0_1\"", "sector 0 texturefloor", NameClass::flats, "FLOOR0_1"},
             {"\"F_SKY1\"", "sector 0 textureceiling", NameClass::flats, "F_SKY1"},
             {"\"flat\\\\1\"", "sector 1 texturefloor", NameClass::flats, "flat\\1"},
             // SKY1, bare, is no string: the grammar has no name there.
         });
}

TEST(Text, TexturesNamesDefinitionsAndTheirPatches) {
  const std::string lump =
      "// TEXTURES of a test\n"
      "Texture \"STARTAN3\", 128, 128\n{\n  XScale 2.0\n"
      "  Patch \"STARTAN3\", 0, 0 { Translation \"0:255=%[0,0,0]:[1,1,1]\" Blend \"Patch\", 0.5 }\n"
      "  Patch RW1_2, 64, 0\n}\n"
      "WallTexture optional BIGDOOR9, 64, 64 { Graphic \"textures/door.png\", 0, 0 }\n"
      "flat \"myflat\", 64, 64 { Patch \"FLOOR0_1\", 0, 0 }\n"
      "Sprite PLAYA1, 32, 56 { Offset 16, 52 Sprite PLAYB1, 0, 0 }\n"
      "Graphic TITLEPIC, 320, 200 { }\n"
      "/* Texture NOTME, 1, 1 { Patch NOTME, 0, 0 } */\n";
  Expect(lump, ReadOk(LumpKind::textures, lump),
         {
             {"\"STARTAN3\"", "line 2 texture definition", NameClass::textures, "STARTAN3"},
             {"\"STARTAN3\"", "line 5 patch", NameClass::patches, "STARTAN3"},
             {"RW1_2", "line 6 patch", NameClass::patches, "RW1_2"},
             {"BIGDOOR9", "line 8 walltexture definition", NameClass::textures, "BIGDOOR9"},
             {"\"textures/door.png\"", "line 8 patch", NameClass::patches, "textures/door.png"},
             {"\"myflat\"", "line 9 flat definition", NameClass::flats, "myflat"},
             {"\"FLOOR0_1\"", "line 9 patch", NameClass::patches, "FLOOR0_1"},
             {"PLAYA1", "line 10 sprite definition", NameClass::lumps, "PLAYA1"},
             {"PLAYB1", "line 10 patch", NameClass::patches, "PLAYB1"},
             {"TITLEPIC", "line 11 graphic definition", NameClass::patches, "TITLEPIC"},
         });
}

// A definition as one line: what, name, size, scale, properties; then its pieces.
std::string Shown(const Text::Definition& d) {
  std::string s = std::string(d.what) + " " + d.name + " " + std::to_string(d.width) + "x" + std::to_string(d.height) +
                  " line " + std::to_string(d.line);
  if (d.xScale != "1" || d.yScale != "1") s += " scale " + d.xScale + "x" + d.yScale;
  if (!d.properties.empty()) s += " {" + d.properties + "}";
  for (const Text::Piece& p : d.pieces) {
    s += "; " + std::string(p.keyword) + " " + p.name + " " + std::to_string(p.x) + "," + std::to_string(p.y);
    if (!p.properties.empty()) s += " {" + p.properties + "}";
  }
  return s;
}

std::vector<Text::Definition> DefinitionsOf(const std::string& lump, std::size_t chunk = Text::chunkBytes) {
  std::vector<Text::Definition> defs;
  Text::Problem problem;
  EXPECT_EQ(Text::Read(LumpKind::textures, lump.size(), Text::ReaderOf(lump), [](Text::Field&&) {},
                       [&defs](Text::Definition&& d) { defs.push_back(std::move(d)); }, problem, chunk),
            Text::Outcome::parsed)
      << "line " << problem.line << ": " << problem.text;
  return defs;
}

TEST(Text, TexturesHandsOutEachDefinitionWithItsNumbers) {
  const std::string lump =
      "Texture \"STARTAN3\", 128, 128\n{\n  XScale 2.0\n  yscale 02.50\n  WorldPanning\n"
      "  Patch \"STARTAN3\", 0, 0 { Translation \"0:255=%[0,0,0]:[1,1,1]\" Blend \"Patch\", 0.5 }\n"
      "  Patch RW1_2, -64, +8\n}\n"
      "WallTexture optional BIGDOOR9, 64, 64 { Graphic \"textures/door.png\", 0, 0 { FlipX } }\n"
      "flat \"my\\\"flat\", 64, 64\n"
      "Sprite PLAYA1, 32, 56 { Offset 16, 52 Sprite PLAYB1, 0, 0 }\n"
      "Graphic optional, 320, 200 { }\n"
      "define NOTME 64 64 { patch P9 }\n"
      "/* Texture NOTME, 1, 1 { Patch NOTME, 0, 0 } */\n";
  const std::vector<std::string> want = {
      "texture definition STARTAN3 128x128 line 1 scale 2x2.5 {worldpanning}; "
      "patch STARTAN3 0,0 {translation \"0:255=%[0,0,0]:[1,1,1]\" blend patch , 0.5}; patch RW1_2 -64,8",
      "walltexture definition BIGDOOR9 64x64 line 9; graphic textures/door.png 0,0 {flipx}",
      "flat definition my\"flat 64x64 line 10",
      "sprite definition PLAYA1 32x56 line 11 {offset 16 , 52}; sprite PLAYB1 0,0",
      "graphic definition optional 320x200 line 12",
  };
  for (std::size_t chunk : {Text::chunkBytes, std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
    std::vector<std::string> got;
    for (const Text::Definition& d : DefinitionsOf(lump, chunk)) got.push_back(Shown(d));
    EXPECT_EQ(got, want) << "chunks of " << chunk;
  }
  // The reading of names gives the same names as the definitions: a definition's name, then its pieces'.
  std::vector<std::string> names;
  for (const Text::Field& f : ReadOk(LumpKind::textures, lump)) names.push_back(f.value);
  EXPECT_EQ(names, (std::vector<std::string>{"STARTAN3", "STARTAN3", "RW1_2", "BIGDOOR9", "textures/door.png", "my\"flat",
                                             "PLAYA1", "PLAYB1", "optional", "P9"}));
}

// Property blocks that say one thing in other spellings have one text; others differ.
TEST(Text, TexturesPropertiesAreComparedAsNormalizedText) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"FlipX", "flipx", true},
      {"Style \"Add\"", "style add", true},
      {"Alpha 0.50", "Alpha .5", true},
      {"Rotate 90 /* a comment */", "Rotate\n+90", true},
      {"Blend \"ff0000\", 0.5", "Blend \"FF0000\" , 0.5", true},
      {"Alpha 0.5", "Alpha 0.6", false},
      {"FlipX Rotate 90", "Rotate 90 FlipX", false},
      {"Translation \"0:255=%[0,0,0]:[1,1,1]\"", "Translation \"0:255=%[0,0,0]:[1,1,2]\"", false},
      {"FlipX", "", false},
      {"Blend \"a b\"", "Blend a b", false},
  };
  auto texts = [](const std::string& props) {
    const std::string lump = "Texture T, 8, 8 { " + props + " Patch P, 0, 0 { " + props + " } }";
    std::vector<Text::Definition> defs = DefinitionsOf(lump);
    EXPECT_EQ(defs.size(), 1u) << lump;
    if (defs.size() != 1 || defs[0].pieces.size() != 1) return std::pair<std::string, std::string>{};
    return std::pair{defs[0].properties, defs[0].pieces[0].properties};
  };
  for (const Case& c : cases) {
    auto [ta, pa] = texts(c.a);
    auto [tb, pb] = texts(c.b);
    EXPECT_EQ(ta == tb, c.same) << c.a << " | " << c.b << ": " << ta << " | " << tb;
    EXPECT_EQ(pa == pb, c.same) << c.a << " | " << c.b << ": " << pa << " | " << pb;
  }
  // A long block costs a bounded text, and what tells two apart past its start still does.
  const std::string many(3000, 'x');
  auto [longA, pieceA] = texts("Translation \"" + many + "\" " + std::string(400, 'q') + " a");
  auto [longB, pieceB] = texts("Translation \"" + many + "\" " + std::string(400, 'q') + " b");
  EXPECT_LE(longA.size(), Text::propertyBytes + 24);
  EXPECT_LE(pieceA.size(), Text::propertyBytes + 24);
  EXPECT_NE(longA, longB);
  EXPECT_NE(pieceA, pieceB);
}

TEST(Text, AnimdefsNamesAnimationsSwitchesAndTheRest) {
  const std::string lump =
      "flat NUKAGE1 range NUKAGE3 tics 8\n"
      "texture optional \"SLADRIP1\" pic 1 tics 4 pic SLADRIP3 rand 2 5\n"
      "switch doom 1 SW1BRCOM on sound switches/normbutn pic SW2BRCOM tics 0 off pic SW1BRCOM tics 0\n"
      "warp flat FWATER1\nwarp2 texture WFALL1 allowdecals\n"
      "cameratexture CAMTEX 128 128 fit 64 64\n"
      "animateddoor BIGDOOR2 opensound doors/open closesound doors/close pic BIGDOOR3 tics 5\n"
      "// flat NOTME range NOTME2 tics 1\n";
  Expect(lump, ReadOk(LumpKind::animdefs, lump),
         {
             {"NUKAGE1", "line 1 flat animation", NameClass::flats, "NUKAGE1"},
             {"NUKAGE3", "line 1 range", NameClass::flats, "NUKAGE3"},
             {"\"SLADRIP1\"", "line 2 texture animation", NameClass::textures, "SLADRIP1"},
             {"SLADRIP3", "line 2 pic", NameClass::textures, "SLADRIP3"},
             {"SW1BRCOM", "line 3 switch", NameClass::textures, "SW1BRCOM"},
             {"SW2BRCOM", "line 3 pic", NameClass::textures, "SW2BRCOM"},
             {"SW1BRCOM", "line 3 pic", NameClass::textures, "SW1BRCOM"},
             {"FWATER1", "line 4 warp", NameClass::flats, "FWATER1"},
             {"WFALL1", "line 5 warp", NameClass::textures, "WFALL1"},
             {"CAMTEX", "line 6 cameratexture", NameClass::textures, "CAMTEX"},
             {"BIGDOOR2", "line 7 animateddoor", NameClass::textures, "BIGDOOR2"},
             {"BIGDOOR3", "line 7 pic", NameClass::textures, "BIGDOOR3"},
         });
}

TEST(Text, MapinfoNamesTheSkies) {
  const std::string lump =
      "map MAP01 \"Entryway\"\n{\n  sky1 = \"SKY1\"\n  music = \"sky1\"\n  Sky2 = SKY2, 0.5\n  next = \"MAP02\"\n}\n"
      "map E1M1 \"Old style\"\nsky1 SKY3 0\nmusic sky1\n";
  Expect(lump, ReadOk(LumpKind::mapinfo, lump),
         {
             {"\"SKY1\"", "line 3 sky1", NameClass::textures, "SKY1"},
             {"SKY2", "line 5 sky2", NameClass::textures, "SKY2"},
             {"SKY3", "line 9 sky1", NameClass::textures, "SKY3"},
         });
}

TEST(Text, ALumpThatDoesNotParseGivesItsLineAndNoNames) {
  struct Case {
    LumpKind kind;
    std::string lump;
    std::uint64_t line;
    std::string text;
  };
  const std::vector<Case> cases = {
      {LumpKind::textmap, "sidedef {\n texturetop = \"STARTAN3;\n}\n", 2, "a string that never ends"},
      {LumpKind::textmap, "namespace = \"doom\";\n/* open\n\nsidedef { }", 2, "a comment that never ends"},
      {LumpKind::textmap, "sidedef {\n texturetop = \"X\";\n", 1, "the block that begins here never ends"},
      {LumpKind::textmap, "sidedef {\n texturetop = \"X\"\n}\n", 3, "\";\" expected after the value of \"texturetop\", not \"}\""},
      {LumpKind::textmap, "sidedef { sidedef { } }", 1, "\"=\" expected after \"sidedef\", not \"{\""},
      {LumpKind::textmap, "namespace \"doom\";", 1, "\"=\" or \"{\" expected after \"namespace\", not the string \"doom\""},
      {LumpKind::textmap, "x = ;", 1, "a value expected after \"x =\", not \";\""},
      {LumpKind::textmap, "\n\n}", 3, "a key or a block expected, not \"}\""},
      {LumpKind::textures, "Texture A, 1, 1 {\n Patch B, 0, 0\n", 1, "the block that begins here never ends"},
      {LumpKind::textures, "Texture A, 1, 1 { }\n}\n", 2, "a \"}\" without its \"{\""},
      {LumpKind::textures, "Texture A, 1, 1 { Patch }", 1, "Patch without a name (\"}\" follows)"},
      {LumpKind::textures, "Texture A 1, 1 { }", 1, "\",\" expected after Texture \"A\", not \"1\""},
      {LumpKind::textures, "Texture A,\n x, 1", 2, "a whole number expected for the width of Texture \"A\", not \"x\""},
      {LumpKind::textures, "flat \"F\", 64, 6.4", 1, "a whole number expected for the height of flat \"F\", not \"6.4\""},
      {LumpKind::textures, "Texture A, 99999999999, 1", 1, "\"99999999999\" is out of range for the width of Texture \"A\""},
      {LumpKind::textures, "Texture A, 1, 1 { Patch B, 0 }", 1,
       "\",\" expected after the x offset of Patch \"B\", not \"}\""},
      {LumpKind::textures, "Texture A, 1, 1 { Patch B, 0, \"0\" }", 1,
       "a whole number expected for the y offset of Patch \"B\", not the string \"0\""},
      {LumpKind::textures, "Texture A, 1, 1 {\n XScale big }", 2, "a number expected after XScale, not \"big\""},
      {LumpKind::textures, "Texture A, 1, 1 { Patch B, 0, 0 {\n FlipX }", 1, "the block that begins here never ends"},
      {LumpKind::textures, "Texture optional", 1, "Texture without a name (the end of the lump follows)"},
      {LumpKind::animdefs, "flat NUKAGE1 range", 1, "range without a name (the end of the lump follows)"},
      {LumpKind::animdefs, "switch SW1 on pic \"SW2\n tics 0", 1, "a string that never ends"},
      {LumpKind::mapinfo, "map MAP01 \"x\" {\n sky1 = \n}", 3, "sky1 without a name (\"}\" follows)"},
  };
  for (const Case& c : cases) {
    std::vector<Text::Field> fields{Text::Field{}};
    Text::Problem problem;
    EXPECT_FALSE(Text::Read(c.kind, c.lump, fields, problem)) << c.lump;
    EXPECT_TRUE(fields.empty()) << c.lump;
    EXPECT_EQ(problem.line, c.line) << c.lump;
    EXPECT_EQ(problem.text, c.text) << c.lump;
    std::string result = "junk";
    EXPECT_FALSE(Text::Rewrite(c.kind, c.lump, {{"X", "Y"}}, result, problem)) << c.lump;
    EXPECT_EQ(result, c.lump) << "a lump that does not parse is left unchanged";
  }
}

TEST(Text, RewriteRenamesWholeNamesInListOrderAndKeepsEveryOtherByte) {
  struct Case {
    const char* what;
    LumpKind kind;
    std::string lump;
    std::vector<Text::Pair> pairs;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"whole names, case ignored, the list's case written, quotes kept", LumpKind::textmap,
       "sidedef{texturetop=\"startan3\";texturemiddle=\"STARTAN3X\";texturebottom = \"STARTAN3\" ; // STARTAN3\n}",
       {{"STARTAN3", "brick7"}},
       "sidedef{texturetop=\"brick7\";texturemiddle=\"STARTAN3X\";texturebottom = \"brick7\" ; // STARTAN3\n}"},
      {"pairs chain in list order", LumpKind::textmap, "sector{texturefloor=\"A\";textureceiling=\"B\";}",
       {{"A", "B"}, {"B", "CCCCCCCC"}}, "sector{texturefloor=\"CCCCCCCC\";textureceiling=\"CCCCCCCC\";}"},
      {"in the other order each is renamed once", LumpKind::textmap, "sector{texturefloor=\"A\";textureceiling=\"B\";}",
       {{"B", "CCCCCCCC"}, {"A", "B"}}, "sector{texturefloor=\"B\";textureceiling=\"CCCCCCCC\";}"},
      {"a name renamed back and forth follows the list to its end", LumpKind::textmap,
       "sector{texturefloor=\"A\";textureceiling=\"b\";}", {{"A", "B"}, {"b", "a"}, {"A", "C"}, {"c", "c"}},
       "sector{texturefloor=\"c\";textureceiling=\"c\";}"},
      {"a string with escapes, and a new name that needs them", LumpKind::textmap,
       "sidedef{texturetop=\"A\\\\B\";}", {{"A\\B", "Q\"R"}}, "sidedef{texturetop=\"Q\\\"R\";}"},
      {"bare stays bare, and is quoted where a blank would split it", LumpKind::textures,
       "Texture OLD, 64, 64 { Patch OLD, 0, 0 }\nTexture \"old\", 8, 8 {}",
       {{"old", "NEW ONE"}}, "Texture \"NEW ONE\", 64, 64 { Patch \"NEW ONE\", 0, 0 }\nTexture \"NEW ONE\", 8, 8 {}"},
      {"a frame number stays a number", LumpKind::animdefs, "texture SLADRIP1 pic 1 tics 4 pic SLADRIP3 tics 4",
       {{"SLADRIP3", "1"}, {"SLADRIP1", "DRIP"}}, "texture DRIP pic 1 tics 4 pic \"1\" tics 4"},
      {"the skies, and nothing that is not one", LumpKind::mapinfo, "map MAP01 \"SKY1\" { sky1 = \"SKY1\" music = \"SKY1\" }",
       {{"SKY1", "MYSKY"}}, "map MAP01 \"SKY1\" { sky1 = \"MYSKY\" music = \"SKY1\" }"},
  };
  for (const Case& c : cases) {
    std::string result;
    Text::Problem problem;
    EXPECT_TRUE(Text::Rewrite(c.kind, c.lump, c.pairs, result, problem)) << c.what << ": " << problem.text;
    EXPECT_EQ(result, c.want) << c.what;
  }
}

TEST(Text, ApplyTellsWhichPairTookWhichField) {
  const std::string lump = "sidedef{texturetop=\"A\";texturemiddle=\"b\";texturebottom=\"C\";}";
  std::vector<Text::Field> fields = ReadOk(LumpKind::textmap, lump);
  std::vector<std::vector<std::size_t>> taken;
  std::vector<Text::Edit> edits = Text::Apply(fields, {{"B", "A"}, {"A", "LONGER_1"}, {"Z", "Y"}}, taken);
  EXPECT_EQ(taken, (std::vector<std::vector<std::size_t>>{{1}, {0, 1}, {}}));
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0].token, "\"LONGER_1\"");
  EXPECT_EQ(edits[1].token, "\"LONGER_1\"");
  EXPECT_EQ(Text::Splice(lump, edits), "sidedef{texturetop=\"LONGER_1\";texturemiddle=\"LONGER_1\";texturebottom=\"C\";}");
}

TEST(Text, KnowsTheTextLumpsByName) {
  auto name = [](const char* n) {
    std::array<char, 8> a{};
    for (std::size_t i = 0; n[i] != 0 && i < 8; ++i) a[i] = n[i];
    return a;
  };
  EXPECT_EQ(Text::KindOfLump(name("TEXTMAP"), true), LumpKind::textmap);
  EXPECT_EQ(Text::KindOfLump(name("TEXTMAP"), false), LumpKind::none);
  EXPECT_EQ(Text::KindOfLump(name("textures"), false), LumpKind::textures);
  EXPECT_EQ(Text::KindOfLump(name("TEXTURES"), true), LumpKind::none);
  EXPECT_EQ(Text::KindOfLump(name("ANIMDEFS"), false), LumpKind::animdefs);
  EXPECT_EQ(Text::KindOfLump(name("ZMAPINFO"), false), LumpKind::mapinfo);
  EXPECT_EQ(Text::KindOfLump(name("MAPINFO"), false), LumpKind::mapinfo);
  EXPECT_EQ(Text::KindOfLump(name("TEXTURE1"), false), LumpKind::none);
}

}  // namespace
