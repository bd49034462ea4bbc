// SPDX-License-Identifier: GPL-2.0-or-later
// Run-time checks and termination.
//
// Owns the order of the run-time start-ups, the termination procedures, the
// checks that guard the tool's module (index, overflow, stack) and the
// run-time error report with its call trace. A failed check, and storage that
// runs out anywhere (the file layer's heap, new, vectors, strings) once more
// after the report's reserve was given back, never returns: it ends the
// program with the report on standard error and exit code 3. Every signal whose default action ends the process (the interrupt
// key, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, ...) ends the program through Halt
// with code 128 + the signal's number, writing nothing of its own; a signal
// that was ignored when the program started stays ignored.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace RunTime {

inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;       // a failure the tool reported on stderr
inline constexpr int exitUsage = 2;         // wrong command-line usage
inline constexpr int exitRunTimeError = 3;  // the run-time error report

// Starts the run-time services in their order, each once: the error report
// (termination list, division fault, real CheckStack, "Out of storage" for
// new, the ending signals; SIGPIPE and SIGXFSZ ignored, so that a closed
// output pipe and the file size limit come back as write errors, EPIPE and
// EFBIG), the call trace, the console layer, the file layer. The main body
// calls it first: the call trace ends with the line inside the function that
// called it.
void StartUp();

// Runs the termination procedures once per process (the one added last
// first; the ending signals wait until they are done), then ends the process
// with exit code code mod 256, closing and flushing nothing. Never returns.
// An end of the process on another thread while they run (a Halt, a signal,
// a fault, a report) waits until they have finished.
[[noreturn]] void Halt(int code);

// Adds a termination procedure to a fixed list of 32 (one more is a Range
// error). It may run from a signal handler, so it must be async-signal-safe.
void AddTerminationProc(void (*proc)());

// From here on the ending signals wait and are never delivered: the run ends
// through Halt with its own code. For the last step of a run, which must not
// be reported as interrupted once it has been done.
void HoldEndingSignals();

// Copies min(src.size(), dst.size()) bytes, correctly also when the areas
// overlap, then sets the rest of dst to NUL.
void AssignPadded(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst);

// The report with "Range error" (an index outside its array) and with
// "Arithmetic overflow" (a 16-bit signed increment past 32767).
[[noreturn]] void RaiseRangeError();
[[noreturn]] void RaiseOverflow();

// The report with "Out of storage": a request for memory could not be met.
// It first gives back the memory that start-up set aside for the report, so
// that the call trace can still read the program's line information; without
// it the trace falls back to the raw form.
[[noreturn]] void RaiseOutOfStorage();

// Gives back the memory that start-up set aside for the report, so that a
// request for memory that failed may be tried again once: TRUE when there
// was some to give (the report then takes the raw form).
bool GiveBackReserve();

// Returns when size bytes plus a reserve of 256 fit on the main thread's
// stack; otherwise the report with "Stack overflow" (and no call trace).
// Before StartUp, and after the first overflow, it accepts every request.
//
// Why the module's procedures are [[gnu::noinline]] and open with
// CheckStack(64): the pair serves the run-time error report. A procedure that
// is never inlined keeps a frame of its own, so that the call trace names
// every active call of the module by its line (the traced units are also
// built without sibling calls, so no caller is hidden); the check at its head
// makes a stack that runs out inside the module the report "Stack overflow"
// rather than a fault. Where code recurses or takes a large frame, the check
// (with the size it needs) guards a real limit; at most of those procedures,
// a few calls deep, it guards nothing a run can reach and is kept as the
// uniform entry of a traced procedure, at the cost of one compare.
void CheckStack(std::uint16_t size);

// The run-time error report: runs the termination procedures, then writes
// CR LF, "Runtime error: ", kind (up to its first NUL), CR LF and the call
// trace to standard error, unbuffered, and ends with Halt(exitRunTimeError).
[[noreturn]] void ReportRunTimeError(std::string_view kind);

}  // namespace RunTime
