// Runs the built tool in a scratch directory under conditions a test sets up
// (limits, closed or odd standard files, another user) and collects how it
// ended. Shared by the fault and hostile-input tests.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tool_runner {

namespace fs = std::filesystem;
using Bytes = std::string;  // file contents, byte for byte

inline constexpr uid_t nobody = 65534;

inline void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(b.data(), static_cast<std::streamsize>(b.size()));
}

// The file's bytes, or nullopt when there is no regular file of that name.
inline std::optional<Bytes> ReadFile(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(p, ec))) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of the tool's temporary files (".NAME.XXXXXX.tolvek-tmp") in dir.
inline std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (name.size() > 11 && name[0] == '.' && name.ends_with(".tolvek-tmp")) found.push_back(name);
  }
  return found;
}

// A scratch directory under $TMPDIR (or /tmp), removed with all it holds.
// It is open to every user, so a child that runs as another user can reach it.
struct Scratch {
  fs::path dir;
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/tolvek-fault-XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back(0);
    if (::mkdtemp(text.data()) != nullptr) {
      dir = text.data();
      ::chmod(dir.c_str(), 0777);
    }
  }
  ~Scratch() {
    std::error_code ec;
    // Directories a case made unwritable must be opened up again to be removed.
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0700);
    ::chmod(dir.c_str(), 0700);
    fs::remove_all(dir, ec);
  }
  fs::path operator/(const std::string& name) const { return dir / name; }
};

// How the child's standard files are set up.
enum class Input { bytes, closed, devNull, pipe };
enum class Output { pipe, closed, brokenPipe };

struct Conditions {
  std::vector<std::string> args;
  Input input = Input::bytes;
  Bytes stdinBytes;                 // with Input::bytes: written, then the pipe is closed
  Output output = Output::pipe;
  bool closeStderr = false;
  std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE, with SIGXFSZ ignored
  bool unprivileged = false;        // as root: run as uid and gid 65534
};

struct Ending {
  int exitCode = -1;  // -1 when the child did not exit by itself
  int signal = 0;     // the signal that ended it, 0 if none
  Bytes out;
  Bytes err;
};

inline bool RunsAsRoot() { return ::geteuid() == 0; }

// A started child; its stdin (when Input::pipe) and its stdout and stderr.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts the tool in dir. A child that cannot be set up ends with 97 (could
// not become the other user) or 98 (exec failed).
inline Child Start(const std::string& binary, const fs::path& dir, const Conditions& s) {
  // A child that ends before it reads its answers must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2];
  if (s.input == Input::bytes || s.input == Input::pipe) (void)!::pipe(inPipe);
  if (s.output != Output::closed) (void)!::pipe(outPipe);
  (void)!::pipe(errPipe);
  if (s.output == Output::brokenPipe) {
    ::close(outPipe[0]);
    outPipe[0] = -1;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(96);
    int null = ::open("/dev/null", O_RDONLY);
    switch (s.input) {
      case Input::bytes:
      case Input::pipe: ::dup2(inPipe[0], 0); break;
      case Input::devNull: ::dup2(null, 0); break;
      case Input::closed: ::close(0); break;
    }
    if (s.output == Output::closed) {
      ::close(1);
    } else {
      ::dup2(outPipe[1], 1);
    }
    ::dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1], null})
      if (fd > 2) ::close(fd);
    if (s.closeStderr) ::close(2);
    if (s.fileSizeLimit) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{*s.fileSizeLimit, *s.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (s.unprivileged && RunsAsRoot()) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(97);
      if (::access(binary.c_str(), X_OK) != 0) ::_exit(97);
    }
    ::signal(SIGPIPE, SIG_DFL);  // the tool must ignore it by itself
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : s.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(98);
  }
  Child c{pid, inPipe[1], outPipe[0], errPipe[0]};
  for (int fd : {inPipe[0], outPipe[1], errPipe[1]})
    if (fd >= 0) ::close(fd);
  if (s.input == Input::bytes) {
    // The answers are short: they fit the pipe, so this never waits for the child.
    (void)!::write(c.in, s.stdinBytes.data(), s.stdinBytes.size());
    ::close(c.in);
    c.in = -1;
  }
  return c;
}

// Reads the child's stdout until it has written text (or closed it); returns what came.
inline Bytes ReadUntil(Child& c, const std::string& text) {
  Bytes got;
  char ch;
  while (got.size() < text.size() || got.compare(got.size() - text.size(), text.size(), text) != 0) {
    ssize_t n = ::read(c.out, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.push_back(ch);
  }
  return got;
}

// Closes stdin, reads stdout and stderr to their end, then waits for the child.
inline Ending Finish(Child& c, Bytes already = {}) {
  Ending e;
  e.out = std::move(already);
  if (c.in >= 0) ::close(c.in);
  c.in = -1;
  pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
  Bytes* sinks[2] = {&e.out, &e.err};
  int open = 0;
  for (pollfd& p : fds) open += p.fd >= 0;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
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
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) e.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

inline Ending RunTool(const std::string& binary, const fs::path& dir, const Conditions& s) {
  Child c = Start(binary, dir, s);
  return Finish(c);
}

// A name as the list and the pwad hold it: its bytes, NUL up to 8.
inline Bytes Name8(const Bytes& name) {
  Bytes b = name.substr(0, 8);
  b.resize(8, '\0');
  return b;
}

}  // namespace tool_runner
