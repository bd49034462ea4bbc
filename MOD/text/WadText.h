// SPDX-License-Identifier: GPL-2.0-or-later
// The names in a WAD's text lumps (the TEXTMAP of every UDMF map, TEXTURES,
// ANIMDEFS, MAPINFO, ZMAPINFO) as name fields of the WAD: found once in the
// original, renamed by the pairs in list order, and handed to the write step
// as the pieces of the original that change.
//
// Only the fields that hold an old name of the list are kept, so memory grows
// with what the list finds, not with the maps; a text lump is read a chunk at
// a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"
#include "wad/Relayout.h"
#include "text/Rewriter.h"
#include "text/Text.h"
#include "wad/Wad.h"

namespace WadText {

// A text lump of the original.
struct Lump {
  std::string label;         // "MAP01/TEXTMAP", "TEXTURES"
  Text::LumpKind kind = Text::LumpKind::none;
  std::uint64_t start = 0;   // its bytes in the original
  std::uint64_t end = 0;
  bool rewritable = false;   // it parsed, and no other lump holds only part of its bytes
};

// A name field of a text lump, at `position` (its token) in the original.
struct Found {
  std::uint64_t position = 0;
  std::size_t lump = 0;
  Text::Field field;         // start and end relative to the lump
};

struct TextNames {
  std::vector<Lump> lumps;
  std::vector<Found> fields;                    // ascending positions
  std::vector<std::vector<std::size_t>> taken;  // per pair: the fields it renamed, ascending
  std::vector<std::vector<std::size_t>> declined;  // per pair: fields of its old name that `keep` left alone
  std::vector<Text::Edit> edits;                // ascending, positions in the original
};

// Reads the text lumps of the WAD `layout` describes, through Files::ReadAt,
// keeping the fields that hold one of oldNames (case ignored). Each lump that
// is left unchanged gets a line in `problems` ("MAP01/TEXTMAP, line 3: a
// string that never ends; it is left unchanged"). false: a read was refused
// or came short.
bool Read(Files::File& original, const Wad::Layout& layout, const std::vector<std::string_view>& oldNames,
          TextNames& names, std::vector<std::string>& problems);

// Applies the pairs, in list order, to the fields that `keep` takes, and
// works out their edits (keep only fields of lumps that may be rewritten
// where the edits are to be written).
void Apply(TextNames& names, const std::vector<Text::Pair>& pairs, const std::function<bool(const Found&)>& keep);

// "MAP01/TEXTMAP, sidedef 12 texturetop", "TEXTURES, line 3 texture definition".
std::string Place(const TextNames& names, std::size_t field);

// The edits as pieces of the original, for the write step.
std::vector<Relayout::Piece> Pieces(const TextNames& names);

}  // namespace WadText
