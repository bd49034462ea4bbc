// SPDX-License-Identifier: GPL-2.0-or-later
// The run-time error report on Windows, through the probe: the kind, then
// one raw "Called from HHHH:LLLL" line per call from the failing one out to
// the main body (the report's own frames and the main body's caller left
// out), the same number of lines the trace has on every system; after a
// fault, the first line is the faulting instruction itself.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace {

struct Report {
  int exitCode = -1;
  std::string head;                // up to the first "Called from"
  std::vector<unsigned> addresses;  // the raw lines' distances, in order
  bool wellFormed = true;          // every line after the head is a raw line
};

Report Probe(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
  child_process::Ending e = child_process::RunProgram(TRACE_PROBE, {.args = args, .extraEnv = env});
  Report r;
  r.exitCode = e.exitCode;
  std::size_t first = e.err.find("Called from ");
  r.head = e.err.substr(0, first);
  const std::regex line("Called from ([0-9A-F]{4}):([0-9A-F]{4})\r\n");
  for (std::size_t at = first; at != std::string::npos && at < e.err.size();) {
    std::smatch m;
    const std::string rest = e.err.substr(at);
    if (!std::regex_search(rest, m, line, std::regex_constants::match_continuous)) {
      r.wellFormed = false;
      break;
    }
    r.addresses.push_back(std::stoul(m[1].str(), nullptr, 16) << 16 | std::stoul(m[2].str(), nullptr, 16));
    at += static_cast<std::size_t>(m.length(0));
  }
  return r;
}

TEST(WindowsTrace, EachKindWithItsLinesOutToTheMainBody) {
  struct Case {
    const char* scenario;
    const char* kind;
    std::size_t lines;  // Inner, Outer, Run; Divide, Run; Run
  };
  const Case cases[] = {{"range", "Range error", 3}, {"divide", "Arithmetic overflow", 2}, {"body", "Range error", 1}};
  std::vector<unsigned> innermost;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    Report r = Probe({c.scenario});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.head, std::string("\r\nRuntime error: ") + c.kind + "\r\n");
    EXPECT_TRUE(r.wellFormed);
    ASSERT_EQ(r.addresses.size(), c.lines);
    innermost.push_back(r.addresses.front());
    // The program's own code lies a little above its image base.
    for (unsigned a : r.addresses) EXPECT_TRUE(a > 0x1000 && a < 0x1000000) << std::hex << a;
  }
  // Each failing place is its own: the range error's innermost line lies in
  // Inner, the division's on the dividing instruction, the body's in Run.
  EXPECT_NE(innermost[0], innermost[1]);
  EXPECT_NE(innermost[1], innermost[2]);
  EXPECT_NE(innermost[0], innermost[2]);
}

TEST(WindowsTrace, StackOverflowWritesTheKindLineAlone) {
  Report r = Probe({"stack"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.head, "\r\nRuntime error: Stack overflow\r\n");
  EXPECT_TRUE(r.addresses.empty());
}

TEST(WindowsTrace, OutOfStorageTracesFromTheHeapOutToTheMainBody) {
  Report r = Probe({"storage", "x.wad"}, {"TOLVEK_FAIL_ALLOCATION=1"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.head, "\r\nRuntime error: Out of storage\r\n");
  EXPECT_TRUE(r.wellFormed);
  // The stand-in heap, the file layer's two steps, OpenNamed, Run.
  EXPECT_EQ(r.addresses.size(), 5u);
}

}  // namespace
