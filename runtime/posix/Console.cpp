// SPDX-License-Identifier: GPL-2.0-or-later
// The standard streams on POSIX: descriptors 0, 1 and 2.
#include "Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace IO::Console {

bool ReopenClosedStreams() {
  // Input on the null device is at its end at once; output there is lost.
  bool outputClosed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
    if (fd == 1) outputClosed = true;
  }
  return outputClosed;
}

long Write(Stream stream, const char* bytes, std::size_t n, int& error) {
  const int fd = stream == Stream::output ? 1 : 2;
  ssize_t done;
  do {
    done = ::write(fd, bytes, n);
  } while (done < 0 && errno == EINTR);
  if (done < 0) error = errno;
  return static_cast<long>(done);
}

long Read(unsigned char* bytes, std::size_t n) {
  ssize_t got;
  do {
    got = ::read(0, bytes, n);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? 0 : static_cast<long>(got);
}

}  // namespace IO::Console
