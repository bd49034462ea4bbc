// SPDX-License-Identifier: GPL-2.0-or-later
// A WAD inside an archive, renamed with the WAD units.
#include "runs/EmbeddedWad.h"

#include <algorithm>
#include <string_view>

#include "checks/Resources.h"
#include "engine/Trailing.h"
#include "text/WadText.h"
#include "wad/Relayout.h"

namespace EmbeddedWad {

namespace {

// Renames one WAD by sweeping it through the stream engine in blocks, with a Sweep as the context
// of the engine's callbacks. Rename first reads the structure and the names in text, and prepares
// a new layout if text edits need one. The sweep then asks the report which fields to accept,
// tells it what was found, and emits bytes that go straight to the output or through the relayout
// writer. Counts, warnings and hits are gathered from the report only after the last block, so a
// failed run leaves them unfilled and the output possibly partial.
struct Sweep {
  Report::WadReport* report = nullptr;
  Files::File* out = nullptr;
  std::uint64_t outAt = 0;
  std::uint64_t written = 0;
  Relayout::Writer* writer = nullptr;  // when names in text change the layout
  std::vector<std::uint8_t> block;
  bool failed = false;
};

bool Accept(void* context, std::uint32_t, std::uint64_t position) {
  return static_cast<Sweep*>(context)->report->AcceptField(position);
}

void Found(void* context, std::uint32_t pass, std::uint64_t position, bool replaced) {
  static_cast<Sweep*>(context)->report->Found(pass, position, replaced);
}

// The position comes from the count of bytes written, not from the input offset, as a relayout can
// shift everything. With outAt 1000 and 500 bytes written, the next piece goes to 1500. After a
// failure nothing more is written, and the count no longer tells the result's size.
void Write(Sweep& s, std::span<const std::uint8_t> bytes) {
  if (s.failed) return;
  s.failed = !Files::WriteFully(*s.out, s.outAt + s.written, bytes);
  s.written += bytes.size();
}

void Emit(void* context, std::uint64_t, std::span<const std::uint8_t> bytes, bool) {
  Sweep& s = *static_cast<Sweep*>(context);
  if (s.writer == nullptr) return Write(s, bytes);
  // The relayout changes the directory's fields in the block it is given.
  s.block.assign(bytes.begin(), bytes.end());
  Relayout::Feed(*s.writer, s.block, [&s](std::span<const std::uint8_t> piece) { Write(s, piece); });
}

}  // namespace

Failure Rename(Files::File& in, std::uint64_t size, Files::File& out, std::uint64_t outAt,
               const std::vector<Stream::Pass>& passes, const std::vector<Text::Pair>& textPairs, Wad::ClassSet only,
               bool where, Outcome& outcome, std::string& reason) {
  // Reset and sized before any return, so the per-pair lists can be indexed like passes even when
  // the file is no WAD.
  outcome = {};
  outcome.counts.assign(passes.size(), 0);
  outcome.warnings.assign(passes.size(), {});
  outcome.hits.assign(passes.size(), {});
  Report::WadReport report;
  if (!report.ReadStructure(in, size, passes.size(), only, where)) return Failure::reading;
  outcome.isWad = report.IsWad();
  // Nothing has been written here: none with isWad false means there is no result to take.
  if (!outcome.isWad) return Failure::none;

  // The names in text, renamed as name fields.
  WadText::TextNames textNames;
  std::vector<std::string_view> oldNames;
  for (const Text::Pair& p : textPairs) oldNames.push_back(p.from);
  if (!WadText::Read(in, report.Structure(), oldNames, textNames, outcome.problems)) return Failure::reading;
  WadText::Apply(textNames, textPairs, [&](const WadText::Found& f) {
    return textNames.lumps[f.lump].rewritable && report.KeepsClass(f.field.nameClass);
  });
  report.UseText(textNames, true);
  Relayout::Plan plan;
  // The writer holds the plan's address, so the plan must be filled by Make before the first block
  // is fed.
  Relayout::Writer writer{&plan};
  Sweep sweep;
  sweep.report = &report;
  sweep.out = &out;
  sweep.outAt = outAt;
  if (!textNames.edits.empty()) {
    if (!Relayout::Make(report.Structure(), WadText::Pieces(textNames), plan, reason)) return Failure::layout;
    sweep.writer = &writer;
  }

  // The fields matched by the name before their NUL.
  std::vector<Trailing::Patch> trailing;
  if (!Trailing::Find(report.Structure(), Resources::FileBytes(in, size), passes,
                      [&report](std::uint64_t position) { return report.AcceptField(position); }, trailing))
    return Failure::reading;

  Stream::Engine engine;
  Stream::Start(engine, passes, {&sweep, Accept, Found, Emit});
  std::vector<std::uint8_t> block(Text::chunkBytes);
  for (std::uint64_t at = 0;;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
    if (!Files::ReadFully(in, at, std::span<std::uint8_t>(block.data(), n))) return Failure::reading;
    // Must precede the advance of at, which is still the offset of the block's first byte, and the
    // feed, so that the engine sees the patched bytes.
    Trailing::Apply(trailing, at, std::span<std::uint8_t>(block.data(), n));
    at += n;
    // The last block carries the end flag itself: with blocks of 4, a size of 8 gives two feeds,
    // the second flagged, and no empty third.
    Stream::Feed(engine, std::span<const std::uint8_t>(block.data(), n), at == size);
    // The emit callback returns nothing, so a failed write shows only in this flag.
    if (sweep.failed) return Failure::writing;
    if (at == size) break;
  }
  outcome.size = sweep.written;

  for (std::size_t i = 0; i < passes.size(); ++i) {
    // Name fields and names in text add up: 3 fields and 2 text names count 5. The text list may
    // be shorter than passes, hence the bound.
    outcome.counts[i] = report.Replacements(i) + (i < textNames.taken.size() ? textNames.taken[i].size() : 0);
    outcome.changed = outcome.changed || outcome.counts[i] > 0;
    // The pair's warnings for this WAD; a name it does not hold is no news here.
    const bool nowhere = report.FoundNowhere(i);
    std::vector<std::string> warnings = report.AfterPass(i, {passes[i].from, passes[i].to, 0, ""});
    if (!nowhere) outcome.warnings[i] = std::move(warnings);
    // Without where, one empty hit stands for "found", so an empty list still means the name was
    // found nowhere.
    if (where) outcome.hits[i] = report.Hits(i);
    else if (!nowhere) outcome.hits[i].push_back({});
  }
  return Failure::none;
}

}  // namespace EmbeddedWad
