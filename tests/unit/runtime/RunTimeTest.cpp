// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the run-time's ends: Halt and its exit codes, the termination
// procedures, the signals that end the program, the division fault's
// handling, and AssignPadded. Each end runs in a child process.
#include "RunTime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

// The fixture carries the suite's name, so the unit is named from the global scope.
namespace runtime_test {
namespace {

using child_process::Ending;

const std::string reportHead = "\r\nRuntime error: ";
const std::string rangeError = reportHead + "Range error\r\n";

// The start of text, as long as what it should start with.
std::string Head(const std::string& text, const std::string& start) { return text.substr(0, start.size()); }

// Termination procedures that mark their run with one async-signal-safe write.
void MarkA() { (void)!::write(1, "A", 1); }
void MarkB() { (void)!::write(1, "B", 1); }
void MarkC() { (void)!::write(1, "C", 1); }
void MarkBThenHalt() {
  MarkB();
  ::RunTime::Halt(7);
}
void MarkBThenRangeError() {
  MarkB();
  ::RunTime::RaiseRangeError();
}
void TermThenMarkC() {
  ::raise(SIGTERM);
  MarkC();
}
void MarkOnStderr() { (void)!::write(2, "P", 1); }

int markFile = -1;
void MarkFile() { (void)!::write(markFile, "T", 1); }

struct sigaction fpeBefore;
void TellFpeHandling() {
  struct sigaction now {};
  ::sigaction(SIGFPE, nullptr, &now);
  bool same = now.sa_handler == fpeBefore.sa_handler &&
              (now.sa_flags & SA_SIGINFO) == (fpeBefore.sa_flags & SA_SIGINFO);
  (void)!::write(1, same ? "given back" : "still taken", same ? 10 : 11);
}

class RunTime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.dir.empty());
    dir = scratch.dir;
  }

  test_files::Scratch scratch{"runtime-test"};
  fs::path dir;
};

TEST_F(RunTime, HaltEndsWithCodeModulo256) {
  struct Case {
    int code;
    int exitCode;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {3, 3}, {255, 255}, {256, 0}, {259, 3}, {130, 130}};
  for (const Case& c : cases) {
    Ending e = child_process::Run([&] { ::RunTime::Halt(c.code); });
    EXPECT_EQ(e.exitCode, c.exitCode) << "Halt(" << c.code << ")";
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, "");
  }
}

TEST_F(RunTime, TerminationProcsRunOnceLastAddedFirst) {
  struct Case {
    const char* what;
    void (*second)();  // added between MarkA and MarkC
    bool startUp;
    std::string out;
    int exitCode;
  };
  const Case cases[] = {
      {"plain", MarkB, true, "CBA", 5},
      {"before start-up", MarkB, false, "CBA", 5},
      // A Halt inside a procedure ends the process at once, with its code.
      {"Halt inside one", MarkBThenHalt, true, "CB", 7},
      // A run-time error inside one reports it without running them again.
      {"error inside one", MarkBThenRangeError, true, "CB", 3},
  };
  for (const Case& c : cases) {
    Ending e = child_process::Run([&] {
      if (c.startUp) ::RunTime::StartUp();
      ::RunTime::AddTerminationProc(MarkA);
      ::RunTime::AddTerminationProc(c.second);
      ::RunTime::AddTerminationProc(MarkC);
      ::RunTime::Halt(5);
    });
    EXPECT_EQ(e.out, c.out) << c.what;
    EXPECT_EQ(e.exitCode, c.exitCode) << c.what;
    if (c.exitCode == 3) {
      EXPECT_EQ(Head(e.err, rangeError), rangeError) << c.what;
    }
  }
}

TEST_F(RunTime, SignalWhileProcsRunEndsWithItsCodeAfterThem) {
  Ending e = child_process::Run([] {
    ::RunTime::StartUp();
    ::RunTime::AddTerminationProc(MarkA);
    ::RunTime::AddTerminationProc(MarkB);
    ::RunTime::AddTerminationProc(TermThenMarkC);
    ::RunTime::Halt(5);
  });
  EXPECT_EQ(e.out, "CBA");
  EXPECT_EQ(e.exitCode, 128 + SIGTERM);
  EXPECT_EQ(e.err, "");
}

TEST_F(RunTime, ReportRunsProcsBeforeWriting) {
  struct Case {
    void (*raise)();
    std::string kind;
  };
  const Case cases[] = {{::RunTime::RaiseRangeError, "Range error"},
                        {::RunTime::RaiseOverflow, "Arithmetic overflow"}};
  for (const Case& c : cases) {
    Ending e = child_process::Run([&] {
      ::RunTime::StartUp();
      ::RunTime::AddTerminationProc(MarkOnStderr);
      c.raise();
    });
    std::string head = "P" + reportHead + c.kind + "\r\n";
    EXPECT_EQ(Head(e.err, head), head);
    EXPECT_EQ(e.exitCode, 3);
  }
  Ending e = child_process::Run([] {
    ::RunTime::AddTerminationProc(MarkOnStderr);
    ::RunTime::ReportRunTimeError(std::string_view("Out of storage\0tail", 19));
  });
  // The kind ends at its first NUL.
  EXPECT_EQ(Head(e.err, "P" + reportHead + "Out of storage\r\n"), "P" + reportHead + "Out of storage\r\n");
  EXPECT_EQ(e.err.find("tail"), std::string::npos);
  EXPECT_EQ(e.exitCode, 3);
}

TEST_F(RunTime, AddingPastTheListIsRangeError) {
  Ending e = child_process::Run([] {
    for (int i = 0; i < 1000; ++i) ::RunTime::AddTerminationProc(MarkA);
    ::RunTime::Halt(0);
  });
  EXPECT_EQ(e.exitCode, 3);
  EXPECT_EQ(Head(e.err, rangeError), rangeError);
  // The procedures added before run, once each.
  EXPECT_FALSE(e.out.empty());
  EXPECT_EQ(e.out, std::string(e.out.size(), 'A'));
}

// A child that starts the run-time with every signal at its default action
// (ignoring those in `ignored` first), adds MarkFile, says "ready" and waits
// for the test's signal.
struct Waiting {
  fs::path mark;
  child_process::Child child;
};

Waiting StartWaiting(const fs::path& dir, const std::string& label, std::vector<int> ignored = {}) {
  Waiting w{dir / ("mark-" + label), {}};
  markFile = ::open(w.mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  w.child = child_process::Start([ignored] {
    child_process::DefaultSignals();
    for (int sig : ignored) ::signal(sig, SIG_IGN);
    ::RunTime::StartUp();
    ::RunTime::AddTerminationProc(MarkFile);
    (void)!::write(1, "ready\n", 6);
    for (;;) ::pause();
  });
  ::close(markFile);
  return w;
}

std::string Marked(const fs::path& mark) {
  std::ifstream in(mark);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every signal whose default action ends the process, but the faults (of the
// real-time ones, two: valgrind keeps the last for itself).
const int endingSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                             SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGRTMIN, SIGRTMIN + 1};

TEST_F(RunTime, EndSignalsRunProcsAndExitWith128PlusNumber) {
  for (int sig : endingSignals) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    Waiting w = StartWaiting(dir, std::to_string(sig));
    ASSERT_EQ(child_process::ReadUntil(w.child, "ready\n"), "ready\n");
    ::kill(w.child.pid, sig);
    Ending e = child_process::Finish(w.child);
    EXPECT_EQ(e.exitCode, 128 + sig);
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.out, "");  // nothing after "ready"
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(Marked(w.mark), "T");
  }
}

// A signal ignored when the program started (nohup, a shell's background job)
// stays ignored: the program goes on; another signal still ends it.
TEST_F(RunTime, SignalIgnoredAtStartStaysIgnored) {
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    Waiting w = StartWaiting(dir, std::to_string(sig), {sig});
    ASSERT_EQ(child_process::ReadUntil(w.child, "ready\n"), "ready\n");
    ::kill(w.child.pid, sig);
    int other = sig == SIGUSR1 ? SIGUSR2 : SIGUSR1;
    ::usleep(20000);  // time for the ignored signal to arrive first
    ::kill(w.child.pid, other);
    Ending e = child_process::Finish(w.child);
    EXPECT_EQ(e.exitCode, 128 + other);
    EXPECT_EQ(Marked(w.mark), "T");
  }
}

// Held ending signals are never delivered: the run ends with its own code.
TEST_F(RunTime, HeldEndingSignalsWaitForever) {
  Ending e = child_process::Run([] {
    child_process::DefaultSignals();
    ::RunTime::StartUp();
    ::RunTime::AddTerminationProc(MarkA);
    ::RunTime::HoldEndingSignals();
    for (int sig : endingSignals) ::raise(sig);
    (void)!::write(1, "went on,", 8);
    ::RunTime::Halt(0);
  });
  EXPECT_EQ(e.signal, 0);
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(e.out, "went on,A");
}

// A throw that nothing catches: the noexcept around it ends in std::terminate
// at once, with no unwinding into the test's own frames.
[[gnu::noinline]] void ThrowBadAlloc() { throw std::bad_alloc(); }
[[gnu::noinline]] void ThrowOther() { throw std::runtime_error("odd"); }
void Uncaught(void (*thrower)()) noexcept { thrower(); }

int* ReadOnlyPage() {
  void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return static_cast<int*>(page);
}
volatile int depthNeverReached = -1;

__attribute__((noinline)) int RecurseForever(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (depth == depthNeverReached) return 0;
  return RecurseForever(depth + 1) + frame[0];
}

// A fault of the code, in the main thread or in another: the termination
// procedures run (a temporary file goes), then the run-time error report
// with the kind of fault ends the run with exit code 3; a stack that
// overflowed has no trace. A fault signal sent (abort() sends SIGABRT): the
// procedures run, then the signal's own default action ends the process, so
// that a core dump or a debugger still sees it.
TEST_F(RunTime, FaultsRunProcsThenReportOrEndByTheSignal) {
  struct Case {
    const char* what;
    int signal;           // that ends the process; 0: the report ends it
    const char* report;   // its start
    void (*fault)();
  };
  const Case cases[] = {
      {"write to a read-only page", 0, "\r\nRuntime error: Segmentation fault\r\nCalled from ",
       [] { *ReadOnlyPage() = 1; }},
      {"write to a read-only page in another thread", 0, "\r\nRuntime error: Segmentation fault\r\nCalled from ",
       [] {
         std::thread([] { *ReadOnlyPage() = 1; }).join();
       }},
      {"an illegal instruction", 0, "\r\nRuntime error: Illegal instruction\r\nCalled from ", [] { __builtin_trap(); }},
      {"stack overflow", 0, "\r\nRuntime error: Stack overflow\r\n", [] { ::RunTime::Halt(RecurseForever(0)); }},
      {"abort", SIGABRT, "", [] { std::abort(); }},
      {"SIGSEGV sent", SIGSEGV, "", [] { ::raise(SIGSEGV); }},
      {"SIGBUS sent", SIGBUS, "", [] { ::raise(SIGBUS); }},
      {"SIGILL sent", SIGILL, "", [] { ::raise(SIGILL); }},
      {"SIGTRAP sent", SIGTRAP, "", [] { ::raise(SIGTRAP); }},
      {"SIGSYS sent", SIGSYS, "", [] { ::raise(SIGSYS); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef __SANITIZE_ADDRESS__
    // The address sanitizer's build runs the handler on the thread's own stack, which has no room left then.
    if (std::string_view(c.what) == "stack overflow") continue;
#endif
    Ending e = child_process::Run([&] {
      child_process::DefaultSignals();  // a sanitizer's own handlers go
      rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::RunTime::StartUp();
      ::RunTime::AddTerminationProc(MarkA);
      c.fault();
      ::RunTime::Halt(5);
    });
    EXPECT_EQ(e.signal, c.signal);
    EXPECT_EQ(e.exitCode, c.signal == 0 ? 3 : -1);
    EXPECT_TRUE(e.err.starts_with(c.report)) << e.err;
    if (c.signal == 0 && std::string_view(c.report).ends_with("Called from ")) {
      EXPECT_NE(e.err.find("RunTimeTest.cpp"), std::string::npos) << "the trace names the fault's place: " << e.err;
    }
    EXPECT_EQ(e.out, "A");
  }
}

// Another thread ends the process while the termination procedures run on
// this one: by Halt, by an ending signal that comes to it (this thread holds
// them back), or by a fault of its code. The procedures run once, to their
// end, before the process ends. The procedure goes on only once the other
// thread sleeps, which it does only to wait for the procedures' end; a guard
// that lets it through ends the process under the procedure instead.
std::atomic<pid_t> otherThread{0};
std::atomic<bool> otherGo{false};
void (*startOtherEnd)() = nullptr;

// Whether the thread sleeps (in the system, waiting); FALSE when it cannot be told.
bool Sleeps(pid_t thread) {
  const std::string path = "/proc/self/task/" + std::to_string(thread) + "/stat";
  std::ifstream in(path);
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  return stat[close + 2] == 'S' || stat[close + 2] == 'D';
}

void MarkWhileAnotherThreadEnds() {
  (void)!::write(1, "<", 1);
  startOtherEnd();
  while (!Sleeps(otherThread.load())) ::usleep(1000);
  (void)!::write(1, ">", 1);
}

TEST_F(RunTime, AnEndOnAnotherThreadWaitsForTheProcsToFinish) {
  struct Case {
    const char* what;
    void (*start)();      // run by the procedure
    void (*otherEnd)();   // run by the other thread once it may go
    int otherExitCode;    // how the other thread's end ends the process
    int otherSignal;
  };
  const Case cases[] = {
      {"Halt", [] { otherGo = true; }, [] { ::RunTime::Halt(9); }, 9, 0},
      {"an ending signal", [] { ::kill(::getpid(), SIGUSR1); }, [] {}, 128 + SIGUSR1, 0},
      {"a fault", [] { otherGo = true; }, [] { *ReadOnlyPage() = 1; }, -1, SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ending e = child_process::Run([&] {
      child_process::DefaultSignals();
      rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::RunTime::StartUp();
      ::RunTime::AddTerminationProc(MarkWhileAnotherThreadEnds);
      startOtherEnd = c.start;
      void (*otherEnd)() = c.otherEnd;
      std::thread([otherEnd] {
        otherThread = static_cast<pid_t>(::gettid());
        // Busy, not asleep, until it may go (or a signal comes).
        while (!otherGo.load()) {
        }
        otherEnd();
        for (;;) ::pause();
      }).detach();
      while (otherThread.load() == 0) ::usleep(1000);
      ::RunTime::Halt(5);
    });
    EXPECT_EQ(e.out, "<>") << "exit code " << e.exitCode << ", signal " << e.signal;
    // Either end may come first once the procedures have finished.
    const bool ownEnd = e.exitCode == 5 && e.signal == 0;
    const bool otherEnd = e.exitCode == c.otherExitCode && e.signal == c.otherSignal;
    EXPECT_TRUE(ownEnd || otherEnd) << "exit code " << e.exitCode << ", signal " << e.signal;
  }
}

// Storage that runs out anywhere ends with the report "Out of storage", after
// the termination procedures, with at least one trace line.
TEST_F(RunTime, ExhaustedStorageIsReported) {
  struct Case {
    const char* what;
    void (*exhaust)();
  };
  const Case cases[] = {
      // What the library's operator new calls when the system has no more
      // (a sanitizer or valgrind stands its own operator new in, which does
      // not; the tool's end-to-end cases run out of memory for real).
      // Its first call gives the report's reserve back and returns, so that
      // the request is tried again; the second reports.
      {"the handler of operator new, twice", [] {
         std::new_handler handler = std::get_new_handler();
         if (handler == nullptr) return;
         handler();
         (void)!::write(2, "R", 1);
         handler();
       }},
      {"an uncaught std::bad_alloc", [] { Uncaught(ThrowBadAlloc); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ending e = child_process::Run([&] {
      ::RunTime::StartUp();
      ::RunTime::AddTerminationProc(MarkOnStderr);
      c.exhaust();
      ::RunTime::Halt(5);
    });
    const bool retried = std::string_view(c.what).ends_with("twice");
    std::string head = (retried ? "RP" : "P") + reportHead + "Out of storage\r\nCalled from ";
    EXPECT_EQ(Head(e.err, head), head);
    EXPECT_EQ(e.exitCode, 3);
  }
}

// Any other exception nobody catches is told as the library tells it; the
// abort that follows runs the termination procedures.
TEST_F(RunTime, OtherUncaughtExceptionAborts) {
  Ending e = child_process::Run([] {
    child_process::DefaultSignals();
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::RunTime::StartUp();
    ::RunTime::AddTerminationProc(MarkA);
    Uncaught(ThrowOther);
  });
  EXPECT_EQ(e.signal, SIGABRT);
  EXPECT_EQ(e.out, "A");
  EXPECT_NE(e.err.find("std::runtime_error"), std::string::npos) << e.err;
}

TEST_F(RunTime, ClosedPipeIsWriteErrorNotKill) {
  Ending e = child_process::Run([] {
    child_process::DefaultSignals();
    ::RunTime::StartUp();
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(10);
    ::close(ends[0]);
    bool refused = ::write(ends[1], "x", 1) < 0 && errno == EPIPE;
    ::RunTime::Halt(refused ? 0 : 11);
  });
  EXPECT_EQ(e.signal, 0);
  EXPECT_EQ(e.exitCode, 0);
}

// The file size limit is a write error (EFBIG), not a kill by SIGXFSZ.
TEST_F(RunTime, FileSizeLimitIsWriteErrorNotKill) {
  fs::path file = dir / "limited";
  Ending e = child_process::Run([&] {
    child_process::DefaultSignals();
    ::RunTime::StartUp();
    rlimit limit{10, 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool cut = ::write(fd, "0123456789ABCDEF", 16) == 10;
    bool refused = ::write(fd, "G", 1) < 0 && errno == EFBIG;
    ::RunTime::Halt(cut && refused ? 0 : 11);
  });
  EXPECT_EQ(e.signal, 0);
  EXPECT_EQ(e.exitCode, 0);
}

TEST_F(RunTime, DivisionFaultTakenOverAndGivenBackAtTheEnd) {
  Ending e = child_process::Run([] {
    ::sigaction(SIGFPE, nullptr, &fpeBefore);
    // Added before start-up, so it runs after the procedure that gives the
    // handling back.
    ::RunTime::AddTerminationProc(TellFpeHandling);
    ::RunTime::StartUp();
    TellFpeHandling();
    (void)!::write(1, ",", 1);
    ::RunTime::Halt(0);
  });
  EXPECT_EQ(e.out, "still taken,given back");
  EXPECT_EQ(e.exitCode, 0);
}

TEST_F(RunTime, StartUpTwiceStartsOnce) {
  Ending e = child_process::Run([] {
    ::sigaction(SIGFPE, nullptr, &fpeBefore);
    ::RunTime::AddTerminationProc(TellFpeHandling);
    ::RunTime::StartUp();
    ::RunTime::StartUp();  // a second take-over would note the run-time's own handler as the one to give back
    ::RunTime::Halt(0);
  });
  EXPECT_EQ(e.out, "given back");
}

TEST_F(RunTime, CheckStackAcceptsWhatFits) {
  Ending e = child_process::Run([] {
    ::RunTime::CheckStack(0xFFFF);  // before start-up: accepted unmeasured
    ::RunTime::StartUp();
    ::RunTime::CheckStack(0);
    ::RunTime::CheckStack(10);
    ::RunTime::CheckStack(0xFFFF);
    ::RunTime::Halt(0);
  });
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(e.err, "");
}

using Bytes = std::vector<std::uint8_t>;

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST_F(RunTime, AssignPaddedCopiesAndFillsWithNul) {
  struct Case {
    Bytes src;
    std::size_t dstLen;
    Bytes expected;
  };
  const Case cases[] = {
      {Of(std::string("g\0", 2)), 8, Of(std::string("g\0\0\0\0\0\0\0", 8))},
      {Of("ABCDEFGHIJ"), 8, Of("ABCDEFGH")},
      {Of("ABCDEFGH"), 8, Of("ABCDEFGH")},
      {Of("ABC"), 5, Of(std::string("ABC\0\0", 5))},
      {{}, 3, Of(std::string("\0\0\0", 3))},
      {Of("AB"), 0, {}},
  };
  for (const Case& c : cases) {
    Bytes dst(c.dstLen, 0xAA);
    ::RunTime::AssignPadded(c.src, dst);
    EXPECT_EQ(dst, c.expected) << "srcLen " << c.src.size() << " dstLen " << c.dstLen;
  }
}

TEST_F(RunTime, AssignPaddedOverlappingAreas) {
  struct Case {
    std::size_t srcAt, srcLen, dstAt, dstLen;
    std::string expected;  // the whole buffer afterwards
  };
  const Case cases[] = {
      {0, 6, 2, 8, std::string("ABABCDEF\0\0", 10)},  // dst after src: copied as from the original
      {2, 6, 0, 4, "CDEFEFGHIJ"},                     // dst before src, shorter
      {2, 3, 0, 6, std::string("CDE\0\0\0GHIJ", 10)},  // the fill covers part of src
      {0, 10, 0, 10, "ABCDEFGHIJ"},                    // the same area
  };
  for (const Case& c : cases) {
    Bytes buf = Of("ABCDEFGHIJ");
    ::RunTime::AssignPadded(std::span<const std::uint8_t>(buf.data() + c.srcAt, c.srcLen),
                            std::span<std::uint8_t>(buf.data() + c.dstAt, c.dstLen));
    EXPECT_EQ(std::string(buf.begin(), buf.end()), c.expected) << "src " << c.srcAt << " dst " << c.dstAt;
  }
}

}  // namespace
}  // namespace runtime_test
