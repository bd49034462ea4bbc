// SPDX-License-Identifier: GPL-2.0-or-later
// The fixed sizes of a WAD's header, directory entries and the binary records
// the tool reads, and its little-endian fields: one home for every unit that
// reads WAD bytes.
#pragma once

#include <cstdint>

namespace WadFormat {

constexpr std::uint64_t headerSize = 12;    // "PWAD", lump count, directory offset
constexpr std::uint64_t entrySize = 16;     // offset, size, 8-byte name
constexpr std::uint64_t sidedefSize = 30;   // offsets, upper/lower/middle texture, sector
constexpr std::uint64_t sectorSize = 26;    // heights, floor/ceiling flat, light, special, tag
constexpr std::uint64_t animatedSize = 23;  // type, last name, first name, speed
constexpr std::uint64_t switchSize = 20;    // off name, on name, episode

inline std::int32_t Int32At(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::int16_t Int16At(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

}  // namespace WadFormat
