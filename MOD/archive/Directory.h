// SPDX-License-Identifier: GPL-2.0-or-later
// The structure of a zip archive checked before any library reads it: the
// end record, the central directory, each entry's local header and where
// its data lies. An archive that a sound rewrite cannot keep whole is
// refused here with the reason: a split archive, an encrypted entry,
// entries that overlap or lie outside the file, counts and sizes the file
// cannot hold, sizes that the local header and the directory tell
// differently, an entry that claims to inflate far beyond what its bytes
// can give, and names that are not safe. Memory: 24 bytes per entry, for
// the overlap test and where the data lies; every read is bounded by the file's real size.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace Directory {

// Reads bytes at a position of the archive into the span; false when the read fails.
using ReadBytes = std::function<bool(std::uint64_t position, std::span<std::uint8_t> bytes)>;

enum class Outcome { sound, refused, unread };

// Where an entry's stored data lies, [start, end), after its local header.
struct Data {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

struct Summary {
  std::uint64_t entries = 0;
  bool zip64 = false;       // the archive has the zip64 end record
  std::vector<Data> data;   // of the entries that hold data, ascending, apart
};

// A byte of deflated data gives at most this many bytes inflated (with a
// little more for a stream's start): more is a bomb, not data.
inline constexpr std::uint64_t inflateRatio = 1032;

// Checks the archive of `size` bytes. refused: `problem` says why, in words
// for "tolvek: FILE: problem"; unread: a read failed.
Outcome Check(std::uint64_t size, const ReadBytes& read, Summary& summary, std::string& problem);

}  // namespace Directory
