// The report of where the replacements land, and the warnings about them.
#include "Report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "IO.h"
#include "RunTime.h"

namespace Report {
namespace {

// Works out in what part of a WAD each replacement lands, and warns about those that look wrong.
// ReadStructure comes first: it reads the layout, makes room for one landing per pair and loads
// the directory's names. AfterPass must then run once for each pass in list order, because it
// carries the renamed bytes and the name counts on to the next pass. Its tallies stay in landings
// until PutLandings prints them, while Hits and PutWhereLines describe a single pass and change
// nothing.
[[gnu::noinline]] std::string Hex(std::uint64_t value) {
  RunTime::CheckStack(64);
  char digits[24];
  std::snprintf(digits, sizeof digits, "0x%08llX", static_cast<unsigned long long>(value));
  return digits;
}

// A kind is the number of a FieldKind, where 0 is plain data, with outsideKind added for places in
// no lump. That extra value is no FieldKind and must be caught before the cast.
std::string_view KindText(std::size_t kind) {
  return kind == WadReport::outsideKind ? "outside every lump" : Wad::FieldText(static_cast<Wad::FieldKind>(kind));
}

[[gnu::noinline]] std::string NotFoundWarning(const std::string& old, const PairText& pair) {
  RunTime::CheckStack(64);
  std::string text = old + " (line " + std::to_string(pair.line) + " of " + std::string(pair.listName) + ") is found nowhere";
  // The hint appears only when the name occurs in another case, which is a likely cause of finding
  // nothing.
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
  Wad::Spot spot = Wad::LocateField(layout, position);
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
  // The first field follows ", across " and the later ones " and ", so two fields read "data in X,
  // across A and B".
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
  // Two runs of 8 bytes overlap when their starts are less than 8 apart: for position 100 the
  // starts 93 to 107 are tried. Near the start of the file the range begins at 0, as the
  // subtraction would wrap.
  for (std::uint64_t q = position >= 7 ? position - 7 : 0; q < position + 8; ++q) {
    // A field at position itself would be the place, not an overlap, so that start is passed over.
    Wad::FieldKind field = q == position ? Wad::FieldKind::none : Wad::LocateField(layout, q).field;
    if (field != Wad::FieldKind::none) fields.emplace_back(Wad::FieldText(field));
  }
  return fields;
}

// Collects the pass's replacements and the occurrences left alone, first those found as bytes,
// then those found as names in text, and sorts them by offset.
[[gnu::noinline]] std::vector<Hit> WadReport::Hits(const PassResult& pass) const {
  RunTime::CheckStack(64);
  std::vector<Hit> hits;
  auto add = [&](std::uint64_t position, bool leftAlone) {
    Hit hit;
    hit.offset = position;
    hit.leftAlone = leftAlone;
    // Without a WAD layout there is no place to name, so the hit has only its offset and the
    // leftAlone mark.
    if (layout.isWad) {
      hit.holder = Wad::Locate(layout, position).holder;
      std::size_t kind = KindAt(position);
      hit.kind = std::string(KindText(kind));
      // Only plain data can overlap fields in a way worth telling; a name field is already named
      // by its kind.
      if (kind == 0) hit.across = Across(position);
    }
    hits.push_back(std::move(hit));
  };
  // A name in text, as the table counts it ("TEXTMAP name").
  auto addText = [&](std::size_t f, bool leftAlone) {
    const WadText::Found& found = text->fields[f];
    Hit hit;
    hit.offset = found.position;
    hit.leftAlone = leftAlone;
    hit.holder = text->lumps[found.lump].label;
    hit.kind = std::string(Text::KindText(text->lumps[found.lump].kind)) + " name";
    hit.field = Text::Describe(found.field);
    hits.push_back(std::move(hit));
  };
  for (std::uint64_t position : pass.taken) add(position, false);
  // Goes through LeftAlone, so an occurrence inside a name in text is not listed twice.
  for (std::uint64_t position : LeftAlone(pass)) add(position, true);
  if (textRenamed) {
    for (std::size_t f : pass.inText) addText(f, false);
    for (std::size_t f : pass.inTextLeftAlone) addText(f, true);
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
    std::vector<std::uint8_t> window;  // the original's bytes from windowStart on
    std::uint64_t windowStart = 0;
    for (std::uint64_t offset : g.offsets) {
      // One read serves many fields, and a new one is made only when the next 8 bytes reach past
      // the window. The test looks at the window's end alone, so the offsets must come in rising
      // order.
      if (window.empty() || offset + 8 > windowStart + window.size()) {
        windowStart = offset;
        // Cut at the end of the file, so the last window does not ask for bytes that are not
        // there.
        window.assign(static_cast<std::size_t>(std::min<std::uint64_t>(Files::maxRawTransfer, layout.fileSize - offset)), 0);
        if (!Files::ReadFully(original, offset, window)) return false;
      }
      // Both indexes are taken before the appends: the group's future place in groups and the
      // field's in bytes.
      groupFields.push_back({offset, groups.size(), group.bytes.size()});
      // The stored bytes and the name engines see are kept apart. A later pass changes single
      // bytes, and only the engine's form tells whether two names are the same.
      group.bytes.push_back(Names::KeyOf(window.data() + (offset - windowStart)));
      group.now.push_back(Names::EngineKey(group.bytes.back()));
      ++group.count[group.now.back()];
    }
    groups.push_back(std::move(group));
  }
  // ForEachTouchedField searches by offset with lower_bound, which needs this order.
  std::sort(groupFields.begin(), groupFields.end());
  return true;
}

// Returns false only when the directory's names cannot be read. A file that is no WAD gives true,
// and the report then works without places.
[[gnu::noinline]] bool WadReport::ReadStructure(Files::File& original, std::uint64_t size, std::size_t pairCount,
                                                Wad::ClassSet classes) {
  RunTime::CheckStack(64);
  onlyClasses = classes;
  landings.resize(pairCount);
  Wad::Read(original, size, layout);
  return !layout.isWad || ReadGroups(original);
}

// Keeps only the address, so names must outlive the report. Renamed tells whether names in text
// are replaced or merely counted.
void WadReport::UseText(const WadText::TextNames& names, bool renamed) {
  text = &names;
  textRenamed = renamed;
}

// The occurrences the pass left alone, less those inside a name in text:
// such a name is renamed, or left alone, whole, and shown as such.
[[gnu::noinline]] std::vector<std::uint64_t> WadReport::LeftAlone(const PassResult& pass) const {
  RunTime::CheckStack(64);
  // When names in text are not renamed, nothing is shown as a text name, so the occurrences stay
  // as they are.
  if (text == nullptr || !textRenamed || text->fields.empty()) return pass.declined;
  const std::vector<WadText::Found>& fields = text->fields;
  std::vector<std::uint64_t> kept;
  for (std::uint64_t position : pass.declined) {
    // The fields must be sorted by position. The name that starts last at or before the occurrence
    // is the one tested.
    auto after = std::upper_bound(fields.begin(), fields.end(), position,
                                  [](std::uint64_t at, const WadText::Found& f) { return at < f.position; });
    // All 8 bytes must lie in the name: for one of 10 characters at 100, an occurrence at 102 is
    // inside and one at 103 is not.
    bool inside = after != fields.begin() &&
                  position + 8 <= (after - 1)->position + ((after - 1)->field.end - (after - 1)->field.start);
    if (!inside) kept.push_back(position);
  }
  return kept;
}

std::size_t WadReport::TextKind(std::size_t field) const {
  return static_cast<std::size_t>(text->lumps[text->fields[field].lump].kind);
}

// Blind mode and the names in text that hold the old name.
[[gnu::noinline]] std::string WadReport::BlindTextWarning(const Landing& landing, const PassResult& pass) const {
  RunTime::CheckStack(64);
  std::size_t n = pass.inTextLeftAlone.size();
  return "text lumps name " + landing.from + " " + std::to_string(n) + (n == 1 ? " time" : " times") +
         " (the first: " + WadText::Place(*text, pass.inTextLeftAlone[0]) +
         "); blind mode renames no names in text, --fields-only does";
}

// Tells whether a replacement at this position counts as a whole name field. An empty set of
// classes accepts every name field, but plain data is refused either way.
[[gnu::noinline]] bool WadReport::AcceptField(std::uint64_t position) const {
  RunTime::CheckStack(64);
  Wad::Spot spot = Wad::LocateField(layout, position);
  if (spot.field == Wad::FieldKind::none) return false;
  return onlyClasses.Empty() || onlyClasses.Has(spot.nameClass);
}

// Counts the pass's replacements and declined occurrences by kind of place;
// outside and first: the replacements outside any name field, and the first of them.
[[gnu::noinline]] void WadReport::Tally(Landing& landing, const PassResult& pass, std::int64_t& outside,
                                        std::uint64_t& first) const {
  RunTime::CheckStack(64);
  // Set before the early return, so the caller reads zeros and gives no warning when there is no
  // WAD.
  outside = 0;
  first = 0;
  if (!layout.isWad) return;
  for (std::uint64_t position : pass.taken) {
    std::size_t kind = KindAt(position);
    ++landing.taken[kind];
    // The increment happens only for data and places outside every lump, and the test on the old
    // value notes just the first.
    if ((kind == 0 || kind == outsideKind) && outside++ == 0) first = position;
  }
  for (std::uint64_t position : pass.declined) ++landing.leftAlone[KindAt(position)];
  if (!textRenamed) return;
  for (std::size_t f : pass.inText) ++landing.inText[TextKind(f)];
  for (std::size_t f : pass.inTextLeftAlone) ++landing.leftAloneInText[TextKind(f)];
}

[[gnu::noinline]] std::string WadReport::OutsideWarning(std::int64_t outside, std::uint64_t first,
                                                        const Landing& landing, const PassResult& pass) const {
  RunTime::CheckStack(64);
  std::string place = Place(first);
  const std::int64_t total = static_cast<std::int64_t>(pass.taken.size());
  // Chooses the wording by the counts: 1 of 1 is "the replacement", 5 of 5 is "all 5", and 2 of 5
  // is "2 of the 5". The caller makes sure that outside is at least 1, else first would mean
  // nothing.
  std::string which = outside == 1 && total == 1 ? "the replacement of " + landing.from + " lies"
                      : outside == total ? "all " + std::to_string(total) + " replacements of " + landing.from + " lie"
                      : std::to_string(outside) + " of the " + std::to_string(total) + " replacements of " +
                            landing.from + (outside == 1 ? " lies" : " lie");
  return which + " outside any name field, the first at " + Hex(first) + " (" + place +
         "); --where shows them, --fields-only leaves them alone";
}

// Calls visit(group field) for each field of a group that a replacement of
// the pass overlaps, in the order the replacements and the fields come.
template <class Visit>
void WadReport::ForEachTouchedField(const PassResult& pass, Visit visit) {
  for (std::uint64_t q : pass.taken) {
    // A field that starts up to 7 bytes before the replacement still overlaps it, so the search
    // begins there, or at 0 near the start of the file. Two replacements can touch one field,
    // which is then visited twice.
    auto it = std::lower_bound(groupFields.begin(), groupFields.end(), GroupField{q >= 7 ? q - 7 : 0, 0, 0});
    for (; it != groupFields.end() && it->offset < q + 8; ++it) visit(*it, q);
  }
}

// The fields that the pass made share a name with another field of their group.
[[gnu::noinline]] std::vector<std::string> WadReport::SharedNameWarnings(const Landing& landing, const Name8& to,
                                                                         const PassResult& pass) {
  RunTime::CheckStack(64);
  // First the bytes every replacement wrote into the fields, then their names.
  ForEachTouchedField(pass, [&](const GroupField& f, std::uint64_t q) {
    std::uint8_t bytes[8];
    std::memcpy(bytes, &groups[f.group].bytes[f.field], 8);
    // Only the bytes that both share are changed: for a field at 100 and a replacement at 104,
    // bytes 4 to 7 take the first four of the new name.
    for (std::uint64_t k = 0; k < 8; ++k)
      if (f.offset + k >= q && f.offset + k < q + 8) bytes[k] = to[f.offset + k - q];
    groups[f.group].bytes[f.field] = Names::KeyOf(bytes);
  });
  std::vector<std::pair<std::size_t, std::uint64_t>> shared;  // group, name
  ForEachTouchedField(pass, [&](const GroupField& f, std::uint64_t) {
    Group& g = groups[f.group];
    std::uint64_t now = Names::EngineKey(g.bytes[f.field]);
    // Nothing changed for the engines. This also makes a second visit to the same field harmless,
    // as its new name is already counted.
    if (now == g.now[f.field]) return;
    --g.count[g.now[f.field]];
    g.now[f.field] = now;
    // Warns at the moment a name comes to be held twice; a third holder adds no further warning.
    if (++g.count[now] == 2) shared.emplace_back(f.group, now);
  });
  std::vector<std::string> warnings;
  for (const auto& [group, name] : shared) {
    const std::string& label = groups[group].fields->label;
    std::uint8_t bytes[8];
    std::memcpy(bytes, &name, 8);
    std::string whose = label == "directory" ? "two directory entries" : "two entries of " + label;
    // A name of 8 characters has no NUL at its end, so its length must be limited.
    warnings.push_back("after " + landing.from + " -> " + landing.to + ", " + whose + " share the name " +
                       Names::Printable(bytes, strnlen(reinterpret_cast<const char*>(bytes), 8)) +
                       " (engines then use only one of them)");
  }
  return warnings;
}

// Records and judges one finished pass. Index is the pair's place in the list and must be below
// the count given to ReadStructure.
[[gnu::noinline]] std::vector<std::string> WadReport::AfterPass(std::size_t index, const PairText& pair,
                                                                const PassResult& pass) {
  RunTime::CheckStack(64);
  Landing& landing = landings[index];
  // Set before the early return, so PutLandings can name even a pair that was found nowhere.
  landing.from = Names::Shown(pair.from);
  landing.to = Names::Shown(pair.to);
  // The copy is used for the tally, while the warnings get the pass itself.
  PassResult shown = pass;  // the occurrences inside names in text are shown as those names
  shown.declined = LeftAlone(pass);
  // Nothing was found in any form, so no other warning can apply.
  if (shown.taken.empty() && shown.declined.empty() && shown.inText.empty() && shown.inTextLeftAlone.empty())
    return {NotFoundWarning(landing.from, pair)};
  std::vector<std::string> warnings;
  if (!textRenamed && !pass.inTextLeftAlone.empty()) warnings.push_back(BlindTextWarning(landing, pass));
  std::int64_t outside;
  std::uint64_t first;
  Tally(landing, shown, outside, first);
  if (outside > 0) warnings.push_back(OutsideWarning(outside, first, landing, pass));
  for (std::string& w : SharedNameWarnings(landing, pair.to, pass)) warnings.push_back(std::move(w));
  return warnings;
}

// With all unset, replacements in name fields and in text are passed over, and only the unusual
// ones and those left alone are printed.
[[gnu::noinline]] void WadReport::PutWhereLines(const PassResult& pass, bool all) const {
  RunTime::CheckStack(64);
  // Every line of the pass in file order; at one position, a replacement first.
  struct Line {
    std::uint64_t position;
    std::string place;
    const char* note;
  };
  std::vector<Line> lines;
  for (std::uint64_t position : pass.taken) {
    std::size_t kind = KindAt(position);
    // Without a WAD the place stays empty, and the line shows the offset alone.
    if (all || kind == 0 || kind == outsideKind) lines.push_back({position, layout.isWad ? Place(position) : "", ""});
  }
  for (std::uint64_t position : LeftAlone(pass))
    lines.push_back({position, layout.isWad ? Place(position) : "", " (left alone)"});
  if (textRenamed) {
    if (all)
      for (std::size_t f : pass.inText) lines.push_back({text->fields[f].position, WadText::Place(*text, f), ""});
    for (std::size_t f : pass.inTextLeftAlone)
      lines.push_back({text->fields[f].position, WadText::Place(*text, f), " (left alone)"});
  }
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.position < b.position; });
  for (const Line& l : lines) {
    std::string line = "  " + Hex(l.position);
    if (!l.place.empty()) line += " " + l.place;
    line += l.note;
    IO::PutText(std::string_view(line));
    IO::PutLineEnd();
  }
}

// Prints one line for each pair: replacements by kind of field, then in text, then the same two
// for what was left alone. Kinds with a count of zero are skipped.
[[gnu::noinline]] void WadReport::PutLandings(bool dialogue) const {
  RunTime::CheckStack(64);
  if (dialogue) IO::PutLineEnd();
  IO::PutText(std::string_view("Where the replacements landed:"));
  IO::PutLineEnd();
  for (std::size_t i = 0; i < landings.size(); ++i) {
    std::string line = "  " + landings[i].from + " -> " + landings[i].to + ":";
    // Also serves as a flag: it stays a space until the first count is written, and the end of the
    // loop uses that to see that the line is still empty.
    const char* separator = " ";
    for (std::size_t kind = 0; kind <= outsideKind; ++kind) {
      if (landings[i].taken[kind] == 0) continue;
      line += separator + std::to_string(landings[i].taken[kind]) + " " + std::string(KindText(kind));
      separator = ", ";
    }
    for (std::size_t kind = 0; kind < textKinds; ++kind) {
      if (landings[i].inText[kind] == 0) continue;
      line += separator + std::to_string(landings[i].inText[kind]) + " " +
              std::string(Text::KindText(static_cast<Text::LumpKind>(kind))) + " name";
      separator = ", ";
    }
    for (std::size_t kind = 0; kind <= outsideKind; ++kind) {
      if (landings[i].leftAlone[kind] == 0) continue;
      line += separator + std::to_string(landings[i].leftAlone[kind]) + " left alone (" + std::string(KindText(kind)) + ")";
      separator = ", ";
    }
    for (std::size_t kind = 0; kind < textKinds; ++kind) {
      if (landings[i].leftAloneInText[kind] == 0) continue;
      line += separator + std::to_string(landings[i].leftAloneInText[kind]) + " left alone (" +
              std::string(Text::KindText(static_cast<Text::LumpKind>(kind))) + " name)";
      separator = ", ";
    }
    // No count was written. In a WAD that means nothing was found for the pair; otherwise the
    // kinds were never counted.
    if (*separator == ' ') line += layout.isWad ? " none" : " (not a WAD)";
    IO::PutText(std::string_view(line));
    IO::PutLineEnd();
  }
}

}  // namespace Report
