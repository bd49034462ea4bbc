// Tests of the run-time's ends: Halt and its exit codes, the termination
// procedures, the signals that end the program, the division fault's
// handling, and AssignPadded. Each end runs in a child process.
#include "RunTime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

TEST_F(RunTime, EndSignalsRunProcsAndExitWith128PlusNumber) {
  struct Case {
    int signal;
    int exitCode;
  };
  const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const Case& c : cases) {
    fs::path mark = dir / ("mark" + std::to_string(c.signal));
    markFile = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(markFile, 0);
    child_process::Child child = child_process::Start([] {
      ::RunTime::StartUp();
      ::RunTime::AddTerminationProc(MarkFile);
      (void)!::write(1, "ready\n", 6);
      for (;;) ::pause();
    });
    ::close(markFile);
    ASSERT_EQ(child_process::ReadUntil(child, "ready\n"), "ready\n");
    ::kill(child.pid, c.signal);
    Ending e = child_process::Finish(child);
    EXPECT_EQ(e.exitCode, c.exitCode) << "signal " << c.signal;
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.out, "");  // nothing after "ready"
    EXPECT_EQ(e.err, "");
    std::ifstream in(mark);
    std::string marked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(marked, "T") << "signal " << c.signal;
  }
}

TEST_F(RunTime, ClosedPipeIsWriteErrorNotKill) {
  Ending e = child_process::Run([] {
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
