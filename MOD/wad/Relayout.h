// SPDX-License-Identifier: GPL-2.0-or-later
// The write step for a WAD whose text lumps changed length: the result is the
// original's layout (the bytes the replacement engine gives, front to back)
// with pieces of lumps replaced by new bytes, every byte after such a piece
// moved by the difference, and the header's directory position and the
// directory's lump positions and sizes updated to match. Every other byte,
// the directory's names included, passes through as it came.
//
// It holds the pieces and a few bytes per changed directory entry; the file
// itself streams through in blocks of any size.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "wad/Wad.h"

namespace Relayout {

// Bytes [start, end) of the original become `bytes` (start < end).
struct Piece {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string bytes;
};

struct Plan {
  std::vector<Piece> pieces;         // ascending, not overlapping
  std::vector<std::int64_t> shift;   // shift[i]: how far the pieces before piece i move what follows them
  struct Patch {
    std::uint64_t position;          // in the original: a directory position or size, the header's directory position
    std::int32_t value;
  };
  std::vector<Patch> patches;        // ascending
  std::uint64_t originalSize = 0;
  std::uint64_t resultSize = 0;
};

// Plans the result for the WAD `layout` describes. false, with the reason,
// when a piece would cut a lump, the header or the directory (only a whole
// part of a lump may change) or when a position or size would no longer fit
// the directory's 32-bit fields. Entries that point outside the file are left
// as they are.
bool Make(const Wad::Layout& layout, std::vector<Piece> pieces, Plan& plan, std::string& reason);

// Where the byte at an original position, outside every piece, lands in the result.
std::uint64_t Map(const Plan& plan, std::uint64_t position);

// Streams the original's layout through the plan.
struct Writer {
  const Plan* plan = nullptr;
  std::uint64_t position = 0;  // in the original: where the next block begins
  std::size_t next = 0;        // the first piece not yet passed
};

using Emit = std::function<void(std::span<const std::uint8_t>)>;

// Takes the next block of the original's layout, in order (the directory's
// fields in it are changed in place), and emits the result's bytes for it, in order.
void Feed(Writer& writer, std::span<std::uint8_t> block, const Emit& emit);

}  // namespace Relayout
