// SPDX-License-Identifier: GPL-2.0-or-later
// Finding the text lumps of a WAD, their names, and what the pairs make of them.
#include "text/WadText.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace WadText {

namespace {

// Whether some other lump holds only part of [start, end): one of its ends
// lies strictly inside. Such a lump would be cut by a change of length.
bool SharedInPart(const Wad::Layout& layout, std::uint64_t start, std::uint64_t end) {
  if (Wad::TouchesHeaderOrDirectory(layout, start, end)) return true;
  return std::any_of(layout.entries.begin(), layout.entries.end(), [&](const Wad::Entry& e) {
    return e.end > e.start && ((e.start > start && e.start < end) || (e.end > start && e.end < end));
  });
}

}  // namespace

bool Read(Files::File& original, const Wad::Layout& layout, const std::vector<std::string_view>& oldNames,
          TextNames& names, std::vector<std::string>& problems) {
  names = TextNames{};
  if (!layout.isWad || oldNames.empty()) return true;
  std::unordered_set<std::string> sought;
  for (std::string_view name : oldNames) sought.insert(Text::Folded(name));
  std::vector<Text::Field> fields;
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    const Wad::Entry& e = layout.entries[i];
    Text::LumpKind kind = Text::KindOfLump(e.name, e.map >= 0);
    if (kind == Text::LumpKind::none || e.end <= e.start) continue;
    // Lumps that share their bytes (merged by a WAD tool) are one lump here.
    if (std::any_of(names.lumps.begin(), names.lumps.end(),
                    [&](const Lump& l) { return l.start == e.start && l.end == e.end; }))
      continue;
    Lump lump{Wad::Label(layout, i), kind, e.start, e.end, false};
    // Only the names sought are kept, a lump's at a time; a lump that does not parse keeps none.
    fields.clear();
    Text::Problem problem;
    auto keep = [&](Text::Field&& field) {
      if (sought.count(Text::Folded(field.value)) != 0) fields.push_back(std::move(field));
    };
    auto read = [&](std::uint64_t offset, std::span<std::uint8_t> bytes) {
      return Files::ReadFully(original, e.start + offset, bytes);
    };
    const Text::Outcome outcome = Text::Read(kind, e.end - e.start, read, keep, problem);
    if (outcome == Text::Outcome::refused) return false;
    if (outcome == Text::Outcome::unparsed) {
      fields.clear();
      problems.push_back(lump.label + ", line " + std::to_string(problem.line) + ": " + problem.text +
                         "; it is left unchanged");
    } else if (SharedInPart(layout, e.start, e.end)) {
      problems.push_back(lump.label + " shares part of its bytes with another lump; it is left unchanged");
    } else {
      lump.rewritable = true;
    }
    for (Text::Field& field : fields) names.fields.push_back({e.start + field.start, names.lumps.size(), std::move(field)});
    names.lumps.push_back(std::move(lump));
  }
  std::stable_sort(names.fields.begin(), names.fields.end(),
                   [](const Found& a, const Found& b) { return a.position < b.position; });
  return true;
}

void Apply(TextNames& names, const std::vector<Text::Pair>& pairs, const std::function<bool(const Found&)>& keep) {
  // No names in text: nothing to take or leave, whatever the list holds.
  if (names.fields.empty()) {
    names.taken.clear();
    names.declined.clear();
    names.edits.clear();
    return;
  }
  std::vector<std::size_t> kept;
  std::vector<Text::Field> fields;
  names.declined.assign(pairs.size(), {});
  // The pairs by their old name, so that a field left alone costs one lookup, however long the list.
  std::unordered_map<std::string, std::vector<std::size_t>> byOldName;
  for (std::size_t p = 0; p < pairs.size(); ++p) byOldName[Text::Folded(pairs[p].from)].push_back(p);
  for (std::size_t i = 0; i < names.fields.size(); ++i)
    if (!keep(names.fields[i])) {
      // A field left alone keeps its name, so it holds the old name of every pair that names it.
      auto named = byOldName.find(Text::Folded(names.fields[i].field.value));
      if (named != byOldName.end())
        for (std::size_t p : named->second) names.declined[p].push_back(i);
    } else {
      kept.push_back(i);
      fields.push_back(names.fields[i].field);
      // Positions in the file, so that the edits are the file's.
      fields.back().start = names.fields[i].position;
      fields.back().end = names.fields[i].position + (names.fields[i].field.end - names.fields[i].field.start);
    }
  std::vector<std::vector<std::size_t>> taken;
  std::vector<Text::Edit> edits = Text::Apply(fields, pairs, taken);
  names.taken.assign(pairs.size(), {});
  for (std::size_t p = 0; p < pairs.size(); ++p)
    for (std::size_t k : taken[p]) names.taken[p].push_back(kept[k]);
  names.edits = std::move(edits);
}

std::string Place(const TextNames& names, std::size_t field) {
  const Found& f = names.fields[field];
  return names.lumps[f.lump].label + ", " + Text::Describe(f.field);
}

std::vector<Relayout::Piece> Pieces(const TextNames& names) {
  std::vector<Relayout::Piece> pieces;
  for (const Text::Edit& e : names.edits) pieces.push_back({e.start, e.end, e.token});
  return pieces;
}

}  // namespace WadText
