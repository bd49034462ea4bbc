// SPDX-License-Identifier: GPL-2.0-or-later
// The one WAD builder of the tests, the fuzz targets and the sample maker:
// the records of the lumps that hold names (SIDEDEFS, SECTORS, PNAMES,
// TEXTURE1/2, ANIMATED, SWITCHES) and the WAD itself, byte for byte, with
// the offsets of every lump and directory entry. Build makes a plain WAD of
// lumps in order; Builder also makes the odd ones (gaps, markers, entries
// that point anywhere, the directory before the lumps).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace wad_builder {

using Bytes = std::string;  // file contents, byte for byte

inline void Le16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

inline void Le32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void PutLe32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.at(at + static_cast<std::size_t>(i)) = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A name field of `width` bytes: the name's characters, NUL in the rest.
inline Bytes Field(const std::string& name, std::size_t width = 8) {
  Bytes b = name.substr(0, width);
  b.resize(width, '\0');
  return b;
}

struct Lump {
  std::string name;
  Bytes data;
};

// A WAD of the lumps in order ("PWAD" or "IWAD"), with its directory after them.
struct Built {
  Bytes bytes;
  std::vector<std::uint64_t> at;     // each lump's data (where it would be, for an empty one)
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
    w.bytes += Field(lumps[i].name);
  }
  PutLe32(w.bytes, 8, static_cast<std::uint32_t>(w.directory));
  return w;
}

// A WAD built lump by lump; the directory goes after the data, or right after
// the header when directoryFirst (then lump positions are final only after Finish).
struct Builder {
  struct Item {
    std::int64_t pos, size;
    std::string name;
    bool absolute = false;
  };
  Bytes data;  // the lumps' bytes, as they follow the header (or the directory)
  std::vector<Item> items;
  bool directoryFirst = false;
  std::uint64_t directoryStart = 0;

  std::uint64_t Base() const { return 12 + (directoryFirst ? 16 * items.size() : 0); }
  // Adds a lump; returns the index of its entry.
  std::size_t Add(const std::string& name, const Bytes& bytes) {
    items.push_back({static_cast<std::int64_t>(data.size()), static_cast<std::int64_t>(bytes.size()), name});
    data += bytes;
    return items.size() - 1;
  }
  // An entry of no bytes at position 0.
  std::size_t Marker(const std::string& name) {
    items.push_back({0, 0, name});
    return items.size() - 1;
  }
  // Bytes that no lump holds.
  void Gap(std::size_t n) { data.append(n, '\xEE'); }
  // An entry with any position and size, taken as they are.
  std::size_t Raw(const std::string& name, std::int64_t pos, std::int64_t size) {
    items.push_back({pos, size, name, true});
    return items.size() - 1;
  }
  Bytes Finish(const char* id = "PWAD") {
    Bytes b(id, 4);
    Le32(b, static_cast<std::uint32_t>(items.size()));
    Le32(b, 0);
    Bytes dir;
    std::uint64_t base = Base();
    for (Item& it : items) {
      if (!it.absolute && (it.size != 0 || it.pos != 0)) it.pos += static_cast<std::int64_t>(base);
      Le32(dir, static_cast<std::uint32_t>(it.pos));
      Le32(dir, static_cast<std::uint32_t>(it.size));
      dir += Field(it.name);
    }
    if (directoryFirst) {
      directoryStart = 12;
      b += dir + data;
    } else {
      b += data;
      directoryStart = b.size();
      b += dir;
    }
    PutLe32(b, 8, static_cast<std::uint32_t>(directoryStart));
    return b;
  }
  std::uint64_t Pos(std::size_t entry) const { return static_cast<std::uint64_t>(items[entry].pos); }
  std::uint64_t EntryName(std::size_t entry) const { return directoryStart + 16 * entry + 8; }
};

// One SIDEDEFS record (30 bytes): offsets 0, the three textures at 4, 12, 20, sector 0.
inline Bytes Sidedef(const std::string& upper, const std::string& lower, const std::string& middle) {
  Bytes b;
  Le16(b, 0);
  Le16(b, 0);
  b += Field(upper) + Field(lower) + Field(middle);
  Le16(b, 0);
  return b;
}

// One SECTORS record (26 bytes): heights 0 and 128, the flats at 4 and 12, the light level.
inline Bytes Sector(const std::string& floor, const std::string& ceiling, int light = 160) {
  Bytes b;
  Le16(b, 0);
  Le16(b, 128);
  b += Field(floor) + Field(ceiling);
  Le16(b, static_cast<std::uint16_t>(light));
  Le16(b, 0);
  Le16(b, 0);
  return b;
}

inline Bytes Pnames(const std::vector<std::string>& names) {
  Bytes b;
  Le32(b, static_cast<std::uint32_t>(names.size()));
  for (const std::string& n : names) b += Field(n);
  return b;
}

// A TEXTURE1/2 lump of one-patch textures, texture i made of patch i;
// Doom's records (32 bytes) or, with strife, Strife's (the obsolete fields
// left out). `starts` gets each record's offset in the lump.
inline Bytes Textures(const std::vector<std::string>& names, bool strife, std::vector<std::uint64_t>& starts) {
  Bytes b;
  Le32(b, static_cast<std::uint32_t>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) Le32(b, 0);
  starts.clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    starts.push_back(b.size());
    PutLe32(b, 4 + 4 * i, static_cast<std::uint32_t>(b.size()));
    b += Field(names[i]);
    Le32(b, 0);  // masked
    Le16(b, 64);
    Le16(b, 128);
    if (!strife) Le32(b, 0);  // the obsolete column directory
    Le16(b, 1);
    for (int v : {0, 0, static_cast<int>(i)}) Le16(b, static_cast<std::uint16_t>(v));
    if (!strife) Le16(b, 1), Le16(b, 0);
  }
  return b;
}
inline Bytes Textures(const std::vector<std::string>& names) {
  std::vector<std::uint64_t> starts;
  return Textures(names, false, starts);
}

// A texture of 64 x 128 with a patch at 0, 0 for each PNAMES index given.
struct Texture {
  std::string name;
  std::vector<int> patches;
};

// A TEXTURE1/2 lump of the textures (Doom's records: 22 bytes and 10 per patch).
inline Bytes TextureLump(const std::vector<Texture>& textures) {
  Bytes b;
  Le32(b, static_cast<std::uint32_t>(textures.size()));
  std::uint32_t at = static_cast<std::uint32_t>(4 + 4 * textures.size());
  for (const Texture& t : textures) {
    Le32(b, at);
    at += static_cast<std::uint32_t>(22 + 10 * t.patches.size());
  }
  for (const Texture& t : textures) {
    b += Field(t.name);
    Le32(b, 0);
    Le16(b, 64);
    Le16(b, 128);
    Le32(b, 0);
    Le16(b, static_cast<std::uint16_t>(t.patches.size()));
    for (int p : t.patches)
      for (int v : {0, 0, p, 1, 0}) Le16(b, static_cast<std::uint16_t>(v));
  }
  return b;
}

// ANIMATED records (23 bytes: the type, the last and the first name in 9
// bytes each, the speed), then the end marker.
struct Animation {
  int type;  // 0 flats, 1 textures
  std::string last, first;
};
inline Bytes Animated(const std::vector<Animation>& animations) {
  Bytes b;
  for (const Animation& a : animations) {
    b.push_back(static_cast<char>(a.type));
    b += Field(a.last, 9) + Field(a.first, 9);
    Le32(b, 8);
  }
  b.push_back('\xFF');
  b += Bytes(22, '\0');
  return b;
}

// SWITCHES records (20 bytes: the off and the on name in 9 bytes each, the
// episode), then the end marker (episode 0).
struct Switch {
  std::string off, on;
  int episode;
};
inline Bytes Switches(const std::vector<Switch>& switches) {
  Bytes b;
  for (const Switch& s : switches) {
    b += Field(s.off, 9) + Field(s.on, 9);
    Le16(b, static_cast<std::uint16_t>(s.episode));
  }
  b += Bytes(20, '\0');
  return b;
}

// Textures of any size whose patches are named and placed, as PNAMES and
// TEXTURE1 hold them (Doom's records); PNAMES lists the patches in the order
// of first use. (TextureLump above takes PNAMES indices instead.)
struct Placed {
  std::string patch;
  int x = 0, y = 0;
};
struct PlacedTexture {
  std::string name;
  int width = 64, height = 128;
  std::vector<Placed> patches;
};
inline std::vector<Lump> TextureLumps(const std::vector<PlacedTexture>& textures) {
  std::vector<std::string> pnames;
  for (const PlacedTexture& t : textures)
    for (const Placed& p : t.patches)
      if (std::find(pnames.begin(), pnames.end(), p.patch) == pnames.end()) pnames.push_back(p.patch);
  Bytes records;
  std::vector<std::uint32_t> offsets;
  const std::uint32_t head = 4 + 4 * static_cast<std::uint32_t>(textures.size());
  for (const PlacedTexture& t : textures) {
    offsets.push_back(head + static_cast<std::uint32_t>(records.size()));
    records += Field(t.name);
    Le32(records, 0);
    Le16(records, static_cast<std::uint16_t>(t.width));
    Le16(records, static_cast<std::uint16_t>(t.height));
    Le32(records, 0);
    Le16(records, static_cast<std::uint16_t>(t.patches.size()));
    for (const Placed& p : t.patches) {
      Le16(records, static_cast<std::uint16_t>(p.x));
      Le16(records, static_cast<std::uint16_t>(p.y));
      Le16(records, static_cast<std::uint16_t>(std::find(pnames.begin(), pnames.end(), p.patch) - pnames.begin()));
      Le16(records, 1);
      Le16(records, 0);
    }
  }
  Bytes texture1;
  Le32(texture1, static_cast<std::uint32_t>(textures.size()));
  for (std::uint32_t o : offsets) Le32(texture1, o);
  return {{"PNAMES", Pnames(pnames)}, {"TEXTURE1", texture1 + records}};
}

}  // namespace wad_builder
