// SPDX-License-Identifier: GPL-2.0-or-later
// The console form of the record of a run (front/Report): the lines that
// --where writes under each pair, and the table of landings after the summary.
#pragma once

#include <cstddef>

#include "front/Report.h"

namespace Console {

// One line per replacement of pass `index` outside a name field (with
// `all`: per replacement), with its offset and what holds it, the
// occurrences left alone among them (the report kept with `where` only).
void PutWhereLines(Report::WadReport& report, std::size_t index, bool all);

// The table after the summary: per pair, how many replacements landed in
// each kind of place. dialogue: a line end first.
void PutLandings(const Report::WadReport& report, bool dialogue);

}  // namespace Console
