// SPDX-License-Identifier: GPL-2.0-or-later
// The crew's threads on Windows: threads of the system with a small stack;
// Windows sends no signals to threads, so there is nothing to block.
#include <windows.h>

#include "Workers.h"
#include "WorkersInternal.h"

namespace Workers::Internal {

namespace {

constexpr SIZE_T threadStack = 256 * 1024;
HANDLE threads[maxThreads]{};
void (*bodies[maxThreads])(std::size_t) = {};

DWORD WINAPI Run(LPVOID argument) {
  auto* body = static_cast<void (**)(std::size_t)>(argument);
  (*body)(static_cast<std::size_t>(body - bodies));
  return 0;
}

}  // namespace

std::size_t Processors() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) return 1;
  std::size_t n = 0;
  for (; process != 0; process &= process - 1) ++n;
  return n;
}

bool StartThread(std::size_t slot, void (*body)(std::size_t)) {
  bodies[slot] = body;
  threads[slot] = ::CreateThread(nullptr, threadStack, Run, &bodies[slot], STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  return threads[slot] != nullptr;
}

void JoinThread(std::size_t slot) {
  ::WaitForSingleObject(threads[slot], INFINITE);
  ::CloseHandle(threads[slot]);
  threads[slot] = nullptr;
}

}  // namespace Workers::Internal
