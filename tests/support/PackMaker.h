// SPDX-License-Identifier: GPL-2.0-or-later
// Three packs made over a base WAD as pwads are made, clashing with the base
// and with each other: each redefines two of the base's textures and one of
// its flats its own way, and carries a patch, a texture and a flat named as
// the other packs name theirs, each with its own bytes. The first carries a
// full copy of the base's TEXTURE1 with its changes, as editors write one;
// the last names its copy of the base's flat with bytes after the NUL, in
// the directory and in its sectors. Each has a map of its own, the geometry
// of a map of the base with its walls and floors set to the pack's names.
// What the pipeline's tests and the worked example (make_packs) share.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "WadBuilder.h"
#include "WadReading.h"

namespace pack_maker {

using Bytes = std::string;
using wad_builder::Field;
using wad_builder::Lump;

// The base's names the packs take: two textures to redefine, one to use as
// the base defines it, a flat to redefine (six letters at most, to leave room
// for the bytes after its NUL), and the map whose geometry the packs' maps take.
struct Over {
  std::string redefined1, redefined2, kept, flat, geometry;
};

struct Plan {
  std::string file, map;
  std::uint8_t colour;  // of every pixel of the pack's patch and flats
  bool fullCopy;        // its TEXTURE1 holds every texture of the base's
  bool junkFlat;        // its copy of the base's flat is named with bytes after the NUL
};

inline const std::vector<Plan>& Plans() {
  static const std::vector<Plan> plans{{"packa.wad", "MAP21", 0xB0, true, false},
                                       {"packb.wad", "MAP22", 0x70, false, false},
                                       {"packc.wad", "MAP23", 0xA8, false, true}};
  return plans;
}

// The names every pack gives its own patch, texture and flat.
inline const std::string ownPatch = "PKWALL", ownTexture = "PKTEX", ownFlat = "PKFLAT";

// A picture in Doom's patch format, every pixel of one colour: one post of
// the whole height per column.
inline Bytes Picture(int width, int height, std::uint8_t colour) {
  Bytes b;
  wad_builder::Le16(b, static_cast<std::uint16_t>(width));
  wad_builder::Le16(b, static_cast<std::uint16_t>(height));
  wad_builder::Le16(b, 0);
  wad_builder::Le16(b, 0);
  const std::size_t column = 3 + static_cast<std::size_t>(height) + 2, first = 8 + 4 * static_cast<std::size_t>(width);
  for (int x = 0; x < width; ++x) wad_builder::Le32(b, static_cast<std::uint32_t>(first + column * x));
  for (int x = 0; x < width; ++x) {
    b += static_cast<char>(0);
    b += static_cast<char>(height);
    b += Bytes(static_cast<std::size_t>(height) + 2, static_cast<char>(colour));
    b += '\xFF';
  }
  return b;
}

// The flat of the pack's colour, and its copy of the base's flat in the next colour.
inline Bytes Flat(std::uint8_t colour) { return Bytes(4096, static_cast<char>(colour)); }

// The name field of the base's flat as the pack spells it: in the last pack
// with bytes after the NUL (floors and the directory "z", ceilings "q").
inline Bytes FlatField(const Over& over, const Plan& plan, char junk = 'z') {
  Bytes f = Field(over.flat);
  if (plan.junkFlat) f.back() = junk;
  return f;
}

// One texture record of Doom's TEXTURE1, its patches by PNAMES index.
struct Placed {
  int x, y, patch;
};
inline Bytes Record(const std::string& name, int width, int height, const std::vector<Placed>& patches) {
  Bytes b = Field(name);
  wad_builder::Le32(b, 0);
  wad_builder::Le16(b, static_cast<std::uint16_t>(width));
  wad_builder::Le16(b, static_cast<std::uint16_t>(height));
  wad_builder::Le32(b, 0);
  wad_builder::Le16(b, static_cast<std::uint16_t>(patches.size()));
  for (const Placed& p : patches)
    for (int v : {p.x, p.y, p.patch, 1, 0}) wad_builder::Le16(b, static_cast<std::uint16_t>(v));
  return b;
}

inline Bytes TextureList(const std::vector<Bytes>& records) {
  Bytes head, body;
  wad_builder::Le32(head, static_cast<std::uint32_t>(records.size()));
  const std::size_t start = 4 + 4 * records.size();
  for (const Bytes& r : records) {
    wad_builder::Le32(head, static_cast<std::uint32_t>(start + body.size()));
    body += r;
  }
  return head + body;
}

inline const wad_reading::Lump& Need(const std::vector<wad_reading::Lump>& lumps, const std::string& name) {
  const wad_reading::Lump* l = wad_reading::Find(lumps, name);
  if (l == nullptr) throw std::runtime_error("the base has no " + name);
  return *l;
}

// The lumps of the base's map `marker` that follow it (THINGS to BLOCKMAP).
inline std::vector<Lump> MapOf(const std::vector<wad_reading::Lump>& lumps, const std::string& marker) {
  static const std::vector<std::string> parts{"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                              "SSECTORS", "NODES", "SECTORS", "REJECT", "BLOCKMAP"};
  std::vector<Lump> map;
  for (std::size_t k = 0; k < lumps.size(); ++k) {
    if (lumps[k].name != marker) continue;
    for (std::size_t j = k + 1; j < lumps.size(); ++j) {
      bool part = false;
      for (const std::string& p : parts) part = part || lumps[j].name == p;
      if (!part) break;
      map.push_back({lumps[j].name, lumps[j].data});
    }
  }
  if (map.empty()) throw std::runtime_error("the base has no map " + marker);
  return map;
}

// The pack's map: the geometry's walls take the pack's textures in turn
// (its two redefined ones, its own, and the one it leaves to the base), its
// floors and ceilings the pack's flat and its copy of the base's; the sky stays.
inline std::vector<Lump> PackMap(const std::vector<wad_reading::Lump>& lumps, const Over& over, const Plan& plan) {
  std::vector<Lump> map = MapOf(lumps, over.geometry);
  const std::vector<std::string> walls{over.redefined1, over.redefined2, ownTexture, over.kept};
  std::size_t wall = 0, flat = 0;
  for (Lump& l : map) {
    if (l.name == "SIDEDEFS")
      for (std::size_t r = 0; r + 30 <= l.data.size(); r += 30)
        for (std::size_t f : {4, 12, 20})
          if (wad_reading::NameAt(l.data, r + f) != "-") l.data.replace(r + f, 8, Field(walls[wall++ % walls.size()]));
    if (l.name == "SECTORS")
      for (std::size_t r = 0; r + 26 <= l.data.size(); r += 26) {
        const bool turn = flat++ % 2 == 0;
        l.data.replace(r + 4, 8, turn ? Field(ownFlat) : FlatField(over, plan, 'z'));
        if (wad_reading::NameAt(l.data, r + 12) != "F_SKY1")
          l.data.replace(r + 12, 8, turn ? FlatField(over, plan, 'q') : Field(ownFlat));
      }
  }
  map.insert(map.begin(), {plan.map, ""});
  return map;
}

// The pack of `plan` over the base's bytes.
inline Bytes MakePack(const Bytes& base, const Over& over, const Plan& plan) {
  const std::vector<wad_reading::Lump> lumps = wad_reading::Directory(base);
  std::vector<std::string> pnames;
  std::vector<Bytes> records;
  if (plan.fullCopy) {
    const Bytes& list = Need(lumps, "PNAMES").data;
    for (std::uint32_t k = 0, n = wad_reading::Le32(list, 0); k < n; ++k)
      pnames.push_back(wad_reading::NameAt(list, 4 + 8 * static_cast<std::size_t>(k)));
    const Bytes& t = Need(lumps, "TEXTURE1").data;
    for (std::uint32_t k = 0, n = wad_reading::Le32(t, 0); k < n; ++k) {
      const std::size_t at = wad_reading::Le32(t, 4 + 4 * static_cast<std::size_t>(k));
      records.push_back(t.substr(at, 22 + 10 * static_cast<std::size_t>(wad_reading::Le16(t, at + 20))));
    }
  }
  const int own = static_cast<int>(pnames.size());
  pnames.push_back(ownPatch);
  // Its versions of the base's two textures stand where the base's stood.
  const Bytes first = Record(over.redefined1, 64, 128, {{0, 0, own}}),
              second = Record(over.redefined2, 128, 128, {{0, 0, own}, {64, 0, own}});
  bool placed1 = false, placed2 = false;
  for (Bytes& r : records) {
    const std::string name = wad_reading::NameAt(r, 0);
    if (name == over.redefined1) r = first, placed1 = true;
    if (name == over.redefined2) r = second, placed2 = true;
  }
  if (!placed1) records.push_back(first);
  if (!placed2) records.push_back(second);
  records.push_back(Record(ownTexture, 64, 64, {{0, -32, own}}));

  std::vector<Lump> pack{{"PNAMES", wad_builder::Pnames(pnames)},
                         {"TEXTURE1", TextureList(records)},
                         {"P_START", ""},
                         {ownPatch, Picture(64, 128, plan.colour)},
                         {"P_END", ""},
                         {"F_START", ""},
                         {ownFlat, Flat(plan.colour)},
                         {FlatField(over, plan), Flat(static_cast<std::uint8_t>(plan.colour + 1))},
                         {"F_END", ""}};
  for (const Lump& l : PackMap(lumps, over, plan)) pack.push_back(l);
  return wad_builder::Build(pack).bytes;
}

}  // namespace pack_maker
