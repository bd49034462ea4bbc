// SPDX-License-Identifier: GPL-2.0-or-later
// The file layer's part on POSIX, for its other units (the replacement, the
// copy, the reading ahead) and no one else: the channel with its descriptor
// and the steps made of system calls. Not for the tool's module.
#pragma once

#include <limits.h>
#include <pthread.h>
#include <sys/types.h>

#include <cstdint>
#include <span>

#include "FilesInternal.h"

namespace Files {

// An open File's channel: the shared part and the descriptor.
struct SystemChannel : FileChannel {
  int handle;
};

namespace Internal {

// A name as the system takes it: up to the first NUL or the end of the span.
struct PathText {
  char text[PATH_MAX];
};

// Copies the name into path; false (failed, ENAMETOOLONG) when it does not fit.
bool MakePath(File& f, std::span<const char> name, PathText& path);

// open(2), close-on-exec, retried when a signal interrupts it.
int OpenRetrying(const char* path, int flags, mode_t mode = 0);

// The directory part of path: "." when it has none, "/" for a name in the root.
void DirectoryOf(const char* path, PathText& dir);
bool DirectoryExists(const char* dir);

// Makes f open on the descriptor fd, with no buffer yet, and the operation a
// success. A file the layer created has nothing to read: its end is reached.
void Opened(File& f, int fd, bool created);

// The descriptor of an open File.
inline int HandleOf(const File& f) { return static_cast<const SystemChannel*>(f.channel)->handle; }

// How a copy between two descriptors ended: the bytes copied (fewer than
// asked only when the source ended early or a refusal stopped it), and the
// refusal: errno, on reading or on writing, or a write the system took
// fewer bytes of.
struct RangeCopy {
  std::uint64_t copied = 0;
  int error = 0;
  bool reading = false;
  bool shortWrite = false;
};

// Copies bytes [position, position + length) of `from` to the same places of
// `to`: inside the system while bySystem, which turns FALSE where the system
// cannot (other file systems, older kernels), then through buffer.
void CopyRange(int from, int to, std::uint64_t position, std::uint64_t length, bool& bySystem,
               std::span<std::uint8_t> buffer, RangeCopy& outcome);

// Starts a thread of the file layer on `body`, with a small stack and
// every signal blocked but the faults of its own code, so that signals keep
// coming to the thread that handles them and a fault is reported where it
// happens. FALSE when no thread could be had.
bool StartThread(pthread_t& thread, void* (*body)(void*), void* argument);

// Stops and waits for a copy that BeginCopy began, when it reads or writes
// this handle: a descriptor is never closed under the copy.
void StopCopyOf(int handle);

// Stops and waits for the reading that BeginReading began, when it reads
// this handle.
void StopReadingOf(int handle);

}  // namespace Internal
}  // namespace Files
