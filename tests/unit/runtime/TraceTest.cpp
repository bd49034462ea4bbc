// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the call trace, through a probe program shaped like the tool
// (tests/probe/TraceProbe.cpp) that fails in a chosen way. The lines the
// trace must name are found by their "@" tags in the probe's source.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TraceLines.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace trace_test {
namespace {

using child_process::Ending;

const std::string probe = TRACE_PROBE;
using namespace trace_lines;

// "Called from Module PATH line N": PATH ":" N, the form addr2line names a place in; "" for another form.
std::string LinePlace(const std::string& line) {
  std::string head = "Called from Module ";
  std::size_t at = line.rfind(" line ");
  if (!line.starts_with(head) || at == std::string::npos) return "";
  std::string number = line.substr(at + 6);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return "";
  return line.substr(head.size(), at - head.size()) + ":" + line.substr(at + 6);
}

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.dir.empty());
    dir = scratch.dir;
  }

  Ending OutOfStorage(const std::string& program) {
    return child_process::RunProgram(
        program, {.args = {"storage", (dir / "opened").string()}, .extraEnv = {"TOLVEK_FAIL_ALLOCATION=1"}});
  }

  // A stripped copy of the probe: no symbols, no debug information.
  std::string StrippedProbe() {
    std::string copy = (dir / "stripped").string();
    Ending e = child_process::RunProgram("/bin/sh", {.args = {"-c", "strip -o \"$0\" \"$1\"", copy, probe}});
    EXPECT_EQ(e.exitCode, 0) << e.err;
    return copy;
  }

  test_files::Scratch scratch{"trace-test"};
  fs::path dir;
};

TEST_F(Trace, LinesFromFailingCheckOutToMainBody) {
  struct Case {
    const char* scenario;
    const char* kind;
    std::vector<std::string> tags;  // innermost first
  };
  const Case cases[] = {
      {"range", "Range error", {"inner", "outer", "run-range"}},
      {"body", "Range error", {"run-body"}},  // a check in the main body: one line
      // Inlined header code is named by its call site in the unit's own file.
      {"inlined", "Range error", {"inline-call", "run-inlined"}},
      // A division fault: the first line is the faulting division itself.
      {"divide", "Arithmetic overflow", {"divide", "run-divide"}},
  };
  for (const Case& c : cases) {
    Ending e = child_process::RunProgram(probe, {.args = {c.scenario}});
    std::string expected = Report(c.kind);
    for (const std::string& tag : c.tags) expected += ModuleLine(tag);
    EXPECT_EQ(e.err, expected) << c.scenario;
    EXPECT_EQ(e.exitCode, 3) << c.scenario;
    EXPECT_EQ(e.out, "") << c.scenario;
  }
}

TEST_F(Trace, StackOverflowWritesKindLineAlone) {
  Ending e = child_process::RunProgram(probe, {.args = {"stack"}});
  EXPECT_EQ(e.err, Report("Stack overflow"));
  EXPECT_EQ(e.exitCode, 3);
  EXPECT_EQ(e.signal, 0);
}

TEST_F(Trace, OutOfStorageNamesHeapThenFileLayerThenModule) {
  Ending e = OutOfStorage(probe);
  EXPECT_EQ(e.exitCode, 3);
  std::string head = Report("Out of storage");
  ASSERT_EQ(e.err.substr(0, head.size()), head);
  std::string tail = ModuleLine("open") + ModuleLine("run-storage");
  ASSERT_TRUE(e.err.ends_with(tail)) << e.err;
  // Between them: the heap's line, then one or more of the file layer's.
  std::vector<std::string> units = Lines(e.err.substr(head.size(), e.err.size() - head.size() - tail.size()));
  ASSERT_GE(units.size(), 2u) << e.err;
  EXPECT_TRUE(IsOffsetLine(units[0], "Storage")) << units[0];
  for (std::size_t i = 1; i < units.size(); ++i) EXPECT_TRUE(IsOffsetLine(units[i], "FileSyst")) << units[i];
}

TEST_F(Trace, OutOfStorageWhenAllocationsSucceedIsNoReport) {
  // The stand-in heap fails only the allocation asked for.
  Ending e = child_process::RunProgram(
      probe, {.args = {"storage", (dir / "opened").string()}, .extraEnv = {"TOLVEK_FAIL_ALLOCATION=0"}});
  EXPECT_EQ(e.err, "");
  EXPECT_EQ(e.exitCode, 2);
  EXPECT_TRUE(fs::exists(dir / "opened"));
}

// Without debug information every line takes the raw form, and the lines are
// the same calls: the raw values, looked up in the unstripped probe, name the
// places that the unstripped probe's trace names.
TEST_F(Trace, StrippedProgramWritesRawLines) {
  if (std::system("addr2line --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "addr2line is not installed";
  std::string stripped = StrippedProbe();
  struct Case {
    const char* scenario;
    const char* kind;
  };
  const Case cases[] = {{"storage", "Out of storage"}, {"range", "Range error"}, {"divide", "Arithmetic overflow"}};
  for (const Case& c : cases) {
    std::vector<std::string> args{c.scenario, (dir / "opened").string()};
    std::vector<std::string> env{"TOLVEK_FAIL_ALLOCATION=1"};
    Ending full = child_process::RunProgram(probe, {.args = args, .extraEnv = env});
    Ending raw = child_process::RunProgram(stripped, {.args = args, .extraEnv = env});
    EXPECT_EQ(raw.exitCode, 3) << c.scenario;
    std::string head = Report(c.kind);
    ASSERT_EQ(raw.err.substr(0, head.size()), head) << c.scenario;
    ASSERT_EQ(full.err.substr(0, head.size()), head) << c.scenario;
    std::vector<std::string> rawLines = Lines(raw.err.substr(head.size()));
    std::vector<std::string> fullLines = Lines(full.err.substr(head.size()));
    ASSERT_EQ(rawLines.size(), fullLines.size()) << raw.err << full.err;
    for (std::size_t i = 0; i < rawLines.size(); ++i) {
      unsigned long value = 0;
      ASSERT_TRUE(RawValue(rawLines[i], value)) << rawLines[i];
      // A return address is looked up one byte back; the faulting division is not a return address.
      bool faultPoint = std::string(c.scenario) == "divide" && i == 0;
      char command[512];
      std::snprintf(command, sizeof command, "addr2line -e '%s' 0x%lx", probe.c_str(), faultPoint ? value : value - 1);
      std::string place;
      if (FILE* p = ::popen(command, "r")) {
        char chunk[512];
        while (std::fgets(chunk, sizeof chunk, p) != nullptr) place += chunk;
        ::pclose(p);
      }
      place = place.substr(0, place.find_first_of(" \n"));
      if (std::string expected = LinePlace(fullLines[i]); !expected.empty()) {
        EXPECT_TRUE(place.ends_with("/" + expected)) << place << " for " << fullLines[i];
      } else if (IsOffsetLine(fullLines[i], "Storage")) {
        EXPECT_TRUE(place.find("tests/stubs/Storage.cpp:") != std::string::npos) << place;
      } else if (IsOffsetLine(fullLines[i], "FileSyst")) {
        // The file layer: its shared part or the system's.
        EXPECT_TRUE(place.find("runtime/Files.cpp:") != std::string::npos ||
                    place.find("runtime/posix/Files.cpp:") != std::string::npos)
            << place;
      } else {
        ADD_FAILURE() << "unexpected line " << fullLines[i];
      }
    }
  }
}

TEST_F(Trace, StrippedProgramStackOverflowWritesKindLineAlone) {
  Ending e = child_process::RunProgram(StrippedProbe(), {.args = {"stack"}});
  EXPECT_EQ(e.err, Report("Stack overflow"));
  EXPECT_EQ(e.exitCode, 3);
}

}  // namespace
}  // namespace trace_test
