// SPDX-License-Identifier: GPL-2.0-or-later
// The sweep: the one run of the engine over the original, front to back.
// Threads read the blocks of the original ahead of it and scan each there
// (and gather its share of the map records' uses); the engine works every
// pass on them in list order, and the result goes to its output as the
// passes have done with it. Where no thread can be had, or the original is
// one block, the sweep reads and scans the blocks itself.
//
// The scan also counts, in the original, the other-case form of every old
// name, for the warning about a name found nowhere: no second reading of the
// original is needed for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Files.h"
#include "checks/Gathering.h"
#include "engine/Result.h"
#include "engine/Stream.h"
#include "engine/Trailing.h"

namespace Sweep {

using Names::Name8;

struct Job {
  Files::File* original = nullptr;  // open; read from its start, its position left alone
  std::uint64_t size = 0;           // the original's, as the run found it
  // The engine's accept and found, with their context; the result's bytes
  // go to `output`.
  Stream::Hooks hooks;
  Result::Output* output = nullptr;           // none: the result is not kept
  Resources::Gathering* gathering = nullptr;  // planned: the uses of the map records are gathered on the way
  std::size_t blockSize = Result::blockSize;  // bytes read at a time, up to a raw transfer
  // Bytes the engine is given in place of the original's (and scanned
  // there): the fields matched by their name before the NUL.
  std::span<const Trailing::Patch> patches;
};

// Works the passes over the original, the engine started on them (and on the
// other-case forms of their old names, to count). FALSE when a read failed:
// the original's status says why, or is ok when the original no longer holds
// `size` bytes (it changed while it was read).
bool Run(Stream::Engine& engine, std::vector<Stream::Pass> passes, const Job& job);

// The same name with its letters in the other case: upper case when it has
// a lower-case letter, else lower case.
Name8 OtherCase(const Name8& name);

}  // namespace Sweep
