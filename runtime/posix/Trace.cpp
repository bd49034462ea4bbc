// SPDX-License-Identifier: GPL-2.0-or-later
// The call trace: return addresses from the unwinder, locations from the
// program's own debug information (libdw).
//
// Which lines are written does not depend on the debug information:
// - the leading frames whose return addresses lie in the report's own code
//   (the tolvek_report section, see Trace.h) are skipped;
// - the trace stops before the main body's caller: StartUp, called through
//   RunTime::StartUp as the main body's first statement, counts the frames
//   outside the main body (its caller and the C library's start-up) and
//   notes their return addresses. A trace leaves out that many outermost
//   frames when its own outermost ones match those noted, and so ends with
//   the line inside the main body.
// A location that cannot be read is written in the raw form "HHHH:LLLL": the
// return address itself (not reduced by one) as the program's file numbers
// it, that is, its distance from the load base of the object holding it
// (the executable's for the tool's own code), high 16 bits ":" low 16 bits.
// `addr2line -e PROGRAM 0xHHHHLLLL-1` names the line from an unstripped copy.
#include "Trace.h"

#include <dwarf.h>
#include <elf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Files.h"
#include "TraceInternal.h"
#include "RunTime.h"

extern "C" {
// Bounds of the report's own code, made by the linker.
extern const char __start_tolvek_report[] __attribute__((visibility("hidden")));
extern const char __stop_tolvek_report[] __attribute__((visibility("hidden")));
}

namespace Trace {

using namespace Internal;

namespace {

constexpr int stdErr = 2;

bool started = false;

// The location lookup, opened the first time a trace needs it.
bool lookupTried = false;
Dwfl* lookup = nullptr;
bool rawOnly = false;  // no memory for the lookup: every line in the raw form

// Room for the frames of an ordinary trace without the heap; a deeper one
// takes a larger area from it.
constexpr int fixedFrameCount = 256;
void* fixedFrames[fixedFrameCount];

struct Collecting {
  void** at;
  int room;
  int count;  // all frames seen, also those beyond the room
};

TOLVEK_REPORT_CODE _Unwind_Reason_Code CollectFrame(_Unwind_Context* context, void* data) {
  auto* c = static_cast<Collecting*>(data);
  if (c->count < c->room) c->at[c->count] = reinterpret_cast<void*>(_Unwind_GetIP(context));
  ++c->count;
  return _URC_NO_REASON;
}

// The return addresses of the active calls, innermost first, from the
// unwinder itself: it allocates nothing (backtrace(3) may load a library the
// first time, which fails when storage has run out).
TOLVEK_REPORT_CODE int Unwind(void** at, int room) {
  Collecting c{at, room, 0};
  _Unwind_Backtrace(CollectFrame, &c);
  return c.count;
}

TOLVEK_REPORT_CODE Frames CaptureFrames() {
  int n = Unwind(fixedFrames, fixedFrameCount);
  if (n <= fixedFrameCount) return {fixedFrames, n};
  // A deeper trace takes an area of its size from the heap, when it can.
  auto* more = static_cast<void**>(std::malloc(sizeof(void*) * static_cast<std::size_t>(n)));
  if (more == nullptr) return {fixedFrames, fixedFrameCount};  // the frames already got will do
  int got = Unwind(more, n);  // from the same depth: the same frames
  return {more, got < n ? got : n};
}

}  // namespace

namespace Internal {

// The call an address returns from lies just before it, so the address less
// one is tested: a call to a routine that does not return may end the code.
TOLVEK_REPORT_CODE bool InReportCode(const void* returnAddress) {
  auto a = reinterpret_cast<std::uintptr_t>(returnAddress) - 1;
  return a >= reinterpret_cast<std::uintptr_t>(__start_tolvek_report) &&
         a < reinterpret_cast<std::uintptr_t>(__stop_tolvek_report);
}

}  // namespace Internal

namespace {

// The object (executable or shared library) whose loaded code holds an address.
struct ObjectSearch {
  std::uintptr_t address;
  std::uintptr_t base;
  bool found;
};

TOLVEK_REPORT_CODE int FindObject(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<ObjectSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (search->address >= start && search->address - start < ph.p_memsz) {
      search->base = info->dlpi_addr;
      search->found = true;
      return 1;
    }
  }
  return 0;
}

TOLVEK_REPORT_CODE int TakeMainBase(dl_phdr_info* info, std::size_t, void* data) {
  // The first object listed is the executable.
  *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
  return 1;
}

TOLVEK_REPORT_CODE void RawForm(std::uintptr_t returnAddress, bool exact, char* out, std::size_t size) {
  ObjectSearch search{exact ? returnAddress : returnAddress - 1, 0, false};
  ::dl_iterate_phdr(FindObject, &search);
  auto v = static_cast<std::uint32_t>(returnAddress - search.base);
  std::snprintf(out, size, "%04X:%04X", static_cast<unsigned>(v >> 16), static_cast<unsigned>(v & 0xFFFF));
}

TOLVEK_REPORT_CODE int NoElf(Dwfl_Module*, void**, const char*, Dwarf_Addr, char**, Elf**) { return -1; }

// Only the program's own file is read: no separate debug files, no downloads.
TOLVEK_REPORT_CODE int NoDebugFile(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*,
                                   GElf_Word, char**) {
  return -1;
}

const Dwfl_Callbacks lookupCallbacks = {NoElf, NoDebugFile, dwfl_offline_section_address, nullptr};

TOLVEK_REPORT_CODE Dwfl* Lookup() {
  if (rawOnly || lookupTried) return lookup;
  lookupTried = true;
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  Dwfl* dwfl = ::dwfl_begin(&lookupCallbacks);
  if (dwfl == nullptr) {
    ::close(fd);
    return nullptr;
  }
  std::uintptr_t base = 0;
  ::dl_iterate_phdr(TakeMainBase, &base);
  ::dwfl_report_begin(dwfl);
  // The file stays open (owned by the lookup) until the process ends.
  Dwfl_Module* module = ::dwfl_report_elf(dwfl, "program", "/proc/self/exe", fd, base, true);
  if (module == nullptr || ::dwfl_report_end(dwfl, nullptr, nullptr) != 0) return nullptr;
  lookup = dwfl;
  return lookup;
}

// The scopes that hold address, outermost first: the function, its blocks
// and the calls inlined into it, at most maxScopes of them. libdw's
// dwarf_getscopes does not look inside namespaces, where clang puts the
// definitions of a namespace's functions (gcc puts them at the unit's top),
// so the search walks them itself (a namespace holds no code of its own,
// only the functions defined in it; clang defines a class's functions
// outside the class, in its namespace).
constexpr int maxScopes = 32;

TOLVEK_REPORT_CODE bool FindScopes(Dwarf_Die* parent, Dwarf_Addr address, Dwarf_Die* scopes, int& count) {
  Dwarf_Die child;
  if (::dwarf_child(parent, &child) != 0) return false;
  do {
    switch (::dwarf_tag(&child)) {
      case DW_TAG_namespace:
        if (FindScopes(&child, address, scopes, count)) return true;
        break;
      case DW_TAG_subprogram:
      case DW_TAG_inlined_subroutine:
      case DW_TAG_lexical_block:
      case DW_TAG_try_block:
      case DW_TAG_catch_block:
        if (::dwarf_haspc(&child, address) != 1) break;
        if (count < maxScopes) scopes[count++] = child;
        FindScopes(&child, address, scopes, count);
        return true;
      default: break;
    }
  } while (::dwarf_siblingof(&child, &child) == 0);
  return false;
}

// The line of the unit's own source file at address (relative to the
// unit's debug information), 0 when there is none: before the unit's first
// line, or in inlined code whose call site in the own file cannot be found.
TOLVEK_REPORT_CODE int OwnLine(Dwarf_Die* unit, const char* unitName, Dwarf_Addr address) {
  Dwarf_Line* row = ::dwarf_getsrc_die(unit, address);
  if (row == nullptr) return 0;
  Dwarf_Addr rowAddress = 0;
  bool endSequence = false;
  int line = 0;
  if (::dwarf_lineaddr(row, &rowAddress) != 0 || rowAddress > address) return 0;
  if (::dwarf_lineendsequence(row, &endSequence) != 0 || endSequence) return 0;
  if (::dwarf_lineno(row, &line) != 0) return 0;
  const char* file = ::dwarf_linesrc(row, nullptr, nullptr);
  if (file == nullptr) return 0;
  if (IsOwnFile(file, unitName)) return line > 0 ? line : 0;

  // Code inlined from a header: the call site, walking outward, in the
  // unit's own file.
  Dwarf_Files* files = nullptr;
  std::size_t fileCount = 0;
  if (::dwarf_getsrcfiles(unit, &files, &fileCount) != 0) return 0;
  Dwarf_Die scopes[maxScopes];
  int scopeCount = 0;
  FindScopes(unit, address, scopes, scopeCount);
  int result = 0;
  for (int i = scopeCount; i-- > 0 && result == 0;) {
    if (::dwarf_tag(&scopes[i]) != DW_TAG_inlined_subroutine) continue;
    Dwarf_Attribute attr;
    Dwarf_Word callFile = 0;
    Dwarf_Word callLine = 0;
    if (::dwarf_attr(&scopes[i], DW_AT_call_file, &attr) == nullptr || ::dwarf_formudata(&attr, &callFile) != 0)
      break;
    if (::dwarf_attr(&scopes[i], DW_AT_call_line, &attr) == nullptr || ::dwarf_formudata(&attr, &callLine) != 0)
      break;
    if (callFile >= fileCount) break;
    const char* name = ::dwarf_filesrc(files, callFile, nullptr, nullptr);
    if (name != nullptr && callLine > 0 && IsOwnFile(name, unitName)) result = static_cast<int>(callLine);
  }
  return result;
}

// The "Module" forms; FALSE when the address lies in no unit the debug
// information lists (or there is none), or, for the offset form, further
// from its start than an offset can tell.
TOLVEK_REPORT_CODE bool ModuleForm(std::uintptr_t address, char* out, std::size_t size) {
  Dwfl* dwfl = Lookup();
  if (dwfl == nullptr) return false;
  Dwfl_Module* module = ::dwfl_addrmodule(dwfl, address);
  if (module == nullptr) return false;
  Dwarf_Addr bias = 0;
  Dwarf_Die* unit = ::dwfl_module_addrdie(module, address, &bias);
  if (unit == nullptr) return false;
  const char* name = ::dwarf_diename(unit);
  if (name == nullptr) return false;
  Dwarf_Addr here = address - bias;

  // The start of the unit's code that holds the address: a unit's code is
  // its own text and, apart from it, each inline function it made (as the
  // unit's object file shows them, each from offset 0). The linker marks the
  // range of a function that it dropped for another unit's copy with 0.
  Dwarf_Addr low = 0;
  bool found = false;
  Dwarf_Addr rangeBase = 0;
  Dwarf_Addr start = 0;
  Dwarf_Addr end = 0;
  for (std::ptrdiff_t next = 0; !found && (next = ::dwarf_ranges(unit, next, &rangeBase, &start, &end)) > 0;) {
    if (start == 0 || here < start || here >= end) continue;
    low = start;
    found = true;
  }
  if (!found) return false;

  return ModuleText(name, IsRunTimeUnit(name) ? 0 : OwnLine(unit, name, here), here - low, out, size);
}

TOLVEK_REPORT_CODE void WriteLine(const void* point, bool exact) {
  auto returnAddress = reinterpret_cast<std::uintptr_t>(point);
  char location[128];
  if (!ModuleForm(exact ? returnAddress : returnAddress - 1, location, sizeof location))
    RawForm(returnAddress, exact, location, sizeof location);
  char line[sizeof location + 16];  // room for the whole line: never cut
  int n = std::snprintf(line, sizeof line, "Called from %s\r\n", location);
  if (n > 0) (void)!::write(stdErr, line, static_cast<std::size_t>(n));
}

// The trace being written. The lookup may end the process itself (libdw
// exits when it runs out of memory): the lines not yet written then follow
// in the raw form, and the report's exit code stands.
Frames underway{nullptr, 0};
int nextLine = 0;
int lastLine = -1;
int exactLine = -1;

TOLVEK_REPORT_CODE void FinishInRawForm() {
  if (underway.at == nullptr) return;
  rawOnly = true;
  lookup = nullptr;
  for (; nextLine <= lastLine; ++nextLine) WriteLine(underway.at[nextLine], nextLine == exactLine);
  ::_exit(RunTime::exitRunTimeError);
}

}  // namespace

TOLVEK_REPORT_CODE void StartUp() {
  if (started) return;
  started = true;
  Frames frames = CaptureFrames();
  NoteOuterFrames(frames);
  if (frames.at != fixedFrames) std::free(frames.at);
  std::atexit(FinishInRawForm);
  Files::StartUp();
}

TOLVEK_REPORT_CODE std::size_t LookupRoom() {
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  std::size_t room = end > 0 ? static_cast<std::size_t>(end) : 0;
  auto readAt = [fd](void* into, std::size_t n, std::uint64_t at) {
    return ::pread(fd, into, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  };
  Elf64_Ehdr header;
  if (room == 0 || !readAt(&header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shstrndx >= header.e_shnum) {
    ::close(fd);
    return room;
  }
  Elf64_Shdr names;
  bool known = readAt(&names, sizeof names, header.e_shoff + std::uint64_t{header.e_shstrndx} * sizeof names);
  for (unsigned i = 0; known && i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    char name[16] = {};
    if (!readAt(&section, sizeof section, header.e_shoff + std::uint64_t{i} * sizeof section) ||
        section.sh_name >= names.sh_size)
      break;
    (void)!::pread(fd, name, sizeof name - 1, static_cast<off_t>(names.sh_offset + section.sh_name));
    if (!StartsWith(name, ".debug_")) continue;
    std::uint64_t size = section.sh_size;
    Elf64_Chdr compressed;
    if ((section.sh_flags & SHF_COMPRESSED) != 0 && readAt(&compressed, sizeof compressed, section.sh_offset)) {
      size = compressed.ch_size;
      room += static_cast<std::size_t>(size);
    }
    if (std::strcmp(name, ".debug_line") == 0) room += static_cast<std::size_t>(size);
  }
  ::close(fd);
  return room;
}

TOLVEK_REPORT_CODE void UseRawFormOnly() { rawOnly = true; }

TOLVEK_REPORT_CODE void WriteCallTrace() {
  Frames frames = CaptureFrames();
  const Chosen chosen = ChooseFrames(frames);
  underway = frames;
  lastLine = chosen.last;
  exactLine = chosen.exact;
  for (nextLine = chosen.first; nextLine <= chosen.last; ++nextLine)
    WriteLine(frames.at[nextLine], nextLine == exactLine);
  underway = {nullptr, 0};
}

}  // namespace Trace
