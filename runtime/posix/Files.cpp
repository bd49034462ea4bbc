// SPDX-License-Identifier: GPL-2.0-or-later
// File access on POSIX: one descriptor per File, a 256-byte buffer for the
// buffered transfers.
#include "Files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FileReasons.h"
#include "Channel.h"

namespace Files {

using namespace Internal;

namespace Internal {

bool MakePath(File& f, std::span<const char> name, PathText& path) {
  std::size_t n = 0;
  while (n < name.size() && name[n] != '\0') ++n;
  if (n >= sizeof path.text) {
    f.status = FileStatus::failed;
    f.sysError = ENAMETOOLONG;
    return false;
  }
  if (n > 0) std::memcpy(path.text, name.data(), n);
  path.text[n] = '\0';
  return true;
}

// The limit on the size of a file the process may write (ulimit -f), in
// bytes; FALSE when there is none.
bool SizeLimit(std::uint64_t& bytes) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  bytes = static_cast<std::uint64_t>(limit.rlim_cur);
  return true;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The directory part of path: "." when it has none, "/" for a name in the root.
void DirectoryOf(const char* path, PathText& dir) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::strcpy(dir.text, ".");
  } else if (slash == path) {
    std::strcpy(dir.text, "/");
  } else {
    std::size_t n = static_cast<std::size_t>(slash - path);
    std::memcpy(dir.text, path, n);
    dir.text[n] = '\0';
  }
}

bool DirectoryExists(const char* dir) {
  struct stat st;
  return ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

constexpr std::uint64_t maxCopyRequest = std::uint64_t{1} << 30;

void CopyRange(int from, int to, std::uint64_t position, std::uint64_t length, bool& bySystem,
               std::span<std::uint8_t> buffer, RangeCopy& outcome) {
  outcome = RangeCopy{};
  while (outcome.copied < length) {
    const std::uint64_t at = position + outcome.copied;
    const std::uint64_t want = std::min<std::uint64_t>(length - outcome.copied, maxCopyRequest);
    if (bySystem) {
      off_t in = static_cast<off_t>(at), out = in;
      ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(want), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM ||
                    errno == ETXTBSY)) {
        bySystem = false;  // other file systems, older kernels: through the buffer
        continue;
      }
      if (n < 0) {
        outcome.error = errno;
        return;
      }
      if (n == 0) return;  // the source ended early
      outcome.copied += static_cast<std::uint64_t>(n);
      continue;
    }
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(want, buffer.size()));
    ssize_t n;
    do {
      n = ::pread(from, buffer.data(), chunk, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      outcome.error = errno;
      outcome.reading = true;
      return;
    }
    if (n == 0) return;  // the source ended early
    for (ssize_t put = 0; put < n;) {
      ssize_t w = ::pwrite(to, buffer.data() + put, static_cast<std::size_t>(n - put), static_cast<off_t>(at) + put);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        outcome.error = w < 0 ? errno : 0;
        outcome.shortWrite = w == 0;
        outcome.copied += static_cast<std::uint64_t>(put);
        return;
      }
      put += w;
    }
    outcome.copied += static_cast<std::uint64_t>(n);
  }
}

}  // namespace Internal

namespace {

// The code for a failed open: a missing directory on the way to the file
// must read noPath, because only noFile allows creating the file.
void RefuseOpen(File& f, const char* path, int error) {
  Refuse(f, error);
  if (error == ENOENT) {
    PathText dir;
    DirectoryOf(path, dir);
    if (!DirectoryExists(dir.text)) f.status = FileStatus::noPath;
  }
}

}  // namespace

namespace Internal {

void Opened(File& f, int fd, bool created) {
  auto* c = static_cast<SystemChannel*>(Enlist(f, sizeof(SystemChannel), created));
  c->handle = fd;
}

// Linux releases the descriptor even when close reports EINTR, so it is not retried.
int Detach(File& f) {
  Unlist(f);
  const int fd = HandleOf(f);
  StopCopyOf(fd);
  StopReadingOf(fd);
  int error = 0;
  if (::close(fd) != 0 && errno != EINTR) error = errno;
  Discard(f);
  return error;
}

long ReadOnce(File& f, std::uint8_t* data, std::size_t n, std::int64_t position) {
  ssize_t got;
  do {
    got = position == atPosition ? ::read(HandleOf(f), data, n)
                                 : ::pread(HandleOf(f), data, n, static_cast<off_t>(position));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    Refuse(f, errno);
    return -1;
  }
  f.moved = static_cast<std::uint32_t>(got);
  Succeed(f);
  return got;
}

void WriteOnce(File& f, const std::uint8_t* data, std::size_t n, std::int64_t position) {
  ssize_t put;
  do {
    put = position == atPosition ? ::write(HandleOf(f), data, n)
                                 : ::pwrite(HandleOf(f), data, n, static_cast<off_t>(position));
  } while (put < 0 && errno == EINTR);
  if (put < 0) {
    Refuse(f, errno);
    return;
  }
  f.moved = static_cast<std::uint32_t>(put);
  Succeed(f);
  if (static_cast<std::size_t>(put) < n) {
    f.status = FileStatus::shortWrite;
    // Cut short at the file size limit: the rest would be refused as too large.
    off_t end = position == atPosition ? ::lseek(HandleOf(f), 0, SEEK_CUR) : static_cast<off_t>(position + put);
    std::uint64_t limit = 0;
    if (SizeLimit(limit) && end >= 0 && static_cast<std::uint64_t>(end) >= limit) f.sysError = EFBIG;
  }
}

}  // namespace Internal

const char* ReasonText(const File& f) {
  std::uint64_t limit = 0;
  if (f.sysError == EFBIG && SizeLimit(limit)) {
    static char text[96];
    std::snprintf(text, sizeof text, "%s: the file size limit (ulimit -f) is %llu bytes", std::strerror(EFBIG),
                  static_cast<unsigned long long>(limit));
    return text;
  }
  if (f.sysError != 0) return std::strerror(f.sysError);
  return StatusText(f.status);
}

void OpenFile(File& f, std::span<const char> name, bool createFlag) {
  PathText path;
  if (!MakePath(f, name, path)) return;
  for (int tries = 0; tries < 3; ++tries) {
    int fd = OpenRetrying(path.text, O_RDWR);
    if (fd >= 0) {
      Opened(f, fd, false);
      return;
    }
    RefuseOpen(f, path.text, errno);
    if (f.status != FileStatus::noFile || !createFlag) return;
    // Exclusive, so that `created` is true only of a file this call made.
    fd = OpenRetrying(path.text, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
      struct stat st;
      // A dangling symbolic link: create the file it names, as any editor would.
      if (::lstat(path.text, &st) == 0 && S_ISLNK(st.st_mode))
        fd = OpenRetrying(path.text, O_RDWR | O_CREAT, 0666);
      else
        continue;  // someone else made the file meanwhile: open theirs
    }
    if (fd < 0) {
      RefuseOpen(f, path.text, errno);
      return;
    }
    Opened(f, fd, true);
    return;
  }
  Refuse(f, EEXIST);
}

void OpenForReading(File& f, std::span<const char> name) {
  PathText path;
  if (!MakePath(f, name, path)) return;
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  int fd = OpenRetrying(path.text, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    RefuseOpen(f, path.text, errno);
    return;
  }
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (S_ISDIR(st.st_mode))
    error = EISDIR;
  if (error != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    f.status = error != 0 ? StatusOfError(error) : FileStatus::failed;
    f.sysError = error;
    return;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  Opened(f, fd, false);
}

void OpenSequential(File& f, std::span<const char> name) {
  PathText path;
  if (!MakePath(f, name, path)) return;
  int fd;
  if (std::strcmp(path.text, "-") == 0) {
    // A descriptor of its own, so that closing the list leaves standard input alone.
    fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      Refuse(f, errno);
      return;
    }
  } else {
    fd = OpenRetrying(path.text, O_RDONLY);
    if (fd < 0) {
      RefuseOpen(f, path.text, errno);
      return;
    }
  }
  struct stat st;
  int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (error != 0) {
    ::close(fd);
    f.status = StatusOfError(error);
    f.sysError = error;
    return;
  }
  Opened(f, fd, false);
}

const char* ScratchFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder == nullptr || *folder == '\0' ? "/tmp" : folder;
}

bool SeparatesFolders(char c) { return c == '/'; }

void OpenScratch(File& f) {
  const char* folder = ScratchFolder();
  int fd = OpenRetrying(folder, O_RDWR | O_TMPFILE, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = std::string(folder) + "/.tolvek-scratch.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) {
    Refuse(f, errno);
    return;
  }
  Opened(f, fd, true);
}

void CopyAt(File& from, File& to, std::uint64_t position, std::uint64_t length, std::uint64_t& copied) {
  if (!StartCopy(from, to, position, length, copied)) return;
  static std::uint8_t buffer[1 << 16];  // for where the system cannot copy between the two files
  bool bySystem = true;
  RangeCopy outcome;
  CopyRange(HandleOf(from), HandleOf(to), position, length, bySystem, buffer, outcome);
  copied = outcome.copied;
  if (outcome.shortWrite) {
    to.status = FileStatus::shortWrite;
    to.sysError = 0;
  } else if (outcome.error != 0) {
    if (outcome.reading) Refuse(from, outcome.error);
    Refuse(to, outcome.error);
  } else {
    Succeed(to);
  }
}

void Inspect(File& f, FileInfo& info) {
  if (!CheckOpen(f)) return;
  struct stat st;
  if (::fstat(HandleOf(f), &st) != 0) {
    Refuse(f, errno);
    return;
  }
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  Succeed(f);
}

bool IsFile(const FileInfo& info, std::span<const char> name) {
  File probe;
  PathText path;
  if (!MakePath(probe, name, path)) return false;
  struct stat st;
  return ::stat(path.text, &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == info.device &&
         static_cast<std::uint64_t>(st.st_ino) == info.inode;
}

}  // namespace Files
