// SPDX-License-Identifier: GPL-2.0-or-later
// The call trace, the part every system shares: which frames a trace names
// (see Trace.h), from the frames each system captures.
#include "Trace.h"

#include <atomic>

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

}  // namespace Internal

TOLVEK_REPORT_CODE void SetFaultPoint(const void* pc) { faultPoint.store(pc); }

}  // namespace Trace
