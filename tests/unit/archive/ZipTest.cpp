// SPDX-License-Identifier: GPL-2.0-or-later
// The zip layer's entries and packing. An entry's name read alone from the
// central directory is the one its record holds, wherever the record lies
// in the blocks the directory is read in. The packing of an entry's new
// content (Zip::Pack), which the run does in its threads with small blocks
// and in turn with large ones: the same bytes give the same deflated bytes
// whatever the sizes of the blocks and of the output buffer, those bytes
// inflate back (Zip::Unpack) with their CRC, a stored entry's bytes are
// only summed, and a block that cannot be had stops it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files.h"
#include "TestFiles.h"
#include "ZipBuilder.h"
#include "archive/Directory.h"
#include "archive/Zip.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes that deflate to several blocks: words of a small vocabulary in a
// pseudo-random order, with runs of noise between them.
Bytes Sample(std::size_t size) {
  static const char* const words[] = {"STARTAN3", "FLOOR0_1", "SIDEDEFS", "BRICK7", "TEXTURE1", "MAP01"};
  Bytes b;
  std::uint32_t seed = 7;
  while (b.size() < size) {
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 28) == 0) {
      for (int i = 0; i < 40; ++i) b.push_back(static_cast<std::uint8_t>((seed = seed * 69069u + 1u) >> 24));
      continue;
    }
    const char* w = words[(seed >> 16) % 6];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(size);
  return b;
}

struct Packed {
  bool ok = false;
  Bytes bytes;
  std::uint32_t crc = 0;
  std::string problem;
  std::size_t largestBlock = 0;
};

Packed PackOf(const Bytes& plain, bool deflating, std::size_t blockBytes, std::size_t outBytes, std::uint64_t failAt = UINT64_MAX) {
  Packed p;
  std::vector<std::uint8_t> out(outBytes);
  p.ok = Zip::Pack(
      deflating, plain.size(), blockBytes,
      [&](std::uint64_t at, std::size_t n, std::span<const std::uint8_t>& block, std::string& problem) {
        if (at >= failAt) return problem = "the block cannot be read", false;
        p.largestBlock = std::max(p.largestBlock, n);
        block = std::span<const std::uint8_t>(plain).subspan(static_cast<std::size_t>(at), n);
        return true;
      },
      [&](std::span<const std::uint8_t> bytes) {
        p.bytes.insert(p.bytes.end(), bytes.begin(), bytes.end());
        return true;
      },
      out, p.crc, p.problem);
  return p;
}

std::uint32_t Crc(const Bytes& b) { return static_cast<std::uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size()))); }

TEST(Zip, PackGivesTheSameBytesWhateverItsBlocks) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}, std::size_t{2600000}}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    const Bytes plain = Sample(size);
    const Packed large = PackOf(plain, true, std::size_t{1} << 20, std::size_t{1} << 20);
    ASSERT_TRUE(large.ok) << large.problem;
    EXPECT_EQ(large.crc, Crc(plain));
    EXPECT_LE(large.bytes.size(), Zip::PackedMost(size));
    if (size > 70000) {
      EXPECT_LT(large.bytes.size(), size / 2);
    }
    // The blocks a thread reads through, odd sizes, and an output buffer smaller than a block.
    for (auto [block, out] : {std::pair<std::size_t, std::size_t>{65536, 65536}, {4097, 1000}, {1 << 20, 64}, {1, 4096}}) {
      if (block == 1 && size > 70000) continue;  // a byte at a time: long, and no other case
      SCOPED_TRACE(std::to_string(block) + "-byte blocks, " + std::to_string(out) + "-byte output");
      const Packed small = PackOf(plain, true, block, out);
      ASSERT_TRUE(small.ok) << small.problem;
      EXPECT_LE(small.largestBlock, block);
      EXPECT_EQ(small.crc, large.crc);
      EXPECT_EQ(small.bytes, large.bytes);
    }
    // What an archive's reader gets back: the bytes, with their CRC and size checked.
    Zip::Info info{"e", size, large.bytes.size(), large.crc, 8, true};
    Zip::Buffers buffers;
    Bytes back;
    std::uint64_t got = 0;
    std::string problem;
    ASSERT_TRUE(Zip::Unpack(
        info,
        [&](std::uint64_t at, std::span<std::uint8_t> into, std::string&) {
          std::memcpy(into.data(), large.bytes.data() + at, into.size());
          return true;
        },
        [&](std::span<const std::uint8_t> bytes) {
          back.insert(back.end(), bytes.begin(), bytes.end());
          return true;
        },
        buffers, got, problem))
        << problem;
    EXPECT_EQ(back, plain);
  }
}

TEST(Zip, PackOfAStoredEntrySumsItsBytesOnly) {
  const Bytes plain = Sample(300000);
  const Packed p = PackOf(plain, false, 65536, 65536);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.crc, Crc(plain));
  EXPECT_TRUE(p.bytes.empty());
}

TEST(Zip, PackStopsWhereABlockCannotBeHad) {
  const Bytes plain = Sample(300000);
  for (bool deflating : {true, false}) {
    const Packed p = PackOf(plain, deflating, 65536, 65536, 131072);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.problem, "the block cannot be read");
  }
}

}  // namespace

namespace zip_test {
namespace {

// An archive written to a scratch file, open, its structure checked.
struct Opened {
  test_files::Scratch scratch{"zip-test"};
  Files::File f;
  Directory::Summary summary;
  explicit Opened(const zip_builder::Archive& built) {
    test_files::WriteFile(scratch / "archive.pk3", zip_builder::Build(built));
    const std::string path = (scratch / "archive.pk3").string();
    Files::OpenForReading(f, std::span<const char>(path.data(), path.size()));
    EXPECT_EQ(f.status, Files::FileStatus::ok);
    Files::FileInfo info;
    Files::Inspect(f, info);
    std::string problem;
    EXPECT_EQ(Directory::Check(info.size, [&](std::uint64_t at, std::span<std::uint8_t> bytes) {
                return Files::ReadFully(f, at, bytes);
              }, summary, problem), Directory::Outcome::sound) << problem;
  }
  ~Opened() { Files::CloseFile(f); }
};

TEST(ZipArchive, ANameReadAloneIsTheRecordsName) {
  // Names of many lengths, from 1 byte to several hundred, and enough of
  // them that the directory takes several blocks of reading: records
  // straddle the blocks' ends.
  zip_builder::Archive built;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 3000; ++i) {
    std::string name = "flats/" + std::string(i % 300, static_cast<char>('a' + i % 26)) + std::to_string(i) + ".lmp";
    if (i % 7 == 0) name = std::to_string(i);
    names.push_back(name);
    built.entries.push_back({.name = name, .data = "x"});
  }
  Opened opened(built);
  const Zip::Archive archive(opened.f, opened.summary);
  ASSERT_EQ(archive.Count(), names.size());
  std::string name = std::string(500, '?');  // room to reuse, longer than any name
  // Forwards, backwards and from the middle out, the record read in turn
  // and the name alone take turns.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < names.size(); ++i) order.push_back(i);
  for (std::size_t i = names.size(); i-- > 0;) order.push_back(i);
  for (std::size_t i = 0; i < names.size(); i += 2) order.push_back((names.size() / 2 + i * 7) % names.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    ASSERT_TRUE(archive.Name(i, name)) << i;
    EXPECT_EQ(name, names[i]) << i;
    if (k % 3 == 0) {
      EXPECT_EQ(archive.Entry(i).name, names[i]) << i;
    }
  }
}

// The blocks of reading given back, the next read takes them again: the
// entries read after it are whole, and their sizes and CRCs still checked.
TEST(ZipArchive, AReadAfterTheBuffersAreGivenBackIsWhole) {
  zip_builder::Archive built;
  std::vector<std::string> data;
  for (std::size_t i = 0; i < 3; ++i) {
    std::string bytes(3 * 1024 * 1024 + 17 * i, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 131 + i) % 251);
    data.push_back(bytes);
    built.entries.push_back({.name = "sounds/s" + std::to_string(i) + ".lmp", .data = bytes});
  }
  built.entries.push_back({.name = "sounds/bad.lmp", .data = data[0], .crc = zip_builder::Crc32(data[0]) ^ 1u});
  Opened opened(built);
  const Zip::Archive archive(opened.f, opened.summary);
  auto read = [&](std::uint64_t index, std::string& problem) {
    std::string bytes;
    std::uint64_t got = 0;
    const bool ok = archive.Read(index, [&](std::span<const std::uint8_t> block) {
      bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
      return true;
    }, got, problem);
    EXPECT_EQ(got, bytes.size());
    return ok ? bytes : std::string("(failed)");
  };
  std::string problem;
  for (std::size_t round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < data.size(); ++i) {
      EXPECT_EQ(read(i, problem), data[i]) << round << " " << i << ": " << problem;
      archive.ReleaseBuffers();
    }
    problem.clear();
    EXPECT_EQ(read(3, problem), "(failed)") << round;
    EXPECT_FALSE(problem.empty()) << round;
    archive.ReleaseBuffers();
  }
}

}  // namespace
}  // namespace zip_test
