// Run-time checks and termination.
//
// Owns the order of the run-time start-ups, the termination procedures, the
// checks that guard the tool's module (index, overflow, stack) and the
// run-time error report with its call trace. A failed check never returns: it
// ends the program with the report on standard error and exit code 3.
// The interrupt key (SIGINT), SIGTERM and SIGHUP end the program through Halt
// with code 128 + the signal's number, writing nothing of their own.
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
// (termination list, division fault, signals, real CheckStack), the call
// trace, the console layer, the file layer.
void StartUp();

// Runs the termination procedures once (the one added last first), then ends
// the process with exit code code mod 256. Never returns.
[[noreturn]] void Halt(int code);

// Adds a termination procedure. It may run from a signal handler, so it must
// be async-signal-safe.
void AddTerminationProc(void (*proc)());

// Copies min(src.size(), dst.size()) bytes, correctly also when the areas
// overlap, then sets the rest of dst to NUL.
void AssignPadded(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst);

[[noreturn]] void RaiseRangeError();
[[noreturn]] void RaiseOverflow();

// Returns when size bytes plus a reserve of 256 fit on the thread's stack;
// otherwise the report with "Stack overflow" (and no call trace).
void CheckStack(std::uint16_t size);

// The run-time error report: CR LF, "Runtime error: ", kind, CR LF, the call
// trace, then Halt(exitRunTimeError).
[[noreturn]] void ReportRunTimeError(std::string_view kind);

}  // namespace RunTime
