// SPDX-License-Identifier: GPL-2.0-or-later
// The result of the sweep on its way to a file.
#include "engine/Result.h"

#include <algorithm>
#include <cstring>

#include "RunTime.h"

namespace Result {
namespace {

// `why`: the File whose status tells the reason (the target's, or the copy's own).
[[gnu::noinline]] void NoteFailure(Output& out, Failure failure, const Files::File* why = nullptr) {
  RunTime::CheckStack(64);
  if (out.failure != Failure::none) return;
  if (why != nullptr) {
    out.target->status = why->status;
    out.target->sysError = why->sysError;
  }
  out.failure = failure;
  out.status = out.target->status;
  out.sysError = out.target->sysError;
}

// Copies the original's bytes noted for copying.
[[gnu::noinline]] void CopyPending(Output& out) {
  RunTime::CheckStack(64);
  if (out.copyTo <= out.copyFrom || out.failure != Failure::none) return;
  std::uint64_t copied = 0;
  Files::CopyAt(*out.original, *out.target, out.copyFrom, out.copyTo - out.copyFrom, copied);
  if (out.target->status != Files::FileStatus::ok) {
    NoteFailure(out, Failure::writing);
  } else if (copied != out.copyTo - out.copyFrom) {
    NoteFailure(out, Failure::originalChanged);
  }
  out.copyFrom = out.copyTo;
}

// Writes the block that is gathered, or notes it for copying when it holds
// only the original's bytes.
[[gnu::noinline]] void PutBlock(Output& out) {
  RunTime::CheckStack(64);
  if (out.fill == 0) return;
  if (!out.changed) {
    if (out.copyUnchanged && !out.copying) {
      if (out.copyTo != out.blockStart) out.copyFrom = out.blockStart;
      out.copyTo = out.blockStart + out.fill;
    }
  } else {
    // The block's bytes before its first change are the original's: copied.
    const std::size_t from = out.gatheredFrom;
    if (out.copyUnchanged && !out.copying && from > 0) {
      if (out.copyTo != out.blockStart) out.copyFrom = out.blockStart;
      out.copyTo = out.blockStart + from;
    }
    CopyPending(out);
    if (out.copying) Files::AwaitCopy(out.blockStart + out.fill);
    if (out.failure == Failure::none) {
      Files::WriteAt(*out.target, out.blockStart + from,
                     std::span<const std::uint8_t>(out.block.data() + from, out.fill - from));
      if (out.target->status != Files::FileStatus::ok) NoteFailure(out, Failure::writing);
    }
    std::uint64_t b = out.blockStart / blockSize;
    if (out.changedBlocks.size() <= b) out.changedBlocks.resize(b + 1, false);
    out.changedBlocks[b] = true;
  }
  out.blockStart += out.fill;
  out.fill = 0;
  out.changed = false;
  out.gatheredFrom = 0;
}

}  // namespace

void Start(Output& out, Files::File& original, Files::File& target, bool copyUnchanged, std::uint64_t size) {
  out = Output{};
  out.original = &original;
  out.target = &target;
  out.copyUnchanged = copyUnchanged;
  out.size = size;
  // A file of one block gains nothing from a thread.
  out.copying = copyUnchanged && size > blockSize && Files::BeginCopy(original, target, size);
}

[[gnu::noinline]] void Put(Output& out, std::span<const std::uint8_t> bytes, bool unchanged) {
  RunTime::CheckStack(64);
  if (out.failure != Failure::none) return;
  if (out.block.empty()) out.block.resize(blockSize);
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t n = std::min(bytes.size() - done, blockSize - out.fill);
    // Where the original's bytes are copied, a block is gathered from its first change on.
    if (!out.changed && unchanged && out.copyUnchanged) {
      out.gatheredFrom = out.fill + n;
    } else {
      std::memcpy(out.block.data() + out.fill, bytes.data() + done, n);
    }
    out.fill += n;
    done += n;
    out.changed = out.changed || !unchanged;
    if (out.fill == blockSize) PutBlock(out);
  }
}

void PutOriginal(Output& out, std::uint64_t size) {
  if (!out.copyUnchanged || out.copying) return;
  out.copyFrom = 0;
  out.copyTo = size;
}

// The end of the copy beside the sweep: a refusal counts unless the sweep
// failed first.
[[gnu::noinline]] void EndCopying(Output& out) {
  RunTime::CheckStack(64);
  if (!out.copying) return;
  out.copying = false;
  std::uint64_t copied = 0;
  Files::File outcome;  // the copy's own, apart from the target's last write
  Files::EndCopy(outcome, copied);
  if (outcome.status != Files::FileStatus::ok) {
    NoteFailure(out, Failure::writing, &outcome);
  } else if (copied != out.size) {
    NoteFailure(out, Failure::originalChanged);
  }
}

[[gnu::noinline]] void Finish(Output& out) {
  RunTime::CheckStack(64);
  PutBlock(out);
  CopyPending(out);
}

[[gnu::noinline]] void Complete(Output& out) {
  RunTime::CheckStack(64);
  EndCopying(out);
}

[[gnu::noinline]] bool Read(Output& out, std::uint64_t position, std::span<std::uint8_t> data) {
  RunTime::CheckStack(64);
  // Runs of blocks, each from the original or, changed, from the target.
  const std::uint64_t end = position + data.size();
  for (std::uint64_t from = position; from < end;) {
    std::uint64_t b = from / blockSize;
    const bool changed = b < out.changedBlocks.size() && out.changedBlocks[b];
    while ((b + 1) * blockSize < end && (b + 1 < out.changedBlocks.size() && out.changedBlocks[b + 1]) == changed) ++b;
    const std::uint64_t to = std::min(end, (b + 1) * blockSize);
    if (!Files::ReadFully(changed ? *out.target : *out.original, from, data.subspan(from - position, to - from)))
      return false;
    from = to;
  }
  return true;
}

bool Unchanged(const Output& out, std::uint64_t start, std::uint64_t end) {
  for (std::uint64_t b = start / blockSize; b < out.changedBlocks.size() && b * blockSize < end; ++b)
    if (out.changedBlocks[b]) return false;
  return true;
}

}  // namespace Result
