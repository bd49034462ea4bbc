// Finding the names a pwad and its bases define differently, and proposing new ones.
#include "Clashes.h"

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <optional>
#include <unordered_set>

#include "Engines.h"
#include "Names.h"

namespace Clashes {
namespace {

// Compares a pwad with the WADs loaded before it and proposes new names for what both define
// differently. Read gives each non-empty lump outside the maps a content number, equal for equal
// bytes, so all the WADs must go through Read with one Contents before Find can compare them. Find
// fills a Finder, whose chain, used names, stored spellings and clashes its later steps share: it
// collects names, compares definitions, looks for reasons against renaming, groups names that
// belong together and only then proposes. ListText turns the outcome into replacement list lines.
constexpr std::size_t chunkBytes = 65536;
constexpr std::size_t stemLength = 6;  // and two characters of suffix make 8

// Continues a running hash over one more block, so a lump read in chunks hashes as if read whole.
// The caller starts with the offset basis and hands each result to the next call.
std::uint64_t Hash(std::uint64_t h, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;  // FNV-1a
  return h;
}

// Compares byte by byte, because an equal hash only suggests equal lumps. The caller must have
// checked that the lengths match. False means either different bytes or a failed read, and Read
// tells the two apart by the status of f.
bool SameBytes(Contents& c, const Contents::Known& known, Files::File& f, std::uint64_t start) {
  Files::File& other = *c.files[known.file];
  // Read registers no empty lump, so the buffers hold at least one byte and the loop below always
  // advances.
  std::vector<std::uint8_t> a(std::min<std::uint64_t>(chunkBytes, known.size)), b(a.size());
  for (std::uint64_t done = 0; done < known.size; done += a.size()) {
    // The last chunk may be shorter: 100000 bytes are compared as 65536 and then 34464. The
    // buffers still hold old bytes after n, so the comparison must stop there.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(a.size(), known.size - done));
    // The other file was read whole before, so a failure here is this one's.
    if (!Files::ReadFully(other, known.start + done, std::span(a.data(), n)) ||
        !Files::ReadFully(f, start + done, std::span(b.data(), n)))
      return false;
    if (!std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin())) return false;
  }
  return true;
}

std::string ShownEngineName(const std::string& name) { return Names::Printable(name.data(), name.size()); }

// Shortens name to n characters, keeping a trailing number whole (STEP1 and
// STEP2 stay apart), else its first characters.
std::string Shorten(std::string_view name, std::size_t n) {
  if (name.size() <= n) return std::string(name);
  // Counts the digits at the end. For BIGDOR12 and n = 6 there are two, so the result is the first
  // four characters and the number: BIGD12.
  std::size_t digits = 0;
  while (digits < name.size() && name[name.size() - 1 - digits] >= '0' && name[name.size() - 1 - digits] <= '9') ++digits;
  // A number of n or more digits leaves no room for any other character, so the name is cut
  // plainly: A1234567 becomes A12345 for n = 6.
  if (digits == 0 || digits >= n) return std::string(name.substr(0, n));
  return std::string(name.substr(0, n - digits)) + std::string(name.substr(name.size() - digits));
}

// One WAD of the run, indexed by the names engines look up.
struct View {
  // Not owned: the Source must outlive the View.
  const Source* source = nullptr;
  std::unordered_map<std::string, std::size_t> texture;  // the first definition of each name
  std::unordered_map<std::string, std::uint32_t> lump;   // the last entry of each name outside the maps
  // These hold directory indexes like lump does, but only for the entries that the definitions
  // count as that kind; the last of a name wins.
  std::unordered_map<std::string, std::uint32_t> flat, patch, sprite;
  // Counts along the list of flats, not along the directory, so it can be compared with
  // Item::position when an animation's range is worked out.
  std::unordered_map<std::string, std::size_t> flatOrder;  // position among the flats
};

// Builds the indexes with two rules for duplicates: emplace leaves the first texture of a name in
// place, while assignment through [] lets the last lump win. Swapping the two would compare
// definitions that engines do not use.
View MakeView(const Source& s) {
  View v;
  v.source = &s;
  const Wad::Definitions& d = s.definitions;
  for (std::size_t i = 0; i < d.textures.size(); ++i) v.texture.emplace(Wad::EngineName(d.textures[i].name), i);
  // Lumps that belong to a map have a map number of 0 or more and are left out, so a patch lookup
  // never ends at one of them.
  for (std::uint32_t i = 0; i < s.layout.entries.size(); ++i)
    if (s.layout.entries[i].map < 0) v.lump[Wad::EngineName(s.layout.entries[i].name)] = i;
  // Both maps are overwritten together for a repeated name, so the entry and its position keep
  // describing the same flat.
  for (std::size_t k = 0; k < d.flats.size(); ++k) {
    std::string name = Wad::EngineName(s.layout.entries[d.flats[k]].name);
    v.flat[name] = d.flats[k];
    v.flatOrder[name] = k;
  }
  for (std::uint32_t i : d.patches) v.patch[Wad::EngineName(s.layout.entries[i].name)] = i;
  for (std::uint32_t i : d.sprites) v.sprite[Wad::EngineName(s.layout.entries[i].name)] = i;
  return v;
}

// The bytes (content number) that WAD `w` of the chain loads for a patch
// name: its own lump, else the WADs loaded before it. 0: none has it.
std::uint32_t PatchContent(const std::vector<View>& chain, std::size_t w, const std::string& name) {
  // Counts down from w to 0 without taking the unsigned index below zero: for w = 2 it visits 2, 1
  // and 0. WADs loaded after w are not asked. An empty lump also gives 0, as Read numbers only
  // lumps with bytes.
  for (std::size_t k = w + 1; k-- > 0;)
    if (auto it = chain[k].lump.find(name); it != chain[k].lump.end()) return chain[k].source->content[it->second];
  return 0;
}

// How texture a of WAD wa differs from texture b of WAD wb; "" when it does not.
std::string TextureDifference(const std::vector<View>& chain, std::size_t wa, const Wad::TextureDef& a, std::size_t wb,
                              const Wad::TextureDef& b) {
  // The checks go from the whole to the parts and stop at the first difference, so the text names
  // one cause even when there are several.
  const std::string& in = chain[wb].source->label;
  if (a.width != b.width || a.height != b.height)
    return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + ", " + std::to_string(b.width) + "x" +
           std::to_string(b.height) + " in " + in;
  if (a.patches.size() != b.patches.size())
    return std::to_string(a.patches.size()) + " patches, " + std::to_string(b.patches.size()) + " in " + in;
  // The patch counts are equal by now, so k is valid in both lists. Patches are compared in their
  // stored order, and the same patches in another order count as a difference.
  for (std::size_t k = 0; k < a.patches.size(); ++k) {
    const Wad::TexturePatch &p = a.patches[k], &q = b.patches[k];
    std::string pn = Wad::EngineName(p.name), qn = Wad::EngineName(q.name);
    std::string which = "patch " + std::to_string(k + 1) + " (" + ShownEngineName(pn) + ")";
    if (pn != qn) return "patch " + std::to_string(k + 1) + " is " + ShownEngineName(pn) + ", " + ShownEngineName(qn) + " in " + in;
    if (p.x != q.x || p.y != q.y)
      return which + " at " + std::to_string(p.x) + "," + std::to_string(p.y) + ", at " + std::to_string(q.x) + "," +
             std::to_string(q.y) + " in " + in;
    // The same patch name can load different bytes, since each texture looks from its own WAD down
    // the chain. A pwad that replaces only a patch lump thus changes a texture whose definition
    // equals the base's.
    if (PatchContent(chain, wa, pn) != PatchContent(chain, wb, qn)) return which + " has other bytes than in " + in;
  }
  return "";
}

// A list names a stored name exactly when the name has no bytes after its
// NUL and none that end a list's name or line.
bool Writable(const Wad::RawName& raw) {
  // A name that fills the whole array has no NUL, and n is then the array's size.
  std::size_t n = 0;
  while (n < raw.size() && raw[n] != '\0') ++n;
  if (n == 0) return false;
  // The list entry that Find writes carries only the n bytes before the NUL, so anything stored
  // after it would be lost there.
  for (std::size_t k = n; k < raw.size(); ++k)
    if (raw[k] != '\0') return false;
  // ListText puts = between the two names and ends each entry with a line feed, so such bytes
  // inside a name could not be told from the list's own marks.
  for (std::size_t k = 0; k < n; ++k)
    if (raw[k] == '=' || raw[k] == '\r' || raw[k] == '\n' || raw[k] == Files::endOfLine || raw[k] == 26) return false;
  return true;
}

// A clash as it is worked on.
struct Item {
  Clash clash;
  Wad::RawName raw{};     // the definition's stored name
  // An index into the definitions' list of textures, flats, patches or sprites, not into the
  // directory. Sorting and the animation ranges depend on it.
  std::size_t position;   // among the pwad's definitions of its kind
};

// The state that the steps of Find share. Chain must be complete, with the pwad last, before any
// method runs, and chain[b] and bases[b] must be the same WAD, because the comparisons use one
// index for both.
struct Finder {
  const Source& pwad;
  std::span<const Source> bases;
  std::vector<View> chain;  // the bases in load order, then the pwad
  std::vector<Item> items;
  std::unordered_set<std::string> used;                           // every name of every WAD, and every proposal
  std::unordered_map<std::string, std::vector<Wad::RawName>> spellings;  // the pwad's stored forms of each name

  const View& Pwad() const { return chain.back(); }

  // Appending can move the items in memory, so a pointer or reference to an Item taken before this
  // call must not be used after it.
  void AddClash(Kind kind, const Wad::RawName& raw, std::size_t position, std::string why) {
    Item item;
    item.clash.name = Wad::EngineName(raw);
    item.clash.kind = kind;
    item.clash.why = std::move(why);
    item.raw = raw;
    item.position = position;
    items.push_back(std::move(item));
  }

  // Gathers names from the directory, textures, patch names, maps, animations and switches, so
  // that a proposal cannot meet a name used in any of these places. It must run before Reason,
  // which reads spellings, and before Free, which reads used.
  void CollectNames() {
    for (const View& v : chain) {
      const Source& s = *v.source;
      // Told by address: the pwad's view is the last one in the chain.
      const bool isPwad = &v == &chain.back();
      auto note = [&](const Wad::RawName& raw) {
        std::string name = Wad::EngineName(raw);
        if (name.empty()) return;
        used.insert(name);
        // Base names are only reserved. Their spellings are not kept, because the list renames
        // names in the pwad alone.
        if (!isPwad) return;
        std::vector<Wad::RawName>& forms = spellings[name];
        // Each stored form is kept once, else the list would repeat its line for every place that
        // uses it.
        if (std::find(forms.begin(), forms.end(), raw) == forms.end()) forms.push_back(raw);
      };
      for (const Wad::Entry& e : s.layout.entries) note(e.name);
      for (const Wad::TextureDef& t : s.definitions.textures) note(t.name);
      for (const Wad::RawName& n : s.definitions.pnames) note(n);
      for (const Wad::RawName& n : s.definitions.mapNames) note(n);
      for (const Wad::AnimationDef& a : s.definitions.animations) note(a.first), note(a.last);
      for (const Wad::SwitchDef& w : s.definitions.switches) note(w.off), note(w.on);
    }
  }

  // Reports a texture at most once, against the first base in load order that defines it
  // differently. A name that no base defines is new and no clash.
  void CompareTextures() {
    const std::size_t pw = chain.size() - 1;
    const auto& textures = pwad.definitions.textures;
    for (std::size_t i = 0; i < textures.size(); ++i) {
      std::string name = Wad::EngineName(textures[i].name);
      // The lookup cannot fail, since MakeView filled the map from this same list.
      if (Pwad().texture.at(name) != i) continue;  // engines find the first of a name
      for (std::size_t b = 0; b < pw; ++b) {
        auto it = chain[b].texture.find(name);
        if (it == chain[b].texture.end()) continue;
        // Each side is passed with its own place in the chain, so its patches are looked up as its
        // own WAD would load them.
        std::string why = TextureDifference(chain, pw, textures[i], b, bases[b].definitions.textures[it->second]);
        if (!why.empty()) {
          AddClash(Kind::texture, textures[i].name, i, why);
          break;
        }
      }
    }
  }

  // One method for flats, patches and sprites. The map that byName selects must have been built
  // from the same list as entries, because at() throws for a missing name.
  void CompareLumps(Kind kind, const std::vector<std::uint32_t>& entries,
                    std::unordered_map<std::string, std::uint32_t> View::*byName) {
    const std::size_t pw = chain.size() - 1;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const Wad::Entry& e = pwad.layout.entries[entries[k]];
      std::string name = Wad::EngineName(e.name);
      if ((Pwad().*byName).at(name) != entries[k]) continue;  // engines load the last of a name
      for (std::size_t b = 0; b < pw; ++b) {
        auto it = (chain[b].*byName).find(name);
        // Content numbers stand for the bytes, so equal numbers settle the matter without reading
        // the files again. This holds only when both Sources were read with the same Contents.
        if (it == (chain[b].*byName).end() || bases[b].content[it->second] == pwad.content[entries[k]]) continue;
        const Wad::Entry& other = bases[b].layout.entries[it->second];
        std::string why = "other bytes than in " + bases[b].label;
        // The sizes are added only when they differ; with equal sizes they would explain nothing.
        if (other.end - other.start != e.end - e.start)
          why += " (" + std::to_string(e.end - e.start) + " bytes, " + std::to_string(other.end - other.start) + " there)";
        AddClash(kind, e.name, k, why);
        break;
      }
    }
  }

  // The WAD whose lump of that name engines use: the pwad's, else the last base's; nullptr: none has one.
  const Source* Effective(bool Wad::Definitions::*has) const {
    // Walks back from the pwad, so the WAD loaded last is asked first.
    for (std::size_t k = chain.size(); k-- > 0;)
      if (chain[k].source->definitions.*has) return chain[k].source;
    return nullptr;
  }

  // Why a clash cannot be renamed for vanilla engines; "" when it can.
  std::string Reason(const Item& item) const {
    const std::string& name = item.clash.name;
    const std::string shown = ShownEngineName(name);
    const std::string& pwadLabel = pwad.label;
    // One form that cannot be listed stops the whole name: renaming only the other forms would
    // leave two names where engines saw one.
    for (const Wad::RawName& raw : spellings.at(name))
      if (!Writable(raw))
        return "the pwad stores it as \"" + Names::Printable(raw.data(), raw.size()) +
               "\", which a replacement list cannot name exactly; rename it with a WAD editor";
    if (item.clash.kind == Kind::sprite)
      return "engines find sprite frames by the 4-letter names of a built-in table, so a renamed frame is never "
             "drawn; point the sprite to new frames with DEHACKED or DECORATE in the engines that read them";
    if (item.clash.kind == Kind::texture && Engines::IsSkyTexture(name))
      return "engines choose the sky texture by map number from the built-in names SKY1 to SKY4, so vanilla "
             "engines need " + shown + "; engines that read MAPINFO take a renamed sky from the map's sky1";
    if (item.clash.kind == Kind::flat && Engines::IsSkyFlat(name))
      return "engines mark sky ceilings and floors by the built-in name F_SKY1; engines that read MAPINFO take "
             "another sky flat from its skyflatname";
    // Skipped when the pwad has a SWITCHES lump of its own, since the lump in force is then in the
    // file being renamed. Otherwise the last base with such a lump decides, and the built-in list
    // counts only when no WAD of the chain has one.
    if (item.clash.kind == Kind::texture && !pwad.definitions.hasSwitches) {
      if (const Source* s = Effective(&Wad::Definitions::hasSwitches)) {
        for (const Wad::SwitchDef& w : s->definitions.switches)
          if (Wad::EngineName(w.off) == name || Wad::EngineName(w.on) == name)
            return "the SWITCHES lump of " + s->label + " names it, and renaming " + pwadLabel +
                   " does not change that lump; give " + pwadLabel +
                   " a SWITCHES lump that names the renamed pair (Boom-compatible engines)";
      } else if (Engines::IsBuiltInSwitch(name)) {
        return "with no SWITCHES lump, engines take their switches from a built-in list that names " + shown +
               ", so vanilla engines stop at start-up without it; a SWITCHES lump that names the renamed pair "
               "serves Boom-compatible engines";
      }
    }
    // Follows the same order as the switches: the pwad's own lump, the last base's, then the
    // built-in list. Only the two ends of an animation stop a renaming, as the names between them
    // do not occur in these lists.
    if ((item.clash.kind == Kind::texture || item.clash.kind == Kind::flat) && !pwad.definitions.hasAnimated) {
      const bool texture = item.clash.kind == Kind::texture;
      if (const Source* s = Effective(&Wad::Definitions::hasAnimated)) {
        // The texture flag must match as well, so a flat is not stopped by a texture animation
        // that happens to use its name.
        for (const Wad::AnimationDef& a : s->definitions.animations)
          if (a.texture == texture && (Wad::EngineName(a.first) == name || Wad::EngineName(a.last) == name))
            return "the ANIMATED lump of " + s->label + " names it as an end of an animation, and renaming " +
                   pwadLabel + " does not change that lump; give " + pwadLabel +
                   " an ANIMATED lump that names the renamed ends (Boom-compatible engines)";
      } else {
        for (const Engines::Animation& a : Engines::BuiltInAnimations())
          if (a.texture == texture && (a.first == name || a.last == name))
            return "with no ANIMATED lump, engines take their animations from a built-in list in which " + shown +
                   " is an end of " + std::string(a.first) + " to " + std::string(a.last) +
                   ", so vanilla engines lose the animation; an ANIMATED lump that names the renamed ends serves "
                   "Boom-compatible engines, ANIMDEFS the engines that read it";
      }
    }
    return "";
  }

  // Propose adds each name it gives to used, so a later group cannot receive the same one. Names
  // that engines look up themselves are refused even when no WAD contains them.
  bool Free(const std::string& name) const { return !used.contains(name) && !Engines::LookedUpByName(name); }
};

// Names renamed together, with one suffix.
struct Group {
  enum Shape { single, switchPair, range, mixed };
  Shape shape = single;
  std::vector<std::string> names;  // engine names, in the pwad's order
};

// Returns one stem for each name in the same order, which propose relies on when it matches them
// by index. A stem has at most stemLength characters, leaving room for the suffix.
std::vector<std::string> Stems(const Group& g) {
  std::vector<std::string> stems;
  if (g.shape == Group::switchPair) {
    // The first three characters stay whole because they tell SW1 from SW2: SW1BRCOM and SW2BRCOM
    // become SW1BRC and SW2BRC.
    for (const std::string& n : g.names) stems.push_back(n.substr(0, 3) + Shorten(std::string_view(n).substr(3), stemLength - 3));
    return stems;
  }
  if (g.shape == Group::range && g.names.size() > 1) {
    // The part they share is shortened and what tells them apart is kept, so their order stays.
    std::size_t common = g.names[0].size();
    std::size_t longestTail = 0;
    // Shrinks common to the prefix that all the names share. The first name is compared with
    // itself and changes nothing; limiting each comparison to common and to the name's size keeps
    // it inside both strings.
    for (const std::string& n : g.names)
      common = static_cast<std::size_t>(std::mismatch(n.begin(), n.begin() + static_cast<std::ptrdiff_t>(std::min(common, n.size())),
                                                      g.names[0].begin()).first - n.begin());
    for (const std::string& n : g.names) longestTail = std::max(longestTail, n.size() - common);
    // With no shared start, or with a tail of six characters or more, this way does not fit and
    // each name is shortened by itself below.
    if (common > 0 && longestTail < stemLength) {
      // Leaves room for the longest tail. SLADRIP1 and SLADRIP3 share seven characters and have
      // tails of one, so five are kept and the stems are SLADR1 and SLADR3.
      std::size_t head = std::min(common, stemLength - longestTail);
      for (const std::string& n : g.names) stems.push_back(n.substr(0, head) + n.substr(common));
      return stems;
    }
  }
  // Names shortened one by one may end in equal stems. No suffix can tell those apart, so propose
  // then gives up the whole group.
  for (const std::string& n : g.names) stems.push_back(Shorten(n, stemLength));
  return stems;
}

// The suffixes tried in turn: "_A" to "_Z", "_0" to "_9", then "A0" to "Z9".
std::vector<std::string> Suffixes() {
  // There are 26 + 10 + 260 = 296 suffixes, and a group for which all of them fail gets a reason
  // instead of a name.
  std::vector<std::string> all;
  const std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", digits = "0123456789";
  for (char c : letters) all.push_back(std::string("_") + c);
  for (char c : digits) all.push_back(std::string("_") + c);
  for (char l : letters)
    for (char d : digits) all.push_back(std::string() + l + d);
  return all;
}

// Depends on the order in which Kind declares its values. That order decides which kind's names
// are proposed first, and also the order of the clashes in the result.
std::size_t KindOrder(Kind k) { return static_cast<std::size_t>(k); }

}  // namespace

std::string_view KindText(Kind kind) {
  switch (kind) {
    case Kind::texture: return "texture";
    case Kind::flat: return "flat";
    case Kind::patch: return "patch";
    case Kind::sprite: return "sprite frame";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

// Sprite frames fall under the plain lump names, so the keeps function of Find accepts or drops
// them with the class lumps.
Wad::NameClass ClassOf(Kind kind) {
  switch (kind) {
    case Kind::texture: return Wad::NameClass::textures;
    case Kind::flat: return Wad::NameClass::flats;
    case Kind::patch: return Wad::NameClass::patches;
    case Kind::sprite: return Wad::NameClass::lumps;
  }
  return Wad::NameClass::none;
}

// Returns false when reading fails. A file that is no WAD but reads without error gives true, with
// no content numbers and no place in contents.files. Otherwise contents keeps a pointer to f and
// reads from it again while later WADs are compared, so f must stay open that long.
bool Read(Files::File& f, std::uint64_t size, Contents& contents, Source& source) {
  source.layout = Wad::Layout{};
  source.definitions = Wad::Definitions{};
  source.content.clear();
  if (!Wad::Read(f, size, source.layout)) return f.status == Files::FileStatus::ok;
  if (!Wad::ReadDefinitions(f, source.layout, source.definitions)) return false;
  // Taken before the file is appended, so it is the index the file is about to get.
  const std::size_t file = contents.files.size();
  contents.files.push_back(&f);
  // 0 marks an entry without a number, which is what map lumps and empty lumps keep. The numbering
  // in contents.next must therefore start above 0.
  source.content.assign(source.layout.entries.size(), 0);
  std::vector<std::uint8_t> buffer(chunkBytes);
  for (std::size_t i = 0; i < source.layout.entries.size(); ++i) {
    const Wad::Entry& e = source.layout.entries[i];
    if (e.map >= 0 || e.end <= e.start) continue;
    const std::uint64_t length = e.end - e.start;
    // The FNV-1a offset basis for 64 bits, fresh for each lump.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (std::uint64_t done = 0; done < length; done += buffer.size()) {
      std::span<std::uint8_t> part(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done)));
      if (!Files::ReadFully(f, e.start + done, part)) return false;
      hash = Hash(hash, part);
    }
    // Mixing in the length spreads lumps that share a hash but not a size. Different sizes can
    // still meet under one key, so the size is compared again below.
    std::vector<Contents::Known>& same = contents.byHash[hash ^ (length * 0x9E3779B97F4A7C15ull)];
    for (const Contents::Known& k : same) {
      if (k.size != length) continue;
      if (SameBytes(contents, k, f, e.start)) {
        source.content[i] = k.number;
        break;
      }
      // A false answer with a good status only means other bytes, and the search goes on. With a
      // bad status the lump could wrongly be taken for new, so reading ends here.
      if (f.status != Files::FileStatus::ok) return false;
    }
    // No equal lump is known yet, so this one becomes the sample that later lumps are compared
    // with. If it gets number 7, an equal lump in a later WAD gets 7 too.
    if (source.content[i] == 0) {
      same.push_back({file, e.start, length, contents.next});
      source.content[i] = contents.next++;
    }
  }
  return true;
}

// The bases must come in load order. Keeps tells which classes of names may be renamed, and
// clashes of other classes are dropped. Each clash returned carries a reason or a proposal, and
// the entries follow the order in which the names were given.
Result Find(const Source& pwad, std::span<const Source> bases, const std::function<bool(Wad::NameClass)>& keeps) {
  Finder f{pwad, bases, {}, {}, {}, {}};
  for (const Source& b : bases) f.chain.push_back(MakeView(b));
  f.chain.push_back(MakeView(pwad));
  f.CollectNames();
  f.CompareTextures();
  f.CompareLumps(Kind::flat, pwad.definitions.flats, &View::flat);
  f.CompareLumps(Kind::patch, pwad.definitions.patches, &View::patch);
  f.CompareLumps(Kind::sprite, pwad.definitions.sprites, &View::sprite);
  // Done before the reasons are worked out, so a clash that is not to be renamed cannot stop
  // another kind of the same name.
  std::erase_if(f.items, [&](const Item& i) { return !keeps(ClassOf(i.clash.kind)); });
  for (Item& i : f.items) i.clash.reason = f.Reason(i);

  // The names renamed, each once whatever its kinds: one list entry renames all of them.
  std::vector<std::string> order;
  // The first reason found for each name. It is carried to the name's other kinds, because a list
  // entry cannot rename the flat and spare the texture of the same name.
  std::unordered_map<std::string, std::string> reasonOf;
  for (const Item& i : f.items) {
    if (std::find(order.begin(), order.end(), i.clash.name) == order.end()) order.push_back(i.clash.name);
    if (!i.clash.reason.empty() && !reasonOf.contains(i.clash.name))
      reasonOf[i.clash.name] = "as a " + std::string(KindText(i.clash.kind)) + ", " + i.clash.reason;
  }
  for (Item& i : f.items)
    if (i.clash.reason.empty() && reasonOf.contains(i.clash.name)) i.clash.reason = reasonOf[i.clash.name];

  // A switch's other texture goes with it, and the other's reason stops both.
  const auto& textures = pwad.definitions.textures;
  // Pairs come from the pwad's SWITCHES definitions and from textures whose names differ only in
  // SW1 and SW2. One pair may come from both; the groupOf test below lets it form only one group.
  std::vector<std::pair<std::string, std::string>> pairs;
  if (keeps(Wad::NameClass::textures)) {
    for (const Wad::SwitchDef& w : pwad.definitions.switches) pairs.emplace_back(Wad::EngineName(w.off), Wad::EngineName(w.on));
    for (const Wad::TextureDef& t : textures) {
      std::string name = Wad::EngineName(t.name);
      if (name.starts_with("SW1") && name.size() > 3 && f.Pwad().texture.contains("SW2" + name.substr(3)))
        pairs.emplace_back(name, "SW2" + name.substr(3));
    }
  }
  // The pointer is good only until items grows or is sorted.
  auto itemOf = [&](const std::string& name, Kind kind) -> Item* {
    for (Item& i : f.items)
      if (i.clash.name == name && i.clash.kind == kind) return &i;
    return nullptr;
  };
  std::map<std::string, std::size_t> groupOf;  // name -> index into groups
  std::vector<Group> groups;
  for (auto [a, b] : pairs) {
    Item *ia = itemOf(a, Kind::texture), *ib = itemOf(b, Kind::texture);
    // Neither texture clashes, so the switch keeps both names.
    if (ia == nullptr && ib == nullptr) continue;
    if (ia == nullptr || ib == nullptr) {
      // One texture clashes and the other does not. The other is added as a clash of its own so
      // both can take one suffix, unless the first must stay or the pwad does not define the
      // other.
      Item* known = ia != nullptr ? ia : ib;
      const std::string& other = ia != nullptr ? b : a;
      if (!known->clash.reason.empty() || !f.Pwad().texture.contains(other)) continue;
      f.AddClash(Kind::texture, textures[f.Pwad().texture.at(other)].name, f.Pwad().texture.at(other),
                 "the other texture of the switch " + ShownEngineName(known->clash.name));
      Item& added = f.items.back();
      added.clash.reason = f.Reason(added);
      // AddClash may have moved the items, so both pointers are looked up again.
      ia = itemOf(a, Kind::texture), ib = itemOf(b, Kind::texture);
    }
    // When just one of the two has a reason, the other inherits it. When both have one, each keeps
    // its own.
    if (!ia->clash.reason.empty() || !ib->clash.reason.empty()) {
      Item* stopped = ia->clash.reason.empty() ? ia : ib;
      const Item* stopping = ia->clash.reason.empty() ? ib : ia;
      if (stopped->clash.reason.empty())
        stopped->clash.reason = "its switch partner " + ShownEngineName(stopping->clash.name) + " cannot be renamed: " +
                                stopping->clash.reason;
      continue;
    }
    // A name belongs to one group at most, and the first pair that claims it wins.
    if (groupOf.contains(a) || groupOf.contains(b)) continue;
    // The size before the append is the index the new group will have.
    groupOf[a] = groupOf[b] = groups.size();
    groups.push_back({Group::switchPair, {a, b}});
  }

  // The members of one animation that are renamed get one suffix, so their new names keep their order.
  std::vector<Wad::AnimationDef> builtIn;
  const Source* animated = f.Effective(&Wad::Definitions::hasAnimated);
  if (animated == nullptr) {
    // Brings the built-in list into the form of an ANIMATED lump's definitions, so one loop serves
    // both.
    for (const Engines::Animation& a : Engines::BuiltInAnimations()) {
      Wad::AnimationDef d;
      d.texture = a.texture;
      std::copy(a.first.begin(), a.first.end(), d.first.begin());
      std::copy(a.last.begin(), a.last.end(), d.last.begin());
      builtIn.push_back(d);
    }
  }
  for (const Wad::AnimationDef& a : animated != nullptr ? animated->definitions.animations : builtIn) {
    // Both maps give positions counted like Item::position, so the ends of the animation can be
    // compared with the items directly.
    const auto& positions = a.texture ? f.Pwad().texture : f.Pwad().flatOrder;
    auto first = positions.find(Wad::EngineName(a.first)), last = positions.find(Wad::EngineName(a.last));
    // An animation with an end missing from the pwad, or with its ends in reverse order, spans no
    // range here.
    if (first == positions.end() || last == positions.end() || first->second > last->second) continue;
    Group g{Group::range, {}};
    // Both ends are included: with ends at 10 and 12, clashes at 10, 11 and 12 join. Names that
    // must stay, or that already go with a switch, are left out.
    for (const Item& i : f.items)
      if (i.clash.kind == (a.texture ? Kind::texture : Kind::flat) && i.clash.reason.empty() &&
          i.position >= first->second && i.position <= last->second && !groupOf.contains(i.clash.name))
        g.names.push_back(i.clash.name);
    // A lone member has no order to keep and is named as a single below.
    if (g.names.size() < 2) continue;
    // Switch partners were appended late, so the items are not in position order at this point,
    // while Stems and the new names must follow the pwad's.
    std::sort(g.names.begin(), g.names.end(), [&](const std::string& x, const std::string& y) {
      return positions.at(x) < positions.at(y);
    });
    for (const std::string& n : g.names) groupOf[n] = groups.size();
    groups.push_back(std::move(g));
  }

  // Moves the added switch partners to their proper places. It must come after the last use of
  // itemOf, since sorting changes which item a pointer refers to. The patch step below sees only
  // proposals already made, so the order of the kinds matters to it.
  std::stable_sort(f.items.begin(), f.items.end(), [](const Item& x, const Item& y) {
    return KindOrder(x.clash.kind) != KindOrder(y.clash.kind) ? KindOrder(x.clash.kind) < KindOrder(y.clash.kind)
                                                              : x.position < y.position;
  });

  // New names, group by group in the pwad's order.
  std::unordered_map<std::string, std::string> proposal;
  const std::vector<std::string> suffixes = Suffixes();
  std::vector<std::string> entriesOrder;
  // Looks for one suffix that suits the whole group and takes all the names or none. STEP1 alone
  // becomes STEP1_A if that is free, else STEP1_B, and so on.
  auto propose = [&](const Group& g) {
    std::vector<std::string> stems = Stems(g);
    for (const std::string& suffix : suffixes) {
      std::vector<std::string> names;
      for (const std::string& stem : stems) names.push_back(stem + suffix);
      bool free = std::all_of(names.begin(), names.end(), [&](const std::string& n) { return f.Free(n); });
      // Sorting brings equal names together for the check. It is done on a copy, because names
      // must stay in step with g.names.
      std::vector<std::string> sorted = names;
      std::sort(sorted.begin(), sorted.end());
      if (!free || std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) continue;
      for (std::size_t k = 0; k < names.size(); ++k) {
        proposal[g.names[k]] = names[k];
        f.used.insert(names[k]);
        entriesOrder.push_back(g.names[k]);
      }
      return;
    }
    // All the suffixes failed. The loop that builds the result copies this reason to the clashes.
    for (const std::string& n : g.names) reasonOf[n] = "no unused name of 8 characters is left for its stem";
  };
  // How many of the pwad's textures use each patch.
  std::unordered_map<std::string, std::vector<std::size_t>> users;
  for (std::size_t t = 0; t < textures.size(); ++t)
    for (const Wad::TexturePatch& p : textures[t].patches) {
      std::vector<std::size_t>& u = users[Wad::EngineName(p.name)];
      // Textures are visited in rising order, so looking at the last one noted is enough to count
      // a texture once, however often it uses the patch.
      if (u.empty() || u.back() != t) u.push_back(t);
    }
  std::unordered_set<std::string> done;
  for (const Item& i : f.items) {
    const std::string& name = i.clash.name;
    // A name that clashes as several kinds appears several times, and its first appearance decides
    // for all.
    if (!i.clash.reason.empty() || done.contains(name)) continue;
    done.insert(name);
    if (auto g = groupOf.find(name); g != groupOf.end()) {
      // The whole group is settled at its first member, so the later members must not be proposed
      // again.
      for (const std::string& n : groups[g->second].names) done.insert(n);
      propose(groups[g->second]);
      continue;
    }
    // A patch that one renamed texture alone uses takes that texture's new name.
    if (i.clash.kind == Kind::patch) {
      auto u = users.find(name);
      if (u != users.end() && u->second.size() == 1) {
        std::string texture = Wad::EngineName(textures[u->second[0]].name);
        if (texture != name && proposal.contains(texture) && !f.Pwad().patch.contains(texture) &&
            !f.Pwad().texture.contains(name)) {
          proposal[name] = proposal[texture];
          entriesOrder.push_back(name);
          continue;
        }
      }
    }
    propose({Group::single, {name}});
  }

  Result result;
  for (Item& i : f.items) {
    // Catches the names for which propose found nothing free; the other reasons were set earlier.
    if (i.clash.reason.empty() && reasonOf.contains(i.clash.name)) i.clash.reason = reasonOf[i.clash.name];
    if (i.clash.reason.empty()) i.clash.proposal = proposal[i.clash.name];
    result.clashes.push_back(i.clash);
  }
  for (const std::string& name : entriesOrder) {
    if (reasonOf.contains(name)) continue;
    // The list matches stored forms, so a name the pwad stores in two forms gets two lines with
    // the same new name.
    for (const Wad::RawName& raw : f.spellings.at(name)) {
      std::size_t n = 0;
      while (n < raw.size() && raw[n] != '\0') ++n;
      result.entries.push_back({std::string(raw.data(), n), proposal[name]});
    }
  }
  return result;
}

// Writes one line for each entry, for example STEP1=STEP1_A. with the closing dot. No escaping is
// needed because Reason stops the names that Writable refuses.
std::string ListText(const Result& result) {
  std::string text;
  for (const Entry& e : result.entries) text += e.from + "=" + e.to + ".\n";
  return text;
}

}  // namespace Clashes
