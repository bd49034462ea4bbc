// SPDX-License-Identifier: GPL-2.0-or-later
// The standard streams on Windows: the process's standard handles, written
// and read as bytes (no text mode adds a CR before a LF), so that the
// dialogue writes exactly the bytes it writes on every system.
#include "Console.h"

#include <windows.h>

#include <cerrno>

#include "Errors.h"

namespace IO::Console {
namespace {

bool Usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

}  // namespace

bool ReopenClosedStreams() {
  // A missing handle (a program started without a console or with its
  // streams closed) takes the null device: input at its end, output lost.
  bool outputClosed = false;
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD which : streams) {
    if (Usable(::GetStdHandle(which))) continue;
    HANDLE null = ::CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (Usable(null)) ::SetStdHandle(which, null);
    if (which == STD_OUTPUT_HANDLE) outputClosed = true;
  }
  return outputClosed;
}

long Write(Stream stream, const char* bytes, std::size_t n, int& error) {
  HANDLE h = ::GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD done = 0;
  if (!::WriteFile(h, bytes, static_cast<DWORD>(n), &done, nullptr)) {
    error = Errors::ErrnoOf(::GetLastError());
    return -1;
  }
  return static_cast<long>(done);
}

long Read(unsigned char* bytes, std::size_t n) {
  DWORD got = 0;
  if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), bytes, static_cast<DWORD>(n), &got, nullptr)) return 0;
  return static_cast<long>(got);
}

}  // namespace IO::Console
