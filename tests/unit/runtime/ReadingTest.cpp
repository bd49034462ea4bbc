// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the file layer's reading ahead: the blocks in turn, read and
// worked in threads, handed over and given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "FileLayerFixture.h"
#include "Files.h"

// The fixture carries the suite's name, so the unit is named from the global scope.
namespace reading_test {
namespace {

using namespace file_layer_test;

class Files : public Fixture {};

// Reading ahead: the blocks come in turn, each read and worked in a thread
// before the caller takes it, with the file's bytes in order from the
// position asked for, each with the bytes before it, the last marked; ending
// early or closing the File stops the threads, and NextRead then says the
// reading has ended.
struct AheadSeen {
  std::vector<std::uint64_t> sums;     // per block: what the work made of its lead and bytes
  std::vector<std::uint64_t> offsets;  // per block: where the work was told it lies
};

std::uint64_t Sum(std::span<const std::uint8_t> before, std::span<const std::uint8_t> bytes) {
  std::uint64_t sum = 1469598103934665603ull;
  for (std::uint8_t b : before) sum = (sum ^ b) * 1099511628211ull;
  sum = (sum ^ 0x5A) * 1099511628211ull;
  for (std::uint8_t b : bytes) sum = (sum ^ b) * 1099511628211ull;
  return sum;
}

void SumBlock(void* context, std::size_t block, std::uint64_t offset, std::span<const std::uint8_t> before,
              std::span<const std::uint8_t> bytes) {
  auto& seen = *static_cast<AheadSeen*>(context);
  seen.sums[block] = Sum(before, bytes);
  seen.offsets[block] = offset;
}

// A block that one thread has done with may at once be read into again by
// another (with more threads than divide the blocks); the first thread still
// reads every block that is its turn. Many short readings, so that the
// hand-over falls every way.
TEST_F(Files, ReadingAheadEndsOnlyAfterEveryBlockWhateverTheThreadsDo) {
  const std::size_t size = 13 * 100 + 20;  // a short block last
  Bytes content(size, 7);
  WriteBytes("src", content);
  File from;
  ::Files::OpenForReading(from, Name("src"));
  for (int run = 0; run < 3000; ++run) {
    std::vector<Bytes> buffers(9, Bytes(100));
    std::vector<::Files::AheadBlock> blocks(9);
    for (std::size_t i = 0; i < 9; ++i) blocks[i].buffer = buffers[i];
    AheadSeen seen{std::vector<std::uint64_t>(9), std::vector<std::uint64_t>(9)};
    ASSERT_TRUE(::Files::BeginReading(from, 0, size, 0, blocks, SumBlock, &seen, 4));
    std::size_t got = 0;
    while (true) {
      const std::size_t i = ::Files::NextRead();
      ASSERT_NE(i, SIZE_MAX) << "run " << run << ": the reading ended at " << got;
      got += blocks[i].size;
      const bool last = blocks[i].last;
      ::Files::DoneWith(i);
      if (last) break;
    }
    ::Files::EndReading();
    ASSERT_EQ(got, size);
  }
  ::Files::CloseFile(from);
}

TEST_F(Files, ReadingAheadGivesEveryBlockInTurnReadAndWorked) {
  const std::size_t size = (3u << 20) + 12345;
  Bytes content(size);
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 2654435761u >> 11);
  WriteBytes("src", content);
  struct Case {
    std::size_t blocks, blockSize, lead;
    std::uint64_t position, length;
    std::size_t threads;  // more threads than blocks among them
  };
  for (const Case& c : {Case{1, 4096, 0, 0, UINT64_MAX, 2}, Case{3, 61447, 7, 0, UINT64_MAX, 2},
                        Case{8, 1000, 7, 777, 200000, 4}, Case{2, 61440, 3, 0, size, 4}, Case{4, 65536, 7, 0, 3u << 20, 1},
                        Case{6, 61447, 7, size, UINT64_MAX, 3}, Case{6, 1007, 7, 5, 6000, 4}, Case{1, 999, 7, 3, size, 4}}) {
    SCOPED_TRACE(std::to_string(c.blocks) + " blocks of " + std::to_string(c.blockSize) + " from " +
                 std::to_string(c.position) + ", " + std::to_string(c.threads) + " threads");
    File from;
    ::Files::OpenForReading(from, Name("src"));
    std::vector<Bytes> buffers(c.blocks, Bytes(c.blockSize));
    std::vector<::Files::AheadBlock> blocks(c.blocks);
    for (std::size_t i = 0; i < c.blocks; ++i) blocks[i].buffer = buffers[i];
    AheadSeen seen{std::vector<std::uint64_t>(c.blocks), std::vector<std::uint64_t>(c.blocks)};
    ASSERT_TRUE(::Files::BeginReading(from, c.position, c.length, c.lead, blocks, SumBlock, &seen, c.threads));
    Bytes got;
    for (std::size_t turn = 0;; ++turn) {
      const std::size_t i = ::Files::NextRead();
      ASSERT_EQ(i, turn % c.blocks);
      const ::Files::AheadBlock& b = blocks[i];
      ASSERT_EQ(b.status, FileStatus::ok);
      const std::size_t at = c.position + got.size();
      const std::size_t lead = std::min(c.lead, got.size());
      EXPECT_EQ(b.lead, lead);
      std::span<const std::uint8_t> before(content.data() + at - lead, lead);
      Bytes bytes(b.buffer.begin() + static_cast<std::ptrdiff_t>(b.lead),
                  b.buffer.begin() + static_cast<std::ptrdiff_t>(b.lead + b.size));
      EXPECT_EQ(seen.sums[i], Sum(before, bytes)) << "block " << turn << " was worked on its own bytes";
      EXPECT_EQ(seen.offsets[i], got.size());
      got.insert(got.end(), bytes.begin(), bytes.end());
      const bool last = b.last;
      ::Files::DoneWith(i);
      if (last) break;
    }
    EXPECT_EQ(::Files::NextRead(), SIZE_MAX);
    ::Files::EndReading();
    const std::size_t end = c.length > size - c.position ? size : static_cast<std::size_t>(c.position + c.length);
    EXPECT_TRUE(got == Bytes(content.begin() + static_cast<std::ptrdiff_t>(c.position),
                             content.begin() + static_cast<std::ptrdiff_t>(end)));
    ::Files::CloseFile(from);
  }
  // Blocks of more than one size, or no larger than the lead: nothing begins.
  {
    File from;
    ::Files::OpenForReading(from, Name("src"));
    std::vector<Bytes> buffers = {Bytes(100), Bytes(200)};
    std::vector<::Files::AheadBlock> blocks(2);
    for (std::size_t i = 0; i < 2; ++i) blocks[i].buffer = buffers[i];
    AheadSeen seen{std::vector<std::uint64_t>(2), std::vector<std::uint64_t>(2)};
    EXPECT_FALSE(::Files::BeginReading(from, 0, UINT64_MAX, 7, blocks, SumBlock, &seen));
    buffers[1].resize(100);
    blocks[1].buffer = buffers[1];
    EXPECT_FALSE(::Files::BeginReading(from, 0, UINT64_MAX, 100, blocks, SumBlock, &seen));
    ::Files::CloseFile(from);
  }
  // Ended early, and closed under the reading: the threads stop, nothing hangs.
  for (bool byClosing : {false, true}) {
    File from;
    ::Files::OpenForReading(from, Name("src"));
    std::vector<Bytes> buffers(2, Bytes(1000));
    std::vector<::Files::AheadBlock> blocks(2);
    for (std::size_t i = 0; i < 2; ++i) blocks[i].buffer = buffers[i];
    AheadSeen seen{std::vector<std::uint64_t>(2), std::vector<std::uint64_t>(2)};
    ASSERT_TRUE(::Files::BeginReading(from, 0, UINT64_MAX, 0, blocks, SumBlock, &seen));
    ::Files::DoneWith(::Files::NextRead());
    if (byClosing) {
      ::Files::CloseFile(from);
      EXPECT_EQ(from.status, FileStatus::ok);
    } else {
      ::Files::EndReading();
    }
    for (std::size_t i; (i = ::Files::NextRead()) != SIZE_MAX;) ::Files::DoneWith(i);
    // The next reading may begin (of a File that is open).
    if (byClosing) ::Files::OpenForReading(from, Name("src"));
    ASSERT_TRUE(::Files::BeginReading(from, 0, 1, 0, blocks, SumBlock, &seen));
    const std::size_t i = ::Files::NextRead();
    EXPECT_EQ(blocks[i].size, 1u);
    EXPECT_TRUE(blocks[i].last);
    ::Files::EndReading();
    ::Files::CloseFile(from);
  }
}

// The caller may hold blocks while it takes the next ones, and gives them
// back in turn: a block it holds is not read into, one it does not hold (or
// not first) is refused, and holding every block ends the wait at once.
TEST_F(Files, ReadingAheadKeepsTheBlocksTheCallerHolds) {
  const std::size_t size = 200 * 1000 + 17;
  Bytes content(size);
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  WriteBytes("src", content);
  File from;
  ::Files::OpenForReading(from, Name("src"));
  for (std::size_t held : {2, 3}) {
    SCOPED_TRACE(std::to_string(held) + " blocks held");
    std::vector<Bytes> buffers(4, Bytes(1000));
    std::vector<::Files::AheadBlock> blocks(4);
    for (std::size_t i = 0; i < 4; ++i) blocks[i].buffer = buffers[i];
    AheadSeen seen{std::vector<std::uint64_t>(4), std::vector<std::uint64_t>(4)};
    ASSERT_TRUE(::Files::BeginReading(from, 0, UINT64_MAX, 0, blocks, SumBlock, &seen, 3));
    EXPECT_FALSE(::Files::DoneWith(0)) << "no block is held yet";
    std::vector<std::size_t> holding;
    std::vector<std::uint64_t> at;  // where each held block's bytes lie in the file
    std::uint64_t got = 0;
    while (true) {
      const std::size_t i = ::Files::NextRead();
      ASSERT_NE(i, SIZE_MAX) << "the reading ended at " << got;
      holding.push_back(i);
      at.push_back(got);
      got += blocks[i].size;
      const bool last = blocks[i].last;
      if (holding.size() == held || last) {
        // Every block held still holds its own bytes, however far the threads have read.
        for (std::size_t k = 0; k < holding.size(); ++k) {
          const ::Files::AheadBlock& b = blocks[holding[k]];
          ASSERT_TRUE(std::equal(b.buffer.begin(), b.buffer.begin() + static_cast<std::ptrdiff_t>(b.size),
                                 content.begin() + static_cast<std::ptrdiff_t>(at[k])))
              << "block at " << at[k] << " read into while held";
        }
        if (holding.size() > 1) {
          EXPECT_FALSE(::Files::DoneWith(holding[1])) << "given back out of turn";
        }
        EXPECT_TRUE(::Files::DoneWith(holding.front()));
        holding.erase(holding.begin());
        at.erase(at.begin());
      }
      if (last) break;
    }
    EXPECT_EQ(got, size);
    while (!holding.empty()) {
      EXPECT_TRUE(::Files::DoneWith(holding.front()));
      holding.erase(holding.begin());
    }
    ::Files::EndReading();
  }
  // Every block held: NextRead does not wait for one that cannot come.
  std::vector<Bytes> buffers(2, Bytes(1000));
  std::vector<::Files::AheadBlock> blocks(2);
  for (std::size_t i = 0; i < 2; ++i) blocks[i].buffer = buffers[i];
  AheadSeen seen{std::vector<std::uint64_t>(2), std::vector<std::uint64_t>(2)};
  ASSERT_TRUE(::Files::BeginReading(from, 0, UINT64_MAX, 0, blocks, SumBlock, &seen, 2));
  EXPECT_EQ(::Files::NextRead(), 0u);
  EXPECT_EQ(::Files::NextRead(), 1u);
  EXPECT_EQ(::Files::NextRead(), SIZE_MAX);
  EXPECT_TRUE(::Files::DoneWith(0));
  EXPECT_EQ(::Files::NextRead(), 0u) << "the third block, once the first was given back";
  ::Files::EndReading();
  ::Files::CloseFile(from);
}

}  // namespace
}  // namespace reading_test
