// SPDX-License-Identifier: GPL-2.0-or-later
// The copy of a file's bytes that a thread of the process makes while the
// run goes on with its own work, so that the system's copy of the unchanged
// parts and the run's reading of the same bytes take their time side by side
// instead of one after the other.
//
// The thread touches only the two descriptors and this unit's own record;
// every ending signal is blocked in it, so that signals keep coming to the
// thread that handles them, and a fault of its code is reported as anywhere. It copies a piece at a time and says how far it
// has come, so that the caller may write a changed block once the copy has
// passed it, and stop it within one piece.
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <new>

#include "Channel.h"

namespace Files {

using namespace Internal;

namespace {

constexpr std::uint64_t pieceBytes = std::uint64_t{4} << 20;  // copied per request: stopping waits at most one
constexpr std::size_t threadStack = 256 * 1024;
constexpr int shortWriteMark = -1;  // an error of the copy: the system took fewer bytes than given

struct Copier {
  int from = -1;
  int to = -1;
  std::uint64_t length = 0;
  std::mutex lock;
  std::condition_variable progress;
  std::uint64_t copied = 0;  // these three under lock
  bool ended = false;
  bool stop = false;
  int error = 0;  // errno of a refusal, or shortWriteMark
  pthread_t thread{};
  std::uint8_t buffer[1 << 16];  // for systems that cannot copy between the two files themselves
};

// The copy under way, if any. Made once and kept: the thread may still be
// running when the process ends.
Copier* copier = nullptr;
bool running = false;  // a thread was started and not yet joined

void* CopyAll(void* argument) {
  Copier& c = *static_cast<Copier*>(argument);
  std::uint64_t at = 0;
  bool bySystem = true;
  RangeCopy piece;
  while (at < c.length) {
    {
      std::lock_guard<std::mutex> hold(c.lock);
      if (c.stop) break;
    }
    const std::uint64_t want = c.length - at < pieceBytes ? c.length - at : pieceBytes;
    CopyRange(c.from, c.to, at, want, bySystem, c.buffer, piece);
    at += piece.copied;
    {
      std::lock_guard<std::mutex> hold(c.lock);
      c.copied = at;
    }
    c.progress.notify_all();
    if (piece.error != 0 || piece.shortWrite || piece.copied < want) break;  // refused, or the source ended early
  }
  {
    std::lock_guard<std::mutex> hold(c.lock);
    c.copied = at;
    c.error = piece.shortWrite ? shortWriteMark : piece.error;
    c.ended = true;
  }
  c.progress.notify_all();
  return nullptr;
}

// Waits for the thread's end and gives the copy's outcome.
void Join(std::uint64_t& copied, int& error) {
  ::pthread_join(copier->thread, nullptr);
  running = false;
  copied = copier->copied;
  error = copier->error;
}

}  // namespace

bool BeginCopy(File& from, File& to, std::uint64_t length) {
  if (running || !CheckOpen(from) || !CheckOpen(to)) return false;
  if (copier == nullptr) copier = new (std::nothrow) Copier;
  if (copier == nullptr) return false;
  Copier& c = *copier;
  c.from = HandleOf(from);
  c.to = HandleOf(to);
  c.length = length;
  c.copied = 0;
  c.ended = false;
  c.stop = false;
  c.error = 0;
  running = StartThread(c.thread, CopyAll, &c);
  return running;
}

void AwaitCopy(std::uint64_t position) {
  if (!running) return;
  std::unique_lock<std::mutex> hold(copier->lock);
  copier->progress.wait(hold, [position] { return copier->ended || copier->copied >= position; });
}

void EndCopy(File& outcome, std::uint64_t& copied) {
  copied = 0;
  Succeed(outcome);
  if (!running) return;
  int error = 0;
  Join(copied, error);
  if (error == shortWriteMark) {
    outcome.status = FileStatus::shortWrite;
    outcome.sysError = 0;
  } else if (error != 0) {
    Refuse(outcome, error);
  }
}

namespace Internal {

bool StartThread(pthread_t& thread, void* (*body)(void*), void* argument) {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return false;
  ::pthread_attr_setstacksize(&attr, threadStack);
  // The thread starts with every signal blocked but the faults of its own
  // code, which must reach their handler in the thread that made them.
  sigset_t all, before;
  sigfillset(&all);
  for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&all, fault);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const bool started = ::pthread_create(&thread, &attr, body, argument) == 0;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::pthread_attr_destroy(&attr);
  return started;
}

void StopCopyOf(int handle) {
  if (!running || (handle != copier->from && handle != copier->to)) return;
  {
    std::lock_guard<std::mutex> hold(copier->lock);
    copier->stop = true;
  }
  std::uint64_t copied = 0;
  int error = 0;
  Join(copied, error);
}

}  // namespace Internal
}  // namespace Files
