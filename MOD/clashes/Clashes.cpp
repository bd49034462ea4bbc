// SPDX-License-Identifier: GPL-2.0-or-later
// Finding the names a pwad and its bases define differently.
#include "clashes/Clashes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <unordered_set>

#include "Characters.h"
#include "checks/Engines.h"
#include "names/Names.h"
#include "text/Text.h"

namespace Clashes {

using Resources::Key;

std::string KeyText(Key key) {
  char bytes[8];
  std::memcpy(bytes, &key, sizeof bytes);
  return std::string(bytes, strnlen(bytes, sizeof bytes));
}

Key KeyOfText(const std::string& text) {
  std::uint8_t bytes[8] = {};
  std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), 8));
  return Names::KeyOf(bytes);
}

void AddNames(const Source& source, std::unordered_set<Key>& used) {
  const Resources::Definitions& d = source.defs;
  for (const Resources::Lump& l : d.lumps) used.insert(l.name);
  for (const Wad::Entry& e : source.layout.entries) used.insert(Names::EngineKey(reinterpret_cast<const std::uint8_t*>(e.name.data())));
  for (const Resources::Texture& t : d.textures) used.insert(t.name);
  for (Key k : d.pnames) used.insert(k);
  for (const Resources::Use& u : d.uses) used.insert(u.name);
  for (const Resources::Animation& a : d.animations) used.insert(a.first), used.insert(a.last);
  for (const Resources::Switch& w : d.switches) used.insert(w.off), used.insert(w.on);
  used.insert(source.textNames.begin(), source.textNames.end());
}

namespace {

using RawName = std::array<char, 8>;

std::string Shown(Key key) { return Resources::NameText(key); }

// A name of a text lump as engines compare it; 0 for one of more than 8
// characters, which no list can name.
Key TextKey(std::string_view value) {
  if (value.empty() || value.size() > 8) return 0;
  std::uint8_t bytes[8] = {};
  std::memcpy(bytes, value.data(), value.size());
  return Names::EngineKey(bytes);
}

// One WAD of the run, indexed by the names engines look up.
struct View {
  const Source* source = nullptr;
  std::unordered_map<Key, std::size_t> texture;  // the first definition of each name in TEXTURE1/2
  std::unordered_map<Key, const Resources::Lump*> lump, flat, patch, sprite;  // the last lump of each name
  // The last TEXTURES definition of each name, as an index into
  // source->textDefinitions: engines of the ZDoom family find the latest
  // definition of a name first, and read a WAD's TEXTURES after its TEXTURE1/2
  // and its flats, so it is the one in force over those of the same name.
  std::unordered_map<Key, std::size_t> textTexture, textFlat;
  // The place of each texture and flat among the WAD's own: TEXTURE1/2's and
  // the flat lumps in their order, then those that only TEXTURES defines.
  std::unordered_map<Key, std::size_t> texturePosition, flatPosition;
  // The WADs it is loaded over: the first `over` of the chain (a base: those
  // before it; a pwad: the bases alone).
  std::size_t over = 0;
  // For a pwad named before the one searched: what its list renames, which
  // it no longer defines under the old name.
  const std::unordered_map<Key, std::string>* renamed = nullptr;
  // An archive's texture images (textures/, hires/), the last of each name,
  // and the names of the textures made of patches, which such an image replaces.
  std::unordered_map<Key, const Resources::Lump*> image;
  std::unordered_map<Key, std::size_t> patched;
};

View MakeView(const Source& s, std::size_t over) {
  View v;
  v.source = &s;
  v.over = over;
  const Resources::Definitions& d = s.defs;
  for (std::size_t i = 0; i < d.textures.size(); ++i) v.texture.emplace(d.textures[i].name, i);
  std::unordered_set<Key> pnames(d.pnames.begin(), d.pnames.end());
  for (std::size_t i = 0; i < s.textDefinitions.size(); ++i) {
    const Text::Definition& def = s.textDefinitions[i];
    if (def.nameClass == Wad::NameClass::textures) v.textTexture[TextKey(def.name)] = i;
    else if (def.nameClass == Wad::NameClass::flats) v.textFlat[TextKey(def.name)] = i;
    for (const Text::Piece& piece : def.pieces) pnames.insert(TextKey(piece.name));
  }
  for (const Resources::Lump& l : d.lumps) {
    v.lump[l.name] = &l;
    // A patch is a lump that PNAMES or a TEXTURES definition names, or one between P_START and P_END.
    if (pnames.contains(l.name) || s.layout.entries.at(l.entry).nameClass == Wad::NameClass::patches) v.patch[l.name] = &l;
    if (s.layout.entries.at(l.entry).nameClass == Wad::NameClass::textures) v.image[l.name] = &l;
  }
  for (std::size_t k = 0; k < d.flats.size(); ++k) {
    v.flat[d.flats[k].name] = &d.flats[k];
    v.flatPosition[d.flats[k].name] = k;
  }
  for (const Resources::Lump& l : d.sprites) v.sprite[l.name] = &l;
  v.texturePosition = v.texture;
  v.patched = v.texture;
  v.patched.insert(v.textTexture.begin(), v.textTexture.end());
  for (std::size_t i = 0; i < s.textDefinitions.size(); ++i) {
    const Text::Definition& def = s.textDefinitions[i];
    if (def.nameClass == Wad::NameClass::textures) v.texturePosition.emplace(TextKey(def.name), d.textures.size() + i);
    else if (def.nameClass == Wad::NameClass::flats) v.flatPosition.emplace(TextKey(def.name), d.flats.size() + i);
  }
  return v;
}

// The bytes that WAD `w` of the chain loads for a patch name: its own lump,
// else that of the WADs it is loaded over. size 0: none has it.
Resources::Content PatchContent(const std::vector<View>& chain, std::size_t w, Key name) {
  if (auto it = chain[w].lump.find(name); it != chain[w].lump.end()) return Resources::ContentOf(*it->second);
  for (std::size_t k = chain[w].over; k-- > 0;)
    if (auto it = chain[k].lump.find(name); it != chain[k].lump.end()) return Resources::ContentOf(*it->second);
  return {};
}

Key PatchName(const Resources::Definitions& d, const Resources::TexturePatch& p) {
  return p.pname >= 0 && static_cast<std::size_t>(p.pname) < d.pnames.size() ? d.pnames[static_cast<std::size_t>(p.pname)] : 0;
}

// A texture or flat as engines build it, from TEXTURE1/2 or from TEXTURES:
// one form, so that either may be compared with either.
struct Drawn {
  struct Piece {
    Key key = 0;       // 0: a name no 8-byte key holds (TEXTURES may give longer ones)
    std::string name;  // as written, for those
    std::int64_t x = 0, y = 0;
    std::string properties;
  };
  std::int64_t width = 0, height = 0;
  std::string xScale = "1", yScale = "1", properties;  // TEXTURE1/2: unscaled, no properties
  std::vector<Piece> pieces;
};

Drawn DrawnOf(const Resources::Definitions& d, const Resources::Texture& t) {
  Drawn drawn;
  drawn.width = t.width;
  drawn.height = t.height;
  for (const Resources::TexturePatch& p : t.patches) drawn.pieces.push_back({PatchName(d, p), "", p.x, p.y, ""});
  return drawn;
}

Drawn DrawnOf(const Text::Definition& def) {
  Drawn drawn{def.width, def.height, def.xScale, def.yScale, def.properties, {}};
  for (const Text::Piece& p : def.pieces) drawn.pieces.push_back({TextKey(p.name), p.name, p.x, p.y, p.properties});
  return drawn;
}

bool SamePiece(const Drawn::Piece& a, const Drawn::Piece& b) {
  return a.key != 0 || b.key != 0 ? a.key == b.key : Text::SameName(a.name, b.name);
}

std::string Shown(const Drawn::Piece& p) { return p.key != 0 ? Shown(p.key) : Names::Printable(p.name.data(), p.name.size()); }

// How texture a of WAD wa differs from texture b of WAD wb; "" when it does not.
std::string TextureDifference(const std::vector<View>& chain, std::size_t wa, const Drawn& a, std::size_t wb,
                              const Drawn& b) {
  const std::string& in = chain[wb].source->label;
  if (a.width != b.width || a.height != b.height)
    return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + ", " + std::to_string(b.width) + "x" +
           std::to_string(b.height) + " in " + in;
  if (a.xScale != b.xScale || a.yScale != b.yScale)
    return "scale " + a.xScale + "x" + a.yScale + ", " + b.xScale + "x" + b.yScale + " in " + in;
  if (a.properties != b.properties) return "properties {" + a.properties + "}, {" + b.properties + "} in " + in;
  if (a.pieces.size() != b.pieces.size())
    return std::to_string(a.pieces.size()) + " patches, " + std::to_string(b.pieces.size()) + " in " + in;
  for (std::size_t k = 0; k < a.pieces.size(); ++k) {
    const Drawn::Piece &p = a.pieces[k], &q = b.pieces[k];
    std::string which = "patch " + std::to_string(k + 1) + " (" + Shown(p) + ")";
    if (!SamePiece(p, q)) return "patch " + std::to_string(k + 1) + " is " + Shown(p) + ", " + Shown(q) + " in " + in;
    if (p.x != q.x || p.y != q.y)
      return which + " at " + std::to_string(p.x) + "," + std::to_string(p.y) + ", at " + std::to_string(q.x) + "," +
             std::to_string(q.y) + " in " + in;
    if (p.properties != q.properties)
      return which + " properties {" + p.properties + "}, {" + q.properties + "} in " + in;
    if (p.key != 0 && !(PatchContent(chain, wa, p.key) == PatchContent(chain, wb, q.key)))
      return which + " has other bytes than in " + in;
  }
  return "";
}

// A list names a stored name when the name has no byte that ends a list's
// name or line. Bytes after its NUL do not count: the fields mode matches a
// field by the name before them, as engines read it.
bool Writable(const RawName& raw) {
  std::size_t n = strnlen(raw.data(), raw.size());
  if (n == 0) return false;
  for (std::size_t k = 0; k < n; ++k)
    if (raw[k] == '=' || raw[k] == '\r' || raw[k] == '\n' || raw[k] == Characters::endOfLine || raw[k] == Characters::ctrlZ)
      return false;
  return true;
}

struct Finder {
  const Source& pwad;
  std::span<const Source> bases;
  std::vector<View> chain;  // the bases in load order, the pwads named before the pwad, then the pwad
  std::vector<Found> items;
  std::unordered_set<Key> used;  // every name of every WAD, and every proposal
  std::function<bool(Wad::NameClass)> keeps;

  const View& Pwad() const { return chain.back(); }

  // Whether WAD w of the chain no longer defines the name: a pwad named
  // before renames it.
  bool Gone(std::size_t w, Key name) const { return chain[w].renamed != nullptr && chain[w].renamed->contains(name); }

  // Whether the pwad and pwad w (named before it) define the name alike in
  // every kind a list renames: both the same, or neither.
  bool SameDefinitions(std::size_t w, Key name) const {
    const std::size_t pw = chain.size() - 1;
    auto sameLump = [&](std::unordered_map<Key, const Resources::Lump*> View::*byName) {
      auto a = (Pwad().*byName).find(name), b = (chain[w].*byName).find(name);
      if (a == (Pwad().*byName).end() || b == (chain[w].*byName).end()) return a == (Pwad().*byName).end() && b == (chain[w].*byName).end();
      return Resources::ContentOf(*a->second) == Resources::ContentOf(*b->second);
    };
    if (keeps(Wad::NameClass::textures)) {
      Drawn own, theirs;
      const bool a = TextureIn(pw, name, own), b = TextureIn(w, name, theirs);
      if (a != b || (a && !TextureDifference(chain, pw, own, w, theirs).empty())) return false;
    }
    if (keeps(Wad::NameClass::flats)) {
      auto a = Pwad().textFlat.find(name), b = chain[w].textFlat.find(name);
      if ((a == Pwad().textFlat.end()) != (b == chain[w].textFlat.end())) return false;
      if (a != Pwad().textFlat.end()) {
        if (!TextureDifference(chain, pw, DrawnOf(pwad.textDefinitions[a->second]), w,
                               DrawnOf(chain[w].source->textDefinitions[b->second]))
                 .empty())
          return false;
      } else if (!sameLump(&View::flat)) {
        return false;
      }
    }
    return (!keeps(Wad::NameClass::patches) || sameLump(&View::patch)) &&
           (!keeps(Wad::NameClass::lumps) || sameLump(&View::sprite));
  }

  // The new name that a pwad named before gives the same resource, or "".
  std::string Identical(Key name) const {
    for (std::size_t w = bases.size(); w + 1 < chain.size(); ++w)
      if (Gone(w, name) && SameDefinitions(w, name)) return chain[w].renamed->at(name);
    return "";
  }

  void AddClash(Kind kind, Key key, std::size_t position, std::string why) {
    Found item;
    item.clash.name = KeyText(key);
    item.clash.kind = kind;
    item.clash.why = std::move(why);
    item.key = key;
    item.position = position;
    item.sameAs = Identical(key);
    items.push_back(std::move(item));
  }

  void CollectNames() {
    for (const View& v : chain) AddNames(*v.source, used);
  }

  // The texture of that name that WAD w uses, in the one form; false when it has none.
  bool TextureIn(std::size_t w, Key name, Drawn& drawn) const {
    const View& v = chain[w];
    if (auto t = v.textTexture.find(name); t != v.textTexture.end()) {
      drawn = DrawnOf(v.source->textDefinitions[t->second]);
      return true;
    }
    if (auto t = v.texture.find(name); t != v.texture.end()) {
      drawn = DrawnOf(v.source->defs, v.source->defs.textures[t->second]);
      return true;
    }
    return false;
  }

  // The pwad's textures in its order, each against each base's of the name.
  void CompareTextures() {
    const std::size_t pw = chain.size() - 1;
    std::vector<std::pair<std::size_t, Key>> mine;  // position, name
    for (const auto& [name, position] : Pwad().texturePosition) mine.emplace_back(position, name);
    std::sort(mine.begin(), mine.end());
    Drawn own, theirs;
    for (const auto& [position, name] : mine) {
      TextureIn(pw, name, own);
      for (std::size_t b = 0; b < pw; ++b) {
        if (Gone(b, name)) continue;
        if (!TextureIn(b, name, theirs)) {
          if (!chain[b].image.contains(name)) continue;
          AddClash(Kind::texture, name, position, "a texture of patches, an image in " + chain[b].source->label);
          break;
        }
        std::string why = TextureDifference(chain, pw, own, b, theirs);
        if (!why.empty()) {
          AddClash(Kind::texture, name, position, why);
          break;
        }
      }
    }
  }

  // The flats of the pwad that a TEXTURES definition gives, against each base's
  // flat of the name: a definition with a definition, in the terms of textures.
  // A flat lump holds an image of its own, which cannot be set beside the
  // pieces of a definition, so a definition and a lump of one name are told
  // as a clash whatever they draw.
  void CompareDefinedFlats() {
    const std::size_t pw = chain.size() - 1;
    std::vector<std::pair<std::size_t, Key>> mine;
    for (const auto& [name, index] : Pwad().textFlat) mine.emplace_back(Pwad().flatPosition.at(name), name);
    std::sort(mine.begin(), mine.end());
    for (const auto& [position, name] : mine) {
      const Drawn own = DrawnOf(pwad.textDefinitions[Pwad().textFlat.at(name)]);
      for (std::size_t b = 0; b < pw; ++b) {
        std::string why;
        if (Gone(b, name))
          continue;
        else if (auto t = chain[b].textFlat.find(name); t != chain[b].textFlat.end())
          why = TextureDifference(chain, pw, own, b, DrawnOf(chain[b].source->textDefinitions[t->second]));
        else if (chain[b].flat.contains(name))
          why = "defined in TEXTURES, a flat lump in " + chain[b].source->label;
        else
          continue;
        if (!why.empty()) {
          AddClash(Kind::flat, name, position, why);
          break;
        }
      }
    }
  }

  // The lumps of a kind, by their bytes. defined: for flats, the names whose
  // TEXTURES definition is in force over the lump (CompareDefinedFlats
  // compares the pwad's; a base's one is no lump to compare with); for
  // texture images, the textures made of patches. first: the place of the
  // first lump among the pwad's of its kind.
  void CompareLumps(Kind kind, std::unordered_map<Key, const Resources::Lump*> View::*byName,
                    std::unordered_map<Key, std::size_t> View::*defined = nullptr, std::size_t first = 0) {
    const std::size_t pw = chain.size() - 1;
    std::vector<const Resources::Lump*> mine;
    for (const auto& [key, lump] : Pwad().*byName) mine.push_back(lump);
    std::sort(mine.begin(), mine.end(), [](const Resources::Lump* x, const Resources::Lump* y) { return x->entry < y->entry; });
    for (std::size_t k = 0; k < mine.size(); ++k) {
      const Resources::Lump& l = *mine[k];
      if (defined != nullptr && (Pwad().*defined).contains(l.name)) continue;
      for (std::size_t b = 0; b < pw; ++b) {
        if (Gone(b, l.name)) continue;
        if (defined != nullptr && (chain[b].*defined).contains(l.name)) {
          AddClash(kind, l.name, first + k,
                   (kind == Kind::flat ? "a flat lump, defined in TEXTURES in " : "an image, a texture of patches in ") +
                       chain[b].source->label);
          break;
        }
        auto it = (chain[b].*byName).find(l.name);
        if (it == (chain[b].*byName).end()) continue;
        const Resources::Content mineContent = Resources::ContentOf(l), there = Resources::ContentOf(*it->second);
        if (there == mineContent) continue;
        std::string why = "other bytes than in " + chain[b].source->label;
        if (there.size != mineContent.size)
          why += " (" + std::to_string(mineContent.size) + " bytes, " + std::to_string(there.size) + " there)";
        AddClash(kind, l.name, first + k, why);
        break;
      }
    }
  }

  // The WAD whose lump of that kind engines use: the pwad's, else the last base's; nullptr: none has one.
  const Source* Effective(bool Resources::Definitions::*has) const {
    if (pwad.defs.*has) return &pwad;
    for (std::size_t k = bases.size(); k-- > 0;)
      if (bases[k].defs.*has) return &bases[k];
    return nullptr;
  }

  // Why a clash cannot be renamed for vanilla engines; "" when it can.
  std::string Reason(const Found& item) const {
    const Key key = item.key;
    const std::string name = KeyText(key), shown = Shown(key);
    const std::string& pwadLabel = pwad.label;
    if (auto forms = pwad.spellings.find(key); forms != pwad.spellings.end())
      for (const RawName& raw : forms->second)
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
    if (item.clash.kind == Kind::texture && !pwad.defs.hasSwitches) {
      if (const Source* s = Effective(&Resources::Definitions::hasSwitches)) {
        for (const Resources::Switch& w : s->defs.switches)
          if (w.off == key || w.on == key)
            return "the SWITCHES lump of " + s->label + " names it, and renaming " + pwadLabel +
                   " does not change that lump; give " + pwadLabel +
                   " a SWITCHES lump that names the renamed pair (Boom-compatible engines)";
      } else if (Engines::IsBuiltInSwitch(name)) {
        return "with no SWITCHES lump, engines take their switches from a built-in list that names " + shown +
               ", so vanilla engines stop at start-up without it; a SWITCHES lump that names the renamed pair "
               "serves Boom-compatible engines";
      }
    }
    if ((item.clash.kind == Kind::texture || item.clash.kind == Kind::flat) && !pwad.defs.hasAnimated) {
      const bool texture = item.clash.kind == Kind::texture;
      if (const Source* s = Effective(&Resources::Definitions::hasAnimated)) {
        for (const Resources::Animation& a : s->defs.animations)
          if (a.texture == texture && (a.first == key || a.last == key))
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


  // One list entry renames a name in every kind it is applied to, so a name
  // that cannot be renamed in one kind is renamed in none: the reason of each
  // such name, given to its clashes of every kind.
  std::unordered_map<Key, std::string> SpreadReasons() {
    std::unordered_map<Key, std::string> reasonOf;
    for (const Found& i : items)
      if (!i.clash.reason.empty() && !reasonOf.contains(i.key))
        reasonOf[i.key] = "as a " + std::string(KindText(i.clash.kind)) + ", " + i.clash.reason;
    for (Found& i : items)
      if (i.clash.reason.empty() && reasonOf.contains(i.key)) i.clash.reason = reasonOf[i.key];
    return reasonOf;
  }

  // A switch's other texture goes with it, and the other's reason stops both:
  // the switches whose two textures both clash and may be renamed together.
  std::vector<std::pair<Key, Key>> PairSwitches(bool texturesKept) {
    std::vector<std::pair<Key, Key>> together;
    std::vector<std::pair<Key, Key>> pairs;
    if (texturesKept) {
      for (const Resources::Switch& w : pwad.defs.switches) pairs.emplace_back(w.off, w.on);
      std::vector<std::pair<std::size_t, Key>> mine;  // the pwad's textures in its order
      for (const auto& [key, position] : Pwad().texturePosition) mine.emplace_back(position, key);
      std::sort(mine.begin(), mine.end());
      for (const auto& [position, key] : mine) {
        std::string name = KeyText(key);
        if (name.size() <= 3 || !name.starts_with("SW1")) continue;
        const Key on = KeyOfText("SW2" + name.substr(3));
        if (Pwad().texturePosition.contains(on)) pairs.emplace_back(key, on);
      }
    }
    auto itemOf = [&](Key key, Kind kind) -> Found* {
      for (Found& i : items)
        if (i.key == key && i.clash.kind == kind) return &i;
      return nullptr;
    };
    std::unordered_set<Key> paired;  // the names of the switches in `together`
    for (auto [a, b] : pairs) {
      Found *ia = itemOf(a, Kind::texture), *ib = itemOf(b, Kind::texture);
      if (ia == nullptr && ib == nullptr) continue;
      if (ia == nullptr || ib == nullptr) {
        const Key known = ia != nullptr ? a : b, other = ia != nullptr ? b : a;
        if (!(ia != nullptr ? ia : ib)->clash.reason.empty() || !Pwad().texturePosition.contains(other)) continue;
        AddClash(Kind::texture, other, Pwad().texturePosition.at(other), "the other texture of the switch " + Shown(known));
        items.back().clash.reason = Reason(items.back());
        ia = itemOf(a, Kind::texture), ib = itemOf(b, Kind::texture);
      }
      if (!ia->clash.reason.empty() || !ib->clash.reason.empty()) {
        Found* stopped = ia->clash.reason.empty() ? ia : ib;
        const Found* stopping = ia->clash.reason.empty() ? ib : ia;
        if (stopped->clash.reason.empty())
          stopped->clash.reason = "its switch partner " + Shown(stopping->key) + " cannot be renamed: " + stopping->clash.reason;
        continue;
      }
      if (paired.contains(a) || paired.contains(b)) continue;
      paired.insert(a);
      paired.insert(b);
      together.emplace_back(a, b);
    }
    return together;
  }

  // What proposing new names needs to know of the WADs besides the clashes.
  void TellProposals(Findings& found) const {
    if (const Source* animated = Effective(&Resources::Definitions::hasAnimated)) {
      found.animations = animated->defs.animations;
    } else {
      for (const Engines::Animation& a : Engines::BuiltInAnimations())
        found.animations.push_back({a.texture, KeyOfText(std::string(a.first)), KeyOfText(std::string(a.last))});
    }
    found.texturePosition = Pwad().texturePosition;
    found.flatPosition = Pwad().flatPosition;
    for (const auto& [key, lump] : Pwad().patch) found.patches.insert(key);
    // Which of the pwad's textures use each patch, by name (TEXTURE1/2's and
    // TEXTURES'); a patch that a TEXTURES flat, sprite or graphic uses has a
    // user that is no texture.
    auto use = [&found](Key patch, Key texture) {
      std::vector<Key>& u = found.patchUsers[patch];
      if (std::find(u.begin(), u.end(), texture) == u.end()) u.push_back(texture);
    };
    for (const Resources::Texture& t : pwad.defs.textures)
      for (const Resources::TexturePatch& p : t.patches) use(PatchName(pwad.defs, p), t.name);
    for (const Text::Definition& d : pwad.textDefinitions)
      for (const Text::Piece& p : d.pieces)
        use(TextKey(p.name), d.nameClass == Wad::NameClass::textures ? TextKey(d.name) : 0);
  }
};

std::size_t KindOrder(Kind k) { return static_cast<std::size_t>(k); }

// The pwad's stored forms of every name, from each name field: the directory,
// PNAMES, the texture names, ANIMATED and SWITCHES, and the records of SIDEDEFS and SECTORS.
bool ReadSpellings(const Wad::Layout& layout, const Resources::ReadBytes& read,
                   std::unordered_map<Key, std::vector<RawName>>& spellings) {
  auto note = [&](const std::uint8_t* bytes) {
    RawName raw;
    std::memcpy(raw.data(), bytes, raw.size());
    Key key = Names::EngineKey(bytes);
    if (key == 0) return;
    std::vector<RawName>& forms = spellings[key];
    if (std::find(forms.begin(), forms.end(), raw) == forms.end()) forms.push_back(raw);
  };
  return Wad::ForEachNameField(layout, read, [&](std::uint64_t, const std::uint8_t* bytes) { note(bytes); });
}

// The names the text lumps give and the definitions of TEXTURES, a lump at a
// time, each read a chunk at a time. A lump that does not follow its grammar
// gives neither, and a line in `problems` says so.
bool ReadTextLumps(const Wad::Layout& layout, const Resources::ReadBytes& read, Source& source) {
  std::unordered_set<Key> seen;
  // A lump's new names and its definitions, held until it is known to parse.
  std::vector<Key> found;
  std::unordered_set<Key> foundSet;
  std::vector<Text::Definition> defined;
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    const Wad::Entry& e = layout.entries[i];
    const Text::LumpKind kind = Text::KindOfLump(e.name, e.map >= 0);
    if (kind == Text::LumpKind::none || e.end <= e.start) continue;
    found.clear();
    foundSet.clear();
    defined.clear();
    Text::Problem problem;
    const Text::Outcome outcome = Text::Read(
        kind, e.end - e.start,
        [&](std::uint64_t offset, std::span<std::uint8_t> bytes) { return read(e.start + offset, bytes); },
        [&](Text::Field&& f) {
          Key key = TextKey(f.value);
          if (key != 0 && seen.count(key) == 0 && foundSet.insert(key).second) found.push_back(key);
        },
        [&](Text::Definition&& d) {
          if (TextKey(d.name) != 0) defined.push_back(std::move(d));
        },
        problem);
    if (outcome == Text::Outcome::refused) return false;
    if (outcome == Text::Outcome::unparsed) {
      source.problems.push_back(Wad::Label(layout, i) + ", line " + std::to_string(problem.line) + ": " + problem.text +
                                (kind == Text::LumpKind::textures
                                     ? "; the search goes on without it: its definitions are not compared, and a "
                                       "proposal may take a name it gives; correct it and run again"
                                     : "; the search goes on without it: a proposal may take a name it gives; "
                                       "correct it and run again"));
      continue;
    }
    for (Key key : found)
      if (seen.insert(key).second) source.textNames.push_back(key);
    std::move(defined.begin(), defined.end(), std::back_inserter(source.textDefinitions));
  }
  return true;
}

}  // namespace

std::string_view KindText(Kind kind) {
  switch (kind) {
    case Kind::texture: return "texture";
    case Kind::flat: return "flat";
    case Kind::patch: return "patch";
    case Kind::sprite: return "sprite frame";
  }
  return "";
}

Wad::NameClass ClassOf(Kind kind) {
  switch (kind) {
    case Kind::texture: return Wad::NameClass::textures;
    case Kind::flat: return Wad::NameClass::flats;
    case Kind::patch: return Wad::NameClass::patches;
    case Kind::sprite: return Wad::NameClass::lumps;
  }
  return Wad::NameClass::none;
}

bool Read(Files::File& f, std::uint64_t size, bool spellings, Source& source) {
  source.spellings.clear();
  source.textNames.clear();
  source.textDefinitions.clear();
  source.problems.clear();
  if (!Resources::ReadBase(f, size, source.layout, source.defs)) return false;
  if (!source.defs.isWad) return true;
  const Resources::ReadBytes bytes = Resources::FileBytes(f, size);
  return ReadTextLumps(source.layout, bytes, source) &&
         (!spellings || ReadSpellings(source.layout, bytes, source.spellings));
}

Findings FindClashes(const Source& pwad, std::span<const Source> bases,
                     const std::function<bool(Wad::NameClass)>& keeps, std::span<const Before> before) {
  Finder f{pwad, bases, {}, {}, {}, keeps};
  for (std::size_t k = 0; k < bases.size(); ++k) f.chain.push_back(MakeView(bases[k], k));
  for (const Before& b : before) {
    f.chain.push_back(MakeView(*b.source, bases.size()));
    f.chain.back().renamed = &b.renamed;
  }
  f.chain.push_back(MakeView(pwad, bases.size()));
  f.CollectNames();
  f.CompareTextures();
  f.CompareLumps(Kind::texture, &View::image, &View::patched, pwad.defs.textures.size() + pwad.textDefinitions.size());
  f.CompareLumps(Kind::flat, &View::flat, &View::textFlat);
  f.CompareDefinedFlats();
  f.CompareLumps(Kind::patch, &View::patch);
  f.CompareLumps(Kind::sprite, &View::sprite);
  std::erase_if(f.items, [&](const Found& i) { return !keeps(ClassOf(i.clash.kind)); });
  for (Found& i : f.items) i.clash.reason = f.Reason(i);

  Findings found;
  found.reasonOf = f.SpreadReasons();
  found.switches = f.PairSwitches(keeps(Wad::NameClass::textures));
  std::stable_sort(f.items.begin(), f.items.end(), [](const Found& x, const Found& y) {
    return KindOrder(x.clash.kind) != KindOrder(y.clash.kind) ? KindOrder(x.clash.kind) < KindOrder(y.clash.kind)
                                                              : x.position < y.position;
  });
  found.clashes = std::move(f.items);
  f.TellProposals(found);
  found.used = std::move(f.used);
  return found;
}

}  // namespace Clashes
