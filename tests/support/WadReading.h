// SPDX-License-Identifier: GPL-2.0-or-later
// A reading of a WAD written for the tests alone, apart from the tool's own
// units: its directory with each lump's bytes, and its textures with the
// names of their patches (through its PNAMES) and the patches' bytes. What
// the tests compare a written WAD with.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace wad_reading {

using Bytes = std::string;

inline std::uint32_t Le32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b.at(at + k))) << (8 * k);
  return v;
}
inline std::uint16_t Le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b.at(at)) | static_cast<std::uint8_t>(b.at(at + 1)) << 8);
}

// A name field up to its first NUL.
inline std::string NameAt(const Bytes& b, std::size_t at) {
  std::string name = b.substr(at, 8);
  return name.substr(0, name.find('\0'));
}

struct Lump {
  std::string name;
  Bytes data;
  std::uint32_t filepos = 0;
};

// The directory in order; throws (std::out_of_range) on a WAD that does not hold together.
inline std::vector<Lump> Directory(const Bytes& wad) {
  std::vector<Lump> lumps;
  std::uint32_t n = Le32(wad, 4), dir = Le32(wad, 8);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::size_t e = dir + 16 * static_cast<std::size_t>(i);
    std::uint32_t pos = Le32(wad, e), size = Le32(wad, e + 4);
    if (pos + static_cast<std::uint64_t>(size) > wad.size()) throw std::out_of_range("lump past the end");
    lumps.push_back({NameAt(wad, e + 8), wad.substr(pos, size), pos});
  }
  return lumps;
}

// The directory's names in order.
inline std::vector<std::string> Names(const Bytes& wad) {
  std::vector<std::string> names;
  for (const Lump& l : Directory(wad)) names.push_back(l.name);
  return names;
}

// The last lump of a name (the one engines find), or nullptr.
inline const Lump* Find(const std::vector<Lump>& lumps, const std::string& name) {
  for (auto l = lumps.rbegin(); l != lumps.rend(); ++l)
    if (l->name == name) return &*l;
  return nullptr;
}

// Each texture of TEXTURE1 and TEXTURE2 (the first of a name, as engines
// find it) with the names of its patches, as PNAMES gives them.
inline std::map<std::string, std::vector<std::string>> Textures(const std::vector<Lump>& lumps) {
  std::map<std::string, std::vector<std::string>> textures;
  const Lump* pnames = Find(lumps, "PNAMES");
  for (const char* which : {"TEXTURE1", "TEXTURE2"}) {
    const Lump* t = Find(lumps, which);
    if (t == nullptr) continue;
    std::uint32_t n = Le32(t->data, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::size_t at = Le32(t->data, 4 + 4 * i);
      std::vector<std::string> patches;
      for (std::uint16_t k = 0, count = Le16(t->data, at + 20); k < count; ++k) {
        std::uint16_t index = Le16(t->data, at + 22 + 10 * k + 4);
        if (pnames == nullptr || index >= Le32(pnames->data, 0)) throw std::out_of_range("patch index past PNAMES");
        patches.push_back(NameAt(pnames->data, 4 + 8 * static_cast<std::size_t>(index)));
      }
      textures.try_emplace(NameAt(t->data, at), patches);
    }
  }
  return textures;
}

}  // namespace wad_reading
