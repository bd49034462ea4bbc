// SPDX-License-Identifier: GPL-2.0-or-later
// Faults from outside the tool, with the real binary: a full disk, missing or
// forbidden directories, odd originals, signals in the middle of a run, and
// closed or broken standard files. Whatever happens, the original keeps its
// bytes, the new name holds the complete result or what it held before, a
// failure is reported as "tolvek: FILE: reason" with its exit code, and no
// temporary file is left behind where the tool could remove it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "ChildProcess.h"
#include "Dialogue.h"
#include "ReplaceReference.h"
#include "TestFiles.h"

namespace fault_test {
namespace {

using namespace child_process;
using namespace test_files;
using namespace std::string_literals;

const std::string tool = TOLVEK_BINARY;

// The reference replace, one pass per pair.
Bytes Replaced(Bytes data, const std::vector<std::pair<Bytes, Bytes>>& pairs, std::int64_t* count = nullptr) {
  for (const auto& [from, to] : pairs) {
    std::size_t n = replace_reference::Pass(data, Name8(from).data(), Name8(to).data());
    if (count != nullptr) *count += static_cast<std::int64_t>(n);
  }
  return data;
}

// A pwad-sized run of bytes with the list's old names at many places.
Bytes Original(std::size_t size) {
  Bytes b(size, '\0');
  std::mt19937 random(7);
  for (char& c : b) c = static_cast<char>(random() % 7 == 0 ? 'A' + random() % 26 : 0);
  for (std::size_t at = 100; at + 8 <= size; at += 4099) b.replace(at, 8, Name8(at % 2 ? "WALL1" : "DOOR3"));
  return b;
}

const std::vector<std::pair<Bytes, Bytes>> pairs = {{"WALL1", "WALL2"}, {"DOOR3", "DOOR4"}, {"WALL2", "WALL9"}};
const Bytes list = "WALL1=WALL2.\r\nDOOR3=DOOR4.\r\nWALL2=WALL9.\r\n";
const Bytes older = "an older file under the new name\n";

class Fault : public ::testing::Test {
 protected:
  Scratch scratch{"tolvek-fault", fs::perms::all};
  Bytes original = Original(1 << 20);

  void SetUp() override {
    ASSERT_FALSE(scratch.dir.empty());
    WriteFile(scratch / "text.dat", list);
    WriteFile(scratch / "orig.wad", original);
  }

  // What every failed run leaves: the original as it was, the new name as it
  // was (absent or the older file), no temporary file in dir.
  void ExpectUntouched(const fs::path& target, const std::optional<Bytes>& before, const fs::path& dir) {
    EXPECT_TRUE(ReadFile(scratch / "orig.wad") == original);
    EXPECT_TRUE(ReadFile(target) == before) << target;
    EXPECT_EQ(Temporaries(dir), std::vector<std::string>{}) << dir;
  }
};

// The file size limit (ulimit -f) lies below the result's size, anywhere
// from its first byte to its last: the tool is not killed by SIGXFSZ but
// reports the limit, wherever its writes meet it.
TEST_F(Fault, FileSizeLimitLeavesNoResultAndKeepsTheOlderFile) {
  const rlim_t limits[] = {0, 1000, original.size() / 2, original.size() - 1};
  for (rlim_t limit : limits) {
    for (bool withOlder : {false, true}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + (withOlder ? ", older file" : ""));
      fs::path target = scratch / "new.wad";
      fs::remove(target);
      if (withOlder) WriteFile(target, older);
      Conditions s{.dir = scratch.dir};
      s.args = {"-q", "orig.wad", "new.wad"};
      s.fileSizeLimit = limit;
      Ending e = RunProgram(tool, s);
      EXPECT_EQ(e.signal, 0);
      EXPECT_EQ(e.exitCode, 1);
      EXPECT_EQ(e.err, "tolvek: new.wad: File too large: the file size limit (ulimit -f) is " + std::to_string(limit) +
                           " bytes\n");
      EXPECT_EQ(e.out, "");
      ExpectUntouched(target, withOlder ? std::optional<Bytes>(older) : std::nullopt, scratch.dir);
    }
  }
}

// The new pwad cannot be made where it is asked for, or an older file under
// its name is not the user's to replace: the user may not write it, or its
// replacement could not keep its owner or group. The folder would let a
// rename do it; the tool refuses as an open for writing would.
TEST_F(Fault, TargetThatCannotBeWritten) {
  fs::create_directory(scratch / "ro");
  WriteFile(scratch / "ro" / "new.wad", older);
  ::chmod((scratch / "ro").c_str(), 0555);
  fs::create_directory(scratch / "adir");
  const std::string notKept = "its owner or group cannot be kept, since only root may give a file away; nothing was changed";
  bool root = RunsAsRoot();
  if (root) {
    struct Older {
      const char* name;
      uid_t owner;
      gid_t group;
      mode_t mode;
    };
    for (const Older& o : {Older{"readonly.wad", nobody, nobody, 0444}, Older{"others.wad", 0, 0, 0666},
                           Older{"group.wad", nobody, 0, 0664}}) {
      WriteFile(scratch / o.name, older);
      ASSERT_EQ(::chown((scratch / o.name).c_str(), o.owner, o.group), 0);
      ASSERT_EQ(::chmod((scratch / o.name).c_str(), o.mode), 0);
    }
  }
  struct Case {
    std::string target;
    std::string reason;
    bool unprivileged;
    std::optional<Bytes> before;
    bool needsRoot = false;  // to set up files of other users
  } cases[] = {
      {"missing/new.wad", "No such file or directory", false, std::nullopt},
      {"ro/new.wad", "Permission denied", true, older},
      {"ro/other.wad", "Permission denied", true, std::nullopt},
      {"adir", "Is a directory", false, std::nullopt},
      {"orig.wad/new.wad", "Not a directory", false, std::nullopt},
      {"readonly.wad", "Permission denied", true, older, true},  // the user's own, mode 0444
      {"others.wad", notKept, true, older, true},                // root's, mode 0666
      {"group.wad", notKept, true, older, true},                 // the user's, of a group the user is not in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    if (c.needsRoot && !root) continue;
    Conditions s{.dir = scratch.dir};
    s.args = {"orig.wad", c.target};
    s.unprivileged = c.unprivileged;
    Ending e = RunProgram(tool, s);
    ASSERT_NE(e.exitCode, 97) << "could not run the tool as uid " << nobody;
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, "tolvek: " + c.target + ": " + c.reason + "\n");
    EXPECT_EQ(e.out, "");
    fs::path target = scratch / c.target;
    if (c.target == "adir") {
      EXPECT_TRUE(fs::is_directory(target));
      EXPECT_TRUE(fs::is_empty(target));
      EXPECT_EQ(Temporaries(scratch.dir), std::vector<std::string>{});
      EXPECT_TRUE(ReadFile(scratch / "orig.wad") == original);
    } else {
      ExpectUntouched(target, c.before, c.target.starts_with("ro/") ? scratch / "ro" : scratch.dir);
    }
  }
  EXPECT_FALSE(fs::exists(scratch / "missing"));
}

// The system refuses an fstat, whichever of the run's it is: the report gives
// the system's reason (no file "changed while it was being read"), and
// nothing is changed.
TEST_F(Fault, RefusedFstatGivesTheSystemsReason) {
  int refused = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("fstat " + std::to_string(n));
    ASSERT_LT(n, 100) << "no run got through";
    WriteFile(scratch / "new.wad", older);
    Conditions s{.dir = scratch.dir};
    s.args = {"-q", "orig.wad", "new.wad"};
    s.extraEnv = {"TOLVEK_FAIL_FSTAT=" + std::to_string(n)};
    Ending e = RunProgram(SYSTEM_SEAM, s);
    if (e.exitCode == 0) {
      EXPECT_TRUE(ReadFile(scratch / "new.wad") == Replaced(original, pairs));
      break;
    }
    ++refused;
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_TRUE(e.err == "tolvek: orig.wad: Input/output error\n" || e.err == "tolvek: text.dat: Input/output error\n")
        << e.err;
    ExpectUntouched(scratch / "new.wad", older, scratch.dir);
  }
  EXPECT_GE(refused, 3);  // the list's, and the original's at its opening, before and after the copy
}

// The original is no regular file that can be read.
TEST_F(Fault, OriginalThatCannotBeRead) {
  fs::create_directory(scratch / "dir.wad");
  ASSERT_EQ(::mkfifo((scratch / "fifo.wad").c_str(), 0644), 0);
  WriteFile(scratch / "secret.wad", original);
  ::chmod((scratch / "secret.wad").c_str(), 0);
  WriteFile(scratch / "new.wad", older);
  struct Case {
    std::string name;
    std::string reason;
    bool unprivileged;
  } cases[] = {
      {"dir.wad", "Is a directory", false},
      {"fifo.wad", "not a regular file", false},  // opened without waiting for a writer
      {"secret.wad", "Permission denied", true},
      {"gone.wad", "No such file or directory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conditions s{.dir = scratch.dir};
    s.args = {c.name, "new.wad"};
    s.unprivileged = c.unprivileged;
    Ending e = RunProgram(tool, s);
    ASSERT_NE(e.exitCode, 97) << "could not run the tool as uid " << nobody;
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, "tolvek: " + c.name + ": " + c.reason + "\n");
    ExpectUntouched(scratch / "new.wad", older, scratch.dir);
  }
}

// The banner with its line end, as the dialogue shows it before the first prompt.
const Bytes banner = dialogue::banner + dialogue::lineEnd;
using dialogue::firstPrompt;
using dialogue::secondPrompt;

// The original goes away after it was named, before the second answer.
TEST_F(Fault, OriginalVanishesBetweenThePrompts) {
  for (bool withOlder : {false, true}) {
    SCOPED_TRACE(withOlder ? "older file" : "no older file");
    WriteFile(scratch / "orig.wad", original);
    fs::remove(scratch / "new.wad");
    if (withOlder) WriteFile(scratch / "new.wad", older);
    Conditions s{.dir = scratch.dir};
    s.input = Input::pipe;
    Child c = Start(tool, s);
    ASSERT_EQ(::write(c.in, "orig.wad\n", 9), 9);
    Bytes shown = ReadUntil(c, secondPrompt);
    ASSERT_EQ(shown, banner + firstPrompt + "\r\n" + secondPrompt);
    fs::remove(scratch / "orig.wad");
    ASSERT_EQ(::write(c.in, "new.wad\n", 8), 8);
    Ending e = Finish(c, shown);
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, "tolvek: orig.wad: No such file or directory\n");
    EXPECT_TRUE(ReadFile(scratch / "new.wad") == (withOlder ? std::optional<Bytes>(older) : std::nullopt));
    EXPECT_EQ(Temporaries(scratch.dir), std::vector<std::string>{});
  }
}

// No answers: standard input closed, empty, or ending after the first answer.
TEST_F(Fault, MissingAnswers) {
  WriteFile(scratch / "new.wad", older);
  struct Case {
    std::string label;
    Input input;
    Bytes bytes;
    std::string err;
  } cases[] = {
      {"closed", Input::closed, "", "tolvek: original pwad: no name given\n"},
      {"empty", Input::devNull, "", "tolvek: original pwad: no name given\n"},
      {"empty line", Input::bytes, "\n", "tolvek: original pwad: no name given\n"},
      {"only blanks", Input::bytes, "      ", "tolvek: original pwad: no name given\n"},
      {"one answer", Input::bytes, "orig.wad\n", "tolvek: new pwad: no name given\n"},
      {"Ctrl-Z", Input::bytes, "orig.wad\x1a", "tolvek: new pwad: no name given\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Conditions s{.dir = scratch.dir};
    s.input = c.input;
    s.stdinBytes = c.bytes;
    Ending e = RunProgram(tool, s);
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, c.err);
    EXPECT_TRUE(e.out.starts_with(banner + firstPrompt + "\r\n" + secondPrompt + "\r\n"));
    ExpectUntouched(scratch / "new.wad", older, scratch.dir);
  }
}

// Standard output that cannot be written: the job is done and committed, and
// the lost output is reported afterwards.
// Standard output that takes nothing: the run fails, and since every write
// to it is checked before the result is put in place, the new name keeps what
// it held.
TEST_F(Fault, StandardOutputThatCannotBeWritten) {
  struct Case {
    std::string label;
    Output output;
    bool dialogue;
    std::string reason;
  } cases[] = {
      {"closed, command line", Output::closed, false, "Bad file descriptor"},
      {"closed, dialogue", Output::closed, true, "Bad file descriptor"},
      {"reader gone, command line", Output::brokenPipe, false, "Broken pipe"},
      {"reader gone, dialogue", Output::brokenPipe, true, "Broken pipe"},
      {"/dev/full, command line", Output::full, false, "No space left on device"},
      {"/dev/full, dialogue", Output::full, true, "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(scratch / "new.wad", older);
    Conditions s{.dir = scratch.dir};
    s.output = c.output;
    if (c.dialogue) {
      s.stdinBytes = "orig.wad new.wad\n";
    } else {
      s.args = {"orig.wad", "new.wad"};
    }
    Ending e = RunProgram(tool, s);
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, "tolvek: standard output: " + c.reason + "\n");
    ExpectUntouched(scratch / "new.wad", older, scratch.dir);
  }
}

// Too little memory, through the limit on the address space: at every limit
// from where the system can load the tool at all to 12 MiB above it, the run
// either ends with the complete result or with the run-time error report "Out
// of storage" and a trace (in the line or the raw form), the older file kept
// and no temporary file left. The original is dense with names, so that the
// run needs memory that grows with them.
TEST_F(Fault, TooLittleMemoryEndsWithTheReport) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer reserves more address space than any limit leaves";
#else
  Bytes dense;
  for (int i = 0; i < 32768; ++i) dense += Name8(i % 2 ? "WALL1" : "DOOR3");
  WriteFile(scratch / "orig.wad", dense);
  std::int64_t count = 0;
  Bytes expected = Replaced(dense, pairs, &count);
  int reports = 0, lineForm = 0, completed = 0;
  std::optional<rlim_t> loaded;
  for (rlim_t limit = 4u << 20; !loaded || limit < *loaded + (12u << 20); limit += 192u << 10) {
    SCOPED_TRACE("address space " + std::to_string(limit >> 10) + " KiB");
    ASSERT_LT(limit, rlim_t{256} << 20) << "the tool never started";
    WriteFile(scratch / "new.wad", older);
    Conditions s{.dir = scratch.dir};
    s.args = {"-q", "orig.wad", "new.wad"};
    s.addressSpace = limit;
    Ending e = RunProgram(tool, s);
    if (e.exitCode == 127 && !loaded) continue;  // the system could not load the tool
    if (!loaded) loaded = limit;
    EXPECT_EQ(Temporaries(scratch.dir), std::vector<std::string>{});
    if (e.exitCode == 0) {
      ++completed;
      EXPECT_EQ(e.out, "Replaced " + std::to_string(count) + " Strings.\n");
      EXPECT_TRUE(ReadFile(scratch / "new.wad") == expected);
      continue;
    }
    ++reports;
    if (e.err.find("Called from Module MOD/") != std::string::npos) ++lineForm;
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.exitCode, 3) << e.err;
    EXPECT_TRUE(e.err.starts_with("\r\nRuntime error: Out of storage\r\nCalled from ")) << e.err;
    EXPECT_TRUE(e.err.ends_with("\r\n")) << e.err;
    EXPECT_TRUE(ReadFile(scratch / "new.wad") == older);
  }
  EXPECT_GT(reports, 0);
  EXPECT_GT(completed, 0);
  RecordProperty("reports", reports);
  RecordProperty("lineForm", lineForm);
#endif
}

// Closed standard output and error: a file the tool opens takes the lowest
// free descriptor, and nothing meant for the console may land in it.
TEST_F(Fault, ClosedStandardFilesNeverReachTheNewPwad) {
  Bytes expected = Replaced(original, pairs);
  WriteFile(scratch / "text.dat", list + "NOWHERE=X.\n");  // a warning for stderr
  struct Case {
    std::string label;
    Input input;
    Output output;
    bool closeStderr;
  } cases[] = {
      {"stdout and stderr", Input::devNull, Output::closed, true},
      {"stdin, stdout and stderr", Input::closed, Output::closed, true},
      {"stderr", Input::devNull, Output::pipe, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(scratch / "new.wad", older);
    Conditions s{.dir = scratch.dir};
    s.args = {"orig.wad", "new.wad"};
    s.input = c.input;
    s.output = c.output;
    s.closeStderr = c.closeStderr;
    Ending e = RunProgram(tool, s);
    EXPECT_EQ(e.signal, 0);
    std::optional<Bytes> now = ReadFile(scratch / "new.wad");
    EXPECT_TRUE(now == expected || now == older)
        << "the new pwad is neither the result nor the older file; it begins with \""
        << (now ? now->substr(0, 60) : "(absent)") << "\"";
    EXPECT_TRUE(ReadFile(scratch / "orig.wad") == original);
    EXPECT_EQ(Temporaries(scratch.dir), std::vector<std::string>{});
  }
}

// A run whose replacements outgrow the output pipe: once the tool has begun
// its report it has made its temporary file, and it waits on the pipe while
// that file is there, so the signal surely comes in the middle of the job.
class FaultSignal : public Fault {
 protected:
  void SetUp() override {
    Fault::SetUp();
    Bytes many;
    for (int i = 0; i < 100000; ++i) many += Name8("WALL1");  // 100,000 dots: more than a pipe holds
    original = many;
    WriteFile(scratch / "orig.wad", original);
  }
};

// Every signal whose default action ends the process ends the run the same
// way: the temporary file goes, and the exit code is 128 + the signal.
TEST_F(FaultSignal, EndingSignalRemovesTheTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGRTMIN}) {
    for (bool withOlder : {false, true}) {
      SCOPED_TRACE("signal " + std::to_string(sig) + (withOlder ? ", older file" : ""));
      fs::remove(scratch / "new.wad");
      if (withOlder) WriteFile(scratch / "new.wad", older);
      Conditions s{.dir = scratch.dir};
      s.args = {"orig.wad", "new.wad"};
      Child c = Start(tool, s);
      Bytes shown = ReadUntil(c, "Replacing: ");
      ASSERT_EQ(shown, "Replacing: ");
      EXPECT_EQ(Temporaries(scratch.dir).size() + UnnamedTemporaries(c.pid, scratch.dir).size(), 1u);  // under way
      ::kill(c.pid, sig);
      Ending e = Finish(c);
      EXPECT_EQ(e.signal, 0);
      EXPECT_EQ(e.exitCode, 128 + sig);
      EXPECT_EQ(e.err, "");
      ExpectUntouched(scratch / "new.wad", withOlder ? std::optional<Bytes>(older) : std::nullopt, scratch.dir);
    }
  }
}

// A fault signal sent to the tool: the temporary file goes, then the signal
// ends the process as its default action does (SIGSEGV and SIGBUS stay with a
// sanitizer where one is built in, so they are left out here).
TEST_F(FaultSignal, FaultSignalRemovesTheTemporaryFileThenEndsTheRun) {
  for (int sig : {SIGABRT, SIGSYS}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    WriteFile(scratch / "new.wad", older);
    Conditions s{.dir = scratch.dir};
    s.args = {"orig.wad", "new.wad"};
    s.noCoreDump = true;
    Child c = Start(tool, s);
    ASSERT_EQ(ReadUntil(c, "Replacing: "), "Replacing: ");
    EXPECT_EQ(Temporaries(scratch.dir).size() + UnnamedTemporaries(c.pid, scratch.dir).size(), 1u);
    ::kill(c.pid, sig);
    Ending e = Finish(c);
    EXPECT_EQ(e.signal, sig);
    ExpectUntouched(scratch / "new.wad", older, scratch.dir);
  }
}

// A fault of the code in a worker thread (the copy's, or one that reads
// ahead): the run-time error report, the temporary file removed, exit code 3,
// as a fault anywhere else. The system seam plants the fault.
TEST_F(FaultSignal, AFaultInAWorkerThreadIsReported) {
  for (const char* worker : {"copy", "read"}) {
    SCOPED_TRACE(worker);
    WriteFile(scratch / "new.wad", older);
    Conditions s{.dir = scratch.dir};
    s.args = {"orig.wad", "new.wad"};
    s.extraEnv = {"TOLVEK_FAULT_IN_WORKER="s + worker};
    s.noCoreDump = true;
    Ending e = RunProgram(SYSTEM_SEAM, s);
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.exitCode, 3);
    EXPECT_TRUE(e.err.starts_with("\r\nRuntime error: Illegal instruction\r\nCalled from ")) << e.err;
    EXPECT_EQ(e.out, "");
    ExpectUntouched(scratch / "new.wad", older, scratch.dir);
  }
}

// A signal ignored when the tool starts (nohup ignores SIGHUP for it) stays
// ignored, and the tool itself ignores SIGXFSZ and SIGPIPE, whose failures
// it reports as write errors: none of them ends the run, which goes on to its
// complete result.
TEST_F(FaultSignal, IgnoredSignalDoesNotEndTheRun) {
  Bytes expected = Replaced(original, pairs);
  struct Case {
    int signal;
    bool ignoredAtStart;
  };
  for (Case c : {Case{SIGHUP, true}, Case{SIGINT, true}, Case{SIGTERM, true}, Case{SIGXFSZ, false},
                 Case{SIGPIPE, false}}) {
    SCOPED_TRACE("signal " + std::to_string(c.signal));
    WriteFile(scratch / "new.wad", older);
    Conditions s{.dir = scratch.dir};
    s.args = {"orig.wad", "new.wad"};
    if (c.ignoredAtStart) s.ignoredSignals = {c.signal};
    Child child = Start(tool, s);
    ASSERT_EQ(ReadUntil(child, "Replacing: "), "Replacing: ");
    ::kill(child.pid, c.signal);
    Ending e = Finish(child);
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.exitCode, 0);
    EXPECT_TRUE(ReadFile(scratch / "new.wad") == expected);
    EXPECT_EQ(Temporaries(scratch.dir), std::vector<std::string>{});
  }
}

// A signal just before or just after the rename that puts the result in
// place: the run is done once the rename is, and ends with 0 and the complete
// result, never as interrupted.
TEST_F(FaultSignal, SignalAtTheCommitDoesNotUndoTheRun) {
  std::int64_t count = 0;
  Bytes expected = Replaced(original, pairs, &count);
  for (std::string when : {"BEFORE", "AFTER"}) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) {
      SCOPED_TRACE(when + " the rename, signal " + std::to_string(sig));
      WriteFile(scratch / "new.wad", older);
      Conditions s{.dir = scratch.dir};
      s.args = {"-q", "orig.wad", "new.wad"};
      s.extraEnv = {"TOLVEK_SIGNAL_" + when + "_RENAME=" + std::to_string(sig)};
      Ending e = RunProgram(SYSTEM_SEAM, s);
      EXPECT_EQ(e.signal, 0);
      EXPECT_EQ(e.exitCode, 0);
      EXPECT_EQ(e.out, "Replaced " + std::to_string(count) + " Strings.\n");
      EXPECT_TRUE(ReadFile(scratch / "new.wad") == expected);
      EXPECT_EQ(Temporaries(scratch.dir), std::vector<std::string>{});
    }
  }
}

// SIGKILL cannot be caught, yet it leaves nothing behind: the result has no
// name until its commit, and the new name still holds what it held before.
TEST_F(FaultSignal, KillLeavesTheOlderFile) {
  for (bool withOlder : {false, true}) {
    SCOPED_TRACE(withOlder ? "older file" : "no older file");
    fs::remove(scratch / "new.wad");
    if (withOlder) WriteFile(scratch / "new.wad", older);
    Conditions s{.dir = scratch.dir};
    s.args = {"orig.wad", "new.wad"};
    Child c = Start(tool, s);
    ASSERT_EQ(ReadUntil(c, "Replacing: "), "Replacing: ");
    EXPECT_EQ(UnnamedTemporaries(c.pid, scratch.dir).size(), 1u);  // the result is under way, without a name
    ::kill(c.pid, SIGKILL);
    Ending e = Finish(c);
    EXPECT_EQ(e.signal, SIGKILL);
    EXPECT_TRUE(ReadFile(scratch / "new.wad") == (withOlder ? std::optional<Bytes>(older) : std::nullopt));
    EXPECT_TRUE(ReadFile(scratch / "orig.wad") == original);
    EXPECT_EQ(Temporaries(scratch.dir), std::vector<std::string>{});
  }
}

// A signal while the tool waits for an answer: nothing has been made yet.
TEST_F(Fault, SignalAtThePrompt) {
  WriteFile(scratch / "new.wad", older);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    Conditions s{.dir = scratch.dir};
    s.input = Input::pipe;
    Child c = Start(tool, s);
    ASSERT_EQ(::write(c.in, "orig.wad\n", 9), 9);
    ASSERT_EQ(ReadUntil(c, secondPrompt), banner + firstPrompt + "\r\n" + secondPrompt);
    ::kill(c.pid, sig);
    Ending e = Finish(c);
    EXPECT_EQ(e.exitCode, 128 + sig);
    ExpectUntouched(scratch / "new.wad", older, scratch.dir);
  }
}

// A large run, signalled after its report begins plus a delay drawn from a
// seeded generator. The delay only spreads the signal over the job: whether
// the job had finished or not, the outcome must be one of the two allowed.
TEST_F(Fault, SignalsDuringALargeRun) {
  constexpr std::uint64_t size = 200ull << 20;
  const std::vector<std::uint64_t> places = {0, 12345, 1ull << 20, 100ull << 20, size / 2 + 3, size - 8};
  {
    int fd = ::open((scratch / "big.wad").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    for (std::uint64_t at : places) ASSERT_EQ(::pwrite(fd, Name8("WALL1").data(), 8, static_cast<off_t>(at)), 8);
    ::close(fd);
  }
  // The file holds name at each place and NUL elsewhere.
  auto holds = [&](const fs::path& p, const Bytes& name) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint64_t at = 0;
    std::size_t next = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      std::size_t got = static_cast<std::size_t>(in.gcount());
      Bytes expected(got, '\0');
      for (; next < places.size() && places[next] < at + got; ++next) expected.replace(places[next] - at, 8, Name8(name));
      if (std::memcmp(block.data(), expected.data(), got) != 0) return false;
      at += got;
    }
    return at == size;
  };
  std::mt19937 random(20261222);
  int finished = 0, stopped = 0;
  for (int sig : {SIGINT, SIGTERM, SIGINT, SIGTERM}) {
    unsigned delayUs = random() % 400000;
    SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(delayUs) + " us");
    WriteFile(scratch / "new.wad", older);
    Conditions s{.dir = scratch.dir};
    s.args = {"big.wad", "new.wad"};
    Child c = Start(tool, s);
    Bytes shown = ReadUntil(c, "Replacing: ");
    ASSERT_EQ(shown, "Replacing: ");
    ::usleep(delayUs);
    ::kill(c.pid, sig);
    Ending e = Finish(c, shown);
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(Temporaries(scratch.dir), std::vector<std::string>{});
    // The run ends with 0 exactly when the result is in place (a signal that
    // comes after the rename waits), and with 128 + N when it is not.
    EXPECT_TRUE(e.exitCode == 0 || e.exitCode == 128 + sig) << e.exitCode;
    std::error_code ec;
    bool done = fs::file_size(scratch / "new.wad", ec) == size;
    if (done) {
      ++finished;
      EXPECT_EQ(e.exitCode, 0);
      EXPECT_TRUE(holds(scratch / "new.wad", "WALL9"));  // WALL1 -> WALL2 -> WALL9
    } else {
      ++stopped;
      EXPECT_EQ(e.exitCode, 128 + sig);
      EXPECT_TRUE(ReadFile(scratch / "new.wad") == older) << "the new name holds neither the older file nor the result";
    }
  }
  RecordProperty("finished", finished);
  RecordProperty("stopped", stopped);
}

// The lists of one --clashes run take their names one rename each, after all
// are written: a rename that fails after the first is reported with the
// lists already in place, and the later ones never appear; the first
// failing leaves none. No temporary file is left either way.
TEST(FaultLists, ARenameThatFailsAfterTheFirstNamesTheListsInPlace) {
  Scratch scratch("fault-lists");
  const Bytes empty("PWAD\0\0\0\0\x0c\0\0\0", 12);
  for (const char* wad : {"base.wad", "a.wad", "b.wad", "c.wad"}) WriteFile(scratch / wad, empty);
  struct Case {
    int failing;  // the rename that fails
    std::string err;
    std::vector<std::string> there;
  };
  const std::vector<Case> cases{
      {1, "tolvek: lists/a.dat: Input/output error\n", {}},
      {2, "tolvek: lists/b.dat: Input/output error; these lists are in place already: lists/a.dat\n", {"a.dat"}},
      {3, "tolvek: lists/c.dat: Input/output error; these lists are in place already: lists/a.dat, lists/b.dat\n",
       {"a.dat", "b.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    fs::remove_all(scratch / "lists");
    fs::create_directories(scratch / "lists");
    Conditions s{.dir = scratch.dir};
    s.args = {"--clashes", "--base=base.wad", "-l", "lists", "a.wad", "b.wad", "c.wad"};
    s.extraEnv = {"TOLVEK_FAIL_RENAME=" + std::to_string(c.failing)};
    Ending e = RunProgram(SYSTEM_SEAM, s);
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, c.err);
    std::vector<std::string> there;
    for (const auto& entry : fs::directory_iterator(scratch / "lists")) there.push_back(entry.path().filename().string());
    std::sort(there.begin(), there.end());
    EXPECT_EQ(there, c.there);
  }
}

}  // namespace
}  // namespace fault_test
