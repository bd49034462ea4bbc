// SPDX-License-Identifier: GPL-2.0-or-later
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
#include "ListReference.h"
#include "RunTime.h"
#include "Tolvek.h"

namespace {

using Bytes = std::string;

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
  list_reference::ListReading expected = list_reference::ReadList(Bytes(reinterpret_cast<const char*>(data), size));
  std::vector<std::pair<Bytes, Bytes>> got;
  Tolvek::Name8 from, to;
  Tolvek::listLine = 1;
  while (Tolvek::ReadPair(list, from, to))
    got.emplace_back(Bytes(reinterpret_cast<char*>(from.data()), 8), Bytes(reinterpret_cast<char*>(to.data()), 8));
  Files::CloseFile(list);
  std::vector<std::pair<Bytes, Bytes>> pairs;
  for (const list_reference::Pair& p : expected.pairs) pairs.emplace_back(p.from, p.to);
  if (got != pairs) __builtin_trap();
  // The problems that stop the list, told alike by both readings.
  using Kind = Tolvek::ListProblem::Kind;
  using Reference = list_reference::ListReading;
  Kind kind = Tolvek::listProblem.kind;
  bool stops = kind == Kind::oldNameTooLong || kind == Kind::newNameTooLong || kind == Kind::noEquals ||
               kind == Kind::noDot || kind == Kind::emptyLine;
  Kind expectedKind = expected.problem == Reference::oldTooLong   ? Kind::oldNameTooLong
                      : expected.problem == Reference::newTooLong ? Kind::newNameTooLong
                      : expected.problem == Reference::noEquals   ? Kind::noEquals
                      : expected.problem == Reference::noDot      ? Kind::noDot
                      : expected.problem == Reference::emptyLine  ? Kind::emptyLine
                                                                  : Kind::none;
  if ((stops ? kind : Kind::none) != expectedKind) __builtin_trap();
  return 0;
}
