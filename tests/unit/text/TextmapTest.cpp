// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the grammar of TEXTMAP: the names it puts in a UDMF map, and the
// problems that stop a lump.
#include "text/Textmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextFields.h"

namespace {

using namespace text_fields;

TEST(Textmap, NamesAreTheTextureKeysOfSidedefsAndSectors) {
  // NOTME stands where a plain search for the key would find it but the grammar must not: in both
  // kinds of comment, inside a string value, and under a texture key of a linedef, whose keys give
  // no names.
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
  // A row holds the token as it stands in the lump, its place, the class of the name and the value
  // with escapes undone. Sidedefs and sectors are counted apart, from 0, and the key is told in
  // lower case, so TextureTop becomes "sidedef 0 texturetop".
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

TEST(Textmap, ALumpThatDoesNotParseGivesItsLineAndNoNames) {
  ExpectProblems({
      {LumpKind::textmap, "sidedef {\n texturetop = \"X\";\n", 1, "the block that begins here never ends"},
      {LumpKind::textmap, "sidedef {\n texturetop = \"X\"\n}\n", 3, "\";\" expected after the value of \"texturetop\", not \"}\""},
      {LumpKind::textmap, "sidedef { sidedef { } }", 1, "\"=\" expected after \"sidedef\", not \"{\""},
      {LumpKind::textmap, "namespace \"doom\";", 1, "\"=\" or \"{\" expected after \"namespace\", not the string \"doom\""},
      {LumpKind::textmap, "x = ;", 1, "a value expected after \"x =\", not \";\""},
      {LumpKind::textmap, "\n\n}", 3, "a key or a block expected, not \"}\""},
  });
}

}  // namespace
