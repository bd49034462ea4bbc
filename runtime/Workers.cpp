// SPDX-License-Identifier: GPL-2.0-or-later
// The crew's queue, alike on every system: the jobs posted and not yet
// awaited, each with its state, under one lock.
#include "Workers.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "WorkersInternal.h"

namespace Workers {

namespace {

enum class State : unsigned char { queued, running, done };

struct Slot {
  Job job;
  void* context;
  State state;
};

struct Crew {
  std::mutex lock;
  std::condition_variable posted;    // a job was posted, or the crew ends
  std::condition_variable finished;  // a job is done
  std::deque<Slot> slots;            // jobs [first, first + size), under lock
  std::uint64_t first = 0;
  std::uint64_t next = 0;            // the first job not yet taken
  std::size_t threads = 0;
  bool ending = false;
};

// Made at the first Begin and kept, as the file layer's copier is: nothing
// of it is made before the run asks for it.
Crew* crew = nullptr;

// Runs job `number`, which worker `worker` has taken, outside the lock.
void RunTaken(std::unique_lock<std::mutex>& hold, std::uint64_t number, std::size_t worker) {
  Slot& s = crew->slots[static_cast<std::size_t>(number - crew->first)];
  s.state = State::running;
  const Slot job = s;
  hold.unlock();
  job.job(job.context, worker);
  hold.lock();
  // The deque may have moved meanwhile: the slot is found again.
  crew->slots[static_cast<std::size_t>(number - crew->first)].state = State::done;
  crew->finished.notify_all();
}

void Serve(std::size_t worker) {
  std::unique_lock<std::mutex> hold(crew->lock);
  for (;;) {
    crew->posted.wait(hold, [] { return crew->ending || crew->next < crew->first + crew->slots.size(); });
    if (crew->next < crew->first + crew->slots.size()) {
      RunTaken(hold, crew->next++, worker);
      continue;
    }
    if (crew->ending) return;
  }
}

}  // namespace

std::size_t Available() {
  if (const char* set = std::getenv("TOLVEK_WORKERS"); set != nullptr && *set != '\0' && std::strlen(set) <= 2) {
    char* end = nullptr;
    const long n = std::strtol(set, &end, 10);
    if (*end == '\0' && n >= 1 && n <= 64) return static_cast<std::size_t>(n);
  }
  const std::size_t n = Internal::Processors();
  return n < 1 ? 1 : n > maxThreads ? maxThreads : n;
}

std::size_t Begin(std::size_t threads) {
  if (threads > maxThreads) threads = maxThreads;
  if (crew == nullptr) crew = new Crew;
  std::lock_guard<std::mutex> hold(crew->lock);
  crew->slots.clear();
  crew->first = crew->next = 0;
  crew->ending = false;
  crew->threads = 0;
  if (threads <= 1) return 0;
  while (crew->threads < threads && Internal::StartThread(crew->threads, Serve)) ++crew->threads;
  return crew->threads;
}

std::uint64_t Post(Job job, void* context) {
  std::lock_guard<std::mutex> hold(crew->lock);
  crew->slots.push_back({job, context, State::queued});
  crew->posted.notify_one();
  return crew->first + crew->slots.size() - 1;
}

void Await(std::uint64_t number) {
  if (crew == nullptr) return;
  std::unique_lock<std::mutex> hold(crew->lock);
  if (number < crew->first || number >= crew->first + crew->slots.size()) return;
  // A job not yet taken is the caller's to run: the ones before it first, in their order.
  while (crew->next <= number) RunTaken(hold, crew->next++, crew->threads);
  crew->finished.wait(hold, [number] { return crew->slots[static_cast<std::size_t>(number - crew->first)].state == State::done; });
  // The awaited jobs at the front are forgotten, so that the queue keeps only what is under way.
  while (!crew->slots.empty() && crew->first <= number && crew->slots.front().state == State::done) {
    crew->slots.pop_front();
    ++crew->first;
  }
}

void End() {
  if (crew == nullptr) return;
  std::unique_lock<std::mutex> hold(crew->lock);
  // The jobs not yet taken are dropped: their poster wants no more of them.
  for (Slot& s : crew->slots)
    if (s.state == State::queued) s.state = State::done;
  crew->next = crew->first + crew->slots.size();
  crew->finished.wait(hold, [] {
    for (const Slot& s : crew->slots)
      if (s.state != State::done) return false;
    return true;
  });
  crew->ending = true;
  crew->posted.notify_all();
  const std::size_t threads = crew->threads;
  hold.unlock();
  for (std::size_t t = 0; t < threads; ++t) Internal::JoinThread(t);
  hold.lock();
  crew->threads = 0;
  crew->slots.clear();
  crew->first = crew->next = 0;
}

}  // namespace Workers
