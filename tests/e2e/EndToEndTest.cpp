// SPDX-License-Identifier: GPL-2.0-or-later
// End-to-end cases: the built tool runs in a fresh scratch directory with
// its answers on standard input; its stdout, stderr, exit code and the files
// it leaves are compared exactly.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Dialogue.h"
#include "TestFiles.h"
#include "WadBuilder.h"

namespace fs = std::filesystem;

// The fixture carries the suite's name, so it lives in a namespace of its own.
namespace end_to_end_test {
namespace {

using namespace std::string_literals;
using namespace test_files;

// The dialogue ends its lines with CR LF, while the command-line runs end them with LF alone; the
// helpers below keep the two apart.
const std::string crlf = "\r\n";
using dialogue::banner;
using dialogue::copyMessage;
using dialogue::firstPrompt;
using dialogue::secondPrompt;
const std::string freedoom2 = "/usr/share/games/doom/freedoom2.wad";
using child_process::nobody;


// The whole stdout of a dialogue run: the pair lines (without their line ends) and the count.
std::string DialogueOut(const std::vector<std::string>& pairLines, std::uint64_t count) {
  std::string out = dialogue::Head();
  for (const std::string& line : pairLines) out += line + crlf;
  // An empty line stands between the pair lines and the summary, and the summary has no line end
  // of its own. With no pairs, the line end after the head remains.
  return out + crlf + "Replaced " + std::to_string(count) + " Strings.";
}

// The whole stdout of a command-line run.
std::string CommandOut(const std::vector<std::string>& pairLines, std::uint64_t count) {
  std::string out;
  for (const std::string& line : pairLines) out += line + "\n";
  // Unlike the dialogue there is no head and no empty line, and the summary ends with a line end.
  return out + "Replaced " + std::to_string(count) + " Strings.\n";
}

// The same, from a run with --dry-run.
std::string DryOut(const std::vector<std::string>& pairLines, std::uint64_t count) {
  std::string out;
  for (const std::string& line : pairLines) out += line + "\n";
  return out + "Would replace " + std::to_string(count) + " Strings (--dry-run: nothing written).\n";
}

// There is one dot for each replacement: WALL1 to WALL2 with 3 dots gives "Replacing: WALL1 with:
// WALL2...", and a pair that is found nowhere ends right after the new name.
std::string PairLine(const std::string& from, const std::string& to, std::size_t dots) {
  return "Replacing: " + from + " with: " + to + std::string(dots, '.');
}

using wad_builder::Lump;

std::string Wad(const std::vector<Lump>& lumps) { return wad_builder::Build(lumps).bytes; }

// A pwad that holds `name` three times, each in a name field (a lump name,
// the PNAMES entry, the texture of TEXTURE1), and near misses in lump data
// that must stay as they are.
std::string Sample(const std::string& name) {
  // The last lump holds four 8-byte near misses: a longer name, a blank in place of a NUL, lower
  // case, and a last byte that is not NUL. It does not depend on name, so Sample("WALL2") is
  // exactly what Sample("WALL1") must become under WALL1=WALL2. The s suffix keeps the NULs inside
  // the literal.
  return Wad({{name, "abc"},
              {"PNAMES", wad_builder::Pnames({name})},
              {"TEXTURE1", wad_builder::Textures({name})},
              {"EXTRA", "WALL10\0\0WALL1 \0\0wall1\0\0\0WALL1\0\0-"s}});
}

// The bytes are the same on each run. The term i / 251 shifts the sequence, so it does not repeat
// every 256 bytes: bytes 65536 apart differ by 5 or 6, and a block copied to the wrong place
// shows. Neighbouring bytes always differ, as they are 131 or 132 apart, so there is no run of
// NULs.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

std::string Repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

using Result = child_process::Ending;

// Runs the tool in dir with args, input on its stdin. unprivileged: as
// uid/gid 65534 when the tests run as root, whom permission bits do not stop.
Result RunTool(const fs::path& dir, const std::vector<std::string>& args, const std::string& input,
               bool unprivileged = false) {
  // The exit code, stdout and stderr come back in the result; the files left behind have to be
  // read from dir by the caller.
  return child_process::RunProgram(
      TOLVEK_BINARY, {.args = args, .dir = dir, .stdinBytes = input, .unprivileged = unprivileged});
}

// Every entry below dir, with what it holds: a file's bytes, "<dir>", or
// "-> target" for a symbolic link; and its permission bits.
struct Entry {
  std::string content;
  unsigned mode = 0;
  // Two trees are equal only if names, contents and permission bits all agree. Owners and times
  // are not recorded, so they play no part in a comparison.
  bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

// The keys are paths relative to dir, such as "sub/real.wad", so snapshots of different scratch
// directories can be compared as well.
Tree Snapshot(const fs::path& dir) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    std::string name = p.lexically_relative(dir).string();
    struct stat st;
    // lstat looks at a link itself and does not follow it, which lets a link be told from the file
    // it points to. An entry that can't be examined is left out.
    if (::lstat(p.c_str(), &st) != 0) continue;
    Entry e;
    // The mask keeps the set-user-ID, set-group-ID and sticky bits along with the nine permission
    // bits, and drops the file type.
    e.mode = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) {
      e.content = "-> " + fs::read_symlink(p).string();
    } else if (S_ISDIR(st.st_mode)) {
      e.content = "<dir>";
    } else {
      // A file that cannot be read is entered with empty content, so it looks the same as an empty
      // one.
      e.content = ReadFile(p).value_or("");
    }
    tree[name] = e;
  }
  return tree;
}

std::set<std::string> Names(const Tree& tree) {
  std::set<std::string> names;
  for (const auto& [name, entry] : tree) names.insert(name);
  return names;
}

// An 8-byte name for a message: up to its first NUL.
std::string Shown(const std::string& field) { return field.substr(0, field.find('\0')); }

// The plain way, independent of the tool: one pass per pair over the bytes,
// every occurrence leftmost first, no overlap, each pass on what the ones
// before it left.
std::vector<std::size_t> ChainedReplace(std::string& data, const std::vector<std::pair<std::string, std::string>>& pairs) {
  // Both names of a pair must hold at least 8 bytes, because the comparison and the copy below
  // take exactly 8. The replacement is done in place and keeps the length, so begin stays valid
  // through all passes. The counts come back in the order of the pairs.
  std::vector<std::size_t> counts;
  for (const auto& [from, to] : pairs) {
    std::size_t count = 0;
    const char* begin = data.data();
    std::size_t at = 0;
    while (at + 8 <= data.size()) {
      // Only places with 8 bytes left can begin a name. With 20 bytes and at = 0, the search
      // covers 13 places, 0 to 12; the loop condition ensures that at least one is left.
      const void* hit = std::memchr(begin + at, from[0], data.size() - 7 - at);
      if (hit == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const char*>(hit) - begin);
      // When only the first byte agrees, the search moves on by one byte, so a name that begins
      // inside a failed try is still found: PQRSTUVW within PPQRSTUVW.
      if (std::memcmp(begin + at, from.data(), 8) != 0) {
        ++at;
        continue;
      }
      std::memcpy(data.data() + at, to.data(), 8);
      // Going on behind the written bytes keeps occurrences from overlapping and keeps this pass
      // from reading its own output; only the next pair sees what was written.
      at += 8;
      ++count;
    }
    counts.push_back(count);
  }
  return counts;
}

// Each test gets its own scratch directory, and tests with a table take a fresh subdirectory for
// each case, so that files of one case can't help or hinder the next. The teardown then looks
// through all of them at once.
class EndToEnd : public ::testing::Test {
 protected:
  // Unprivileged runs must reach their scratch directories.
  test_files::Scratch scratch{"tolvek-e2e", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec};

  // A fatal failure in SetUp keeps the test body from running, so no test works with an empty
  // path.
  void SetUp() override { ASSERT_FALSE(scratch.dir.empty()); }

  void TearDown() override {
    // No run leaves its temporary file behind, whatever its outcome.
    std::error_code ec;
    // The walk covers the case directories and what lies below them, so a temporary file beside a
    // target in a subfolder is found too. If the walk cannot start, ec is set and the loop does
    // not run.
    for (auto it = fs::recursive_directory_iterator(scratch.dir, ec); !ec && it != fs::recursive_directory_iterator();
         ++it) {
      std::string name = it->path().filename().string();
      EXPECT_FALSE(name.starts_with(".") && name.ends_with(".tolvek-tmp")) << "left behind: " << it->path();
    }
  }

  // A fresh scratch directory for one case; world-writable, so that a run
  // as another user can create its files there.
  fs::path Fresh() {
    fs::path dir = scratch / ("case" + std::to_string(++cases));
    fs::create_directory(dir);
    // The permissions are set in a step of their own because the mode given at creation is cut by
    // the umask.
    fs::permissions(dir, fs::perms::all);
    return dir;
  }

  // Counts up within one test, so the directories are named case1, case2 and so on.
  int cases = 0;
};

// ---- The copy -------------------------------------------------------------

TEST_F(EndToEnd, EmptyListGivesAnExactCopy) {
  // An empty file, a single byte, an odd small size and one byte more than 256 KiB: the empty copy
  // and the short last block are where a copy loop is most easily wrong.
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{999}, std::size_t{256 * 1024 + 1}}) {
    SCOPED_TRACE("length " + std::to_string(length));
    fs::path dir = Fresh();
    std::string original = Pattern(length);
    WriteFile(dir / "o.wad", original);
    WriteFile(dir / "text.dat", "");
    Result r = RunTool(dir, {}, "o.wad\r\nn.wad\r\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, DialogueOut({}, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadFile(dir / "n.wad") == original);
    // The exact set of names shows that the run left nothing but the new file.
    EXPECT_EQ(Names(Snapshot(dir)), (std::set<std::string>{"n.wad", "o.wad", "text.dat"}));
  }
}

TEST_F(EndToEnd, EmptyListCopiesARealIwad) {
  if (!fs::exists(freedoom2)) GTEST_SKIP() << freedoom2 << " is not installed";
  fs::path dir = Fresh();
  WriteFile(dir / "text.dat", "");
  // The original is given by its absolute path and the copy by a relative one, which must land in
  // the run's own directory. The answers end with LF alone here, with CR LF in the case above.
  Result r = RunTool(dir, {}, freedoom2 + "\nfd2copy.wad\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DialogueOut({}, 0));
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReadFile(dir / "fd2copy.wad") == ReadFile(freedoom2));
}

// -q in the dialogue: its banner, prompts and copy message are its interface
// and stay; the pair lines go, the summary stays.
TEST_F(EndToEnd, QuietDialogueKeepsItsInterface) {
  fs::path dir = Fresh();
  WriteFile(dir / "o.wad", Sample("WALL1"));
  WriteFile(dir / "text.dat", "WALL1=WALL2.\r\n");
  Result r = RunTool(dir, {"-q"}, "o.wad\r\nn.wad\r\n");
  EXPECT_EQ(r.exitCode, 0);
  // The three line ends after the copy message are those of a run with no pair lines, so leaving
  // the pairs out does not close up the empty lines around them.
  EXPECT_EQ(r.out, banner + crlf + firstPrompt + crlf + secondPrompt + crlf + copyMessage + crlf + crlf + crlf +
                       "Replaced 3 Strings.");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReadFile(dir / "n.wad") == Sample("WALL2"));
}

TEST_F(EndToEnd, OnePairFoundThreeTimes) {
  fs::path dir = Fresh();
  WriteFile(dir / "o.wad", Sample("WALL1"));
  WriteFile(dir / "text.dat", "WALL1=WALL2.\r\n");
  Result r = RunTool(dir, {}, "o.wad\r\nn.wad\r\n");
  EXPECT_EQ(r.exitCode, 0);
  // The text is spelled out here and not taken from DialogueOut, so an error in that helper cannot
  // hide behind the same error in its callers.
  EXPECT_EQ(r.out, banner + crlf + firstPrompt + crlf + secondPrompt + crlf + copyMessage + crlf + crlf +
                       "Replacing: WALL1 with: WALL2..." + crlf + crlf + "Replaced 3 Strings.");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReadFile(dir / "n.wad") == Sample("WALL2"));
  EXPECT_TRUE(ReadFile(dir / "o.wad") == Sample("WALL1"));
}

// ---- The answers ------------------------------------------------------------

struct AnswerCase {
  const char* what;
  std::string input;
  int exitCode;
  std::string out;
  std::string err;
  bool made;  // n.wad holds the result
};

TEST_F(EndToEnd, AnswersAreWordsOnStandardInput) {
  const std::string done = DialogueOut({PairLine("WALL1", "WALL2", 3)}, 3);
  // 4096 characters are PATH_MAX on Linux, which counts the final NUL, so this is the shortest
  // answer that is too long. The error comes before the second prompt, and its message shows only
  // the first 64 characters.
  const std::string tooLong(4096, 'a');
  const AnswerCase cases[] = {
      {"one answer per line", "o.wad\nn.wad\n", 0, done, "", true},
      {"two words on one line answer both prompts", "o.wad n.wad\r\n", 0, done, "", true},
      {"blanks before a name are skipped", "   o.wad\r\n      n.wad\r\n", 0, done, "", true},
      {"a tab before the first name", "\to.wad\nn.wad\n", 1, dialogue::Head(), "tolvek: original pwad: no name given\n", false},
      {"a tab before the second name", "o.wad\n\tn.wad\n", 1, dialogue::Head(), "tolvek: new pwad: no name given\n", false},
      {"no answer at all", "", 1, dialogue::Head(), "tolvek: original pwad: no name given\n", false},
      {"an answer of PATH_MAX characters", tooLong + "\nn.wad\n", 1, banner + crlf + firstPrompt + crlf,
       "tolvek: " + tooLong.substr(0, 64) + ": File name too long\n", false},
  };
  // The answers are taken as words, not as lines: a blank, CR or LF ends one, so "o.wad n.wad"
  // fills both prompts. A tab before a name is not skipped as a blank is, and counts as no name
  // given.
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = Fresh();
    WriteFile(dir / "o.wad", Sample("WALL1"));
    WriteFile(dir / "text.dat", "WALL1=WALL2.\r\n");
    Result r = RunTool(dir, {}, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    Tree after = Snapshot(dir);
    if (c.made) {
      // If the file is missing, the subscript adds an empty entry, and the comparison fails
      // without a crash.
      EXPECT_TRUE(after["n.wad"].content == Sample("WALL2"));
    } else {
      // A run that fails over its answers must leave just the two files that were put there.
      EXPECT_EQ(Names(after), (std::set<std::string>{"o.wad", "text.dat"}));
    }
  }
}

// Files below dir named by a relative path that only fits when taken from dir.
void WriteBelow(const fs::path& dir, const std::string& name, const std::string& bytes) {
  // The name is opened relative to a handle of dir. With a name of 4095 characters, dir and name
  // joined would be longer than the system takes in one path.
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  int f = ::openat(d, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(f, 0) << std::strerror(errno);
  if (f >= 0) {
    // A short write counts as a failure, as the case would otherwise run on a cut-off original.
    EXPECT_EQ(::write(f, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(f);
  }
  ::close(d);
}

// A file that cannot be opened gives an empty string, which differs from any sample the caller
// compares it with.
std::string ReadBelow(const fs::path& dir, const std::string& name) {
  std::string bytes;
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  int f = ::openat(d, name.c_str(), O_RDONLY);
  char chunk[4096];
  ssize_t n;
  while (f >= 0 && (n = ::read(f, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(n));
  if (f >= 0) ::close(f);
  ::close(d);
  return bytes;
}

// The names in the directory below dir (a relative path taken from dir).
std::set<std::string> NamesBelow(const fs::path& dir, const std::string& sub) {
  std::set<std::string> names;
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  int s = ::openat(d, sub.c_str(), O_RDONLY | O_DIRECTORY);
  ::close(d);
  // From here the listing owns the handle s, and closedir closes it; it must not be closed
  // separately. When the folder cannot be opened, the result is an empty set.
  DIR* listing = s >= 0 ? ::fdopendir(s) : nullptr;
  if (listing == nullptr) return names;
  while (dirent* e = ::readdir(listing)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(listing);
  return names;
}

// Answers may be as long as the system's paths: PATH_MAX - 1 characters.
TEST_F(EndToEnd, PathsOfPathMaxLessOneWork) {
  struct Which {
    const char* what;
    bool longOriginal;
  };
  for (Which w : {Which{"the original", true}, Which{"the new pwad", false}}) {
    SCOPED_TRACE(w.what);
    fs::path dir = Fresh();
    std::string deep;
    // Each round adds 200 letters and a slash, well below the usual limit of 255 for one name. The
    // loop ends after 20 rounds with 4020 characters, which leaves room for the file name.
    while (deep.size() + 201 < 4095 - 16) {
      deep += std::string(200, 'd');
      ASSERT_TRUE(fs::create_directory(dir / deep));
      deep += "/";
    }
    // The leaf fills the path to exactly 4095 characters: after 4020 for the folders come 71
    // letters and ".wad".
    std::string leaf = std::string(4095 - deep.size() - 4, 'n') + ".wad";
    std::string longName = deep + leaf;
    ASSERT_EQ(longName.size(), 4095u);
    // Only one of the two names is long in each round, so a failure tells which prompt or which
    // use of the path is at fault.
    std::string original = w.longOriginal ? longName : "o.wad";
    std::string target = w.longOriginal ? "n.wad" : longName;
    WriteBelow(dir, original, Sample("WALL1"));
    WriteFile(dir / "text.dat", "WALL1=WALL2.\r\n");
    Result r = RunTool(dir, {}, original + "\n" + target + "\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, DialogueOut({PairLine("WALL1", "WALL2", 3)}, 3));
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadBelow(dir, target) == Sample("WALL2"));
    std::set<std::string> expectedNames;
    // The leaf is there beforehand when it is the original; when it is the new pwad, it exists
    // only if the run succeeded.
    if (w.longOriginal || r.exitCode == 0) expectedNames.insert(leaf);
    // The deepest folder must hold the leaf and nothing else, so a temporary file made beside the
    // target would show here.
    EXPECT_EQ(NamesBelow(dir, deep), expectedNames);
    // The whole path of the leaf is too long to be removed by name from the top.
    int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ::unlinkat(d, longName.c_str(), 0);
    ::close(d);
  }
}

// ---- Files that cannot be had ---------------------------------------------

struct FailureCase {
  const char* what;
  std::function<void(const fs::path&)> setUp;
  std::string input;
  std::string err;
  // Permission bits do not stop root, so the cases that expect "Permission denied" must run as
  // another user when the tests themselves run as root.
  bool unprivileged;
};

// Each fails with the file's name and the system's reason, and creates or changes nothing.
TEST_F(EndToEnd, FilesThatCannotBeHadChangeNothing) {
  auto none = [](const fs::path&) {};
  const FailureCase cases[] = {
      {"missing original", none, "nope.wad n.wad\n", "tolvek: nope.wad: No such file or directory\n", false},
      {"original is a directory", [](const fs::path& d) { fs::create_directory(d / "sub"); }, "sub n.wad\n",
       "tolvek: sub: Is a directory\n", false},
      {"missing directory for the new pwad", none, "o.wad nodir/n.wad\n", "tolvek: nodir/n.wad: No such file or directory\n",
       false},
      {"new pwad name is a directory", [](const fs::path& d) { fs::create_directory(d / "sub"); }, "o.wad sub\n",
       "tolvek: sub: Is a directory\n", false},
      {"new pwad in a read-only directory",
       [](const fs::path& d) {
         // The folder can be read and entered but not written, so the failure comes from creating
         // the new file and not from finding the path.
         fs::create_directory(d / "ro");
         fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
       },
       "o.wad ro/n.wad\n", "tolvek: ro/n.wad: Permission denied\n", true},
      {"original denied",
       [](const fs::path& d) {
         WriteFile(d / "deny.wad", Sample("WALL1"));
         // With no permission bits at all, even the owner is refused, so the case also works when
         // the tests are not run as root.
         fs::permissions(d / "deny.wad", fs::perms::none);
       },
       "deny.wad n.wad\n", "tolvek: deny.wad: Permission denied\n", true},
      {"older new pwad kept when the original is missing", [](const fs::path& d) { WriteFile(d / "n.wad", "older"); },
       "nope.wad n.wad\n", "tolvek: nope.wad: No such file or directory\n", false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = Fresh();
    WriteFile(dir / "o.wad", Sample("WALL1"));
    WriteFile(dir / "text.dat", "WALL1=WALL2.\r\n");
    c.setUp(dir);
    // The snapshot is taken after the case's own setup, so the folders and modes made there belong
    // to the state that must stay.
    Tree before = Snapshot(dir);
    Result r = RunTool(dir, {}, c.input, c.unprivileged);
    EXPECT_EQ(r.exitCode, 1);
    // The whole head is expected even on failure: both prompts and the copy message are printed
    // before the error over a file is reported.
    EXPECT_EQ(r.out, dialogue::Head());
    EXPECT_EQ(r.err, c.err);
    // This covers contents and modes, so an older n.wad must keep its bytes when the original
    // turns out to be missing.
    EXPECT_TRUE(Snapshot(dir) == before);
  }
}

// ---- Where the result goes -----------------------------------------------

struct TargetCase {
  const char* what;
  std::function<void(const fs::path&)> setUp;
  std::string input;
  // For a link this is the file it points to, not the name given as the answer.
  std::string resultFile;  // holds the result afterwards
  std::function<void(const fs::path&)> check;
  bool unprivileged;
};

TEST_F(EndToEnd, TheResultReplacesTheNewPwadWhole) {
  auto noCheck = [](const fs::path&) {};
  const TargetCase cases[] = {
      {"read-only original, ordinary user",
       [](const fs::path& d) {
         // Mode 0444: the original need only be readable, and the run must neither ask for write
         // access nor change the mode.
         fs::permissions(d / "o.wad", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       "o.wad n.wad\n", "n.wad",
       [](const fs::path& d) {
         // The run truly was an ordinary user's: the result is that user's.
         struct stat st;
         ASSERT_EQ(::stat((d / "n.wad").c_str(), &st), 0);
         // When the tests run as root, the tool ran as nobody, and the new file must belong to
         // that user; otherwise the owner is whoever runs the tests.
         EXPECT_EQ(st.st_uid, ::geteuid() == 0 ? nobody : ::geteuid());
         EXPECT_TRUE(ReadFile(d / "o.wad") == Sample("WALL1"));
         EXPECT_EQ(fs::status(d / "o.wad").permissions(),
                   fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       true},
      {"an older, longer file under the new name",
       [](const fs::path& d) { WriteFile(d / "n.wad", Repeat(Name8("WALL1") + "older bytes", 500)); }, "o.wad n.wad\n",
       "n.wad", noCheck, false},
      {"the permissions of an older file are kept",
       [](const fs::path& d) {
         WriteFile(d / "n.wad", "older");
         // Mode 0606 is not what a usual umask gives a new file, so finding it afterwards shows
         // that it was carried over from the older file.
         fs::permissions(d / "n.wad", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                          fs::perms::others_write);
       },
       "o.wad n.wad\n", "n.wad",
       [](const fs::path& d) {
         EXPECT_EQ(fs::status(d / "n.wad").permissions(),
                   fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read | fs::perms::others_write);
       },
       false},
      {"a symbolic link as the new name",
       [](const fs::path& d) {
         fs::create_directory(d / "sub");
         WriteFile(d / "sub" / "real.wad", "older");
         // The target is relative to the folder of the link, so it has to be resolved from there.
         // The result must go to sub/real.wad.
         fs::create_symlink("sub/real.wad", d / "link.wad");
       },
       "o.wad link.wad\n", "sub/real.wad",
       [](const fs::path& d) {
         // The link must still be a link with the same target: the new file may not take the place
         // of the link itself. The list of names then shows that nothing else was made in either
         // folder.
         EXPECT_TRUE(fs::is_symlink(d / "link.wad"));
         EXPECT_EQ(fs::read_symlink(d / "link.wad"), fs::path("sub/real.wad"));
         EXPECT_EQ(Names(Snapshot(d)), (std::set<std::string>{"link.wad", "o.wad", "sub", "sub/real.wad", "text.dat"}));
       },
       false},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = Fresh();
    WriteFile(dir / "o.wad", Sample("WALL1"));
    WriteFile(dir / "text.dat", "WALL1=WALL2.\r\n");
    c.setUp(dir);
    Result r = RunTool(dir, {}, c.input, c.unprivileged);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, DialogueOut({PairLine("WALL1", "WALL2", 3)}, 3));
    EXPECT_EQ(r.err, "");
    // An exact comparison also shows that nothing is left of the tail of an older, longer file.
    EXPECT_TRUE(ReadFile(dir / c.resultFile) == Sample("WALL2"));
    c.check(dir);
  }
}

// ---- The list ---------------------------------------------------------------

struct ListCase {
  const char* what;
  std::string list;  // text.dat; absent when empty and missingList
  // Tells a missing text.dat from an empty one, as both have an empty list here.
  bool missingList;
  int exitCode;
  std::vector<std::string> pairLines;
  std::uint64_t count;
  std::string err;
};

TEST_F(EndToEnd, TheListDecidesThePairs) {
  const ListCase cases[] = {
      {"a name of 9 characters", "WALL1=WALL2.\r\nTOOLONGXX=WALL3.\r\n", false, 1, {}, 0,
       "tolvek: text.dat: line 2: the old name is longer than 8 characters: \"TOOLONGXX\"...\n"},
      {"a new name of 9 characters", "WALL1=WALL2.\r\nWALL2=WALL1.\r\nWALL2=TOOLONGXX.\r\n", false, 1, {}, 0,
       "tolvek: text.dat: line 3: the new name is longer than 8 characters: \"TOOLONGXX\"...\n"},
      {"a line end where the '=' should be", "WALL1=WALL2.\r\nTOOLONGX\r\nWALL1=WALL3.\r\n", false, 1, {}, 0,
       "tolvek: text.dat: line 2: no '=' before the line end: \"TOOLONGX\"; write each entry as OLD=NEW. and a line "
       "end\n"},
      {"a blank where the '=' should be", "STARTAN3 BRICK7\r\n", false, 1, {}, 0,
       "tolvek: text.dat: line 1: no '=' before the line end: \"STARTAN3 BRICK7\"; write each entry as OLD=NEW. and a "
       "line end\n"},
      {"a line end where the '.' should be", "WALL1=WALL2\r\n", false, 1, {}, 0,
       "tolvek: text.dat: line 1: no '.' before the line end: \"WALL1=WALL2\"; write each entry as OLD=NEW. and a line "
       "end\n"},
      {"no text.dat", "", true, 1, {}, 0, "tolvek: text.dat: No such file or directory\n"},
      {"an empty line between entries", "WALL1=WALL2.\r\n\r\nFLAT1=FLAT2.\r\n", false, 1, {}, 0,
       "tolvek: text.dat: line 2: an empty line, which runs into the entry \"FLAT1=FLAT2.\" of line 3 (its line end "
       "would begin the old name); remove the empty line\n"},
      // A name found nowhere says when its other-case form occurs (WALL1
      // stands in the directory, PNAMES and TEXTURE1; wall1 once in EXTRA).
      {"names found nowhere in the other case", "Wall1=WALL3.\r\nWALL1=WALL2.\r\n1234=5678.\r\n", false, 0,
       {PairLine("Wall1", "WALL3", 0), PairLine("WALL1", "WALL2", 3), PairLine("1234", "5678", 0)}, 3,
       "tolvek: o.wad: warning: Wall1 (line 1 of text.dat) is found nowhere; WALL1 occurs 3 times: names are matched "
       "with their case\n"
       "tolvek: o.wad: warning: 1234 (line 3 of text.dat) is found nowhere\n"},
      {"a lower-case form that occurs once", "WALL1=WALL2.\r\nWALL2=WALL2.\r\nWALL9=X.\r\nWALL1=X.\r\n", false, 0,
       {PairLine("WALL1", "WALL2", 3), PairLine("WALL2", "WALL2", 3), PairLine("WALL9", "X", 0), PairLine("WALL1", "X", 0)}, 6,
       "tolvek: o.wad: warning: WALL9 (line 3 of text.dat) is found nowhere\n"
       "tolvek: o.wad: warning: WALL1 (line 4 of text.dat) is found nowhere; wall1 occurs once: names are matched with "
       "their case\n"},
      {"empty lines after the last entry", "WALL1=WALL2.\r\n\r\n\r\n", false, 0, {PairLine("WALL1", "WALL2", 3)}, 3, ""},
      {"nothing after the last entry's '.'", "WALL1=WALL2.\r\nFLAT1=FLAT2.", false, 0, {PairLine("WALL1", "WALL2", 3)}, 3,
       "tolvek: text.dat: warning: line 2: nothing follows the \".\" of the last entry, so it is not applied; end the list "
       "with a line end\n"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = Fresh();
    WriteFile(dir / "o.wad", Sample("WALL1"));
    if (!c.missingList) WriteFile(dir / "text.dat", c.list);
    Result r = RunTool(dir, {}, "o.wad n.wad\n");
    EXPECT_EQ(r.exitCode, c.exitCode);
    // On failure the output ends after the head: no pair line is printed for the good entries
    // before the bad one.
    EXPECT_EQ(r.out, c.exitCode == 0 ? DialogueOut(c.pairLines, c.count) : dialogue::Head());
    EXPECT_EQ(r.err, c.err);
    if (c.exitCode == 0) {
      // Each succeeding case includes WALL1=WALL2 and has no other pair that changes the bytes, so
      // one expected file serves them all.
      EXPECT_TRUE(ReadFile(dir / "n.wad") == Sample("WALL2"));
    } else {
      EXPECT_FALSE(fs::exists(dir / "n.wad"));
    }
  }
}

// The other-case count reads the whole original, across its blocks: an
// occurrence at the start, one across each place where a read might end,
// one at the very end.
TEST_F(EndToEnd, OtherCaseCountSeesEveryOccurrence) {
  fs::path dir = Fresh();
  const std::string name = "WALL1\0\0\0"s;
  // Two neighbouring bytes of the pattern are never equal, so it cannot hold the NUL padding of
  // the name by chance, and only the five occurrences placed below can be counted.
  std::string bytes = Pattern(3 * 65536);
  // With 8 bytes to a name, the offsets 61437, 65531 and 122879 make it lie across 61440, 65536
  // and 122880, with 3, 5 and 1 bytes before the edge. The first and last offsets touch the two
  // ends of the file.
  for (std::size_t at : {std::size_t{0}, std::size_t{61440 - 3}, std::size_t{65536 - 5}, std::size_t{122880 - 1},
                         bytes.size() - 8})
    bytes.replace(at, 8, name);
  WriteFile(dir / "o.wad", bytes);
  WriteFile(dir / "list.txt", "wall1=X.\n");
  // A dry run without pair lines is enough, as only the warning on stderr matters here. The list
  // names wall1, which is not in the file, so the tool looks for its other-case form.
  Result r = RunTool(dir, {"-n", "-q", "-l", "list.txt", "o.wad"}, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "tolvek: o.wad: warning: wall1 (line 1 of list.txt) is found nowhere; WALL1 occurs 5 times: names are "
                   "matched with their case\n");

  // Blocks with more such windows than a block's scan holds at once, and runs
  // of one letter, whose windows overlap, across blocks.
  std::string dense = std::string(100000, 'A');
  for (int i = 0; i < 20000; ++i) dense += name;
  dense += std::string(50000, 'A');
  auto occurrences = [&dense](const std::string& form) {
    std::int64_t n = 0;
    // Counts at every offset, so overlapping windows count separately, unlike replacements, which
    // skip 8 bytes after a hit. A run of 100000 letters holds 99993 windows and one of 50000 holds
    // 49993, so AAAAAAAA must be reported 149986 times, and WALL1 20000 times.
    for (std::size_t at = 0; at + 8 <= dense.size(); ++at) n += dense.compare(at, 8, form) == 0;
    return std::to_string(n);
  };
  WriteFile(dir / "o.wad", dense);
  WriteFile(dir / "list.txt", "wall1=X.\naaaaaaaa=Y.\n");
  r = RunTool(dir, {"-n", "-q", "-l", "list.txt", "o.wad"}, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "tolvek: o.wad: warning: wall1 (line 1 of list.txt) is found nowhere; WALL1 occurs " +
                       occurrences(name) + " times: names are matched with their case\n"
                       "tolvek: o.wad: warning: aaaaaaaa (line 2 of list.txt) is found nowhere; AAAAAAAA occurs " +
                       occurrences("AAAAAAAA") + " times: names are matched with their case\n");
}

// The list is read whole before any work, so it may come from standard
// input or a pipe; the dialogue, which reads standard input itself, may not
// take it from there.
TEST_F(EndToEnd, TheListMayComeFromStandardInputOrAPipe) {
  fs::path dir = Fresh();
  WriteFile(dir / "o.wad", Sample("WALL1"));
  // The warning must call the list "standard input", as there is no file name to show. The pair
  // found nowhere is only a warning, and the exit code stays 0.
  Result in = RunTool(dir, {"-l", "-", "o.wad", "n.wad"}, "WALL1=WALL2.\nNOSUCH=X.\n");
  EXPECT_EQ(in.exitCode, 0);
  EXPECT_EQ(in.out, PairLine("WALL1", "WALL2", 3) + "\n" + PairLine("NOSUCH", "X", 0) + "\nReplaced 3 Strings.\n");
  EXPECT_EQ(in.err, "tolvek: o.wad: warning: NOSUCH (line 2 of standard input) is found nowhere\n");
  EXPECT_TRUE(ReadFile(dir / "n.wad") == Sample("WALL2"));

  Result bad = RunTool(dir, {"-l", "-", "o.wad", "m.wad"}, "WALL1 WALL2\n");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "tolvek: standard input: line 1: no '=' before the line end: \"WALL1 WALL2\"; write each entry as "
                     "OLD=NEW. and a line end\n");
  // A bad list from standard input fails before any output file is made, as it does from a file.
  EXPECT_FALSE(fs::exists(dir / "m.wad"));

  // A FIFO: the tool waits for its writer and reads to the end.
  fs::path fifo = dir / "list.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread;
  // in this thread the tool would not be started.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "WALL1=WALL2.\n"; });
  Result piped = RunTool(dir, {"-q", "-l", fifo.string(), "o.wad", "p.wad"}, "");
  // The tool has ended by now and the writer has had its reader, so the join comes back, and the
  // thread must be joined before its object is destroyed.
  writer.join();
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, "Replaced 3 Strings.\n");
  EXPECT_TRUE(ReadFile(dir / "p.wad") == Sample("WALL2"));

  Result folder = RunTool(dir, {"-l", dir.string(), "o.wad", "q.wad"}, "");
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_EQ(folder.err, "tolvek: " + dir.string() + ": Is a directory\n");

  // A wrong combination of options ends with exit code 2, not 1, and is found before the banner:
  // stdout stays empty.
  Result dialogue = RunTool(dir, {"-l", "-"}, "o.wad r.wad\n");
  EXPECT_EQ(dialogue.exitCode, 2);
  EXPECT_EQ(dialogue.err, "tolvek: -l - needs the file names on the command line: the dialogue reads its answers "
                          "from standard input\nTry 'tolvek --help' for more information.\n");
  EXPECT_EQ(dialogue.out, "");
}

TEST_F(EndToEnd, UnreadableListIsAFailure) {
  fs::path dir = Fresh();
  WriteFile(dir / "o.wad", Sample("WALL1"));
  WriteFile(dir / "text.dat", "WALL1=WALL2.\r\n");
  // The owner is refused too, and the run below is unprivileged, because root could read the list
  // whatever its mode.
  fs::permissions(dir / "text.dat", fs::perms::none);
  Result r = RunTool(dir, {}, "o.wad n.wad\n", true);
  EXPECT_EQ(r.exitCode, 1);
  // The list is opened only after both answers are in, so the prompts appear before the failure.
  EXPECT_EQ(r.out, dialogue::Head());
  EXPECT_EQ(r.err, "tolvek: text.dat: Permission denied\n");
  EXPECT_FALSE(fs::exists(dir / "n.wad"));
}

struct MatchCase {
  const char* what;
  std::string original;
  std::string list;
  std::string result;
  std::vector<std::string> pairLines;
  std::uint64_t count;
};

TEST_F(EndToEnd, NamesAreMatchedAsEightBytes) {
  const std::string a = Name8("AAA"), b = Name8("BBB"), c = Name8("CCC");
  // The pairs work one after another on what the earlier ones left. With AAA BBB AAA, "X to Y,
  // then Y to Z" makes 2 replacements and then finds 3 BBB, so all become CCC; in the other order
  // only the one old BBB becomes CCC. In the case with the Qs, the first pair turns the last Q
  // into W, and that W and the bytes after it form WALL1 for the second pair. The 40000
  // replacements go beyond a signed 16-bit count.
  const MatchCase cases[] = {
      {"NUL padding and case count", "x" + Name8("WALL1") + "WALL10\0\0WALL1 \0\0wall1\0\0\0"s,
       "WALL1=WALL2.\n", "x" + Name8("WALL2") + "WALL10\0\0WALL1 \0\0wall1\0\0\0"s, {PairLine("WALL1", "WALL2", 1)}, 1},
      {"X to Y, then Y to Z", a + b + a, "AAA=BBB.\nBBB=CCC.\n", c + c + c,
       {PairLine("AAA", "BBB", 2), PairLine("BBB", "CCC", 3)}, 5},
      {"Y to Z, then X to Y", a + b + a, "BBB=CCC.\nAAA=BBB.\n", b + c + b,
       {PairLine("BBB", "CCC", 1), PairLine("AAA", "BBB", 2)}, 3},
      {"P P Q R S T U V W", "xPPQRSTUVWy", "PQRSTUVW=ABCDEFGH.\n", "xPABCDEFGHy", {PairLine("PQRSTUVW", "ABCDEFGH", 1)}, 1},
      {"16 Z", std::string(16, 'Z'), "ZZZZZZZZ=YYYYYYYY.\n", std::string(16, 'Y'), {PairLine("ZZZZZZZZ", "YYYYYYYY", 2)}, 2},
      {"15 Z", std::string(15, 'Z'), "ZZZZZZZZ=YYYYYYYY.\n", std::string(8, 'Y') + std::string(7, 'Z'),
       {PairLine("ZZZZZZZZ", "YYYYYYYY", 1)}, 1},
      {"an occurrence made across the bytes of an earlier one", "QQQQQQQQ" + "ALL1\0\0\0"s,
       "QQQQQQQQ=QQQQQQQW.\nWALL1=WALL2.\n", "QQQQQQQ" + Name8("WALL2"),
       {PairLine("QQQQQQQQ", "QQQQQQQW", 1), PairLine("WALL1", "WALL2", 1)}, 2},
      {"the last 8 bytes, and a file that ends inside a name", Name8("WALL1") + "WALL1\0\0"s, "WALL1=WALL2.\n",
       Name8("WALL2") + "WALL1\0\0"s, {PairLine("WALL1", "WALL2", 1)}, 1},
      {"old name equal to new name", Name8("WALL1") + Name8("WALL1"), "WALL1=WALL1.\n", Name8("WALL1") + Name8("WALL1"),
       {PairLine("WALL1", "WALL1", 2)}, 2},
      {"more than 32,767 replacements", Repeat(Name8("BIGNAME") + "x", 40000), "BIGNAME=SMALL.\n",
       Repeat(Name8("SMALL") + "x", 40000), {PairLine("BIGNAME", "SMALL", 40000)}, 40000},
  };
  for (const MatchCase& m : cases) {
    SCOPED_TRACE(m.what);
    fs::path dir = Fresh();
    WriteFile(dir / "o.wad", m.original);
    WriteFile(dir / "text.dat", m.list);
    Result r = RunTool(dir, {}, "o.wad n.wad\n");
    EXPECT_EQ(r.exitCode, 0);
    // The number of dots in each pair line is checked as well, so the case with 40000 replacements
    // expects a line with 40000 dots.
    EXPECT_EQ(r.out, DialogueOut(m.pairLines, m.count));
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadFile(dir / "n.wad") == m.result);
  }
}

// ---- A real IWAD with 200 of its own names --------------------------------

// The 8-byte name fields of a WAD, by kind: lump names, PNAMES, TEXTURE1 and
// the texture and flat fields of every SIDEDEFS and SECTORS lump.
std::vector<std::vector<std::string>> NameFields(const std::string& wad) {
  // The five kinds are, in order, lump names, PNAMES entries, TEXTURE1 names, SIDEDEFS textures
  // and SECTORS flats. A name appears as often as it is used; the caller drops the repeats.
  std::vector<std::vector<std::string>> kinds(5);
  // The WAD header holds the number of lumps at byte 4 and the place of the directory at byte 8.
  // Each directory entry has 16 bytes: offset, size and the 8-byte name.
  std::uint32_t count = GetLe32(wad, 4), table = GetLe32(wad, 8);
  for (std::uint32_t i = 0; i < count && table + 16 * (i + 1) <= wad.size(); ++i) {
    std::size_t entry = table + 16 * i;
    std::uint32_t at = GetLe32(wad, entry), size = GetLe32(wad, entry + 4);
    std::string name = wad.substr(entry + 8, 8);
    kinds[0].push_back(name);
    // A lump that would reach past the end of the file gives its name but no fields.
    if (at + size > wad.size()) continue;
    std::string lump = wad.substr(at, size);
    std::string shown = Shown(name);
    if (shown == "PNAMES") {
      // The lump begins with a 4-byte count, followed by names of 8 bytes each; the second
      // condition stops at the end of the lump if the count is too high.
      for (std::uint32_t k = 0; k < GetLe32(lump, 0) && 4 + 8 * (k + 1) <= lump.size(); ++k) kinds[1].push_back(lump.substr(4 + 8 * k, 8));
    } else if (shown == "TEXTURE1") {
      for (std::uint32_t k = 0; k < GetLe32(lump, 0); ++k) {
        // After the count comes a table of offsets from the start of the lump, one for each
        // texture; the texture's name is the first thing in its record.
        std::uint32_t record = GetLe32(lump, 4 + 4 * k);
        if (record + 8 <= lump.size()) kinds[2].push_back(lump.substr(record, 8));
      }
    } else if (shown == "SIDEDEFS") {
      // A sidedef has 30 bytes, with its three texture names at 4, 12 and 20; an incomplete record
      // at the end is left out.
      for (std::size_t r = 0; r + 30 <= lump.size(); r += 30)
        for (std::size_t f : {4, 12, 20}) kinds[3].push_back(lump.substr(r + f, 8));
    } else if (shown == "SECTORS") {
      // A sector has 26 bytes, with the floor flat at 4 and the ceiling flat at 12.
      for (std::size_t r = 0; r + 26 <= lump.size(); r += 26)
        for (std::size_t f : {4, 12}) kinds[4].push_back(lump.substr(r + f, 8));
    }
  }
  return kinds;
}

// A field the list can name: printable characters other than "=" and ".",
// then only NULs.
bool Listable(const std::string& field) {
  std::string shown = Shown(field);
  // Bytes after the first NUL that are not NUL themselves rule a field out: a list entry is padded
  // with NULs and so would not match it byte for byte. An empty name is ruled out as well.
  if (shown.empty() || field.find_first_not_of('\0', shown.size()) != std::string::npos) return false;
  // "=" and "." end the two halves of a list entry, so a name that contains one could not be
  // written in the list that this test makes.
  return std::all_of(shown.begin(), shown.end(), [](char ch) { return ch > ' ' && ch < 127 && ch != '=' && ch != '.'; });
}

TEST_F(EndToEnd, RealIwadWithTwoHundredNames) {
  if (!fs::exists(freedoom2)) GTEST_SKIP() << freedoom2 << " is not installed";
  std::string wad = ReadFile(freedoom2).value_or("");
  auto kinds = NameFields(wad);
  // Names taken in turn from each kind, each once.
  std::vector<std::string> olds;
  // Holds the fields chosen so far from all kinds, so a name that is both a lump name and a PNAMES
  // entry is taken once.
  std::set<std::string> taken;
  std::vector<std::size_t> next(kinds.size(), 0);
  // Each round takes at most one new name from each kind, so the large kinds do not crowd out the
  // small ones. more is set when a kind still had a field to look at; a round in which all kinds
  // are used up ends the loop.
  for (bool more = true; more && olds.size() < 200;) {
    more = false;
    for (std::size_t k = 0; k < kinds.size() && olds.size() < 200; ++k) {
      while (next[k] < kinds[k].size()) {
        const std::string& field = kinds[k][next[k]++];
        more = true;
        // The name is entered in taken only if it can be listed, and second is false when it was
        // there already; in both cases the inner loop goes on to the kind's next field.
        if (Listable(field) && taken.insert(field).second) {
          olds.push_back(field);
          break;
        }
      }
    }
  }
  ASSERT_EQ(olds.size(), 200u);
  // Most get a name of their own; some get the next pair's old name, so that
  // pass sees what this one wrote.
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string list;
  for (std::size_t i = 0; i < olds.size(); ++i) {
    std::string own = "ZQ" + std::to_string(1000 + i);
    // Pairs 3, 10, 17 and so on write the old name of the pair after them, 28 in all, so their
    // replacements are replaced again by the next pass. The others write ZQ1000, ZQ1001 and so on;
    // the last index is kept from reaching past the end.
    std::string to = i % 7 == 3 && i + 1 < olds.size() ? olds[i + 1] : Name8(own);
    pairs.emplace_back(olds[i], to);
    list += Shown(olds[i]) + "=" + Shown(to) + ".\r\n";
  }
  std::string expected = wad;
  // ChainedReplace changes expected in place and gives the count of each pair, so both the file
  // and the printed dots are checked against a separate computation.
  std::vector<std::size_t> counts = ChainedReplace(expected, pairs);
  std::vector<std::string> lines;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    lines.push_back(PairLine(Shown(pairs[i].first), Shown(pairs[i].second), counts[i]));
    total += counts[i];
  }

  fs::path dir = Fresh();
  WriteFile(dir / "text.dat", list);
  Result r = RunTool(dir, {freedoom2, "fd2.wad"}, "");
  EXPECT_EQ(r.exitCode, 0);
  // Hits outside name fields are pointed out, and nothing else is said.
  const std::string warning = "tolvek: " + freedoom2 + ": warning: ";
  for (std::size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1)
    EXPECT_TRUE(r.err.compare(at, warning.size(), warning) == 0) << r.err.substr(at, r.err.find('\n', at) - at);
  // EXPECT_TRUE with a short message is used here because EXPECT_EQ would print all the lines with
  // their thousands of dots on failure.
  EXPECT_TRUE(r.out == CommandOut(lines, total)) << "got the summary " << r.out.substr(r.out.rfind("Replaced"));
  EXPECT_GT(total, 10000u);  // the case is only as strong as the names it hits
  std::string result = ReadFile(dir / "fd2.wad").value_or("");
  // The sizes must agree first: this form of std::mismatch takes no end for expected and would
  // read past it if the result were longer.
  ASSERT_EQ(result.size(), expected.size());
  auto mismatch = std::mismatch(result.begin(), result.end(), expected.begin());
  EXPECT_TRUE(mismatch.first == result.end()) << "first difference at byte " << (mismatch.first - result.begin());
}

// ---- The command line -----------------------------------------------------

TEST_F(EndToEnd, CommandLineGivesTheSameResultAsTheDialogue) {
  const std::string list = "WALL1=WALL2.\r\nWALL2=WALL3.\r\n";
  // The second pair renames the 3 names that the first one wrote, so both lines show 3 dots, the
  // total is 6 and the file ends up with WALL3.
  const std::vector<std::string> lines = {PairLine("WALL1", "WALL2", 3), PairLine("WALL2", "WALL3", 3)};
  struct Form {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string out;
  };
  const Form forms[] = {
      {"dialogue", {}, "o.wad n.wad\n", DialogueOut(lines, 6)},
      {"ORIGINAL NEW", {"o.wad", "n.wad"}, "", CommandOut(lines, 6)},
      {"-l LIST ORIGINAL NEW", {"-l", "pairs.txt", "o.wad", "n.wad"}, "", CommandOut(lines, 6)},
      {"--list=LIST ORIGINAL NEW", {"--list=pairs.txt", "o.wad", "n.wad"}, "", CommandOut(lines, 6)},
      {"--list LIST, then the dialogue", {"--list", "pairs.txt"}, "o.wad n.wad\n", DialogueOut(lines, 6)},
      {"-- before a name that begins with '-'", {"--", "-x.wad", "n.wad"}, "", CommandOut(lines, 6)},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.what);
    fs::path dir = Fresh();
    // Only the form with "--" uses -x.wad, so the original is created under the name that the form
    // gives.
    bool dashName = std::find(f.args.begin(), f.args.end(), "-x.wad") != f.args.end();
    WriteFile(dir / (dashName ? "-x.wad" : "o.wad"), Sample("WALL1"));
    bool ownList = std::find(f.args.begin(), f.args.end(), "pairs.txt") != f.args.end() ||
                   std::find(f.args.begin(), f.args.end(), "--list=pairs.txt") != f.args.end();
    WriteFile(dir / (ownList ? "pairs.txt" : "text.dat"), list);
    // A decoy: if the tool read text.dat in spite of the option, WALL1 would become OTHER and the
    // comparison of the result would fail.
    if (ownList) WriteFile(dir / "text.dat", "WALL1=OTHER.\r\n");  // not read
    Result r = RunTool(dir, f.args, f.input);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, f.out);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadFile(dir / "n.wad") == Sample("WALL3"));
  }
}

// The fields mode reads a name field up to its first NUL, as engines do: a
// field with bytes after the NUL is renamed whole by the pair of its name,
// unless an old name with those very bytes comes first; other fields keep
// every byte. Thousands of sectors span many blocks of the reading, with
// fields across their edges.
TEST_F(EndToEnd, FieldsModeReadsANameUpToItsNul) {
  using Sectors = std::vector<std::pair<std::string, std::string>>;  // floor, ceiling: 8 bytes each
  auto wad = [](const Sectors& sectors) {
    Bytes records;
    for (const auto& [floor, ceiling] : sectors) records += wad_builder::Sector(floor, ceiling);
    return wad_builder::Build({{"MAP01", ""}, {"THINGS", Bytes(10, '\0')}, {"SECTORS", records}}).bytes;
  };
  // The name, its NUL, then `after` in each byte left.
  auto junk = [](const std::string& name, char after) { return name + '\0' + std::string(7 - name.size(), after); };
  Sectors many, manyAfter;
  // Each name begins with the next shorter one, so a match on the beginning of a field alone would
  // rename RFLAT1 by the pair of RF or R.
  const std::string renamed[] = {"RFLAT1", "RF", "R"};
  for (int i = 0; i < 20000; ++i) {
    // The three names and ten digits change from sector to sector, so the same name occurs with
    // different bytes after its NUL. CEIL is in no list and must keep its trailing x bytes.
    many.push_back({junk(renamed[i % 3], static_cast<char>('0' + i % 10)), junk("CEIL", 'x')});
    // A renamed field is expected with NULs after the new name: nothing of the old bytes may
    // remain behind it.
    manyAfter.push_back({Name8(renamed[i % 3] == "RFLAT1" ? "NEWFLAT" : "NEW" + renamed[i % 3]), junk("CEIL", 'x')});
  }
  struct Case {
    std::string what;
    Sectors before;
    std::string list;
    std::vector<std::string> mode;
    Sectors after;
  };
  // In "pairs in turn", A becomes B by the first pair and then C by the second, together with the
  // B that was there. For the field RF with 8s, the pair that comes first in the list wins: with
  // the exact old name first it becomes EXACT and only the one with 9s becomes OTHER; with
  // RF=OTHER first both become OTHER. The last case has no mode option, so a field with bytes
  // after its NUL is not matched at all.
  const std::vector<Case> cases{
      {"many blocks", many, "RFLAT1=NEWFLAT.\nRF=NEWRF.\nR=NEWR.\n", {"--fields-only"}, manyAfter},
      {"--only keeps the kinds", many, "RFLAT1=NEWFLAT.\nRF=NEWRF.\nR=NEWR.\n", {"--only=flats"}, manyAfter},
      {"a kind left alone keeps its bytes", many, "RFLAT1=NEWFLAT.\nRF=NEWRF.\nR=NEWR.\n", {"--only=textures"}, many},
      {"pairs in turn", {{junk("A", '9'), junk("B", '9')}}, "A=B.\nB=C.\n", {"--fields-only"}, {{Name8("C"), Name8("C")}}},
      {"the exact old name first", {{junk("RF", '8'), junk("RF", '9')}}, "RF\0" "88888=EXACT.\nRF=OTHER.\n"s,
       {"--fields-only"}, {{Name8("EXACT"), Name8("OTHER")}}},
      {"the name first", {{junk("RF", '8'), junk("RF", '9')}}, "RF=OTHER.\nRF\0" "88888=EXACT.\n"s,
       {"--fields-only"}, {{Name8("OTHER"), Name8("OTHER")}}},
      {"blind mode is byte-exact", {{junk("RF", '8'), Name8("RF")}}, "RF=OTHER.\n", {}, {{junk("RF", '8'), Name8("OTHER")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = Fresh();
    WriteFile(dir / "o.wad", wad(c.before));
    WriteFile(dir / "text.dat", c.list);
    std::vector<std::string> args = c.mode;
    args.push_back("o.wad");
    args.push_back("n.wad");
    Result r = RunTool(dir, args, "");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole WAD is compared, so the header, the directory and the other lumps must come
    // through unchanged too.
    EXPECT_TRUE(ReadFile(dir / "n.wad") == wad(c.after));
  }
}

TEST_F(EndToEnd, DryRunAndQuiet) {
  const std::string warning =
      "tolvek: text.dat: warning: line 2: nothing follows the \".\" of the last entry, so it is not applied; end the list "
      "with a line end\n";
  struct Form {
    const char* what;
    std::vector<std::string> args;
    std::string list;
    std::string out;
    std::string err;
    bool writes;
  };
  const std::string done = DryOut({PairLine("WALL1", "WALL2", 3)}, 3);
  // In the two cases with a warning, WALL2=WALL3. has no line end and is not applied, so the count
  // stays 3 and the names stay WALL2. Quiet runs drop the pair lines but keep both the summary and
  // the warning.
  const Form forms[] = {
      {"--dry-run ORIGINAL NEW", {"--dry-run", "o.wad", "n.wad"}, "WALL1=WALL2.\n", done, "", false},
      {"-n ORIGINAL", {"-n", "o.wad"}, "WALL1=WALL2.\n", done, "", false},
      {"-n with a list warning", {"-n", "o.wad"}, "WALL1=WALL2.\nWALL2=WALL3.", done, warning, false},
      {"-q", {"-q", "o.wad", "n.wad"}, "WALL1=WALL2.\n", "Replaced 3 Strings.\n", "", true},
      {"--quiet with a list warning", {"--quiet", "o.wad", "n.wad"}, "WALL1=WALL2.\nWALL2=WALL3.", "Replaced 3 Strings.\n",
       warning, true},
      {"-nq", {"-nq", "o.wad", "n.wad"}, "WALL1=WALL2.\n", "Would replace 3 Strings (--dry-run: nothing written).\n", "", false},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.what);
    fs::path dir = Fresh();
    WriteFile(dir / "o.wad", Sample("WALL1"));
    WriteFile(dir / "text.dat", f.list);
    // A bystander that no form names; the final comparison would show any change to it.
    WriteFile(dir / "older.wad", "older");
    Tree before = Snapshot(dir);
    Result r = RunTool(dir, f.args, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, f.out);
    EXPECT_EQ(r.err, f.err);
    Tree after = Snapshot(dir);
    if (f.writes) {
      EXPECT_TRUE(after["n.wad"].content == Sample("WALL2"));
      // The new file is checked on its own and then taken out, so that all else can be compared
      // with the state before the run.
      after.erase("n.wad");
    }
    EXPECT_TRUE(after == before);
  }
  // A dry run leaves an older file under the new name as it was.
  fs::path dir = Fresh();
  WriteFile(dir / "o.wad", Sample("WALL1"));
  WriteFile(dir / "text.dat", "WALL1=WALL2.\n");
  WriteFile(dir / "n.wad", "older");
  // Here the new name exists already, so the dry run must neither replace it nor change its mode.
  Tree before = Snapshot(dir);
  Result r = RunTool(dir, {"-n", "o.wad", "n.wad"}, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, done);
  EXPECT_TRUE(Snapshot(dir) == before);
}

TEST_F(EndToEnd, HelpVersionAndWrongUsage) {
  fs::path dir = Fresh();
  WriteFile(dir / "o.wad", Sample("WALL1"));
  WriteFile(dir / "text.dat", "WALL1=WALL2.\n");
  // One snapshot serves all runs of this test: none of them may write anything, and the comparison
  // at the very end covers them together.
  Tree before = Snapshot(dir);

  Result help = RunTool(dir, {"--help"}, "");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Usage: tolvek "));
  EXPECT_TRUE(help.out.ends_with("\n"));
  // The help ends its lines with LF alone, unlike the dialogue with its CR LF.
  EXPECT_EQ(help.out.find('\r'), std::string::npos);
  for (const char* option : {"-l, --list=FILE", "-n, --dry-run", "-q, --quiet", "-h, --help", "-V, --version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  Result h = RunTool(dir, {"-h"}, "");
  EXPECT_EQ(h.exitCode, 0);
  EXPECT_EQ(h.out, help.out);

  for (const char* v : {"--version", "-V"}) {
    SCOPED_TRACE(v);
    Result version = RunTool(dir, {v}, "");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.err, "");
    // The GNU form: name and version, the copyright, the licence, no warranty.
    EXPECT_TRUE(version.out.starts_with("tolvek ") && version.out.size() > 8);
    EXPECT_NE(version.out.find("\nCopyright (C) "), std::string::npos);
    EXPECT_NE(version.out.find("\nLicense GPL-2.0-or-later: GNU GPL version 2 or later "
                               "<https://gnu.org/licenses/gpl.html>\n"),
              std::string::npos);
    EXPECT_TRUE(version.out.ends_with("\nThis is free software: you are free to change and redistribute it.\n"
                                      "There is NO WARRANTY, to the extent permitted by law.\n"));
  }
  // Output that cannot be written is a failure, even of --help and --version.
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    // Standard output is set up so that writing to it fails for lack of space. The tool has to
    // notice the failed write before it exits and report it with exit code 1.
    Result full = child_process::RunProgram(
        TOLVEK_BINARY, {.args = {option}, .dir = dir, .output = child_process::Output::full});
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "tolvek: standard output: No space left on device\n");
  }

  struct UsageCase {
    std::vector<std::string> args;
    std::string hint;
  };
  // An unfinished long option is refused when it fits more than one, as --f does. In -w=all the
  // letters are read one by one, so the "=" is reported as the unknown option, and a control
  // character is shown in the message as \x02 and not printed raw.
  const UsageCase cases[] = {
      {{"-x", "o.wad", "n.wad"}, "unknown option '-x'"},
      {{"--bogus", "o.wad", "n.wad"}, "unknown option '--bogus'"},
      {{"--strict=yes", "o.wad", "n.wad"}, "option '--strict' doesn't allow an argument"},
      {{"--version=3"}, "option '--version' doesn't allow an argument"},
      {{"--f", "o.wad", "n.wad"}, "option '--f' is ambiguous; possibilities: '--fields-only' '--force'"},
      {{"-w=all", "o.wad", "n.wad"}, "unknown option '-=' in '-w=all'"},
      {{"--\x02", "o.wad", "n.wad"}, "unknown option '--\\x02'"},
      {{"o.wad", "n.wad", "-l"}, "option '-l' needs an argument"},
      {{"o.wad", "n.wad", "--list"}, "option '--list' needs an argument"},
      {{"o.wad", "n.wad", "third.wad"}, "too many file names"},
      {{"o.wad"}, "the name of the new pwad is missing"},
      {{"--clashes", "--base=b.wad"}, "--clashes needs the name of the pwad"},
      {{"--clashes", "--base=b.wad", "o.wad", "n.wad"},
       "--clashes with several pwads writes a list for each into a folder: give it with -l FOLDER"},
      {{"--clashes", "--base=b.wad", "-l", "-", "o.wad", "n.wad"},
       "--clashes with several pwads writes a list for each into a folder: give it with -l FOLDER"},
      {{"--clashes", "o.wad"}, "--clashes needs at least one --base=WAD to compare the pwad with"},
      {{"--force", "o.wad", "n.wad"}, "--force goes with --clashes"},
      {{"--json"}, "--json needs the file names on the command line"},
      {{"--where=some", "o.wad", "n.wad"}, "--where takes no value but 'all'"},
      {{"--only=sprites", "o.wad", "n.wad"}, "--only takes a comma-separated list of lumps, patches, textures, flats"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.hint);
    // Answers are supplied even though no run should read them: if a wrong command line fell
    // through to the dialogue, the run would find its two names and write n.wad, and the checks
    // below would show it.
    Result r = RunTool(dir, c.args, "o.wad n.wad\n");
    // Exit code 2 stands for wrong usage, as opposed to 1 for a run that failed over its files or
    // its list.
    EXPECT_EQ(r.exitCode, 2);
    // With --json, standard output gets the document of the failure (the JSON tests read it).
    if (std::find(c.args.begin(), c.args.end(), "--json") == c.args.end()) EXPECT_EQ(r.out, "");
    else EXPECT_TRUE(r.out.ends_with("\"exitCode\": 2\n}\n")) << r.out;
    // The hint and where to read more, not the whole help.
    EXPECT_EQ(r.err, "tolvek: " + c.hint + "\nTry 'tolvek --help' for more information.\n");
  }
  EXPECT_TRUE(Snapshot(dir) == before);
}

}  // namespace
}  // namespace end_to_end_test
