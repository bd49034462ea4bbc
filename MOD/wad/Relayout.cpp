// SPDX-License-Identifier: GPL-2.0-or-later
// Moving lumps after text that changed length, and the directory with them.
#include "wad/Relayout.h"

#include <algorithm>
#include <limits>

#include "wad/WadFormat.h"

namespace Relayout {

using namespace WadFormat;

namespace {

// Directory positions and sizes are signed 32-bit fields, so this is the largest value that can be
// stored without turning negative.
constexpr std::int64_t fieldLimit = std::numeric_limits<std::int32_t>::max();

// Whether a piece holds the position strictly inside it (after its first byte).
bool Inside(const std::vector<Piece>& pieces, std::uint64_t position) {
  // The pieces are ascending and do not overlap, so their ends ascend too and a search by end is
  // valid. A position equal to a piece's start or end does not count as inside.
  auto p = std::upper_bound(pieces.begin(), pieces.end(), position,
                            [](std::uint64_t at, const Piece& piece) { return at < piece.end; });
  return p != pieces.end() && p->start < position;
}

}  // namespace

std::uint64_t Map(const Plan& plan, std::uint64_t position) {
  // The pieces that end at or before position move it.
  auto after = std::upper_bound(plan.pieces.begin(), plan.pieces.end(), position,
                                [](std::uint64_t at, const Piece& p) { return at < p.end; });
  // The number of pieces that end at or before the position is the index into shift, which holds
  // one more element than pieces. With [100, 110) replaced by 14 bytes, shift is {0, 4}: 100 stays
  // 100 and 110 becomes 114.
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(position) +
                                    plan.shift[static_cast<std::size_t>(after - plan.pieces.begin())]);
}

// On false the plan is left partly filled, so it may be used only after true.
bool Make(const Wad::Layout& layout, std::vector<Piece> pieces, Plan& plan, std::string& reason) {
  plan = Plan{};
  plan.originalSize = layout.fileSize;
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.start < b.start; });
  plan.shift.push_back(0);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    // Pieces that merely touch are accepted; empty, overlapping or overlong ones are refused,
    // since the searches by end rely on this order.
    if (p.start >= p.end || p.end > layout.fileSize || (i > 0 && pieces[i - 1].end > p.start)) {
      reason = "the pieces to replace are out of order";
      return false;
    }
    if (Wad::TouchesHeaderOrDirectory(layout, p.start, p.end)) {
      reason = "a rewritten lump overlaps the header or the directory";
      return false;
    }
    plan.shift.push_back(plan.shift.back() + static_cast<std::int64_t>(p.bytes.size()) -
                         static_cast<std::int64_t>(p.end - p.start));
  }
  plan.pieces = std::move(pieces);
  // Map reads plan.pieces, so the move has to come first. Every piece ends at or before the file
  // size, so the total shift applies.
  plan.resultSize = Map(plan, layout.fileSize);

  auto patch = [&](std::uint64_t position, std::int32_t before, std::uint64_t after) {
    if (after > static_cast<std::uint64_t>(fieldLimit)) {
      reason = "the result would be larger than a WAD's directory can describe (2 GiB)";
      return false;
    }
    // Unchanged fields get no patch, but the limit above is checked for them too.
    if (static_cast<std::int32_t>(after) != before) plan.patches.push_back({position, static_cast<std::int32_t>(after)});
    return true;
  };
  if (!patch(8, static_cast<std::int32_t>(layout.directoryStart), Map(plan, layout.directoryStart))) return false;
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    const Wad::Entry& e = layout.entries[i];
    if (e.filepos < 0 || static_cast<std::uint64_t>(e.filepos) > layout.fileSize) continue;
    std::uint64_t start = static_cast<std::uint64_t>(e.filepos);
    std::uint64_t end = e.size > 0 ? std::min(layout.fileSize, start + static_cast<std::uint64_t>(e.size)) : start;
    // A piece must lie wholly inside or outside a lump; a marker (no bytes) inside one just moves with it.
    if (end > start && (Inside(plan.pieces, start) || Inside(plan.pieces, end))) {
      reason = "a rewritten lump shares only part of its bytes with another lump";
      return false;
    }
    std::uint64_t at = layout.directoryStart + entrySize * i;
    std::uint64_t newStart = Map(plan, start);
    if (!patch(at, e.filepos, newStart)) return false;
    if (e.size > 0) {
      // The growth is measured on the part inside the file and added to the declared size, so an
      // entry that runs past the end keeps its excess. A lump [100, 200) whose piece [120, 130)
      // becomes 14 bytes grows by 4.
      std::int64_t grown = static_cast<std::int64_t>(Map(plan, end) - newStart) - static_cast<std::int64_t>(end - start);
      if (!patch(at + 4, e.size, static_cast<std::uint64_t>(e.size + grown))) return false;
    }
  }
  return true;
}

// Blocks must follow one another without gaps from the original's start, as the writer carries its
// place between calls.
void Feed(Writer& writer, std::span<std::uint8_t> block, const Emit& emit) {
  const Plan& plan = *writer.plan;
  const std::uint64_t first = writer.position, last = first + block.size();
  // The directory's fields, which may lie across blocks.
  auto patch = std::lower_bound(plan.patches.begin(), plan.patches.end(), first >= 3 ? first - 3 : 0,
                                [](const Plan::Patch& p, std::uint64_t at) { return p.position < at; });
  // A field that starts up to three bytes before the block still reaches into it: for one at 998
  // and a block from 1000, only its last two bytes are set here, low byte first. This precedes the
  // emitting below, which hands out the block's own bytes.
  for (; patch != plan.patches.end() && patch->position < last; ++patch)
    for (std::uint64_t k = 0; k < 4; ++k)
      if (patch->position + k >= first && patch->position + k < last)
        block[patch->position + k - first] =
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(patch->value) >> (8 * k));

  std::uint64_t at = first;
  while (at < last) {
    if (writer.next < plan.pieces.size() && plan.pieces[writer.next].start <= at) {
      const Piece& p = plan.pieces[writer.next];
      // The replacement goes out whole at the piece's first byte; a later block that continues the
      // piece only skips original bytes.
      if (at == p.start)
        emit(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(p.bytes.data()), p.bytes.size()));
      at = std::min(p.end, last);
      // A piece that runs on past this block stays current, so the next call resumes inside it.
      if (at == p.end) ++writer.next;
      continue;
    }
    std::uint64_t until = writer.next < plan.pieces.size() ? std::min(plan.pieces[writer.next].start, last) : last;
    emit(block.subspan(at - first, until - at));
    at = until;
  }
  // This counts original bytes taken in, not result bytes emitted.
  writer.position = last;
}

}  // namespace Relayout
