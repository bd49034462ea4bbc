// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the gathering of the maps' names from the bytes as they go by:
// with a share of each block made ahead, as a reading thread makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "ResourcesFixture.h"
#include "checks/Gathering.h"
#include "checks/Resources.h"

namespace {

using namespace resources_fixture;

class Gathering : public ResourcesFixture {};

// The uses of each map lump gathered with a share of each block made ahead
// (as a reading thread makes it) are those gathered from the bytes alone:
// for blocks that cut records anywhere, for more lumps in a block and more
// names in a lump than a block's share holds.
TEST_F(Gathering, AheadGathersWhatTheBytesAloneGive) {
  std::vector<std::vector<Lump>> parts;
  for (int m = 0; m < 70; ++m)
    parts.push_back(Map("MAP" + std::to_string(10 + m), {"STEP1", "W" + std::to_string(m % 7), "step1", "-"},
                        {{"FLOOR0_1", "F" + std::to_string(m % 3)}}));
  std::vector<std::string> many;
  for (int i = 0; i < 1500; ++i) many.push_back("T" + std::to_string(i % 700) + (i % 3 == 0 ? "x" : ""));
  parts.push_back(Map("MAP90", many, {{"FLOOR0_1", "FLOOR0_1"}, {"F_SKY1", "FLOOR0_1"}}));  // a name twice in a record
  std::vector<Lump> lumps;
  for (const auto& p : parts) lumps.insert(lumps.end(), p.begin(), p.end());
  const Bytes original = BuildWad(lumps);
  Read one;
  ReadWad(original, original, one, "many.wad");
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(original.data()), original.size());
  auto uses = [](const Resources::Gathering& g) {
    std::string out;
    for (const Resources::Gathering::Lump& l : g.lumps) {
      out += "\nlump " + std::to_string(l.entry) + (l.whole ? "" : " (not whole)");
      Resources::ForEachGathered(g, l, [&](const Resources::GatheredUse& u) {
        out += " " + Resources::NameText(u.name) + "*" + std::to_string(u.count) + "@" + std::to_string(u.first);
      });
    }
    return out;
  };
  Resources::Gathering alone;
  Resources::PlanGathering(alone, one.layout);
  Resources::Gather(alone, 0, bytes);
  ASSERT_EQ(alone.lumps.size(), 142u);
  for (std::size_t piece : {std::size_t{29}, std::size_t{1000}, std::size_t{4096}, std::size_t{61440}, bytes.size()}) {
    SCOPED_TRACE("blocks of " + std::to_string(piece));
    Resources::Gathering g;
    Resources::PlanGathering(g, one.layout);
    Resources::GatheredBlock block = Resources::GatheredBlock::Make();
    std::size_t merged = 0;
    bool filled = false;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const auto part = bytes.subspan(at, std::min(piece, bytes.size() - at));
      Resources::GatherAhead(g, at, part, block);
      merged += block.parts.size();
      filled = filled || block.uses.size() == block.uses.capacity() || block.parts.size() == block.parts.capacity();
      Resources::Gather(g, at, part, &block);
    }
    EXPECT_EQ(uses(g), uses(alone));
    EXPECT_GT(merged, 0u);
    EXPECT_TRUE(filled || piece < 61440) << "a block's share never filled";
  }
  Files::CloseFile(one.file);
  Files::CloseFile(one.beforeFile);
}

}  // namespace
