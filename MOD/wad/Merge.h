// SPDX-License-Identifier: GPL-2.0-or-later
// The composition of one pwad out of several, as engines see them loaded in
// that order: later lumps of a name replace earlier ones, the lumps between
// F_START/F_END, P_START/P_END, S_START/S_END and TX_START/TX_END are joined
// into one namespace each, a map (its marker and its lumps) goes as a whole,
// and TEXTURE1, TEXTURE2 and PNAMES are rebuilt to hold every texture of
// every input, the first of a name in an input's list being its definition
// there; PNAMES is the first input's, whole, and the patches of the other
// inputs' textures after it. The text lumps that ports read lump by lump (TEXTURES, ANIMDEFS,
// MAPINFO and their kin) stay one lump per input, in load order. A lump,
// map or texture that several inputs hold alike is stored once; one they
// define differently is a clash.
//
// Pure: the inputs' bytes are the caller's, and nothing is read or written here.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Merge {

using Name = std::array<char, 8>;
using Bytes = std::span<const std::uint8_t>;

// A lump of an input, its bytes borrowed from the caller.
struct Lump {
  Name name{};
  Bytes bytes;
};

// The kinds of definition that two inputs may disagree on.
enum class Kind : std::uint8_t { lump, flat, patch, sprite, textureLump, map, texture };

// "lump", "flat", "patch", "sprite", "TX_START texture", "map", "texture".
std::string_view KindText(Kind kind);

// A name that two inputs define differently; the later one's definition is
// the one engines would use.
struct Clash {
  Name name{};
  Kind kind = Kind::lump;
  std::size_t earlier = 0;  // indices of the inputs
  std::size_t later = 0;
};

// An entry of the merged directory: borrowed bytes, or those of a lump the
// composition built (built >= 0: an index into Plan::built).
struct Entry {
  Name name{};
  Bytes bytes;
  int built = -1;
};

struct Plan {
  std::vector<Entry> entries;                    // the merged directory, in order
  std::vector<std::vector<std::uint8_t>> built;  // the bytes of the rebuilt PNAMES, TEXTURE1, TEXTURE2
  std::vector<Clash> clashes;  // the names defined differently; with takeLater, those the later input gave
  std::size_t textures = 0;    // in TEXTURE1 and TEXTURE2 together
  std::size_t patchNames = 0;  // in PNAMES
  std::size_t storedOnce = 0;  // lumps and maps that a later input holds alike, stored once
  std::string problem;         // why an input cannot be merged; "" when every one can
  std::size_t problemInput = 0;
};

// The composition of the inputs (each one's directory, in load order).
// Without takeLater, a plan with clashes is not to be written.
Plan Compose(const std::vector<std::vector<Lump>>& inputs, bool takeLater);

// A TEXTURE1 or TEXTURE2 lump in Doom's layout with the textures `names` of
// another WAD's texture lump added at its end, their patches numbered as
// `pnames` (the PNAMES the lump goes with) names them; the lump's own bytes
// stay as they are, its offsets moved past the longer table. "" or why not:
// a patch that pnames lacks, a name that fromLump does not define, a lump
// that cannot be read.
std::string AppendTextures(Bytes lump, Bytes pnames, Bytes fromLump, Bytes fromPnames, const std::vector<Name>& names,
                           std::vector<std::uint8_t>& out);

// The bytes of an entry of the plan.
Bytes BytesOf(const Plan& plan, const Entry& entry);

// The merged pwad: the header, the lumps' data (data that several entries
// hold alike stored once) and the directory. FALSE when it would not fit the
// 32-bit fields of a WAD.
bool Image(const Plan& plan, std::vector<std::uint8_t>& image);

}  // namespace Merge
