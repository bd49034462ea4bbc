// SPDX-License-Identifier: GPL-2.0-or-later
// Reading ahead, the part every system shares: where each block lies and
// when a block is the last one. The systems differ only in who reads.
#include <algorithm>
#include <cstdint>

#include "FilesInternal.h"

namespace Files::Internal {

// Splits a stretch of a file into equal transfers, so that block n is located from the plan alone,
// whatever was read before it. ReadBlock relies on a plan for which PlanReading returned true; the
// caller's function does the input.
bool PlanReading(std::uint64_t position, std::uint64_t length, std::size_t lead, std::span<const AheadBlock> blocks,
                 AheadPlan& plan) {
  const std::size_t room = blocks[0].buffer.size();
  if (room <= lead) return false;
  for (const AheadBlock& b : blocks)
    if (b.buffer.size() != room) return false;
  plan.position = position;
  // Compared by subtraction, since position + length could wrap; a longer stretch ends at
  // INT64_MAX.
  plan.end = length > static_cast<std::uint64_t>(INT64_MAX) - position ? static_cast<std::uint64_t>(INT64_MAX)
                                                                         : position + length;
  plan.lead = lead;
  plan.transfer = std::min(room - lead, maxRawTransfer - lead);
  return true;
}

void ReadBlock(const AheadPlan& plan, std::uint64_t n, AheadBlock& b, BlockRead read, void* source) {
  const std::uint64_t at = plan.position + n * plan.transfer;
  // The lead repeats bytes before the block but none before plan.position: with lead 4 and
  // transfer 10, block 0 has none and block 1 reads from position + 6.
  const std::size_t lead = static_cast<std::size_t>(std::min<std::uint64_t>(plan.lead, n * plan.transfer));
  std::size_t want =
      at >= plan.end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(plan.transfer, plan.end - at));
  b.lead = lead;
  b.size = 0;
  b.status = FileStatus::ok;
  b.sysError = 0;
  long got = 0;
  if (want > 0) got = read(source, at - lead, b.buffer.first(want + lead), b);
  if (got < 0) {
    b.last = true;
    return;
  }
  // The count includes the lead; a read that ends within it leaves the block empty and last.
  b.size = static_cast<std::size_t>(got) > lead ? static_cast<std::size_t>(got) - lead : 0;
  b.last = b.size < want || at + b.size == plan.end || want == 0;
}

}  // namespace Files::Internal
