// SPDX-License-Identifier: GPL-2.0-or-later
// What the call trace shares with each system's part and with no one else:
// the choice of the frames a trace names. Each system captures the frames,
// knows its report code and writes the lines. Not for the tool's module.
#pragma once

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

}  // namespace Trace::Internal
