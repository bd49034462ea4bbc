// SPDX-License-Identifier: GPL-2.0-or-later
// The file layer's part on Windows, for its other units (the replacement,
// the copy, the reading ahead) and no one else: the channel with its handle
// and the steps made of system calls. Not for the tool's module.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "FilesInternal.h"

namespace Files {

// An open File's channel: the shared part, the handle and the File's own position.
struct SystemChannel : FileChannel {
  void* handle;            // the system's HANDLE
  bool positioned;         // a disk file: every transfer names its offset
  std::uint64_t position;  // the File's own position, which positioned transfers leave alone
};

namespace Internal {

// The name as CreateFileW takes it: UTF-8 up to the first NUL (or the end of
// the span) made wide and absolute, "/" and "\" both separators, in the
// "\\?\" form that lifts the limit of 260 characters (drive letters and UNC
// names alike); a device name (NUL, CON) stays a device. FALSE, with f's
// status set, when there is no such name.
bool WidePath(File& f, std::span<const char> name, std::wstring& path);

// The folder part of a wide path made by WidePath, and the last name in it.
std::wstring FolderOf(const std::wstring& path);
std::wstring LastNameOf(const std::wstring& path);

// The outcome of an operation refused for the Windows error `code` (told as
// its errno value).
void RefuseCode(File& f, unsigned long code);

// An open (or a replacement) that another program's hold refuses is tried
// again this often, this many milliseconds apart: an editor or a virus
// scanner lets go within a moment.
constexpr int heldTries = 10;
constexpr unsigned long heldPause = 100;

// CreateFileW with read, write and delete sharing, so that other programs
// (and the tool's own replacement of the same file) may go on using the
// file; an open that another program's lock refuses is tried again for a
// moment. The handle, or null with the Windows error in `code`.
void* OpenShared(const std::wstring& path, unsigned long access, unsigned long disposition, unsigned long flags,
                 unsigned long& code);

// Makes f open on handle, with no buffer yet, and the operation a success.
void Opened(File& f, void* handle, bool created);

// The handle of an open File.
inline void* HandleOf(const File& f) { return static_cast<const SystemChannel*>(f.channel)->handle; }

// Releases f's channel; closes its handle unless keepHandle (then the caller
// owns it). Returns the errno of a refused close, 0 otherwise.
int Detach(File& f, bool keepHandle);

// Stops the reading that BeginReading began, when it reads this channel.
void StopReadingOf(const FileChannel* c);

// One read of up to n bytes at `position` (a disk file) or wherever the
// handle stands (a pipe, a console): the bytes got, 0 at the end, -1 with
// the Windows error in `code`.
long ReadHandle(void* handle, bool positioned, std::uint64_t position, std::uint8_t* data, std::size_t n,
                unsigned long& code);

}  // namespace Internal
}  // namespace Files
