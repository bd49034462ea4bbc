// SPDX-License-Identifier: GPL-2.0-or-later
// The run of --merge: reads the pwads, composes one of them all (wad/Merge),
// refuses while two of them define a name otherwise (unless --take-later),
// checks the merged pwad as a rename's result is checked, and puts it in
// place through the safe replacement: complete or not there, and never over
// one of the pwads it was made of.
#pragma once

#include "front/Options.h"

namespace MergeRun {

// Does the whole --merge run with these settings and ends the program through Halt.
[[noreturn]] void Run(const Options::Settings& options);

}  // namespace MergeRun
