// SPDX-License-Identifier: GPL-2.0-or-later
// The call trace of the run-time error report.
//
// Reads the locations of the active calls from the program's own debug
// information and writes one "Called from " line per call, innermost first,
// after the frames of the report's own units and up to the tool's main body.
// Without readable debug information every line takes the raw form; the
// choice of lines (what is skipped, where the trace stops) does not depend on
// it, so a stripped program gives the same number of lines.
#pragma once

// The code of the report's own units (RunTime.cpp, Trace.cpp) lies in this
// linker section. The trace skips the leading frames whose return addresses
// lie in it; the linker's __start_/__stop_ bounds of a section survive strip.
// A Windows program has no such bounds: there the linker orders the sections
// ".text$NAME" by NAME, and the trace puts a mark before and after.
#define TOLVEK_SECTION(name) __attribute__((section(name)))
#ifdef _WIN32
#define TOLVEK_REPORT_CODE TOLVEK_SECTION(".text$tolvek_b")
#else
#define TOLVEK_REPORT_CODE TOLVEK_SECTION("tolvek_report")
#endif

#include <cstddef>

namespace Trace {

// Starts the location lookup once (and, through it, the file layer). The
// function that called RunTime::StartUp is taken as the main body: the trace
// ends with the line inside it and shows none for its caller. A trace made
// before StartUp runs to the outermost frame.
void StartUp();

// Writes the trace of the calls active at the caller to standard error,
// unbuffered, line by line with CR LF. Never fails: a location that cannot
// be read is written in the raw form.
void WriteCallTrace();

// The bytes of memory the lookup of locations takes when a trace needs it:
// the program's file, which it maps whole, the debug sections stored
// compressed (-gz), which it inflates, and the line tables it parses, at
// most as large as their section. 0 when the file cannot be read.
std::size_t LookupRoom();

// From now on every line takes the raw form, which needs no memory: for a
// report made when storage has run out and none is left for the lookup.
void UseRawFormOnly();

// Marks pc, the instruction a fault stopped at (not a return address), as
// the point where the next trace begins; the frames of the fault's handler
// before it are skipped. For a report made from a fault's signal handler.
void SetFaultPoint(const void* pc);

}  // namespace Trace
