// SPDX-License-Identifier: GPL-2.0-or-later
// The run-time error report as the tool writes it, with the call trace of
// the tool's module, and the interrupt key at the prompts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cctype>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Dialogue.h"
#include "TestFiles.h"
#include "TraceLines.h"

namespace {

namespace fs = std::filesystem;

// The lines of a report after its first two, without their CR LF; every
// line must end with CR LF.
std::vector<std::string> TraceLines(const std::string& report, const std::string& kind) {
  std::string head = "\r\nRuntime error: " + kind + "\r\n";
  EXPECT_TRUE(report.starts_with(head)) << report;
  std::vector<std::string> lines;
  for (std::size_t at = head.size(); at < report.size();) {
    std::size_t end = report.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << report;
    if (end == std::string::npos) break;
    lines.push_back(report.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

bool IsHex(const std::string& text, std::size_t from, std::size_t count) {
  if (text.size() < from + count) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) || std::islower(static_cast<unsigned char>(text[i])))
      return false;
  return true;
}

// "Called from Module UNIT offset HHHH" (exactly four hex digits).
bool IsOffsetLine(const std::string& line, const std::string& unit) {
  std::string head = "Called from Module " + unit + " offset ";
  return line.starts_with(head) && line.size() == head.size() + 4 && IsHex(line, head.size(), 4);
}

// "Called from Module MOD/FILE line N".
bool IsToolLine(const std::string& line) {
  std::string head = "Called from Module MOD/";
  std::size_t at = line.find(" line ");
  return line.starts_with(head) && at != std::string::npos && at + 6 < line.size() && line[at + 6] != '0' &&
         line.find_first_not_of("0123456789", at + 6) == std::string::npos;
}

// A trace line in one of its three forms: the tool's line, a unit's offset
// (four hex digits), or the raw form HHHH:HHHH.
bool IsTraceLine(const std::string& line) {
  if (IsToolLine(line)) return true;
  std::size_t at = line.find(" offset ");
  if (line.starts_with("Called from Module ") && at != std::string::npos)
    return IsOffsetLine(line, line.substr(19, at - 19));
  return line.size() == 21 && line.starts_with("Called from ") && IsHex(line, 12, 4) && line[16] == ':' &&
         IsHex(line, 17, 4);
}

using trace_lines::LineOf;

class ModuleReport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.dir.empty());
    dir = scratch.dir;
    Write("orig.wad", std::string("PWAD\0\0\0\0\0\0\0\0WALL1\0\0\0", 20));
  }

  void Write(const std::string& name, const std::string& bytes) { test_files::WriteFile(dir / name, bytes); }

  // Runs program in the scratch folder with answers on its standard input.
  child_process::Ending Dialogue(const std::string& program, const std::string& answers,
                                 const std::vector<std::string>& env = {}) {
    return child_process::RunProgram(program, {.dir = dir, .extraEnv = env, .stdinBytes = answers});
  }

  bool NothingUnderNewName() {
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename();
      if (name != "orig.wad" && name != "text.dat") return false;
    }
    return true;
  }

  test_files::Scratch scratch{"tolvek-report"};
  fs::path dir;
};

const std::string banner = dialogue::banner + dialogue::lineEnd;

TEST_F(ModuleReport, RangeErrorNamesTheCheckAndTheCallsThatLedThere) {
  Write("text.dat", "ABCDEFGHI=X.\r\n");
  child_process::Ending e = Dialogue(RANGE_SEAM, "orig.wad\nnew.wad\n");
  std::ostringstream expected;
  expected << "\r\nRuntime error: Range error\r\n"
           << "Called from Module MOD/Tolvek.cpp line " << LineOf("name[CHECK_INDEX(i, 7)]") << "\r\n"
           << "Called from Module MOD/Tolvek.cpp line " << LineOf("while (ReadPair(listFile, fromName, toName))")
           << "\r\n"
           << "Called from Module MOD/Tolvek.cpp line " << LineOf("  ReadList();") << "\r\n";
  EXPECT_EQ(e.err, expected.str());
  EXPECT_EQ(e.exitCode, 3);
  EXPECT_TRUE(e.out.starts_with(banner));
  EXPECT_TRUE(NothingUnderNewName());
}

TEST_F(ModuleReport, StrippedToolWritesRawLinesOnly) {
  fs::path stripped = dir / "stripped-tolvek";
  fs::copy_file(RANGE_SEAM, stripped);
  ASSERT_EQ(std::system(("strip " + stripped.string()).c_str()), 0);
  Write("text.dat", "ABCDEFGHI=X.\r\n");
  child_process::Ending e = Dialogue(stripped, "orig.wad\nnew.wad\n");
  std::vector<std::string> lines = TraceLines(e.err, "Range error");
  ASSERT_EQ(lines.size(), 3u) << e.err;
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.size() == 21 && line.starts_with("Called from ") && IsHex(line, 12, 4) && line[16] == ':' &&
                IsHex(line, 17, 4))
        << line;
  }
  EXPECT_EQ(e.exitCode, 3);
}

TEST_F(ModuleReport, OutOfStorageNamesTheHeapTheFileLayerAndTheTool) {
  Write("text.dat", "");
  child_process::Ending e = Dialogue(FAILING_STORAGE, "orig.wad\nnew.wad\n", {"TOLVEK_FAIL_ALLOCATION=1"});
  std::ostringstream tool;
  tool << "Called from Module MOD/Tolvek.cpp line " << LineOf("Files::OpenForReading(readFile, sourceName);")
       << "\r\n";
  // The heap's line, the file layer's lines, then the tool's, ending with its call of the file layer.
  std::vector<std::string> lines = TraceLines(e.err, "Out of storage");
  ASSERT_GE(lines.size(), 3u) << e.err;
  EXPECT_TRUE(IsOffsetLine(lines[0], "Storage")) << lines[0];
  std::size_t i = 1;
  while (i < lines.size() && IsOffsetLine(lines[i], "FileSyst")) ++i;
  EXPECT_GT(i, 1u) << e.err;
  EXPECT_EQ(i + 1, lines.size()) << e.err;
  EXPECT_EQ(lines.back() + "\r\n", tool.str());
  EXPECT_EQ(e.exitCode, 3);
  EXPECT_TRUE(NothingUnderNewName());
}

// Every request for memory of a run fails in turn, the file layer's and the
// C++ ones (new, vectors, strings): each such run ends with the report "Out
// of storage" and a trace that ends in the tool's own code, leaving the older
// file under the new name as it was and no temporary file.
TEST_F(ModuleReport, EveryFailedAllocationEndsWithTheReport) {
  const std::string older = "an older file\n";
  Write("text.dat", "WALL1=WALL2.\r\n");
  for (std::string variable : {"TOLVEK_FAIL_ALLOCATION", "TOLVEK_FAIL_NEW"}) {
    int failed = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(variable + "=" + std::to_string(n));
      ASSERT_LT(n, 10000) << "no run got through";
      Write("new.wad", older);
      child_process::Ending e = Dialogue(FAILING_STORAGE, "orig.wad new.wad\n", {variable + "=" + std::to_string(n)});
      EXPECT_TRUE(test_files::Temporaries(dir).empty());
      if (e.exitCode == 0) {
        EXPECT_EQ(test_files::ReadFile(dir / "new.wad"), std::string("PWAD\0\0\0\0\0\0\0\0WALL2\0\0\0", 20));
        break;
      }
      ++failed;
      EXPECT_EQ(e.exitCode, 3) << e.err;
      EXPECT_EQ(test_files::ReadFile(dir / "new.wad"), older);
      // Warnings on the pair may come before the report.
      std::size_t report = e.err.find("\r\nRuntime error: ");
      ASSERT_NE(report, std::string::npos) << e.err;
      std::vector<std::string> lines = TraceLines(e.err.substr(report), "Out of storage");
      ASSERT_FALSE(lines.empty()) << e.err;
      for (const std::string& line : lines) EXPECT_TRUE(IsTraceLine(line)) << line;
      EXPECT_TRUE(IsToolLine(lines.back())) << e.err;
    }
    EXPECT_GT(failed, 0);
  }
}

// Ctrl-C while a prompt waits for its answer: exit code 130 at once, nothing
// more written, nothing created.
TEST_F(ModuleReport, InterruptAtEitherPromptEndsTheRun) {
  const std::string prompts[] = {dialogue::firstPrompt, dialogue::secondPrompt};
  for (int which = 0; which < 2; ++which) {
    child_process::Child c =
        child_process::Start(TOLVEK_BINARY, {.dir = dir, .input = child_process::Input::pipe});
    if (which == 1) {
      ASSERT_EQ(::write(c.in, "orig.wad\n", 9), 9);
    }
    std::string shown = child_process::ReadUntil(c, prompts[which]);
    ASSERT_TRUE(shown.ends_with(prompts[which])) << shown;
    ::kill(c.pid, SIGINT);
    child_process::Ending e = child_process::Finish(c);
    EXPECT_EQ(e.exitCode, 130) << "prompt " << which + 1;
    EXPECT_EQ(e.out, "") << "prompt " << which + 1;
    EXPECT_EQ(e.err, "") << "prompt " << which + 1;
    EXPECT_TRUE(NothingUnderNewName());
  }
}

}  // namespace
