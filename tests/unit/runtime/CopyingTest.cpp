// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the copy that a thread of the file layer makes beside the caller:
// every byte comes, the caller may write behind it, it ends, stops and fails
// the way EndCopy says.
#include "Files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FileLayerFixture.h"

namespace fs = std::filesystem;

// The fixture carries the suite's name, so the unit is named from the global scope.
namespace copying_test {
namespace {

using namespace file_layer_test;

class Copying : public Fixture {};

// The copy beside the caller: every byte comes, a write after AwaitCopy is
// never copied over, a source that ends early says so, and closing one of the
// files stops the copy first.
TEST_F(Copying, TheCopyBesideTheCallerCopiesEveryByteAndNeverWritesOverALaterWrite) {
  const std::size_t size = (9u << 20) + 12345;  // more than two of the copy's pieces
  Bytes content(size);
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  WriteBytes("src", content);
  for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{5u << 20}, std::uint64_t{size - 3}}) {
    File from, to;
    ::Files::OpenForReading(from, Name("src"));
    ::Files::OpenFile(to, Name("dst"), true);
    ASSERT_TRUE(::Files::BeginCopy(from, to, size));
    ::Files::AwaitCopy(at + 3);
    const std::uint8_t mark[3] = {'x', 'y', 'z'};
    ::Files::WriteAt(to, at, mark);
    std::uint64_t copied = 0;
    File outcome;
    ::Files::EndCopy(outcome, copied);
    EXPECT_EQ(outcome.status, FileStatus::ok);
    EXPECT_EQ(copied, size);
    ::Files::CloseFile(from);
    ::Files::CloseFile(to);
    Bytes expected = content;
    std::copy(mark, mark + 3, expected.begin() + static_cast<std::ptrdiff_t>(at));
    EXPECT_TRUE(ReadBytes("dst") == expected) << "write at " << at;
    fs::remove("dst");
  }
  // A source shorter than the length asked for: copied tells how far it came.
  File from, to;
  ::Files::OpenForReading(from, Name("src"));
  ::Files::OpenFile(to, Name("dst"), true);
  ASSERT_TRUE(::Files::BeginCopy(from, to, size + 100));
  std::uint64_t copied = 0;
  File outcome;
  ::Files::EndCopy(outcome, copied);
  EXPECT_EQ(outcome.status, FileStatus::ok);
  EXPECT_EQ(copied, size);
  // Closing a file under a copy stops the copy; the next copy may begin.
  ASSERT_TRUE(::Files::BeginCopy(from, to, size));
  ::Files::CloseFile(to);
  EXPECT_EQ(to.status, FileStatus::ok);
  ::Files::EndCopy(outcome, copied);
  EXPECT_EQ(copied, 0u) << "no copy is under way after the close";
  ::Files::OpenFile(to, Name("dst"), false);
  EXPECT_TRUE(::Files::BeginCopy(from, to, size));
  ::Files::EndCopy(outcome, copied);
  EXPECT_EQ(copied, size);
  ::Files::CloseFile(from);
  ::Files::CloseFile(to);
}

// One copy at a time, of Files that are open; without a copy, waiting for it
// returns at once and its end says nothing was copied.
TEST_F(Copying, OneCopyAtATimeOfOpenFiles) {
  const Bytes content = Pattern(200000);
  WriteBytes("src", content);
  File from, to, closed;
  ::Files::AwaitCopy(UINT64_MAX);
  std::uint64_t copied = 77;
  File outcome;
  outcome.status = FileStatus::failed;
  ::Files::EndCopy(outcome, copied);
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(outcome.status, FileStatus::ok);

  ::Files::OpenForReading(from, Name("src"));
  ::Files::OpenFile(to, Name("dst"), true);
  EXPECT_FALSE(::Files::BeginCopy(closed, to, content.size()));
  EXPECT_FALSE(::Files::BeginCopy(from, closed, content.size()));
  ASSERT_TRUE(::Files::BeginCopy(from, to, content.size()));
  EXPECT_FALSE(::Files::BeginCopy(from, to, content.size())) << "a second copy while the first runs";
  ::Files::EndCopy(outcome, copied);
  EXPECT_EQ(outcome.status, FileStatus::ok);
  EXPECT_EQ(copied, content.size());
  ::Files::CloseFile(from);
  ::Files::CloseFile(to);
  EXPECT_TRUE(ReadBytes("dst") == content);
}

// A write the system refuses stops the copy: EndCopy gives the refusal with
// the system's reason and how far the copy came. The file size limit refuses
// the bytes past it.
TEST_F(Copying, ARefusedWriteEndsTheCopyWithItsReason) {
  constexpr std::uint64_t limit = 1u << 20;
  const Bytes content = Pattern(3u << 20);
  WriteBytes("src", content);
  const std::string seen = InChild(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit r {limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return std::string("setrlimit failed");
        File from, to;
        ::Files::OpenForReading(from, Name("src"));
        ::Files::OpenFile(to, Name("dst"), true);
        if (!::Files::BeginCopy(from, to, content.size())) return std::string("no copy");
        std::uint64_t copied = 0;
        File outcome;
        ::Files::EndCopy(outcome, copied);
        return StatusText(outcome.status) + " " + std::to_string(outcome.sysError) + " " + std::to_string(copied);
      },
      false);
  EXPECT_EQ(seen, StatusText(::Files::StatusOfError(EFBIG)) + " " + std::to_string(EFBIG) + " " + std::to_string(limit));
  EXPECT_TRUE(ReadBytes("dst") == Bytes(content.begin(), content.begin() + limit));
}

}  // namespace
}  // namespace copying_test
