// SPDX-License-Identifier: GPL-2.0-or-later
// Reading ahead on Windows: each block is read, and worked, in the caller's
// thread when the caller asks for it. The blocks, their order, their leads
// and the work done on each are those the reading threads give elsewhere.
#include <cstdint>

#include "Channel.h"

namespace Files {

using namespace Internal;

namespace {

struct Reader {
  File* from = nullptr;
  const FileChannel* channel = nullptr;
  AheadPlan plan;
  std::span<AheadBlock> blocks;
  AheadWork work = nullptr;
  void* context = nullptr;
  std::uint64_t next = 0;      // the block NextRead gives next
  std::size_t held = 0;        // blocks given and not yet given back, the oldest first
  bool ended = true;           // the block marked last was given, or the reading was stopped
};

Reader reader;

// One transfer, as a File's positioned read makes it.
long ReadPiece(void* source, std::uint64_t at, std::span<std::uint8_t> into, AheadBlock& b) {
  File& from = *static_cast<File*>(source);
  ReadAt(from, at, into);
  if (from.status != FileStatus::ok) {
    b.status = from.status;
    b.sysError = from.sysError;
    return -1;
  }
  return static_cast<long>(from.moved);
}

}  // namespace

bool BeginReading(File& from, std::uint64_t position, std::uint64_t length, std::size_t lead,
                  std::span<AheadBlock> blocks, AheadWork work, void* context, std::size_t) {
  if (!reader.ended || blocks.empty() || !CheckOpen(from) || position > static_cast<std::uint64_t>(INT64_MAX))
    return false;
  AheadPlan plan;
  if (!PlanReading(position, length, lead, blocks, plan)) return false;
  Reader& r = reader;
  r.from = &from;
  r.channel = from.channel;
  r.plan = plan;
  r.blocks = blocks;
  r.work = work;
  r.context = context;
  r.next = 0;
  r.held = 0;
  r.ended = false;
  return true;
}

std::size_t NextRead() {
  Reader& r = reader;
  if (r.ended || r.held == r.blocks.size()) return SIZE_MAX;
  ++r.held;
  const std::uint64_t n = r.next++;
  const std::size_t slot = static_cast<std::size_t>(n % r.blocks.size());
  AheadBlock& b = r.blocks[slot];
  // The File's outcome stays as it was: the block tells the read's.
  const FileStatus status = r.from->status;
  const int error = r.from->sysError;
  const std::uint32_t moved = r.from->moved;
  ReadBlock(r.plan, n, b, ReadPiece, r.from);
  r.from->status = status;
  r.from->sysError = error;
  r.from->moved = moved;
  if (b.status == FileStatus::ok)
    r.work(r.context, slot, n * r.plan.transfer, b.buffer.first(b.lead), b.buffer.subspan(b.lead, b.size));
  if (b.last) r.ended = true;
  return slot;
}

bool DoneWith(std::size_t block) {
  Reader& r = reader;
  if (r.held == 0 || block != static_cast<std::size_t>((r.next - r.held) % r.blocks.size())) return false;
  --r.held;
  return true;
}

void EndReading() { reader.ended = true; }

namespace Internal {

void StopReadingOf(const FileChannel* c) {
  if (c == reader.channel) EndReading();
}

}  // namespace Internal

}  // namespace Files
