// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the grammar of MAPINFO and ZMAPINFO: the skies, and the problems
// that stop a lump.
#include "text/Mapinfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextFields.h"

namespace {

using namespace text_fields;

TEST(Mapinfo, NamesTheSkies) {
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

TEST(Mapinfo, ALumpThatDoesNotParseGivesItsLineAndNoNames) {
  ExpectProblems({
      {LumpKind::mapinfo, "map MAP01 \"x\" {\n sky1 = \n}", 3, "sky1 without a name (\"}\" follows)"},
  });
}

}  // namespace
