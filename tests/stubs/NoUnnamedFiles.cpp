// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for openat that refuses files without a name (O_TMPFILE) as a
// file system without them does, so that the named temporary files of a
// replacement are tested too. The test build links it with --wrap=openat.
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

extern "C" {
int __real_openat(int directory, const char* path, int flags, ...);

int __wrap_openat(int directory, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return __real_openat(directory, path, flags, mode);
}
}
