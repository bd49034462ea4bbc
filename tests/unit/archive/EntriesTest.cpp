// SPDX-License-Identifier: GPL-2.0-or-later
// Entry names of a PK3 as engines read them: which entries are lumps of a
// namespace, text lumps, embedded WADs; where the lump name stands; how the
// pairs chain on it; which names are refused as unsafe.
#include <gtest/gtest.h>

#include "archive/Entries.h"

namespace {

using Entries::Role;

// Classify gives the lump name as a position and a length within the entry's name, while the
// namespace comes back in lower case: for Textures/Deep/er/STARTAN3 the space is textures and the
// lump is the 8 characters from offset 17, in their own case.
TEST(Entries, ClassifiesByFolderAndFileName) {
  struct Case {
    const char* name;
    Role role;
    const char* space;
    const char* lump;  // the lump name where it stands; "" for none
    Wad::NameClass nameClass;
  } cases[] = {
      {"textures/startan3.png", Role::spaced, "textures", "startan3", Wad::NameClass::textures},
      {"Textures/Deep/er/STARTAN3", Role::spaced, "textures", "STARTAN3", Wad::NameClass::textures},
      {"flats/floor0_1.lmp", Role::spaced, "flats", "floor0_1", Wad::NameClass::flats},
      {"patches/wall.tar.gz", Role::spaced, "patches", "wall.tar", Wad::NameClass::none},  // 8: a lump name
      {"patches/toolong12.png", Role::other, "", "", Wad::NameClass::none},
      {"sprites/trooa1.png", Role::spaced, "sprites", "trooa1", Wad::NameClass::lumps},
      {"hires/startan3.png", Role::spaced, "hires", "startan3", Wad::NameClass::textures},
      {"DEHACKED", Role::spaced, "", "DEHACKED", Wad::NameClass::lumps},
      {"TEXTURES.txt", Role::text, "", "TEXTURES", Wad::NameClass::none},
      {"textures.common", Role::text, "", "textures", Wad::NameClass::none},
      {"zmapinfo.txt", Role::text, "", "zmapinfo", Wad::NameClass::none},
      {"filter/doom.doom2/ANIMDEFS.txt", Role::text, "", "ANIMDEFS", Wad::NameClass::none},
      {"filter/doom.doom2/textures/a.png", Role::spaced, "textures", "a", Wad::NameClass::textures},
      {"filter/orphan", Role::other, "", "", Wad::NameClass::none},
      {"maps/MAP01.wad", Role::wad, "", "MAP01", Wad::NameClass::none},
      {"maps/sub/MAP01.wad", Role::other, "", "", Wad::NameClass::none},
      {"maps/MAP01.txt", Role::other, "", "", Wad::NameClass::none},
      {"extra.WAD", Role::wad, "", "extra", Wad::NameClass::none},
      {"freedoom2.wad", Role::wad, "", "freedoom2", Wad::NameClass::none},  // no lump is named after it
      {"filter/doom.doom2/longer-name.wad", Role::wad, "", "longer-name", Wad::NameClass::none},
      {"maps/MAP01extra.wad", Role::other, "", "", Wad::NameClass::none},  // no map of that name
      {"toolong12.txt", Role::other, "", "", Wad::NameClass::none},
      {"pnames.lmp", Role::binary, "", "pnames", Wad::NameClass::none},
      {"TEXTURE2", Role::binary, "", "TEXTURE2", Wad::NameClass::none},
      {"docs/TEXTURES.txt", Role::other, "", "", Wad::NameClass::none},
      {"textures/", Role::other, "", "", Wad::NameClass::none},
      {"textures/.png", Role::other, "", "", Wad::NameClass::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Entries::Place p = Entries::Classify(c.name);
    EXPECT_EQ(p.role, c.role);
    // For the role `other` the remaining fields are not compared, so the empty strings in those
    // rows are fillers and promise nothing about what Classify leaves there.
    if (c.role == Role::other) continue;
    EXPECT_EQ(p.space, c.space);
    EXPECT_EQ(std::string(c.name).substr(p.stem, p.stemSize), c.lump);
    // The class is compared for spaced entries alone, and a row that says `none` leaves it open:
    // patches/wall.tar.gz is spaced, but its class is not tested.
    if (c.role == Role::spaced && c.nameClass != Wad::NameClass::none) {
      EXPECT_EQ(p.nameClass, c.nameClass);
    }
  }
}

// The pairs are applied one after another: startan3 matches STARTAN3 and becomes BRICK7, which
// matches brick7 and becomes Stone2. The result has the case of the pair's new name, and `taken`
// lists the indexes of the pairs used, 0 and 1.
TEST(Entries, PairsChainOnTheLumpNameCaseIgnored) {
  const std::vector<Text::Pair> pairs = {{"STARTAN3", "BRICK7"}, {"brick7", "Stone2"}, {"OTHER", "X"}};
  std::vector<std::size_t> taken;
  EXPECT_EQ(Entries::Renamed("startan3", pairs, taken), "Stone2");
  EXPECT_EQ(taken, (std::vector<std::size_t>{0, 1}));
  // Emptied so that the check below speaks of the second call alone.
  taken.clear();
  // A pair matches the whole lump name, not its beginning. An empty result means that no pair
  // applied.
  EXPECT_EQ(Entries::Renamed("STARTAN3X", pairs, taken), "");
  EXPECT_TRUE(taken.empty());
  const Entries::Place p = Entries::Classify("textures/a/startan3.png");
  // The lump name alone is replaced; the folders before it and the extension after it stay as they
  // were.
  EXPECT_EQ(Entries::WithLump("textures/a/startan3.png", p, "BRICK7"), "textures/a/BRICK7.png");
}

// An entry is kept when the class of its namespace is in the set, and an empty set keeps the entry
// whatever its class. Sprites have the class `lumps`, so a set of textures leaves them out.
TEST(Entries, OnlyKeepsTheClassOfTheNamespace) {
  Wad::ClassSet textures, flats;
  textures.Add(Wad::NameClass::textures);
  flats.Add(Wad::NameClass::flats);
  EXPECT_TRUE(Entries::Kept(Entries::Classify("textures/a.png"), textures));
  EXPECT_FALSE(Entries::Kept(Entries::Classify("textures/a.png"), flats));
  // Classify gives hires/ the class `textures`, so this would fail if Kept went by the class
  // alone.
  EXPECT_TRUE(Entries::Kept(Entries::Classify("hires/a.png"), flats));  // a replacement of any kind
  EXPECT_FALSE(Entries::Kept(Entries::Classify("sprites/a.png"), textures));
  EXPECT_TRUE(Entries::Kept(Entries::Classify("sprites/a.png"), Wad::ClassSet{}));
}

// Unsafe returns the reason for a refusal, and an empty text for a name it accepts.
TEST(Entries, UnsafeNamesAreTold) {
  // Names that could lead out of a folder, by a part that is exactly two dots, a leading slash, a
  // backslash or a drive letter, and the empty name.
  for (const char* bad : {"../a", "a/../b", "a/..", "/a", "a\\b", "C:/a", ""})
    EXPECT_FALSE(Entries::Unsafe(bad).empty()) << bad;
  // The length is given because a view made from the bare literal would end at the NUL and test
  // the harmless name "a".
  EXPECT_FALSE(Entries::Unsafe(std::string_view("a\0b", 3)).empty());
  // Two dots inside a longer part, as in a..b.png, ..a or b.., are ordinary characters, and a
  // slash at the end is allowed too.
  for (const char* good : {"a", "textures/a..b.png", "..a/b", "a/b../c", "a/"})
    EXPECT_TRUE(Entries::Unsafe(good).empty()) << good;
}

}  // namespace
