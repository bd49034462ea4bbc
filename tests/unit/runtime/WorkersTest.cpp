// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the crew of workers: every job posted runs once and is done when
// Await returns, whatever the count of threads (none included); jobs run
// side by side when there are threads; the count the environment sets is
// taken only when it is a sound one; and jobs read one open file through
// ReadShared while the caller opens and closes others.
#include "Workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"

namespace fs = std::filesystem;

namespace {

void SetWorkers(const char* value) {
#ifdef _WIN32
  _putenv_s("TOLVEK_WORKERS", value == nullptr ? "" : value);
#else
  if (value == nullptr)
    ::unsetenv("TOLVEK_WORKERS");
  else
    ::setenv("TOLVEK_WORKERS", value, 1);
#endif
}

struct Count {
  std::atomic<int> runs{0};
  std::thread::id where;
  std::size_t worker = SIZE_MAX;
};

void Bump(void* context, std::size_t worker) {
  Count& c = *static_cast<Count*>(context);
  c.where = std::this_thread::get_id();
  c.worker = worker;
  c.runs.fetch_add(1);
}

// Every job runs exactly once and is done when Await returns for it, awaited
// in order or out of order; with no threads, the caller runs them. End
// drops the jobs not yet taken and waits for those under way.
TEST(Workers, EveryJobRunsOnceAndIsDoneWhenAwaited) {
  for (std::size_t threads : {0u, 1u, 2u, 3u, 8u, 20u}) {
    SCOPED_TRACE(threads);
    const std::size_t started = Workers::Begin(threads);
    EXPECT_EQ(started, threads <= 1 ? 0u : std::min<std::size_t>(threads, Workers::maxThreads));
    std::vector<Count> counts(300);
    for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(Workers::Post(Bump, &counts[i]), i);
    // The first hundred in order, then every third of the rest from the back: each is done once awaited.
    for (std::uint64_t i = 0; i < 100; ++i) {
      Workers::Await(i);
      EXPECT_EQ(counts[i].runs.load(), 1) << i;
    }
    for (std::uint64_t i = counts.size() - 1; i >= 100; i -= 3) {
      Workers::Await(i);
      EXPECT_EQ(counts[i].runs.load(), 1) << i;
    }
    Workers::Await(5);  // awaited before: returns at once
    Workers::End();
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const bool awaited = i < 100 || (counts.size() - 1 - i) % 3 == 0;
      if (awaited) {
        EXPECT_EQ(counts[i].runs.load(), 1) << i;
      } else {
        EXPECT_LE(counts[i].runs.load(), 1) << i;
      }
    }
    // A job is told its worker: the caller's number for the jobs the caller ran, one thread for each number.
    std::vector<std::thread::id> byWorker(started + 1);
    for (const Count& c : counts) {
      ASSERT_LE(c.worker, started);
      if (c.worker == started) {
        EXPECT_EQ(c.where, std::this_thread::get_id());
      }
      if (byWorker[c.worker] == std::thread::id()) byWorker[c.worker] = c.where;
      EXPECT_EQ(byWorker[c.worker], c.where) << c.worker;
    }
  }
}

// Two jobs that each wait for the other to begin: they end only when they
// run side by side, in two threads of the crew.
struct Meeting {
  std::atomic<int> arrived{0};
  std::atomic<int> met{0};
};
void Meet(void* context, std::size_t) {
  Meeting& m = *static_cast<Meeting*>(context);
  m.arrived.fetch_add(1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (m.arrived.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  if (m.arrived.load() >= 2) m.met.fetch_add(1);
}

TEST(Workers, JobsRunSideBySideInTheCrewsThreads) {
  ASSERT_EQ(Workers::Begin(2), 2u);
  Meeting m;
  const std::uint64_t first = Workers::Post(Meet, &m);
  const std::uint64_t second = Workers::Post(Meet, &m);
  Workers::Await(first);
  Workers::Await(second);
  Workers::End();
  EXPECT_EQ(m.met.load(), 2);
}

// Without threads the caller runs a job when it awaits it, the ones before
// it first; End drops the rest, which then never run.
TEST(Workers, EndDropsTheJobsNotYetTaken) {
  ASSERT_EQ(Workers::Begin(0), 0u);
  std::vector<Count> counts(10);
  for (Count& c : counts) Workers::Post(Bump, &c);
  Workers::Await(3);
  Workers::End();
  for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i].runs.load(), i <= 3 ? 1 : 0) << i;
}

// A crew can be begun again after its end, and End with nothing posted ends at once.
TEST(Workers, ACrewBegunAgainStartsItsCountFromZero) {
  for (int round = 0; round < 3; ++round) {
    Workers::Begin(3);
    Count c;
    EXPECT_EQ(Workers::Post(Bump, &c), 0u);
    Workers::Await(0);
    Workers::End();
    EXPECT_EQ(c.runs.load(), 1);
  }
  Workers::Begin(2);
  Workers::End();
}

TEST(Workers, TheEnvironmentSetsTheCountOnlyWithASoundNumber) {
  SetWorkers(nullptr);
  const std::size_t own = Workers::Available();
  EXPECT_GE(own, 1u);
  EXPECT_LE(own, Workers::maxThreads);
  struct Case {
    const char* value;
    std::size_t expected;  // 0: the processors' count
  };
  for (const Case& c : {Case{"1", 1}, Case{"3", 3}, Case{"64", 64}, Case{"0", 0}, Case{"65", 0}, Case{"-2", 0},
                        Case{"4x", 0}, Case{"x", 0}, Case{"", 0}, Case{"004", 0}}) {
    SetWorkers(c.value);
    EXPECT_EQ(Workers::Available(), c.expected == 0 ? own : c.expected) << '"' << c.value << '"';
  }
  SetWorkers(nullptr);
}

// Jobs read their parts of one file through ReadShared while the caller
// opens, writes and closes files of its own: every part comes whole and the
// shared File's record stays as it was; a read past the end says so.
struct Part {
  const Files::File* file;
  std::uint64_t at;
  std::vector<std::uint8_t> bytes;
  bool read = false;
  Files::FileStatus status = Files::FileStatus::failed;
};
void ReadPart(void* context, std::size_t) {
  Part& p = *static_cast<Part*>(context);
  int error = 0;
  p.read = Files::ReadShared(*p.file, p.at, p.bytes, p.status, error);
}

TEST(Workers, JobsReadOneFileThroughReadSharedWhileTheCallerOpensOthers) {
  const fs::path dir = fs::temp_directory_path() / ("workers_test_" + std::to_string(std::rand()));
  fs::create_directories(dir);
  const std::size_t size = 3 * 65535 + 1000;  // each part more than one raw transfer
  std::vector<std::uint8_t> content(size * 8);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 2654435761u >> 11);
  {
    std::ofstream out(dir / "src", std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  Files::StartUp();
  Files::File src;
  const std::string name = (dir / "src").string();
  Files::OpenForReading(src, std::span<const char>(name.data(), name.size()));
  ASSERT_EQ(src.status, Files::FileStatus::ok);
  Workers::Begin(4);
  std::vector<Part> parts;
  for (std::size_t i = 0; i < 8; ++i) parts.push_back({&src, i * size, std::vector<std::uint8_t>(size)});
  parts.push_back({&src, content.size() - 10, std::vector<std::uint8_t>(20)});  // the file ends first
  std::vector<std::uint64_t> jobs;
  for (Part& p : parts) jobs.push_back(Workers::Post(ReadPart, &p));
  for (int i = 0; i < 50; ++i) {
    Files::File scratch;
    Files::OpenScratch(scratch);
    const std::uint8_t b[4] = {1, 2, 3, 4};
    Files::WriteAt(scratch, 0, b);
    Files::CloseFile(scratch);
  }
  for (std::uint64_t j : jobs) Workers::Await(j);
  Workers::End();
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(parts[i].read) << i;
    EXPECT_EQ(parts[i].status, Files::FileStatus::ok);
    EXPECT_TRUE(std::equal(parts[i].bytes.begin(), parts[i].bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(i * size)))
        << i;
  }
  EXPECT_FALSE(parts.back().read);
  EXPECT_EQ(parts.back().status, Files::FileStatus::ok);
  EXPECT_EQ(src.status, Files::FileStatus::ok);
  Files::CloseFile(src);
  // A File that is not open.
  Files::File none;
  std::vector<std::uint8_t> one(1);
  Files::FileStatus status = Files::FileStatus::ok;
  int error = 0;
  EXPECT_FALSE(Files::ReadShared(none, 0, one, status, error));
  EXPECT_EQ(status, Files::FileStatus::notOpen);
  fs::remove_all(dir);
}

}  // namespace
