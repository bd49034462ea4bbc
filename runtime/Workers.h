// SPDX-License-Identifier: GPL-2.0-or-later
// Work beside the caller's: threads of the process that run the jobs the
// caller posts, so that pieces of work that share nothing (the entries of
// an archive, say) take their time side by side.
//
// A job touches only what its poster leaves to it and what is its own; it
// never ends the process and writes no message: it leaves its outcome in
// its context, which the poster reads once Await has said the job is done,
// and reports from there, in its own order. Jobs are taken in the order
// they were posted; a caller that awaits a job not yet taken runs it
// itself, so that no thread (or none at all) is ever needed for progress.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Workers {

// The most threads a crew is given: more would not pay for their memory.
inline constexpr std::size_t maxThreads = 8;

// The threads worth starting: the processors this process may run on, at
// most maxThreads; 1 means none beside the caller. TOLVEK_WORKERS, when it
// holds a number from 1 to 64, is taken instead, so that a test can run
// the same work with as many threads as it chooses.
std::size_t Available();

// `worker`: which of the crew's threads runs the job, from 0; the count of
// threads Begin gave when the caller runs it. A job may keep what it reuses
// from job to job (its blocks) by its worker, which runs one job at a time.
using Job = void (*)(void* context, std::size_t worker);

// Starts a crew of `threads` threads (none for 0 or 1); one crew at a time.
// The number of threads that could be had; with none, every job is run by
// the caller when it awaits it.
std::size_t Begin(std::size_t threads);

// Posts a job: its number, counted from 0 since Begin.
std::uint64_t Post(Job job, void* context);

// Returns once job `number` is done (at once for a number already awaited).
void Await(std::uint64_t number);

// Ends the crew: the jobs not yet taken are dropped, those under way waited
// for, and the threads ended. A poster that needs every job's outcome
// awaits them first; one that stops early (a run that fails) ends the crew
// before it ends the process, so that no thread is at work then.
void End();

}  // namespace Workers
