// SPDX-License-Identifier: GPL-2.0-or-later
// The replacement of a file through a temporary one, on Windows. The
// temporary file is made beside the target and marked for deletion at once:
// the system removes it when its handle closes, also when the process is
// killed, so nothing of it stays behind unless it took the target's place.
// The handle stays open from Begin to Commit, which takes the mark back and
// renames the file over the target through that handle, in one step.
#include "Replacement.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "Errors.h"
#include "Channel.h"
#include "ReplacementInternal.h"

namespace Replacement {
namespace {

using Files::File;
using Files::FileStatus;
using Files::ChannelMode;
using namespace Files::Internal;

constexpr int maxTempTries = 100;
constexpr const wchar_t* tempSuffix = L".tolvek-tmp";
constexpr std::size_t maxNameLength = 255;  // of one name in a path, in wide characters

// A replacement not yet committed. RemoveTemporaries may read it from the
// thread of the console's control handler: the handle is stored before
// `used` is set, and `used` cleared before a slot is written again.
struct TempSlot {
  std::atomic<bool> used;
  bool finished;  // complete: f is closed, the slot holds the handle until Commit
  const File* owner;
  HANDLE handle;
  std::wstring target;
};
TempSlot tempSlots[Replacement::maxInProgress];

void Fail(File& f, FileStatus status) {
  f.status = status;
  f.sysError = 0;
}

// Whether the system deletes the file when its last handle closes.
bool MarkForDeletion(HANDLE h, bool mark) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = mark ? TRUE : FALSE;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

void ClearSlot(TempSlot& slot) {
  slot.used = false;
  slot.owner = nullptr;
  slot.finished = false;
  slot.handle = nullptr;
  slot.target.clear();
}

// Closes the slot's handle, the temporary file still marked: it is gone.
void RemoveAndClear(TempSlot& slot) {
  if (slot.handle != nullptr) {
    MarkForDeletion(slot.handle, true);
    ::CloseHandle(slot.handle);
  }
  ClearSlot(slot);
}

TempSlot* SlotOf(const File& f) { return Internal::FindSlot(tempSlots, f); }

// Checks the place the new content goes to. FALSE, with f's status set, when
// it cannot take a regular file, or when the user could not open the file
// there for writing: a read-only file is not theirs to replace.
bool CheckTarget(File& f, const std::wstring& target, DWORD& attributes) {
  if (target.rfind(L"\\\\.\\", 0) == 0) {
    Fail(f, FileStatus::failed);  // a device (NUL, CON): renaming over it would not write into it
    return false;
  }
  attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;
    RefuseCode(f, code);
    if (code == ERROR_PATH_NOT_FOUND) f.status = FileStatus::noPath;
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    Refuse(f, EISDIR);
    return false;
  }
  // A read-only file refuses to be written, though a rename would replace it.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    Refuse(f, EACCES);
    return false;
  }
  unsigned long code = 0;
  HANDLE h = OpenShared(target, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, code);
  if (h == nullptr) {
    RefuseCode(f, code);
    return false;
  }
  const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
  ::CloseHandle(h);
  if (!disk) {
    Fail(f, FileStatus::failed);
    return false;
  }
  return true;
}

void RandomLetters(wchar_t* out, std::size_t n) {
  static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::uint64_t state = 0;
  if (state == 0) {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    state = (static_cast<std::uint64_t>(now.QuadPart) ^ (std::uint64_t{::GetCurrentProcessId()} << 32)) | 1u;
  }
  // A taken name is retried, so names that are merely unlikely to be taken will do.
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    out[i] = letters[(state >> 33) % (sizeof letters / sizeof letters[0] - 1)];
  }
}

// "FOLDER\.NAME.XXXXXX.tolvek-tmp" for the file FOLDER\NAME, NAME cut so that it fits.
std::wstring MakeTempName(const std::wstring& target) {
  std::wstring base = LastNameOf(target);
  const std::size_t extra = 1 + 1 + 6 + std::wcslen(tempSuffix);
  if (base.size() + extra > maxNameLength) base.resize(maxNameLength - extra);
  wchar_t random[6];
  RandomLetters(random, 6);
  return FolderOf(target) + L"\\." + base + L"." + std::wstring(random, 6) + tempSuffix;
}

HANDLE CreateTemporary(File& f, const std::wstring& target, DWORD attributes) {
  for (int tries = 0; tries < maxTempTries; ++tries) {
    std::wstring name = MakeTempName(target);
    unsigned long code = 0;
    HANDLE h = OpenShared(name, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, code);
    if (h == nullptr) {
      if (code == ERROR_FILE_EXISTS) continue;
      RefuseCode(f, code);
      if (code == ERROR_PATH_NOT_FOUND) f.status = FileStatus::noPath;
      return nullptr;
    }
    if (!MarkForDeletion(h, true)) {
      RefuseCode(f, ::GetLastError());
      ::CloseHandle(h);
      ::DeleteFileW(name.c_str());
      return nullptr;
    }
    // The new file gets the attributes of the one it replaces (hidden, archive).
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      FILE_BASIC_INFO basic{};
      basic.FileAttributes = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
      if (basic.FileAttributes != 0) ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
    }
    return h;
  }
  Refuse(f, EEXIST);
  return nullptr;
}

// FILE_RENAME_INFO for a rename to `name`, in room of its own.
FILE_RENAME_INFO* RenameInfo(std::string& room, const std::wstring& name, DWORD flags) {
  room.assign(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t), '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
  info->Flags = flags;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.c_str(), name.size() * sizeof(wchar_t));
  return info;
}

// The plain rename of h's file over target: a file of that name is replaced
// only when no one holds it open.
bool PlainRename(HANDLE h, const std::wstring& target) {
  std::string room;
  FILE_RENAME_INFO* info = RenameInfo(room, target, 0);
  info->ReplaceIfExists = TRUE;
  return ::SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(room.size())) != 0;
}

// The POSIX rename of h's file over target: one step that also replaces a
// file other programs hold open, if they let others delete it (Windows 10
// and later, on NTFS). FALSE where the system or the file system has none.
bool PosixRename(HANDLE h, const std::wstring& target) {
  constexpr DWORD replaceIfExists = 0x1, posixSemantics = 0x2;  // FILE_RENAME_FLAG_*
  constexpr auto renameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);  // FileRenameInfoEx
  std::string room;
  FILE_RENAME_INFO* info = RenameInfo(room, target, replaceIfExists | posixSemantics);
  return ::SetFileInformationByHandle(h, renameInfoEx, info, static_cast<DWORD>(room.size())) != 0;
}

// Whether a rename over target refused with `code` was refused because
// another program holds the target open: it is there, and a handle that
// would delete it is refused for sharing, or had (the system's rename cannot
// replace a file in use). A plain denial of the right to replace it is not.
bool HeldOpen(DWORD code, const std::wstring& target) {
  if (code != ERROR_ACCESS_DENIED && !Errors::IsHeldByAnother(code)) return false;
  HANDLE h = ::CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Errors::IsHeldByAnother(::GetLastError());
  ::CloseHandle(h);
  return true;
}

// Renames the file of handle h over target in one step of the system, so
// that the name leads at every moment to the old file or to the new one:
// the POSIX rename, and where the system has none the plain rename, which
// replaces only a file that no one holds open. A target another program
// holds is waited for a moment (an editor saving or a virus scanner lets
// go soon), then refused as held (EBUSY: close it there and try again); it is
// never moved aside, so it is never without its name.
DWORD RenameOver(HANDLE h, const std::wstring& target) {
  for (int tries = 0;; ++tries) {
    if (PosixRename(h, target) || PlainRename(h, target)) return 0;
    DWORD code = ::GetLastError();
    if (!HeldOpen(code, target)) return code;
    if (tries + 1 == heldTries) return ERROR_SHARING_VIOLATION;
    ::Sleep(heldPause);
  }
}

}  // namespace

void Begin(File& f, std::span<const char> targetName) {
  std::wstring target;
  if (!WidePath(f, targetName, target)) return;
  if (SlotOf(f) != nullptr) return Fail(f, FileStatus::wrongUse);
  TempSlot* slot = Internal::FreeSlot(tempSlots);
  if (slot == nullptr) return Fail(f, FileStatus::noHandles);
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  if (!CheckTarget(f, target, attributes)) return;
  HANDLE h = CreateTemporary(f, target, attributes);
  if (h == nullptr) return;
  slot->handle = h;
  slot->target = target;
  slot->owner = &f;
  slot->finished = false;
  slot->used = true;
  Opened(f, h, true);
}

void Finish(File& f) {
  TempSlot* slot = SlotOf(f);
  if (slot == nullptr || slot->finished || !CheckOpen(f)) {
    Fail(f, FileStatus::notOpen);
    if (slot != nullptr) {
      if (IsLive(f.channel)) Detach(f, true);
      RemoveAndClear(*slot);
    }
    return;
  }
  Files::FileChannel* c = f.channel;
  bool written = c->mode != ChannelMode::writing || c->bufPos == 0 || Flush(f);
  // The handle stays the slot's: closing it would delete the file.
  Detach(f, true);
  if (!written) {
    RemoveAndClear(*slot);
    return;
  }
  Succeed(f);
  slot->finished = true;
}

namespace Internal {

Stage StageOf(const File& f) { return StageOfSlot(SlotOf(f)); }

void PutInPlace(File& f) {
  TempSlot* slot = SlotOf(f);
  DWORD code = MarkForDeletion(slot->handle, false) ? RenameOver(slot->handle, slot->target) : ::GetLastError();
  if (code != 0) {
    RefuseCode(f, code);
    RemoveAndClear(*slot);
    return;
  }
  ::CloseHandle(slot->handle);
  slot->handle = nullptr;
  ClearSlot(*slot);
  Succeed(f);
}

}  // namespace Internal

void Abandon(File& f) {
  TempSlot* slot = SlotOf(f);
  if (slot == nullptr) return Fail(f, FileStatus::notOpen);
  if (IsLive(f.channel)) Detach(f, true);
  Succeed(f);
  RemoveAndClear(*slot);
}

void RemoveTemporaries() {
  // The marks already delete every file whose handle closes; a termination
  // procedure only makes sure of them, and the process's end closes the handles.
  for (TempSlot& slot : tempSlots)
    if (slot.used && slot.handle != nullptr) MarkForDeletion(slot.handle, true);
}

}  // namespace Replacement
