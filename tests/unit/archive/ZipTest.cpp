// SPDX-License-Identifier: GPL-2.0-or-later
// The archive's entries as Zip::Archive reads them from the central
// directory: a name read alone is the one its record holds, wherever the
// record lies in the blocks the directory is read in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files.h"
#include "TestFiles.h"
#include "ZipBuilder.h"
#include "archive/Directory.h"
#include "archive/Zip.h"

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
