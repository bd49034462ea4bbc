// The report of where the replacements land, and the warnings about them.
#include "Report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "Engines.h"
#include "IO.h"
#include "Options.h"
#include "RunTime.h"
#include "Tolvek.h"
#include "Wad.h"

namespace Report {
namespace {

using Tolvek::Printable;
using Tolvek::kindFlats;
using Tolvek::kindLumps;
using Tolvek::kindPatches;
using Tolvek::kindTextures;

// Per pair, how many replacements went into each kind of place (the kinds of
// name field, "data", "outside every lump").
constexpr std::size_t fieldKinds = static_cast<std::size_t>(Wad::FieldKind::switchOn) + 1;
constexpr std::size_t outsideKind = fieldKinds;  // FieldKind::none is "data"
struct Landing {
  std::string from, to;  // the pair's names, shown
  std::array<std::int64_t, fieldKinds + 1> taken{};
  std::array<std::int64_t, fieldKinds + 1> leftAlone{};
};

// A group of name fields that must stay distinct (the directory, a PNAMES
// lump, a TEXTURE lump), with the name each field holds now, as engines
// compare names: up to the first NUL, case ignored.
struct Group {
  const Wad::NameGroup* fields;
  std::vector<std::uint64_t> original;  // the original's 8 bytes of each field
  std::vector<std::uint64_t> now;       // the engine's name of each field now
  std::unordered_map<std::uint64_t, int> count;
};

// Every field of every group, by offset, to find the fields a change touches.
struct GroupField {
  std::uint64_t offset;
  std::size_t group;
  std::size_t field;
  bool operator<(const GroupField& other) const { return offset < other.offset; }
};

Wad::Layout layout;  // the original's structure, when it is a WAD
unsigned onlyKinds = 0;
std::vector<Landing> landings;
std::vector<Group> groups;
std::vector<GroupField> groupFields;

[[gnu::noinline]] std::string Hex(std::uint64_t value) {
  RunTime::CheckStack(64);
  char digits[24];
  std::snprintf(digits, sizeof digits, "0x%08llX", static_cast<unsigned long long>(value));
  return digits;
}

[[gnu::noinline]] std::string ShownName(const Name8& name) {
  RunTime::CheckStack(64);
  return Printable(name.data(), strnlen(reinterpret_cast<const char*>(name.data()), name.size()));
}

[[gnu::noinline]] unsigned KindBit(Wad::NameClass c) {
  RunTime::CheckStack(64);
  switch (c) {
    case Wad::NameClass::lumps: return kindLumps;
    case Wad::NameClass::patches: return kindPatches;
    case Wad::NameClass::textures: return kindTextures;
    case Wad::NameClass::flats: return kindFlats;
    case Wad::NameClass::none: break;
  }
  return 0;
}

// The kind of place that holds position: a kind of name field, data, or outside.
[[gnu::noinline]] std::size_t KindAt(std::uint64_t position) {
  RunTime::CheckStack(64);
  Wad::Spot spot = Wad::Locate(layout, position, false);
  return spot.outside ? outsideKind : static_cast<std::size_t>(spot.field);
}

std::string_view KindText(std::size_t kind) {
  return kind == outsideKind ? "outside every lump" : Wad::FieldText(static_cast<Wad::FieldKind>(kind));
}

// "MAP01/SIDEDEFS, SIDEDEFS upper", "data in TITLEPIC", "outside every lump".
[[gnu::noinline]] std::string Place(std::uint64_t position) {
  RunTime::CheckStack(64);
  Wad::Spot spot = Wad::Locate(layout, position);
  if (spot.outside) return spot.holder;
  if (spot.field == Wad::FieldKind::none) return "data in " + spot.holder;
  return spot.holder + ", " + std::string(Wad::FieldText(spot.field));
}

// The name as engines compare it: up to the first NUL, case ignored.
[[gnu::noinline]] std::uint64_t EngineName(std::uint64_t key) {
  RunTime::CheckStack(64);
  std::uint8_t bytes[8];
  std::memcpy(bytes, &key, 8);
  bool ended = false;
  for (std::uint8_t& b : bytes) {
    ended = ended || b == 0;
    b = ended ? 0 : static_cast<std::uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
  }
  return Scan::KeyOf(bytes);
}

// The name field's 8 bytes now: the changes the engine knows over the original's bytes.
[[gnu::noinline]] std::uint64_t FieldNow(const Scan::Engine& engine, std::uint64_t offset, std::uint64_t original) {
  RunTime::CheckStack(64);
  std::uint8_t bytes[8];
  std::memcpy(bytes, &original, 8);
  for (unsigned k = 0; k < 8; ++k) Scan::KnownByte(engine, offset + k, bytes[k]);
  return Scan::KeyOf(bytes);
}

[[gnu::noinline]] bool ReadGroups(Files::File& original) {
  RunTime::CheckStack(64);
  for (const Wad::NameGroup& g : Wad::Groups(layout)) {
    Group group{&g, {}, {}, {}};
    std::vector<std::uint8_t> span;
    std::uint64_t spanStart = 0;
    for (std::uint64_t offset : g.offsets) {
      if (span.empty() || offset + 8 > spanStart + span.size()) {
        spanStart = offset;
        std::uint64_t size = std::min<std::uint64_t>(Files::maxRawTransfer, layout.fileSize - offset);
        span.assign(static_cast<std::size_t>(size), 0);
        Files::ReadAt(original, offset, span);
        if (original.status != Files::FileStatus::ok || original.moved != span.size()) return false;
      }
      groupFields.push_back({offset, groups.size(), group.original.size()});
      group.original.push_back(Scan::KeyOf(span.data() + (offset - spanStart)));
      group.now.push_back(EngineName(group.original.back()));
      ++group.count[group.now.back()];
    }
    groups.push_back(std::move(group));
  }
  std::sort(groupFields.begin(), groupFields.end());
  return true;
}

// Names that engines look up from tables of their own, whatever the WAD
// says: the skies, switch textures, the ends of animations, the flats of the
// view border and of the finale texts.
[[gnu::noinline]] bool LookedUpByEngines(std::uint64_t engineName) {
  RunTime::CheckStack(64);
  char bytes[8];
  std::memcpy(bytes, &engineName, 8);
  return Engines::LookedUpByName(std::string_view(bytes, strnlen(bytes, 8)));
}

// The warnings a pass gives: a name found nowhere, replacements outside name
// fields, fields that now share a name, and names engines look up renamed away.
}  // namespace

[[gnu::noinline]] std::vector<std::string> AfterPass(std::size_t index, const Name8& from, const Name8& to, std::int64_t line,
                                   std::string_view listName, const Scan::Engine& engine,
                                   const std::vector<std::uint64_t>& passTaken,
                                   const std::vector<std::uint64_t>& passDeclined) {
  RunTime::CheckStack(64);
  std::vector<std::string> warnings;
  Landing& landing = landings[index];
  landing.from = ShownName(from);
  landing.to = ShownName(to);
  const std::string& old = landing.from;
  if (passTaken.empty() && passDeclined.empty()) {
    warnings.push_back(old + " (line " + std::to_string(line) + " of " + std::string(listName) + ") is found nowhere");
    return warnings;
  }
  std::int64_t outside = 0;
  std::uint64_t first = 0;
  if (layout.isWad) {
    for (std::uint64_t position : passTaken) {
      std::size_t kind = KindAt(position);
      ++landing.taken[kind];
      if ((kind == 0 || kind == outsideKind) && outside++ == 0) first = position;
    }
    for (std::uint64_t position : passDeclined) ++landing.leftAlone[KindAt(position)];
  }
  if (outside > 0) {
    std::string place = Place(first);
    warnings.push_back(std::to_string(outside) + " of the " + std::to_string(passTaken.size()) + " replacements of " + old +
                     " lie outside any name field, the first at " + Hex(first) + " (" + place +
                     "); --where shows them, --fields-only leaves them alone");
  }
  std::vector<std::pair<std::size_t, std::uint64_t>> shared;  // group, name
  for (std::uint64_t q : passTaken) {
    auto it = std::lower_bound(groupFields.begin(), groupFields.end(), GroupField{q >= 7 ? q - 7 : 0, 0, 0});
    for (; it != groupFields.end() && it->offset < q + 8; ++it) {
      Group& g = groups[it->group];
      std::uint64_t now = EngineName(FieldNow(engine, it->offset, g.original[it->field]));
      if (now == g.now[it->field]) continue;
      --g.count[g.now[it->field]];
      g.now[it->field] = now;
      if (++g.count[now] == 2) shared.emplace_back(it->group, now);
    }
  }
  for (const auto& [group, name] : shared) {
    const std::string& label = groups[group].fields->label;
    std::uint8_t bytes[8];
    std::memcpy(bytes, &name, 8);
    std::string whose = label == "directory" ? "two directory entries" : "two entries of " + label;
    warnings.push_back("after " + old + " -> " + landing.to + ", " + whose + " share the name " +
                     Printable(bytes, strnlen(reinterpret_cast<const char*>(bytes), 8)) +
                     " (engines then use only one of them)");
  }
  std::uint64_t engineOld = EngineName(Scan::KeyOf(from.data()));
  if (!passTaken.empty() && EngineName(Scan::KeyOf(to.data())) != engineOld && LookedUpByEngines(engineOld))
    warnings.push_back("engines look " + old + " up by name from built-in tables; renamed, it may be missing in play");
  return warnings;
}

[[gnu::noinline]] bool Start(Files::File& original, std::uint64_t size, std::size_t pairCount, unsigned kinds) {
  RunTime::CheckStack(64);
  onlyKinds = kinds;
  landings.resize(pairCount);
  Wad::Read(original, size, layout);
  return !layout.isWad || ReadGroups(original);
}

bool IsWad() { return layout.isWad; }

[[gnu::noinline]] bool AcceptField(std::uint64_t position) {
  RunTime::CheckStack(64);
  Wad::Spot spot = Wad::Locate(layout, position, false);
  if (spot.field == Wad::FieldKind::none) return false;
  return onlyKinds == 0 || (KindBit(spot.nameClass) & onlyKinds) != 0;
}


[[gnu::noinline]] void PutWhereLines(const std::vector<std::uint64_t>& passTaken,
                                     const std::vector<std::uint64_t>& passDeclined) {
  RunTime::CheckStack(64);
  std::size_t d = 0;
  auto put = [](std::uint64_t position, const char* note) {
    std::string line = "  " + Hex(position);
    if (layout.isWad) line += " " + Place(position);
    line += note;
    IO::PutText(std::string_view(line));
    IO::PutLineEnd();
  };
  for (std::uint64_t position : passTaken) {
    for (; d < passDeclined.size() && passDeclined[d] < position; ++d) put(passDeclined[d], " (left alone)");
    put(position, "");
  }
  for (; d < passDeclined.size(); ++d) put(passDeclined[d], " (left alone)");
}

[[gnu::noinline]] void PutLandings(bool dialogue) {
  RunTime::CheckStack(64);
  if (dialogue) IO::PutLineEnd();
  IO::PutText(std::string_view("Where the replacements landed:"));
  IO::PutLineEnd();
  for (std::size_t i = 0; i < landings.size(); ++i) {
    std::string line = "  " + landings[i].from + " -> " + landings[i].to + ":";
    const char* separator = " ";
    for (std::size_t kind = 0; kind <= outsideKind; ++kind) {
      if (landings[i].taken[kind] == 0) continue;
      line += separator + std::to_string(landings[i].taken[kind]) + " " + std::string(KindText(kind));
      separator = ", ";
    }
    for (std::size_t kind = 0; kind <= outsideKind; ++kind) {
      if (landings[i].leftAlone[kind] == 0) continue;
      line += separator + std::to_string(landings[i].leftAlone[kind]) + " left alone (" + std::string(KindText(kind)) + ")";
      separator = ", ";
    }
    if (*separator == ' ') line += layout.isWad ? " none" : " (not a WAD)";
    IO::PutText(std::string_view(line));
    IO::PutLineEnd();
  }
}


}  // namespace Report
