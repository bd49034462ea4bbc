// SPDX-License-Identifier: GPL-2.0-or-later
// Name fields that hold bytes after the NUL that ends their name ("RFLAT1",
// a NUL, then "8"): another tool's leftovers, which engines ignore, as they
// read a name up to its first NUL. In the fields mode such a field is
// matched by that name, and the whole field is rewritten: the sweep gives
// the engine the field's name with NULs after it in place of the stored
// bytes, so that the pass that renames the name finds it there.
//
// Only a field is so matched whose first matching pass (in list order)
// matches it by its name: an old name with the very same bytes after the
// NUL matches it exactly, as anywhere. A field the run does not rename (one
// of a kind it leaves alone, or one that another field overlaps, whose
// bytes a rename would change in part) keeps its bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "checks/Resources.h"
#include "engine/Stream.h"
#include "wad/Wad.h"

namespace Trailing {

// The 8 bytes given to the engine at `position` instead of the original's.
struct Patch {
  std::uint64_t position = 0;
  Names::Name8 bytes{};
};

// The patches of the WAD of `layout` for these passes, by ascending
// position: every name field the run renames (`accept` answers TRUE for its
// position) that holds bytes after its name's NUL, matched by its name.
// FALSE when a read failed.
bool Find(const Wad::Layout& layout, const Resources::ReadBytes& read, std::span<const Stream::Pass> passes,
          const std::function<bool(std::uint64_t)>& accept, std::vector<Patch>& patches);

// Puts into bytes, which hold the original's [offset, offset + bytes.size()),
// the part of each patch that falls among them.
void Apply(std::span<const Patch> patches, std::uint64_t offset, std::span<std::uint8_t> bytes);

}  // namespace Trailing
