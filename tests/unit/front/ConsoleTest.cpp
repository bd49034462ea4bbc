// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the console form of a run's record: the lines --where writes under
// a pair, and the table of landings after the summary, byte for byte.
#include "front/Console.h"

#include <gtest/gtest.h>

#include <string>

#include "IO.h"
#include "ReportFixture.h"
#include "TestFiles.h"

namespace console_test {
namespace {

using report_fixture::N8;

class Console : public report_fixture::ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    ::IO::UseLineFeeds(true);
  }
  void TearDown() override { ::IO::UseLineFeeds(false); }

  // What `put` writes on standard output.
  template <class Put>
  static std::string Written(const Put& put) {
    testing::internal::CaptureStdout();
    put();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Console, WhereLinesShowWhatLiesOutsideNameFieldsOrEveryReplacement) {
  // The switch side's upper texture and a texture name are name fields; two
  // hits lie in the flat's data, one of them left alone.
  ::Report::WadReport report = Read({}, 1, true);
  report.Found(0, Side(0, 0), true);
  report.Found(0, Texture(0), true);
  report.Found(0, wad.at[5] + 8, true);
  report.Found(0, wad.at[5] + 24, false);
  report.AfterPass(0, {N8("SW1BRCOM"), N8("SW1ZZZZ"), 1, "list.txt"});
  const std::string side = ::Report::Hex(Side(0, 0)), texture = ::Report::Hex(Texture(0));
  EXPECT_EQ(Written([&] { ::Console::PutWhereLines(report, 0, false); }),
            "  0x000000DA data in FLOOR1\n"
            "  0x000000EA data in FLOOR1 (left alone)\n");
  // In file order: the map's side, TEXTURE1, then the flat.
  EXPECT_EQ(Written([&] { ::Console::PutWhereLines(report, 0, true); }),
            "  " + side + " MAP01/SIDEDEFS, SIDEDEFS upper\n"
            "  " + texture + " TEXTURE1, TEXTURE1 name\n"
            "  0x000000DA data in FLOOR1\n"
            "  0x000000EA data in FLOOR1 (left alone)\n");
}

TEST_F(Console, LandingsCountEachKindOfPlacePerPair) {
  ::Report::WadReport report = Read({}, 2, true);
  report.Found(0, Side(0, 0), true);
  report.Found(0, Side(1, 2), true);
  report.Found(0, wad.at[5] + 8, true);
  report.Found(0, wad.at[5] + 24, false);
  report.AfterPass(0, {N8("SW1BRCOM"), N8("SW1ZZZZ"), 1, "list.txt"});
  report.AfterPass(1, {N8("NOTHERE"), N8("X"), 2, "list.txt"});
  const std::string table =
      "Where the replacements landed:\n"
      "  SW1BRCOM -> SW1ZZZZ: 1 data, 1 SIDEDEFS upper, 1 SIDEDEFS middle, 1 left alone (data)\n"
      "  NOTHERE -> X: none\n";
  EXPECT_EQ(Written([&] { ::Console::PutLandings(report, false); }), table);
  EXPECT_EQ(Written([&] { ::Console::PutLandings(report, true); }), "\n" + table) << "the dialogue's line end first";
}

TEST_F(Console, AFileThatIsNoWadShowsOffsetsAlone) {
  const std::string bytes(64, 'x');
  test_files::WriteFile(scratch / "plain.bin", bytes);
  ::Report::WadReport report;
  Files::File f;
  const std::string name = (scratch / "plain.bin").string();
  Files::OpenForReading(f, std::span<const char>(name.data(), name.size()));
  ASSERT_TRUE(report.ReadStructure(f, bytes.size(), 1, {}, true));
  Files::CloseFile(f);
  ASSERT_FALSE(report.IsWad());
  report.Found(0, 5, true);
  report.Found(0, 40, false);
  report.AfterPass(0, {N8("xxxxxxxx"), N8("YYYYYYYY"), 1, "list.txt"});
  EXPECT_EQ(Written([&] { ::Console::PutWhereLines(report, 0, true); }), "  0x00000005\n  0x00000028 (left alone)\n");
  EXPECT_EQ(Written([&] { ::Console::PutLandings(report, false); }),
            "Where the replacements landed:\n  xxxxxxxx -> YYYYYYYY: (not a WAD)\n");
}

}  // namespace
}  // namespace console_test
