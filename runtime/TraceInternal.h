// SPDX-License-Identifier: GPL-2.0-or-later
// What the call trace shares with each system's part and with no one else:
// the choice of the frames a trace names. Each system captures the frames,
// knows its report code and writes the lines. Not for the tool's module.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Trace::Internal {

// Return addresses of the active calls, innermost first.
struct Frames {
  void** at;
  int count;
};

// Whether a return address lies in the report's own code (the system's
// section bounds).
bool InReportCode(const void* returnAddress);

// The first frame after the leading ones of the report's own code.
int FirstOutsideReport(const Frames& frames);

// Notes the frames outside the main body, as StartUp sees them, so that a
// trace ends with the line inside the main body.
void NoteOuterFrames(const Frames& frames);

// The frames a trace names, first to last: from the first outside the
// report's code, or from the faulting instruction after a fault (then
// `exact` is its index, else -1), to the one inside the main body.
struct Chosen {
  int first;
  int last;
  int exact;
};
Chosen ChooseFrames(const Frames& frames);

// Whether a prefix starts s.
bool StartsWith(const char* s, const char* prefix);

// Whether the unit (its name in the debug information) is one of the
// run-time services (or of their stand-ins in the tests).
bool IsRunTimeUnit(const char* unit);

// Whether a file name from a line table names the unit's own source file:
// it is the unit's name, or ends with "/" and a relative unit name (the
// line table may put the build folder in front).
bool IsOwnFile(const char* file, const char* unitName);

// The "Module" forms of a place `offset` bytes into the code of the unit
// named `unit` in the debug information, at `line` of its own source file
// (0: none known): "Module UNIT line N" for a unit of the tool's module,
// else "Module UNIT offset HHHH", a run-time unit by its short name. FALSE
// when the place needs the offset and it does not fit 16 bits.
bool ModuleText(const char* unit, int line, std::uint64_t offset, char* out, std::size_t size);

}  // namespace Trace::Internal
