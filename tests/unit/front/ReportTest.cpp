// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the WAD report: what it accepts as a name field, and the warnings
// it gives after a pass, on a small WAD built in memory.
#include "front/Report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ReportFixture.h"

namespace report_test {
namespace {

using report_fixture::N8;

class Report : public report_fixture::ReportFixture {};

struct WarningCase {
  const char* what;
  const char* from;
  const char* to;
  std::vector<int> taken;  // positions, by the index below
  std::vector<std::string> warnings;
};

TEST_F(Report, WarnsOfWhatEnginesMayNotSurvive) {
  // The places a case's positions name: the switch side's upper texture, the
  // first and second texture names, data inside the flat, the plain side's
  // middle, the flat's directory entry, more data inside the flat.
  const std::uint64_t places[] = {Side(0, 0), Texture(0), Texture(1), wad.at[5] + 8, Side(1, 2), wad.entry[5],
                                  wad.at[5] + 24};
  const WarningCase cases[] = {
      {"a name found nowhere", "NOTHERE", "X", {}, {"NOTHERE (line 7 of list.txt) is found nowhere"}},
      // What engines look up by name, and names twice in the texture list,
      // are the checks of the result's business, after the last pass.
      {"a switch texture renamed", "SW1BRCOM", "SW1ZZZZ", {0, 1}, {}},
      {"two textures of TEXTURE1 now share a name", "STONE2", "sw1brcom", {2}, {}},
      {"a replacement inside a lump's data", "ABC", "DEF", {3},
       {"the replacement of ABC lies outside any name field, the first at 0x000000DA (data in FLOOR1); "
        "--where shows them, --fields-only leaves them alone"}},
      {"one of two replacements inside data", "ABC", "DEF", {4, 3},
       {"1 of the 2 replacements of ABC lies outside any name field, the first at 0x000000DA (data in FLOOR1); "
        "--where shows them, --fields-only leaves them alone"}},
      {"two of three replacements inside data", "ABC", "DEF", {4, 3, 6},
       {"2 of the 3 replacements of ABC lie outside any name field, the first at 0x000000DA (data in FLOOR1); "
        "--where shows them, --fields-only leaves them alone"}},
      {"every replacement inside data", "ABC", "DEF", {3, 6},
       {"all 2 replacements of ABC lie outside any name field, the first at 0x000000DA (data in FLOOR1); "
        "--where shows them, --fields-only leaves them alone"}},
      {"two directory entries now share a name", "FLOOR1", "texture1", {5},
       {"after FLOOR1 -> texture1, two directory entries share the name TEXTURE1 (engines then use only one of them)"}},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.what);
    ::Report::WadReport report = Read();
    for (int i : c.taken) report.Found(0, places[i], true);
    EXPECT_EQ(report.AfterPass(0, {N8(c.from), N8(c.to), 7, "list.txt"}), c.warnings);
  }
}

TEST_F(Report, SharedNamesFollowTheNamesAsEachPassLeftThem) {
  // F_START -> X, then FLOOR1 -> X: only the second pass makes two directory
  // entries share X, and a third pass back to F_START ends the sharing without a warning.
  // The sweep tells the passes' replacements interleaved; the warnings follow list order.
  ::Report::WadReport report = Read({}, 3);
  report.Found(2, wad.entry[4], true);
  report.Found(0, wad.entry[4], true);
  report.Found(1, wad.entry[5], true);
  EXPECT_EQ(report.AfterPass(0, {N8("F_START"), N8("X"), 1, "l"}), std::vector<std::string>{});
  EXPECT_EQ(report.AfterPass(1, {N8("FLOOR1"), N8("X"), 2, "l"}),
            std::vector<std::string>{"after FLOOR1 -> X, two directory entries share the name X (engines then use only one of them)"});
  EXPECT_EQ(report.AfterPass(2, {N8("X"), N8("F_START"), 3, "l"}), std::vector<std::string>{});
}

// One pass's two replacements that each write half of a directory name
// (the first from the 4 bytes before it) change that entry once: FLOOR1
// becomes F_START beside the F_START entry, and the counts follow, so that
// F_START renamed away and F_END renamed to F_START share it again.
TEST_F(Report, AFieldTwoReplacementsOfAPassWroteChangesOnce) {
  ::Report::WadReport report = Read({}, 3);
  const std::uint64_t floor1 = wad.entry[5];
  report.Found(0, floor1 - 4, true);
  report.Found(0, floor1 + 4, true);
  report.Found(1, wad.entry[4], true);
  report.Found(2, wad.entry[6], true);
  // Besides the warning of replacements outside name fields, which the first pass's are.
  const auto shares = [](const std::vector<std::string>& warnings) {
    return std::count_if(warnings.begin(), warnings.end(), [](const std::string& w) {
             return w.find("two directory entries share the name F_START") != std::string::npos;
           }) == 1;
  };
  EXPECT_TRUE(shares(report.AfterPass(0, {N8("Z"), N8(std::string("ART\0F_ST", 8)), 1, "l"})));
  EXPECT_EQ(report.AfterPass(1, {N8("F_START"), N8("Y"), 2, "l"}), std::vector<std::string>{});
  EXPECT_TRUE(shares(report.AfterPass(2, {N8("F_END"), N8("F_START"), 3, "l"})));
}

TEST_F(Report, AcceptsWholeNameFieldsOfTheKeptClasses) {
  Wad::ClassSet textures, flats;
  textures.Add(Wad::NameClass::textures);
  flats.Add(Wad::NameClass::flats);
  struct Case {
    const char* what;
    std::uint64_t position;
    bool all, onlyTextures, onlyFlats;
  } const cases[] = {
      {"a sidedef's upper texture", Side(0, 0), true, true, false},
      {"a texture name", Texture(1), true, true, false},
      {"the flat's directory entry", wad.entry[5], true, false, true},
      {"the sector's floor", wad.at[2] + 4, true, false, true},
      {"one byte into a field", Side(0, 0) + 1, false, false, false},
      {"data inside the flat", wad.at[5] + 8, false, false, false},
  };
  ::Report::WadReport all = Read(), onlyTextures = Read(textures), onlyFlats = Read(flats);
  EXPECT_TRUE(all.IsWad());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(all.AcceptField(c.position), c.all);
    EXPECT_EQ(onlyTextures.AcceptField(c.position), c.onlyTextures);
    EXPECT_EQ(onlyFlats.AcceptField(c.position), c.onlyFlats);
  }
}

}  // namespace
}  // namespace report_test
