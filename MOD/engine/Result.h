// SPDX-License-Identifier: GPL-2.0-or-later
// The result of the sweep on its way to a file: the bytes the engine hands
// on, gathered into blocks at multiples of the block size from the start of
// the file. A block with changes is written from its first change on; the
// original's bytes are copied by the system, so the unchanged parts of a
// large pwad never pass through this process: in a thread beside the sweep
// from the start, each changed block written once the copy has passed it
// (the file system does more work for writes ahead of the copy), or else,
// where no thread can be had, each run of unchanged bytes in one request
// when it ends; the copy may run on while the result is read. Memory: one
// block, and one bit per block for the blocks that hold changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Files.h"

namespace Result {

// 15 pages: within one raw transfer.
constexpr std::size_t blockSize = 61440;

// What went wrong first, if anything: a refused write (the target's status
// says why), or a copy that came short because the original changed.
enum class Failure { none, writing, originalChanged };

struct Output {
  Files::File* original = nullptr;
  Files::File* target = nullptr;
  bool copyUnchanged = true;  // FALSE: only blocks with changes are written (a scratch file)
  bool copying = false;       // the system copies the whole original beside the sweep
  std::uint64_t size = 0;     // the original's
  Failure failure = Failure::none;
  Files::FileStatus status = Files::FileStatus::ok;  // the target's, when a write failed
  int sysError = 0;

  std::vector<std::uint8_t> block;  // the block being gathered: its bytes from blockStart on
  std::uint64_t blockStart = 0;
  std::size_t fill = 0;
  bool changed = false;
  std::size_t gatheredFrom = 0;  // the block's bytes before it are not gathered: they are the original's
  std::uint64_t copyFrom = 0, copyTo = 0;  // the original's bytes still to copy
  std::vector<bool> changedBlocks;         // by block index
};

// Starts an output from `original` (`size` bytes) to `target`, both open.
void Start(Output& out, Files::File& original, Files::File& target, bool copyUnchanged, std::uint64_t size);

// The result's next bytes, in file order; `unchanged`: they are the
// original's bytes at that place. Nothing more is written after a failure.
void Put(Output& out, std::span<const std::uint8_t> bytes, bool unchanged);

// The original's bytes [0, size) are the result whole.
void PutOriginal(Output& out, std::uint64_t size);

// Writes the last block and copy, but for the copy beside the sweep, which
// may still be under way.
void Finish(Output& out);

// Waits for the copy beside the sweep. After Finish and Complete the target
// holds the result (the changed blocks only, without copyUnchanged) unless
// out.failure says otherwise.
void Complete(Output& out);

// The result's bytes at position, after Finish (the copy need not have
// ended): the original's, with the changed blocks read from the target.
// FALSE when a read failed.
bool Read(Output& out, std::uint64_t position, std::span<std::uint8_t> data);

// Whether the result's bytes [start, end) are the original's, after Finish.
bool Unchanged(const Output& out, std::uint64_t start, std::uint64_t end);

}  // namespace Result
