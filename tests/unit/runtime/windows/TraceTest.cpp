// SPDX-License-Identifier: GPL-2.0-or-later
// The run-time error report on Windows, through the probe: the kind, then
// one "Called from" line per call from the failing one out to the main body
// (the report's own frames and the main body's caller left out), named by
// the program's line tables in the forms of every system; after a fault,
// the first line is the faulting instruction itself. A copy of the probe
// stripped of its tables writes the same number of lines, all in the raw
// form. The tool, with only the sections it keeps, names its own lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TraceLines.h"
#include "TestFiles.h"

namespace {

using namespace trace_lines;

child_process::Ending Probe(const std::string& program, const std::vector<std::string>& args,
                            std::vector<std::string> env = {}) {
  return child_process::RunProgram(program, {.args = args, .extraEnv = env});
}

TEST(WindowsTrace, EachKindWithItsLinesOutToTheMainBody) {
  struct Case {
    const char* scenario;
    const char* kind;
    std::vector<std::string> tags;  // innermost first
  };
  const Case cases[] = {
      {"range", "Range error", {"inner", "outer", "run-range"}},
      {"body", "Range error", {"run-body"}},
      {"divide", "Arithmetic overflow", {"divide", "run-divide"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    child_process::Ending e = Probe(TRACE_PROBE, {c.scenario});
    std::string expected = Report(c.kind);
    for (const std::string& tag : c.tags) expected += ModuleLine(tag);
    EXPECT_EQ(e.err, expected);
    EXPECT_EQ(e.exitCode, 3);
  }
}

TEST(WindowsTrace, InlinedHeaderCodeIsNamedByItsOffsetInTheUnit) {
  child_process::Ending e = Probe(TRACE_PROBE, {"inlined"});
  const std::string head = Report("Range error"), tail = ModuleLine("run-inlined");
  ASSERT_TRUE(e.err.starts_with(head) && e.err.ends_with(tail)) << e.err;
  const std::vector<std::string> lines = Lines(e.err.substr(head.size(), e.err.size() - head.size() - tail.size()));
  ASSERT_EQ(lines.size(), 1u) << e.err;
  EXPECT_TRUE(IsOffsetLine(lines[0], probeSource)) << lines[0];
}

TEST(WindowsTrace, StackOverflowWritesTheKindLineAlone) {
  child_process::Ending e = Probe(TRACE_PROBE, {"stack"});
  EXPECT_EQ(e.exitCode, 3);
  EXPECT_EQ(e.err, Report("Stack overflow"));
}

TEST(WindowsTrace, OutOfStorageNamesTheHeapThenTheFileLayerThenTheModule) {
  child_process::Ending e = Probe(TRACE_PROBE, {"storage", "x.wad"}, {"TOLVEK_FAIL_ALLOCATION=1"});
  EXPECT_EQ(e.exitCode, 3);
  const std::string head = Report("Out of storage"), tail = ModuleLine("open") + ModuleLine("run-storage");
  ASSERT_TRUE(e.err.starts_with(head) && e.err.ends_with(tail)) << e.err;
  const std::vector<std::string> units = Lines(e.err.substr(head.size(), e.err.size() - head.size() - tail.size()));
  ASSERT_GE(units.size(), 2u) << e.err;
  EXPECT_TRUE(IsOffsetLine(units[0], "Storage")) << units[0];
  for (std::size_t i = 1; i < units.size(); ++i) EXPECT_TRUE(IsOffsetLine(units[i], "FileSyst")) << units[i];
}

TEST(WindowsTrace, TheToolWithTheSectionsItKeepsNamesItsOwnLines) {
  test_files::Scratch scratch{"tolvek-windows-trace"};
  ASSERT_FALSE(scratch.dir.empty());
  test_files::WriteFile(scratch.dir / "orig.wad", test_files::Bytes(12, 'x'));
  child_process::Ending e = child_process::RunProgram(
      FAILING_STORAGE,
      {.args = {"orig.wad", "new.wad"}, .dir = scratch.dir.string(), .extraEnv = {"TOLVEK_FAIL_ALLOCATION=1"}});
  EXPECT_EQ(e.exitCode, 3);
  const std::string head = Report("Out of storage");
  const int line = LineOf("Files::OpenForReading(readFile, sourceName);");
  const std::string tail = "Called from Module MOD/Tolvek.cpp line " + std::to_string(line) + "\r\n";
  ASSERT_TRUE(e.err.starts_with(head) && e.err.ends_with(tail)) << e.err;
  const std::vector<std::string> units = Lines(e.err.substr(head.size(), e.err.size() - head.size() - tail.size()));
  ASSERT_GE(units.size(), 2u) << e.err;
  EXPECT_TRUE(IsOffsetLine(units[0], "Storage")) << units[0];
  for (std::size_t i = 1; i < units.size(); ++i) EXPECT_TRUE(IsOffsetLine(units[i], "FileSyst")) << units[i];
}

// Without the line tables every line is raw, and there are as many.
TEST(WindowsTrace, AProgramWithoutLineTablesWritesTheRawForm) {
  struct Case {
    std::vector<std::string> args, env;
  };
  const Case cases[] = {
      {{"range"}, {}}, {{"divide"}, {}}, {{"inlined"}, {}}, {{"storage", "x.wad"}, {"TOLVEK_FAIL_ALLOCATION=1"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const child_process::Ending full = Probe(TRACE_PROBE, c.args, c.env);
    const child_process::Ending stripped = Probe(STRIPPED_TRACE_PROBE, c.args, c.env);
    EXPECT_EQ(stripped.exitCode, 3);
    const std::vector<std::string> fullLines = Lines(full.err), rawLines = Lines(stripped.err);
    ASSERT_EQ(rawLines.size(), fullLines.size()) << stripped.err;
    ASSERT_GE(rawLines.size(), 3u);
    EXPECT_EQ(rawLines[1], fullLines[1]);  // the kind
    std::vector<unsigned long> values;
    for (std::size_t i = 2; i < rawLines.size(); ++i) {
      unsigned long value = 0;
      EXPECT_TRUE(RawValue(rawLines[i], value)) << rawLines[i];
      // The program's own code lies a little above its image base.
      EXPECT_TRUE(value > 0x1000 && value < 0x1000000) << std::hex << value;
      values.push_back(value);
    }
    // Each call its own place.
    for (std::size_t i = 1; i < values.size(); ++i) EXPECT_NE(values[i], values[i - 1]);
  }
}

}  // namespace
