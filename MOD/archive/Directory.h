// SPDX-License-Identifier: GPL-2.0-or-later
// The structure of a zip archive checked before any library reads it: the
// end record, the central directory, each entry's local header and where
// its data lies. An archive that a sound rewrite cannot keep whole is
// refused here with the reason: a split archive, an encrypted entry,
// entries that overlap or lie outside the file, counts and sizes the file
// cannot hold, sizes that the local header and the directory tell
// differently, an entry that claims to inflate far beyond what its bytes
// can give, a data descriptor that tells other sizes, and names that are
// not safe. Memory: 32 bytes per entry for where it lies, and 16 more
// while the overlap test runs; every read is bounded by the file's real size.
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

// Where an entry lies: its record in the central directory, its local
// header, its stored data (as many bytes from `data` on as the record
// tells) and the end of what is its own, its data descriptor included.
struct Place {
  std::uint64_t record = 0;
  std::uint64_t header = 0;
  std::uint64_t data = 0;
  std::uint64_t after = 0;
};

struct Summary {
  std::uint64_t entries = 0;
  bool zip64 = false;          // the archive has the zip64 end record
  std::vector<Place> places;   // in the central directory's order
  std::uint64_t directoryAt = 0, directoryEnd = 0;  // the central directory's bytes
  std::uint64_t commentAt = 0, commentSize = 0;     // the archive's comment
};

// A central directory record, its zip64 values in place of the 32-bit
// fields that mark them.
struct Record {
  std::uint16_t madeBy = 0, needed = 0, flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0;
  std::uint64_t packed = 0, plain = 0, offset = 0, disk = 0;
  std::size_t nameSize = 0, extraSize = 0, commentSize = 0;
  std::uint16_t internal = 0;
  std::uint32_t external = 0;
};
inline constexpr std::size_t recordSize = 46;  // a record without its name, extra field and comment
inline constexpr std::uint16_t zip64Extra = 0x0001;
inline constexpr std::uint16_t descriptorFlag = 0x0008;

// The record whose fixed part is `fixed` and whose name, extra field and
// comment (sizes from the fixed part) follow at `names`.
Record Parse(const std::uint8_t* fixed, const std::uint8_t* names);

// A byte of deflated data gives at most this many bytes inflated (with a
// little more for a stream's start): more is a bomb, not data.
inline constexpr std::uint64_t inflateRatio = 1032;

// Checks the archive of `size` bytes. refused: `problem` says why, in words
// for "tolvek: FILE: problem"; unread: a read failed.
Outcome Check(std::uint64_t size, const ReadBytes& read, Summary& summary, std::string& problem);

}  // namespace Directory
