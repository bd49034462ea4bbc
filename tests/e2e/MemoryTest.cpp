// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's memory budget: a run's peak resident memory stays within
// 16 MiB plus 64 bytes for each directory entry of the WAD it reads, in
// every mode, whether the list renames names or matches nothing. The peak
// is the child's own, as the system counts it when the child is reaped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"
#include "WadBuilder.h"

namespace memory_test {
namespace {

using namespace child_process;
using namespace test_files;

constexpr std::size_t entries = 200000;
constexpr long budgetBytes = 16L * 1024 * 1024 + 64L * static_cast<long>(entries);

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

class Memory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = new Scratch("tolvek-memory");
    WriteFile(scratch->dir / "in.wad", ManyLumps());
    WriteFile(scratch->dir / "renaming.dat", List("L"));
    WriteFile(scratch->dir / "nowhere.dat", List("Q"));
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
  struct Case {
    std::vector<std::string> mode;
    const char* list;
    const char* summary;  // what standard output holds when the run did its work
  };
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
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& m : c.mode) shown += m + " ";
    shown += c.list;
    std::vector<std::string> args = c.mode;
    args.insert(args.end(), {"-l", c.list, "in.wad", "out.wad"});
    Ending e = RunProgram(TOLVEK_BINARY, {.args = args, .dir = scratch->dir.string()});
    ASSERT_EQ(e.exitCode, 0) << shown << ": " << e.err.substr(0, 2000);
    EXPECT_NE(e.out.find(c.summary), std::string::npos) << shown << ": " << e.out.substr(e.out.size() > 500 ? e.out.size() - 500 : 0);
    ASSERT_GT(e.peakKiB, 0) << shown;
    EXPECT_LE(e.peakKiB * 1024, budgetBytes)
        << shown << ": " << e.peakKiB << " KiB at peak, " << (e.peakKiB * 1024 - 16L * 1024 * 1024) / static_cast<long>(entries)
        << " bytes an entry past 16 MiB";
    std::error_code ec;
    fs::remove(scratch->dir / "out.wad", ec);
  }
#endif
}

}  // namespace
}  // namespace memory_test
