// SPDX-License-Identifier: GPL-2.0-or-later
// The record of where the replacements land, and the warnings about them.
#include "front/Report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "RunTime.h"
#include "wad/WadFormat.h"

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
  std::string text = old + " (line " + std::to_string(pair.line) + " of " + Names::PrintableFile(pair.listName) + ") is found nowhere";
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

// Names twice in PNAMES and in the texture list are the checks of the
// result's business, over TEXTURE1 and TEXTURE2 together and after the last
// pair; a pass watches the directory, whose names the structure holds.
[[gnu::noinline]] void WadReport::ReadDirectoryNames() {
  RunTime::CheckStack(64);
  for (const Wad::NameGroup& g : Wad::Groups(layout))
    if (g.label == "directory") directory = &g;
  if (directory == nullptr) return;
  namesRead.reserve(directory->offsets.size());
  for (std::uint32_t f = 0; f < directory->offsets.size(); ++f) namesRead.push_back(Names::EngineKey(FieldBytes(f)));
  std::sort(namesRead.begin(), namesRead.end());
}

// The 8 bytes the directory's name field holds now.
std::uint64_t WadReport::FieldBytes(std::uint32_t field) const {
  if (auto it = written.find(field); it != written.end()) return it->second;
  const std::uint64_t entry = (directory->offsets[field] - layout.directoryStart) / WadFormat::entrySize;
  return Names::KeyOf(reinterpret_cast<const std::uint8_t*>(layout.entries[entry].name.data()));
}

[[gnu::noinline]] bool WadReport::ReadStructure(Files::File& original, std::uint64_t size, std::size_t pairCount,
                                                Wad::ClassSet classes, bool keepWhere, bool keepTable) {
  RunTime::CheckStack(64);
  onlyClasses = classes;
  where = keepWhere;
  table = keepWhere && keepTable;
  tallyOf.assign(pairCount, 0);
  if (table) landings.resize(pairCount);
  if (Wad::Read(original, size, layout)) ReadDirectoryNames();
  return true;
}

void WadReport::EndPasses() {
  std::vector<std::uint64_t>().swap(namesRead);
  written = {};
  moved = {};
  std::vector<Touch>().swap(touches);
  touchesDone = 0;
  std::vector<Occurrence>().swap(occurrences);
  directory = nullptr;
  std::vector<Wad::NameGroup>().swap(layout.groups);
  std::vector<std::uint32_t>().swap(layout.byStart);
  std::vector<std::uint32_t>().swap(layout.maxEnd);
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
  // The directory's name fields that the replacement overlaps, for the names they share after the pass.
  // Replacements come in runs between the same two fields: the place of the last is tried first.
  if (directory == nullptr) return;
  const std::vector<std::uint64_t>& offsets = directory->offsets;
  const std::uint64_t from = position >= 7 ? position - 7 : 0;
  if (!(groupHint <= offsets.size() && (groupHint == offsets.size() || offsets[groupHint] >= from) &&
        (groupHint == 0 || offsets[groupHint - 1] < from)))
    groupHint = static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), from) - offsets.begin());
  for (std::size_t f = groupHint; f < offsets.size() && offsets[f] < position + 8; ++f)
    touches.push_back({index, static_cast<std::uint32_t>(f), position});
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
  std::unordered_map<std::uint32_t, std::uint64_t> namesBefore;  // of the fields touched, before the pass
  for (std::size_t t = touchesDone; t < end; ++t) {
    const std::uint32_t f = touches[t].field;
    const std::uint64_t offset = directory->offsets[f], q = touches[t].position;
    std::uint8_t bytes[8];
    const std::uint64_t was = FieldBytes(f);
    namesBefore.emplace(f, Names::EngineKey(was));
    std::memcpy(bytes, &was, 8);
    for (std::uint64_t k = 0; k < 8; ++k)
      if (offset + k >= q && offset + k < q + 8) bytes[k] = toName[offset + k - q];
    written[f] = Names::KeyOf(bytes);
  }
  // How many fields hold a name now: those that held it as read, and the passes' changes.
  const auto count = [this](std::uint64_t name) {
    auto [first, last] = std::equal_range(namesRead.begin(), namesRead.end(), name);
    auto it = moved.find(name);
    return (last - first) + (it == moved.end() ? 0 : it->second);
  };
  std::vector<std::uint64_t> shared;
  for (std::size_t t = touchesDone; t < end; ++t) {
    auto before = namesBefore.find(touches[t].field);
    if (before == namesBefore.end()) continue;  // a field touched twice counts once
    const std::uint64_t was = before->second, now = Names::EngineKey(FieldBytes(touches[t].field));
    namesBefore.erase(before);
    if (now == was) continue;
    --moved[was];
    ++moved[now];
    if (count(now) == 2) shared.push_back(now);
  }
  touchesDone = end;
  std::vector<std::string> warnings;
  for (std::uint64_t name : shared) {
    std::uint8_t bytes[8];
    std::memcpy(bytes, &name, 8);
    warnings.push_back("after " + from + " -> " + to + ", two directory entries share the name " +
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
