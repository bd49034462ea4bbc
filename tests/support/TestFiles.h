// SPDX-License-Identifier: GPL-2.0-or-later
// Files for the tests: a scratch directory, whole-file reads and writes, the
// tool's temporaries, names, and the little-endian pieces of WadBuilder.h.
#pragma once

#ifdef _WIN32
#include <process.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "WadBuilder.h"

// Defined in a build with AddressSanitizer (by gcc or clang), whose shadow
// memory and slowdown some tests cannot measure through.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVEK_TEST_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOLVEK_TEST_UNDER_SANITIZER 1
#endif

namespace test_files {

namespace fs = std::filesystem;
using Bytes = std::string;  // file contents, byte for byte

inline void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(b.data(), static_cast<std::streamsize>(b.size()));
}

// The file's bytes, or nullopt when there is no regular file of that name.
inline std::optional<Bytes> ReadFile(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(p, ec))) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of the tool's temporary files (".NAME.XXXXXX.tolvek-tmp") in dir.
inline std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (name.size() > 11 && name[0] == '.' && name.ends_with(".tolvek-tmp")) found.push_back(name);
  }
  return found;
}

// The tool's temporary files without a name that process pid holds open in
// dir: one "/proc/PID/fd/N" for each, through which it may be read.
inline std::vector<std::string> UnnamedTemporaries(pid_t pid, const fs::path& dir) {
  std::vector<std::string> found, targets;
  std::error_code ec;
  const std::string in = fs::canonical(dir, ec).string() + "/#";
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& e : fs::directory_iterator(fds, ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (ec || !target.starts_with(in) || !target.ends_with(" (deleted)")) continue;
    if (std::find(targets.begin(), targets.end(), target) != targets.end()) continue;  // another handle of one file
    targets.push_back(target);
    found.push_back(e.path().string());
  }
  return found;
}

// A scratch directory "PREFIX-XXXXXX" under $TMPDIR (or /tmp) with the given
// permission bits, removed with all it holds. One that cannot be made throws,
// so that no case runs in the current folder, which cases running at the same
// time would share. Bits for others let a child that runs as another user
// reach it. (On Windows: "PREFIX-PID-RANDOM" under the system's folder for
// temporary files, without permission bits.)
struct Scratch {
  fs::path dir;
  explicit Scratch(const std::string& prefix, fs::perms perms = fs::perms::owner_all) {
#ifdef _WIN32
    (void)perms;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    // Names of this process alone: a name every test program tries in the
    // same order would be taken by the folders other programs leave behind.
    std::random_device random;
    for (unsigned tries = 0; tries < 100 && dir.empty(); ++tries) {
      fs::path candidate =
          base / (prefix + "-" + std::to_string(::_getpid()) + "-" + std::to_string(random()));
      if (fs::create_directory(candidate, ec)) dir = candidate;
    }
#else
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      dir = pattern;
      std::error_code ec;
      fs::permissions(dir, perms, ec);
    }
#endif
    if (dir.empty()) throw std::runtime_error("no scratch folder could be made for " + prefix);
  }
  ~Scratch() {
    std::error_code ec;
    // Directories a case made unwritable must be opened up again to be removed
    // (and on Windows read-only files too, which the system will not delete).
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_symlink(ec)) continue;
      if (it->is_directory(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
#ifdef _WIN32
      else
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
#endif
    }
    fs::remove_all(dir, ec);
    // A folder that stays names a file a case left open (Windows deletes no
    // open file), which would be left behind at every run.
    if (fs::exists(dir, ec)) ADD_FAILURE() << "the scratch folder " << dir.string() << " could not be removed";
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  fs::path operator/(const std::string& name) const { return dir / name; }
};

using wad_builder::Le16;
using wad_builder::Le32;

// A name as the list and the pwad hold it: its bytes, NUL up to 8.
inline Bytes Name8(const Bytes& name) { return wad_builder::Field(name); }

// The little-endian 32-bit value at `at`, 0 when s is too short.
inline std::uint32_t GetLe32(const Bytes& s, std::size_t at) {
  if (at + 4 > s.size()) return 0;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace test_files
