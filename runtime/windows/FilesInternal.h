// SPDX-License-Identifier: GPL-2.0-or-later
// What the file layer on Windows shares with its other units (the
// replacement, the copy, the reading ahead) and with no one else: the layout
// of an open channel and the steps every operation is made of. Not for the
// tool's module.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Files.h"

namespace Files {

enum class ChannelMode : std::uint8_t { none = 0, reading = 1, writing = 2 };

struct FileChannel {
  std::uint16_t markerA;
  void* handle;           // the system's HANDLE
  bool positioned;        // a disk file: every transfer names its offset
  std::uint64_t position; // the File's own position, which positioned transfers leave alone
  ChannelMode mode;
  std::uint8_t* buffer;   // absent until the first buffered operation
  std::uint16_t bufPos;
  std::uint16_t bufCount;
  FileChannel* next;      // the list of live channels
  std::uint16_t markerB;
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

// The outcome of an operation: refused for errno `error`, for the Windows
// error `code` (told as its errno value), or ok.
void Refuse(File& f, int error);
void RefuseCode(File& f, unsigned long code);
void Succeed(File& f);

// CreateFileW with read, write and delete sharing, so that other programs
// (and the tool's own replacement of the same file) may go on using the
// file; an open that another program's lock refuses is tried again for a
// moment. The handle, or null with the Windows error in `code`.
void* OpenShared(const std::wstring& path, unsigned long access, unsigned long disposition, unsigned long flags,
                 unsigned long& code);

bool IsLive(const FileChannel* c);
bool CheckOpen(File& f);

// Makes f open on handle, with no buffer yet, and the operation a success.
void Opened(File& f, void* handle, bool created);

// Releases f's channel; closes its handle unless keepHandle (then the caller
// owns it). Returns the errno of a refused close, 0 otherwise.
int Detach(File& f, bool keepHandle = false);

// Stops the reading that BeginReading began, when it reads this channel.
void StopReadingOf(const FileChannel* c);

// Writes out the first bufPos bytes of a writing buffer; TRUE when it is empty.
bool Flush(File& f);

// One read of up to n bytes at `position` (a disk file) or wherever the
// handle stands (a pipe, a console): the bytes got, 0 at the end, -1 with
// the Windows error in `code`.
long ReadHandle(void* handle, bool positioned, std::uint64_t position, std::uint8_t* data, std::size_t n,
                unsigned long& code);

}  // namespace Internal
}  // namespace Files
