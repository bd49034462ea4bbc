// The result of the sweep on its way to a file.
#include "Result.h"

#include <algorithm>
#include <cstring>

#include "RunTime.h"

namespace Result {
namespace {

// Keeps the first failure only: later calls return early, so the status and system error stay
// those of the step that went wrong first.
[[gnu::noinline]] void NoteFailure(Output& out, Failure failure) {
  RunTime::CheckStack(64);
  if (out.failure != Failure::none) return;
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
    // Checked before the count, since a failed target can also leave the copy short; a short copy
    // with the target still ok means the original no longer has the bytes noted.
    NoteFailure(out, Failure::writing);
  } else if (copied != out.copyTo - out.copyFrom) {
    NoteFailure(out, Failure::originalChanged);
  }
  // Empties the range, so a second call copies nothing.
  out.copyFrom = out.copyTo;
}

// Writes the block that is gathered, or notes it for copying when it holds
// only the original's bytes.
[[gnu::noinline]] void PutBlock(Output& out) {
  RunTime::CheckStack(64);
  if (out.fill == 0) return;
  if (!out.changed) {
    if (out.copyUnchanged) {
      // A block that follows on extends the range; otherwise a new one starts. With blocks 0 and 1
      // unchanged, 2 changed and 3 unchanged, the first range ends at block 2, is copied before
      // block 2 is written, and block 3 starts another.
      if (out.copyTo != out.blockStart) out.copyFrom = out.blockStart;
      out.copyTo = out.blockStart + out.fill;
    }
  } else {
    CopyPending(out);
    if (out.failure == Failure::none) {
      Files::WriteAt(*out.target, out.blockStart, std::span<const std::uint8_t>(out.block.data(), out.fill));
      if (out.target->status != Files::FileStatus::ok) NoteFailure(out, Failure::writing);
    }
    std::uint64_t b = out.blockStart / blockSize;
    if (out.changedBlocks.size() <= b) out.changedBlocks.resize(b + 1, false);
    out.changedBlocks[b] = true;
  }
  // Moves on even after a failure or an unwritten block, so blockStart stays the offset in the
  // result.
  out.blockStart += out.fill;
  out.fill = 0;
  out.changed = false;
}

}  // namespace

void Start(Output& out, Files::File& original, Files::File& target, bool copyUnchanged) {
  out = Output{};
  out.original = &original;
  out.target = &target;
  out.copyUnchanged = copyUnchanged;
}

[[gnu::noinline]] void Put(Output& out, std::span<const std::uint8_t> bytes, bool unchanged) {
  RunTime::CheckStack(64);
  if (out.failure != Failure::none) return;
  if (out.block.empty()) out.block.resize(blockSize);
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t n = std::min(bytes.size() - done, blockSize - out.fill);
    std::memcpy(out.block.data() + out.fill, bytes.data() + done, n);
    out.fill += n;
    done += n;
    // One changed piece marks the whole block as changed, including unchanged bytes gathered
    // before or after it.
    out.changed = out.changed || !unchanged;
    // Only full blocks go out here, which keeps blockStart a multiple of blockSize, as the index
    // into changedBlocks needs.
    if (out.fill == blockSize) PutBlock(out);
  }
}

// Notes the whole file as one range, which Finish then copies.
void PutOriginal(Output& out, std::uint64_t size) {
  if (!out.copyUnchanged) return;
  out.copyFrom = 0;
  out.copyTo = size;
}

[[gnu::noinline]] void Finish(Output& out) {
  RunTime::CheckStack(64);
  // The last, partly filled block goes first, because it may still extend the range copied next.
  PutBlock(out);
  CopyPending(out);
}

// Reads the original, then lays the blocks written to the target over it. Bytes still being
// gathered in the block are not seen.
[[gnu::noinline]] bool Read(Output& out, std::uint64_t position, std::span<std::uint8_t> data) {
  RunTime::CheckStack(64);
  if (!Files::ReadFully(*out.original, position, data)) return false;
  const std::uint64_t end = position + data.size();
  for (std::uint64_t b = position / blockSize; b < out.changedBlocks.size() && b * blockSize < end; ++b) {
    if (!out.changedBlocks[b]) continue;
    // Clips the block to the range asked for: 20 bytes from 10 before a block boundary take 10
    // from each side, the second part landing at data offset 10.
    std::uint64_t from = std::max(position, b * blockSize), to = std::min(end, (b + 1) * blockSize);
    if (!Files::ReadFully(*out.target, from, data.subspan(from - position, to - from))) return false;
  }
  return true;
}

}  // namespace Result
