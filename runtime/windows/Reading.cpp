// SPDX-License-Identifier: GPL-2.0-or-later
// Reading ahead on Windows: each block is read, and worked, in the caller's
// thread when the caller asks for it. The blocks, their order, their leads
// and the work done on each are those the reading threads give elsewhere.
#include <algorithm>
#include <cstdint>

#include "Channel.h"

namespace Files {

using namespace Internal;

namespace {

struct Reader {
  File* from = nullptr;
  const FileChannel* channel = nullptr;
  std::uint64_t position = 0;  // where block 0 starts
  std::uint64_t end = 0;       // where the bytes asked for end
  std::size_t lead = 0;
  std::size_t transfer = 0;    // bytes of each block but the last
  std::span<AheadBlock> blocks;
  AheadWork work = nullptr;
  void* context = nullptr;
  std::uint64_t next = 0;      // the block NextRead gives next
  std::size_t held = 0;        // blocks given and not yet given back, the oldest first
  bool ended = true;           // the block marked last was given, or the reading was stopped
};

Reader reader;

void ReadBlock(Reader& r, std::uint64_t n, AheadBlock& b) {
  const std::uint64_t at = r.position + n * r.transfer;
  const std::size_t lead = static_cast<std::size_t>(std::min<std::uint64_t>(r.lead, n * r.transfer));
  std::size_t want = at >= r.end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(r.transfer, r.end - at));
  b.lead = lead;
  b.size = 0;
  b.status = FileStatus::ok;
  b.sysError = 0;
  std::size_t got = 0;
  if (want > 0) {
    // One transfer, as a File's positioned read makes it.
    ReadAt(*r.from, at - lead, b.buffer.first(want + lead));
    if (r.from->status != FileStatus::ok) {
      b.last = true;
      b.status = r.from->status;
      b.sysError = r.from->sysError;
      return;
    }
    got = r.from->moved;
  }
  b.size = got > lead ? got - lead : 0;
  b.last = b.size < want || at + b.size == r.end || want == 0;
}

}  // namespace

bool BeginReading(File& from, std::uint64_t position, std::uint64_t length, std::size_t lead,
                  std::span<AheadBlock> blocks, AheadWork work, void* context, std::size_t) {
  if (!reader.ended || blocks.empty() || !CheckOpen(from) || position > static_cast<std::uint64_t>(INT64_MAX))
    return false;
  const std::size_t room = blocks[0].buffer.size();
  if (room <= lead) return false;
  for (const AheadBlock& b : blocks)
    if (b.buffer.size() != room) return false;
  Reader& r = reader;
  r.from = &from;
  r.channel = from.channel;
  r.position = position;
  r.end = length > static_cast<std::uint64_t>(INT64_MAX) - position ? static_cast<std::uint64_t>(INT64_MAX)
                                                                      : position + length;
  r.lead = lead;
  r.transfer = std::min(room - lead, maxRawTransfer - lead);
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
  ReadBlock(r, n, b);
  r.from->status = status;
  r.from->sysError = error;
  r.from->moved = moved;
  if (b.status == FileStatus::ok)
    r.work(r.context, slot, n * r.transfer, b.buffer.first(b.lead), b.buffer.subspan(b.lead, b.size));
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
