// SPDX-License-Identifier: GPL-2.0-or-later
// Run-time checks and termination: the start-up order, the termination
// procedures, the checks, the signals that end the program and the run-time
// error report. Everything a signal handler reaches here is async-signal-safe
// except the report of a division fault, which the program's own code raises
// synchronously.
#include "RunTime.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "Files.h"
#include "IO.h"
#include "RunTimeInternal.h"
#include "Trace.h"

namespace RunTime {

using namespace Internal;

namespace {

constexpr int stdErr = 2;

// Termination procedures. A fixed list, so that adding one never needs the
// heap; a signal handler may walk it, so an entry is stored before it counts.
constexpr int maxTerminationProcs = 32;
void (*terminationProcs[maxTerminationProcs])();
std::atomic<int> terminationCount{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "flags read by signal handlers must be lock-free");

// How far the termination procedures are: a thread that ends the process
// while another runs them must wait for their end, and only the thread that
// runs them may go on while they run (a Halt or a fault inside one of them).
enum Cleanup : int { cleanupNotBegun, cleanupRunning, cleanupFinished };
std::atomic<int> cleanup{cleanupNotBegun};
std::atomic<pid_t> cleaner{0};  // the thread that runs them, once they have begun
static_assert(sizeof(std::atomic<int>) == sizeof(int), "the cleanup state is waited on as a futex word");

// The thread that makes the report: a fault in another thread meanwhile
// waits for it to end the process, so that the report is written whole.
std::atomic<pid_t> reporter{0};


struct sigaction previousFpe;

// The signals from outside the program's flow whose default action ends the
// process (and the real-time ones, SIGRTMIN to SIGRTMAX): they end the
// program through Halt. They are held back while the termination procedures
// run, so that those always run to their end. Not among them: SIGPIPE and
// SIGXFSZ, ignored; SIGFPE, the division fault, reported; SIGKILL, which
// cannot be caught; the faults below.
constexpr int endSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Faults of the program's own code, or signals sent as one. A fault of the
// code, in any thread, is a bug: the run-time error report, with the kind
// below. A signal sent (abort() sends SIGABRT): the termination procedures
// run, then the signal's default action ends the process, so that a core
// dump, a debugger or a sanitizer still sees it.
constexpr int faultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGSEGV, SIGSYS};
struct FaultKind {
  int signal;
  const char* kind;
};
constexpr FaultKind faultKinds[] = {{SIGSEGV, "Segmentation fault"}, {SIGBUS, "Bus error"},
                                    {SIGILL, "Illegal instruction"}, {SIGTRAP, "Trace trap"},
                                    {SIGSYS, "Bad system call"},     {SIGABRT, "Aborted"}};

// Below the main thread's stack the system keeps a gap (256 pages on
// Linux): a fault there, or in the stack, is the stack overflowing.
constexpr std::uintptr_t stackGuardGap = std::uintptr_t{1} << 20;

// The handlers run on the main thread on a stack of their own, so that a
// stack overflow still removes the temporary file and reports; the report's
// lookup of the trace needs room.
alignas(16) char signalStack[256 * 1024];
#ifdef __SANITIZE_ADDRESS__
// Under the address sanitizer a report made on that stack runs into the
// sanitizer's own bookkeeping of stacks; its faults are told on their own.
constexpr int faultStack = 0;
#else
constexpr int faultStack = SA_ONSTACK;
#endif

// Set aside at start-up for the call trace, as much as its lookup takes and
// some room besides. When storage runs out it is given back and the request
// is tried again; only a second failure is reported, in the raw form unless
// as much can be had again then.
constexpr std::size_t reserveRoom = 1 << 20;
void* reserve = nullptr;
std::size_t reserveSize = 0;

std::terminate_handler previousTerminate = nullptr;

}  // namespace

namespace Internal {

TOLVEK_REPORT_CODE void PutError(const char* bytes, std::size_t n) {
  // The report goes on whatever a write answers.
  (void)!::write(stdErr, bytes, n);
}

}  // namespace Internal

namespace {

TOLVEK_REPORT_CODE void EndSignalSet(sigset_t& set) {
  sigemptyset(&set);
  for (int s : endSignals) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
}

// The futex word of the cleanup state (system calls, so that a signal
// handler may wait on it).
TOLVEK_REPORT_CODE int* CleanupWord() { return reinterpret_cast<int*>(&cleanup); }

// Runs the termination procedures once per process, the one added last
// first, and returns when they have finished. A Halt or a report from inside
// one of them, on the thread that runs them, goes on to its end without
// running them again; on any other thread it waits until they have finished,
// so that no end of the process cuts them short.
TOLVEK_REPORT_CODE void RunTerminationProcs() {
  sigset_t held;
  sigset_t before;
  EndSignalSet(held);
  // Before the state changes: a signal handler on this thread must not find
  // the procedures begun by the code it interrupted and wait for it.
  ::sigprocmask(SIG_BLOCK, &held, &before);
  const pid_t self = ::gettid();
  int state = cleanupNotBegun;
  if (cleanup.compare_exchange_strong(state, cleanupRunning)) {
    cleaner.store(self);
    for (int i = terminationCount.load(); i-- > 0;) terminationProcs[i]();
    cleanup.store(cleanupFinished);
    ::syscall(SYS_futex, CleanupWord(), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
  } else if (cleaner.load() != self) {
    while (cleanup.load() != cleanupFinished)
      ::syscall(SYS_futex, CleanupWord(), FUTEX_WAIT_PRIVATE, cleanupRunning, nullptr, nullptr, 0);
  }
  // A signal that came meanwhile is delivered here and ends the program.
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

TOLVEK_REPORT_CODE void GiveBackDivisionFault() { ::sigaction(SIGFPE, &previousFpe, nullptr); }

TOLVEK_REPORT_CODE void OnEndSignal(int signalNumber) { Halt(128 + signalNumber); }

// The instruction a fault stopped at, from the handler's context; null
// where the machine's context is not known here.
TOLVEK_REPORT_CODE const void* FaultPoint(void* context) {
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return reinterpret_cast<const void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]);
#else
  (void)context;
  return nullptr;
#endif
}

// Whether a fault at address lies in the main thread's stack or in the gap below it.
TOLVEK_REPORT_CODE bool InMainStack(const void* address) {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  return stackCheckReal && a < stackHigh && a + stackGuardGap + reportRoom >= stackLow;
}

// Another thread makes the report, and ends the process: this one waits.
TOLVEK_REPORT_CODE void AwaitOtherReport() {
  const pid_t other = reporter.load();
  if (other == 0 || other == ::gettid()) return;
  for (;;) ::pause();
}

TOLVEK_REPORT_CODE void OnFaultSignal(int signalNumber, siginfo_t* info, void* context) {
  AwaitOtherReport();
  // A fault in the report's own work keeps the report's exit code.
  if (reportUnderway.load()) Halt(exitRunTimeError);
  if (info != nullptr && info->si_code > 0) {
    // A fault of the code, in whichever thread it came: a stack that
    // overflowed has no room for a trace.
    if (signalNumber == SIGSEGV && InMainStack(info->si_addr)) {
      stackOverflowSeen = true;
      ReportRunTimeError("Stack overflow");
    }
    if (const void* pc = FaultPoint(context); pc != nullptr) Trace::SetFaultPoint(pc);
    const char* kind = "Fault";
    for (const FaultKind& k : faultKinds)
      if (k.signal == signalNumber) kind = k.kind;
    ReportRunTimeError(kind);
  }
  RunTerminationProcs();
  struct sigaction fallBack {};
  fallBack.sa_handler = SIG_DFL;
  sigemptyset(&fallBack.sa_mask);
  ::sigaction(signalNumber, &fallBack, nullptr);
  // A signal sent by a process comes again once this handler returns.
  ::raise(signalNumber);
}

// An exception nobody catches: a std::bad_alloc is storage that ran out;
// anything else is told as the library tells it, and abort() then ends the
// program through the fault signal SIGABRT.
[[noreturn]] TOLVEK_REPORT_CODE void OnTerminate() {
  ReportIfOutOfStorage();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

// Takes over signalNumber unless it was ignored (a parent such as nohup
// asked for that) or something in the process handles it already (a
// sanitizer, a profiler).
TOLVEK_REPORT_CODE void TakeOver(int signalNumber, const struct sigaction& action) {
  struct sigaction current {};
  if (::sigaction(signalNumber, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
  ::sigaction(signalNumber, &action, nullptr);
}

TOLVEK_REPORT_CODE void TakeOverSignals() {
  // A closed output pipe then gives a write error (EPIPE), and the file size
  // limit one too (EFBIG), that the tool can report, not a kill that would
  // leave a temporary file behind.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);

  stack_t current {};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t own {};
    own.ss_sp = signalStack;
    own.ss_size = sizeof signalStack;
    ::sigaltstack(&own, nullptr);
  }

  // The handlers write nothing: the termination procedures run, the process
  // ends with 128 + the signal's number, as a shell reports a kill.
  struct sigaction end {};
  end.sa_handler = OnEndSignal;
  end.sa_flags = SA_ONSTACK;
  EndSignalSet(end.sa_mask);
  for (int s : endSignals) TakeOver(s, end);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) TakeOver(s, end);

  struct sigaction fault {};
  fault.sa_sigaction = OnFaultSignal;
  fault.sa_flags = SA_SIGINFO | faultStack;
  EndSignalSet(fault.sa_mask);
  for (int s : faultSignals) TakeOver(s, fault);
}

TOLVEK_REPORT_CODE void SetReserveAside() {
  // Set aside, not used: the pages are never touched, so they cost address
  // space only. Without a reserve the report still comes, in the raw form.
  reserveSize = reserveRoom + Trace::LookupRoom();
  reserve = std::malloc(reserveSize);
}

// What operator new calls when the system has no more: the reserve goes
// back and the request is tried again; a second failure is reported.
TOLVEK_REPORT_CODE void OnNoStorage() {
  if (!GiveBackReserve()) RaiseOutOfStorage();
}

TOLVEK_REPORT_CODE void OnDivisionFault(int, siginfo_t*, void* context) {
  // The trace starts at the faulting instruction itself, which the unwinder
  // gives as it is rather than as a return address.
  if (const void* pc = FaultPoint(context); pc != nullptr) Trace::SetFaultPoint(pc);
  ReportRunTimeError("Arithmetic overflow");
}

// The main thread's stack: its low end is where the system lets it grow to.
TOLVEK_REPORT_CODE void MeasureStack() {
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  std::size_t size = 0;
  if (::pthread_attr_getstack(&attr, &low, &size) == 0 && size > 2 * reportRoom) {
    stackLow = reinterpret_cast<std::uintptr_t>(low) + reportRoom;
    stackHigh = reinterpret_cast<std::uintptr_t>(low) + size;
    stackCheckReal = true;
  }
  ::pthread_attr_destroy(&attr);
}

}  // namespace

namespace Internal {

TOLVEK_REPORT_CODE void StartErrorReport() {
  // Before anything else, so that no request for memory goes unanswered.
  std::set_new_handler(OnNoStorage);
  previousTerminate = std::set_terminate(OnTerminate);
  SetReserveAside();

  struct sigaction fpe {};
  fpe.sa_sigaction = OnDivisionFault;
  fpe.sa_flags = SA_SIGINFO;
  sigemptyset(&fpe.sa_mask);
  if (::sigaction(SIGFPE, &fpe, &previousFpe) == 0) AddTerminationProc(GiveBackDivisionFault);

  MeasureStack();
  TakeOverSignals();
}

TOLVEK_REPORT_CODE void EnterReport() {
  pid_t none = 0;
  if (!reporter.compare_exchange_strong(none, ::gettid())) AwaitOtherReport();
  RunTerminationProcs();
}

}  // namespace Internal


TOLVEK_REPORT_CODE void Halt(int code) {
  RunTerminationProcs();
  ::_exit(code % 256);
}

TOLVEK_REPORT_CODE void AddTerminationProc(void (*proc)()) {
  int n = terminationCount.load();
  // The list has a fixed size; going past it is an index outside its array.
  if (n >= maxTerminationProcs) RaiseRangeError();
  terminationProcs[n] = proc;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  terminationCount.store(n + 1);
}

TOLVEK_REPORT_CODE void HoldEndingSignals() {
  sigset_t held;
  EndSignalSet(held);
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
}

TOLVEK_REPORT_CODE bool GiveBackReserve() {
  if (reserve == nullptr) return false;
  std::free(reserve);
  reserve = nullptr;
  return true;
}

TOLVEK_REPORT_CODE void RaiseOutOfStorage() {
  // The reserve given back already: the lookup takes the line form only
  // where as much can be had again, else it would only run out in its turn.
  if (reserve == nullptr) reserve = std::malloc(reserveSize);
  if (reserve == nullptr) Trace::UseRawFormOnly();
  std::free(reserve);
  reserve = nullptr;
  ReportRunTimeError("Out of storage");
}

}  // namespace RunTime
