// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the kinds of text lump: which directory entries are text lumps.
#include "text/Text.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Text::LumpKind;

TEST(Text, KnowsTheTextLumpsByName) {
  auto name = [](const char* n) {
    std::array<char, 8> a{};
    // Names are eight bytes padded with zeros: the array starts zeroed, so "MAPINFO" ends in one
    // zero, while "TEXTURES" fills all eight bytes and has no terminator.
    for (std::size_t i = 0; n[i] != 0 && i < 8; ++i) a[i] = n[i];
    return a;
  };
  EXPECT_EQ(Text::KindOfLump(name("TEXTMAP"), true), LumpKind::textmap);
  // The flag turns the answer round: with true TEXTMAP counts and TEXTURES does not, with false it
  // is the reverse.
  EXPECT_EQ(Text::KindOfLump(name("TEXTMAP"), false), LumpKind::none);
  EXPECT_EQ(Text::KindOfLump(name("textures"), false), LumpKind::textures);
  EXPECT_EQ(Text::KindOfLump(name("TEXTURES"), true), LumpKind::none);
  EXPECT_EQ(Text::KindOfLump(name("ANIMDEFS"), false), LumpKind::animdefs);
  EXPECT_EQ(Text::KindOfLump(name("ZMAPINFO"), false), LumpKind::mapinfo);
  EXPECT_EQ(Text::KindOfLump(name("MAPINFO"), false), LumpKind::mapinfo);
  EXPECT_EQ(Text::KindOfLump(name("TEXTURE1"), false), LumpKind::none);
}

}  // namespace
