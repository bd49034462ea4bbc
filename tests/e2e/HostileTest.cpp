// SPDX-License-Identifier: GPL-2.0-or-later
// Hostile input to the real binary: lists of random bytes and of every byte
// value, huge lists and lines, odd file names, files that are no WAD, empty
// or larger than 4 GiB. The tool must do exactly what an independent reading
// of the list and a plain chained search and replace say, or fail cleanly.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <map>
#include <random>

#include "ChildProcess.h"
#include "ListReference.h"
#include "ReplaceReference.h"
#include "TestFiles.h"

namespace hostile_test {
namespace {

using namespace child_process;
using namespace test_files;
using namespace std::string_literals;

const std::string tool = TOLVEK_BINARY;

using list_reference::ListReading;
using list_reference::Pair;
using list_reference::ReadList;

// The reference replace, one pass per pair.
Bytes Replace(Bytes data, const std::vector<Pair>& pairs, std::int64_t& count) {
  for (const Pair& p : pairs) count += static_cast<std::int64_t>(replace_reference::Pass(data, p.from.data(), p.to.data()));
  return data;
}

// Every file under dir, with its bytes, to see that nothing else was written.
std::map<std::string, Bytes> Tree(const fs::path& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = *ReadFile(e.path());
  return files;
}

class Hostile : public ::testing::Test {
 protected:
  Scratch scratch{"tolvek-hostile", fs::perms::all};

  // Runs the tool on pwad with the list, and checks the run against the
  // independent reading: the exit code, the count, the new pwad's bytes, and
  // that no other file in the scratch directory changed.
  void Check(const Bytes& list, const Bytes& pwad) {
    WriteFile(scratch / "text.dat", list);
    WriteFile(scratch / "in.wad", pwad);
    fs::remove(scratch / "out.wad");
    std::map<std::string, Bytes> before = Tree(scratch.dir);
    Conditions s{.dir = scratch.dir};
    s.args = {"-q", "in.wad", "out.wad"};
    Ending e = RunProgram(tool, s);
    ListReading r = ReadList(list);
    std::map<std::string, Bytes> after = Tree(scratch.dir);
    if (r.problem != ListReading::fine) {
      EXPECT_EQ(e.exitCode, 1);
      const char* what = r.problem == ListReading::oldTooLong   ? "the old name is longer than 8 characters"
                         : r.problem == ListReading::newTooLong ? "the new name is longer than 8 characters"
                         : r.problem == ListReading::noEquals   ? "no '=' before the line end"
                         : r.problem == ListReading::noDot      ? "no '.' before the line end"
                                                                : "an empty line, which runs into the entry";
      EXPECT_NE(e.err.find("tolvek: text.dat: line "), std::string::npos) << e.err;
      EXPECT_NE(e.err.find(what), std::string::npos) << e.err;
      EXPECT_EQ(e.out, "");
      EXPECT_TRUE(after == before) << "a failed run changed the directory";
      return;
    }
    std::int64_t count = 0;
    Bytes expected = Replace(pwad, r.pairs, count);
    EXPECT_EQ(e.exitCode, 0) << e.err;
    EXPECT_EQ(e.out, "Replaced " + std::to_string(count) + " Strings.\n");
    EXPECT_EQ(e.err.find("longer than"), std::string::npos) << e.err;
    EXPECT_TRUE(after["out.wad"] == expected) << "the new pwad is not what the list says";
    after.erase("out.wad");
    EXPECT_TRUE(after == before) << "the run wrote another file";
  }
};

// A pwad that holds the list's names (old and new), so that pairs apply and chain.
Bytes PwadFor(const Bytes& list, std::mt19937& random, std::size_t size) {
  Bytes pwad(size, '\0');
  for (char& c : pwad) c = static_cast<char>(random() % 4 == 0 ? random() : 0);
  ListReading r = ReadList(list);
  for (std::size_t k = 0; k < r.pairs.size() * 3 && size >= 8; ++k) {
    const Pair& p = r.pairs[k % r.pairs.size()];
    pwad.replace(random() % (size - 7), 8, k % 2 ? p.to : p.from);
  }
  return pwad;
}

TEST_F(Hostile, RandomLists) {
  std::mt19937 random(1);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Random bytes from a small alphabet rich in the list's own characters.
    static const char alphabet[] = "AB=.\r\n \0\x1a\tZ";
    Bytes list;
    std::size_t size = random() % 200;
    for (std::size_t i = 0; i < size; ++i)
      list += round % 4 == 0 ? static_cast<char>(random()) : alphabet[random() % (sizeof alphabet - 1)];
    Check(list, PwadFor(list, random, 2000));
  }
}

TEST_F(Hostile, ListsWithNulBytes) {
  std::mt19937 random(2);
  struct Case {
    Bytes list;
  } cases[] = {
      {"A\0=B\0.\nC=\0\0\0.\n"s},
      {"\0\0\0\0\0\0\0\0=X.\n"s},       // an old name of eight NULs
      {"A=B.\n\0\0\0\0\0\0\0\0\0"s},    // nine NULs after the last entry: too long
      {"A=B.\n\0"s},                    // NUL at the end
      {"\0=\0.\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.size());
    Check(c.list, PwadFor(c.list, random, 500) + Bytes(16, '\0'));
  }
}

// Names made of every byte value 0 to 255, eight at a time.
TEST_F(Hostile, EveryByteValueInNames) {
  std::mt19937 random(3);
  std::vector<char> values(256);
  for (int v = 0; v < 256; ++v) values[v] = static_cast<char>(v);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::shuffle(values.begin(), values.end(), random);
    Bytes list;
    for (std::size_t i = 0; i + 8 <= values.size(); i += 16)
      list += Bytes(values.begin() + i, values.begin() + i + 8) + "=" + Bytes(values.begin() + i + 8, values.begin() + i + 16) + ".\n";
    Check(list, PwadFor(list, random, 4000));
    // The same names without Ctrl-Z, which would end the list early.
    Bytes noEnd;
    for (char c : list) noEnd += c == 26 ? 'z' : c;
    Check(noEnd, PwadFor(noEnd, random, 4000));
  }
}

// 100,000 entries: a chain of 50,000 names that each rename the one before,
// and 50,000 names on their own. The names stand apart in the pwad (between
// bytes 0xFF, which no name holds), so each occurrence's fate is its own.
TEST_F(Hostile, HundredThousandEntries) {
  auto name = [](char kind, int i) {
    char text[9];
    std::snprintf(text, sizeof text, "%c%07d", kind, i);
    return Bytes(text, 8);
  };
  Bytes list;
  std::vector<Pair> pairs;
  for (int i = 0; i < 50000; ++i) {
    pairs.push_back({name('C', i), name('C', i + 1)});
    pairs.push_back({name('S', i), name('T', i)});
  }
  for (const Pair& p : pairs) list += p.from + "=" + p.to + ".\r\n";
  Bytes pwad, expected;
  std::int64_t count = 0;
  const Bytes gap(8, '\xFF');
  for (int i = 0; i < 50000; ++i) {
    pwad += gap + name('S', i);
    expected += gap + name('T', i);
    ++count;
  }
  for (int i : {0, 1, 2, 24999, 49998, 49999}) {  // each renamed by every pair of the chain after it
    pwad += gap + name('C', i);
    expected += gap + name('C', 50000);
    count += 50000 - i;
  }
  WriteFile(scratch / "text.dat", list);
  WriteFile(scratch / "in.wad", pwad);
  Conditions s{.dir = scratch.dir};
  s.args = {"-q", "in.wad", "out.wad"};
  Ending e = RunProgram(tool, s);
  EXPECT_EQ(e.exitCode, 0) << e.err.substr(0, 500);
  EXPECT_EQ(e.out, "Replaced " + std::to_string(count) + " Strings.\n");
  EXPECT_TRUE(ReadFile(scratch / "out.wad") == expected);
}

// A list of names found nowhere warns of the first hundred one by one and
// counts the rest in one warning, so that its warnings do not grow with it;
// a name that is found, among them, keeps its own line.
TEST_F(Hostile, NamesFoundNowhereAreCountedPastTheFirstHundred) {
  struct Case {
    int nowhere;
    std::string last;  // the last line of standard error
  };
  const Case cases[] = {
      {99, "tolvek: in.wad: warning: N0000098 (line 100 of text.dat) is found nowhere\n"},
      {100, "tolvek: in.wad: warning: N0000099 (line 101 of text.dat) is found nowhere\n"},
      {101, "tolvek: in.wad: warning: 1 more old names of text.dat are found nowhere\n"},
      {2500, "tolvek: in.wad: warning: 2400 more old names of text.dat are found nowhere\n"},
  };
  for (const Case& c : cases) {
    Bytes list = "FOUND=HERE.\n";
    for (int i = 0; i < c.nowhere; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "N%07d", i);
      list += Bytes(text, 8) + "=X.\n";
    }
    WriteFile(scratch / "text.dat", list);
    WriteFile(scratch / "in.wad", "FOUND\0\0\0FOUND\0\0\0"s);
    Conditions s{.dir = scratch.dir};
    s.args = {"-q", "in.wad", "out.wad"};
    Ending e = RunProgram(tool, s);
    EXPECT_EQ(e.exitCode, 0) << c.nowhere;
    EXPECT_EQ(e.out, "Replaced 2 Strings.\n") << c.nowhere;
    std::size_t lines = std::count(e.err.begin(), e.err.end(), '\n');
    EXPECT_EQ(lines, static_cast<std::size_t>(std::min(c.nowhere, 100) + (c.nowhere > 100))) << c.nowhere;
    EXPECT_EQ(e.err.substr(0, e.err.find('\n') + 1),
              "tolvek: in.wad: warning: N0000000 (line 2 of text.dat) is found nowhere\n") << c.nowhere;
    ASSERT_GE(e.err.size(), c.last.size());
    EXPECT_EQ(e.err.substr(e.err.size() - c.last.size()), c.last) << c.nowhere;
    EXPECT_TRUE(ReadFile(scratch / "out.wad") == "HERE\0\0\0\0HERE\0\0\0\0"s);
  }
}

// One line of 1 MiB: the name is too long, and the run makes nothing.
TEST_F(Hostile, MegabyteLine) {
  struct Case {
    Bytes list;
    std::string err;
  } cases[] = {
      {Bytes(1 << 20, 'A') + "=B.\n", "tolvek: text.dat: line 1: the old name is longer than 8 characters: \"AAAAAAAAA\"...\n"},
      {"OK=FINE.\nX=" + Bytes(1 << 20, 'b') + ".\n",
       "tolvek: text.dat: line 2: the new name is longer than 8 characters: \"bbbbbbbbb\"...\n"},
      {Bytes(1 << 20, 'Q'), "tolvek: text.dat: line 1: the old name is longer than 8 characters: \"QQQQQQQQQ\"...\n"},
  };
  WriteFile(scratch / "in.wad", "OK\0\0\0\0\0\0"s);
  for (const Case& c : cases) {
    WriteFile(scratch / "text.dat", c.list);
    Conditions s{.dir = scratch.dir};
    s.args = {"in.wad", "out.wad"};
    Ending e = RunProgram(tool, s);
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, c.err);
    EXPECT_FALSE(fs::exists(scratch / "out.wad"));
    EXPECT_EQ(Temporaries(scratch.dir), std::vector<std::string>{});
  }
}

// File names with blanks, leading dashes, "..", and bytes beyond ASCII.
TEST_F(Hostile, OddFileNames) {
  fs::create_directory(scratch / "sub");
  struct Case {
    std::vector<std::string> args;
    std::string original, target;  // as paths below the scratch directory
  } cases[] = {
      {{"my pwad.wad", "new pwad.wad"}, "my pwad.wad", "new pwad.wad"},
      {{"--", "-in.wad", "-out.wad"}, "-in.wad", "-out.wad"},
      {{"--", "--in.wad", "--"}, "--in.wad", "--"},
      {{"sub/../in.wad", "sub/../out.wad"}, "in.wad", "out.wad"},
      {{"..in", "sub/..out"}, "..in", "sub/..out"},
      {{"\xE9t\xE9.wad", "\xFF\x01\x7F.wad"}, "\xE9t\xE9.wad", "\xFF\x01\x7F.wad"},
  };
  const Bytes pwad = "xxWALL1\0\0\0yyWALL1\0\0\0"s;
  const Bytes expected = "xxWALL2\0\0\0yyWALL2\0\0\0"s;
  WriteFile(scratch / "text.dat", "WALL1=WALL2.\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.original + " -> " + c.target);
    WriteFile(scratch / c.original, pwad);
    std::map<std::string, Bytes> before = Tree(scratch.dir);
    Conditions s{.dir = scratch.dir};
    s.args = c.args;
    Ending e = RunProgram(tool, s);
    EXPECT_EQ(e.exitCode, 0) << e.err;
    EXPECT_EQ(e.out, "Replacing: WALL1 with: WALL2..\nReplaced 2 Strings.\n");
    std::map<std::string, Bytes> after = Tree(scratch.dir);
    EXPECT_TRUE(after[c.target] == expected);
    after.erase(c.target);
    EXPECT_TRUE(after == before) << "the run wrote another file";
    fs::remove(scratch / c.target);
    fs::remove(scratch / c.original);
  }
}

// Pwads that are no WAD: random bytes, a WAD header that lies, nothing at all.
TEST_F(Hostile, NotAWad) {
  std::mt19937 random(5);
  const Bytes list = "WALL1=WALL2.\nPWAD=IWAD.\n";
  Bytes noise(5000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  Bytes lying = "PWAD\xFF\xFF\xFF\x7F\xF0\xFF\xFF\xFF"s + noise;  // a huge count at a wild offset
  lying.replace(100, 8, "WALL1\0\0\0"s);
  Check(list, noise);
  Check(list, lying);
  Check(list, "");
  Check(list, "WALL1\0\0"s);  // the file ends inside the name
}

// A pwad of 4 GiB + 100 bytes that is nearly all hole, with names near 0,
// 2 GiB, 4 GiB and at the very end: offsets past 32 bits must be right.
TEST_F(Hostile, LargerThanFourGiB) {
  constexpr std::uint64_t size = (4ull << 30) + 100;
  const std::vector<std::uint64_t> places = {3, (2ull << 30) - 4, (4ull << 30) - 4, size - 8};
  fs::path big = scratch / "big.wad";
  {
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      ::close(fd);
      GTEST_SKIP() << "the file system takes no file of 4 GiB";
    }
    for (std::uint64_t at : places) ASSERT_EQ(::pwrite(fd, "WALL1\0\0\0", 8, static_cast<off_t>(at)), 8);
    ::close(fd);
  }
  struct stat st;
  ASSERT_EQ(::stat(big.c_str(), &st), 0);
  if (static_cast<std::uint64_t>(st.st_blocks) * 512 > (64ull << 20))
    GTEST_SKIP() << "the file system keeps no sparse files";
  WriteFile(scratch / "text.dat", "WALL1=WALL2.\n");

  Conditions dry{.dir = scratch.dir};
  dry.args = {"-n", "-q", "big.wad"};
  Ending e = RunProgram(tool, dry);
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.out, "Would replace 4 Strings (--dry-run: nothing written).\n");

  // The result is written out in full: it needs the room.
  struct statvfs vfs;
  ASSERT_EQ(::statvfs(scratch.dir.c_str(), &vfs), 0);
  if (static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize < size + (1ull << 30))
    GTEST_SKIP() << "less than 5 GiB free for the result";
  Conditions real{.dir = scratch.dir};
  real.args = {"-q", "big.wad", "out.wad"};
  e = RunProgram(tool, real);
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.out, "Replaced 4 Strings.\n");
  fs::path out = scratch / "out.wad";
  std::error_code ec;
  EXPECT_EQ(fs::file_size(out, ec), size);
  int fd = ::open(out.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  for (std::uint64_t at : places) {
    // The name, with the NUL bytes of the hole around it.
    std::uint64_t from = at >= 8 ? at - 8 : 0, to = std::min(size, at + 16);
    Bytes got(to - from, '\0');
    ASSERT_EQ(::pread(fd, got.data(), got.size(), static_cast<off_t>(from)), static_cast<ssize_t>(got.size()));
    Bytes want(to - from, '\0');
    want.replace(at - from, 8, "WALL2\0\0\0"s);
    EXPECT_TRUE(got == want) << "at " << at;
  }
  ::close(fd);
}

}  // namespace
}  // namespace hostile_test
