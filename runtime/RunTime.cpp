// SPDX-License-Identifier: GPL-2.0-or-later
// Run-time checks, the part every system shares: the start-up order, the
// checks, the stack check and the text of the run-time error report.
#include "RunTime.h"

#include <cstring>
#include <exception>
#include <new>

#include "Files.h"
#include "IO.h"
#include "RunTimeInternal.h"
#include "Trace.h"

namespace RunTime {

namespace Internal {

bool stackCheckReal = false;
bool stackOverflowSeen = false;
std::uintptr_t stackLow = 0;
std::uintptr_t stackHigh = 0;
std::atomic<bool> reportUnderway{false};

}  // namespace Internal

using namespace Internal;

namespace {

bool started = false;

}  // namespace

TOLVEK_REPORT_CODE void StartUp() {
  if (started) return;
  started = true;
  StartErrorReport();
  Trace::StartUp();  // starts the file layer too
  IO::StartUp();
  Files::StartUp();  // already started: returns at once
}

TOLVEK_REPORT_CODE void AssignPadded(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst) {
  std::size_t n = src.size() < dst.size() ? src.size() : dst.size();
  if (n > 0) std::memmove(dst.data(), src.data(), n);
  if (dst.size() > n) std::memset(dst.data() + n, 0, dst.size() - n);
}

TOLVEK_REPORT_CODE void RaiseRangeError() { ReportRunTimeError("Range error"); }

TOLVEK_REPORT_CODE void RaiseOverflow() { ReportRunTimeError("Arithmetic overflow"); }

TOLVEK_REPORT_CODE void CheckStack(std::uint16_t size) {
  if (!stackCheckReal || stackOverflowSeen) return;
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  // Another thread's stack is not the one measured: nothing to say about it.
  if (here > stackHigh || here < stackLow - reportRoom) return;
  if (here < stackLow || here - stackLow < std::uintptr_t{size} + stackReserve) {
    stackOverflowSeen = true;
    ReportRunTimeError("Stack overflow");
  }
}

TOLVEK_REPORT_CODE void Internal::ReportIfOutOfStorage() {
  if (std::current_exception() != nullptr) {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      RaiseOutOfStorage();
    } catch (...) {
    }
  }
}

TOLVEK_REPORT_CODE void ReportRunTimeError(std::string_view kind) {
  EnterReport();
  // A fault while the report is being written ends the program at once
  // rather than starting a second report into the first.
  if (reportUnderway.exchange(true)) Halt(exitRunTimeError);
  std::size_t length = 0;
  while (length < kind.size() && kind[length] != '\0') ++length;
  PutError("\r\n", 2);
  PutError("Runtime error: ", 15);
  PutError(kind.data(), length);
  PutError("\r\n", 2);
  if (!stackOverflowSeen) Trace::WriteCallTrace();
  Halt(exitRunTimeError);
}

}  // namespace RunTime
