// SPDX-License-Identifier: GPL-2.0-or-later
// The crew's threads on POSIX: started as the file layer's threads are
// (StartThread: a small stack, every ending signal blocked), so that the
// signals keep coming to the thread that handles them.
#include <pthread.h>
#include <sched.h>

#include "Channel.h"
#include "Workers.h"
#include "WorkersInternal.h"

namespace Workers::Internal {

namespace {

pthread_t threads[maxThreads]{};
void (*bodies[maxThreads])(std::size_t) = {};

void* Run(void* argument) {
  auto* body = static_cast<void (**)(std::size_t)>(argument);
  (*body)(static_cast<std::size_t>(body - bodies));
  return nullptr;
}

}  // namespace

std::size_t Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 1 ? static_cast<std::size_t>(n) : 1;
}

bool StartThread(std::size_t slot, void (*body)(std::size_t)) {
  bodies[slot] = body;
  return Files::Internal::StartThread(threads[slot], Run, &bodies[slot]);
}

void JoinThread(std::size_t slot) { ::pthread_join(threads[slot], nullptr); }

}  // namespace Workers::Internal
