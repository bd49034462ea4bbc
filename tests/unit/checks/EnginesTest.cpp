// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the engines' built-in name tables: each name is one that an IWAD
// of the game defines, of its kind and in the order the engines take it; the
// episodes of the switches; what each test of a name answers, case and
// length included.
#include "checks/Engines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "TestFiles.h"

namespace engines_test {
namespace {

namespace fs = std::filesystem;

const fs::path freedoom2 = "/usr/share/games/doom/freedoom2.wad";

std::uint32_t Get32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
  return v;
}

std::string Name8(const std::string& bytes, std::size_t at) {
  std::string name = bytes.substr(at, 8);
  return name.substr(0, std::min(name.size(), std::strlen(name.c_str())));
}

// What an IWAD defines, in its order: the textures of TEXTURE1 and TEXTURE2
// (upper case, as engines compare them) and the flats between F_START and F_END.
struct Defined {
  std::vector<std::string> textures;
  std::vector<std::string> flats;
};

Defined ReadDefined(const std::string& wad) {
  Defined d;
  const std::uint32_t count = Get32(wad, 4), directory = Get32(wad, 8);
  bool inFlats = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = directory + 16 * std::size_t{i};
    const std::uint32_t at = Get32(wad, entry);
    const std::string name = Name8(wad, entry + 8);
    if (name == "F_START" || name == "F_END") {
      inFlats = name == "F_START";
    } else if (inFlats) {
      d.flats.push_back(name);
    } else if (name == "TEXTURE1" || name == "TEXTURE2") {
      const std::uint32_t textures = Get32(wad, at);
      for (std::uint32_t t = 0; t < textures; ++t) {
        std::string texture = Name8(wad, at + Get32(wad, at + 4 + 4 * std::size_t{t}));
        std::transform(texture.begin(), texture.end(), texture.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
        d.textures.push_back(texture);
      }
    }
  }
  return d;
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& list, std::string_view name) {
  auto at = std::find(list.begin(), list.end(), name);
  return at == list.end() ? -1 : at - list.begin();
}

// Every name of the tables is one the IWAD defines as what the engines look
// it up as: a mistyped name, or a texture filed as a flat, finds nothing
// there. An animation runs from its first to its last name in the WAD's
// order, two to four frames, as engines step through it.
TEST(Engines, EveryNameOfTheTablesIsDefinedByTheIwadAsItsKind) {
  const auto wad = test_files::ReadFile(freedoom2);
  if (!wad) GTEST_SKIP() << freedoom2 << " is not installed";
  const Defined d = ReadDefined(*wad);
  ASSERT_GT(d.textures.size(), 100u);
  ASSERT_GT(d.flats.size(), 50u);
  for (const Engines::Animation& a : Engines::BuiltInAnimations()) {
    SCOPED_TRACE(std::string(a.first) + " to " + std::string(a.last));
    const std::vector<std::string>& list = a.texture ? d.textures : d.flats;
    const std::ptrdiff_t first = IndexOf(list, a.first), last = IndexOf(list, a.last);
    ASSERT_GE(first, 0);
    ASSERT_GE(last, 0);
    EXPECT_GE(last - first, 1);
    EXPECT_LE(last - first, 3);
  }
  for (std::string_view stem : Engines::BuiltInSwitchStems())
    for (const char* side : {"SW1", "SW2"}) EXPECT_GE(IndexOf(d.textures, side + std::string(stem)), 0) << side << stem;
  for (std::string_view flat : Engines::BuiltInFlats()) EXPECT_GE(IndexOf(d.flats, flat), 0) << flat;
  for (const char* sky : {"SKY1", "SKY2", "SKY3", "SKY4"}) EXPECT_GE(IndexOf(d.textures, sky), 0) << sky;
  EXPECT_GE(IndexOf(d.flats, "F_SKY1"), 0);
}

// The switches of every game, then those of the registered Doom, then those
// of Doom II: 19, 10 and 11, in that order.
TEST(Engines, TheSwitchesComeInTheirGamesOrder) {
  const auto stems = Engines::BuiltInSwitchStems();
  ASSERT_EQ(stems.size(), 40u);
  std::vector<int> episodes;
  for (std::string_view stem : stems) episodes.push_back(Engines::SwitchEpisode(stem));
  EXPECT_TRUE(std::is_sorted(episodes.begin(), episodes.end()));
  EXPECT_EQ(std::count(episodes.begin(), episodes.end(), 1), 19);
  EXPECT_EQ(std::count(episodes.begin(), episodes.end(), 2), 10);
  EXPECT_EQ(std::count(episodes.begin(), episodes.end(), 3), 11);
  struct Case {
    std::string_view stem;
    int episode;
  };
  for (const Case& c : {Case{"BRCOM", 1}, Case{"STRTN", 1}, Case{"BLUE", 2}, Case{"WOOD", 2}, Case{"PANEL", 3},
                        Case{"SKULL", 3}, Case{"brcom", 0}, Case{"BRCO", 0}, Case{"BRCOMX", 0}, Case{"", 0},
                        Case{"SW1BRCOM", 0}})
    EXPECT_EQ(Engines::SwitchEpisode(c.stem), c.episode) << c.stem;
  std::vector<std::string_view> sorted(stems.begin(), stems.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a stem listed twice";
}

// The tests of a name: whole names only, upper case, no more and no less.
TEST(Engines, EachTestTakesWholeUpperCaseNames) {
  struct Case {
    std::string_view name;
    bool sky, skyFlat, builtInSwitch, lookedUp;
  };
  const Case cases[] = {
      {"SKY1", true, false, false, true},       {"SKY4", true, false, false, true},
      {"SKY0", false, false, false, false},     {"SKY5", false, false, false, false},
      {"SKY", false, false, false, false},      {"SKY10", false, false, false, false},
      {"sky1", false, false, false, false},     {"F_SKY1", false, true, false, true},
      {"F_SKY", false, false, false, false},    {"F_SKY2", false, false, false, false},
      {"f_sky1", false, false, false, false},   {"SW1BRCOM", false, false, true, true},
      {"SW2SKULL", false, false, true, true},   {"SW1STON6", false, false, true, true},
      {"SW3BRCOM", false, false, false, false}, {"SW1", false, false, false, false},
      {"SW1BRCO", false, false, false, false},  {"sw1brcom", false, false, false, false},
      {"SW1XYZ", false, false, false, false},   {"NUKAGE1", false, false, false, true},
      {"NUKAGE3", false, false, false, true},   {"NUKAGE2", false, false, false, false},
      {"FIREWALA", false, false, false, true},  {"FIREWALL", false, false, false, true},
      {"FIREWALB", false, false, false, false}, {"DBRAIN4", false, false, false, true},
      {"FLOOR7_2", false, false, false, true},  {"GRNROCK", false, false, false, true},
      {"RROCK19", false, false, false, true},   {"STARTAN3", false, false, false, false},
      {"", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(Engines::IsSkyTexture(c.name), c.sky);
    EXPECT_EQ(Engines::IsSkyFlat(c.name), c.skyFlat);
    EXPECT_EQ(Engines::IsBuiltInSwitch(c.name), c.builtInSwitch);
    EXPECT_EQ(Engines::LookedUpByName(c.name), c.lookedUp);
  }
  // Every end of every animation, every switch and every flat of the tables is looked up by name.
  for (const Engines::Animation& a : Engines::BuiltInAnimations()) {
    EXPECT_TRUE(Engines::LookedUpByName(a.first)) << a.first;
    EXPECT_TRUE(Engines::LookedUpByName(a.last)) << a.last;
  }
  for (std::string_view stem : Engines::BuiltInSwitchStems())
    for (const char* side : {"SW1", "SW2"}) {
      EXPECT_TRUE(Engines::IsBuiltInSwitch(side + std::string(stem))) << side << stem;
      EXPECT_TRUE(Engines::LookedUpByName(side + std::string(stem))) << side << stem;
    }
  for (std::string_view flat : Engines::BuiltInFlats()) EXPECT_TRUE(Engines::LookedUpByName(flat)) << flat;
}

}  // namespace
}  // namespace engines_test
