// SPDX-License-Identifier: GPL-2.0-or-later
// Run-time checks and termination on Windows: the start-up order, the
// termination procedures, the checks, the console's control events that end
// the program and the run-time error report. The control handler runs on a
// thread of its own: it takes the ending lock, which the termination
// procedures and the last step of a run (HoldEndingSignals) hold too, so
// that it never cuts them short. A division fault comes through a vectored
// exception handler, every other fault through the filter of unhandled ones.
#include "RunTime.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#include "Files.h"
#include "IO.h"
#include "RunTimeInternal.h"
#include "Trace.h"

namespace RunTime {

using namespace Internal;

namespace {

constexpr int maxTerminationProcs = 32;
void (*terminationProcs[maxTerminationProcs])();
std::atomic<int> terminationCount{0};
std::atomic<bool> terminationDone{false};

// Taken by the control handler before it ends the program, by the
// termination procedures while they run, and for good by HoldEndingSignals.
std::recursive_mutex endingLock;
std::atomic<bool> endingHeld{false};

// The exit codes of the console's control events: those of the signals the
// same keys send elsewhere (Ctrl-C SIGINT, Ctrl-Break as Ctrl-\ SIGQUIT, a
// closed console SIGHUP).
constexpr int interruptCode = 128 + 2;
constexpr int breakCode = 128 + 3;
constexpr int hangUpCode = 128 + 1;

std::terminate_handler previousTerminate = nullptr;

}  // namespace

namespace Internal {

TOLVEK_REPORT_CODE void PutError(const char* bytes, std::size_t n) {
  DWORD done = 0;
  // The report goes on whatever a write answers.
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(n), &done, nullptr);
}

}  // namespace Internal

namespace {

TOLVEK_REPORT_CODE void RunTerminationProcs() {
  std::lock_guard<std::recursive_mutex> hold(endingLock);
  if (terminationDone.exchange(true)) return;
  for (int i = terminationCount.load(); i-- > 0;) terminationProcs[i]();
}

TOLVEK_REPORT_CODE BOOL WINAPI OnControl(DWORD event) {
  int code = 0;
  switch (event) {
    case CTRL_C_EVENT: code = interruptCode; break;
    case CTRL_BREAK_EVENT: code = breakCode; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: code = hangUpCode; break;
    default: return FALSE;
  }
  endingLock.lock();
  if (endingHeld.load()) {
    // The run's last step is under way: it ends the run with its own code.
    endingLock.unlock();
    ::Sleep(INFINITE);
  }
  Halt(code);
}

// A division by zero in the program's own code is reported as the
// arithmetic overflow it stands for, before any other handler sees it.
TOLVEK_REPORT_CODE LONG CALLBACK OnException(EXCEPTION_POINTERS* e) {
  const DWORD code = e->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_INT_DIVIDE_BY_ZERO && code != EXCEPTION_INT_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
  if (reportUnderway.load()) Halt(exitRunTimeError);
  Trace::SetFaultPoint(e->ExceptionRecord->ExceptionAddress);
  ReportRunTimeError("Arithmetic overflow");
}

// Any other fault that nothing handles (an access violation, a stack
// overflow): the termination procedures run, then the system ends the
// process as it ends a faulting one, with the fault's code.
TOLVEK_REPORT_CODE LONG WINAPI OnUnhandledFault(EXCEPTION_POINTERS*) {
  if (reportUnderway.load()) Halt(exitRunTimeError);
  RunTerminationProcs();
  return EXCEPTION_CONTINUE_SEARCH;
}

[[noreturn]] TOLVEK_REPORT_CODE void OnTerminate() {
  ReportIfOutOfStorage();
  RunTerminationProcs();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

// The main thread's stack: from the lowest address it may grow to.
TOLVEK_REPORT_CODE void MeasureStack() {
  ULONG_PTR low = 0, high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  if (high > low && high - low > 2 * reportRoom) {
    stackLow = low + reportRoom;
    stackHigh = high;
    stackCheckReal = true;
  }
}

}  // namespace

namespace Internal {

TOLVEK_REPORT_CODE void StartErrorReport() {
  std::set_new_handler(RaiseOutOfStorage);
  previousTerminate = std::set_terminate(OnTerminate);
  // No dialogue box of the system's error reporting: the report is the tool's.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // Room on the stack for the handler after a stack overflow.
  ULONG guarantee = 64 * 1024;
  ::SetThreadStackGuarantee(&guarantee);
  ::AddVectoredExceptionHandler(1, OnException);
  ::SetUnhandledExceptionFilter(OnUnhandledFault);
  MeasureStack();
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

TOLVEK_REPORT_CODE void EnterReport() { RunTerminationProcs(); }

}  // namespace Internal

namespace {

// Started from Explorer, the tool is the only process on the console that
// the system made for it, and that console closes with the tool: its
// dialogue waits for Enter, so that its result can be read. Not when its
// input or output goes elsewhere (a pipe, a file): then a program runs it.
TOLVEK_REPORT_CODE void WaitIfOwnConsole(int code) {
  if (code >= 128) return;  // ended by the user
  DWORD processes[2];
  DWORD mode = 0;
  if (::GetConsoleProcessList(processes, 2) != 1 || !::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) ||
      !::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode))
    return;
  HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return;
  static const char hint[] = "\r\nPress Enter to close this window.";
  DWORD done = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), hint, sizeof hint - 1, &done, nullptr);
  char line[256];
  ::ReadFile(in, line, sizeof line, &done, nullptr);
  ::CloseHandle(in);
}

}  // namespace

TOLVEK_REPORT_CODE void Halt(int code) {
  RunTerminationProcs();
  WaitIfOwnConsole(code);
  ::ExitProcess(static_cast<UINT>(code % 256));
}

TOLVEK_REPORT_CODE void AddTerminationProc(void (*proc)()) {
  int n = terminationCount.load();
  if (n >= maxTerminationProcs) RaiseRangeError();
  terminationProcs[n] = proc;
  terminationCount.store(n + 1);
}

TOLVEK_REPORT_CODE void HoldEndingSignals() {
  std::lock_guard<std::recursive_mutex> hold(endingLock);
  endingHeld = true;
}

// No memory is set aside for the report on Windows (its trace reads no
// line tables): there is nothing to give back.
bool GiveBackReserve() { return false; }

TOLVEK_REPORT_CODE void RaiseOutOfStorage() {
  // The trace's raw form needs no memory.
  Trace::UseRawFormOnly();
  ReportRunTimeError("Out of storage");
}

}  // namespace RunTime
