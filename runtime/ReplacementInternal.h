// SPDX-License-Identifier: GPL-2.0-or-later
// What the replacement's shared steps ask of each system's part (Replacement.cpp
// in its folder). Not for the tool's module.
#pragma once

#include <cstddef>

#include "Files.h"

namespace Replacement::Internal {

// Where the replacement in f stands: none begun, its temporary file still
// open in f, or complete and waiting for its rename.
enum class Stage { none, open, finished };
Stage StageOf(const Files::File& f);

// Each system keeps its replacements in a few slots of its own kind, each
// with `used`, `owner` (the File) and `finished`.
// The slot that holds f's replacement, or nullptr.
template <class Slot, std::size_t count>
Slot* FindSlot(Slot (&slots)[count], const Files::File& f) {
  for (Slot& slot : slots)
    if (slot.used && slot.owner == &f) return &slot;
  return nullptr;
}

// A slot that holds no replacement, or nullptr.
template <class Slot, std::size_t count>
Slot* FreeSlot(Slot (&slots)[count]) {
  for (Slot& slot : slots)
    if (!slot.used) return &slot;
  return nullptr;
}

template <class Slot>
Stage StageOfSlot(const Slot* slot) {
  return slot == nullptr ? Stage::none : slot->finished ? Stage::finished : Stage::open;
}

// Renames f's complete temporary file over the target, as Commit promises.
void PutInPlace(Files::File& f);

}  // namespace Replacement::Internal
