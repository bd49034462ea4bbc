// The call trace of the run-time error report.
//
// Reads the locations of the active calls from the program's own debug
// information and writes one "Called from " line per call, innermost first,
// after the frames of the report's own units and up to the tool's main body.
#pragma once

namespace Trace {

// Starts the location lookup once (and, through it, the file layer).
void StartUp();

// Writes the trace of the calls active at the caller to standard error,
// unbuffered, line by line with CR LF.
void WriteCallTrace();

}  // namespace Trace
