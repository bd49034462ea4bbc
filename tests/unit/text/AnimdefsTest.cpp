// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the grammar of ANIMDEFS: the names it puts in the lump, and the
// problems that stop a lump.
#include "text/Animdefs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextFields.h"

namespace {

using namespace text_fields;

// ReadOk gives the fields of the lump and Expect holds them against a list of token, place, class
// and value. Sounds, tics, sizes, a frame number and a commented-out flat stand among the names
// but have no entry in the list.
TEST(Animdefs, NamesAnimationsSwitchesAndTheRest) {
  const std::string lump =
      "flat NUKAGE1 range NUKAGE3 tics 8\n"
      "texture optional \"SLADRIP1\" pic 1 tics 4 pic SLADRIP3 rand 2 5\n"
      "switch doom 1 SW1BRCOM on sound switches/normbutn pic SW2BRCOM tics 0 off pic SW1BRCOM tics 0\n"
      "warp flat FWATER1\nwarp2 texture WFALL1 allowdecals\n"
      "cameratexture CAMTEX 128 128 fit 64 64\n"
      "animateddoor BIGDOOR2 opensound doors/open closesound doors/close pic BIGDOOR3 tics 5\n"
      "// flat NOTME range NOTME2 tics 1\n";
  // The first column keeps the quotes of the token and the last drops them, so the two differ only
  // for SLADRIP1. A warp2 is reported as a warp.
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

TEST(Animdefs, ALumpThatDoesNotParseGivesItsLineAndNoNames) {
  ExpectProblems({
      {LumpKind::animdefs, "flat NUKAGE1 range", 1, "range without a name (the end of the lump follows)"},
  });
}

}  // namespace
