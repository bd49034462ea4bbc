// A stand-in for two system calls, for end-to-end cases that no real
// condition brings about on demand: the Nth fstat of the run fails with EIO
// (N from TOLVEK_FAIL_FSTAT), and an ending signal arrives just before or
// just after the rename that puts the result in place (its number from
// TOLVEK_SIGNAL_BEFORE_RENAME or TOLVEK_SIGNAL_AFTER_RENAME). The test build
// links it with --wrap=fstat and --wrap=renameat; the shipped tool has no
// such switch.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern "C" {
int __real_fstat(int fd, struct stat* st);
int __real_renameat(int fromDir, const char* from, int toDir, const char* to);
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

long fstats = 0;

}  // namespace

extern "C" int __wrap_fstat(int fd, struct stat* st) {
  if (++fstats == Number("TOLVEK_FAIL_FSTAT")) {
    errno = EIO;
    return -1;
  }
  return __real_fstat(fd, st);
}

extern "C" int __wrap_renameat(int fromDir, const char* from, int toDir, const char* to) {
  SignalFrom("TOLVEK_SIGNAL_BEFORE_RENAME");
  int result = __real_renameat(fromDir, from, toDir, to);
  int error = errno;
  SignalFrom("TOLVEK_SIGNAL_AFTER_RENAME");
  errno = error;
  return result;
}
