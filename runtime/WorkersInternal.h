// SPDX-License-Identifier: GPL-2.0-or-later
// What the crew of workers needs of each system: its threads, and how many
// processors the process may use. Not for the tool's module.
#pragma once

#include <cstddef>

namespace Workers::Internal {

// The processors the process may run on (at least 1).
std::size_t Processors();

// Starts thread `slot` (below maxThreads) on body(slot); FALSE when none could be had.
bool StartThread(std::size_t slot, void (*body)(std::size_t));

// Waits for the end of thread `slot`.
void JoinThread(std::size_t slot);

}  // namespace Workers::Internal
