// SPDX-License-Identifier: GPL-2.0-or-later
// The call trace on Windows: return addresses from the system's unwinder
// (the unwind tables every x64 program carries), each named by its place in
// the DWARF line tables gcc writes into the program (LineTable.h), in the
// same "Module" forms as on every system. The tables' sections lie in the
// program's image, which the loader maps whole; only the names of the
// sections are read from the program's file. A place the tables do not
// hold, or a program without them (a stripped one), is written in the raw
// form "HHHH:LLLL", its distance from the load base of the module holding
// it: `addr2line -e tolvek.exe 0xADDR`, with ADDR the program's image base
// (0x140000000) plus the distance less one, names the line from the
// unstripped program. Code inlined from a header is named by its offset in
// the unit, as the line tables tell no call sites.
// Which lines are written is chosen as on every system: the leading frames
// of the report's own code are skipped, and the trace ends with the line
// inside the main body (see Trace.h).
#include "Trace.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "Files.h"
#include "LineTable.h"
#include "TraceInternal.h"

namespace Trace {

using namespace Internal;

namespace {

// The bounds of the report's own code: the linker puts the sections
// ".text$..." in the order of their names, these two around the report's.
extern "C" TOLVEK_SECTION(".text$tolvek_a") void TolvekReportCodeStart() {}
extern "C" TOLVEK_SECTION(".text$tolvek_c") void TolvekReportCodeEnd() {}

bool started = false;
constexpr int maxFrames = 1024;
void* frames[maxFrames];

// The return addresses of the active calls, innermost first; it allocates nothing.
TOLVEK_REPORT_CODE Frames CaptureFrames() {
  CONTEXT context;
  ::RtlCaptureContext(&context);
  int count = 0;
  while (count < maxFrames && context.Rip != 0) {
    frames[count++] = reinterpret_cast<void*>(context.Rip);
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
    if (function == nullptr) {
      // A leaf function: its return address is on top of the stack.
      context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
      context.Rsp += 8;
    } else {
      void* handlerData = nullptr;
      DWORD64 establisher = 0;
      ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData, &establisher,
                         nullptr);
    }
  }
  return {frames, count};
}

}  // namespace

namespace Internal {

TOLVEK_REPORT_CODE bool InReportCode(const void* returnAddress) {
  auto a = reinterpret_cast<std::uintptr_t>(returnAddress) - 1;
  return a >= reinterpret_cast<std::uintptr_t>(&TolvekReportCodeStart) &&
         a < reinterpret_cast<std::uintptr_t>(&TolvekReportCodeEnd);
}

}  // namespace Internal

namespace {

// The program's line tables, found the first time a trace needs them.
bool linesTried = false;
LineTable::Sections lines;
std::uintptr_t loadBase = 0;     // where the program lies
std::uint64_t linkedBase = 0;    // where the tables number its addresses from

// Whether the n bytes at p are mapped and may be read.
TOLVEK_REPORT_CODE bool Readable(const std::uint8_t* p, std::size_t n) {
  for (const std::uint8_t* end = p + n; p < end;) {
    MEMORY_BASIC_INFORMATION region;
    if (::VirtualQuery(p, &region, sizeof region) == 0 || region.State != MEM_COMMIT ||
        (region.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0)
      return false;
    p = static_cast<const std::uint8_t*>(region.BaseAddress) + region.RegionSize;
  }
  return true;
}

TOLVEK_REPORT_CODE DWORD ReadFileAt(HANDLE file, std::uint64_t at, void* into, DWORD n) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(at);
  where.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD got = 0;
  return ::ReadFile(file, into, n, &got, &where) ? got : 0;
}

// Finds the sections .debug_line, .debug_line_str and .debug_str in the
// program's image. Their names are longer than a section header holds: the
// header gives "/N", the name's offset in the string table of the file.
TOLVEK_REPORT_CODE void FindLines() {
  linesTried = true;
  const auto* image = reinterpret_cast<const std::uint8_t*>(::GetModuleHandleW(nullptr));
  if (image == nullptr) return;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image + dos->e_lfanew);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC || nt->FileHeader.PointerToSymbolTable == 0)
    return;
  static wchar_t path[32768];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
  if (length == 0 || length >= sizeof path / sizeof path[0]) return;
  HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // The base the linker chose, from the file: the loader may have put the
  // program elsewhere, and the image's header then tells where.
  const std::uint64_t baseAt = static_cast<std::uint64_t>(dos->e_lfanew) +
                               offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase);
  if (ReadFileAt(file, baseAt, &linkedBase, sizeof linkedBase) != sizeof linkedBase) {
    ::CloseHandle(file);
    return;
  }
  const std::uint64_t strings =
      nt->FileHeader.PointerToSymbolTable + std::uint64_t{nt->FileHeader.NumberOfSymbols} * IMAGE_SIZEOF_SYMBOL;
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (section->Name[0] != '/') continue;
    std::uint64_t offset = 0;
    for (int k = 1; k < IMAGE_SIZEOF_SHORT_NAME && section->Name[k] >= '0' && section->Name[k] <= '9'; ++k)
      offset = offset * 10 + (section->Name[k] - '0');
    char name[20] = {};
    ReadFileAt(file, strings + offset, name, sizeof name - 1);
    std::span<const std::uint8_t> bytes(image + section->VirtualAddress, section->Misc.VirtualSize);
    if (!Readable(bytes.data(), bytes.size())) continue;
    if (std::strcmp(name, ".debug_line") == 0) lines.line = bytes;
    if (std::strcmp(name, ".debug_line_str") == 0) lines.lineStr = bytes;
    if (std::strcmp(name, ".debug_str") == 0) lines.str = bytes;
  }
  ::CloseHandle(file);
  loadBase = reinterpret_cast<std::uintptr_t>(image);
}

// The "Module" forms of an address of the program's own code; FALSE when
// the line tables do not hold it (or there are none).
TOLVEK_REPORT_CODE bool ModuleForm(std::uintptr_t address, char* out, std::size_t size) {
  if (!linesTried) FindLines();
  if (lines.line.empty() || address < loadBase) return false;
  const std::uint64_t linked = address - loadBase + linkedBase;
  LineTable::Place place;
  if (!LineTable::Find(lines, linked, place) || place.unit[0] == '\0') return false;
  const int line = place.file[0] != '\0' && IsOwnFile(place.file, place.unit) ? place.line : 0;
  return ModuleText(place.unit, line, linked - place.start, out, size);
}

TOLVEK_REPORT_CODE void WriteLine(const void* point, bool exact) {
  auto address = reinterpret_cast<std::uintptr_t>(point);
  const std::uintptr_t at = exact ? address : address - 1;
  HMODULE module = nullptr;
  std::uintptr_t base = 0;
  if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(at), &module))
    base = reinterpret_cast<std::uintptr_t>(module);
  char location[128];
  if (module != ::GetModuleHandleW(nullptr) || !ModuleForm(at, location, sizeof location)) {
    auto v = static_cast<std::uint32_t>(address - base);
    std::snprintf(location, sizeof location, "%04X:%04X", static_cast<unsigned>(v >> 16),
                  static_cast<unsigned>(v & 0xFFFF));
  }
  char line[sizeof location + 16];  // room for the whole line: never cut
  int n = std::snprintf(line, sizeof line, "Called from %s\r\n", location);
  DWORD done = 0;
  if (n > 0) ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n), &done, nullptr);
}

}  // namespace

TOLVEK_REPORT_CODE void StartUp() {
  if (started) return;
  started = true;
  NoteOuterFrames(CaptureFrames());
  Files::StartUp();
}

TOLVEK_REPORT_CODE void UseRawFormOnly() {}

TOLVEK_REPORT_CODE void WriteCallTrace() {
  Frames f = CaptureFrames();
  const Chosen chosen = ChooseFrames(f);
  for (int i = chosen.first; i <= chosen.last; ++i) WriteLine(f.at[i], i == chosen.exact);
}

}  // namespace Trace
