// SPDX-License-Identifier: GPL-2.0-or-later
// File access on Windows: one handle per File, opened with CreateFileW, and a
// 256-byte buffer for the buffered transfers. Every transfer on a disk file
// names its offset, so each File keeps its own position and a positioned
// transfer moves no other.
#include "Files.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Errors.h"
#include "FileReasons.h"
#include "Channel.h"
#include "Ranges.h"

namespace Files {

using namespace Internal;

namespace {

// Windows takes names of up to 32767 wide characters in the "\\?\" form.
constexpr std::size_t maxWideName = 32767;

bool StartsWith(const std::wstring& s, const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

namespace Internal {

bool WidePath(File& f, std::span<const char> name, std::wstring& path) {
  std::size_t n = 0;
  while (n < name.size() && name[n] != '\0') ++n;
  if (n == 0) {
    Refuse(f, ENOENT);
    return false;
  }
  if (n >= maxWideName) {
    Refuse(f, ENAMETOOLONG);
    return false;
  }
  int wide = ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(n), nullptr, 0);
  if (wide <= 0) {
    RefuseCode(f, ::GetLastError());
    return false;
  }
  std::wstring given(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(n), given.data(), wide);
  if (StartsWith(given, L"\\\\?\\") || StartsWith(given, L"\\\\.\\")) {
    path = given;
    return true;
  }
  DWORD need = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (need == 0) {
    RefuseCode(f, ::GetLastError());
    return false;
  }
  std::wstring full(need, L'\0');
  DWORD got = ::GetFullPathNameW(given.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) {
    RefuseCode(f, got == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  full.resize(got);
  if (StartsWith(full, L"\\\\.\\"))
    path = full;  // a device: NUL, CON, COM1
  else if (StartsWith(full, L"\\\\"))
    path = L"\\\\?\\UNC\\" + full.substr(2);
  else
    path = L"\\\\?\\" + full;
  if (path.size() >= maxWideName) {
    Refuse(f, ENAMETOOLONG);
    return false;
  }
  return true;
}

std::wstring FolderOf(const std::wstring& path) {
  std::size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring LastNameOf(const std::wstring& path) {
  std::size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void RefuseCode(File& f, unsigned long code) {
  Refuse(f, Errors::ErrnoOf(code));
  // Only a missing folder on the way reads noPath: noFile alone allows creating the file.
  if (code == ERROR_PATH_NOT_FOUND) f.status = FileStatus::noPath;
}

void* OpenShared(const std::wstring& path, unsigned long access, unsigned long disposition, unsigned long flags,
                 unsigned long& code) {
  for (int tries = 0;; ++tries) {
    HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             disposition, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    code = ::GetLastError();
    if (!Errors::IsHeldByAnother(code) || tries + 1 == heldTries) return nullptr;
    ::Sleep(heldPause);
  }
}

void Opened(File& f, void* handle, bool created) {
  auto* c = static_cast<SystemChannel*>(Enlist(f, sizeof(SystemChannel), created));
  c->handle = handle;
  c->positioned = ::GetFileType(handle) == FILE_TYPE_DISK;
  c->position = 0;
}

int Detach(File& f) { return Detach(f, false); }

int Detach(File& f, bool keepHandle) {
  Unlist(f);
  StopReadingOf(f.channel);
  int error = 0;
  if (!keepHandle && !::CloseHandle(HandleOf(f))) error = Errors::ErrnoOf(::GetLastError());
  Discard(f);
  return error;
}

long ReadHandle(void* handle, bool positioned, std::uint64_t position, std::uint8_t* data, std::size_t n,
                unsigned long& code) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(position);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  DWORD got = 0;
  if (::ReadFile(handle, data, static_cast<DWORD>(n), &got, positioned ? &at : nullptr)) return static_cast<long>(got);
  code = ::GetLastError();
  // The end of a file, and a pipe whose writer is gone, are ends, not refusals.
  if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
  return -1;
}

long ReadOnce(File& f, std::uint8_t* data, std::size_t n, std::int64_t position) {
  auto* c = static_cast<SystemChannel*>(f.channel);
  const std::uint64_t at = position == atPosition ? c->position : static_cast<std::uint64_t>(position);
  unsigned long code = 0;
  long got = ReadHandle(c->handle, c->positioned, at, data, n, code);
  if (got < 0) {
    RefuseCode(f, code);
    return -1;
  }
  if (position == atPosition) c->position += static_cast<std::uint64_t>(got);
  f.moved = static_cast<std::uint32_t>(got);
  Succeed(f);
  return got;
}

void WriteOnce(File& f, const std::uint8_t* data, std::size_t n, std::int64_t position) {
  auto* c = static_cast<SystemChannel*>(f.channel);
  const std::uint64_t at = position == atPosition ? c->position : static_cast<std::uint64_t>(position);
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(at);
  where.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD put = 0;
  if (!::WriteFile(c->handle, data, static_cast<DWORD>(n), &put, c->positioned ? &where : nullptr)) {
    RefuseCode(f, ::GetLastError());
    return;
  }
  if (position == atPosition) c->position += put;
  f.moved = static_cast<std::uint32_t>(put);
  Succeed(f);
  if (put < n) f.status = FileStatus::shortWrite;
}

}  // namespace Internal

namespace {

// A directory cannot be opened as a file: Windows refuses it as access
// denied, and the tool says what it is.
void RefuseOpen(File& f, const std::wstring& path, unsigned long code) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    Refuse(f, EISDIR);
  else
    RefuseCode(f, code);
}

// A file whose bytes lie on a disk, not a directory, a device or a pipe.
bool IsRegular(HANDLE h, int& error) {
  error = 0;
  if (::GetFileType(h) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) {
    error = Errors::ErrnoOf(::GetLastError());
    return false;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) error = EISDIR;
  return error == 0;
}

constexpr DWORD readWrite = GENERIC_READ | GENERIC_WRITE;

}  // namespace

const char* ReasonText(const File& f) {
  if (f.sysError != 0) return Errors::TextOf(f.sysError);
  return StatusText(f.status);
}

void OpenFile(File& f, std::span<const char> name, bool createFlag) {
  std::wstring path;
  if (!WidePath(f, name, path)) return;
  for (int tries = 0; tries < 3; ++tries) {
    unsigned long code = 0;
    HANDLE h = OpenShared(path, readWrite, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, code);
    if (h != nullptr) {
      Opened(f, h, false);
      return;
    }
    RefuseOpen(f, path, code);
    if (f.status != FileStatus::noFile || !createFlag) return;
    // CREATE_NEW, so that `created` is true only of a file this call made.
    h = OpenShared(path, readWrite, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, code);
    if (h == nullptr && code == ERROR_FILE_EXISTS) continue;  // someone else made it meanwhile: open theirs
    if (h == nullptr) {
      RefuseOpen(f, path, code);
      return;
    }
    Opened(f, h, true);
    return;
  }
  Refuse(f, EEXIST);
}

void OpenForReading(File& f, std::span<const char> name) {
  std::wstring path;
  if (!WidePath(f, name, path)) return;
  unsigned long code = 0;
  HANDLE h = OpenShared(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, code);
  if (h == nullptr) {
    RefuseOpen(f, path, code);
    return;
  }
  int error = 0;
  if (!IsRegular(h, error)) {
    ::CloseHandle(h);
    f.status = error != 0 ? StatusOfError(error) : FileStatus::failed;
    f.sysError = error;
    return;
  }
  Opened(f, h, false);
}

void OpenSequential(File& f, std::span<const char> name) {
  std::size_t n = 0;
  while (n < name.size() && name[n] != '\0') ++n;
  HANDLE h = nullptr;
  if (n == 1 && name[0] == '-') {
    // A handle of its own, so that closing the list leaves standard input alone.
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), in, ::GetCurrentProcess(), &h, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      Refuse(f, EBADF);
      return;
    }
  } else {
    std::wstring path;
    if (!WidePath(f, name, path)) return;
    unsigned long code = 0;
    h = OpenShared(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, code);
    if (h == nullptr) {
      RefuseOpen(f, path, code);
      return;
    }
  }
  int error = 0;
  if (!IsRegular(h, error) && error != 0) {
    ::CloseHandle(h);
    Refuse(f, error);
    return;
  }
  Opened(f, h, false);
}

const char* ScratchFolder() {
  // The system's folder for temporary files, as UTF-8 for the messages.
  static char text[4 * (MAX_PATH + 1)];
  wchar_t folder[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) return "the folder for temporary files";
  if (n > 1 && (folder[n - 1] == L'\\' || folder[n - 1] == L'/')) folder[--n] = L'\0';
  int bytes = ::WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(n), text, sizeof text - 1, nullptr, nullptr);
  text[bytes > 0 ? bytes : 0] = '\0';
  return text;
}

bool SeparatesFolders(char c) { return c == '/' || c == '\\'; }

void OpenScratch(File& f) {
  wchar_t folder[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) {
    RefuseCode(f, n == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    return;
  }
  // Deleted by the system when its handle closes, also when the process is killed.
  for (unsigned tries = 0; tries < 100; ++tries) {
    wchar_t name[MAX_PATH + 64];
    ::swprintf(name, sizeof name / sizeof name[0], L"%ls.tolvek-scratch.%08lx%04x", folder,
               static_cast<unsigned long>(::GetCurrentProcessId()), (::GetTickCount() + tries * 7919u) & 0xFFFF);
    unsigned long code = 0;
    HANDLE h = OpenShared(name, readWrite, CREATE_NEW,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, code);
    if (h != nullptr) {
      Opened(f, h, true);
      return;
    }
    if (code != ERROR_FILE_EXISTS) {
      RefuseCode(f, code);
      return;
    }
  }
  Refuse(f, EEXIST);
}

void CopyAt(File& from, File& to, std::uint64_t position, std::uint64_t length, std::uint64_t& copied) {
  if (!StartCopy(from, to, position, length, copied)) return;
  CopyBetween(from, position, to, position, length, copied);
  // A read that failed is the copy's refusal too.
  if (from.status != FileStatus::ok) {
    to.status = from.status;
    to.sysError = from.sysError;
  }
}

// Windows has no copy between two places of two files inside the system
// (block cloning is only for ReFS): the bytes pass through a buffer.
void CopyBetween(File& from, std::uint64_t fromPosition, File& to, std::uint64_t toPosition, std::uint64_t length,
                 std::uint64_t& copied) {
  copied = 0;
  if (!CheckOpen(from) || !CheckOpen(to)) return;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, maxRawTransfer)));
  while (copied < length) {
    const std::uint64_t n = std::min<std::uint64_t>(length - copied, buffer.size());
    std::span<std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(n));
    ReadAt(from, fromPosition + copied, piece);
    if (from.status != FileStatus::ok) return;
    if (from.moved == 0) break;  // the source ended early
    for (std::uint32_t put = 0, got = from.moved; put < got;) {
      WriteAt(to, toPosition + copied, piece.subspan(put, got - put));
      if (to.status != FileStatus::ok || to.moved == 0) {
        if (to.status == FileStatus::ok) to.status = FileStatus::shortWrite;
        return;
      }
      put += to.moved;
      copied += to.moved;
    }
  }
  Succeed(to);
}

void Inspect(File& f, FileInfo& info) {
  if (!CheckOpen(f)) return;
  BY_HANDLE_FILE_INFORMATION st;
  if (!::GetFileInformationByHandle(HandleOf(f), &st)) {
    RefuseCode(f, ::GetLastError());
    return;
  }
  info.size = (static_cast<std::uint64_t>(st.nFileSizeHigh) << 32) | st.nFileSizeLow;
  // FILETIME counts 100 ns from 1601; the epoch lies 11644473600 s later.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(st.ftLastWriteTime.dwHighDateTime) << 32) | st.ftLastWriteTime.dwLowDateTime;
  info.modifiedNs = (static_cast<std::int64_t>(ticks) - 116444736000000000LL) * 100;
  // The identity of a file: its volume and its index there.
  info.device = st.dwVolumeSerialNumber;
  info.inode = (static_cast<std::uint64_t>(st.nFileIndexHigh) << 32) | st.nFileIndexLow;
  // The change time moves with every write and with every change of the
  // file's record, whatever its modification time is set back to.
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandleEx(HandleOf(f), FileBasicInfo, &basic, sizeof basic)) {
    RefuseCode(f, ::GetLastError());
    return;
  }
  info.changedNs = (basic.ChangeTime.QuadPart - 116444736000000000LL) * 100;
  Succeed(f);
}

bool IsFile(const FileInfo& info, std::span<const char> name) {
  File probe;
  std::wstring path;
  if (!Internal::WidePath(probe, name, path)) return false;
  // No access asked, every sharing allowed: a file that another program
  // holds, even the original the tool holds itself, can still be known.
  HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION st;
  const bool known = ::GetFileInformationByHandle(h, &st) != 0;
  ::CloseHandle(h);
  return known && st.dwVolumeSerialNumber == info.device &&
         ((static_cast<std::uint64_t>(st.nFileIndexHigh) << 32) | st.nFileIndexLow) == info.inode;
}

}  // namespace Files
