// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's promises where the system, another user or a plain mistake
// works against them: an original rewritten under the run, a new pwad that
// is the original, the temporary file's exposure and a killed run, links
// planted by others, a tight limit on memory, lists saved by other editors,
// and lumps built to look identical.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "TestFiles.h"
#include "WadBuilder.h"

namespace trust_test {
namespace {

using namespace child_process;
using namespace test_files;

const std::string tool = TOLVEK_BINARY;

// A small pwad whose names the list renames.
Bytes SmallWad() {
  wad_builder::Builder b;
  b.Add("TEXTURE1", wad_builder::Textures({"STARTAN3", "BRICK1"}));
  b.Add("DATA", Bytes(3000, 'x') + "STARTAN3" + Bytes(3000, 'y'));
  return b.Finish();
}

class Trust : public ::testing::Test {
 protected:
  Scratch scratch{"tolvek-trust", fs::perms::all};
};

// Opens the FIFO for writing once the tool has opened it for reading; -1
// when the tool did not within the time.
int OpenWhenRead(const fs::path& fifo) {
  for (int tries = 0; tries < 2000; ++tries) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// The original rewritten under the run with bytes of the same size and its
// modification time put back: the run fails and writes no new pwad. The
// list comes through a FIFO, which the tool opens after it has taken note
// of the original: the test rewrites it while the tool waits there.
TEST_F(Trust, AnOriginalRewrittenUnderTheRunWithItsTimePutBackFails) {
  const Bytes wad = SmallWad();
  WriteFile(scratch / "in.wad", wad);
  ASSERT_EQ(::mkfifo((scratch / "list").c_str(), 0600), 0);
  Conditions s{.dir = scratch.dir};
  s.args = {"-q", "-l", "list", "in.wad", "out.wad"};
  Child c = Start(tool, s);
  int list = OpenWhenRead(scratch / "list");
  ASSERT_GE(list, 0);
  struct stat st;
  ASSERT_EQ(::stat((scratch / "in.wad").c_str(), &st), 0);
  // The change time's clock must move on, whatever its granularity.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Bytes other = wad;
  other[other.size() / 2] ^= 0x55;
  {
    // Rewritten in place, so that the tool's open file sees the new bytes.
    int fd = ::open((scratch / "in.wad").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    ::close(fd);
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (scratch / "in.wad").c_str(), times, 0), 0);
  const std::string pairs = "STARTAN3=BRICK7.\n";
  ASSERT_EQ(::write(list, pairs.data(), pairs.size()), static_cast<ssize_t>(pairs.size()));
  ::close(list);
  Ending e = Finish(c);
  EXPECT_EQ(e.exitCode, 1) << e.err;
  EXPECT_TRUE(e.err.ends_with("tolvek: in.wad: changed while it was being read\n")) << e.err;
  EXPECT_FALSE(fs::exists(scratch / "out.wad"));
  EXPECT_TRUE(Temporaries(scratch.dir).empty());
}

// A new pwad that is the original, under any name that leads to it, is
// refused before anything is written: the original stays as it was, and no
// temporary file is left. A dry run writes nothing and may name it.
TEST_F(Trust, ANewPwadThatIsTheOriginalIsRefused) {
  const Bytes wad = SmallWad();
  WriteFile(scratch / "text.dat", "STARTAN3=BRICK7.\n");
  fs::create_directory(scratch / "sub");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string stdinBytes;
    std::string target;  // as the message names it
  };
  const std::vector<Case> cases = {
      {"the same name", {"in.wad", "in.wad"}, "", "in.wad"},
      {"another spelling", {"in.wad", "sub/../in.wad"}, "", "sub/../in.wad"},
      {"a hard link", {"in.wad", "hard.wad"}, "", "hard.wad"},
      {"a symbolic link", {"in.wad", "sub/soft.wad"}, "", "sub/soft.wad"},
      {"the original through a link", {"sub/soft.wad", "in.wad"}, "", "in.wad"},
      {"the same name at both prompts", {}, "in.wad in.wad\n", "in.wad"},
      {"the dialogue's two answers", {}, "in.wad\nhard.wad\n", "hard.wad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(scratch / "hard.wad");
    fs::remove(scratch / "sub/soft.wad");
    WriteFile(scratch / "in.wad", wad);
    fs::create_hard_link(scratch / "in.wad", scratch / "hard.wad");
    fs::create_symlink("../in.wad", scratch / "sub/soft.wad");
    Conditions s{.dir = scratch.dir};
    s.args = c.args;
    s.stdinBytes = c.stdinBytes;
    Ending e = RunProgram(tool, s);
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_TRUE(e.err.ends_with("tolvek: " + c.target +
                                ": is the same file as the original pwad; give the new pwad another name\n"))
        << e.err;
    EXPECT_TRUE(ReadFile(scratch / "in.wad") == wad);
    EXPECT_TRUE(fs::is_symlink(scratch / "sub/soft.wad"));
    EXPECT_TRUE(Temporaries(scratch.dir).empty());
  }
  Conditions s{.dir = scratch.dir};
  s.args = {"--dry-run", "-q", "in.wad", "in.wad"};
  Ending e = RunProgram(tool, s);
  EXPECT_EQ(e.exitCode, 0) << e.err;
}

// The temporary file is made 0600, whatever the umask, and only then takes
// its final mode (here 0666 less the umask 022): no one may open it whom the
// final file would not admit. Seen in a trace of the system calls.
TEST_F(Trust, TheTemporaryFileIsMadePrivate) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  WriteFile(scratch / "in.wad", SmallWad());
  WriteFile(scratch / "text.dat", "STARTAN3=BRICK7.\n");
  Conditions s{.dir = scratch.dir};
  s.args = {"-f", "-e", "trace=open,openat,creat", "-o", "trace", tool, "-q", "in.wad", "out.wad"};
  const mode_t mask = ::umask(022);
  Ending e = RunProgram("/usr/bin/strace", s);
  ::umask(mask);
  if (e.exitCode != 0 && e.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "no tracing here: " << e.err;
  ASSERT_EQ(e.exitCode, 0) << e.err;
  std::optional<Bytes> trace = ReadFile(scratch / "trace");
  ASSERT_TRUE(trace);
  std::size_t made = 0;
  for (std::size_t at = 0, end; at < trace->size(); at = end + 1) {
    end = trace->find('\n', at);
    if (end == std::string::npos) end = trace->size();
    const std::string line = trace->substr(at, end - at);
    if (line.find("O_CREAT") == std::string::npos && line.find("O_TMPFILE") == std::string::npos) continue;
    ++made;
    EXPECT_NE(line.find(", 0600)"), std::string::npos) << line;
  }
  EXPECT_GE(made, 1u) << *trace;
  struct stat st;
  ASSERT_EQ(::stat((scratch / "out.wad").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A large run killed while it writes its result leaves nothing in the
// target folder: the result has no name until its commit.
TEST_F(Trust, AKilledLargeRunLeavesNothingInTheFolder) {
  {
    // Sparse: large to the tool, small on the disk.
    std::ofstream out(scratch / "in.wad", std::ios::binary);
    out << "no WAD, only bytes";
  }
  fs::resize_file(scratch / "in.wad", std::uintmax_t{1} << 30);
  WriteFile(scratch / "text.dat", "STARTAN3=BRICK7.\n");
  Conditions s{.dir = scratch.dir};
  s.args = {"-q", "in.wad", "out.wad"};
  Child c = Start(tool, s);
  bool writing = false;
  for (int tries = 0; tries < 20000 && !writing; ++tries) {
    writing = !UnnamedTemporaries(c.pid, scratch.dir).empty() || !Temporaries(scratch.dir).empty();
    if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(c.pid, SIGKILL);
  Ending e = Finish(c);
  ASSERT_TRUE(writing) << "the run never began its result";
  EXPECT_EQ(e.signal, SIGKILL) << "the run ended before the kill";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.wad", "text.dat"}));
}

// The checks' scratch file is named by its folder, with what chooses it.
TEST_F(Trust, TheScratchFilesMessageNamesItsFolder) {
  WriteFile(scratch / "in.wad", SmallWad());
  WriteFile(scratch / "text.dat", "STARTAN3=BRICK7.\n");
  Conditions s{.dir = scratch.dir};
  s.args = {"--dry-run", "-q", "in.wad"};
  s.extraEnv = {"TMPDIR=" + (scratch / "gone").string()};
  Ending e = RunProgram(tool, s);
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_EQ(e.err, "tolvek: " + (scratch / "gone").string() +
                       ": scratch file for the checks: No such file or directory (TMPDIR chooses the folder)\n");
}

// Root writing the new pwad through another user's link in a sticky,
// world-writable folder: the system's protection of such links refuses it
// (fs.protected_symlinks), as it refuses cp, and the file the link names
// stays as it was, or is not made.
TEST_F(Trust, AnotherUsersLinkInAStickyFolderIsRefused) {
  if (!RunsAsRoot()) GTEST_SKIP() << "a link of another user needs root to set up";
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int protection = 0;
  if (!(setting >> protection) || protection == 0)
    GTEST_SKIP() << "the system does not protect links here (sysctl fs.protected_symlinks=1 turns it on)";
  WriteFile(scratch / "in.wad", SmallWad());
  WriteFile(scratch / "text.dat", "STARTAN3=BRICK7.\n");
  WriteFile(scratch / "victim.wad", "the victim's bytes");
  fs::create_directory(scratch / "sticky");
  ASSERT_EQ(::chmod((scratch / "sticky").c_str(), 01777), 0);
  for (const char* link : {"to-victim.wad", "to-nothing.wad"}) {
    SCOPED_TRACE(link);
    const std::string points = link == std::string("to-victim.wad") ? "../victim.wad" : "../made.wad";
    fs::create_symlink(points, scratch / "sticky" / link);
    ASSERT_EQ(::lchown((scratch / "sticky" / link).c_str(), nobody, nobody), 0);
    Conditions s{.dir = scratch.dir};
    s.args = {"-q", "in.wad", std::string("sticky/") + link};
    Ending e = RunProgram(tool, s);
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, std::string("tolvek: sticky/") + link + ": Permission denied\n");
    EXPECT_TRUE(ReadFile(scratch / "victim.wad") == Bytes("the victim's bytes"));
    EXPECT_FALSE(fs::exists(scratch / "made.wad"));
    EXPECT_TRUE(Temporaries(scratch.dir).empty());
  }
  // A link that the folder's owner made is followed: the protection is for other users' links.
  fs::create_symlink("../victim.wad", scratch / "sticky" / "own.wad");
  Conditions s{.dir = scratch.dir};
  s.args = {"-q", "in.wad", "sticky/own.wad"};
  Ending e = RunProgram(tool, s);
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_TRUE(fs::is_symlink(scratch / "sticky" / "own.wad"));
  EXPECT_FALSE(ReadFile(scratch / "victim.wad") == Bytes("the victim's bytes"));
}

// A new pwad named through a magic link of /proc to a deleted file: there is
// no name the result could take, and none is made up.
TEST_F(Trust, AMagicLinkToADeletedFileIsRefused) {
  WriteFile(scratch / "in.wad", SmallWad());
  WriteFile(scratch / "text.dat", "STARTAN3=BRICK7.\n");
  WriteFile(scratch / "gone.wad", "deleted");
  int held = ::open((scratch / "gone.wad").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  fs::remove(scratch / "gone.wad");
  const std::string target = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(held);
  Conditions s{.dir = scratch.dir};
  s.args = {"-q", "in.wad", target};
  Ending e = RunProgram(tool, s);
  ::close(held);
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_EQ(e.err, "tolvek: " + target + ": No such file or directory\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.wad", "text.dat"}));
}

// A megawad of `size` bytes made of freedoom2's maps, textures, patches and
// flats (bench/make_big_wad.py); FALSE when freedoom2 or python3 is missing.
bool MakeMegawad(const fs::path& path, std::uint64_t size) {
  const char* source = "/usr/share/games/doom/freedoom2.wad";
  if (::access(source, R_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0) return false;
  Conditions s;
  s.args = {std::string(TOLVEK_SOURCE_DIR) + "/bench/make_big_wad.py", source, path.string(), "--size",
            std::to_string(size)};
  return RunProgram("/usr/bin/python3", s).exitCode == 0;
}

// A list of `count` pairs that rename the pwad's first distinct directory names.
Bytes RenamingList(const Bytes& wad, std::size_t count) {
  const std::uint32_t entries = GetLe32(wad, 4), table = GetLe32(wad, 8);
  std::vector<Bytes> names;
  for (std::uint32_t i = 0; i < entries && names.size() < count; ++i) {
    Bytes name = wad.substr(table + 16 * std::size_t{i} + 8, 8);
    name = name.substr(0, name.find('\0'));
    if (name.empty() || name.find_first_of("=.") != std::string::npos) continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  Bytes list;
  for (std::size_t i = 0; i < names.size(); ++i) list += names[i] + "=Z" + std::to_string(100000 + i) + ".\n";
  return list;
}

// A run that fits in the limit on the address space finishes, exact: the
// report's reserve does not cost the run its room. A 256 MiB megawad, 1000
// pairs, 48 MB: the same result as without the limit.
TEST_F(Trust, ARunThatFitsInTheAddressSpaceFinishes) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer reserves more address space than any limit leaves";
#endif
  if (!MakeMegawad(scratch / "in.wad", std::uint64_t{256} << 20)) GTEST_SKIP() << "needs freedoom2 and python3";
  const Bytes list = RenamingList(*ReadFile(scratch / "in.wad"), 1000);
  ASSERT_EQ(std::count(list.begin(), list.end(), '\n'), 1000);
  WriteFile(scratch / "text.dat", list);
  Conditions free{.dir = scratch.dir};
  free.args = {"-q", "in.wad", "free.wad"};
  Ending unlimited = RunProgram(tool, free);
  ASSERT_EQ(unlimited.exitCode, 0) << unlimited.err.substr(0, 2000);
  Conditions s{.dir = scratch.dir};
  s.args = {"-q", "in.wad", "out.wad"};
  s.addressSpace = rlim_t{48} * 1000 * 1000;
  Ending e = RunProgram(tool, s);
  EXPECT_EQ(e.exitCode, 0) << e.err.substr(e.err.size() > 2000 ? e.err.size() - 2000 : 0);
  EXPECT_EQ(e.out, unlimited.out);
  EXPECT_TRUE(e.err == unlimited.err);
  EXPECT_TRUE(ReadFile(scratch / "out.wad") == ReadFile(scratch / "free.wad"));
}
// A list saved with a UTF-8 byte-order mark first is named as such, before
// anything is written, however its first entry reads; the same bytes
// further on are the name's own.
TEST_F(Trust, AListThatBeginsWithAByteOrderMarkIsNamedAsSuch) {
  WriteFile(scratch / "in.wad", SmallWad());
  const std::string mark = "\xEF\xBB\xBF";
  const std::string told =
      "tolvek: text.dat: line 1: the list begins with a UTF-8 byte-order mark (the bytes EF BB BF, which some "
      "Windows editors write first); save the list without it (as \"UTF-8\", not \"UTF-8 with BOM\")\n";
  const std::vector<std::string> lists = {
      mark + "STARTAN3=BRICK7.\r\n",  // a name that is too long with the mark
      mark + "ST=BR.\r\nSTARTAN3=BRICK7.\r\n",  // a short one, which would match nothing
      mark + "\r\nSTARTAN3=BRICK7.\r\n",  // the mark alone on its line
      mark + "STARTAN3=BRICK7.",  // no line end after the last entry
  };
  for (const std::string& list : lists) {
    for (bool strict : {false, true}) {
      SCOPED_TRACE(list + (strict ? " --strict" : ""));
      WriteFile(scratch / "text.dat", list);
      Conditions s{.dir = scratch.dir};
      s.args = {"-q", "in.wad", "out.wad"};
      if (strict) s.args.insert(s.args.begin(), "--strict");
      Ending e = RunProgram(tool, s);
      EXPECT_EQ(e.exitCode, 1);
      EXPECT_EQ(e.err, told);
      EXPECT_EQ(e.out, "");
      EXPECT_FALSE(fs::exists(scratch / "out.wad"));
    }
  }
  WriteFile(scratch / "text.dat", "STARTAN3=BRICK7.\n" + mark + "X=Y.\n");
  Conditions s{.dir = scratch.dir};
  s.args = {"-q", "in.wad", "out.wad"};
  Ending e = RunProgram(tool, s);
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.err.find("byte-order mark"), std::string::npos) << e.err;
}

// An empty new name writes "g": a warning says so, and --strict fails on it
// without writing the new pwad.
TEST_F(Trust, AnEmptyNewNameIsWarnedOf) {
  const Bytes wad = SmallWad();
  WriteFile(scratch / "in.wad", wad);
  WriteFile(scratch / "text.dat", "BRICK1=BRICK2.\nSTARTAN3=.\n");
  const std::string warning =
      "tolvek: text.dat: warning: line 2: the new name of STARTAN3 is empty, so STARTAN3 is renamed to \"g\"; write "
      "the new name between the \"=\" and the \".\"\n";
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "--strict" : "");
    fs::remove(scratch / "out.wad");
    Conditions s{.dir = scratch.dir};
    s.args = {"-q", "in.wad", "out.wad"};
    if (strict) s.args.insert(s.args.begin(), "--strict");
    Ending e = RunProgram(tool, s);
    EXPECT_TRUE(e.err.starts_with(warning)) << e.err;
    if (strict) {
      EXPECT_EQ(e.exitCode, 1);
      EXPECT_FALSE(fs::exists(scratch / "out.wad"));
    } else {
      EXPECT_EQ(e.exitCode, 0);
      const std::optional<Bytes> out = ReadFile(scratch / "out.wad");
      ASSERT_TRUE(out);
      EXPECT_NE(out->find(Name8("g")), std::string::npos);
      EXPECT_EQ(out->find(Name8("STARTAN3")), std::string::npos);
    }
  }
  WriteFile(scratch / "text.dat", "STARTAN3=g.\n");
  Conditions s{.dir = scratch.dir};
  s.args = {"--strict", "-q", "in.wad", "out.wad"};
  Ending e = RunProgram(tool, s);
  EXPECT_EQ(e.err.find("is empty"), std::string::npos) << e.err;
}

// Two flats of one size built so that a 64-bit hash of the kind a fast
// comparison would use (8 bytes a step, each step invertible) takes the
// same value: they differ in their first 8 bytes, and the last 8 bytes of
// the second undo the difference. The tool must tell them apart by their
// bytes, whatever hash it narrows the comparison with.
std::pair<Bytes, Bytes> CollidingFlats() {
  Bytes a(4096, '\0'), b;
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(i * 31 + 7);
  b = a;
  b[0] = static_cast<char>(b[0] ^ 0x5A);
  auto state = [](const Bytes& bytes, std::size_t words) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::size_t w = 0; w < words; ++w) {
      std::uint64_t word = 0;
      for (int k = 0; k < 8; ++k) word |= std::uint64_t{static_cast<std::uint8_t>(bytes[8 * w + k])} << (8 * k);
      h = (h ^ word) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    return h;
  };
  const std::size_t last = a.size() / 8 - 1;
  std::uint64_t fix = state(a, last) ^ state(b, last);
  for (int k = 0; k < 8; ++k) b[8 * last + k] = static_cast<char>(b[8 * last + k] ^ static_cast<char>(fix >> (8 * k)));
  return {a, b};
}

// Lumps are identical only when their bytes are: a flat of the pwad that a
// base defines with other bytes of the same size and hash is a clash, and
// --clashes renames it.
TEST_F(Trust, LumpsBuiltToCollideAreToldApartByTheirBytes) {
  const auto [mine, theirs] = CollidingFlats();
  ASSERT_NE(mine, theirs);
  auto wad = [](const Bytes& flat) {
    wad_builder::Builder b;
    b.Marker("F_START");
    b.Add("MYFLAT", flat);
    b.Marker("F_END");
    return b.Finish();
  };
  WriteFile(scratch / "pwad.wad", wad(mine));
  WriteFile(scratch / "base.wad", wad(theirs));
  WriteFile(scratch / "same.wad", wad(mine));
  for (const char* base : {"base.wad", "same.wad"}) {
    SCOPED_TRACE(base);
    fs::remove(scratch / "clash.txt");
    Conditions s{.dir = scratch.dir};
    s.args = {"--clashes", std::string("--base=") + base, "-l", "clash.txt", "pwad.wad"};
    Ending e = RunProgram(tool, s);
    EXPECT_EQ(e.exitCode, 0) << e.err;
    const Bytes list = ReadFile(scratch / "clash.txt").value_or("");
    if (base == std::string("base.wad"))
      EXPECT_TRUE(list.starts_with("MYFLAT=")) << list << e.out;
    else
      EXPECT_EQ(list.find("MYFLAT="), std::string::npos) << list << e.out;
  }
  // The checks of a result alike: a flat renamed to a name that a base
  // defines with other bytes is warned of, and --strict fails on it.
  auto named = [](const Bytes& flat) {
    wad_builder::Builder b;
    b.Marker("F_START");
    b.Add("NEWFLAT", flat);
    b.Marker("F_END");
    return b.Finish();
  };
  WriteFile(scratch / "base.wad", named(theirs));
  WriteFile(scratch / "same.wad", named(mine));
  WriteFile(scratch / "text.dat", "MYFLAT=NEWFLAT.\n");
  for (const char* base : {"base.wad", "same.wad"}) {
    SCOPED_TRACE(base);
    Conditions s{.dir = scratch.dir};
    s.args = {"--strict", "-q", "-f", std::string("--base=") + base, "pwad.wad", "out.wad"};
    Ending e = RunProgram(tool, s);
    const bool differs = base == std::string("base.wad");
    EXPECT_EQ(e.exitCode, differs ? 1 : 0) << e.err;
    EXPECT_EQ(e.err.find("NEWFLAT") != std::string::npos, differs) << e.err;
  }
}

}  // namespace
}  // namespace trust_test
