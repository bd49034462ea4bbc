// SPDX-License-Identifier: GPL-2.0-or-later
// The child runner of ChildProcess.h on Windows: a program started with
// CreateProcessW, its standard files on pipes (or the null device), the
// answers written to its input while its output is read. Code that ends its
// own process cannot be run apart here (there is no fork): only programs.
#pragma once

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

namespace child_process {

inline bool RunsAsRoot() { return false; }

struct Ending {
  int exitCode = -1;
  int signal = 0;  // never set: a Windows process ends with an exit code only
  std::string out;
  std::string err;
};

enum class Input { bytes, closed, devNull };
enum class Output { pipe, closed };

struct Conditions {
  std::vector<std::string> args{};
  std::string dir{};                    // the working directory; empty: the test's own
  std::vector<std::string> extraEnv{};  // "NAME=value", replacing NAME if it is set
  Input input = Input::bytes;
  std::string stdinBytes{};
  Output output = Output::pipe;
  bool closeStderr = false;
  bool unprivileged = false;  // no other user to run as here: a case that needs one skips on Windows
};

inline std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// One argument as the C runtime's parser of the command line reads it back.
inline void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t slashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++slashes;
    }
    if (i == arg.size()) {
      line.append(slashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(slashes * 2 + 1, L'\\');
    } else {
      line.append(slashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

// The environment block: the test's own with extraEnv put in.
inline std::wstring Environment(const std::vector<std::string>& extra) {
  std::wstring block;
  wchar_t* own = ::GetEnvironmentStringsW();
  for (const wchar_t* e = own; *e != L'\0'; e += std::wcslen(e) + 1) {
    std::wstring entry(e);
    bool replaced = false;
    for (const std::string& x : extra) {
      std::wstring name = Wide(x.substr(0, x.find('=') + 1));
      replaced = replaced || _wcsnicmp(entry.c_str(), name.c_str(), name.size()) == 0;
    }
    if (!replaced) block += entry + L'\0';
  }
  ::FreeEnvironmentStringsW(own);
  for (const std::string& x : extra) block += Wide(x) + L'\0';
  block += L'\0';
  return block;
}

inline void ReadAll(HANDLE from, std::string& into) {
  char chunk[65536];
  DWORD got = 0;
  while (::ReadFile(from, chunk, sizeof chunk, &got, nullptr) && got > 0) into.append(chunk, got);
  ::CloseHandle(from);
}

// Runs program under the conditions to its end. A program that cannot be
// started ends with 98.
inline Ending RunProgram(const std::string& program, const Conditions& s) {
  Ending e;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, errRead = nullptr,
         errWrite = nullptr;
  HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
  if (s.input == Input::bytes) {
    ::CreatePipe(&inRead, &inWrite, &inherit, 0);
    ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  }
  if (s.output == Output::pipe) {
    ::CreatePipe(&outRead, &outWrite, &inherit, 0);
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  }
  ::CreatePipe(&errRead, &errWrite, &inherit, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = s.input == Input::bytes ? inRead : s.input == Input::devNull ? null : nullptr;
  start.hStdOutput = s.output == Output::pipe ? outWrite : nullptr;
  start.hStdError = s.closeStderr ? nullptr : errWrite;

  std::wstring line;
  AppendQuoted(line, Wide(program));
  for (const std::string& a : s.args) AppendQuoted(line, Wide(a));
  std::wstring env = Environment(s.extraEnv);
  std::wstring dir = Wide(s.dir);
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                       env.data(), dir.empty() ? nullptr : dir.c_str(), &start, &process);
  for (HANDLE h : {inRead, outWrite, errWrite, null})
    if (h != nullptr) ::CloseHandle(h);
  std::thread outReader, errReader;
  if (outRead != nullptr) outReader = std::thread(ReadAll, outRead, std::ref(e.out));
  errReader = std::thread(ReadAll, errRead, std::ref(e.err));
  if (inWrite != nullptr) {
    DWORD put = 0;
    for (std::size_t done = 0; started && done < s.stdinBytes.size(); done += put)
      if (!::WriteFile(inWrite, s.stdinBytes.data() + done, static_cast<DWORD>(s.stdinBytes.size() - done), &put,
                       nullptr))
        break;
    ::CloseHandle(inWrite);
  }
  if (outReader.joinable()) outReader.join();
  errReader.join();
  if (!started) {
    e.exitCode = 98;
    return e;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  e.exitCode = static_cast<int>(code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return e;
}

}  // namespace child_process
