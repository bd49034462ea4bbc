// Minimal stand-in until the run-time unit lands.
#include "RunTime.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace RunTime {
namespace {
void (*procs[16])();
int procCount = 0;
bool terminationDone = false;
}  // namespace

void StartUp() {}

void Halt(int code) {
  if (!terminationDone) {
    terminationDone = true;
    while (procCount > 0) procs[--procCount]();
  }
  _exit(code % 256);
}

void AddTerminationProc(void (*proc)()) {
  if (procCount < 16) procs[procCount++] = proc;
}

void AssignPadded(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst) {
  std::size_t n = src.size() < dst.size() ? src.size() : dst.size();
  std::memmove(dst.data(), src.data(), n);
  std::memset(dst.data() + n, 0, dst.size() - n);
}

void RaiseRangeError() { ReportRunTimeError("Range error"); }
void RaiseOverflow() { ReportRunTimeError("Arithmetic overflow"); }
void CheckStack(std::uint16_t) {}

void ReportRunTimeError(std::string_view kind) {
  (void)!write(2, "\r\nRuntime error: ", 17);
  (void)!write(2, kind.data(), kind.size());
  (void)!write(2, "\r\n", 2);
  Halt(exitRunTimeError);
}

}  // namespace RunTime
