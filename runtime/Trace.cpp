// SPDX-License-Identifier: GPL-2.0-or-later
// The call trace, the part every system shares: which frames a trace names
// (see Trace.h), from the frames each system captures.
#include "Trace.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "TraceInternal.h"

namespace Trace {

namespace {

// What StartUp saw outside the main body.
bool stopKnown = false;
int outerCount = 0;
constexpr int outerNoted = 16;
void* outerFrames[outerNoted];

std::atomic<const void*> faultPoint{nullptr};

}  // namespace

namespace Internal {

TOLVEK_REPORT_CODE int FirstOutsideReport(const Frames& frames) {
  int i = 0;
  while (i < frames.count && !InReportCode(frames.at[i])) ++i;
  if (i == frames.count) return 0;
  while (i < frames.count && InReportCode(frames.at[i])) ++i;
  return i;
}

TOLVEK_REPORT_CODE void NoteOuterFrames(const Frames& frames) {
  int body = FirstOutsideReport(frames);
  if (body < frames.count) {
    stopKnown = true;
    outerCount = frames.count - body - 1;
    for (int i = 0; i < outerCount && i < outerNoted; ++i) outerFrames[i] = frames.at[body + 1 + i];
  }
}

TOLVEK_REPORT_CODE Chosen ChooseFrames(const Frames& frames) {
  Chosen chosen{FirstOutsideReport(frames), frames.count - 1, -1};
  // After a fault the trace starts at the faulting instruction: the frames
  // of its handler and of the system's return from it before it are skipped.
  if (const void* pc = faultPoint.load(); pc != nullptr) {
    for (int i = chosen.first; i < frames.count; ++i) {
      if (frames.at[i] == pc) {
        chosen.first = i;
        chosen.exact = i;
        break;
      }
    }
  }
  if (stopKnown && outerCount < frames.count) {
    int tail = frames.count - outerCount;
    bool same = true;
    for (int i = 0; i < outerCount && i < outerNoted; ++i) same = same && frames.at[tail + i] == outerFrames[i];
    if (same) chosen.last = tail - 1;
  }
  return chosen;
}

TOLVEK_REPORT_CODE bool StartsWith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

TOLVEK_REPORT_CODE bool IsRunTimeUnit(const char* unit) {
  return StartsWith(unit, "runtime/") || StartsWith(unit, "tests/stubs/");
}

TOLVEK_REPORT_CODE bool IsOwnFile(const char* file, const char* unitName) {
  if (std::strcmp(file, unitName) == 0) return true;
  if (unitName[0] == '/') return false;
  std::size_t f = std::strlen(file);
  std::size_t u = std::strlen(unitName);
  return f > u && file[f - u - 1] == '/' && std::strcmp(file + f - u, unitName) == 0;
}

}  // namespace Internal

namespace {

// A run-time unit's name of at most 8 characters: the file name without its
// extension; the file layer is FileSyst.
TOLVEK_REPORT_CODE void UnitName(const char* path, char* out, std::size_t size) {
  const char* base = std::strrchr(path, '/');
  base = base != nullptr ? base + 1 : path;
  const char* dot = std::strrchr(base, '.');
  std::size_t n = dot != nullptr ? static_cast<std::size_t>(dot - base) : std::strlen(base);
  if (n == 5 && std::strncmp(base, "Files", 5) == 0) {
    base = "FileSyst";
    n = 8;
  }
  if (n > 8) n = 8;
  std::snprintf(out, size, "%.*s", static_cast<int>(n), base);
}

}  // namespace

namespace Internal {

TOLVEK_REPORT_CODE bool ModuleText(const char* unit, int line, std::uint64_t offset, char* out, std::size_t size) {
  const bool runTimeUnit = IsRunTimeUnit(unit);
  if (!runTimeUnit && line > 0) {
    std::snprintf(out, size, "Module %.63s line %d", unit, line);
    return true;
  }
  // An offset is 16 bits; a place beyond them (in a unit grown that large,
  // as a sanitizer's build makes them) is written in the raw form instead.
  // A line needs no offset, so the tool's own units keep their lines.
  if (offset > 0xFFFF) return false;
  char shortName[16];
  if (runTimeUnit) UnitName(unit, shortName, sizeof shortName);
  std::snprintf(out, size, "Module %.63s offset %04llX", runTimeUnit ? shortName : unit,
                static_cast<unsigned long long>(offset));
  return true;
}

}  // namespace Internal

TOLVEK_REPORT_CODE void SetFaultPoint(const void* pc) { faultPoint.store(pc); }

}  // namespace Trace
