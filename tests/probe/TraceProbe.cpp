// SPDX-License-Identifier: GPL-2.0-or-later
// A small program shaped like the tool (main only calls a main body that
// starts the run-time first) that fails in a chosen way, for the tests of the
// call trace: TraceProbe SCENARIO [FILE]. The tests find the lines they
// expect in the trace by the "@" tags in the comments below.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Files.h"
#include "ProbeCheck.h"
#include "RunTime.h"

namespace {

volatile int zero = 0;
volatile int neverReached = -1;  // a depth the recursion cannot reach

__attribute__((noinline)) void Inner() {
  RunTime::RaiseRangeError();  // @inner
}

__attribute__((noinline)) void Outer() {
  Inner();  // @outer
}

__attribute__((noinline)) void Index(int index) {
  ProbeCheckIndex(index, 8);  // @inline-call
}

__attribute__((noinline)) int Divide(int a, int b) {
  return a / b;  // @divide
}

__attribute__((noinline)) void OpenNamed(const char* name) {
  Files::File f;
  Files::OpenFile(f, {name, std::strlen(name)}, true);  // @open
  Files::CloseFile(f);
}

// Each level asks for room as the tool's procedures do, and uses its frame
// after the call, so the recursion cannot become a loop.
__attribute__((noinline)) int Recurse(int depth) {
  RunTime::CheckStack(64);
  if (depth == neverReached) return 0;
  volatile char frame[48];
  frame[0] = static_cast<char>(depth);
  int below = Recurse(depth + 1);
  return below + frame[0];
}

[[noreturn]] __attribute__((noinline)) void Run(int argc, char** argv) {
  RunTime::StartUp();
  std::string_view scenario = argc > 1 ? argv[1] : "";
  if (scenario == "range") Outer();  // @run-range
  if (scenario == "body") RunTime::RaiseRangeError();  // @run-body
  if (scenario == "inlined") Index(8 + zero);  // @run-inlined
  if (scenario == "divide") {
    int result = Divide(7, zero);  // @run-divide
    RunTime::Halt(result);
  }
  if (scenario == "storage" && argc > 2) OpenNamed(argv[2]);  // @run-storage
  if (scenario == "stack") RunTime::Halt(Recurse(0));
  RunTime::Halt(RunTime::exitUsage);
}

}  // namespace

int main(int argc, char** argv) { Run(argc, argv); }
