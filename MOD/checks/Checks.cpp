// SPDX-License-Identifier: GPL-2.0-or-later
// The checks of a result as engines make it, and what each problem costs in
// Chocolate Doom, Crispy Doom and dsda-doom (as they behave in their Debian
// versions: which ones stop, and with which message).
#include "checks/Checks.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "checks/Engines.h"

namespace Checks {
namespace {

using Resources::Animation;
using Resources::Definitions;
using Resources::NameText;
using Resources::Switch;
using Resources::Texture;
using Resources::Use;
using Resources::UseKind;

constexpr Key Named(std::string_view text) {
  Key key = 0;
  for (std::size_t i = 0; i < 8 && i < text.size(); ++i) key |= static_cast<Key>(static_cast<std::uint8_t>(text[i])) << (8 * i);
  return key;
}

// Names to look up, kept sorted: 8 bytes a name, where a hash set of a
// directory of many lumps would take several times that.
struct NameSet {
  std::vector<Key> keys;
  void insert(Key name) { keys.push_back(name); }
  template <class It>
  void insert(It first, It last) { keys.insert(keys.end(), first, last); }
  // Once every name is in.
  void Seal() {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  }
  std::size_t count(Key name) const { return std::binary_search(keys.begin(), keys.end(), name) ? 1 : 0; }
};

// What the engines see: the pwad loaded after the bases.
struct World {
  struct Entry {
    const Texture* texture;
    const std::string* source;  // the WAD whose TEXTURE lump holds it
  };
  std::vector<Entry> textures;  // TEXTURE1 in force, then TEXTURE2 in force
  NameSet textureNames;
  const std::vector<Key>* pnames = nullptr;
  const std::string* pnamesSource = nullptr;
  NameSet flats;
  NameSet lumps;
  NameSet textDefinitions;  // of TEXTURES lumps
  const Definitions* animated = nullptr;  // the last WAD with ANIMATED
  const Definitions* switches = nullptr;  // the last WAD with SWITCHES
  std::vector<std::pair<std::string, const std::string*>> maps;  // played: map, its WAD ("" the pwad)
  std::vector<std::pair<const Use*, const std::string*>> uses;
  int episode = 3;  // of the built-in switches the game has
  bool doom2 = true;
};

const std::string pwadLabel;

World Build(const Definitions& pwad, const std::vector<Base>& bases) {
  World w;
  std::vector<std::pair<const Definitions*, const std::string*>> order;
  for (const Base& b : bases) order.emplace_back(&b.defs, &b.name);
  order.emplace_back(&pwad, &pwadLabel);
  const Definitions* t1 = nullptr;
  const Definitions* t2 = nullptr;
  const std::string* s1 = nullptr;
  const std::string* s2 = nullptr;
  std::unordered_set<std::string> pwadMaps(pwad.maps.begin(), pwad.maps.end());
  std::size_t flats = 0, lumps = 0;
  for (auto [d, name] : order) flats += d->flats.size(), lumps += d->lumps.size();
  w.flats.keys.reserve(flats);
  w.lumps.keys.reserve(lumps);
  for (auto [d, name] : order) {
    if (d->hasTexture1) t1 = d, s1 = name;
    if (d->hasTexture2) t2 = d, s2 = name;
    if (d->hasPnames) w.pnames = &d->pnames, w.pnamesSource = name;
    if (d->hasAnimated) w.animated = d;
    if (d->hasSwitches) w.switches = d;
    for (const auto& f : d->flats) w.flats.insert(f.name);
    for (const auto& l : d->lumps) w.lumps.insert(l.name);
    w.textDefinitions.insert(d->textDefinitions.begin(), d->textDefinitions.end());
    w.textureNames.insert(d->archiveTextures.begin(), d->archiveTextures.end());
    // A pwad's map replaces the base's map of that name.
    bool isPwad = d == &pwad;
    for (const std::string& m : d->maps)
      if (isPwad || pwadMaps.count(m) == 0) w.maps.emplace_back(m, name);
    std::unordered_set<std::string> own(d->maps.begin(), d->maps.end());
    for (const Use& u : d->uses) {
      // A base's use belongs to one of its maps; it stands unless the pwad replaces that map.
      std::string map = u.holder.substr(0, u.holder.find('/'));
      if (isPwad || pwadMaps.count(map) == 0) w.uses.emplace_back(&u, name);
    }
  }
  auto add = [&w](const Definitions* d, const std::string* source, int lump) {
    if (d == nullptr) return;
    for (const Texture& t : d->textures)
      if (t.lump == lump) {
        w.textures.push_back({&t, source});
        w.textureNames.insert(t.name);
      }
  };
  add(t1, s1, 1);
  add(t2, s2, 2);
  for (NameSet* set : {&w.textureNames, &w.flats, &w.lumps, &w.textDefinitions}) set->Seal();
  bool anyMap = false, doom2 = false;
  int episode = 1;
  for (const auto& [m, source] : w.maps) {
    anyMap = true;
    if (m.size() == 5 && m.starts_with("MAP")) doom2 = true;
    if (m.size() == 4 && m[0] == 'E' && m[2] == 'M' && m[1] >= '2' && m[1] <= '9') episode = 2;
  }
  w.doom2 = doom2 || !anyMap;
  w.episode = w.doom2 ? 3 : episode;
  return w;
}

// Calls visit(name, at) for each name that nameAt gives for two or more of
// [0, n), with those indexes ascending; names in no particular order. A
// sorted list of (name, index) takes 16 bytes an index, where a hash map of
// lists would take several times that.
template <class NameAt, class Visit>
void ForEachNameTwice(std::size_t n, const NameAt& nameAt, const Visit& visit) {
  std::vector<std::pair<Key, std::size_t>> all;
  all.reserve(n);
  for (std::size_t i = 0; i < n; ++i) all.emplace_back(nameAt(i), i);
  std::sort(all.begin(), all.end());
  std::vector<std::size_t> at;
  for (std::size_t k = 0; k < all.size();) {
    std::size_t end = k;
    at.clear();
    for (; end < all.size() && all[end].first == all[k].first; ++end) at.push_back(all[end].second);
    if (at.size() >= 2) visit(all[k].first, at);
    k = end;
  }
}

// A problem as found, before it is told.
struct Found {
  Type type = Type::missingTexture;
  Key name = 0;
  std::uint64_t count = 1;
  std::string holder;
  std::uint64_t renamed = 0;
  Key from = 0;
  std::string detail;  // the switch, the animation, the lumps of a duplicate, ...
  bool flat = false;   // an animation of flats
  bool text = false;   // named in a text lump
  const std::string* source = nullptr;
};

bool IsText(UseKind kind) { return kind >= UseKind::textTexture; }

// The order of problems, and which are one: a name missing as named in text
// and as named by binary map lumps are two problems.
bool Before(const Found& a, const Found& b) {
  if (a.type != b.type) return a.type < b.type;
  return a.name != b.name ? a.name < b.name : a.text < b.text;
}

Found Make(Type type, Key name, std::uint64_t count = 1, std::string holder = "", std::string detail = "",
           bool flat = false) {
  Found f;
  f.type = type;
  f.name = name;
  f.count = count;
  f.holder = std::move(holder);
  f.detail = std::move(detail);
  f.flat = flat;
  return f;
}

// The sky texture of a map, as the engines choose it by the map's name.
Key SkyOf(const std::string& map) {
  if (map.size() == 5 && map.starts_with("MAP") && std::isdigit(static_cast<unsigned char>(map[3])) &&
      std::isdigit(static_cast<unsigned char>(map[4]))) {
    int n = (map[3] - '0') * 10 + (map[4] - '0');
    return n < 12 ? Named("SKY1") : n < 21 ? Named("SKY2") : Named("SKY3");
  }
  if (map.size() == 4 && map[0] == 'E' && map[2] == 'M' && map[1] >= '1' && map[1] <= '4') {
    char sky[5] = {'S', 'K', 'Y', map[1], 0};
    return Named(sky);
  }
  return 0;
}

std::string Where(const std::string* source, const std::string& holder) {
  return source == nullptr || source->empty() ? holder : *source + " " + holder;
}

std::vector<Found> Find(const World& w) {
  std::vector<Found> found;
  // Names the maps use.
  for (const auto& [u, source] : w.uses) {
    bool texture = u->kind == UseKind::texture || u->kind == UseKind::textTexture;
    if (IsText(u->kind)) {
      // Engines that read text lumps find a name among textures, flats and graphic lumps alike.
      if (w.textureNames.count(u->name) != 0 || w.textDefinitions.count(u->name) != 0 ||
          w.flats.count(u->name) != 0 || w.lumps.count(u->name) != 0)
        continue;
    } else if (texture ? w.textureNames.count(u->name) != 0 : w.flats.count(u->name) != 0) {
      continue;
    }
    Found f = Make(u->kind == UseKind::textPatch ? Type::missingPatch
                   : texture                       ? Type::missingTexture
                                                   : Type::missingFlat,
                   u->name);
    f.text = IsText(u->kind);
    f.count = u->count;
    f.holder = Where(source, u->holder);
    f.renamed = u->renamed;
    f.from = u->from;
    found.push_back(std::move(f));
  }
  // Several uses of one name (in the pwad and in bases) are one problem.
  std::stable_sort(found.begin(), found.end(), Before);
  std::vector<Found> merged;
  for (Found& f : found) {
    if (!merged.empty() && !Before(merged.back(), f)) {
      merged.back().count += f.count;
      if (merged.back().renamed == 0 && f.renamed != 0) merged.back().from = f.from;
      merged.back().renamed += f.renamed;
      continue;
    }
    merged.push_back(std::move(f));
  }
  found = std::move(merged);

  // The skies of the maps, and the sky flat.
  std::map<Key, Found> skies;
  for (const auto& [m, source] : w.maps) {
    Key sky = SkyOf(m);
    if (sky == 0 || w.textureNames.count(sky) != 0) continue;
    auto [it, added] = skies.try_emplace(sky, Make(Type::missingSky, sky));
    if (added) it->second.holder = Where(source, m);
    else ++it->second.count;
  }
  for (auto& [sky, f] : skies) found.push_back(std::move(f));
  if (!w.maps.empty() && w.flats.count(Named("F_SKY1")) == 0)
    found.push_back(Make(Type::missingSkyFlat, Named("F_SKY1"), w.maps.size(), Where(w.maps[0].second, w.maps[0].first)));

  // Switches: the built-in list (Chocolate Doom always; the others without
  // SWITCHES), and the SWITCHES lump in force.
  for (std::string_view stem : Engines::BuiltInSwitchStems()) {
    if (Engines::SwitchEpisode(stem) > w.episode) continue;
    const std::string off = "SW1" + std::string(stem), on = "SW2" + std::string(stem);
    for (const std::string& name : {off, on})
      if (w.textureNames.count(Named(name)) == 0)
        found.push_back(Make(Type::switchEnd, Named(name), 1, "the built-in switch list", off + "/" + on));
  }
  if (w.switches != nullptr)
    for (const Switch& s : w.switches->switches)
      for (Key name : {s.off, s.on})
        if (w.textureNames.count(name) == 0)
          found.push_back(Make(Type::switchEnd, name, 1, "SWITCHES", NameText(s.off) + "/" + NameText(s.on)));

  // Animations, the same way.
  auto animation = [&](bool texture, Key first, Key last, const std::string& holder) {
    auto defined = [&](Key k) { return texture ? w.textureNames.count(k) != 0 : w.flats.count(k) != 0; };
    std::string detail = NameText(first) + " to " + NameText(last);
    if (!defined(first)) {
      found.push_back(Make(Type::animationFirst, first, 1, holder, detail, !texture));
    } else if (!defined(last)) {
      found.push_back(Make(Type::animationLast, last, 1, holder, detail, !texture));
    }
  };
  for (const Engines::Animation& a : Engines::BuiltInAnimations())
    animation(a.texture, Named(a.first), Named(a.last), "the built-in animation list");
  if (w.animated != nullptr)
    for (const Animation& a : w.animated->animations) animation(a.texture, a.first, a.last, "ANIMATED");

  // The flats engines draw by name, found as lumps of any kind.
  for (std::string_view flat : Engines::BuiltInFlats())
    if (w.lumps.count(Named(flat)) == 0) found.push_back(Make(Type::engineFlat, Named(flat), 1, "engines"));

  // Patches of the textures in force, through the PNAMES in force.
  std::map<Key, Found> patches;
  static const std::vector<Key> none;
  const std::vector<Key>& pnames = w.pnames != nullptr ? *w.pnames : none;
  for (const World::Entry& e : w.textures) {
    for (const Resources::TexturePatch& p : e.texture->patches) {
      Key name = p.pname >= 0 && static_cast<std::size_t>(p.pname) < pnames.size() ? pnames[static_cast<std::size_t>(p.pname)] : 0;
      if (name != 0 && w.lumps.count(name) != 0) continue;
      auto [it, added] = patches.try_emplace(name, Make(Type::missingPatch, name));
      if (added) {
        it->second.holder = Where(e.source, std::string("TEXTURE") + (e.texture->lump == 1 ? "1" : "2") + " texture " +
                                                NameText(e.texture->name));
        it->second.detail = NameText(e.texture->name);
        it->second.source = e.source;
      } else if (it->second.detail != NameText(e.texture->name)) {
        ++it->second.count;
      }
      break;  // one missing patch stops the texture
    }
  }
  for (auto& [name, f] : patches) found.push_back(std::move(f));

  // Names twice in the texture list, and in PNAMES.
  std::vector<Found> duplicates;
  ForEachNameTwice(w.textures.size(), [&w](std::size_t i) { return w.textures[i].texture->name; },
                   [&](Key name, const std::vector<std::size_t>& at) {
    Found f = Make(Type::duplicateTexture, name, at.size());
    std::string lumps;
    for (std::size_t i : at) {
      std::string lump = std::string("TEXTURE") + (w.textures[i].texture->lump == 1 ? "1" : "2");
      if (lumps.find(lump) == std::string::npos) lumps += (lumps.empty() ? "" : " and ") + lump;
    }
    f.detail = lumps;
    f.holder = Where(w.textures[at[0]].source, lumps);
    duplicates.push_back(std::move(f));
  });
  ForEachNameTwice(pnames.size(), [&pnames](std::size_t i) { return pnames[i]; },
                   [&](Key name, const std::vector<std::size_t>& at) {
    if (name == 0) return;
    Found f = Make(Type::duplicatePname, name, at.size());
    f.detail = "entries";
    for (std::size_t i : at) f.detail += " " + std::to_string(i);
    f.holder = Where(w.pnamesSource, "PNAMES");
    duplicates.push_back(std::move(f));
  });
  std::sort(duplicates.begin(), duplicates.end(), [](const Found& a, const Found& b) {
    return a.type != b.type ? a.type < b.type : a.name < b.name;
  });
  found.insert(found.end(), duplicates.begin(), duplicates.end());
  return found;
}

// Whether the pwad itself defines the name for this kind of problem.
bool Defines(const Definitions& d, Type type, bool flat, bool text, Key name) {
  if (text)
    return Resources::FindTexture(d.textures, name) != nullptr || Resources::FindLump(d.lumps, name) != nullptr ||
           std::find(d.textDefinitions.begin(), d.textDefinitions.end(), name) != d.textDefinitions.end();
  switch (type) {
    case Type::missingFlat:
    case Type::missingSkyFlat:
      return Resources::FindLump(d.flats, name) != nullptr;
    case Type::missingPatch:
      return Resources::FindLump(d.lumps, name) != nullptr;
    case Type::animationFirst:
    case Type::animationLast:
      if (flat) return Resources::FindLump(d.flats, name) != nullptr;
      [[fallthrough]];
    default:
      return Resources::FindTexture(d.textures, name) != nullptr ||
             std::find(d.archiveTextures.begin(), d.archiveTextures.end(), name) != d.archiveTextures.end();
  }
}

std::string Was(const Found& f) {
  return f.renamed != 0 && f.from != f.name && f.from != 0 ? " (was " + NameText(f.from) + ")" : "";
}

std::string More(const Found& f, const char* what) {
  return f.count > 1 ? " and " + std::to_string(f.count - 1) + " more " + what : "";
}

// The warning: what is missing and where it is named, what engines do, and
// what to do about it.
std::string Tell(const Found& f, bool certain, bool withBases) {
  const std::string n = NameText(f.name);
  const std::string is = !certain    ? "is defined nowhere in this pwad"
                         : withBases ? "is defined neither by this pwad nor by a --base WAD"
                                     : "is not defined by this pwad";
  const std::string unless = certain ? "" : "unless a WAD loaded before it defines it, ";
  const std::string hint = certain ? "" : "; pass --base=IWAD (and every other WAD it is loaded with) to check it";
  const std::string builtIn = f.holder == "ANIMATED" || f.holder == "SWITCHES" ? "of " + f.holder : "built into engines";
  if (f.text) {
    const char* what = f.type == Type::missingFlat ? "flat" : f.type == Type::missingPatch ? "patch" : "texture";
    return std::string("the ") + what + " " + n + Was(f) + ", named by " + f.holder + More(f, "fields") + ", " + is +
           ": " + unless + "engines that read this lump find no texture, flat or graphic of that name and draw none "
           "there; rename it to a defined " + what + ", or rename " +
           (f.type == Type::missingPatch ? std::string("the patch lump") : "the " + std::string(what) + "'s definition") +
           " with it" + hint;
  }
  switch (f.type) {
    case Type::missingTexture:
      return "the texture " + n + Was(f) + ", named by " + f.holder + More(f, "fields") + ", " + is + ": " + unless +
             "Chocolate Doom stops at level start (R_TextureNumForName: " + n +
             " not found), Crispy Doom and dsda-doom draw a placeholder; rename it to a defined texture, or rename the "
             "texture's definition with it" + hint;
    case Type::missingFlat:
      return "the flat " + n + Was(f) + ", named by " + f.holder + More(f, "fields") + ", " + is + ": " + unless +
             "Chocolate Doom stops at level start (R_FlatNumForName: " + n +
             " not found), Crispy Doom and dsda-doom draw a placeholder; rename it to a defined flat, or rename the "
             "flat lump with it" + hint;
    case Type::missingSky:
      return "the sky texture " + n + " of " + f.holder + More(f, "maps") + " " + is + ": " + unless +
             "Chocolate Doom and dsda-doom stop at level start (R_TextureNumForName: " + n +
             " not found), Crispy Doom draws a placeholder; engines choose the sky by the map's number, so keep " + n +
             " defined (leave it out of the list)" + hint;
    case Type::missingSkyFlat:
      return "F_SKY1, the flat that engines take for the sky at every level start (" + f.holder + More(f, "maps") +
             "), " + is + ": " + unless +
             "Chocolate Doom stops at level start (R_FlatNumForName: F_SKY1 not found), Crispy Doom and dsda-doom "
             "report it and go on without a sky flat, so the sky shows as a plain flat; keep F_SKY1 out of the list" +
             hint;
    case Type::switchEnd:
      if (f.holder == "SWITCHES")
        return "the texture " + n + " of the switch " + f.detail + " of SWITCHES " + is + ": " + unless +
               "dsda-doom leaves the switch out (P_InitSwitchList: unknown texture " + n +
               "); rename the SWITCHES entry with the texture, or keep " + n + hint;
      return "the texture " + n + " of the switch " + f.detail + " built into engines " + is + ": " + unless +
             "Chocolate Doom stops at start-up (R_TextureNumForName: " + n +
             " not found), Crispy Doom and dsda-doom leave the switch out; engines look these names up themselves, so "
             "keep " + n + " defined (leave it out of the list)" + hint;
    case Type::animationFirst:
      return "the animation " + f.detail + " " + builtIn + " begins at " + n + ", which no longer is a " +
             (f.flat ? "flat" : "texture") + ": every engine leaves the animation out, so what showed it stands still; keep " +
             n + " out of the list";
    case Type::animationLast: {
      const char* lookup = f.flat ? "R_FlatNumForName: " : "R_TextureNumForName: ";
      // dsda-doom stops on a texture only; on a flat it reports the name and goes on.
      const char* stop = f.flat ? "Chocolate Doom stops" : "Chocolate Doom and dsda-doom stop";
      const char* others = f.flat ? "Crispy Doom and dsda-doom report it and go on" : "Crispy Doom leaves the animation out";
      return "the last " + std::string(f.flat ? "flat " : "texture ") + n + " of the animation " + f.detail + " " +
             builtIn + " " + is + ": " + unless + stop + " at start-up (" + lookup + n + " not found), " + others +
             "; keep " + n + " defined" + hint;
    }
    case Type::engineFlat:
      return n + ", a flat that engines draw by name (the view border, or behind a finale text), is no longer a lump: "
             "vanilla engines stop when they draw it (W_GetNumForName: " + n + " not found!); keep " + n +
             " out of the list";
    case Type::missingPatch:
      return "the patch " + (f.name == 0 ? std::string("(no name)") : n) + " of " + f.holder + More(f, "textures") +
             " is " + (!certain ? "no lump of this pwad" : withBases ? "a lump neither of this pwad nor of a --base WAD"
                                                                     : "no lump of this pwad") +
             ": " + unless + "Chocolate Doom and dsda-doom stop at start-up (R_InitTextures: Missing patch in texture " +
             f.detail + "), Crispy Doom crashes; rename the patch lump and its PNAMES entry together (--only=patches)" +
             hint;
    case Type::duplicateTexture: {
      std::string times = f.count == 2 ? "twice" : std::to_string(f.count) + " times";
      bool both = f.detail.find(" and ") != std::string::npos;
      return f.detail + (both ? " both define " : " defines ") + n + Was(f) + (both ? "" : " " + times) +
             ": engines use the first of them everywhere and never draw the others; choose a new name that no texture has";
    }
    case Type::duplicatePname:
      return "PNAMES names the patch " + n + Was(f) + " " + std::to_string(f.count) + " times (" + f.detail +
             "): every texture that uses one of these entries now shows the same patch " + n +
             "; choose a new name that no patch has";
    case Type::differsFromBase:
      return f.detail;
  }
  return "";
}

// For a name defined twice: the name the renamed definition had, by its
// place in the list (the rename moves no definition).
void NoteRenamed(const Definitions& result, const Definitions& original, Found& f) {
  if (f.type == Type::duplicateTexture && result.textures.size() == original.textures.size()) {
    for (std::size_t i = 0; i < result.textures.size(); ++i)
      if (result.textures[i].name == f.name && original.textures[i].name != f.name) {
        f.renamed = 1;
        f.from = original.textures[i].name;
      }
  }
  if (f.type == Type::duplicatePname && result.pnames.size() == original.pnames.size()) {
    for (std::size_t i = 0; i < result.pnames.size(); ++i)
      if (result.pnames[i] == f.name && original.pnames[i] != f.name) {
        f.renamed = 1;
        f.from = original.pnames[i];
      }
  }
}

// The definitions the rename gave names that a base defines otherwise.
void CompareWithBases(const Definitions& result, const Definitions& original, const std::vector<Base>& bases,
                      const std::function<Resources::Content(const Resources::Lump&)>& contentOf,
                      std::vector<Problem>& out) {
  if (bases.empty()) return;  // nothing to differ from
  auto add = [&](Key name, const std::string& what, const std::string& from, const std::string& base) {
    Problem p;
    p.type = Type::differsFromBase;
    p.name = name;
    p.holder = what;
    p.text = "the pwad now defines the " + what + " " + NameText(name) + from + ", which " + base +
             " defines differently: the pwad's hides " + base +
             "'s wherever the name is used; choose a name that " + base + " does not define";
    out.push_back(std::move(p));
  };
  const bool sameTextures = result.textures.size() == original.textures.size();
  std::unordered_set<Key> originalTextures;
  for (const Texture& t : original.textures) originalTextures.insert(t.name);
  for (std::size_t i = 0; i < result.textures.size(); ++i) {
    const Texture& t = result.textures[i];
    if (originalTextures.count(t.name) != 0) continue;
    std::string from = sameTextures && original.textures[i].name != t.name ? " (was " + NameText(original.textures[i].name) + ")" : "";
    for (const Base& b : bases) {
      const Texture* other = Resources::FindTexture(b.defs.textures, t.name);
      const Definitions& own = result.hasPnames ? result : b.defs;
      if (other != nullptr && !Resources::SameTexture(t, own, *other, b.defs)) {
        add(t.name, "texture", from, b.name);
        break;
      }
    }
  }
  // otherForm: whether a base defines the name in a form no lump is drawn alike.
  auto lumps = [&](const std::vector<Resources::Lump>& now, const std::vector<Resources::Lump>& before,
                   std::vector<Resources::Lump> Definitions::*list, const char* what,
                   const std::function<bool(const Definitions&, Key)>& otherForm = {}) {
    NameSet names;
    names.keys.reserve(before.size());
    for (const Resources::Lump& o : before) names.insert(o.name);
    names.Seal();
    for (const Resources::Lump& l : now) {
      if (names.count(l.name) != 0) continue;
      std::string from;
      // The name the entry had: a list holds each entry once, in directory order.
      auto was = std::lower_bound(before.begin(), before.end(), l.entry,
                                  [](const Resources::Lump& o, std::uint32_t entry) { return o.entry < entry; });
      if (was != before.end() && was->entry == l.entry) from = " (was " + NameText(was->name) + ")";
      for (const Base& b : bases) {
        const Resources::Lump* other = Resources::FindLump(b.defs.*list, l.name);
        if (other == nullptr && !(otherForm && otherForm(b.defs, l.name))) continue;
        if (other == nullptr || !(contentOf(l) == Resources::ContentOf(*other))) add(l.name, what, from, b.name);
        break;
      }
    }
  };
  lumps(result.flats, original.flats, &Definitions::flats, "flat");
  // An archive's texture image hides a base's image of its name, and its
  // texture made of patches, which no image is drawn alike.
  lumps(result.images, original.images, &Definitions::images, "texture",
        [](const Definitions& d, Key name) { return Resources::FindTexture(d.textures, name) != nullptr; });
  std::vector<Resources::Lump> patches;
  std::unordered_set<Key> pnames(result.pnames.begin(), result.pnames.end());
  NameSet flats;
  for (const Resources::Lump& l : result.flats) flats.insert(l.name);
  flats.Seal();
  for (const Resources::Lump& l : result.lumps)
    if (pnames.count(l.name) != 0 && flats.count(l.name) == 0) patches.push_back(l);
  lumps(patches, original.lumps, &Definitions::lumps, "patch");
}

// The problems that stood in the original, told once: more than three of a
// type become one line that names a few and tells the first in full.
void Gather(const std::vector<Problem>& standing, std::vector<Problem>& out) {
  std::map<Type, std::vector<const Problem*>> byType;
  for (const Problem& p : standing) byType[p.type].push_back(&p);
  for (const auto& [type, list] : byType) {
    if (list.size() <= 3) {
      for (const Problem* p : list) out.push_back(*p);
      continue;
    }
    Problem p = *list[0];
    p.count = list.size();
    std::string names;
    for (std::size_t i = 0; i < 3; ++i) names += (i == 0 ? "" : ", ") + NameText(list[i]->name);
    const std::string prefix = "already in the original: ";
    p.text = prefix + std::to_string(list.size()) + " of this kind (" + std::string(TypeText(type)) + "): " + names +
             " and " + std::to_string(list.size() - 3) + " more; the first: " + list[0]->text.substr(prefix.size());
    out.push_back(std::move(p));
  }
}

}  // namespace

std::string_view TypeText(Type type) {
  switch (type) {
    case Type::missingTexture: return "missing texture";
    case Type::missingFlat: return "missing flat";
    case Type::missingPatch: return "missing patch";
    case Type::missingSky: return "missing sky";
    case Type::missingSkyFlat: return "missing sky flat";
    case Type::switchEnd: return "missing switch texture";
    case Type::animationFirst: return "animation left out";
    case Type::animationLast: return "missing animation end";
    case Type::engineFlat: return "missing built-in flat";
    case Type::duplicateTexture: return "duplicate texture";
    case Type::duplicatePname: return "duplicate PNAMES entry";
    case Type::differsFromBase: return "differs from base";
  }
  return "";
}

Outcome Run(const Definitions& result, const Definitions& original, const std::vector<Base>& bases,
            const std::function<Resources::Content(const Resources::Lump&)>& contentOf) {
  Outcome outcome;
  std::vector<Found> now = Find(Build(result, bases));
  std::vector<Found> before = Find(Build(original, bases));
  const bool withBases = !bases.empty();
  std::map<std::tuple<Type, Key, bool>, const Found*> old;
  for (const Found& f : before) old.emplace(std::make_tuple(f.type, f.name, f.text), &f);

  std::vector<Problem> fresh, standing;
  for (Found& f : now) {
    NoteRenamed(result, original, f);
    auto it = old.find({f.type, f.name, f.text});
    // A problem stood before when the original had it, and the rename added
    // no field to it (nor, for a name defined twice, another definition).
    bool stoodBefore = it != old.end() && (f.type == Type::duplicateTexture || f.type == Type::duplicatePname
                                               ? it->second->count >= f.count
                                               : f.renamed == 0);
    // Engines leave out an animation whose first name the game does not
    // have, by design; and a game has only some of the flats they draw by name.
    if ((f.type == Type::animationFirst || f.type == Type::engineFlat) && stoodBefore) continue;
    bool certain = withBases || f.type == Type::duplicateTexture || f.type == Type::duplicatePname ||
                   f.type == Type::animationFirst || f.type == Type::engineFlat || Defines(original, f.type, f.flat, f.text, f.name) ||
                   (f.renamed != 0 && Defines(original, f.type, f.flat, f.text, f.from));
    if (stoodBefore && !certain) {
      ++outcome.unknownInOriginal;
      continue;
    }
    Problem p;
    p.type = f.type;
    p.name = f.name;
    p.original = stoodBefore;
    p.certain = certain;
    p.count = f.count;
    p.holder = f.holder;
    p.text = (stoodBefore ? "already in the original: " : "") + Tell(f, certain, withBases);
    (stoodBefore ? standing : fresh).push_back(std::move(p));
  }
  CompareWithBases(result, original, bases, contentOf, fresh);
  outcome.problems = std::move(fresh);
  Gather(standing, outcome.problems);
  return outcome;
}

std::uint64_t CountNew(const Outcome& outcome) {
  std::uint64_t n = 0;
  for (const Problem& p : outcome.problems) n += p.original ? 0 : 1;
  return n;
}

}  // namespace Checks
