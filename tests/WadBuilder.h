// The one WAD builder of the tests: the lumps of a small WAD (map records,
// PNAMES, TEXTURE1/2, ANIMATED, SWITCHES) and the WAD itself, byte for byte,
// with the offsets of every lump and directory entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace wad_builder {

using test_files::Bytes;
using test_files::Le16;
using test_files::Le32;
using test_files::Name8;

struct Lump {
  std::string name;
  Bytes data;
};

// A WAD of the lumps in order ("PWAD" or "IWAD"), with its directory after them.
struct Built {
  Bytes bytes;
  std::vector<std::uint64_t> at;     // each lump's data
  std::vector<std::uint64_t> entry;  // each directory entry's name field
  std::uint64_t directory = 0;
};

inline Built Build(const std::vector<Lump>& lumps, const std::string& kind = "PWAD") {
  Built w;
  w.bytes = kind;
  Le32(w.bytes, static_cast<std::uint32_t>(lumps.size()));
  Le32(w.bytes, 0);
  for (const Lump& l : lumps) {
    w.at.push_back(w.bytes.size());
    w.bytes += l.data;
  }
  w.directory = w.bytes.size();
  for (std::size_t i = 0; i < lumps.size(); ++i) {
    Le32(w.bytes, static_cast<std::uint32_t>(w.at[i]));
    Le32(w.bytes, static_cast<std::uint32_t>(lumps[i].data.size()));
    w.entry.push_back(w.bytes.size());
    w.bytes += Name8(lumps[i].name);
  }
  for (int k = 0; k < 4; ++k) w.bytes[8 + k] = static_cast<char>((w.directory >> (8 * k)) & 0xFF);
  return w;
}

// One SIDEDEFS record (30 bytes): offsets 0, the three textures at 4, 12, 20, sector 0.
inline Bytes Sidedef(const std::string& upper, const std::string& lower, const std::string& middle) {
  Bytes b;
  Le16(b, 0);
  Le16(b, 0);
  b += Name8(upper) + Name8(lower) + Name8(middle);
  Le16(b, 0);
  return b;
}

// One SECTORS record (26 bytes): heights, the flats at 4 and 12, the light level.
inline Bytes Sector(const std::string& floor, const std::string& ceiling, int light = 160) {
  Bytes b;
  Le16(b, 0);
  Le16(b, 128);
  b += Name8(floor) + Name8(ceiling);
  Le16(b, static_cast<std::uint16_t>(light));
  Le16(b, 0);
  Le16(b, 0);
  return b;
}

inline Bytes Pnames(const std::vector<std::string>& names) {
  Bytes b;
  Le32(b, static_cast<std::uint32_t>(names.size()));
  for (const std::string& n : names) b += Name8(n);
  return b;
}

// A TEXTURE1/2 lump of one-patch textures of 32 bytes each (Doom's records):
// the name of texture i lies at 4 + 4 * count + 32 * i of the lump.
inline Bytes Textures(const std::vector<std::string>& names) {
  Bytes b;
  Le32(b, static_cast<std::uint32_t>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) Le32(b, static_cast<std::uint32_t>(4 + 4 * names.size() + 32 * i));
  for (std::size_t i = 0; i < names.size(); ++i) {
    b += Name8(names[i]);
    Le32(b, 0);
    Le16(b, 64);
    Le16(b, 128);
    Le32(b, 0);
    Le16(b, 1);
    for (int v : {0, 0, 0, 1, 0}) Le16(b, static_cast<std::uint16_t>(v));
  }
  return b;
}
inline std::uint64_t TextureName(std::size_t count, std::size_t i) { return 4 + 4 * count + 32 * i; }

// SWITCHES records (20 bytes: off and on names of 9 bytes, the episode), ended by episode 0.
struct Switch {
  std::string off, on;
  int episode;
};
inline Bytes Switches(const std::vector<Switch>& switches) {
  Bytes b;
  for (const Switch& s : switches) {
    b += Name8(s.off) + '\0' + Name8(s.on) + '\0';
    Le16(b, static_cast<std::uint16_t>(s.episode));
  }
  b += Bytes(18, '\0');
  Le16(b, 0);
  return b;
}

}  // namespace wad_builder
