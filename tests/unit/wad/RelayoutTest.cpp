// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the write step that moves lumps after text that changed length:
// the result must equal, byte for byte, the WAD built directly with the new
// lumps, whatever the size of the blocks it streams in.
#include "wad/Relayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "WadBuilder.h"

namespace {

using namespace test_files;

using wad_builder::Lump;

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// The WAD the shared builder makes of the lumps (markers point where the next
// lump begins), with entry `sharer` made to hold the bytes of entry `shared`
// as merging tools make them, and, when directoryFirst, the directory moved
// before the lumps.
Bytes Build(const std::vector<Lump>& lumps, bool directoryFirst = false, int sharer = -1, int shared = -1) {
  wad_builder::Built w = wad_builder::Build(lumps);
  if (sharer >= 0) {
    std::size_t at = w.directory + 16 * static_cast<std::size_t>(sharer);
    Put32(w.bytes, at, static_cast<std::uint32_t>(w.at[static_cast<std::size_t>(shared)]));
    Put32(w.bytes, at + 4, static_cast<std::uint32_t>(lumps[static_cast<std::size_t>(shared)].data.size()));
  }
  if (!directoryFirst) return w.bytes;
  Bytes directory = w.bytes.substr(w.directory), data = w.bytes.substr(12, w.directory - 12);
  for (std::size_t i = 0; i < lumps.size(); ++i) Put32(directory, 16 * i, GetLe32(directory, 16 * i) + 16 * lumps.size());
  Bytes header = w.bytes.substr(0, 12);
  Put32(header, 8, 12);
  return header + directory + data;
}

// The layout the plan needs, read from the bytes as the WAD unit reads a file's.
Wad::Layout LayoutOf(const Bytes& wad) {
  Wad::Layout layout;
  layout.isWad = true;
  layout.fileSize = wad.size();
  std::uint32_t count = GetLe32(wad, 4);
  layout.directoryStart = GetLe32(wad, 8);
  layout.directoryEnd = layout.directoryStart + 16 * count;
  for (std::uint32_t i = 0; i < count; ++i) {
    Wad::Entry e;
    e.filepos = static_cast<std::int32_t>(GetLe32(wad, layout.directoryStart + 16 * i));
    e.size = static_cast<std::int32_t>(GetLe32(wad, layout.directoryStart + 16 * i + 4));
    layout.entries.push_back(e);
  }
  return layout;
}

// Where the lump of directory entry `index` begins in the WAD.
std::uint64_t Start(const Bytes& wad, std::size_t index) {
  return GetLe32(wad, GetLe32(wad, 8) + 16 * index);
}

Bytes Stream(const Relayout::Plan& plan, Bytes original, std::size_t blockSize) {
  Bytes result;
  Relayout::Writer writer{&plan};
  for (std::size_t at = 0; at < original.size(); at += blockSize) {
    std::size_t n = std::min(blockSize, original.size() - at);
    std::span<std::uint8_t> block(reinterpret_cast<std::uint8_t*>(original.data()) + at, n);
    Relayout::Feed(writer, block, [&](std::span<const std::uint8_t> bytes) {
      result.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    });
  }
  return result;
}

// Each case: the lumps before, the pieces as (lump, offset in lump, length, new bytes), the lumps after.
struct Edit {
  std::size_t lump;
  std::uint64_t offset, length;
  std::string bytes;
};

TEST(Relayout, MovesTheLumpsAfterAChangedLumpAndUpdatesTheDirectory) {
  const Bytes pnames = Bytes("\1\0\0\0STARTAN3", 12);
  const std::vector<Lump> before = {
      {"MAP01", ""},
      {"TEXTMAP", "sidedef { texturetop = \"STARTAN3\"; texturemiddle = \"A\"; }"},
      {"ENDMAP", ""},
      {"PNAMES", pnames},
      {"TEXTURES", "Texture \"STARTAN3\", 64, 64 { Patch STARTAN3, 0, 0 }"},
      {"TEXTURE9", ""},  // made to share the bytes of TEXTURES
      {"LAST", "the end"},
  };
  std::vector<Lump> after = before;
  after[1].data = "sidedef { texturetop = \"BRICK7\"; texturemiddle = \"LONGER_1\"; }";
  after[4].data = "Texture \"BRICK7\", 64, 64 { Patch STARTAN3, 0, 0 }";
  auto at = [&](std::size_t lump, const std::string& token) { return Edit{lump, before[lump].data.find(token), token.size(), {}}; };
  std::vector<Edit> edits = {at(1, "\"STARTAN3\""), at(1, "\"A\""), at(4, "\"STARTAN3\"")};
  edits[0].bytes = edits[2].bytes = "\"BRICK7\"";
  edits[1].bytes = "\"LONGER_1\"";

  for (bool directoryFirst : {false, true}) {
    const Bytes original = Build(before, directoryFirst, 5, 4);
    const Bytes want = Build(after, directoryFirst, 5, 4);
    std::vector<Relayout::Piece> pieces;
    for (const Edit& e : edits) {
      std::uint64_t at = Start(original, e.lump) + e.offset;
      pieces.push_back({at, at + e.length, e.bytes});
    }
    Relayout::Plan plan;
    std::string reason;
    ASSERT_TRUE(Relayout::Make(LayoutOf(original), pieces, plan, reason)) << reason;
    EXPECT_EQ(plan.resultSize, want.size());
    for (std::size_t blockSize : {std::size_t{1}, std::size_t{5}, std::size_t{16}, std::size_t{65536}})
      EXPECT_EQ(Stream(plan, original, blockSize), want) << "directory first: " << directoryFirst << ", blocks of " << blockSize;
    EXPECT_EQ(Relayout::Map(plan, Start(original, 6)), Start(want, 6));
  }
}

TEST(Relayout, AnEqualLengthChangeMovesNothing) {
  const Bytes original = Build({{"MAP01", ""}, {"TEXTMAP", "x = \"ABC\";"}, {"ENDMAP", ""}});
  const std::uint64_t at = Start(original, 1) + 4;
  Relayout::Plan plan;
  std::string reason;
  ASSERT_TRUE(Relayout::Make(LayoutOf(original), {{at, at + 5, "\"XYZ\""}}, plan, reason)) << reason;
  EXPECT_TRUE(plan.patches.empty());
  Bytes want = original;
  want.replace(at, 5, "\"XYZ\"");
  EXPECT_EQ(Stream(plan, original, 7), want);
}

TEST(Relayout, RefusesPiecesThatWouldCutALumpTheHeaderOrTheDirectory) {
  // OUTER holds INNER's bytes and one byte more on each side.
  Bytes original = Build({{"OUTER", "xABCDEFy"}, {"LAST", "z"}});
  Wad::Layout layout = LayoutOf(original);
  Wad::Entry inner;
  inner.filepos = layout.entries[0].filepos + 1;
  inner.size = 6;
  layout.entries.push_back(inner);
  const std::uint64_t outer = static_cast<std::uint64_t>(layout.entries[0].filepos);
  struct Case {
    const char* what;
    Relayout::Piece piece;
    bool made;
  };
  const std::vector<Case> cases = {
      {"inside both lumps", {outer + 2, outer + 4, "QQQ"}, true},
      {"the whole of INNER, inside OUTER", {outer + 1, outer + 7, "Q"}, true},
      {"across INNER's start", {outer, outer + 2, "QQQ"}, false},
      {"across INNER's end", {outer + 6, outer + 8, "QQQ"}, false},
      {"the header", {4, 8, "QQQQQ"}, false},
      {"the directory", {layout.directoryStart + 2, layout.directoryStart + 3, "Q"}, false},
      {"an empty piece", {outer + 2, outer + 2, "Q"}, false},
  };
  for (const Case& c : cases) {
    Relayout::Plan plan;
    std::string reason;
    EXPECT_EQ(Relayout::Make(layout, {c.piece}, plan, reason), c.made) << c.what << ": " << reason;
    EXPECT_EQ(reason.empty(), c.made) << c.what;
  }
}

TEST(Relayout, LeavesEntriesThatPointOutsideTheFileAlone) {
  Bytes original = Build({{"TEXTURES", "Texture A, 1, 1 {}"}, {"GONE", "abc"}, {"LAST", "z"}});
  // GONE points past the end of the file; its entry must pass through unchanged.
  const std::uint64_t gone = GetLe32(original, 8) + 16;
  for (int k = 0; k < 4; ++k) original[gone + static_cast<std::size_t>(k)] = "\xF0\xFF\xFF\x00"[k];
  const std::uint64_t at = Start(original, 0) + 8;
  Relayout::Plan plan;
  std::string reason;
  ASSERT_TRUE(Relayout::Make(LayoutOf(original), {{at, at + 1, "LONGER"}}, plan, reason)) << reason;
  Bytes result = Stream(plan, original, 3);
  const std::uint64_t directory = GetLe32(result, 8);
  EXPECT_EQ(directory, GetLe32(original, 8) + 5);
  EXPECT_EQ(GetLe32(result, directory + 16), 0x00FFFFF0u);
  EXPECT_EQ(GetLe32(result, directory + 20), 3u);
  EXPECT_EQ(GetLe32(result, directory + 32), Start(original, 2) + 5);
  EXPECT_EQ(result.substr(Start(original, 0), 23), "Texture LONGER, 1, 1 {}");
}

}  // namespace
