// SPDX-License-Identifier: GPL-2.0-or-later
// Copies between places of two files that lie at different positions: the
// stored bytes of an archive's entries, which move when an entry before them
// changes size, go from the original to the new archive inside the system.
#pragma once

#include <cstdint>

#include "Files.h"

namespace Files {

// Copies `length` bytes at `fromPosition` of `from` to `toPosition` of `to`,
// inside the system where it can (through a buffer elsewhere); the Files'
// positions are left alone. `copied` tells how many came (fewer only when
// the source ended early or a refusal stopped it); a refusal is recorded in
// to's status, or in from's when reading failed.
void CopyBetween(File& from, std::uint64_t fromPosition, File& to, std::uint64_t toPosition, std::uint64_t length,
                 std::uint64_t& copied);

}  // namespace Files
