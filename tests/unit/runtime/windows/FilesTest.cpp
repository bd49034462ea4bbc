// SPDX-License-Identifier: GPL-2.0-or-later
// The file layer and the replacement on Windows, through their public
// headers: each File keeps its own position, a file is known by its volume
// and index, a directory says so, the scratch file and an abandoned
// temporary file are gone once closed, a replacement takes the place of a
// file in use in one step or is refused, and the layer's own handles let
// others read, write and delete.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Files.h"
#include "Replacement.h"
#include "TestFiles.h"
#include "windows/Channel.h"

namespace {

namespace fs = std::filesystem;
using Files::File;
using Files::FileStatus;
using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

std::span<const char> Name(const std::string& s) { return {s.data(), s.size()}; }

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  return b;
}

void Write(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.dir.empty());
    Files::StartUp();
  }
  std::string Path(const std::string& name) const { return (scratch.dir / name).string(); }
  test_files::Scratch scratch{"tolvek-windows-files"};
};

TEST_F(WindowsFiles, APositionedReadMovesNoFilesPosition) {
  const Bytes data = Pattern(1000);
  Write(scratch / "a.bin", data);
  File f, g;
  Files::OpenForReading(f, Name(Path("a.bin")));
  Files::OpenForReading(g, Name(Path("a.bin")));
  ASSERT_EQ(f.status, FileStatus::ok);
  ASSERT_EQ(g.status, FileStatus::ok);
  std::uint8_t first[100], at[10], next[100], other[50];
  Files::ReadRaw(f, first);
  Files::ReadAt(f, 900, at);          // leaves f where it was
  Files::ReadRaw(g, other);           // g's own position, from 0
  Files::ReadRaw(f, next);
  EXPECT_EQ(Bytes(first, first + 100), Bytes(data.begin(), data.begin() + 100));
  EXPECT_EQ(Bytes(at, at + 10), Bytes(data.begin() + 900, data.begin() + 910));
  EXPECT_EQ(Bytes(next, next + 100), Bytes(data.begin() + 100, data.begin() + 200));
  EXPECT_EQ(Bytes(other, other + 50), Bytes(data.begin(), data.begin() + 50));
  // Buffered reading after a positioned one goes on where it stood.
  std::uint16_t word = 0;
  Files::GetWord(f, word);
  EXPECT_EQ(word, data[200] | data[201] << 8);
  Files::CloseFile(f);
  Files::CloseFile(g);
}

TEST_F(WindowsFiles, AFileIsKnownByItsVolumeAndIndex) {
  Write(scratch / "a.bin", Pattern(10));
  Write(scratch / "b.bin", Pattern(10));
  File a1, a2, b;
  Files::OpenForReading(a1, Name(Path("a.bin")));
  Files::OpenForReading(a2, Name((scratch / "sub" / ".." / "a.bin").string()));
  Files::OpenForReading(b, Name(Path("b.bin")));
  Files::FileInfo i1, i2, ib;
  Files::Inspect(a1, i1);
  Files::Inspect(a2, i2);
  Files::Inspect(b, ib);
  EXPECT_EQ(i1.device, i2.device);
  EXPECT_EQ(i1.inode, i2.inode);
  EXPECT_NE(i1.inode, ib.inode);
  EXPECT_EQ(i1.size, 10u);
  for (File* f : {&a1, &a2, &b}) Files::CloseFile(*f);
}

TEST_F(WindowsFiles, ADirectorySaysSo) {
  fs::create_directory(scratch / "d");
  File f;
  Files::OpenFile(f, Name(Path("d")), true);
  EXPECT_EQ(std::string(Files::ReasonText(f)), "Is a directory");
  Files::OpenForReading(f, Name(Path("d")));
  EXPECT_EQ(std::string(Files::ReasonText(f)), "Is a directory");
  Files::OpenSequential(f, Name(Path("d")));
  EXPECT_EQ(std::string(Files::ReasonText(f)), "Is a directory");
  Replacement::Begin(f, Name(Path("d")));
  EXPECT_EQ(std::string(Files::ReasonText(f)), "Is a directory");
  EXPECT_EQ(Names(scratch.dir), (std::set<std::string>{"d"}));
}

TEST_F(WindowsFiles, ScratchAndAbandonedFilesAreGoneOnceClosed) {
  File s;
  Files::OpenScratch(s);
  ASSERT_EQ(s.status, FileStatus::ok);
  const Bytes data = Pattern(300);
  Files::WriteAt(s, 0, data);
  Bytes back(300);
  EXPECT_TRUE(Files::ReadFully(s, 0, back));
  EXPECT_EQ(back, data);
  Files::CloseFile(s);

  File t;
  Replacement::Begin(t, Name(Path("new.wad")));
  ASSERT_EQ(t.status, FileStatus::ok);
  Files::WriteAt(t, 0, data);
  EXPECT_EQ(Names(scratch.dir).size(), 1u);  // the temporary file, beside the target
  Replacement::Abandon(t);
  EXPECT_TRUE(Names(scratch.dir).empty());
}

// Whether this system renames a file over one in use in one step (the POSIX
// rename of Windows 10 on NTFS); wine has no such rename.
bool HasPosixRename(const fs::path& dir) {
  Write(dir / "probe.a", Pattern(1));
  Write(dir / "probe.b", Pattern(2));
  HANDLE h = ::CreateFileW((dir / "probe.a").wstring().c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  const std::wstring to = (dir / "probe.b").wstring();
  std::string room(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t), '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
  info->Flags = 0x1 | 0x2;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, to.c_str(), info->FileNameLength);
  const bool renamed = ::SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22), info,
                                                    static_cast<DWORD>(room.size())) != 0;
  ::CloseHandle(h);
  std::error_code ec;
  fs::remove(dir / "probe.a", ec);
  fs::remove(dir / "probe.b", ec);
  return renamed;
}

// A replacement of a file that another program holds open takes its place in
// one step, where the system can (the other program reads on in the bytes
// it opened), or is refused as held after a moment's retry: the file keeps
// its name and its bytes, and no temporary file is left.
TEST_F(WindowsFiles, AReplacementOfAFileInUseTakesItsPlaceInOneStepOrIsRefused) {
  const bool posixRename = HasPosixRename(scratch.dir);
  const Bytes old = Pattern(500), fresh = Pattern(200);
  struct Case {
    const char* what;
    DWORD share;
    bool replaced;
  } const cases[] = {
      {"held letting others delete, as the tool's own handles do", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
       posixRename},
      {"held without letting others delete", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(scratch / "o.wad", old);
    HANDLE holder = ::CreateFileW((scratch / "o.wad").wstring().c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                                  0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    File out;
    Replacement::Begin(out, Name(Path("o.wad")));
    ASSERT_EQ(out.status, FileStatus::ok) << Files::ReasonText(out);
    Files::WriteAt(out, 0, fresh);
    Replacement::Commit(out);
    if (c.replaced) {
      EXPECT_EQ(out.status, FileStatus::ok) << Files::ReasonText(out);
      EXPECT_EQ(Read(scratch / "o.wad"), fresh);
    } else {
      EXPECT_NE(out.status, FileStatus::ok);
      EXPECT_EQ(out.sysError, EBUSY);
      EXPECT_NE(std::string(Files::ReasonText(out)).find("another program holds the file open; close it there"),
                std::string::npos)
          << Files::ReasonText(out);
      EXPECT_EQ(Read(scratch / "o.wad"), old);
    }
    // The holder reads on in the bytes it opened.
    Bytes back(500);
    DWORD got = 0;
    EXPECT_TRUE(::ReadFile(holder, back.data(), 500, &got, nullptr));
    EXPECT_EQ(back, old);
    ::CloseHandle(holder);
    EXPECT_EQ(Names(scratch.dir), (std::set<std::string>{"o.wad"}));
  }
  if (!posixRename)
    GTEST_SKIP() << "this system has no POSIX rename (wine): the replacement of a file in use in one step is not "
                    "tried here, only its refusal";
}

// The conversion of a name to the form CreateFileW takes: "\\?\" before a
// drive's path and "\\?\UNC\" before a server's, "/" made "\\", "." and
// ".." resolved (never above a server's share); a name already in the
// "\\?\" form is taken as it is, and a device stays a device.
TEST(WindowsPaths, DrivesServersAndDevicesTakeTheFormTheSystemTakes) {
  struct Case {
    std::string name;
    std::wstring path;
  } const cases[] = {
      {"C:\\pwads\\e1.wad", L"\\\\?\\C:\\pwads\\e1.wad"},
      {"C:/pwads/./sub/../e1.wad", L"\\\\?\\C:\\pwads\\e1.wad"},
      {"\\\\server\\share\\e1.wad", L"\\\\?\\UNC\\server\\share\\e1.wad"},
      {"//server/share/maps/e1.wad", L"\\\\?\\UNC\\server\\share\\maps\\e1.wad"},
      {"\\\\server\\share\\..\\..\\e1.wad", L"\\\\?\\UNC\\server\\share\\e1.wad"},
      {"\\\\?\\UNC\\server\\share\\e1.wad", L"\\\\?\\UNC\\server\\share\\e1.wad"},
      {"\\\\?\\D:\\e1.wad", L"\\\\?\\D:\\e1.wad"},
      {"C:\\\xC3\xA9t\xC3\xA9.wad", L"\\\\?\\C:\\\u00E9t\u00E9.wad"},
      {"NUL", L"\\\\.\\NUL"},
      {"\\\\.\\CON", L"\\\\.\\CON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File f;
    std::wstring path;
    EXPECT_TRUE(Files::Internal::WidePath(f, Name(c.name), path));
    EXPECT_TRUE(path == c.path) << fs::path(path).string();
  }
  // A name ends at its first NUL; an empty one names no file.
  File f;
  std::wstring path;
  const std::string cut("\\\\server\\share\\a.wad\0b"s);
  EXPECT_TRUE(Files::Internal::WidePath(f, Name(cut), path));
  EXPECT_TRUE(path == L"\\\\?\\UNC\\server\\share\\a.wad");
  EXPECT_FALSE(Files::Internal::WidePath(f, Name(""), path));
  EXPECT_EQ(f.sysError, ENOENT);
}

TEST_F(WindowsFiles, TheLayersHandlesLetOthersReadWriteAndDelete) {
  Write(scratch / "a.bin", Pattern(10));
  File f;
  Files::OpenFile(f, Name(Path("a.bin")), false);
  ASSERT_EQ(f.status, FileStatus::ok);
  HANDLE other = ::CreateFileW((scratch / "a.bin").wstring().c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  ::CloseHandle(other);
  Files::CloseFile(f);
}

}  // namespace
