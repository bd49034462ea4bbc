// SPDX-License-Identifier: GPL-2.0-or-later
// What the tests of the record of a run and of its console form share: a
// small WAD built in memory (a map, TEXTURE1, a flat) and a fixture that
// reads its record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Files.h"
#include "TestFiles.h"
#include "WadBuilder.h"
#include "front/Report.h"

namespace report_fixture {

using Report::Name8;

inline Name8 N8(const std::string& text) {
  Name8 name{};
  for (std::size_t i = 0; i < text.size() && i < 8; ++i) name[i] = static_cast<std::uint8_t>(text[i]);
  return name;
}

class ReportFixture : public ::testing::Test {
 protected:
  // MAP01 with two sides (a switch texture, a plain one) and a sector;
  // TEXTURE1 of three textures; a flat between F_START and F_END.
  void SetUp() override {
    ASSERT_FALSE(scratch.dir.empty());
    wad = wad_builder::Build({
        {"MAP01", ""},
        {"SIDEDEFS", wad_builder::Sidedef("SW1BRCOM", "-", "STONE2") + wad_builder::Sidedef("-", "-", "SW1FOO")},
        {"SECTORS", wad_builder::Sector("FLOOR1", "F_SKY1", 0)},
        {"TEXTURE1", wad_builder::Textures({"SW1BRCOM", "STONE2", "SW1FOO"}, false, textures)},
        {"F_START", ""},
        {"FLOOR1", std::string(64, '\x60')},
        {"F_END", ""},
    });
    test_files::WriteFile(scratch / "map.wad", wad.bytes);
  }

  // A report of map.wad, ready for `pairs` pairs; `where`: it keeps what --where shows.
  ::Report::WadReport Read(Wad::ClassSet only = {}, std::size_t pairs = 1, bool where = false) {
    ::Report::WadReport report;
    Files::File f;
    std::string name = (scratch / "map.wad").string();
    Files::OpenForReading(f, std::span<const char>(name.data(), name.size()));
    EXPECT_EQ(f.status, Files::FileStatus::ok);
    EXPECT_TRUE(report.ReadStructure(f, wad.bytes.size(), pairs, only, where));
    Files::CloseFile(f);
    return report;
  }

  std::uint64_t Side(int record, int field) const { return wad.at[1] + 30 * record + 4 + 8 * field; }
  std::uint64_t Texture(std::size_t i) const { return wad.at[3] + textures[i]; }

  test_files::Scratch scratch{"tolvek-report"};
  wad_builder::Built wad;
  std::vector<std::uint64_t> textures;  // where TEXTURE1's records start in the lump
};

}  // namespace report_fixture
