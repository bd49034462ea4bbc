// SPDX-License-Identifier: GPL-2.0-or-later
// The composition of one pwad out of several.
#include "wad/Merge.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "names/Names.h"
#include "wad/Wad.h"
#include "wad/WadFormat.h"

namespace Merge {
namespace {

using Key = std::uint64_t;

// Names are compared through this key, not byte by byte, so two spellings that EngineKey maps to
// one key count as the same name.
Key KeyOf(const Name& name) { return Names::EngineKey(reinterpret_cast<const std::uint8_t*>(name.data())); }

// Character i goes to bits 8i and up, so "F1" gives 0x3146, and characters past the eighth are
// ignored. The result is compared with what KeyOf returns, so the two must pack a name alike. No
// case is folded here.
constexpr Key Named(std::string_view text) {
  Key key = 0;
  for (std::size_t i = 0; i < text.size() && i < 8; ++i)
    key |= static_cast<Key>(static_cast<std::uint8_t>(text[i])) << (8 * i);
  return key;
}

// Short text is padded with zero bytes. A text of eight characters fills the array and leaves no
// terminator, so a Name must not be read as a C string.
Name NameOf(std::string_view text) {
  Name name{};
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 8), name.begin());
  return name;
}

// The text lumps that ports read in every WAD, one lump after another, so
// that each input's lump keeps its say.
bool ReadLumpByLump(Key key) {
  // Compose sends these names to Append instead of Define, so differing lumps of one name stand
  // side by side and count as no clash. It asks after the marker namespaces and maps are dealt
  // with, so a lump inside either is not treated this way.
  static constexpr Key keys[] = {Named("TEXTURES"), Named("ANIMDEFS"), Named("MAPINFO"),  Named("ZMAPINFO"),
                                 Named("EMAPINFO"), Named("UMAPINFO"), Named("DECORATE"), Named("SNDINFO"),
                                 Named("GLDEFS"),   Named("LANGUAGE"), Named("KEYCONF"),  Named("LOADACS"),
                                 Named("SNDSEQ"),   Named("DEHACKED")};
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// The marker namespaces, with the names that open and close each (the
// doubled forms that pwads use count the same) and the inner markers of
// the registered games' flats and patches, which the joined namespace drops.
struct Space {
  Kind kind;
  std::string_view start, end, doubledStart, doubledEnd;
};
// The position in this table is also the index into Compose's joined sections, and its order is
// the order the namespaces are written in. TX_ has no doubled form here, so its plain names fill
// both pairs of columns.
constexpr Space spaces[] = {
    {Kind::flat, "F_START", "F_END", "FF_START", "FF_END"},
    {Kind::patch, "P_START", "P_END", "PP_START", "PP_END"},
    {Kind::sprite, "S_START", "S_END", "SS_START", "SS_END"},
    {Kind::textureLump, "TX_START", "TX_END", "TX_START", "TX_END"},
};
// One past the last index. It sizes the array of joined sections and also stands for "between no
// markers" while an input is walked.
constexpr std::size_t noSpace = std::size(spaces);

// Tries twelve names, F1_START to P3_END. The caller also asks that the lump be empty, so a lump
// with data under such a name is kept.
bool InnerMarker(Key key) {
  for (std::string_view letter : {"F", "P"})
    for (char digit : {'1', '2', '3'})
      for (std::string_view end : {"_START", "_END"})
        if (key == Named(std::string(letter) + digit + std::string(end))) return true;
  return false;
}

// A definition in the merged directory: one lump, or a map's marker and lumps.
struct Slot {
  Key key = 0;
  Kind kind = Kind::lump;
  // Holds at least one lump, since front() is taken without a test. For a map, the first is its
  // marker.
  std::vector<Lump> lumps;
  // The input whose content is held now. It changes when a later input takes the slot over, and
  // Define uses it to tell a repeat within one input from a clash between two.
  std::size_t input = 0;
};

// Order counts: the same lumps in another order are not alike. Sizes are compared before the
// bytes, because std::equal is given no end for the second range.
bool Alike(const std::vector<Lump>& a, const std::vector<Lump>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (KeyOf(a[i].name) != KeyOf(b[i].name) || a[i].bytes.size() != b[i].bytes.size() ||
        !std::equal(a[i].bytes.begin(), a[i].bytes.end(), b[i].bytes.begin()))
      return false;
  return true;
}

// One part of the merged directory: its slots in order, found by name.
struct Section {
  std::vector<Slot> slots;
  // Indices into slots, which stay good because slots are replaced in place and not erased or
  // reordered. Slots added by Append are not entered here; since a name's key decides which of the
  // two methods takes it, Define does not miss them.
  std::unordered_map<Key, std::size_t> byKey;
  bool opened = false;  // a namespace that some input has
  Name start{}, end{};  // its markers, spelt as the first input to name them spells them
};

struct Composer {
  bool takeLater = false;
  Plan plan;

  // A definition of an input: a new one, one stored already alike, a clash.
  void Define(Section& section, Slot slot) {
    // The index entered is the one the push_back below will fill, so a new key must be followed by
    // that push at once.
    auto [at, added] = section.byKey.try_emplace(slot.key, section.slots.size());
    if (added) {
      section.slots.push_back(std::move(slot));
      return;
    }
    Slot& kept = section.slots[at->second];
    // Within one input, engines find the last of a name.
    if (kept.input == slot.input) {
      // The later lump takes the place of the earlier one in the order, and this is not reported
      // as a clash.
      kept = std::move(slot);
      return;
    }
    if (Alike(kept.lumps, slot.lumps)) {
      ++plan.storedOnce;
      return;
    }
    // Recorded before the slot is overwritten, since kept.input is lost then. For contents A, B, B
    // from inputs 0, 1, 2, takeLater gives one clash (0 with 1) and one lump stored once. Without
    // it, A stays and there are two clashes (0 with 1, 0 with 2).
    plan.clashes.push_back({slot.lumps.front().name, slot.kind, kept.input, slot.input});
    if (takeLater) kept = std::move(slot);
  }

  // A lump that ports read in every input: one lump per input, unless alike.
  void Append(Section& section, Slot slot) {
    // A plain search, because several slots may share a key here and byKey can hold one index per
    // key.
    for (const Slot& kept : section.slots)
      if (kept.key == slot.key && Alike(kept.lumps, slot.lumps)) {
        ++plan.storedOnce;
        return;
      }
    section.slots.push_back(std::move(slot));
  }
};

// A texture as the merge keeps it: its patches by name, so that textures of
// inputs with different PNAMES compare and are written again.
struct TexturePatch {
  // Bytes 4 and 5 number the patch in its own input's PNAMES and mean nothing outside it. From
  // here on the key identifies the patch, and PutRecord writes a new number over them.
  std::array<std::uint8_t, 10> record{};  // originx, originy, index (rewritten), stepdir, colormap
  Key key = 0;
  Name patch{};
};
struct Texture {
  Name name{};
  std::array<std::uint8_t, 12> head{};  // masked, width, height, the obsolete field
  std::vector<TexturePatch> patches;
  int lump = 1;
  std::size_t input = 0;
};

// 8 bytes of name, 12 of head and 2 for the patch count; the patch records follow directly.
constexpr std::size_t textureHead = 22;
constexpr std::size_t patchRecord = 10;

// Skips bytes 4 and 5 of each patch record, so patch 3 of one PNAMES equals patch 7 of another if
// both have the same name. The order of the patches counts, as it decides which is drawn over
// which. The textures' own names are left to the caller.
bool SameTexture(const Texture& a, const Texture& b) {
  if (a.head != b.head || a.patches.size() != b.patches.size()) return false;
  for (std::size_t i = 0; i < a.patches.size(); ++i) {
    const TexturePatch &p = a.patches[i], &q = b.patches[i];
    if (p.key != q.key || !std::equal(p.record.begin(), p.record.begin() + 4, q.record.begin()) ||
        !std::equal(p.record.begin() + 6, p.record.end(), q.record.begin() + 6))
      return false;
  }
  return true;
}

// strnlen stops at eight bytes, as a full name has no terminator.
std::string Shown(const Name& name) { return Names::Printable(name.data(), strnlen(name.data(), name.size())); }

// The PNAMES names of a lump; "" or why it cannot be read.
std::string ReadPnames(Bytes bytes, std::vector<Name>& names) {
  if (bytes.size() < 4) return "PNAMES is too short to hold its count";
  std::int32_t n = WadFormat::Int32At(bytes.data());
  // Dividing the space left, rather than multiplying the count, keeps a huge count from
  // overflowing. A lump of 20 bytes has room for (20 - 4) / 8 = 2 names, so a count of 3 is
  // refused. Bytes after the last name are ignored.
  if (n < 0 || static_cast<std::uint64_t>(n) > (bytes.size() - 4) / 8)
    return "PNAMES counts " + std::to_string(n) + " names, more than it holds";
  for (std::int32_t i = 0; i < n; ++i) {
    Name name{};
    std::memcpy(name.data(), bytes.data() + 4 + 8 * i, 8);
    names.push_back(name);
  }
  return "";
}

// The textures of a TEXTURE1 or TEXTURE2 lump in Doom's layout; "" or why it cannot be read.
std::string ReadTextures(Bytes bytes, const std::string& label, int lump, std::size_t input,
                         const std::vector<Name>& pnames, std::vector<Texture>& textures) {
  if (bytes.size() < 4) return label + " is too short to hold its count";
  std::int32_t n = WadFormat::Int32At(bytes.data());
  if (n < 0 || static_cast<std::uint64_t>(n) > (bytes.size() - 4) / 4)
    return label + " counts " + std::to_string(n) + " textures, more than it holds";
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t at = WadFormat::Int32At(bytes.data() + 4 + 4 * i);
    // Offsets count from the start of the lump. The whole fixed head must fit, since the name,
    // head and patch count are read before anything else is tested.
    if (at < 0 || static_cast<std::uint64_t>(at) + textureHead > bytes.size())
      return label + " has texture " + std::to_string(i) + " outside the lump";
    const std::uint8_t* record = bytes.data() + at;
    Texture t;
    std::memcpy(t.name.data(), record, 8);
    std::copy_n(record + 8, t.head.size(), t.head.begin());
    t.lump = lump;
    t.input = input;
    std::int16_t count = WadFormat::Int16At(record + 20);
    // The sign is tested first: a negative count would become a huge unsigned number in the
    // product.
    if (count < 0 || static_cast<std::uint64_t>(at) + textureHead + patchRecord * count > bytes.size())
      return label + " texture " + Shown(t.name) + " has patches past the end of the lump";
    for (std::int16_t k = 0; k < count; ++k) {
      TexturePatch p;
      std::copy_n(record + textureHead + patchRecord * k, patchRecord, p.record.begin());
      std::int16_t index = WadFormat::Int16At(p.record.data() + 4);
      // The number is checked against the PNAMES of the same input, as it is turned into a name
      // here and not looked up again.
      if (index < 0 || static_cast<std::size_t>(index) >= pnames.size())
        return label + " texture " + Shown(t.name) + " uses patch " + std::to_string(index) + ", which PNAMES (" +
               std::to_string(pnames.size()) + " names) does not have";
      p.patch = pnames[static_cast<std::size_t>(index)];
      p.key = KeyOf(p.patch);
      t.patches.push_back(p);
    }
    // Added to what the vector already holds, so Compose can read TEXTURE1 and TEXTURE2 into one
    // list. After a failure, the textures read so far remain in it and the caller must drop them.
    textures.push_back(std::move(t));
  }
  return "";
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutLe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A texture's record, its patches numbered as patchIndex has them.
void PutRecord(std::vector<std::uint8_t>& out, const Texture& t, const std::unordered_map<Key, std::size_t>& patchIndex) {
  out.insert(out.end(), t.name.begin(), t.name.end());
  out.insert(out.end(), t.head.begin(), t.head.end());
  PutLe16(out, static_cast<std::uint16_t>(t.patches.size()));
  for (const TexturePatch& p : t.patches) {
    std::array<std::uint8_t, patchRecord> record = p.record;
    // at() throws for a patch without a number, so callers must number or check the patches of a
    // texture before they write it.
    std::uint16_t index = static_cast<std::uint16_t>(patchIndex.at(p.key));
    record[4] = static_cast<std::uint8_t>(index);
    record[5] = static_cast<std::uint8_t>(index >> 8);
    out.insert(out.end(), record.begin(), record.end());
  }
}

// Must match what PutRecord writes, byte for byte, because the offsets are added up from it. Two
// patches make 22 + 2 * 10 = 42 bytes.
std::size_t RecordSize(const Texture& t) { return textureHead + patchRecord * t.patches.size(); }

// The texture list of one lump, its patches numbered as the new PNAMES has them.
std::vector<std::uint8_t> TextureLump(const std::vector<const Texture*>& textures,
                                      const std::unordered_map<Key, std::size_t>& patchIndex) {
  std::vector<std::uint8_t> out;
  PutLe32(out, static_cast<std::uint32_t>(textures.size()));
  // The first record follows the count and the offsets. Textures of one and two patches get
  // offsets 12 and 12 + 32 = 44, and the lump ends at 86. Both loops must run in the same order.
  std::uint32_t at = static_cast<std::uint32_t>(4 + 4 * textures.size());
  for (const Texture* t : textures) {
    PutLe32(out, at);
    at += static_cast<std::uint32_t>(RecordSize(*t));
  }
  for (const Texture* t : textures) PutRecord(out, *t, patchIndex);
  return out;
}

}  // namespace

std::string_view KindText(Kind kind) {
  switch (kind) {
    case Kind::lump: return "lump";
    case Kind::flat: return "flat";
    case Kind::patch: return "patch";
    case Kind::sprite: return "sprite";
    case Kind::textureLump: return "TX_START texture";
    case Kind::map: return "map";
    case Kind::texture: return "texture";
  }
  return "lump";
}

// Walks each input once, sorting its lumps into sections and its textures into one list, then
// writes the directory: plain lumps, maps, namespaces, and the rebuilt PNAMES and texture lists.
// If plan.problem is set on return, the rest of the plan is incomplete and must not be used.
Plan Compose(const std::vector<std::vector<Lump>>& inputs, bool takeLater) {
  Composer c;
  c.takeLater = takeLater;
  Section globals, maps;
  std::array<Section, noSpace> joined;
  std::vector<Texture> textures;
  std::unordered_map<Key, std::size_t> textureAt;
  bool anyTexture2 = false;
  // The first PNAMES, whole and in its order: a texture list loaded before
  // the merged pwad (an IWAD's TEXTURE2 beside the merged TEXTURE1) may
  // number its patches by it.
  std::vector<Name> firstPnames;

  for (std::size_t input = 0; input < inputs.size(); ++input) {
    const std::vector<Lump>& lumps = inputs[input];
    std::vector<Wad::Entry> entries(lumps.size());
    for (std::size_t i = 0; i < lumps.size(); ++i) entries[i].name = lumps[i].name;
    Wad::MarkMaps(entries);
    // A later lump of the same name overwrites the pointer, so the last one in the input counts,
    // as in Define.
    const Lump *pnames = nullptr, *texture[2] = {nullptr, nullptr};
    std::size_t space = noSpace;
    for (std::size_t i = 0; i < lumps.size(); ++i) {
      const Key key = KeyOf(lumps[i].name);
      if (entries[i].map >= 0) continue;  // taken with its marker
      bool marker = false;
      for (std::size_t s = 0; s < noSpace; ++s) {
        const Space& sp = spaces[s];
        const bool start = key == Named(sp.start) || key == Named(sp.doubledStart);
        const bool end = !start && (key == Named(sp.end) || key == Named(sp.doubledEnd));
        if (!start && !end) continue;
        marker = true;
        Section& section = joined[s];
        section.opened = true;
        if (start) space = s;
        else if (space == s) space = noSpace;
        Name& kept = start ? section.start : section.end;
        // Start and end are remembered apart, so the pair written may come from two inputs.
        if (kept == Name{}) kept = lumps[i].name;
      }
      if (marker) continue;
      if (space != noSpace) {
        if (InnerMarker(key) && lumps[i].bytes.empty()) continue;
        // This comes before the names tested below, so a lump called PNAMES between markers is a
        // plain member of its namespace.
        c.Define(joined[space], {key, spaces[space].kind, {lumps[i]}, input});
        continue;
      }
      // A marker is known by the lump after it, which points back to it. The marker and the run
      // that follows become one slot, so a clash takes or leaves a map whole and does not mix the
      // lumps of two inputs.
      if (i + 1 < lumps.size() && entries[i + 1].map == static_cast<std::int32_t>(i)) {
        Slot map{key, Kind::map, {lumps[i]}, input};
        for (std::size_t j = i + 1; j < lumps.size() && entries[j].map == static_cast<std::int32_t>(i); ++j)
          map.lumps.push_back(lumps[j]);
        c.Define(maps, std::move(map));
        continue;
      }
      // These three are kept out of the sections because they are rebuilt from the joined
      // textures; copied as they are, their patch numbers would no longer fit.
      if (key == Named("PNAMES")) pnames = &lumps[i];
      else if (key == Named("TEXTURE1")) texture[0] = &lumps[i];
      else if (key == Named("TEXTURE2")) texture[1] = &lumps[i];
      else if (ReadLumpByLump(key)) c.Append(globals, {key, Kind::lump, {lumps[i]}, input});
      else c.Define(globals, {key, Kind::lump, {lumps[i]}, input});
    }
    auto fail = [&](std::string why) {
      c.plan.problem = std::move(why);
      c.plan.problemInput = input;
    };
    if ((texture[0] != nullptr || texture[1] != nullptr) && pnames == nullptr) {
      fail("has a texture list but no PNAMES, so its patches cannot be told");
      // The move is spelt out because a member of a local is not moved from by a plain return.
      return std::move(c.plan);
    }
    if (pnames != nullptr && texture[0] == nullptr && texture[1] == nullptr) {
      fail("has PNAMES but no TEXTURE1 or TEXTURE2: a PNAMES alone renumbers the patches of another WAD's textures");
      return std::move(c.plan);
    }
    if (pnames == nullptr) continue;
    std::vector<Name> names;
    std::vector<Texture> own;
    std::string problem = ReadPnames(pnames->bytes, names);
    // TEXTURE1 is read first, so its textures come before those of TEXTURE2 when a name is in
    // both.
    for (int lump = 1; lump <= 2 && problem.empty(); ++lump)
      if (const Lump* l = texture[lump - 1]; l != nullptr)
        problem = ReadTextures(l->bytes, lump == 1 ? "TEXTURE1" : "TEXTURE2", lump, input, names, own);
    if (!problem.empty()) {
      fail(problem);
      return std::move(c.plan);
    }
    anyTexture2 = anyTexture2 || texture[1] != nullptr;
    if (firstPnames.empty()) firstPnames = names;
    for (Texture& t : own) {
      auto [at, added] = textureAt.try_emplace(KeyOf(t.name), textures.size());
      if (added) {
        textures.push_back(std::move(t));
        continue;
      }
      Texture& kept = textures[at->second];
      // Engines find the first texture of a name in an input's list.
      if (kept.input == input || SameTexture(kept, t)) continue;
      c.plan.clashes.push_back({t.name, Kind::texture, kept.input, input});
      if (takeLater) {
        t.lump = kept.lump;  // in its place, so that animation ranges keep their order
        kept = std::move(t);
      }
    }
  }

  Plan& plan = c.plan;
  for (const Section* section : {&globals, &maps})
    for (const Slot& s : section->slots)
      for (const Lump& l : s.lumps) plan.entries.push_back({l.name, l.bytes, -1});
  for (std::size_t k = 0; k < noSpace; ++k) {
    const Section& s = joined[k];
    if (!s.opened) continue;
    // An input may have brought one marker of the pair alone, so a missing one gets the plain
    // spelling from the table.
    plan.entries.push_back({s.start != Name{} ? s.start : NameOf(spaces[k].start), {}, -1});
    for (const Slot& slot : s.slots) plan.entries.push_back({slot.lumps.front().name, slot.lumps.front().bytes, -1});
    plan.entries.push_back({s.end != Name{} ? s.end : NameOf(spaces[k].end), {}, -1});
  }
  // Last, so that they are the ones engines find by name, whatever the
  // namespaces hold.
  if (!textures.empty() || anyTexture2) {
    std::vector<Name> patchNames = firstPnames;
    std::unordered_map<Key, std::size_t> patchIndex;
    // try_emplace keeps the first number of a repeated name, while patchNames keeps the repeat, so
    // that the old numbers still fit. For A, B, A the numbers are A 0 and B 1, and the next new
    // patch gets 3.
    for (std::size_t i = 0; i < patchNames.size(); ++i) patchIndex.try_emplace(KeyOf(patchNames[i]), i);
    std::vector<const Texture*> lists[2];
    // The lists hold pointers into textures, which must not grow from here on.
    for (const Texture& t : textures) {
      lists[t.lump - 1].push_back(&t);
      for (const TexturePatch& p : t.patches)
        if (patchIndex.try_emplace(p.key, patchNames.size()).second) patchNames.push_back(p.patch);
    }
    // Patch numbers are signed 16-bit, so 32768 names, numbered 0 to 32767, are the most that fit.
    if (patchNames.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()) + 1) {
      plan.problem = "the merged textures use " + std::to_string(patchNames.size()) +
                     " patches, more than a texture's patch number can reach";
      plan.problemInput = inputs.size() - 1;
      return std::move(plan);
    }
    std::vector<std::uint8_t> pnamesLump;
    PutLe32(pnamesLump, static_cast<std::uint32_t>(patchNames.size()));
    for (const Name& n : patchNames) pnamesLump.insert(pnamesLump.end(), n.begin(), n.end());
    plan.built.push_back(std::move(pnamesLump));
    plan.entries.push_back({NameOf("PNAMES"), {}, 0});
    for (int lump = 1; lump <= 2; ++lump) {
      // TEXTURE1 is written even if its list is empty, and TEXTURE2 if some input had one. The
      // entries point into plan.built by index: 0 for PNAMES, 1 for TEXTURE1, 2 for TEXTURE2.
      if (lump == 2 && !anyTexture2) break;
      plan.built.push_back(TextureLump(lists[lump - 1], patchIndex));
      plan.entries.push_back({NameOf(lump == 1 ? "TEXTURE1" : "TEXTURE2"), {}, static_cast<int>(plan.built.size() - 1)});
    }
    plan.textures = textures.size();
    plan.patchNames = patchNames.size();
  }
  return std::move(plan);
}

// Adds the named textures to the end of the list and leaves PNAMES as it is, so their patches must
// already be named there. The old records are copied unchanged, and textures already in the list
// keep their numbers. On failure, the reason is returned and out is not touched.
std::string AppendTextures(Bytes lump, Bytes pnames, Bytes fromLump, Bytes fromPnames, const std::vector<Name>& names,
                           std::vector<std::uint8_t>& out) {
  std::vector<Name> ownNames, fromNames;
  std::vector<Texture> own, from;
  std::string problem = ReadPnames(pnames, ownNames);
  if (problem.empty()) problem = ReadTextures(lump, "the texture list", 1, 0, ownNames, own);
  if (problem.empty()) problem = ReadPnames(fromPnames, fromNames);
  if (problem.empty()) problem = ReadTextures(fromLump, "the other texture list", 1, 0, fromNames, from);
  if (!problem.empty()) return problem;
  std::unordered_map<Key, std::size_t> patchIndex;
  // Runs backwards so that the lowest number of a repeated name is written last and stays.
  for (std::size_t i = ownNames.size(); i-- > 0;) patchIndex[KeyOf(ownNames[i])] = i;  // the first of a name
  std::vector<const Texture*> added;
  for (const Name& name : names) {
    auto t = std::find_if(from.begin(), from.end(), [&](const Texture& x) { return KeyOf(x.name) == KeyOf(name); });
    if (t == from.end()) return "the other texture list does not define " + Shown(name);
    for (const TexturePatch& p : t->patches)
      if (patchIndex.count(p.key) == 0 || patchIndex.at(p.key) > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
        return "its patch " + Shown(p.patch) + " is not in the pwad's PNAMES";
    added.push_back(&*t);
  }
  const std::size_t n = own.size(), k = added.size();
  const std::size_t table = 4 + 4 * n;  // the count and the offsets, which grow by 4 k bytes
  // The records move with the bytes after the table; one inside it would change.
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<std::size_t>(WadFormat::Int32At(lump.data() + 4 + 4 * i)) < table)
      return "the texture list has a record inside its table of offsets";
  out.clear();
  PutLe32(out, static_cast<std::uint32_t>(n + k));
  // With 3 textures and 2 added, the table grows from 16 to 24 bytes, so a record at 16 moves to
  // 24. The added records start at the old size plus 8, after the old bytes.
  for (std::size_t i = 0; i < n; ++i)
    PutLe32(out, static_cast<std::uint32_t>(WadFormat::Int32At(lump.data() + 4 + 4 * i)) + static_cast<std::uint32_t>(4 * k));
  std::size_t at = lump.size() + 4 * k;
  for (const Texture* t : added) {
    PutLe32(out, static_cast<std::uint32_t>(at));
    at += RecordSize(*t);
  }
  out.insert(out.end(), lump.begin() + static_cast<std::ptrdiff_t>(table), lump.end());
  for (const Texture* t : added) PutRecord(out, *t, patchIndex);
  return "";
}

Bytes BytesOf(const Plan& plan, const Entry& entry) {
  if (entry.built < 0) return entry.bytes;
  const std::vector<std::uint8_t>& b = plan.built[static_cast<std::size_t>(entry.built)];
  return Bytes(b.data(), b.size());
}

bool Image(const Plan& plan, std::vector<std::uint8_t>& image) {
  image.clear();
  const std::uint8_t id[4] = {'P', 'W', 'A', 'D'};
  image.insert(image.end(), id, id + 4);
  PutLe32(image, static_cast<std::uint32_t>(plan.entries.size()));
  // A placeholder for the directory's offset, bytes 8 to 11, which is known once the data is laid
  // out and is filled in at the end.
  PutLe32(image, 0);
  // Data that several entries hold alike is stored once, as WAD tools do.
  std::unordered_map<std::string_view, std::uint64_t> stored;
  std::vector<std::uint64_t> at(plan.entries.size());
  constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    Bytes b = BytesOf(plan, plan.entries[i]);
    if (b.empty()) {
      // An empty lump takes no room, but still gets an offset inside the file.
      at[i] = image.size();
      continue;
    }
    std::string_view view(reinterpret_cast<const char*>(b.data()), b.size());
    auto [place, added] = stored.try_emplace(view, image.size());
    if (added) {
      // The image does not pass the limit, so the subtraction cannot wrap. Offsets must fit a
      // signed 32-bit number. When false is returned, image holds an unfinished file.
      if (b.size() > limit - image.size()) return false;
      image.insert(image.end(), b.begin(), b.end());
    }
    at[i] = place->second;
  }
  const std::uint64_t directory = image.size();
  // Two entries with the same 100 bytes share the data at 12; the directory then starts at 112 and
  // the image ends at 144.
  if (plan.entries.size() * WadFormat::entrySize > limit - directory) return false;
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    PutLe32(image, static_cast<std::uint32_t>(at[i]));
    PutLe32(image, static_cast<std::uint32_t>(BytesOf(plan, plan.entries[i]).size()));
    image.insert(image.end(), plan.entries[i].name.begin(), plan.entries[i].name.end());
  }
  for (int k = 0; k < 4; ++k) image[8 + k] = static_cast<std::uint8_t>(directory >> (8 * k));
  return true;
}

}  // namespace Merge
