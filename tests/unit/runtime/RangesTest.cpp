// SPDX-License-Identifier: GPL-2.0-or-later
// The copy between places of two files: the bytes land where they belong,
// whatever the two positions, across many transfers, past the target's end
// and up to where the source ends; the Files' own positions stay; a
// refusal is told in the File it belongs to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "Files.h"
#include "Ranges.h"
#include "TestFiles.h"

namespace {

using Files::File;
using Files::FileStatus;
using test_files::Bytes;

std::span<const char> Name(const std::string& s) { return {s.data(), s.size()}; }

Bytes Pattern(std::size_t n, unsigned seed) {
  Bytes b(n, '\0');
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<char>((i * 7 + seed + i / 251) & 0xFF);
  return b;
}

class Ranges : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.dir.empty());
    Files::StartUp();
  }
  std::string Path(const std::string& name) const { return (scratch.dir / name).string(); }
  test_files::Scratch scratch{"tolvek-ranges"};
};

TEST_F(Ranges, BytesLandAtTheirPlaceAndThePositionsStay) {
  struct Case {
    const char* what;
    std::size_t sourceSize, targetSize;
    std::uint64_t from, to, length;
  };
  // Many transfers: more than one buffer of the copy through memory.
  const std::size_t many = 3 * Files::maxRawTransfer + 12345;
  const Case cases[] = {
      {"inside both files", 1000, 500, 100, 300, 200},
      {"forward, over many transfers at odd places", many + 5000, 100, 4321, 7, many},
      {"backward, to a lower place", 9000, 9000, 5000, 17, 3000},
      {"past the target's end, with a gap", 1000, 10, 0, 50, 100},
      {"the source ends early", 1000, 0, 900, 0, 500},
      {"from beyond the source's end", 1000, 20, 2000, 0, 10},
      {"nothing", 1000, 20, 10, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes source = Pattern(c.sourceSize, 3), target = Pattern(c.targetSize, 101);
    test_files::WriteFile(scratch.dir / "from.bin", source);
    test_files::WriteFile(scratch.dir / "to.bin", target);
    File from, to;
    Files::OpenForReading(from, Name(Path("from.bin")));
    Files::OpenFile(to, Name(Path("to.bin")), false);
    ASSERT_EQ(from.status, FileStatus::ok);
    ASSERT_EQ(to.status, FileStatus::ok);
    std::uint64_t copied = 99;
    Files::CopyBetween(from, c.from, to, c.to, c.length, copied);
    EXPECT_EQ(to.status, FileStatus::ok);
    EXPECT_EQ(from.status, FileStatus::ok);
    const std::uint64_t there = c.from < source.size() ? std::min<std::uint64_t>(c.length, source.size() - c.from) : 0;
    EXPECT_EQ(copied, there);
    // Both Files still stand at 0.
    char first[4] = {};
    Files::ReadRaw(from, std::span(reinterpret_cast<std::uint8_t*>(first), std::min<std::size_t>(4, source.size())));
    EXPECT_EQ(Bytes(first, std::min<std::size_t>(4, source.size())), source.substr(0, 4));
    Files::CloseFile(from);
    Files::CloseFile(to);
    Bytes expected = target;
    if (there > 0) {
      if (expected.size() < c.to + there) expected.resize(c.to + there, '\0');
      expected.replace(c.to, there, source, c.from, there);
    }
    EXPECT_EQ(test_files::ReadFile(scratch.dir / "to.bin"), expected);
  }
}

TEST_F(Ranges, ARefusalIsToldInTheFileItBelongsTo) {
  test_files::WriteFile(scratch.dir / "from.bin", Pattern(5000, 3));
  test_files::WriteFile(scratch.dir / "to.bin", Pattern(100, 101));
  File from, readOnly, closed;
  Files::OpenForReading(from, Name(Path("from.bin")));
  Files::OpenForReading(readOnly, Name(Path("to.bin")));
  ASSERT_EQ(from.status, FileStatus::ok);
  ASSERT_EQ(readOnly.status, FileStatus::ok);
  std::uint64_t copied = 99;
  // A target that takes no writes: the refusal is the target's.
  Files::CopyBetween(from, 0, readOnly, 10, 4000, copied);
  EXPECT_NE(readOnly.status, FileStatus::ok);
  EXPECT_EQ(from.status, FileStatus::ok);
  EXPECT_EQ(copied, 0u);
  // A File that is not open.
  Files::CopyBetween(closed, 0, from, 0, 10, copied);
  EXPECT_EQ(closed.status, FileStatus::notOpen);
  EXPECT_EQ(copied, 0u);
  Files::CloseFile(from);
  Files::CloseFile(readOnly);
  EXPECT_EQ(test_files::ReadFile(scratch.dir / "to.bin"), Pattern(100, 101));
}

}  // namespace
