// Run-time checks and termination: the start-up order, the termination
// procedures, the checks, the signals that end the program and the run-time
// error report. Everything a signal handler reaches here is async-signal-safe
// except the report of a division fault, which the program's own code raises
// synchronously.
#include "RunTime.h"

#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Files.h"
#include "IO.h"
#include "Trace.h"

namespace RunTime {

namespace {

constexpr int stdErr = 2;
constexpr std::size_t stackReserve = 256;

// The stack measured by CheckStack ends this far above its true low end: the
// report itself, and a signal handler that may run at that depth, need room
// beyond the 256 bytes every check keeps.
constexpr std::uintptr_t reportRoom = 32 * 1024;

// Termination procedures. A fixed list, so that adding one never needs the
// heap; a signal handler may walk it, so an entry is stored before it counts.
constexpr int maxTerminationProcs = 32;
void (*terminationProcs[maxTerminationProcs])();
std::atomic<int> terminationCount{0};
std::atomic<bool> terminationDone{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "flags read by signal handlers must be lock-free");

bool started = false;
std::atomic<bool> reportUnderway{false};

// CheckStack accepts everything until the error report has started; then it
// measures the main thread's stack between stackLow and stackHigh.
bool stackCheckReal = false;
bool stackOverflowSeen = false;
std::uintptr_t stackLow = 0;
std::uintptr_t stackHigh = 0;

struct sigaction previousFpe;

// The signals that end the program through Halt; they are held back while
// the termination procedures run, so that those always run to their end.
constexpr int endSignals[] = {SIGINT, SIGTERM, SIGHUP};

TOLVEK_REPORT_CODE void PutError(const char* bytes, std::size_t n) {
  // The report goes on whatever a write answers.
  (void)!::write(stdErr, bytes, n);
}

TOLVEK_REPORT_CODE void EndSignalSet(sigset_t& set) {
  sigemptyset(&set);
  for (int s : endSignals) sigaddset(&set, s);
}

// Runs the termination procedures once per process, the one added last
// first. A Halt or a report from inside one of them finds terminationDone
// set and goes on to its end without running them again.
TOLVEK_REPORT_CODE void RunTerminationProcs() {
  if (terminationDone.exchange(true)) return;
  sigset_t held;
  sigset_t before;
  EndSignalSet(held);
  ::sigprocmask(SIG_BLOCK, &held, &before);
  for (int i = terminationCount.load(); i-- > 0;) terminationProcs[i]();
  // A signal that came meanwhile is delivered here and ends the program.
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

TOLVEK_REPORT_CODE void GiveBackDivisionFault() { ::sigaction(SIGFPE, &previousFpe, nullptr); }

TOLVEK_REPORT_CODE void OnEndSignal(int signalNumber) { Halt(128 + signalNumber); }

TOLVEK_REPORT_CODE void OnDivisionFault(int, siginfo_t*, void* context) {
  // The trace starts at the faulting instruction itself, which the unwinder
  // gives as it is rather than as a return address.
  const void* pc = nullptr;
#if defined(__x86_64__)
  pc = reinterpret_cast<const void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  pc = reinterpret_cast<const void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]);
#else
  (void)context;
#endif
  if (pc != nullptr) Trace::SetFaultPoint(pc);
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

TOLVEK_REPORT_CODE void StartErrorReport() {
  // A closed output pipe then gives a write error (EPIPE) that the tool can
  // report, not a kill that would leave a temporary file behind.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction fpe {};
  fpe.sa_sigaction = OnDivisionFault;
  fpe.sa_flags = SA_SIGINFO;
  sigemptyset(&fpe.sa_mask);
  if (::sigaction(SIGFPE, &fpe, &previousFpe) == 0) AddTerminationProc(GiveBackDivisionFault);

  MeasureStack();

  // The handler writes nothing: the termination procedures run, the process
  // ends with 128 + the signal's number, as a shell reports a kill.
  struct sigaction end {};
  end.sa_handler = OnEndSignal;
  EndSignalSet(end.sa_mask);
  for (int s : endSignals) ::sigaction(s, &end, nullptr);
}

}  // namespace

TOLVEK_REPORT_CODE void StartUp() {
  if (started) return;
  started = true;
  StartErrorReport();
  Trace::StartUp();  // starts the file layer too
  IO::StartUp();
  Files::StartUp();  // already started: returns at once
}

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

TOLVEK_REPORT_CODE void ReportRunTimeError(std::string_view kind) {
  RunTerminationProcs();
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
