// Reading ahead of the caller: a thread of the process reads a file front to
// back into the caller's blocks in turn, and does the caller's work on each
// block there, while the caller takes the blocks before it, in order.
//
// The thread touches only the descriptor, the blocks, this unit's own record
// and what `work` does; it starts as the copy's does (StartThread).
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <new>

#include "FilesInternal.h"

namespace Files {

using namespace Internal;

namespace {

struct Reader {
  int from = -1;
  std::uint64_t position = 0;  // where the next block is read
  std::uint64_t end = 0;       // where the bytes asked for end
  std::span<AheadBlock> blocks;
  AheadWork work = nullptr;
  void* context = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  // These are changed under lock, and may be looked at without it:
  std::atomic<std::uint64_t> read{0};   // blocks read and worked,
  std::atomic<std::uint64_t> taken{0};  // given out by NextRead,
  std::atomic<std::uint64_t> given{0};  // given back by DoneWith (by then all that were taken)
  bool stop = false;
  bool ended = false;       // the thread has done its last block
  pthread_t thread{};
};

// Waits a little for `ready` without sleeping: a thread woken from sleep
// comes back much later than the other thread takes for a block.
template <class Ready>
void Spin(const Ready& ready) {
  for (int i = 0; i < 4096 && !ready(); ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

// Made once and kept, as the copier is.
Reader* reader = nullptr;
bool running = false;  // a thread was started and not yet joined

// One raw transfer into the block, as ReadAt makes it.
void ReadBlock(Reader& r, AheadBlock& b) {
  std::size_t want = b.buffer.size() < maxRawTransfer ? b.buffer.size() : maxRawTransfer;
  if (r.end - r.position < want) want = static_cast<std::size_t>(r.end - r.position);
  ssize_t got;
  do {
    got = ::pread(r.from, b.buffer.data(), want, static_cast<off_t>(r.position));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    b.size = 0;
    b.last = true;
    b.sysError = errno;
    b.status = StatusOfError(errno);
    return;
  }
  b.size = static_cast<std::size_t>(got);
  b.last = b.size < want || r.position + b.size == r.end;
  b.status = FileStatus::ok;
  b.sysError = 0;
  r.position += b.size;
}

void* ReadAll(void* argument) {
  Reader& r = *static_cast<Reader*>(argument);
  for (std::uint64_t n = 0;; ++n) {
    {
      // Block n's turn comes when the caller has given back block n - blocks.
      Spin([&r, n] { return n - r.given.load(std::memory_order_acquire) < r.blocks.size(); });
      std::unique_lock<std::mutex> hold(r.lock);
      r.changed.wait(hold, [&r, n] { return r.stop || n - r.given < r.blocks.size(); });
      if (r.stop) break;
    }
    AheadBlock& b = r.blocks[n % r.blocks.size()];
    ReadBlock(r, b);
    if (b.status == FileStatus::ok) r.work(r.context, n % r.blocks.size(), b.buffer.first(b.size));
    {
      std::lock_guard<std::mutex> hold(r.lock);
      r.read = n + 1;
    }
    r.changed.notify_all();
    if (b.last) break;
  }
  {
    std::lock_guard<std::mutex> hold(r.lock);
    r.ended = true;
  }
  r.changed.notify_all();
  return nullptr;
}

void Join() {
  {
    std::lock_guard<std::mutex> hold(reader->lock);
    reader->stop = true;
  }
  reader->changed.notify_all();
  ::pthread_join(reader->thread, nullptr);
  running = false;
}

}  // namespace

bool BeginReading(File& from, std::uint64_t position, std::uint64_t length, std::span<AheadBlock> blocks,
                  AheadWork work, void* context) {
  if (running || blocks.empty() || !CheckOpen(from) || position > static_cast<std::uint64_t>(INT64_MAX)) return false;
  if (reader == nullptr) reader = new (std::nothrow) Reader;
  if (reader == nullptr) return false;
  Reader& r = *reader;
  r.from = from.channel->handle;
  r.position = position;
  r.end = length > static_cast<std::uint64_t>(INT64_MAX) - position ? static_cast<std::uint64_t>(INT64_MAX)
                                                                      : position + length;
  r.blocks = blocks;
  r.work = work;
  r.context = context;
  r.read = r.taken = r.given = 0;
  r.stop = false;
  r.ended = false;
  running = StartThread(r.thread, ReadAll, &r);
  return running;
}

std::size_t NextRead() {
  if (reader == nullptr) return SIZE_MAX;
  Reader& r = *reader;
  Spin([&r] { return r.read.load(std::memory_order_acquire) > r.taken.load(std::memory_order_relaxed); });
  std::unique_lock<std::mutex> hold(r.lock);
  r.changed.wait(hold, [&r] { return r.read > r.taken || r.ended; });
  if (r.read == r.taken) return SIZE_MAX;
  return static_cast<std::size_t>(r.taken++ % r.blocks.size());
}

void DoneWith(std::size_t) {
  Reader& r = *reader;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    r.given = r.taken.load();
  }
  r.changed.notify_all();
}

void EndReading() {
  if (running) Join();
}

namespace Internal {

void StopReadingOf(int handle) {
  if (running && handle == reader->from) Join();
}

}  // namespace Internal
}  // namespace Files
