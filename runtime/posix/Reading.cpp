// SPDX-License-Identifier: GPL-2.0-or-later
// Reading ahead of the caller: threads of the process read a file front to
// back into the caller's blocks in turn, and do the caller's work on each
// block there, while the caller takes the blocks before them, in order.
// Block n lies at position + n transfers; the threads take the blocks in
// turn (thread t those with n % threads == t), so that their work on
// different blocks goes on side by side. There are as many threads as the
// caller asks for, up to four and one fewer than the processors the
// process may run on (at least one).
//
// The threads touch only the descriptor, the blocks, this unit's own record
// and what `work` does; they start as the copy's does (StartThread).
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>

#include "Channel.h"

namespace Files {

using namespace Internal;

namespace {

constexpr std::size_t maxThreads = 4;
constexpr std::size_t maxBlocks = 64;

// Block n is the threads' to read once the caller has given back block
// n - blocks, and the caller's once done[n % blocks] holds n + 1. Each side
// waits on the atomic the other one changes; nothing else is shared.
struct Reader {
  int from = -1;
  AheadPlan plan;
  std::span<AheadBlock> blocks;
  AheadWork work = nullptr;
  void* context = nullptr;
  std::atomic<std::uint64_t> done[maxBlocks];     // per block: the number + 1 of the block read and worked there
  std::atomic<std::uint64_t> given{0};            // blocks the caller gave back, in turn (and one more to stop)
  std::atomic<std::uint64_t> endsAt{UINT64_MAX};  // the number + 1 of the lowest block marked last
  std::atomic<bool> stop{false};
  std::uint64_t taken = 0;  // the caller's: blocks NextRead gave it
  std::size_t threadCount = 0;
  pthread_t threads[maxThreads]{};
};

// The processors this process may run on, but one for the caller: more
// threads than that would only take turns with it.
std::size_t ProcessorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 1 ? static_cast<std::size_t>(n - 1) : 1;
}

// Made once and kept, as the copier is.
Reader* reader = nullptr;
std::size_t running = 0;  // threads started and not yet joined

// One raw transfer from the descriptor in `source`, safe in any thread.
long ReadPiece(void* source, std::uint64_t at, std::span<std::uint8_t> into, AheadBlock& b) {
  const int fd = *static_cast<const int*>(source);
  ssize_t got;
  do {
    got = ::pread(fd, into.data(), into.size(), static_cast<off_t>(at));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    b.sysError = errno;
    b.status = StatusOfError(errno);
  }
  return got;
}

struct ThreadStart {
  Reader* r;
  std::size_t index;
};
ThreadStart starts[maxThreads];

void* ReadAll(void* argument) {
  const ThreadStart& start = *static_cast<ThreadStart*>(argument);
  Reader& r = *start.r;
  const std::size_t count = r.blocks.size();
  for (std::uint64_t n = start.index;; n += r.threadCount) {
    // Block n's turn comes when the caller has given back block n - blocks,
    // unless the reading stops or ends before it.
    for (std::uint64_t given = r.given.load(std::memory_order_acquire);;
         given = r.given.load(std::memory_order_acquire)) {
      if (r.stop.load() || n >= r.endsAt.load()) return nullptr;
      if (n - given < count) break;
      r.given.wait(given, std::memory_order_acquire);
    }
    AheadBlock& b = r.blocks[n % count];
    ReadBlock(r.plan, n, b, ReadPiece, &r.from);
    if (b.status == FileStatus::ok)
      r.work(r.context, n % count, n * r.plan.transfer, b.buffer.first(b.lead), b.buffer.subspan(b.lead, b.size));
    // Once done, the block is the caller's, and then another thread's (one
    // whose turn it is next where the threads do not divide the blocks).
    const bool last = b.last;
    if (last)
      for (std::uint64_t ends = r.endsAt.load(); n + 1 < ends && !r.endsAt.compare_exchange_weak(ends, n + 1);) {
      }
    r.done[n % count].store(n + 1, std::memory_order_release);
    r.done[n % count].notify_all();
    if (last) return nullptr;
  }
}

void Join() {
  reader->stop = true;
  // A thread waiting for its turn wakes to a change of `given`.
  reader->given.fetch_add(1);
  reader->given.notify_all();
  for (std::size_t t = 0; t < running; ++t) ::pthread_join(reader->threads[t], nullptr);
  running = 0;
}

}  // namespace

bool BeginReading(File& from, std::uint64_t position, std::uint64_t length, std::size_t lead,
                  std::span<AheadBlock> blocks, AheadWork work, void* context, std::size_t threads) {
  if (running != 0 || blocks.empty() || blocks.size() > maxBlocks || !CheckOpen(from) ||
      position > static_cast<std::uint64_t>(INT64_MAX))
    return false;
  AheadPlan plan;
  if (!PlanReading(position, length, lead, blocks, plan)) return false;
  if (reader == nullptr) reader = new (std::nothrow) Reader;
  if (reader == nullptr) return false;
  Reader& r = *reader;
  r.from = HandleOf(from);
  r.plan = plan;
  r.blocks = blocks;
  r.work = work;
  r.context = context;
  for (auto& d : r.done) d = 0;
  r.taken = 0;
  r.given = 0;
  r.endsAt = UINT64_MAX;
  r.stop = false;
  r.threadCount = std::clamp<std::size_t>(std::min(threads, ProcessorsAvailable()), 1, maxThreads);
  for (std::size_t t = 0; t < r.threadCount; ++t) {
    starts[t] = ThreadStart{&r, t};
    if (!StartThread(r.threads[t], ReadAll, &starts[t])) break;
    ++running;
  }
  if (running == r.threadCount) return true;
  if (running != 0) Join();
  return false;
}

std::size_t NextRead() {
  if (reader == nullptr) return SIZE_MAX;
  Reader& r = *reader;
  const std::uint64_t n = r.taken;
  const std::size_t count = r.blocks.size();
  // Every block held: none can be read before one is given back.
  if (n - r.given.load() >= count) return SIZE_MAX;
  std::atomic<std::uint64_t>& done = r.done[n % count];
  // The next block mostly comes sooner than a caller woken from sleep would
  // come back: it waits awake for a while first.
  for (int i = 0; i < 4096 && done.load(std::memory_order_relaxed) != n + 1; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  for (std::uint64_t was = done.load(std::memory_order_acquire);; was = done.load(std::memory_order_acquire)) {
    // Past the last block (which a thread may have read all the same), or
    // stopped: the reading has ended.
    if (n >= r.endsAt.load() || r.stop.load()) return SIZE_MAX;
    if (was == n + 1) break;
    done.wait(was, std::memory_order_acquire);
  }
  r.taken = n + 1;
  return static_cast<std::size_t>(n % count);
}

bool DoneWith(std::size_t block) {
  if (reader == nullptr) return false;
  Reader& r = *reader;
  const std::uint64_t given = r.given.load();
  if (given >= r.taken || block != given % r.blocks.size()) return false;
  r.given.store(given + 1, std::memory_order_release);
  r.given.notify_all();
  return true;
}

void EndReading() {
  if (running != 0) Join();
}

namespace Internal {

void StopReadingOf(int handle) {
  if (running != 0 && handle == reader->from) Join();
}

}  // namespace Internal
}  // namespace Files
