// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for some system calls, for end-to-end cases that no real
// condition brings about on demand: the Nth fstat of the run fails with EIO
// (N from TOLVEK_FAIL_FSTAT), so does the Nth renameat (N from
// TOLVEK_FAIL_RENAME), an ending signal arrives just before or just
// after the rename that puts the result in place (its number from
// TOLVEK_SIGNAL_BEFORE_RENAME or TOLVEK_SIGNAL_AFTER_RENAME), and a worker
// thread's code faults (an illegal instruction) at its first copy_file_range
// or pread (TOLVEK_FAULT_IN_WORKER=copy or =read). The test build links it
// with --wrap for each; the shipped tool has no such switch.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
int __real_fstat(int fd, struct stat* st);
int __real_renameat(int fromDir, const char* from, int toDir, const char* to);
ssize_t __real_copy_file_range(int from, off_t* fromAt, int to, off_t* toAt, size_t length, unsigned flags);
ssize_t __real_pread(int fd, void* data, size_t length, off_t position);
}

namespace {

long Number(const char* variable) {
  const char* n = std::getenv(variable);
  return n != nullptr ? std::strtol(n, nullptr, 10) : 0;
}

void SignalFrom(const char* variable) {
  long sig = Number(variable);
  if (sig > 0) ::kill(::getpid(), static_cast<int>(sig));
}

long fstats = 0, renames = 0;

// A fault of the code in a thread other than the main one, when asked for this call.
void FaultInWorker(const char* call) {
  const char* asked = std::getenv("TOLVEK_FAULT_IN_WORKER");
  if (asked != nullptr && std::strcmp(asked, call) == 0 && ::gettid() != ::getpid()) __builtin_trap();
}

}  // namespace

extern "C" int __wrap_fstat(int fd, struct stat* st) {
  if (++fstats == Number("TOLVEK_FAIL_FSTAT")) {
    errno = EIO;
    return -1;
  }
  return __real_fstat(fd, st);
}

extern "C" int __wrap_renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (++renames == Number("TOLVEK_FAIL_RENAME")) {
    errno = EIO;
    return -1;
  }
  SignalFrom("TOLVEK_SIGNAL_BEFORE_RENAME");
  int result = __real_renameat(fromDir, from, toDir, to);
  int error = errno;
  SignalFrom("TOLVEK_SIGNAL_AFTER_RENAME");
  errno = error;
  return result;
}

extern "C" ssize_t __wrap_copy_file_range(int from, off_t* fromAt, int to, off_t* toAt, size_t length, unsigned flags) {
  FaultInWorker("copy");
  return __real_copy_file_range(from, fromAt, to, toAt, length, flags);
}

extern "C" ssize_t __wrap_pread(int fd, void* data, size_t length, off_t position) {
  FaultInWorker("read");
  return __real_pread(fd, data, length, position);
}
