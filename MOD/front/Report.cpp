// SPDX-License-Identifier: GPL-2.0-or-later
// The record of where the replacements land, and the warnings about them.
#include "front/Report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "RunTime.h"

namespace Report {

[[gnu::noinline]] std::string Hex(std::uint64_t value) {
  RunTime::CheckStack(64);
  char digits[24];
  std::snprintf(digits, sizeof digits, "0x%08llX", static_cast<unsigned long long>(value));
  return digits;
}

std::string_view WadReport::KindText(std::size_t kind) {
  return kind == outsideKind ? "outside every lump" : Wad::FieldText(static_cast<Wad::FieldKind>(kind));
}

namespace {

[[gnu::noinline]] std::string NotFoundWarning(const std::string& old, const PairText& pair) {
  RunTime::CheckStack(64);
  std::string text = old + " (line " + std::to_string(pair.line) + " of " + std::string(pair.listName) + ") is found nowhere";
  if (pair.otherCaseCount > 0)
    text += "; " + Names::Shown(pair.otherCase) + " occurs " +
            (pair.otherCaseCount == 1 ? std::string("once") : std::to_string(pair.otherCaseCount) + " times") +
            ": names are matched with their case";
  return text;
}

}  // namespace

// The kind of place that holds position: a kind of name field, data, or outside.
[[gnu::noinline]] std::size_t WadReport::KindAt(std::uint64_t position) const {
  RunTime::CheckStack(64);
  Wad::Spot spot = Wad::LocateField(layout, position, lumpHint);
  return spot.outside ? outsideKind : static_cast<std::size_t>(spot.field);
}

// "MAP01/SIDEDEFS, SIDEDEFS upper", "data in TITLEPIC", "outside every
// lump"; 8 bytes of data that overlap name fields name them too ("data in
// MAP01/SECTORS, across SECTORS ceiling").
[[gnu::noinline]] std::string WadReport::Place(std::uint64_t position) const {
  RunTime::CheckStack(64);
  Wad::Spot spot = Wad::Locate(layout, position);
  if (spot.outside) return spot.holder;
  if (spot.field != Wad::FieldKind::none) return spot.holder + ", " + std::string(Wad::FieldText(spot.field));
  std::string place = "data in " + spot.holder;
  const char* separator = ", across ";
  for (const std::string& field : Across(position)) {
    place += separator + field;
    separator = " and ";
  }
  return place;
}

// The kinds of the name fields that the 8 bytes at position overlap, for
// bytes that are no name field themselves.
[[gnu::noinline]] std::vector<std::string> WadReport::Across(std::uint64_t position) const {
  RunTime::CheckStack(64);
  std::vector<std::string> fields;
  for (std::uint64_t q = position >= 7 ? position - 7 : 0; q < position + 8; ++q) {
    Wad::FieldKind field = q == position ? Wad::FieldKind::none : Wad::LocateField(layout, q).field;
    if (field != Wad::FieldKind::none) fields.emplace_back(Wad::FieldText(field));
  }
  return fields;
}

// Where the occurrences of pass `index` lie in `occurrences`, once sorted by pass.
[[gnu::noinline]] std::pair<std::size_t, std::size_t> WadReport::OccurrencesOf(std::size_t index) {
  RunTime::CheckStack(64);
  if (!occurrencesSorted) {
    std::stable_sort(occurrences.begin(), occurrences.end(),
                     [](const Occurrence& a, const Occurrence& b) { return a.pass < b.pass; });
    occurrencesSorted = true;
  }
  auto range = std::equal_range(occurrences.begin(), occurrences.end(), Occurrence{0, static_cast<std::uint32_t>(index), false, false},
                                [](const Occurrence& a, const Occurrence& b) { return a.pass < b.pass; });
  return {static_cast<std::size_t>(range.first - occurrences.begin()), static_cast<std::size_t>(range.second - occurrences.begin())};
}

[[gnu::noinline]] std::vector<Hit> WadReport::Hits(std::size_t index) {
  RunTime::CheckStack(64);
  std::vector<Hit> hits;
  auto [first, end] = OccurrencesOf(index);
  for (std::size_t k = first; k < end; ++k) {
    const Occurrence& o = occurrences[k];
    if (o.inText) continue;  // shown as the name in text that holds it
    Hit hit;
    hit.offset = o.position;
    hit.leftAlone = !o.replaced;
    if (layout.isWad) {
      hit.holder = Wad::Locate(layout, o.position, true).holder;
      std::size_t kind = KindAt(o.position);
      hit.kind = std::string(KindText(kind));
      if (kind == 0) hit.across = Across(o.position);
    }
    hits.push_back(std::move(hit));
  }
  // A name in text, as the table counts it ("TEXTMAP name").
  auto addText = [&](std::size_t f, bool leftAlone) {
    const WadText::Found& found = text->fields[f];
    Hit hit;
    hit.offset = found.position;
    hit.leftAlone = leftAlone;
    hit.holder = Wad::Locate(layout, found.position, true).holder;
    hit.kind = std::string(Text::KindText(text->lumps[found.lump].kind)) + " name";
    hit.field = Text::Describe(found.field);
    hits.push_back(std::move(hit));
  };
  if (textRenamed) {
    for (std::size_t f : TextTaken(index)) addText(f, false);
    for (std::size_t f : TextDeclined(index)) addText(f, true);
  }
  // In file order; at one position, a replacement first.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.offset < b.offset; });
  return hits;
}

[[gnu::noinline]] bool WadReport::ReadGroups(Files::File& original) {
  RunTime::CheckStack(64);
  for (const Wad::NameGroup& g : Wad::Groups(layout)) {
    // Names twice in PNAMES and in the texture list are the checks of the
    // result's business, over TEXTURE1 and TEXTURE2 together and after the
    // last pair; a pass watches the directory.
    if (g.label != "directory") continue;
    Group group{&g, {}, {}, {}};
    group.bytes.reserve(g.offsets.size());
    group.now.reserve(g.offsets.size());
    groupFields.reserve(groupFields.size() + g.offsets.size());
    std::vector<std::uint8_t> window;  // the original's bytes from windowStart on
    std::uint64_t windowStart = 0;
    for (std::uint64_t offset : g.offsets) {
      if (window.empty() || offset + 8 > windowStart + window.size()) {
        windowStart = offset;
        window.assign(static_cast<std::size_t>(std::min<std::uint64_t>(Files::maxRawTransfer, layout.fileSize - offset)), 0);
        if (!Files::ReadFully(original, offset, window)) return false;
      }
      groupFields.push_back({offset, static_cast<std::uint32_t>(groups.size()), static_cast<std::uint32_t>(group.bytes.size())});
      group.bytes.push_back(Names::KeyOf(window.data() + (offset - windowStart)));
      group.now.push_back(Names::EngineKey(group.bytes.back()));
      ++group.count[group.now.back()];
    }
    groups.push_back(std::move(group));
  }
  std::sort(groupFields.begin(), groupFields.end());
  return true;
}

[[gnu::noinline]] bool WadReport::ReadStructure(Files::File& original, std::uint64_t size, std::size_t pairCount,
                                                Wad::ClassSet classes, bool keepWhere, bool keepTable) {
  RunTime::CheckStack(64);
  onlyClasses = classes;
  where = keepWhere;
  table = keepWhere && keepTable;
  tallyOf.assign(pairCount, 0);
  if (table) landings.resize(pairCount);
  Wad::Read(original, size, layout);
  return !layout.isWad || ReadGroups(original);
}

void WadReport::UseText(const WadText::TextNames& names, bool renamed) {
  text = &names;
  textRenamed = renamed;
}

// Whether an occurrence lies inside a name in text that the pairs rename:
// such a name is renamed, or left alone, whole, and shown as such.
[[gnu::noinline]] bool WadReport::InsideTextName(std::uint64_t position) const {
  RunTime::CheckStack(64);
  if (text == nullptr || !textRenamed || text->fields.empty()) return false;
  const std::vector<WadText::Found>& fields = text->fields;
  auto after = std::upper_bound(fields.begin(), fields.end(), position,
                                [](std::uint64_t at, const WadText::Found& f) { return at < f.position; });
  return after != fields.begin() &&
         position + 8 <= (after - 1)->position + ((after - 1)->field.end - (after - 1)->field.start);
}

const std::vector<std::size_t>& WadReport::TextTaken(std::size_t index) const {
  static const std::vector<std::size_t> none;
  return text != nullptr && index < text->taken.size() ? text->taken[index] : none;
}

const std::vector<std::size_t>& WadReport::TextDeclined(std::size_t index) const {
  static const std::vector<std::size_t> none;
  return text != nullptr && index < text->declined.size() ? text->declined[index] : none;
}

std::size_t WadReport::TextKind(std::size_t field) const {
  return static_cast<std::size_t>(text->lumps[text->fields[field].lump].kind);
}

// Blind mode and the names in text that hold the old name.
[[gnu::noinline]] std::string WadReport::BlindTextWarning(const std::string& from, std::size_t index) const {
  RunTime::CheckStack(64);
  const std::vector<std::size_t>& left = TextDeclined(index);
  std::size_t n = left.size();
  return "text lumps name " + from + " " + std::to_string(n) + (n == 1 ? " time" : " times") +
         " (the first: " + WadText::Place(*text, left[0]) + "); blind mode renames no names in text, --fields-only does";
}

[[gnu::noinline]] bool WadReport::AcceptField(std::uint64_t position) const {
  RunTime::CheckStack(64);
  Wad::Spot spot = Wad::LocateField(layout, position);
  if (spot.field == Wad::FieldKind::none) return false;
  return onlyClasses.Empty() || onlyClasses.Has(spot.nameClass);
}

[[gnu::noinline]] void WadReport::Found(std::uint32_t index, std::uint64_t position, bool replaced) {
  RunTime::CheckStack(64);
  if (!replaced && InsideTextName(position)) {
    if (where) occurrences.push_back({position, index, false, true});
    return;
  }
  if (tallyOf[index] == 0) {
    tallies.emplace_back();
    tallyOf[index] = static_cast<std::uint32_t>(tallies.size());
  }
  Tally& tally = tallies[tallyOf[index] - 1];
  if (where) occurrences.push_back({position, index, replaced, false});
  if (!replaced) {
    ++tally.declined;
    if (table && layout.isWad) ++landings[index].leftAlone[KindAt(position)];
    return;
  }
  ++tally.taken;
  if (!layout.isWad) return;
  std::size_t kind = KindAt(position);
  if (table) ++landings[index].taken[kind];
  if ((kind == 0 || kind == outsideKind) && tally.outside++ == 0) tally.firstOutside = position;
  // The fields of the groups that the replacement overlaps, for the names they share after the pass.
  // Replacements come in runs between the same two fields: the place of the last is tried first.
  const std::uint64_t from = position >= 7 ? position - 7 : 0;
  if (!(groupHint <= groupFields.size() && (groupHint == groupFields.size() || groupFields[groupHint].offset >= from) &&
        (groupHint == 0 || groupFields[groupHint - 1].offset < from)))
    groupHint = static_cast<std::size_t>(std::lower_bound(groupFields.begin(), groupFields.end(), GroupField{from, 0, 0}) -
                                         groupFields.begin());
  auto it = groupFields.begin() + static_cast<std::ptrdiff_t>(groupHint);
  for (; it != groupFields.end() && it->offset < position + 8; ++it)
    touches.push_back({index, static_cast<std::uint32_t>(it - groupFields.begin()), position});
}

const WadReport::Tally* WadReport::TallyOf(std::size_t index) const {
  return tallyOf[index] == 0 ? nullptr : &tallies[tallyOf[index] - 1];
}

std::uint64_t WadReport::Replacements(std::size_t index) const {
  const Tally* t = TallyOf(index);
  return t == nullptr ? 0 : t->taken;
}

bool WadReport::FoundNowhere(std::size_t index) const {
  const Tally* t = TallyOf(index);
  return (t == nullptr || (t->taken == 0 && t->declined == 0)) && TextTaken(index).empty() &&
         TextDeclined(index).empty();
}

[[gnu::noinline]] std::string WadReport::OutsideWarning(const Tally& tally, const std::string& from) const {
  RunTime::CheckStack(64);
  std::string place = Place(tally.firstOutside);
  const std::uint64_t outside = tally.outside, total = tally.taken;
  std::string which = outside == 1 && total == 1 ? "the replacement of " + from + " lies"
                      : outside == total ? "all " + std::to_string(total) + " replacements of " + from + " lie"
                      : std::to_string(outside) + " of the " + std::to_string(total) + " replacements of " +
                            from + (outside == 1 ? " lies" : " lie");
  return which + " outside any name field, the first at " + Hex(tally.firstOutside) + " (" + place +
         "); --where shows them, --fields-only leaves them alone";
}

// The fields that pass `index` made share a name with another field of their
// group. The passes come in list order; each pass's touches are in the order
// its replacements came, and the fields of each in offset order.
[[gnu::noinline]] std::vector<std::string> WadReport::SharedNameWarnings(std::size_t index, const std::string& from,
                                                                         const std::string& to, const Name8& toName) {
  RunTime::CheckStack(64);
  if (!touchesSorted) {
    std::stable_sort(touches.begin(), touches.end(), [](const Touch& a, const Touch& b) { return a.pass < b.pass; });
    touchesSorted = true;
  }
  while (touchesDone < touches.size() && touches[touchesDone].pass < index) ++touchesDone;
  std::size_t end = touchesDone;
  while (end < touches.size() && touches[end].pass == index) ++end;
  // First the bytes every replacement wrote into the fields, then their names.
  for (std::size_t t = touchesDone; t < end; ++t) {
    const GroupField& f = groupFields[touches[t].field];
    std::uint64_t q = touches[t].position;
    std::uint8_t bytes[8];
    std::memcpy(bytes, &groups[f.group].bytes[f.field], 8);
    for (std::uint64_t k = 0; k < 8; ++k)
      if (f.offset + k >= q && f.offset + k < q + 8) bytes[k] = toName[f.offset + k - q];
    groups[f.group].bytes[f.field] = Names::KeyOf(bytes);
  }
  std::vector<std::pair<std::size_t, std::uint64_t>> shared;  // group, name
  for (std::size_t t = touchesDone; t < end; ++t) {
    const GroupField& f = groupFields[touches[t].field];
    Group& g = groups[f.group];
    std::uint64_t now = Names::EngineKey(g.bytes[f.field]);
    if (now == g.now[f.field]) continue;
    --g.count[g.now[f.field]];
    g.now[f.field] = now;
    if (++g.count[now] == 2) shared.emplace_back(f.group, now);
  }
  touchesDone = end;
  std::vector<std::string> warnings;
  for (const auto& [group, name] : shared) {
    const std::string& label = groups[group].fields->label;
    std::uint8_t bytes[8];
    std::memcpy(bytes, &name, 8);
    std::string whose = label == "directory" ? "two directory entries" : "two entries of " + label;
    warnings.push_back("after " + from + " -> " + to + ", " + whose + " share the name " +
                       Names::Printable(bytes, strnlen(reinterpret_cast<const char*>(bytes), 8)) +
                       " (engines then use only one of them)");
  }
  return warnings;
}

// The pass's row of the table of landings: its names, and the names in text
// it renamed or left alone (with `where` only).
[[gnu::noinline]] void WadReport::CloseLanding(std::size_t index, const std::string& from, const std::string& to) {
  RunTime::CheckStack(64);
  if (!table) return;
  landings[index].from = from;
  landings[index].to = to;
  if (!layout.isWad || !textRenamed) return;
  for (std::size_t f : TextTaken(index)) ++landings[index].inText[TextKind(f)];
  for (std::size_t f : TextDeclined(index)) ++landings[index].leftAloneInText[TextKind(f)];
}

[[gnu::noinline]] std::vector<std::string> WadReport::AfterPass(std::size_t index, const PairText& pair) {
  RunTime::CheckStack(64);
  std::string from = Names::Shown(pair.from), to = Names::Shown(pair.to);
  CloseLanding(index, from, to);
  const Tally* tally = TallyOf(index);
  if (FoundNowhere(index)) return {NotFoundWarning(from, pair)};
  std::vector<std::string> warnings;
  if (!textRenamed && !TextDeclined(index).empty()) warnings.push_back(BlindTextWarning(from, index));
  if (tally != nullptr && tally->outside > 0) warnings.push_back(OutsideWarning(*tally, from));
  for (std::string& w : SharedNameWarnings(index, from, to, pair.to)) warnings.push_back(std::move(w));
  return warnings;
}

[[gnu::noinline]] void WadReport::ForEachWhereLine(std::size_t index, bool all,
                                                   const std::function<void(const WhereLine&)>& line) {
  RunTime::CheckStack(64);
  const auto textLine = [&](std::uint64_t position, std::size_t field, bool leftAlone) {
    line({position, WadText::Place(*text, field), leftAlone});
  };
  // The names in text that the pass renamed (shown with `all`) or left alone, in file order.
  struct TextLine {
    std::uint64_t position;
    std::size_t field;
    bool leftAlone;
  };
  std::vector<TextLine> textLines;
  if (textRenamed) {
    if (all)
      for (std::size_t f : TextTaken(index)) textLines.push_back({text->fields[f].position, f, false});
    for (std::size_t f : TextDeclined(index)) textLines.push_back({text->fields[f].position, f, true});
    std::stable_sort(textLines.begin(), textLines.end(),
                     [](const TextLine& a, const TextLine& b) { return a.position < b.position; });
  }
  std::size_t t = 0;
  // Every line of the pass in file order; at one position, an occurrence before a name in text.
  auto [first, end] = OccurrencesOf(index);
  for (std::size_t k = first; k < end; ++k) {
    const Occurrence& o = occurrences[k];
    if (o.inText) continue;
    if (o.replaced && !all) {
      std::size_t kind = KindAt(o.position);
      if (kind != 0 && kind != outsideKind) continue;
    }
    for (; t < textLines.size() && textLines[t].position < o.position; ++t)
      textLine(textLines[t].position, textLines[t].field, textLines[t].leftAlone);
    line({o.position, layout.isWad ? Place(o.position) : "", !o.replaced});
  }
  for (; t < textLines.size(); ++t) textLine(textLines[t].position, textLines[t].field, textLines[t].leftAlone);
}

}  // namespace Report
