// SPDX-License-Identifier: GPL-2.0-or-later
// The call trace on Windows: return addresses from the system's unwinder
// (the unwind tables every x64 program carries), each written in the raw
// form "HHHH:LLLL", its distance from the load base of the module holding it
// (the program's own, for the tool's code). The system's symbol reader cannot
// read the DWARF lines of this build; `addr2line -e tolvek.exe 0xADDR`, with
// ADDR the program's image base (0x140000000) plus the distance less one,
// names the line from the unstripped program.
// Which lines are written is chosen as on every system: the leading frames
// of the report's own code are skipped, and the trace ends with the line
// inside the main body (see Trace.h).
#include "Trace.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Files.h"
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

TOLVEK_REPORT_CODE void WriteLine(const void* point, bool exact) {
  auto address = reinterpret_cast<std::uintptr_t>(point);
  HMODULE module = nullptr;
  std::uintptr_t base = 0;
  if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(exact ? address : address - 1), &module))
    base = reinterpret_cast<std::uintptr_t>(module);
  auto v = static_cast<std::uint32_t>(address - base);
  char line[64];
  int n = std::snprintf(line, sizeof line, "Called from %04X:%04X\r\n", static_cast<unsigned>(v >> 16),
                        static_cast<unsigned>(v & 0xFFFF));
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
