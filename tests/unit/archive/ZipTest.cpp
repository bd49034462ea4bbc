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
  test_files::Scratch scratch{"zip-test"};
  test_files::WriteFile(scratch / "names.pk3", zip_builder::Build(built));
  const std::string path = (scratch / "names.pk3").string();
  Files::File f;
  Files::OpenForReading(f, std::span<const char>(path.data(), path.size()));
  ASSERT_EQ(f.status, Files::FileStatus::ok);
  Files::FileInfo info;
  Files::Inspect(f, info);
  Directory::Summary summary;
  std::string problem;
  ASSERT_EQ(Directory::Check(info.size, [&](std::uint64_t at, std::span<std::uint8_t> bytes) {
              return Files::ReadFully(f, at, bytes);
            }, summary, problem), Directory::Outcome::sound) << problem;
  const Zip::Archive archive(f, summary);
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
  Files::CloseFile(f);
}

}  // namespace
}  // namespace zip_test
