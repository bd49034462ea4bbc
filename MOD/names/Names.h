// SPDX-License-Identifier: GPL-2.0-or-later
// The 8-byte names of a pwad, shared by every unit of the module: the name
// as the file stores it, as one number, as engines compare it, and as a
// message shows it. A leaf: it includes no other unit of the module.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Names {

// A name as a pwad stores it: its characters from the first byte on, NUL in the rest.
using Name8 = std::array<std::uint8_t, 8>;

// The 8 bytes of a name as one number (first byte lowest), byte for byte:
// the form the list's names are matched in.
inline std::uint64_t KeyOf(const std::uint8_t* bytes) {
  std::uint64_t key;
  std::memcpy(&key, bytes, sizeof key);  // the host is little-endian: first byte lowest
  return key;
}

// The name as engines compare it, as one number: the bytes up to the first
// NUL, lower-case letters made upper case, NUL in the rest. All 8 bytes at
// once, since the checks ask it of every field of every map.
inline std::uint64_t EngineKey(const std::uint8_t* bytes) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  std::uint64_t key = KeyOf(bytes);
  // The lowest byte that is 0 is where the name ends (bytes above a 0 may
  // show as 0 here too, but they go with it).
  std::uint64_t zeros = (key - ones) & ~key & highs;
  if (zeros != 0) key &= (zeros & (0 - zeros)) / 0x80 - 1;  // keeps the bytes below that one
  // A byte from 'a' to 'z' (high bit clear) loses 0x20.
  std::uint64_t low7 = key & ~highs;
  std::uint64_t atLeastA = low7 + (0x80 - 'a') * ones;
  std::uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * ones;
  std::uint64_t lower = atLeastA & ~aboveZ & ~key & highs;
  return key - (lower >> 2);
}
inline std::uint64_t EngineKey(std::uint64_t key) {
  std::uint8_t bytes[8];
  std::memcpy(bytes, &key, sizeof bytes);
  return EngineKey(bytes);
}

// The bytes of a name or path fit for a message: printable ASCII as it is,
// the rest escaped (\n, \r, \t, \0, \xNN, and \\ for a backslash).
std::string Printable(const void* bytes, std::size_t size);

// A file name fit for a message: as Printable, but the system's separators
// of folders show as they are (on Windows '\' separates folders and cannot
// stand in a name, so it is never doubled there).
std::string PrintableFile(std::string_view file);

// A name up to its first NUL, fit for a message.
std::string Shown(const Name8& name);

// A message of the tool to the user, as standard error shows it:
// "tolvek: FILE: text", the file name's odd bytes escaped.
std::string MessageLine(std::string_view file, std::string_view text);

}  // namespace Names
