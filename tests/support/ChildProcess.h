// SPDX-License-Identifier: GPL-2.0-or-later
// Runs code that ends its process (Halt, a report, a signal), or a program
// under conditions a test sets up (answers on stdin, closed or odd standard
// files, limits, another user, a working directory, extra environment), in a
// child process, and collects what it wrote and how it ended.
#pragma once

#ifdef _WIN32
#include "ChildProcessWindows.h"
#else

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace child_process {

inline constexpr uid_t nobody = 65534;

inline bool RunsAsRoot() { return ::geteuid() == 0; }

// The other user cannot reach a program in a private folder (a clone in a
// `mktemp -d`, say), so runs as that user exec a copy kept in a folder that
// everyone may enter, made once per program and removed when the test ends.
inline std::string ReachableCopy(const std::string& program) {
  namespace fs = std::filesystem;
  struct Copies {
    pid_t owner = ::getpid();  // children that exit must not remove what the test still runs
    fs::path dir;
    std::vector<std::pair<std::string, std::string>> made;
    ~Copies() {
      std::error_code ec;
      if (!dir.empty() && ::getpid() == owner) fs::remove_all(dir, ec);
    }
  };
  static Copies copies;
  for (const auto& [from, to] : copies.made)
    if (from == program) return to;
  std::error_code ec;
  if (copies.dir.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/tolvek-run-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return program;
    copies.dir = pattern;
    fs::permissions(copies.dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, ec);
  }
  fs::path to = copies.dir / (std::to_string(copies.made.size()) + "-" + fs::path(program).filename().string());
  if (!fs::copy_file(program, to, fs::copy_options::overwrite_existing, ec)) return program;
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                          fs::perms::others_exec, ec);
  copies.made.emplace_back(program, to.string());
  return to.string();
}

struct Ending {
  int exitCode = -1;  // -1 when the child did not exit by itself
  int signal = 0;     // the signal that killed it, 0 if none
  std::string out;
  std::string err;
  long peakKiB = 0;   // its peak resident memory (ru_maxrss of this child alone), 0 when unknown
};

// A started child: the write end of its stdin (with Input::pipe, or while
// Input::bytes are still being fed), the read ends of its stdout and stderr.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
  std::string input;       // Input::bytes not yet written
  std::size_t written = 0;
};

// Forks; the child runs body with stdout and stderr on pipes and the test's
// own stdin. body must end the process; if it returns, the child ends with 99.
inline Child Start(const std::function<void()>& body) {
  int outPipe[2];
  int errPipe[2];
  if (::pipe(outPipe) != 0) return {};
  if (::pipe(errPipe) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return {};
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
    body();
    ::_exit(99);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  Child c;
  c.pid = pid;
  c.out = outPipe[0];
  c.err = errPipe[0];
  return c;
}

// How the child's standard files are set up.
enum class Input {
  bytes,    // stdinBytes are written, then the pipe is closed
  closed,   // no file 0 at all
  devNull,  // /dev/null
  pipe,     // a pipe the test writes to through Child::in
};
enum class Output {
  pipe,        // a pipe the test reads
  closed,      // no file 1 at all
  brokenPipe,  // a pipe whose reader is gone
  full,        // /dev/full: every write fails with ENOSPC
};

struct Conditions {
  // Every member has an initializer, so designated initializers may name any few.
  std::vector<std::string> args{};
  std::string dir{};                    // the working directory; empty: the test's own
  std::vector<std::string> extraEnv{};  // "NAME=value", replacing NAME if it is set
  Input input = Input::bytes;
  std::string stdinBytes{};
  Output output = Output::pipe;
  bool closeStderr = false;
  std::optional<rlim_t> fileSizeLimit{};  // RLIMIT_FSIZE
  std::optional<rlim_t> addressSpace{};   // RLIMIT_AS, in bytes
  bool noCoreDump = false;              // RLIMIT_CORE 0, for a child that a test ends with a fault signal
  bool unprivileged = false;            // as root: run as uid and gid 65534, whom permission bits stop
  std::vector<int> ignoredSignals{};    // ignored when the program starts, as nohup does for SIGHUP
};

// The signals a test may send: the child starts with each at its default
// action (whatever the test itself inherited) and none blocked.
inline void DefaultSignals() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Writes what of the child's pending input its stdin takes now; closes stdin
// once all is written or the child can take no more.
inline void Feed(Child& c) {
  if (c.in < 0 || c.written == c.input.size()) return;
  ssize_t n = ::write(c.in, c.input.data() + c.written, c.input.size() - c.written);
  if (n > 0) c.written += static_cast<std::size_t>(n);
  if ((n < 0 && errno != EAGAIN && errno != EINTR) || c.written == c.input.size()) {
    ::close(c.in);
    c.in = -1;
    c.input.clear();
    c.written = 0;
  }
}

inline bool Feeding(const Child& c) { return c.in >= 0 && c.written < c.input.size(); }

// Starts program under the conditions. A child that cannot be set up ends
// with 96 (no such working directory), 97 (could not become the other user,
// or that user cannot run program) or 98 (exec failed).
inline Child Start(const std::string& program, const Conditions& s) {
  const std::string run = s.unprivileged && RunsAsRoot() ? ReachableCopy(program) : program;
  // A child that ends before it reads its answers must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (s.input == Input::bytes || s.input == Input::pipe) (void)!::pipe(inPipe);
  if (s.output == Output::pipe || s.output == Output::brokenPipe) (void)!::pipe(outPipe);
  (void)!::pipe(errPipe);
  if (s.output == Output::brokenPipe) {
    ::close(outPipe[0]);
    outPipe[0] = -1;
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : s.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const std::string& x : s.extraEnv)
      replaced = replaced || std::string_view(*e).starts_with(x.substr(0, x.find('=') + 1));
    if (!replaced) envp.push_back(*e);
  }
  for (const std::string& e : s.extraEnv) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!s.dir.empty() && ::chdir(s.dir.c_str()) != 0) ::_exit(96);
    int null = ::open("/dev/null", O_RDONLY);
    switch (s.input) {
      case Input::bytes:
      case Input::pipe: ::dup2(inPipe[0], 0); break;
      case Input::devNull: ::dup2(null, 0); break;
      case Input::closed: ::close(0); break;
    }
    if (s.output == Output::closed) {
      ::close(1);
    } else if (s.output == Output::full) {
      int full = ::open("/dev/full", O_WRONLY);
      ::dup2(full, 1);
      if (full > 2) ::close(full);
    } else {
      ::dup2(outPipe[1], 1);
    }
    ::dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1], null})
      if (fd > 2) ::close(fd);
    if (s.closeStderr) ::close(2);
    DefaultSignals();
    for (int sig : s.ignoredSignals) ::signal(sig, SIG_IGN);
    if (s.fileSizeLimit) {
      rlimit limit{*s.fileSizeLimit, *s.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (s.unprivileged && RunsAsRoot()) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(97);
      if (::access(run.c_str(), X_OK) != 0) ::_exit(97);
    }
    if (s.noCoreDump) {
      rlimit none{0, 0};
      ::setrlimit(RLIMIT_CORE, &none);
    }
    if (s.addressSpace) {
      rlimit limit{*s.addressSpace, *s.addressSpace};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::execve(run.c_str(), argv.data(), envp.data());
    ::_exit(98);
  }
  Child c;
  c.pid = pid;
  c.in = inPipe[1];
  c.out = outPipe[0];
  c.err = errPipe[0];
  for (int fd : {inPipe[0], outPipe[1], errPipe[1]})
    if (fd >= 0) ::close(fd);
  if (s.input == Input::bytes) {
    // Fed while the child's output is read, so answers larger than a pipe
    // holds never stop both sides.
    ::fcntl(c.in, F_SETFL, ::fcntl(c.in, F_GETFL) | O_NONBLOCK);
    c.input = s.stdinBytes;
    if (c.input.empty()) {
      ::close(c.in);
      c.in = -1;
    }
    Feed(c);
  }
  return c;
}

// Reads the child's stdout until it has written text (or closed it), feeding
// its pending input meanwhile; returns what came. What follows stays unread.
inline std::string ReadUntil(Child& c, const std::string& text) {
  std::string got;
  while (c.out >= 0 &&
         (got.size() < text.size() || got.compare(got.size() - text.size(), text.size(), text) != 0)) {
    pollfd fds[2] = {{c.out, POLLIN, 0}, {Feeding(c) ? c.in : -1, POLLOUT, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) Feed(c);
    if (fds[0].revents == 0) continue;
    char ch;
    ssize_t n = ::read(c.out, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.push_back(ch);
  }
  return got;
}

// Feeds the rest of the input, then closes stdin; reads stdout and stderr to
// their end, then waits for the child. already: what ReadUntil took of stdout.
inline Ending Finish(Child& c, std::string already = {}) {
  Ending e;
  e.out = std::move(already);
  pollfd fds[3] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}, {-1, POLLOUT, 0}};
  std::string* sinks[2] = {&e.out, &e.err};
  while (true) {
    if (!Feeding(c) && c.in >= 0) {
      ::close(c.in);
      c.in = -1;
    }
    fds[2].fd = c.in;
    if (fds[0].fd < 0 && fds[1].fd < 0) break;
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[65536];
      ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) Feed(c);
  }
  if (c.in >= 0) ::close(c.in);
  c.in = c.out = c.err = -1;
  int status = 0;
  struct rusage usage {};
  while (::wait4(c.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  e.peakKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) e.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

inline Ending Run(const std::function<void()>& body) {
  Child c = Start(body);
  return Finish(c);
}

inline Ending RunProgram(const std::string& program, const Conditions& s) {
  Child c = Start(program, s);
  return Finish(c);
}

}  // namespace child_process

#endif  // _WIN32
