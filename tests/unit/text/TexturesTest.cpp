// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the grammar of TEXTURES: the names of its definitions and pieces,
// each definition with its numbers and normalized properties, and the
// problems that stop a lump.
#include "text/Textures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextFields.h"

namespace {

using namespace text_fields;

TEST(Textures, NamesDefinitionsAndTheirPatches) {
  // The word Patch also appears as a string after Blend, where it is a property's value and must
  // not start a piece. The word optional before BIGDOOR9 is a modifier and must not be taken for
  // the name.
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
  // Scales are kept as normalized text, not as numbers, so the default is the string "1" and is
  // left out of the line.
  if (d.xScale != "1" || d.yScale != "1") s += " scale " + d.xScale + "x" + d.yScale;
  if (!d.properties.empty()) s += " {" + d.properties + "}";
  for (const Text::Piece& p : d.pieces) {
    s += "; " + std::string(p.keyword) + " " + p.name + " " + std::to_string(p.x) + "," + std::to_string(p.y);
    if (!p.properties.empty()) s += " {" + p.properties + "}";
  }
  return s;
}

// Reads the lump in pieces of `chunk` bytes and collects the definitions; the names, handed to the
// other callback, are dropped. A lump that does not parse fails the test with its line and reason,
// but the function still returns what it collected, so callers check sizes before indexing where
// that matters.
std::vector<Text::Definition> DefinitionsOf(const std::string& lump, std::size_t chunk = Text::chunkBytes) {
  std::vector<Text::Definition> defs;
  Text::Problem problem;
  EXPECT_EQ(Text::Read(LumpKind::textures, lump.size(), Text::ReaderOf(lump), [](Text::Field&&) {},
                       [&defs](Text::Definition&& d) { defs.push_back(std::move(d)); }, problem, chunk),
            Text::Outcome::parsed)
      << "line " << problem.line << ": " << problem.text;
  return defs;
}

TEST(Textures, HandsOutEachDefinitionWithItsNumbers) {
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
  // Numbers lose idle zeros and a plus sign: 2.0 becomes 2, 02.50 becomes 2.5, +8 becomes 8.
  // Keywords and simple strings turn to bare lower case, while the translation, which is not one
  // simple word, keeps its quotes. A comma is a token of its own, hence "16 , 52". In "Graphic
  // optional, 320" the comma makes optional the name itself.
  const std::vector<std::string> want = {
      "texture definition STARTAN3 128x128 line 1 scale 2x2.5 {worldpanning}; "
      "patch STARTAN3 0,0 {translation \"0:255=%[0,0,0]:[1,1,1]\" blend patch , 0.5}; patch RW1_2 -64,8",
      "walltexture definition BIGDOOR9 64x64 line 9; graphic textures/door.png 0,0 {flipx}",
      "flat definition my\"flat 64x64 line 10",
      "sprite definition PLAYA1 32x56 line 11 {offset 16 , 52}; sprite PLAYB1 0,0",
      "graphic definition optional 320x200 line 12",
  };
  // Chunks of 1, 3 and 7 bytes split tokens, escapes and comments across reads; the definitions
  // and their line numbers must come out the same as with the usual size.
  for (std::size_t chunk : {Text::chunkBytes, std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
    std::vector<std::string> got;
    for (const Text::Definition& d : DefinitionsOf(lump, chunk)) got.push_back(Shown(d));
    EXPECT_EQ(got, want) << "chunks of " << chunk;
  }
  // The reading of names gives the same names as the definitions: a definition's name, then its pieces'.
  std::vector<std::string> names;
  for (const Text::Field& f : ReadOk(LumpKind::textures, lump)) names.push_back(f.value);
  // P9 comes from the define block: its patch is a name to report, yet the block yields no
  // definition, so it is missing from `want`.
  EXPECT_EQ(names, (std::vector<std::string>{"STARTAN3", "STARTAN3", "RW1_2", "BIGDOOR9", "textures/door.png", "my\"flat",
                                             "PLAYA1", "PLAYB1", "optional", "P9"}));
}

// Property blocks that say one thing in other spellings have one text; others differ.
TEST(Textures, PropertiesAreComparedAsNormalizedText) {
  struct Case {
    std::string a, b;
    bool same;
  };
  // Case, quotes around a simple word, comments, line breaks and the spelling of a number do not
  // count. The order of properties does, and a string with a space in it stays apart from two bare
  // words.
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
  // Puts the same properties on a definition and on its one piece, so that one lump tests the
  // normalizing of both. With an unexpected number of definitions or pieces it returns two empty
  // texts rather than index past the end.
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
  // The two blocks differ in their last word alone, after more than 3400 characters, so a text
  // made from the start of the block would not tell them apart.
  auto [longA, pieceA] = texts("Translation \"" + many + "\" " + std::string(400, 'q') + " a");
  auto [longB, pieceB] = texts("Translation \"" + many + "\" " + std::string(400, 'q') + " b");
  // The limit has 24 bytes of room over propertyBytes, for the definition's text and the piece's
  // alike.
  EXPECT_LE(longA.size(), Text::propertyBytes + 24);
  EXPECT_LE(pieceA.size(), Text::propertyBytes + 24);
  EXPECT_NE(longA, longB);
  EXPECT_NE(pieceA, pieceB);
}

TEST(Textures, ALumpThatDoesNotParseGivesItsLineAndNoNames) {
  // Problems quote the keyword as the lump spells it, Texture or flat, unlike the places of names,
  // which are in lower case. A quoted "0" is no number, and 6.4 is no whole one; 99999999999 is
  // whole but does not fit, and so has a message of its own. In the last case optional is taken as
  // the modifier, since no comma follows it, and the name is then missing.
  ExpectProblems({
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
  });
}

}  // namespace
