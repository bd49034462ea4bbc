// Runs code that ends its process (Halt, a report, a signal) in a child
// process and collects what it wrote and how it ended.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace child_process {

struct Ending {
  int exitCode = -1;  // -1 when the child did not exit by itself
  int signal = 0;     // the signal that killed it, 0 if none
  std::string out;
  std::string err;
};

struct Child {
  pid_t pid = -1;
  int out = -1;  // the read ends of the child's stdout and stderr
  int err = -1;
};

// Forks; the child runs body with stdout and stderr on pipes. body must end
// the process; if it returns, the child ends with exit code 99.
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
  return {pid, outPipe[0], errPipe[0]};
}

// Reads the child's stdout until it has written text (or closed it); returns what came.
inline std::string ReadUntil(Child& c, const std::string& text) {
  std::string got;
  char ch;
  while (got.size() < text.size() || got.compare(got.size() - text.size(), text.size(), text) != 0) {
    ssize_t n = ::read(c.out, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.push_back(ch);
  }
  return got;
}

// Reads both pipes to their end, then waits for the child.
inline Ending Finish(Child& c) {
  Ending e;
  pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
  std::string* sinks[2] = {&e.out, &e.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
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

inline Ending Run(const std::function<void()>& body) {
  Child c = Start(body);
  return Finish(c);
}

// Runs program with args, its environment extended by extraEnv ("NAME=value").
inline Ending RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv = {}) {
  return Run([&] {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
      bool replaced = false;
      for (const std::string& x : extraEnv)
        replaced = replaced || std::string_view(*e).starts_with(x.substr(0, x.find('=') + 1));
      if (!replaced) envp.push_back(*e);
    }
    for (const std::string& e : extraEnv) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(98);
  });
}

}  // namespace child_process
