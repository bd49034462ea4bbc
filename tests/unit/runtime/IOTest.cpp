// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the console dialogue. The unit works on the process's fds 0, 1 and
// 2 and keeps its read-ahead buffer as process state, so every case runs in a
// forked child with its own standard streams; the parent compares the bytes.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "IO.h"

#include "TestFiles.h"

namespace {

// What a child left behind: its standard output and error, the report its
// body returned, and its wait status.
struct Outcome {
  std::string out;
  std::string err;
  std::string report;
  int status = -1;
};

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes all of bytes to fd; false when it could not.
bool WriteFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

// Exact bytes. Long ones are compared without gtest's diff, whose cost grows
// with the product of the lengths; a mismatch names its first offset.
void ExpectBytes(const std::string& got, const std::string& expected) {
  if (got.size() <= 1024 && expected.size() <= 1024) {
    EXPECT_EQ(got, expected);
    return;
  }
  if (got == expected) return;
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  ADD_FAILURE() << "got " << got.size() << " bytes, expected " << expected.size() << "; first difference at "
                << at << ": got \"" << got.substr(at, 16) << "\", expected \"" << expected.substr(at, 16) << "\"";
}

// The fixture carries the suite's name, so inside this namespace the unit is
// reached as ::IO.
class IO : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.dir.empty());
    dir = scratch.dir;
  }

  test_files::Scratch scratch{"tolvek-io"};

  // Runs body in a child whose standard input is the file holding input or,
  // when pipeWrites is not empty, a pipe that the parent fills with those
  // writes, one write(2) each. Standard output and error go to files.
  Outcome RunInChild(std::string_view input, const std::function<std::string()>& body,
                     const std::vector<std::string>& pipeWrites = {}) {
    const auto inPath = dir / "in";
    const auto outPath = dir / "out";
    const auto errPath = dir / "err";
    const auto reportPath = dir / "report";
    WriteWhole(inPath, input);
    int feed[2] = {-1, -1};
    if (!pipeWrites.empty() && ::pipe(feed) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return {};
    }
    std::fflush(nullptr);  // nothing of gtest's buffered output may be written twice
    pid_t child = ::fork();
    if (child < 0) {
      ADD_FAILURE() << "fork: " << std::strerror(errno);
      return {};
    }
    if (child == 0) {
      int in = pipeWrites.empty() ? ::open(inPath.c_str(), O_RDONLY) : feed[0];
      int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0) ::_exit(101);
      if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(102);
      if (!pipeWrites.empty()) ::close(feed[1]);
      ::IO::StartUp();
      std::string report = body();
      int rep = ::open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (rep < 0 || !WriteFd(rep, report)) ::_exit(103);
      ::_exit(0);
    }
    if (!pipeWrites.empty()) {
      ::close(feed[0]);
      // A child that stops reading early must not kill the test program.
      struct sigaction ignore {}, previous {};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGPIPE, &ignore, &previous);
      for (const std::string& chunk : pipeWrites) EXPECT_TRUE(WriteFd(feed[1], chunk));
      ::close(feed[1]);
      ::sigaction(SIGPIPE, &previous, nullptr);
    }
    Outcome outcome;
    while (::waitpid(child, &outcome.status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
        << "child ended with status " << outcome.status;
    outcome.out = ReadWhole(outPath);
    outcome.err = ReadWhole(errPath);
    outcome.report = ReadWhole(reportPath);
    return outcome;
  }

  std::filesystem::path dir;
};

// ---- GetText ----

constexpr std::size_t guardSize = 8;
constexpr char guardByte = 'Z';

// Calls GetText calls times on a buffer of last index last; the report holds,
// per call, the buffer and the guard bytes after it.
std::function<std::string()> ReadWords(std::size_t last, std::size_t calls) {
  return [last, calls] {
    std::string report;
    for (std::size_t i = 0; i < calls; ++i) {
      std::vector<char> area(last + 1 + guardSize, guardByte);
      std::memset(area.data(), 0x55, last + 1);  // stale contents, to see the NUL fill
      ::IO::GetText(std::span<char>(area.data(), last + 1));
      report.append(area.data(), area.size());
    }
    return report;
  };
}

// The buffer of last index last that GetText leaves for word: the word, then
// NULs up to the end (none for a word that fills it).
std::string Padded(const std::string& word, std::size_t last) {
  std::string result = word;
  result.resize(last + 1, '\0');
  return result;
}

// Checks the report of ReadWords against the expected words.
void ExpectWords(const Outcome& outcome, std::size_t last, const std::vector<std::string>& words) {
  const std::size_t stride = last + 1 + guardSize;
  ASSERT_EQ(outcome.report.size(), stride * words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    ASSERT_LE(words[i].size(), last + 1) << "bad case";
    std::string got = outcome.report.substr(i * stride, last + 1);
    SCOPED_TRACE(testing::Message() << "call " << i + 1);
    ExpectBytes(got, Padded(words[i], last));
    EXPECT_EQ(outcome.report.substr(i * stride + last + 1, guardSize), std::string(guardSize, guardByte))
        << "call " << i + 1 << " wrote past its buffer";
  }
  EXPECT_EQ(outcome.out, "");  // nothing is echoed
}

struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> words;  // of successive GetText calls with last index 12
};

TEST_F(IO, GetTextAtThePrompts) {
  const std::string thirteen = "ABCDEFGHIJKLM";
  const Case cases[] = {
      {"eight characters and Enter", "PWADNAME\r\nsecond\r\n", {"PWADNAME", "second", ""}},
      {"Enter alone", "\r\nname\r\n", {"", "name"}},
      {"blanks before the name", "    name\r\nnext\r\n", {"name", "next"}},
      {"two words on one line", "first second\r\nthird\r\n", {"first", "second", "third", ""}},
      {"blanks between words are skipped before the next", "a   b\r\n", {"a", "b", ""}},
      {"a tab before the name", "\tname\r\n", {"", "name", ""}},
      {"exactly 13 characters", thirteen + "\r\nnext\r\n", {thirteen, "next"}},
      {"14 characters", thirteen + "N\r\nnext\r\n", {thirteen, "", "next"}},
      {"20 characters", thirteen + "NOPQRST\r\n", {thirteen, "OPQRST", ""}},
      {"13 characters and a blank", thirteen + " x\r\n", {thirteen, "x"}},
      {"a line ended by LF alone", "name\nnext\n", {"name", "next", ""}},
      {"empty input", "", {"", ""}},
      {"a lone CR before a letter", "ab\rcd\r\n", {"ab", "cd", ""}},
      {"a lone CR first", "\rx\r\n", {"", "x"}},
      {"CR CR LF", "a\r\r\nb\r\n", {"a", "", "b"}},
      {"a CR at the end of input", "ab\r", {"ab", ""}},
      {"Ctrl-Z in the middle of a word", "ab\x1a" "cd\r\n", {"ab", "cd", ""}},
      {"Ctrl-Z before a word", "\x1a  ab", {"", "ab", ""}},
      {"Ctrl-Z between CR and LF", "ab\r\x1a\ncd", {"ab", "", "", "cd"}},
      {"characters 127 to 255", "\x7f\x80\xe9\xff\r\n", {"\x7f\x80\xe9\xff"}},
      {"CR LF across the end of a 256-byte read", std::string(253, ' ') + "ab\r\nxyz\r\n", {"ab", "xyz", ""}},
      {"a word across the end of a 256-byte read", std::string(250, ' ') + "abcdefghij\r\n", {"abcdefghij", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = RunInChild(c.input, ReadWords(12, c.words.size()));
    ExpectWords(outcome, 12, c.words);
  }
}

TEST_F(IO, CrLfSplitAcrossTwoPipeReads) {
  // A pipe write of at most PIPE_BUF bytes arrives whole, and a read takes at
  // most 256, so the first read ends with the CR and the LF needs a second.
  std::string first = std::string(253, ' ') + "ab\r";
  ASSERT_EQ(first.size(), 256u);
  Outcome outcome = RunInChild("", ReadWords(12, 3), {first, "\nxyz\r\n"});
  ExpectWords(outcome, 12, {"ab", "xyz", ""});
}

TEST_F(IO, LongWordWithBigBuffer) {
  constexpr std::size_t last = 4095;
  std::string input = std::string(5000, 'a') + "\r\n" + std::string(10, 'b') + "\r\n";
  Outcome outcome = RunInChild(input, ReadWords(last, 3));
  // 4096 stored, the 4097th dropped, 903 left for the next word.
  ExpectWords(outcome, last, {std::string(4096, 'a'), std::string(903, 'a'), std::string(10, 'b')});
}

TEST_F(IO, EndOfInputAsksTheSystemAgain) {
  const auto inPath = dir / "in";
  Outcome outcome = RunInChild("ab", [&inPath] {
    std::string report = ReadWords(12, 2)();
    // Input that arrives after the end was seen is still read.
    int more = ::open(inPath.c_str(), O_WRONLY | O_APPEND);
    if (more < 0 || !WriteFd(more, "cd\r\n")) ::_exit(104);
    ::close(more);
    return report + ReadWords(12, 1)();
  });
  ExpectWords(outcome, 12, {"ab", "", "cd"});
}

TEST_F(IO, SecondStartUpKeepsTheReadAhead) {
  Outcome outcome = RunInChild("one two\r\n", [] {
    std::string report = ReadWords(12, 1)();
    ::IO::StartUp();
    return report + ReadWords(12, 1)();
  });
  ExpectWords(outcome, 12, {"one", "two"});
}

TEST_F(IO, EmptyBufferReadsNothing) {
  Outcome outcome = RunInChild("ab\r\n", [] {
    ::IO::GetText(std::span<char>());
    return ReadWords(12, 1)();
  });
  ExpectWords(outcome, 12, {"ab"});
}

// ---- Output ----

struct OutputCase {
  const char* name;
  std::function<void()> ops;
  std::string expected;
};

TEST_F(IO, Output) {
  struct Name8InRecord {
    char name[8];
    char after[4];
  };
  const OutputCase cases[] = {
      {"Name8 of 8 characters and no NUL",
       [] {
         Name8InRecord r{{'M', 'A', 'P', '0', '1', 'A', 'B', 'C'}, {'X', 'Y', 'Z', '\0'}};
         ::IO::PutText(std::span<const char>(r.name));
       },
       "MAP01ABC"},
      {"g and seven NULs",
       [] {
         const char g[8] = {'g', 0, 0, 0, 0, 0, 0, 0};
         ::IO::PutText(std::span<const char>(g));
       },
       "g"},
      {"text stops at its first NUL",
       [] {
         const char t[5] = {'a', 'b', 0, 'c', 'd'};
         ::IO::PutText(std::span<const char>(t));
       },
       "ab"},
      {"text whose first element is NUL",
       [] {
         const char t[4] = {0, 'a', 'b', 'c'};
         ::IO::PutText(std::span<const char>(t));
       },
       ""},
      {"empty span", [] { ::IO::PutText(std::span<const char>()); }, ""},
      {"string_view text", [] { ::IO::PutText(std::string_view("Replacing: ")); }, "Replacing: "},
      {"character 30 inside a text", [] { ::IO::PutText(std::string_view("a\x1e" "b\x1e")); }, "a\r\nb\r\n"},
      {"other bytes unchanged", [] { ::IO::PutText(std::string_view("\r\n\t\x80\xff")); }, "\r\n\t\x80\xff"},
      {"long text with character 30",
       [] {
         std::string t(10000, 'x');
         t[4095] = '\x1e';
         t[9999] = '\x1e';
         ::IO::PutText(std::string_view(t));
       },
       std::string(4095, 'x') + "\r\n" + std::string(5903, 'x') + "\r\n"},
      {"PutChar", [] { ::IO::PutChar('.'); ::IO::PutChar('\xff'); ::IO::PutChar('\r'); }, ".\xff\r"},
      {"PutChar of character 30", [] { ::IO::PutChar(::IO::endOfLine); }, "\r\n"},
      {"PutLineEnd", [] { ::IO::PutLineEnd(); }, "\r\n"},
      {"PutLineEnd with line feeds only", [] { ::IO::UseLineFeeds(true); ::IO::PutLineEnd(); }, "\n"},
      {"line feeds only: character 30",
       [] {
         ::IO::UseLineFeeds(true);
         ::IO::PutChar(::IO::endOfLine);
         ::IO::PutText(std::string_view("a\x1e"));
       },
       "\na\n"},
      {"back to CR LF", [] { ::IO::UseLineFeeds(true); ::IO::UseLineFeeds(false); ::IO::PutLineEnd(); }, "\r\n"},
      {"PutRepeated 200000 dots", [] { ::IO::PutRepeated('.', 200000); }, std::string(200000, '.')},
      {"PutRepeated one", [] { ::IO::PutRepeated('.', 1); }, "."},
      {"PutRepeated none", [] { ::IO::PutRepeated('.', 0); }, ""},
      {"PutRepeated of character 30",
       [] { ::IO::PutRepeated(::IO::endOfLine, 40000); },
       [] {
         std::string s;
         for (int i = 0; i < 40000; ++i) s += "\r\n";
         return s;
       }()},
      {"PutRepeated of character 30, line feeds only",
       [] {
         ::IO::UseLineFeeds(true);
         ::IO::PutRepeated(::IO::endOfLine, 70000);
       },
       std::string(70000, '\n')},
      {"the summary in order",
       [] {
         ::IO::PutText(std::string_view("Replaced "));
         ::IO::PutInt(3, 0);
         ::IO::PutText(std::string_view(" Strings."));
       },
       "Replaced 3 Strings."},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = RunInChild("", [&c] {
      c.ops();
      return std::string(::IO::OutputFailed() ? "failed" : "ok");
    });
    ExpectBytes(outcome.out, c.expected);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.report, "ok");
  }
}

struct IntCase {
  std::int64_t value;
  std::uint16_t width;
  std::string expected;
};

TEST_F(IO, PutInt) {
  const IntCase cases[] = {
      {0, 0, "0"},
      {-32768, 0, "-32768"},
      {42, 5, "   42"},
      {32767, 2, "32767"},
      {-1, 3, " -1"},
      {123, 3, "123"},
      {7, 1, "7"},
      {-7, 1, "-7"},
      {1000000, 0, "1000000"},
      {std::numeric_limits<std::int64_t>::max(), 0, "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), 0, "-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::min(), 25, "     -9223372036854775808"},
      {5, 5000, std::string(4999, ' ') + "5"},
      {-5, 65535, std::string(65533, ' ') + "-5"},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in " << c.width);
    Outcome outcome = RunInChild("", [&c] {
      ::IO::PutInt(c.value, c.width);
      return std::string();
    });
    ExpectBytes(outcome.out, c.expected);
  }
}

TEST_F(IO, EveryOperationReachesTheSystemAtOnce) {
  // The size of standard output after each operation, taken before the child
  // ends: nothing may wait in a buffer.
  Outcome outcome = RunInChild("", [] {
    std::string sizes;
    auto record = [&sizes] {
      struct stat st {};
      ::fstat(1, &st);
      sizes += std::to_string(st.st_size) + " ";
    };
    ::IO::PutChar('a');
    record();
    ::IO::PutText(std::string_view("bcd"));
    record();
    ::IO::PutLineEnd();
    record();
    ::IO::PutInt(-12, 4);
    record();
    ::IO::PutRepeated('.', 3);
    record();
    return sizes + (::IO::OutputFailed() ? "failed" : "ok");
  });
  EXPECT_EQ(outcome.report, "1 4 6 10 13 ok");
  EXPECT_EQ(outcome.out, "abcd\r\n -12...");
}

TEST_F(IO, PutMessageGoesToStandardError) {
  const std::string longText(2000, 'm');
  Outcome outcome = RunInChild("", [&longText] {
    ::IO::PutText(std::string_view("dialogue"));
    ::IO::PutMessage("tolvek: a.wad: No such file or directory");
    ::IO::PutMessage("");
    ::IO::PutMessage(longText);
    return std::string();
  });
  EXPECT_EQ(outcome.out, "dialogue");
  ExpectBytes(outcome.err, "tolvek: a.wad: No such file or directory\n\n" + longText + "\n");
}

TEST_F(IO, WriteToClosedPipeSetsOutputFailed) {
  Outcome outcome = RunInChild("", [] {
    ::signal(SIGPIPE, SIG_IGN);
    int p[2];
    if (::pipe(p) != 0) ::_exit(105);
    ::close(p[0]);
    if (::dup2(p[1], 1) < 0) ::_exit(106);
    ::close(p[1]);
    std::string report = ::IO::OutputFailed() ? "failed-before " : "ok-before ";
    ::IO::PutText(std::string_view("lost"));
    ::IO::PutRepeated('.', 100000);
    ::IO::PutLineEnd();
    report += ::IO::OutputFailed() ? "failed " : "ok ";
    report += ::IO::OutputError() == EPIPE ? "EPIPE" : std::to_string(::IO::OutputError());
    return report;
  });
  EXPECT_EQ(outcome.report, "ok-before failed EPIPE");
}

}  // namespace
