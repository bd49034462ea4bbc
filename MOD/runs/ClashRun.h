// SPDX-License-Identifier: GPL-2.0-or-later
// The run of --clashes: reads the bases and the pwad, writes the list that
// gives new names to what they define differently (or, with --json, the
// table of the clashes) and explains each clash it cannot resolve. It stands
// apart from the driver's unit so that each stays small enough for the call
// trace to name its lines in every build.
#pragma once

#include "front/Options.h"

namespace ClashRun {

// Does the whole --clashes run with these settings and ends the program through Halt.
[[noreturn]] void Run(const Options::Settings& options);

}  // namespace ClashRun
