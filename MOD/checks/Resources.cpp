// SPDX-License-Identifier: GPL-2.0-or-later
// Reading what a WAD defines and what its maps name.
#include "checks/Resources.h"

#include <algorithm>
#include <optional>

#include "names/Names.h"
#include "wad/WadFormat.h"

namespace Resources {

using namespace WadFormat;

namespace {

constexpr std::uint64_t chunkBytes = 65520;  // read at a time from a lump; whole records only

// The bytes of [start, end), or FALSE.
bool ReadRange(const ReadBytes& read, std::uint64_t start, std::uint64_t end, std::vector<std::uint8_t>& bytes) {
  bytes.assign(static_cast<std::size_t>(end > start ? end - start : 0), 0);
  return bytes.empty() || read(start, bytes);
}

// Calls visit(record, index) for each whole record of recordSize bytes in
// [start, end), reading a chunk at a time.
template <class Visit>
bool ForEachRecord(const ReadBytes& read, std::uint64_t start, std::uint64_t end, std::uint64_t recordSize,
                   Visit visit) {
  const std::uint64_t count = end > start ? (end - start) / recordSize : 0;
  const std::uint64_t perChunk = std::max<std::uint64_t>(1, chunkBytes / recordSize);
  std::vector<std::uint8_t> chunk;
  for (std::uint64_t first = 0; first < count; first += perChunk) {
    std::uint64_t n = std::min(perChunk, count - first);
    std::uint64_t at = start + first * recordSize;
    if (!ReadRange(read, at, at + n * recordSize, chunk)) return false;
    for (std::uint64_t i = 0; i < n; ++i)
      if (!visit(chunk.data() + i * recordSize, first + i)) return true;
  }
  return true;
}

// A hash of the bytes, for telling lumps apart; 8 bytes a step (the size
// goes beside it, so the zero padding of the last step does no harm).
std::uint64_t Hash(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < 8 && i + k < bytes.size(); ++k) word |= static_cast<std::uint64_t>(bytes[i + k]) << (8 * k);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  return h | 1;  // never 0, which means "not read"
}

std::string FieldHolder(const std::string& lumpName, bool sidedefs, std::uint64_t record, int field);

// The contents read, each with where its bytes may be read again: kept
// apart, so that only those of the resource WADs and of the lumps compared
// with them take room, not every lump of a WAD read without content.
struct Place {
  const ReadBytes* read = nullptr;
  std::uint64_t start = 0;
  std::uint64_t hash = 0;
  std::uint32_t size = 0;
};
std::vector<Place> places;

// The content of the bytes read at `start` of `read`: their size and hash, and their place.
Content ContentAt(const ReadBytes& read, std::uint64_t start, const std::vector<std::uint8_t>& bytes) {
  Content content{static_cast<std::uint32_t>(bytes.size()), 0, Hash(bytes)};
  if (places.size() < UINT32_MAX) {
    places.push_back({&read, start, content.hash, content.size});
    content.place = static_cast<std::uint32_t>(places.size());
  }
  return content;
}

// The uses of one WAD by (kind, name), in order of first use. A map names
// the same texture in field after field, so the last name added is looked
// at before the index; the index is open addressing over the uses' numbers.
struct UseTable {
  std::vector<Use>& uses;
  std::vector<std::uint32_t> slots = std::vector<std::uint32_t>(64, 0);  // a use's number + 1; 0: empty
  std::size_t last = SIZE_MAX;  // for the callers that keep none of their own

  static std::size_t SlotOf(UseKind kind, Key name, std::size_t mask) {
    return static_cast<std::size_t>(((name ^ static_cast<Key>(kind)) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
  }

  // The use of (kind, name), made by made() when it is new; `last` is the
  // number of the use the caller's field found before, and then of this one.
  template <class Made>
  Use& Find(UseKind kind, Key name, const Made& made, std::size_t& last) {
    std::size_t at = last;
    if (at != SIZE_MAX && uses[at].name == name && uses[at].kind == kind) return uses[at];
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = SlotOf(kind, name, mask);
    for (; slots[slot] != 0; slot = (slot + 1) & mask) {
      const Use& u = uses[slots[slot] - 1];
      if (u.name == name && u.kind == kind) return uses[last = slots[slot] - 1];
    }
    uses.push_back(made());
    slots[slot] = static_cast<std::uint32_t>(uses.size());
    last = uses.size() - 1;
    if (uses.size() * 2 > slots.size()) Grow();
    return uses[last];
  }
  void Grow() {
    std::vector<std::uint32_t> more(slots.size() * 2, 0);
    const std::size_t mask = more.size() - 1;
    for (std::uint32_t n = 1; n <= uses.size(); ++n) {
      const Use& u = uses[n - 1];
      std::size_t slot = SlotOf(u.kind, u.name, mask);
      while (more[slot] != 0) slot = (slot + 1) & mask;
      more[slot] = n;
    }
    slots.swap(more);
  }

  // holder() names the field; it is called only for a name's first use.
  // `last`: see Find (a field of a map record names what the same field of
  // the record before named, more often than what the field beside it does).
  template <class Holder>
  void Add(UseKind kind, Key name, Key before, const Holder& holder, std::size_t& last) {
    Use& use = Find(kind, name, [&] { return Use{kind, name, 0, holder(), 0, 0}; }, last);
    ++use.count;
    if (before != name && use.renamed++ == 0) use.from = before;
  }
  // The uses gathered from a map lump, in their order: what reading the lump
  // alone, named lumpName, would have added.
  void MergeGathered(const Gathering& gathered, const Gathering::Lump& lump, const std::string& lumpName) {
    const UseKind kind = lump.sidedefs ? UseKind::texture : UseKind::flat;
    const int fields = lump.sidedefs ? 3 : 2;
    ForEachGathered(gathered, lump, [&](const GatheredUse& g) {
      Use& use = Find(kind, g.name, [&] {
        return Use{kind, g.name, 0, FieldHolder(lumpName, lump.sidedefs, g.first / fields, static_cast<int>(g.first % fields)), 0, 0};
      }, last);
      use.count += g.count;
    });
  }
  // The uses of another table (of one lump), in their order.
  void Merge(const std::vector<Use>& more) {
    for (const Use& u : more) {
      bool added = false;
      Use& use = Find(u.kind, u.name, [&] {
        added = true;
        return u;
      }, last);
      if (added) continue;
      use.count += u.count;
      if (use.renamed == 0 && u.renamed != 0) use.from = u.from;
      use.renamed += u.renamed;
    }
  }
};

// The textures of a TEXTURE lump, their patches added to `store` (each
// texture's first one in `firsts`), as the spans cannot point into a store
// that still grows.
bool ReadTextureLump(const ReadBytes& read, const Wad::Entry& e, int lump, Definitions& defs,
                     std::vector<TexturePatch>& store, std::vector<std::size_t>& firsts) {
  std::vector<std::uint8_t> bytes;
  if (!ReadRange(read, e.start, e.end, bytes)) return false;
  const std::uint64_t length = bytes.size();
  if (length < 4) return true;
  std::int32_t count = Int32At(bytes.data());
  // Room for every definition the lump can hold, so that a long list does not grow by doubling.
  if (count > 0) defs.textures.reserve(defs.textures.size() + std::min<std::uint64_t>(static_cast<std::uint64_t>(count), (length - 4) / 4));
  for (std::int64_t i = 0; i < count && 4 + 4 * static_cast<std::uint64_t>(i) + 4 <= length; ++i) {
    std::int32_t at = Int32At(bytes.data() + 4 + 4 * i);
    if (at < 0 || static_cast<std::uint64_t>(at) + 22 > length) continue;
    const std::uint8_t* r = bytes.data() + at;
    Texture t;
    t.name = Names::EngineKey(r);
    t.lump = lump;
    t.width = Int16At(r + 12);
    t.height = Int16At(r + 14);
    std::int16_t patches = Int16At(r + 20);
    firsts.push_back(store.size());
    for (std::int64_t k = 0; k < patches && static_cast<std::uint64_t>(at) + 22 + 10 * (k + 1) <= length; ++k) {
      const std::uint8_t* p = r + 22 + 10 * k;
      store.push_back({Int16At(p), Int16At(p + 2), Int16At(p + 4)});
    }
    defs.textures.push_back(t);
  }
  return true;
}

bool ReadPnames(const ReadBytes& read, const Wad::Entry& e, Definitions& defs) {
  std::vector<std::uint8_t> bytes;
  if (!ReadRange(read, e.start, e.end, bytes)) return false;
  if (bytes.size() < 4) return true;
  std::int32_t count = Int32At(bytes.data());
  for (std::int64_t i = 0; i < count && 4 + 8 * static_cast<std::uint64_t>(i + 1) <= bytes.size(); ++i)
    defs.pnames.push_back(Names::EngineKey(bytes.data() + 4 + 8 * i));
  return true;
}

bool ReadAnimated(const ReadBytes& read, const Wad::Entry& e, Definitions& defs) {
  return ForEachRecord(read, e.start, e.end, animatedSize, [&](const std::uint8_t* r, std::uint64_t) {
    if (r[0] == 255) return false;  // the end of the list
    defs.animations.push_back({(r[0] & 1) != 0, Names::EngineKey(r + 10), Names::EngineKey(r + 1)});
    return true;
  });
}

bool ReadSwitches(const ReadBytes& read, const Wad::Entry& e, Definitions& defs) {
  return ForEachRecord(read, e.start, e.end, switchSize, [&](const std::uint8_t* r, std::uint64_t) {
    std::int16_t episode = Int16At(r + 18);
    if (episode == 0) return false;  // episode 0 ends the list
    defs.switches.push_back({Names::EngineKey(r), Names::EngineKey(r + 9), episode});
    return true;
  });
}

// A field of a map lump: "MAP01/SIDEDEFS sidedef 12 upper".
std::string FieldHolder(const std::string& lumpName, bool sidedefs, std::uint64_t record, int field) {
  static const char* const sideFields[] = {"upper", "lower", "middle"};
  static const char* const sectorFields[] = {"floor", "ceiling"};
  return lumpName + (sidedefs ? " sidedef " : " sector ") + std::to_string(record) + " " +
         (sidedefs ? sideFields[field] : sectorFields[field]);
}

// The textures of a map's SIDEDEFS and the flats of its SECTORS, read from
// both versions of the bytes; once when the lump is the same in both. With
// formerTable, the uses of the lump as `before` holds it go there too, as a
// reading of `before` alone would find them.
bool ReadUses(const ReadBytes& now, const ReadBytes& before, bool sameBytes, const std::string& lumpName,
              const Wad::Entry& e, bool sidedefs, UseTable& table, UseTable* formerTable = nullptr) {
  const std::uint64_t size = sidedefs ? sidedefSize : sectorSize;
  const int fields = sidedefs ? 3 : 2;
  const UseKind kind = sidedefs ? UseKind::texture : UseKind::flat;
  std::size_t last[3] = {SIZE_MAX, SIZE_MAX, SIZE_MAX}, formerLast[3] = {SIZE_MAX, SIZE_MAX, SIZE_MAX};
  std::vector<std::uint8_t> old;
  std::uint64_t oldFirst = 0;
  bool readBefore = true;
  return ForEachRecord(now, e.start, e.end, size, [&](const std::uint8_t* r, std::uint64_t index) {
    // The same records as they were, a chunk at a time beside the current ones.
    if (!sameBytes && (index == 0 || index >= oldFirst + old.size() / size)) {
      std::uint64_t n = std::min((e.end - e.start) / size - index, std::max<std::uint64_t>(1, chunkBytes / size));
      oldFirst = index;
      readBefore = ReadRange(before, e.start + index * size, e.start + (index + n) * size, old);
      if (!readBefore) return false;
    }
    const std::uint8_t* o = sameBytes ? r : old.data() + (index - oldFirst) * size;
    for (int f = 0; f < fields; ++f) {
      auto holder = [&] { return FieldHolder(lumpName, sidedefs, index, f); };
      const Key name = Names::EngineKey(r + 4 + 8 * f);
      const Key former = sameBytes ? name : Names::EngineKey(o + 4 + 8 * f);
      // "-" in a sidedef: no texture.
      if (!(sidedefs && name == Named("-"))) table.Add(kind, name, former, holder, last[f]);
      if (formerTable != nullptr && !(sidedefs && former == Named("-")))
        formerTable->Add(kind, former, former, holder, formerLast[f]);
    }
    return true;
  }) && readBefore;
}

// What ReadUses(now, before, FALSE, ...) adds to `table` for a map lump, from
// the uses gathered from `before` and the fields whose names the two hold
// differently, read only in the chunks that `same` does not tell alike. A
// lump where a name's first field was renamed and other fields still name it
// is read whole instead (where its first field now is, only they tell).
bool ReadChangedUses(const ReadBytes& now, const ReadBytes& before, const SameBytes& same, const Gathering& gathered,
                     const Gathering::Lump& was, const std::string& lumpName, const Wad::Entry& e, UseTable& table) {
  const bool sidedefs = was.sidedefs;
  const std::uint64_t size = sidedefs ? sidedefSize : sectorSize;
  const int fields = sidedefs ? 3 : 2;
  struct Changed {
    Key name = 0;
    std::uint64_t count = 0, first = 0;  // as gathered; first: UINT64_MAX for a name the changes bring
    std::uint64_t lost = 0;              // fields that named it and now name another
    std::uint64_t gained = 0;            // fields that named another and now name it
    std::uint64_t firstGained = 0;
    Key from = 0;            // the former name of the first field gained
    bool firstLost = false;  // its first field is among those lost
  };
  std::vector<Changed> uses;
  std::vector<std::uint32_t> slots(64, 0);
  NameSlots index{slots};
  const auto nameOf = [&uses](std::size_t n) { return uses[n].name; };
  // The use of `name`, added when new.
  const auto useOf = [&](Key name) -> Changed& {
    return uses[index.FindOrAdd(name, uses, nameOf, [name] { return Changed{name, 0, UINT64_MAX, 0, 0, 0, 0, false}; })];
  };
  // A field that changed mostly changed as the same field of the record before did.
  std::size_t last[2][3] = {{SIZE_MAX, SIZE_MAX, SIZE_MAX}, {SIZE_MAX, SIZE_MAX, SIZE_MAX}};
  const auto useOfField = [&](Key name, std::size_t& at) -> Changed& {
    if (at < uses.size() && uses[at].name == name) return uses[at];
    Changed& u = useOf(name);
    at = static_cast<std::size_t>(&u - uses.data());
    return u;
  };
  ForEachGathered(gathered, was, [&](const GatheredUse& g) { useOf(g.name) = {g.name, g.count, g.first, 0, 0, 0, 0, false}; });
  const std::size_t known = uses.size();  // the names gathered; the changes bring the rest
  const std::uint64_t records = (was.end - was.start) / size;
  const std::uint64_t perChunk = std::max<std::uint64_t>(1, chunkBytes / size);
  std::vector<std::uint8_t> a, b;
  bool whole = false;  // read the lump whole after all
  for (std::uint64_t first = 0; first < records && !whole; first += perChunk) {
    const std::uint64_t n = std::min(perChunk, records - first);
    const std::uint64_t at = was.start + first * size, to = at + n * size;
    if (same && same(at, to)) continue;
    if (!ReadRange(now, at, to, a) || !ReadRange(before, at, to, b)) return false;
    for (std::uint64_t r = 0; r < n && !whole; ++r) {
      for (int f = 0; f < fields; ++f) {
        const std::uint64_t offset = r * size + 4 + 8 * static_cast<std::uint64_t>(f);
        if (Names::KeyOf(a.data() + offset) == Names::KeyOf(b.data() + offset)) continue;
        const Key name = Names::EngineKey(a.data() + offset), former = Names::EngineKey(b.data() + offset);
        if (name == former) continue;
        const std::uint64_t field = (first + r) * fields + static_cast<std::uint64_t>(f);
        if (!(sidedefs && former == Named("-"))) {
          Changed& w = useOfField(former, last[0][f]);
          if (&w >= uses.data() + known) {  // not what was gathered: the bytes are read as they are now
            whole = true;
            break;
          }
          ++w.lost;
          w.firstLost = w.firstLost || w.first == field;
        }
        if (sidedefs && name == Named("-")) continue;
        Changed& u = useOfField(name, last[1][f]);
        if (u.gained++ == 0) {
          u.firstGained = field;
          u.from = former;
        }
      }
    }
  }
  // Each name where its first field now is, in that order.
  std::vector<std::pair<std::uint64_t, const Changed*>> kept;
  for (const Changed& u : uses) {
    if (u.firstLost && u.count > u.lost) whole = true;
    const bool firstKept = u.first != UINT64_MAX && !u.firstLost;
    if (!firstKept && u.gained == 0) continue;
    kept.emplace_back(firstKept ? std::min(u.first, u.gained != 0 ? u.firstGained : UINT64_MAX) : u.firstGained, &u);
  }
  if (whole) return ReadUses(now, before, false, lumpName, e, sidedefs, table);
  std::sort(kept.begin(), kept.end());
  const UseKind kind = sidedefs ? UseKind::texture : UseKind::flat;
  for (const auto& k : kept) {
    const std::uint64_t field = k.first;  // named, not bound: a lambda takes it
    const Changed* u = k.second;
    Use& use = table.Find(kind, u->name, [&] {
      return Use{kind, u->name, 0, FieldHolder(lumpName, sidedefs, field / fields, static_cast<int>(field % fields)), 0, 0};
    }, table.last);
    use.count += u->count - u->lost + u->gained;
    if (use.renamed == 0 && u->gained != 0) use.from = u->from;
    use.renamed += u->gained;
  }
  return true;
}

// A name of a text lump as engines compare it; 0 for none ("-" in TEXTMAP)
// and for a name longer than 8 characters.
Key TextKey(const std::string& value) {
  if (value.empty() || value.size() > 8 || value == "-") return 0;
  std::uint8_t bytes[8] = {};
  std::copy(value.begin(), value.end(), bytes);
  return Names::EngineKey(bytes);
}

// A text lump, [e.start, e.end) of `read`, with the edits that fall inside it
// made, as a reader of its bytes.
// The first of the edits (ascending) that starts in the lump or after it.
std::vector<Text::Edit>::const_iterator FirstEditFrom(const std::vector<Text::Edit>& edits, const Wad::Entry& e) {
  return std::lower_bound(edits.begin(), edits.end(), e.start,
                          [](const Text::Edit& edit, std::uint64_t at) { return edit.start < at; });
}

Text::Spliced LumpReader(const ReadBytes& read, const Wad::Entry& e, const std::vector<Text::Edit>& edits) {
  std::vector<Text::Edit> inside;
  for (auto it = FirstEditFrom(edits, e); it != edits.end() && it->end <= e.end; ++it)
    inside.push_back({it->start - e.start, it->end - e.start, it->token});
  return Text::Splicing(e.end - e.start, [&read, start = e.start](std::uint64_t offset, std::span<std::uint8_t> bytes) {
    return read(start + offset, bytes);
  }, std::move(inside));
}

// The names of a text lump, or nothing when it does not parse: only their
// keys are kept, so that the lump's fields are in memory once at a time.
bool TextKeys(const ReadBytes& read, const Wad::Entry& e, Text::LumpKind kind, std::vector<Key>& keys) {
  keys.clear();
  const Text::Spliced text = LumpReader(read, e, {});
  Text::Problem problem;
  const Text::Outcome outcome =
      Text::Read(kind, text.size, text.read, [&keys](Text::Field&& f) { keys.push_back(TextKey(f.value)); }, problem);
  if (outcome != Text::Outcome::parsed) keys.clear();
  return outcome != Text::Outcome::refused;
}

// The names of a text lump: TEXTURES' definitions, and every other name as a
// use, its former name read from `before` (a rename changes names only, so
// the fields of the two stand in the same order). sameBytes: `before` holds
// the lump's bytes as `now` does.
bool ReadTextLump(const ReadBytes& now, const ReadBytes& before, bool sameBytes, const std::vector<Text::Edit>& edits,
                  const std::string& label, Text::LumpKind kind, const Wad::Entry& e, Definitions& defs,
                  UseTable& table) {
  std::vector<Key> old;
  const auto firstEdit = FirstEditFrom(edits, e);
  const bool editedHere = firstEdit != edits.end() && firstEdit->end <= e.end;
  if (!(sameBytes && !editedHere) && !TextKeys(before, e, kind, old)) return false;
  const Text::Spliced text = LumpReader(now, e, edits);
  // The lump's own names first, so that a lump that does not parse adds nothing.
  std::vector<Use> uses;
  UseTable own{uses};
  std::vector<Key> defined;
  std::size_t i = 0;
  Text::Problem problem;
  const Text::Outcome outcome = Text::Read(kind, text.size, text.read, [&](Text::Field&& f) {
    Key name = TextKey(f.value);
    Key from = i < old.size() && old[i] != 0 ? old[i] : name;
    ++i;
    if (name == 0) return;
    if (f.what.ends_with("definition")) {
      defined.push_back(name);
      return;
    }
    UseKind use = f.nameClass == Wad::NameClass::flats     ? UseKind::textFlat
                  : f.nameClass == Wad::NameClass::patches ? UseKind::textPatch
                                                           : UseKind::textTexture;
    own.Add(use, name, from, [&] { return label + ", " + Text::Describe(f); }, own.last);
  }, problem);
  if (outcome == Text::Outcome::refused) return false;
  if (outcome == Text::Outcome::unparsed) return true;
  // Versions whose names do not pair up tell nothing of what was renamed.
  if (!old.empty() && old.size() != i)
    for (Use& u : uses) u.renamed = 0, u.from = 0;
  defs.textDefinitions.insert(defs.textDefinitions.end(), defined.begin(), defined.end());
  table.Merge(uses);
  return true;
}

}  // namespace

std::string NameText(Key key) {
  std::uint8_t bytes[8];
  std::size_t n = 0;
  for (; n < 8 && ((key >> (8 * n)) & 0xFF) != 0; ++n) bytes[n] = static_cast<std::uint8_t>(key >> (8 * n));
  return Names::Printable(bytes, n);
}

Content ContentOf(const Lump& lump) {
  if (lump.content == 0) return {};
  const Place& p = places[lump.content - 1];
  return {p.size, lump.content, p.hash};
}

void OwnPatches(Definitions& defs) {
  auto store = std::make_shared<std::vector<TexturePatch>>();
  std::size_t total = 0;
  for (const Texture& t : defs.textures) total += t.patches.size();
  store->reserve(total);
  for (const Texture& t : defs.textures) store->insert(store->end(), t.patches.begin(), t.patches.end());
  std::size_t at = 0;
  for (Texture& t : defs.textures) {
    t.patches = std::span<const TexturePatch>(store->data() + at, t.patches.size());
    at += t.patches.size();
  }
  defs.patchStore = std::move(store);
}

std::uint32_t KnownContent(std::uint32_t size, std::uint64_t hash) {
  if (places.size() >= UINT32_MAX) return 0;
  places.push_back({nullptr, 0, hash, size});
  return static_cast<std::uint32_t>(places.size());
}

void ForgetBytes(const Lump& lump) {
  if (lump.content != 0) places[lump.content - 1].read = nullptr;
}

bool operator==(const Content& a, const Content& b) {
  if (a.size != b.size || a.hash != b.hash) return false;
  if (a.place == 0 || b.place == 0 || a.hash == 0) return true;
  // The bytes decide, a piece at a time; where they cannot be read again, the hash does.
  const Place& p = places[a.place - 1];
  const Place& q = places[b.place - 1];
  if (p.read == nullptr || q.read == nullptr) return true;
  constexpr std::uint64_t piece = 65536;
  std::vector<std::uint8_t> x(static_cast<std::size_t>(std::min<std::uint64_t>(a.size, piece))), y(x.size());
  for (std::uint64_t at = 0; at < a.size; at += piece) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(a.size - at, piece));
    std::span<std::uint8_t> xs(x.data(), n), ys(y.data(), n);
    if (!(*p.read)(p.start + at, xs) || !(*q.read)(q.start + at, ys)) return true;
    if (!std::equal(xs.begin(), xs.end(), ys.begin())) return false;
  }
  return true;
}

ReadBytes FileBytes(Files::File& f, std::uint64_t size) {
  return [&f, size](std::uint64_t position, std::span<std::uint8_t> data) {
    return position <= size && data.size() <= size - position && Files::ReadFully(f, position, data);
  };
}

namespace {

// One version of a WAD as Read goes through its directory.
struct Side {
  const ReadBytes& read;
  Definitions& defs;
  UseTable table;
  // The names of its directory entries, as engines compare them, kept as
  // the entries whose names differ from the structure's (by index): a
  // rename changes few of them. Once many differ, every name instead.
  std::vector<std::pair<std::uint32_t, Key>> differing;
  std::vector<Key> names;
  bool inFlats = false, inSprites = false;
};

Key StructureName(const Wad::Layout& layout, std::size_t i) {
  return Names::EngineKey(reinterpret_cast<const std::uint8_t*>(layout.entries[i].name.data()));
}

// The name of entry i as the side holds it.
Key NameOf(const Wad::Layout& layout, const Side& side, std::size_t i) {
  if (!side.names.empty()) return side.names[i];
  auto it = std::lower_bound(side.differing.begin(), side.differing.end(), std::pair<std::uint32_t, Key>{i, 0});
  return it != side.differing.end() && it->first == i ? it->second : StructureName(layout, i);
}

// The names of the directory's entries as the side holds them: a rename may
// have changed them.
bool ReadNames(const Wad::Layout& layout, Side& side) {
  const std::size_t n = layout.entries.size();
  return ForEachRecord(side.read, layout.directoryStart, layout.directoryStart + entrySize * n, entrySize,
                       [&](const std::uint8_t* record, std::uint64_t at) {
                         const std::size_t i = static_cast<std::size_t>(at);
                         const Key key = Names::EngineKey(record + 8);
                         if (!side.names.empty()) {
                           side.names[i] = key;
                         } else if (key != StructureName(layout, i)) {
                           side.differing.emplace_back(static_cast<std::uint32_t>(i), key);
                           // Past half the entries, the differences cost more than every name.
                           if (side.differing.size() > n / 2) {
                             side.names.resize(n);
                             for (std::size_t k = 0; k < i; ++k) side.names[k] = StructureName(layout, k);
                             for (const auto& [k, name] : side.differing) side.names[k] = name;
                             std::vector<std::pair<std::uint32_t, Key>>().swap(side.differing);
                           }
                         }
                         return true;
                       });
}

std::string MapLumpName(const Wad::Layout& layout, const Side& side, std::size_t i) {
  return NameText(NameOf(layout, side, static_cast<std::size_t>(layout.entries[i].map))) + "/" +
         NameText(NameOf(layout, side, i));
}

bool HasUses(Key key) { return key == Named("SIDEDEFS") || key == Named("SECTORS"); }

// The namespaces that the markers open and close, as the directory goes.
void Namespaces(Key key, bool& inFlats, bool& inSprites) {
  if (key == Named("F_START") || key == Named("FF_START")) inFlats = true;
  else if (key == Named("F_END") || key == Named("FF_END")) inFlats = false;
  else if (key == Named("S_START") || key == Named("SS_START")) inSprites = true;
  else if (key == Named("S_END") || key == Named("SS_END")) inSprites = false;
}

// Room for the lumps, flats and sprites the side has, so that a directory
// of many entries costs no more than they take.
void Reserve(const Wad::Layout& layout, Side& side) {
  std::size_t lumps = 0, flats = 0, sprites = 0;
  bool inFlats = false, inSprites = false;
  const std::size_t n = layout.entries.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Wad::Entry& e = layout.entries[i];
    if (e.map >= 0 || (i + 1 < n && layout.entries[i + 1].map == static_cast<std::int32_t>(i))) continue;
    Namespaces(NameOf(layout, side, i), inFlats, inSprites);
    if (e.end <= e.start) continue;
    ++lumps;
    flats += inFlats;
    sprites += inSprites;
  }
  side.defs.lumps.reserve(lumps);
  side.defs.flats.reserve(flats);
  side.defs.sprites.reserve(sprites);
}

// Entry i, outside the maps: a map marker, a namespace marker, or a lump
// that defines (PNAMES, ANIMATED, SWITCHES among them).
bool ReadOtherEntry(const Wad::Layout& layout, std::size_t i, bool withContent, Side& side,
                    std::vector<std::uint8_t>& bytes) {
  const Wad::Entry& e = layout.entries[i];
  const std::size_t n = layout.entries.size();
  Definitions& defs = side.defs;
  const Key key = NameOf(layout, side, i);
  if (i + 1 < n && layout.entries[i + 1].map == static_cast<std::int32_t>(i)) {
    defs.maps.push_back(NameText(key));
    return true;
  }
  Namespaces(key, side.inFlats, side.inSprites);
  if (e.end <= e.start) return true;
  bool read = true;
  Lump lump{key, static_cast<std::uint32_t>(i), 0};
  if (withContent) {
    read = ReadRange(side.read, e.start, e.end, bytes);
    lump.content = ContentAt(side.read, e.start, bytes).place;
  }
  defs.lumps.push_back(lump);
  if (side.inFlats) defs.flats.push_back(lump);
  if (side.inSprites) defs.sprites.push_back(lump);
  if (key == Named("PNAMES")) {
    defs.hasPnames = true;
    defs.pnames.clear();  // the last one counts, as the engines' lookup finds it
    read = read && ReadPnames(side.read, e, defs);
  } else if (key == Named("ANIMATED")) {
    defs.hasAnimated = true;
    defs.animations.clear();
    read = read && ReadAnimated(side.read, e, defs);
  } else if (key == Named("SWITCHES")) {
    defs.hasSwitches = true;
    defs.switches.clear();
    read = read && ReadSwitches(side.read, e, defs);
  }
  return read;
}

// TEXTURE1 before TEXTURE2, whatever their order in the directory; the last
// lump of each name counts.
bool ReadTextureLumps(const Wad::Layout& layout, Side& side) {
  std::vector<TexturePatch> store;
  std::vector<std::size_t> firsts;
  for (int lump = 1; lump <= 2; ++lump) {
    for (std::size_t i = layout.entries.size(); i-- > 0;) {
      if (layout.entries[i].map >= 0 || NameOf(layout, side, i) != (lump == 1 ? Named("TEXTURE1") : Named("TEXTURE2"))) continue;
      (lump == 1 ? side.defs.hasTexture1 : side.defs.hasTexture2) = true;
      if (!ReadTextureLump(side.read, layout.entries[i], lump, side.defs, store, firsts)) return false;
      break;
    }
  }
  store.shrink_to_fit();
  auto kept = std::make_shared<const std::vector<TexturePatch>>(std::move(store));
  std::vector<Texture>& textures = side.defs.textures;
  for (std::size_t k = 0; k < textures.size(); ++k) {
    const std::size_t end = k + 1 < firsts.size() ? firsts[k + 1] : kept->size();
    textures[k].patches = std::span<const TexturePatch>(kept->data() + firsts[k], end - firsts[k]);
  }
  side.defs.patchStore = std::move(kept);
  return true;
}

// The uses gathered from entry i of a map lump that `before` names `name`,
// or nullptr.
const Gathering::Lump* GatheredOf(const Gathering* g, std::size_t i, const Wad::Entry& e, Key name) {
  if (g == nullptr || !HasUses(name)) return nullptr;
  const Gathering::Lump* lump = FindGathered(*g, i, e.start);
  return lump != nullptr && lump->sidedefs == (name == Named("SIDEDEFS")) ? lump : nullptr;
}

}  // namespace

bool Read(const Wad::Layout& layout, const ReadBytes& now, const ReadBytes& before, bool withContent,
          Definitions& defs, const std::vector<Text::Edit>& textEdits, const SameBytes& same, Definitions* former,
          const Gathering* gathered) {
  defs = Definitions{};
  if (former != nullptr) *former = Definitions{};
  auto sameIn = [&](const Wad::Entry& e) { return &now == &before || (same && same(e.start, e.end)); };
  if (!layout.isWad) return true;
  defs.isWad = true;
  Side side{now, defs, UseTable{defs.uses}, {}, {}};
  if (!ReadNames(layout, side)) return false;
  Reserve(layout, side);
  // The former version, read in the same walk: what both hold alike is read once.
  std::optional<Side> old;
  if (former != nullptr) {
    former->isWad = true;
    old.emplace(Side{before, *former, UseTable{former->uses}, {}, {}});
    if (!ReadNames(layout, *old)) return false;
    Reserve(layout, *old);
  }
  bool read = true;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < layout.entries.size() && read; ++i) {
    const Wad::Entry& e = layout.entries[i];
    Text::LumpKind textKind = Text::KindOfLump(e.name, e.map >= 0);
    if (textKind != Text::LumpKind::none && e.end > e.start) {
      const std::string label = Wad::Label(layout, i);
      read = ReadTextLump(now, before, sameIn(e), textEdits, label, textKind, e, defs, side.table);
      if (read && old) read = ReadTextLump(before, before, true, {}, label, textKind, e, *former, old->table);
    }
    if (e.map >= 0) {
      const Key key = NameOf(layout, side, i), former = old ? NameOf(layout, *old, i) : 0;
      const std::string lumpName = MapLumpName(layout, side, i);
      const Gathering::Lump* was = old ? GatheredOf(gathered, i, e, former) : nullptr;
      if (old && former == key && HasUses(key) && MapLumpName(layout, *old, i) == lumpName) {
        if (was == nullptr) {
          read = ReadUses(now, before, sameIn(e), lumpName, e, key == Named("SIDEDEFS"), side.table, &old->table);
          continue;
        }
        old->table.MergeGathered(*gathered, *was, lumpName);
        if (sameIn(e)) side.table.MergeGathered(*gathered, *was, lumpName);
        else read = ReadChangedUses(now, before, same, *gathered, *was, lumpName, e, side.table);
        continue;
      }
      if (HasUses(key)) read = ReadUses(now, before, sameIn(e), lumpName, e, key == Named("SIDEDEFS"), side.table);
      if (read && old && was != nullptr) old->table.MergeGathered(*gathered, *was, MapLumpName(layout, *old, i));
      else if (read && old && HasUses(former))
        read = ReadUses(before, before, true, MapLumpName(layout, *old, i), e, former == Named("SIDEDEFS"),
                        old->table);
      continue;
    }
    read = ReadOtherEntry(layout, i, withContent, side, bytes);
    if (read && old) read = ReadOtherEntry(layout, i, withContent, *old, bytes);
  }
  if (!read) return false;
  return ReadTextureLumps(layout, side) && (!old || ReadTextureLumps(layout, *old));
}

bool ReadBase(Files::File& f, std::uint64_t size, Definitions& defs) {
  Wad::Layout layout;
  return ReadBase(f, size, layout, defs);
}

bool ReadBase(Files::File& f, std::uint64_t size, Wad::Layout& layout, Definitions& defs) {
  layout = Wad::Layout{};
  defs = Definitions{};
  if (!Wad::Read(f, size, layout)) return f.status == Files::FileStatus::ok;
  // Kept with the definitions, for their contents to read again.
  auto bytes = std::make_shared<const ReadBytes>(FileBytes(f, size));
  const bool read = Read(layout, *bytes, *bytes, true, defs);
  defs.source = bytes;
  return read;
}

Content LumpContent(const Wad::Layout& layout, const ReadBytes& read, const Lump& lump) {
  const Wad::Entry& e = layout.entries.at(lump.entry);
  std::vector<std::uint8_t> bytes;
  if (ReadRange(read, e.start, e.end, bytes)) return ContentAt(read, e.start, bytes);
  return {static_cast<std::uint32_t>(e.end - e.start), 0, 0};
}

const Lump* FindLump(const std::vector<Lump>& lumps, Key name) {
  for (std::size_t i = lumps.size(); i-- > 0;)
    if (lumps[i].name == name) return &lumps[i];
  return nullptr;
}

const Texture* FindTexture(const std::vector<Texture>& textures, Key name) {
  for (const Texture& t : textures)
    if (t.name == name) return &t;
  return nullptr;
}

bool SameTexture(const Texture& a, const Definitions& aDefs, const Texture& b, const Definitions& bDefs) {
  if (a.width != b.width || a.height != b.height || a.patches.size() != b.patches.size()) return false;
  auto patchName = [](const Definitions& d, std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < d.pnames.size() ? d.pnames[static_cast<std::size_t>(index)] : 0;
  };
  for (std::size_t k = 0; k < a.patches.size(); ++k) {
    const TexturePatch& p = a.patches[k];
    const TexturePatch& q = b.patches[k];
    Key pn = patchName(aDefs, p.pname), qn = patchName(bDefs, q.pname);
    if (p.x != q.x || p.y != q.y || pn != qn) return false;
    const Lump* pl = FindLump(aDefs.lumps, pn);
    const Lump* ql = FindLump(bDefs.lumps, qn);
    if (pl == nullptr || ql == nullptr) continue;
    const Content pc = ContentOf(*pl), qc = ContentOf(*ql);
    if (pc.hash != 0 && qc.hash != 0 && !(pc == qc)) return false;
  }
  return true;
}

}  // namespace Resources
