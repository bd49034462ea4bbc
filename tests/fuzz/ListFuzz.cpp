// Fuzz target: the bytes of a replacement list -> the pairs ReadPair yields,
// checked against an independent reading of the list format.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Files.h"
#include "RunTime.h"
#include "Tolvek.h"

namespace {

using Bytes = std::string;

struct Reading {
  std::vector<std::pair<Bytes, Bytes>> pairs;
  Tolvek::ListProblem::Kind problem = Tolvek::ListProblem::none;  // only the two "too long" kinds
};

// The list as characters (CR LF, CR, LF -> 30; Ctrl-Z ends it; past the end
// a NUL with the end reached), read entry by entry as the format says.
Reading Independent(const std::uint8_t* data, std::size_t size) {
  std::vector<char> chars;
  for (std::size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == 26) break;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < size && data[i + 1] == '\n') ++i;
      c = 30;
    }
    chars.push_back(c);
  }
  std::size_t next = 0;
  bool ended = false;
  auto get = [&] {
    if (next < chars.size()) return chars[next++];
    ended = true;
    return '\0';
  };
  Reading r;
  while (true) {
    Bytes from("g\0\0\0\0\0\0\0", 8), to = from;
    std::size_t n = 0;
    while (!ended) {
      char c = get();
      if (c == '=') break;
      if (n == 8) {
        r.problem = Tolvek::ListProblem::oldNameTooLong;
        return r;
      }
      from[n++] = c;
    }
    n = 0;
    while (!ended) {
      char c = get();
      if (c == '.') {
        get();
        break;
      }
      if (n == 8) {
        r.problem = Tolvek::ListProblem::newNameTooLong;
        return r;
      }
      to[n++] = c;
    }
    if (ended) return r;
    r.pairs.emplace_back(from, to);
  }
}

// The list lives in a memory file, opened by name through /proc as the tool opens text.dat.
char listPath[64];
int listFd = -1;

// A run-time error report ends the process through Halt: make it a crash
// that keeps the input.
void Crash() { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  listFd = ::memfd_create("text.dat", 0);
  if (listFd < 0) std::abort();
  std::snprintf(listPath, sizeof listPath, "/proc/self/fd/%d", listFd);
  RunTime::AddTerminationProc(Crash);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (::ftruncate(listFd, 0) != 0 || ::pwrite(listFd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  Files::File list;
  Files::OpenForReading(list, std::span<const char>(listPath, std::strlen(listPath)));
  if (list.status != Files::FileStatus::ok) std::abort();
  Reading expected = Independent(data, size);
  std::vector<std::pair<Bytes, Bytes>> got;
  Tolvek::Name8 from, to;
  Tolvek::listLine = 1;
  while (Tolvek::ReadPair(list, from, to))
    got.emplace_back(Bytes(reinterpret_cast<char*>(from.data()), 8), Bytes(reinterpret_cast<char*>(to.data()), 8));
  Files::CloseFile(list);
  if (got != expected.pairs) __builtin_trap();
  Tolvek::ListProblem::Kind kind = Tolvek::listProblem.kind;
  bool tooLong = kind == Tolvek::ListProblem::oldNameTooLong || kind == Tolvek::ListProblem::newNameTooLong;
  if ((tooLong ? kind : Tolvek::ListProblem::none) != expected.problem) __builtin_trap();
  return 0;
}
