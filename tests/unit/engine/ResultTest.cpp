// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the result on its way to a file: the bytes the engine hands on
// become the original with the changes, whether the system copies the
// unchanged parts beside the sweep, in runs between the changes, or not at
// all (a scratch file of the changed blocks); a write the copy would lose, a
// refused write and an original that changed are caught.
//
// The copy beside the sweep is held back here until the test lets it go (or
// a while has passed): a changed block written before the copy has passed it
// is then always copied over, never saved by the luck of timing.
#include "engine/Result.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "FileLayerFixture.h"

// The system's copy between two files, reached through the link's wrap
// (-Wl,--wrap=copy_file_range): the first request after Hold() waits until
// Release(), or until holdLimit has passed, so that a caller who does wait
// for the copy is not kept waiting for ever.
namespace copy_gate {

constexpr auto holdLimit = std::chrono::milliseconds(300);
std::mutex lock;
std::condition_variable released;
bool holding = false;     // under lock
std::atomic<bool> armed{false};  // the next request waits

void Hold() {
  std::lock_guard<std::mutex> hold(lock);
  holding = true;
  armed = true;
}

void Release() {
  {
    std::lock_guard<std::mutex> hold(lock);
    holding = false;
  }
  released.notify_all();
}

}  // namespace copy_gate

extern "C" ssize_t __real_copy_file_range(int in, off_t* inAt, int out, off_t* outAt, size_t length, unsigned flags);

extern "C" ssize_t __wrap_copy_file_range(int in, off_t* inAt, int out, off_t* outAt, size_t length, unsigned flags) {
  if (copy_gate::armed.exchange(false)) {
    std::unique_lock<std::mutex> hold(copy_gate::lock);
    copy_gate::released.wait_for(hold, copy_gate::holdLimit, [] { return !copy_gate::holding; });
  }
  return __real_copy_file_range(in, inAt, out, outAt, length, flags);
}

namespace result_test {
namespace {

using namespace file_layer_test;
using Result::blockSize;

// A change of the sweep: `bytes` in place of the original's at `at`.
struct Change {
  std::uint64_t at;
  std::string bytes;
};

Bytes Changed(Bytes bytes, const std::vector<Change>& changes) {
  for (const Change& c : changes) std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.at));
  return bytes;
}

// Hands the result on as the sweep does: runs of the original's bytes,
// `piece` at a time, and each change on its own (changes ascending).
void PutResult(Result::Output& out, const Bytes& original, const std::vector<Change>& changes, std::size_t piece) {
  std::uint64_t at = 0;
  auto putOriginal = [&](std::uint64_t to) {
    while (at < to) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, to - at));
      Result::Put(out, std::span<const std::uint8_t>(original.data() + at, n), true);
      at += n;
    }
  };
  for (const Change& c : changes) {
    putOriginal(c.at);
    Result::Put(out, std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()), false);
    at += c.bytes.size();
  }
  putOriginal(original.size());
}

Bytes ReadResult(Result::Output& out, std::uint64_t size) {
  Bytes got(size);
  EXPECT_TRUE(Result::Read(out, 0, got));
  return got;
}

class ResultOutput : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    original_ = Pattern(4 * blockSize + 1234);
    WriteBytes("orig.wad", original_);
  }
  void TearDown() override {
    copy_gate::Release();
    Fixture::TearDown();
  }

  // Opens the original and a new target.
  void Open() {
    ::Files::OpenForReading(from_, Name("orig.wad"));
    ::Files::OpenFile(to_, Name("new.wad"), true);
    ASSERT_EQ(from_.status, FileStatus::ok);
    ASSERT_EQ(to_.status, FileStatus::ok);
  }
  void Close() {
    ::Files::CloseFile(from_);
    ::Files::CloseFile(to_);
  }

  Bytes original_;
  File from_, to_;
  Result::Output out_;
};

// The copy beside the sweep is slower than the sweep: a changed block is
// written only once the copy has passed it, or the copy would write the
// original's bytes over it. A change in a whole block is written by Put, one
// in the last part-block by Finish; the copy is let go only after that step.
TEST_F(ResultOutput, AChangedBlockIsWrittenOnlyAfterTheCopyHasPassedIt) {
  struct Case {
    const char* what;
    std::vector<Change> changes;
    bool releaseAfterFinish;  // FALSE: after the Puts
  };
  const Case cases[] = {
      {"a change inside the second block", {{blockSize + 100, "RENAMED1"}}, false},
      {"a change across the first two blocks", {{blockSize - 3, "RENAMED1"}}, false},
      {"changes in the first and the fourth block", {{8, "ABCDEFGH"}, {3 * blockSize + 5000, "WALL2"}}, false},
      {"a change in the last part-block", {{4 * blockSize + 1000, "STEP2"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    copy_gate::Hold();
    Result::Start(out_, from_, to_, true, original_.size());
    ASSERT_TRUE(out_.copying) << "the copy beside the sweep could not be had";
    PutResult(out_, original_, c.changes, 7000);
    if (!c.releaseAfterFinish) copy_gate::Release();
    Result::Finish(out_);
    copy_gate::Release();
    Result::Complete(out_);
    ASSERT_FALSE(copy_gate::armed) << "the copy did not come through copy_file_range, where it is held back";
    EXPECT_EQ(out_.failure, Result::Failure::none);
    const Bytes expected = Changed(original_, c.changes);
    EXPECT_TRUE(ReadResult(out_, original_.size()) == expected);
    Close();
    EXPECT_TRUE(ReadBytes("new.wad") == expected) << "the new file holds the original's bytes where a change was";
  }
}

// Without the thread (a file of one block, where it gains nothing, or a
// larger one while another copy holds the thread), the unchanged runs are
// copied in requests of their own between the changed blocks; with nothing
// changed, PutOriginal makes the whole original the result.
TEST_F(ResultOutput, WithoutTheThreadTheUnchangedRunsAreCopied) {
  const Bytes small = Pattern(blockSize - 10);
  WriteBytes("small.wad", small);
  struct Case {
    const char* what;
    bool large;  // the fixture's original, with another copy under way
    std::vector<Change> changes;
    std::size_t piece;
  };
  const Case cases[] = {
      {"no change", false, {}, 999},
      {"a change at the start", false, {{0, "PWADXXXX"}}, 999},
      {"changes in the middle and at the end", false, {{5000, "BRICK7"}, {blockSize - 18, "FLOOR0_1"}}, 4096},
      {"no thread to be had, no change", true, {}, 7000},
      {"no thread to be had, changes in blocks apart",
       true,
       {{blockSize + 10, "RENAMED1"}, {3 * blockSize + 70, "RENAMED2"}, {4 * blockSize + 1, "X"}},
       7000},
      {"no thread to be had, changes in blocks side by side",
       true,
       {{2 * blockSize - 4, "ACROSS01"}, {3 * blockSize + 9, "NEXTONE"}},
       blockSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes& original = c.large ? original_ : small;
    const std::string name = c.large ? "orig.wad" : "small.wad";
    File from, to, otherFrom, otherTo;
    ::Files::OpenForReading(from, Name(name));
    ::Files::OpenFile(to, Name("new-small.wad"), true);
    if (c.large) {
      ::Files::OpenForReading(otherFrom, Name(name));
      ::Files::OpenFile(otherTo, Name("other.wad"), true);
      ASSERT_TRUE(::Files::BeginCopy(otherFrom, otherTo, original.size()));
    }
    Result::Output out;
    Result::Start(out, from, to, true, original.size());
    EXPECT_FALSE(out.copying);
    PutResult(out, original, c.changes, c.piece);
    Result::Finish(out);
    Result::Complete(out);
    EXPECT_EQ(out.failure, Result::Failure::none);
    const Bytes expected = Changed(original, c.changes);
    EXPECT_TRUE(ReadResult(out, original.size()) == expected);
    EXPECT_EQ(Result::Unchanged(out, 0, original.size()), c.changes.empty());
    if (c.large) {
      std::uint64_t copied = 0;
      File outcome;
      ::Files::EndCopy(outcome, copied);
      ::Files::CloseFile(otherFrom);
      ::Files::CloseFile(otherTo);
    }
    ::Files::CloseFile(from);
    ::Files::CloseFile(to);
    EXPECT_TRUE(ReadBytes("new-small.wad") == expected);
    fs::remove("new-small.wad");
  }
  // Nothing put at all: PutOriginal alone gives the original whole.
  File from, to;
  ::Files::OpenForReading(from, Name("small.wad"));
  ::Files::OpenFile(to, Name("new-small.wad"), true);
  Result::Output out;
  Result::Start(out, from, to, true, small.size());
  Result::PutOriginal(out, small.size());
  Result::Finish(out);
  Result::Complete(out);
  EXPECT_EQ(out.failure, Result::Failure::none);
  ::Files::CloseFile(from);
  ::Files::CloseFile(to);
  EXPECT_TRUE(ReadBytes("new-small.wad") == small);
}

// Without copyUnchanged (a scratch file for the result), only the changed
// blocks are written, whole; Read gives the result
// whole, the unchanged blocks from the original, and Unchanged tells the
// blocks apart.
TEST_F(ResultOutput, AScratchResultHoldsOnlyTheChangedBlocks) {
  Open();
  const std::vector<Change> changes = {{blockSize + 10, "RENAMED1"}, {3 * blockSize + 60000, "NEWNAME8"}};
  Result::Start(out_, from_, to_, false, original_.size());
  EXPECT_FALSE(out_.copying);
  PutResult(out_, original_, changes, 5000);
  Result::Finish(out_);
  Result::Complete(out_);
  EXPECT_EQ(out_.failure, Result::Failure::none);
  const Bytes expected = Changed(original_, changes);
  EXPECT_TRUE(ReadResult(out_, original_.size()) == expected);
  // Reads that start and end inside blocks of either kind.
  for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{blockSize - 7}, std::uint64_t{2 * blockSize + 5}}) {
    Bytes part(2 * blockSize + 11);
    ASSERT_TRUE(Result::Read(out_, at, part));
    EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin() + static_cast<std::ptrdiff_t>(at))) << "at " << at;
  }
  EXPECT_TRUE(Result::Unchanged(out_, 0, blockSize));
  EXPECT_FALSE(Result::Unchanged(out_, blockSize - 1, blockSize + 1));
  EXPECT_TRUE(Result::Unchanged(out_, 2 * blockSize, 3 * blockSize));
  EXPECT_FALSE(Result::Unchanged(out_, 2 * blockSize, 3 * blockSize + 1));
  EXPECT_TRUE(Result::Unchanged(out_, 4 * blockSize, original_.size()));
  Close();
  // The target: the changed blocks whole, nothing in the others.
  const Bytes target = ReadBytes("new.wad");
  ASSERT_EQ(target.size(), 4 * blockSize);
  for (std::size_t b = 0; b < 4; ++b) {
    const auto start = target.begin() + static_cast<std::ptrdiff_t>(b * blockSize);
    if (b == 1 || b == 3) {
      EXPECT_TRUE(std::equal(start, start + blockSize, expected.begin() + static_cast<std::ptrdiff_t>(b * blockSize)))
          << "block " << b;
    } else {
      EXPECT_TRUE(std::all_of(start, start + blockSize, [](std::uint8_t x) { return x == 0; })) << "block " << b;
    }
  }
}

// An original shorter than the size the run read: the copy comes short,
// with the thread and without it, and the failure says the original changed.
TEST_F(ResultOutput, ACopyThatComesShortMeansTheOriginalChanged) {
  for (bool large : {true, false}) {
    SCOPED_TRACE(large ? "the copy beside the sweep" : "copied in runs");
    const Bytes shorter(original_.begin(), original_.begin() + (large ? 3 * blockSize : blockSize / 2));
    WriteBytes("short.wad", shorter);
    File from, to;
    ::Files::OpenForReading(from, Name("short.wad"));
    ::Files::OpenFile(to, Name("new-short.wad"), true);
    Result::Output out;
    const std::uint64_t claimed = large ? original_.size() : blockSize - 1;
    Result::Start(out, from, to, true, claimed);
    EXPECT_EQ(out.copying, large);
    const Bytes claimedBytes = Pattern(claimed);
    PutResult(out, claimedBytes, {}, 10000);
    Result::Finish(out);
    Result::Complete(out);
    EXPECT_EQ(out.failure, Result::Failure::originalChanged);
    EXPECT_EQ(out.status, FileStatus::ok);
    ::Files::CloseFile(from);
    ::Files::CloseFile(to);
    fs::remove("new-short.wad");
  }
}

// A target that refuses writes: the failure is kept with the target's reason.
TEST_F(ResultOutput, ARefusedWriteIsKeptWithItsReason) {
  for (bool copyUnchanged : {true, false}) {
    SCOPED_TRACE(copyUnchanged ? "copying the unchanged parts" : "changed blocks only");
    WriteBytes("ro-target", Bytes());
    File from, to;
    ::Files::OpenForReading(from, Name("orig.wad"));
    ::Files::OpenForReading(to, Name("ro-target"));  // open, but not for writing
    Result::Output out;
    Result::Start(out, from, to, copyUnchanged, original_.size());
    PutResult(out, original_, {{blockSize + 10, "RENAMED1"}, {3 * blockSize, "RENAMED2"}}, 7000);
    Result::Finish(out);
    Result::Complete(out);
    EXPECT_EQ(out.failure, Result::Failure::writing);
    EXPECT_NE(out.status, FileStatus::ok);
    EXPECT_NE(out.sysError, 0);
    ::Files::CloseFile(from);
    ::Files::CloseFile(to);
    EXPECT_EQ(fs::file_size("ro-target"), 0u);
  }
}

}  // namespace
}  // namespace result_test
