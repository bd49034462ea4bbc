// SPDX-License-Identifier: GPL-2.0-or-later
// What the tests of the file layer and of the replacement share: byte
// helpers, a child that may run as another user, and a fixture that runs
// each test in a fresh scratch folder with the umask 022.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Files.h"
#include "TestFiles.h"

namespace file_layer_test {

// A build for file systems without files that have no name (O_TMPFILE):
// every temporary file then has its name from the start.
#ifdef TOLVEK_NAMED_TEMPORARIES
inline constexpr bool namedTemporaries = true;
#else
inline constexpr bool namedTemporaries = false;
#endif
inline constexpr std::size_t namedWhileWritten = namedTemporaries ? 1 : 0;

namespace fs = std::filesystem;
using ::Files::File;
using ::Files::FileStatus;

using Bytes = std::vector<std::uint8_t>;

inline std::span<const char> Name(const std::string& s) { return {s.data(), s.size()}; }

inline void WriteBytes(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  return b;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Runs body in a child process and returns what it returned; the child
// becomes an unprivileged user first when asked and the tests run as root,
// whom permission bits do not stop.
inline std::string InChild(const std::function<std::string()>& body, bool unprivileged) {
  child_process::Ending e = child_process::Run([&] {
    bool drop = unprivileged && child_process::RunsAsRoot();
    std::string result = !drop || (::setgid(child_process::nobody) == 0 && ::setuid(child_process::nobody) == 0)
                             ? body()
                             : "setuid failed";
    (void)!::write(1, result.data(), result.size());
    ::_exit(0);
  });
  return e.out;
}

inline std::string AsUnprivileged(const std::function<std::string()>& body) { return InChild(body, true); }

inline std::string StatusText(FileStatus s) { return std::to_string(static_cast<int>(s)); }

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.dir.empty());
    dir_ = scratch.dir;
    oldCwd_ = fs::current_path();
    fs::current_path(dir_);
    oldMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(oldMask_);
    fs::current_path(oldCwd_);
  }

  // The names in this directory that look like temporary files of a replacement.
  std::vector<std::string> Temporaries(const fs::path& where) const { return test_files::Temporaries(where); }

  // Every temporary file of a replacement in this directory, with a name or
  // without (held open by this process): a path to read each through.
  std::vector<std::string> Made(const fs::path& where) const {
    std::vector<std::string> made = test_files::UnnamedTemporaries(::getpid(), where);
    for (const std::string& name : Temporaries(where)) made.push_back((where / name).string());
    return made;
  }

  test_files::Scratch scratch{"tolvek-file-layer"};
  fs::path dir_;
  fs::path oldCwd_;
  mode_t oldMask_ = 0;
};

}  // namespace file_layer_test
