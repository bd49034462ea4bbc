// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's file names and places on every system it is built for: names
// with blanks and with the system's separators, paths longer than 260
// characters, a directory or a device where a pwad should be, the same name
// at both prompts, a read-only new pwad, a refused --strict run and a missing
// list. Each case gives the same message and exit code everywhere, and
// leaves nothing behind but what it should.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"
#include "WadBuilder.h"

namespace fs = std::filesystem;

namespace every_system_test {
namespace {

using namespace test_files;

#ifdef _WIN32
constexpr bool onWindows = true;
#else
constexpr bool onWindows = false;
#endif

// A pwad with WALL1 once, as a lump's name, and its copy with WALL2 there.
std::string Pwad(const std::string& name) { return wad_builder::Build({{name, "abc"}, {"OTHER", "def"}}).bytes; }
const std::string original = Pwad("WALL1");
const std::string renamed = Pwad("WALL2");
const std::string list = "WALL1=WALL2.\r\n";
const std::string commandOut = "Replacing: WALL1 with: WALL2.\nReplaced 1 Strings.\n";
const std::string dialogueOut =
    "--------------->Morvelquastendibrax 1.0<------------------\r\n"
    "   1.What is name of the original pwad? ---->\r\n"
    "          2.What is the name for the new pwad? ---->\r\n"
    "----> Making copy of file...\r\n\r\n"
    "Replacing: WALL1 with: WALL2.\r\n\r\nReplaced 1 Strings.";

// The test's own access to a path of any length: on Windows through the
// "\\?\" form, which the C++ library's file functions do not take.
#ifdef _WIN32
std::wstring Long(const fs::path& p) { return L"\\\\?\\" + fs::absolute(p).make_preferred().wstring(); }

void MakeFolder(const fs::path& p) { ::CreateDirectoryW(Long(p).c_str(), nullptr); }

void Put(const fs::path& p, const std::string& bytes) {
  HANDLE h = ::CreateFileW(Long(p).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD done = 0;
  ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  ::CloseHandle(h);
}

std::string Read(const fs::path& p) {
  std::string bytes;
  HANDLE h = ::CreateFileW(Long(p).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return bytes;
  char chunk[65536];
  DWORD got = 0;
  while (::ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  ::CloseHandle(h);
  return bytes;
}

// The names in a folder; the files among them removed when `remove`.
std::set<std::string> Folder(const fs::path& p, bool remove = false) {
  std::set<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileW((Long(p) + L"\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    names.insert(fs::path(name).string());
    if (remove && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ::DeleteFileW((Long(p) + L"\\" + name).c_str());
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
  return names;
}

void RemoveFolder(const fs::path& p) { ::RemoveDirectoryW(Long(p).c_str()); }
#else
void MakeFolder(const fs::path& p) { fs::create_directory(p); }
void Put(const fs::path& p, const std::string& bytes) { WriteFile(p, bytes); }
std::string Read(const fs::path& p) { return ReadFile(p).value_or(""); }
std::set<std::string> Folder(const fs::path& p, bool remove = false) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(p)) {
    names.insert(e.path().filename().string());
    if (remove && !e.is_directory()) fs::remove(e.path());
  }
  return names;
}
void RemoveFolder(const fs::path& p) { fs::remove(p); }
#endif

// Every entry below dir, by its path relative to dir with "/" between names.
// The walk stays within the length of a plain path; Folder looks further.
std::set<std::string> Entries(const fs::path& dir) {
  constexpr std::size_t plainLength = 200;
  std::set<std::string> names;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    names.insert(it->path().lexically_relative(dir).generic_string());
    if (it->path().native().size() > plainLength) it.disable_recursion_pending();
  }
  return names;
}


struct Case {
  const char* what;
  std::function<void(const fs::path&)> prepare;  // beyond o.wad, text.dat and the folder sub/
  std::vector<std::string> args;
  std::string input;
  int exitCode;
  std::string out;
  std::string err;
  std::set<std::string> made;  // entries that are there after the run, beyond those before it
  std::string newPwad;         // the entry that must then hold the renamed pwad, if any
  bool unprivileged = false;
};

class EverySystem : public ::testing::Test {
 protected:
  // Runs as another user must reach the cases' folders.
  Scratch scratch{"tolvek-every", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec};

  void Run(const Case& c) {
    SCOPED_TRACE(c.what);
    const fs::path dir = scratch / ("case" + std::to_string(++cases));
    fs::create_directories(dir / "sub");
    fs::permissions(dir, fs::perms::all);
    WriteFile(dir / "o.wad", original);
    WriteFile(dir / "text.dat", list);
    if (c.prepare) c.prepare(dir);
    std::set<std::string> before = Entries(dir);
    child_process::Ending e = child_process::RunProgram(
        TOLVEK_BINARY, {.args = c.args, .dir = dir.string(), .stdinBytes = c.input, .unprivileged = c.unprivileged});
    EXPECT_EQ(e.exitCode, c.exitCode);
    EXPECT_EQ(e.out, c.out);
    EXPECT_EQ(e.err, c.err);
    std::set<std::string> expected = before;
    expected.insert(c.made.begin(), c.made.end());
    EXPECT_EQ(Entries(dir), expected);  // no temporary file, nothing else left behind
    if (!c.newPwad.empty()) {
      EXPECT_TRUE(ReadFile(dir / c.newPwad) == renamed) << c.newPwad;
    } else if (c.exitCode != 0) {
      EXPECT_TRUE(ReadFile(dir / "o.wad") == original);
    }
  }

  int cases = 0;
};

TEST_F(EverySystem, NamesWithBlanksSeparatorsAndLongPaths) {
  std::vector<Case> cases = {
      {"blanks in the folder and the file name", [](const fs::path& d) { fs::create_directory(d / "a folder"); },
       {"o.wad", "a folder/new pwad.wad"}, "", 0, commandOut, "", {"a folder/new pwad.wad"}, "a folder/new pwad.wad"},
      {"a name that goes up and down again", nullptr, {"sub/../o.wad", "./sub/n.wad"}, "", 0, commandOut, "",
       {"sub/n.wad"}, "sub/n.wad"},
      {"the dialogue's answers with blanks before them", nullptr, {}, "   o.wad    sub/n.wad\r\n", 0, dialogueOut, "",
       {"sub/n.wad"}, "sub/n.wad"},
  };
  if (onWindows) {
    cases.push_back({"backslashes", nullptr, {"o.wad", "sub\\n.wad"}, "", 0, commandOut, "", {"sub/n.wad"},
                     "sub/n.wad"});
    cases.push_back({"backslashes and slashes mixed, in the dialogue", nullptr, {}, ".\\sub/..\\o.wad sub\\n.wad\r\n",
                     0, dialogueOut, "", {"sub/n.wad"}, "sub/n.wad"});
  }
  for (const Case& c : cases) Run(c);
}

TEST_F(EverySystem, PathsLongerThan260CharactersWork) {
  const std::string folder(100, 'd');
  const fs::path dir = scratch.dir;
  fs::path deep = dir;
  std::string relative;
  for (int i = 0; i < 3; ++i) {
    MakeFolder(deep /= folder);
    relative += folder + "/";
  }
  ASSERT_GT(deep.native().size(), 300u);
  Put(deep / "o.wad", original);
  WriteFile(dir / "text.dat", list);
  const Case runs[] = {
      {"relative names", nullptr, {relative + "o.wad", relative + "n.wad"}, "", 0, commandOut, "", {}, ""},
      {"absolute names", nullptr, {(deep / "o.wad").string(), (deep / "m.wad").string()}, "", 0, commandOut, "", {}, ""},
  };
  for (const Case& c : runs) {
    SCOPED_TRACE(c.what);
    child_process::Ending e =
        child_process::RunProgram(TOLVEK_BINARY, {.args = c.args, .dir = dir.string(), .stdinBytes = c.input});
    EXPECT_EQ(e.exitCode, c.exitCode);
    EXPECT_EQ(e.out, c.out);
    EXPECT_EQ(e.err, c.err);
  }
  EXPECT_TRUE(Read(deep / "n.wad") == renamed);
  EXPECT_TRUE(Read(deep / "m.wad") == renamed);
  // Nothing else is left there, and the folders go again (the scratch's removal takes plain paths only).
  EXPECT_EQ(Folder(deep, true), (std::set<std::string>{"m.wad", "n.wad", "o.wad"}));
  for (int i = 0; i < 3; ++i, deep = deep.parent_path()) RemoveFolder(deep);
}

TEST_F(EverySystem, APlaceThatCannotTakeAPwadChangesNothing) {
  const std::string device = onWindows ? "NUL" : "/dev/null";
  const Case cases[] = {
      {"a directory as the original", nullptr, {"sub", "n.wad"}, "", 1, "", "tolvek: sub: Is a directory\n", {}, ""},
      {"a directory as the new pwad", nullptr, {"o.wad", "sub"}, "", 1, "", "tolvek: sub: Is a directory\n", {}, ""},
      {"a directory at the dialogue's first prompt", nullptr, {}, "sub n.wad\r\n", 1,
       dialogueOut.substr(0, dialogueOut.find("Replacing")), "tolvek: sub: Is a directory\n", {}, ""},
      {"a device as the new pwad", nullptr, {"o.wad", device}, "", 1, "", "tolvek: " + device + ": not a regular file\n",
       {}, ""},
      {"a folder that does not exist", nullptr, {"o.wad", "nodir/n.wad"}, "", 1, "",
       "tolvek: nodir/n.wad: No such file or directory\n", {}, ""},
      {"an original that does not exist", nullptr, {"none.wad", "n.wad"}, "", 1, "",
       "tolvek: none.wad: No such file or directory\n", {}, ""},
      {"a list that does not exist", nullptr, {"-l", "none.txt", "o.wad", "n.wad"}, "", 1, "",
       "tolvek: none.txt: No such file or directory\n", {}, ""},
      {"a read-only new pwad",
       [](const fs::path& d) {
         WriteFile(d / "ro.wad", "theirs");
         fs::permissions(d / "ro.wad", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       {"o.wad", "ro.wad"}, "", 1, "", "tolvek: ro.wad: Permission denied\n", {}, "", true},
  };
  for (const Case& c : cases) Run(c);
}

// The new pwad may not be the original: refused before anything is written,
// however the two names lead to the one file.
TEST_F(EverySystem, TheSameFileAtBothPromptsIsRefused) {
  const std::string refused = ": is the same file as the original pwad; give the new pwad another name\n";
  const std::string dialogueHead = dialogueOut.substr(0, dialogueOut.find("Replacing"));
  const Case cases[] = {
      {"on the command line", nullptr, {"o.wad", "o.wad"}, "", 1, "", "tolvek: o.wad" + refused, {}, ""},
      {"in the dialogue", nullptr, {}, "o.wad o.wad\r\n", 1, dialogueHead, "tolvek: o.wad" + refused, {}, ""},
      {"by two spellings of the name", nullptr, {"o.wad", "sub/../o.wad"}, "", 1, "", "tolvek: sub/../o.wad" + refused,
       {}, ""},
  };
  for (const Case& c : cases) Run(c);
}

TEST_F(EverySystem, ARefusedStrictRunWritesNothing) {
  // WALL1 renamed to WALL2 gives TEXTURE1 two textures of one name.
  auto textures = [](const fs::path& d) {
    WriteFile(d / "t.wad", wad_builder::Build({{"PNAMES", wad_builder::Pnames({"P1"})},
                                               {"TEXTURE1", wad_builder::Textures({"WALL1", "WALL2"})}})
                               .bytes);
  };
  const std::string warning =
      "tolvek: t.wad: warning: TEXTURE1 defines WALL2 (was WALL1) twice: engines use the first of them everywhere "
      "and never draw the others; choose a new name that no texture has\n";
  Run({"--strict, a new name", textures, {"--strict", "t.wad", "n.wad"}, "", 1, "Replacing: WALL1 with: WALL2.\n",
       warning + "tolvek: n.wad: not written: --strict, and 1 warning about what the rename brings in\n", {}, ""});
}

#ifdef _WIN32
// Another program (an editor, a game, a virus scanner) that holds the
// original open and lets no one else read it: the tool tries again for a
// moment, and says what holds it up when the lock stays.
TEST_F(EverySystem, AFileHeldByAnotherProgramIsWaitedForAMoment) {
  const fs::path dir = scratch / "held";
  fs::create_directory(dir);
  WriteFile(dir / "o.wad", original);
  WriteFile(dir / "text.dat", list);
  auto hold = [&] {
    return ::CreateFileW((dir / "o.wad").wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  };
  HANDLE lock = hold();
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  child_process::Ending e =
      child_process::RunProgram(TOLVEK_BINARY, {.args = {"o.wad", "n.wad"}, .dir = dir.string()});
  ::CloseHandle(lock);
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_EQ(e.err,
            "tolvek: o.wad: Device or resource busy: another program holds the file open; close it there and try "
            "again\n");
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"o.wad", "text.dat"}));

  // A lock let go within the moment: the run goes on as if there had been none.
  lock = hold();
  std::thread release([lock] {
    ::Sleep(300);
    ::CloseHandle(lock);
  });
  e = child_process::RunProgram(TOLVEK_BINARY, {.args = {"o.wad", "n.wad"}, .dir = dir.string()});
  release.join();
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.out, commandOut);
  EXPECT_TRUE(ReadFile(dir / "n.wad") == renamed);
}
#endif

}  // namespace
}  // namespace every_system_test
