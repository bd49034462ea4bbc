// SPDX-License-Identifier: GPL-2.0-or-later
// What the run-time checks share with each system's part and with no one
// else: the state of the stack check and of the report, and the steps each
// system supplies. Not for the tool's module.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace RunTime::Internal {

// Bytes every stack check keeps free below the frame it measures.
inline constexpr std::size_t stackReserve = 256;

// The stack measured by CheckStack ends this far above its true low end: the
// report itself, and a handler that may run at that depth, need room beyond
// the bytes every check keeps.
inline constexpr std::uintptr_t reportRoom = 32 * 1024;

// CheckStack accepts everything until the error report has started; then it
// measures the main thread's stack between stackLow and stackHigh.
extern bool stackCheckReal;
extern bool stackOverflowSeen;
extern std::uintptr_t stackLow;
extern std::uintptr_t stackHigh;

// Set by the first report; a fault while it is written ends the program.
extern std::atomic<bool> reportUnderway;

// The system's part of the start-up: the handlers of faults, of the heap's
// refusals and of the signals or console events that end the program, and
// the measure of the stack.
void StartErrorReport();

// The system's first step of a report: one thread makes it (another one
// waits for its end), and the termination procedures run.
void EnterReport();

// The exception that ends the program, when it is a std::bad_alloc: the
// report of storage that ran out. Returns for any other (or none).
void ReportIfOutOfStorage();

// Writes bytes of the report to the standard error stream, whatever the
// write answers.
void PutError(const char* bytes, std::size_t n);

}  // namespace RunTime::Internal
