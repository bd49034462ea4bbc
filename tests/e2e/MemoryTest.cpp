// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's memory budget: a run's peak resident memory stays within
// 16 MiB plus 64 bytes for each directory entry of the WAD it reads, or for
// each entry of the archive (PK3), in every mode, whether the list renames
// names or matches nothing. The peak is the child's own, as the system
// counts it when the child is reaped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"
#include "WadBuilder.h"
#include "ZipBuilder.h"

namespace memory_test {
namespace {

using namespace child_process;
using namespace test_files;

constexpr std::size_t entries = 200000;

std::string LumpName(const char* prefix, std::size_t i) {
  char name[16];
  std::snprintf(name, sizeof name, "%s%07zu", prefix, i);
  return name;
}

// 200,000 lumps of a few bytes, each with a name of its own.
Bytes ManyLumps() {
  std::vector<wad_builder::Lump> lumps;
  lumps.reserve(entries);
  for (std::size_t i = 0; i < entries; ++i) lumps.push_back({LumpName("L", i), "ab" + std::to_string(i % 10)});
  return wad_builder::Build(lumps).bytes;
}

// 1000 pairs: old names of the WAD's lumps (every 200th), or names it has nowhere.
Bytes List(const char* oldPrefix) {
  Bytes list;
  for (std::size_t i = 0; i < entries; i += entries / 1000)
    list += LumpName(oldPrefix, i) + "=" + LumpName("R", i) + ".\n";
  return list;
}

// An archive of many small entries, as a PK3 of sprites, flats and patches
// is: 60,000 of 64 bytes (the end record counts 16 bits), a third each in
// flats/, patches/ and sprites/, after a map that names a texture and a
// flat of them. Its checks hold what each entry defines and uses, in the
// original and in the result.
constexpr std::size_t archiveEntries = 60000;

std::string EntryName(std::size_t i) {
  static const char* const folders[] = {"flats/F", "patches/P", "sprites/S"};
  return folders[i % 3] + LumpName("", i).substr(1) + ".lmp";
}

Bytes ManyEntries() {
  zip_builder::Archive archive;
  std::vector<wad_builder::Lump> map = {{"MAP01", ""}};
  Bytes side(30, '\0'), sector(26, '\0');
  side.replace(20, 7, "P000001");   // the middle texture, a patch of the archive
  sector.replace(4, 7, "F000000");  // the floor, a flat of it
  map.push_back({"SIDEDEFS", side});
  map.push_back({"SECTORS", sector});
  archive.entries.push_back({.name = "maps/MAP01.wad", .data = wad_builder::Build(map).bytes});
  archive.entries.reserve(archiveEntries);
  for (std::size_t i = 0; archive.entries.size() < archiveEntries; ++i)
    archive.entries.push_back({.name = EntryName(i), .data = Bytes(64, static_cast<char>('a' + i % 26))});
  return zip_builder::Build(archive);
}

// 100 pairs: the lump names of the archive's entries (every 600th; the
// first is the map's flat), or names it has nowhere.
Bytes EntryList(bool renaming) {
  Bytes list;
  for (std::size_t i = 0; i < archiveEntries - 1; i += archiveEntries / 100) {
    const std::string lump = EntryName(i).substr(EntryName(i).find('/') + 1, 7);
    list += (renaming ? lump : "Q" + lump.substr(1)) + "=R" + lump.substr(1) + ".\n";
  }
  return list;
}

struct Case {
  std::vector<std::string> mode;
  const char* list;
  const char* summary;  // what standard output holds when the run did its work
};

// Runs the tool on `in` in `dir` and checks its peak against the budget of `count` entries.
[[maybe_unused]] void ExpectWithinBudget(const fs::path& dir, const std::vector<std::string>& mode, const std::string& list,
                                         const std::string& in, const std::string& out, const std::string& summary,
                                         std::size_t count) {
  const long budget = 16L * 1024 * 1024 + 64L * static_cast<long>(count);
  std::string shown;
  for (const std::string& m : mode) shown += m + " ";
  shown += list + " " + in;
  std::vector<std::string> args = mode;
  args.insert(args.end(), {"-l", list, in, out});
  Ending e = RunProgram(TOLVEK_BINARY, {.args = args, .dir = dir.string()});
  ASSERT_EQ(e.exitCode, 0) << shown << ": " << e.err.substr(0, 2000);
  EXPECT_NE(e.out.find(summary), std::string::npos) << shown << ": " << e.out.substr(e.out.size() > 500 ? e.out.size() - 500 : 0);
  ASSERT_GT(e.peakKiB, 0) << shown;
  EXPECT_LE(e.peakKiB * 1024, budget) << shown << ": " << e.peakKiB << " KiB at peak, "
                                      << (e.peakKiB * 1024 - 16L * 1024 * 1024) / static_cast<long>(count)
                                      << " bytes an entry past 16 MiB";
  std::error_code ec;
  fs::remove(dir / out, ec);
}

class Memory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = new Scratch("tolvek-memory");
    // Built in a child of its own: the builders' many small blocks would stay
    // in this process, whose image each run's child starts as and counts in
    // its peak.
    const fs::path dir = scratch->dir;
    const Ending written = child_process::Run([dir] {
      WriteFile(dir / "in.wad", ManyLumps());
      WriteFile(dir / "renaming.dat", List("L"));
      WriteFile(dir / "nowhere.dat", List("Q"));
      WriteFile(dir / "in.pk3", ManyEntries());
      WriteFile(dir / "entries.dat", EntryList(true));
      WriteFile(dir / "no-entries.dat", EntryList(false));
      std::_Exit(0);
    });
    ASSERT_EQ(written.exitCode, 0) << written.err;
  }
  static void TearDownTestSuite() {
    delete scratch;
    scratch = nullptr;
  }
  static Scratch* scratch;
};
Scratch* Memory::scratch = nullptr;

TEST_F(Memory, APeakWithinTheBudgetOfTheDirectory) {
#if defined(_WIN32) || defined(TOLVEK_TEST_UNDER_SANITIZER)
  GTEST_SKIP() << "the peak is measured on Linux, without a sanitizer's shadow memory";
#else
  const std::vector<Case> cases = {
      {{}, "renaming.dat", "Replaced 1000 Strings."},
      {{}, "nowhere.dat", "Replaced 0 Strings."},
      {{"--fields-only"}, "renaming.dat", "Replaced 1000 Strings."},
      {{"--fields-only"}, "nowhere.dat", "Replaced 0 Strings."},
      {{"--where"}, "renaming.dat", "Replaced 1000 Strings."},
      {{"--dry-run"}, "renaming.dat", "Would replace 1000 Strings"},
      {{"--dry-run"}, "nowhere.dat", "Would replace 0 Strings"},
      {{"--json"}, "renaming.dat", "\"replaced\": 1000"},
      {{"--json"}, "nowhere.dat", "\"replaced\": 0"},
  };
  for (const Case& c : cases) ExpectWithinBudget(scratch->dir, c.mode, c.list, "in.wad", "out.wad", c.summary, entries);
#endif
}

TEST_F(Memory, APeakWithinTheBudgetOfTheEntries) {
#if defined(_WIN32) || defined(TOLVEK_TEST_UNDER_SANITIZER)
  GTEST_SKIP() << "the peak is measured on Linux, without a sanitizer's shadow memory";
#else
  const std::vector<Case> cases = {
      {{"-f"}, "entries.dat", "Replaced 101 Strings."},  // the entries, and the map's field of the flat
      {{"-f"}, "no-entries.dat", "Replaced 0 Strings."},
      {{}, "entries.dat", "Replaced 101 Strings."},
      {{"-f", "--where"}, "entries.dat", "Replaced 101 Strings."},
      {{"-f", "--json"}, "entries.dat", "\"replaced\": 101"},
  };
  for (const Case& c : cases)
    ExpectWithinBudget(scratch->dir, c.mode, c.list, "in.pk3", "out.pk3", c.summary, archiveEntries);
#endif
}

}  // namespace
}  // namespace memory_test
