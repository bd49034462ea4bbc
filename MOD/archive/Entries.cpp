// SPDX-License-Identifier: GPL-2.0-or-later
// Entry names of a zip archive as engines read them.
#include "archive/Entries.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace Entries {

namespace {

// Finds which part of an archive entry's path is a lump name, what the entry holds, and what the
// path becomes when that name changes. Classify answers with a Place that marks the stem by
// position and length in the full path; WithLump later cuts at those marks, so it must get the
// same path. Renamed works on the bare lump name, and Kept tests the Place's class against a
// filter. A Place left at its defaults means the path was not sorted into a role.
struct Space {
  std::string_view folder;
  Wad::NameClass nameClass;
};

// The namespaces engines give the top folders of a PK3.
constexpr std::array<Space, 12> spaces = {{
    {"textures", Wad::NameClass::textures},
    {"flats", Wad::NameClass::flats},
    {"patches", Wad::NameClass::patches},
    {"hires", Wad::NameClass::textures},
    {"sprites", Wad::NameClass::lumps},
    {"graphics", Wad::NameClass::lumps},
    {"sounds", Wad::NameClass::lumps},
    {"music", Wad::NameClass::lumps},
    {"colormaps", Wad::NameClass::lumps},
    {"acs", Wad::NameClass::lumps},
    {"voices", Wad::NameClass::lumps},
    {"voxels", Wad::NameClass::lumps},
}};

constexpr std::size_t lumpLimit = 8;

bool EndsWithFolded(std::string_view name, std::string_view end) {
  return name.size() >= end.size() && Text::SameName(name.substr(name.size() - end.size()), end);
}

}  // namespace

std::string_view Unsafe(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (name.find('\0') != std::string_view::npos) return "a NUL byte in its name";
  if (name.find('\\') != std::string_view::npos) return "a backslash in its name";
  if (name.front() == '/') return "an absolute path as its name";
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    return "a drive letter in its name";
  // Compares whole path parts, so "a/../b" is refused and "a..b" passes. After the last part start
  // becomes size + 1, which ends the loop.
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return "a \"..\" in its name";
    start = end + 1;
  }
  return {};
}

Place Classify(std::string_view name) {
  Place place;
  if (name.empty() || name.back() == '/') return place;
  // Under filter/NAME/ lie the files of one game, read as if at the root.
  std::string_view rest = name;
  std::size_t offset = 0;
  if (rest.size() > 7 && Text::SameName(rest.substr(0, 7), "filter/")) {
    std::size_t game = rest.find('/', 7);
    if (game == std::string_view::npos) return place;
    offset = game + 1;
    rest = rest.substr(offset);
  }
  const std::size_t slash = rest.find('/');
  const std::size_t file = rest.rfind('/') == std::string_view::npos ? 0 : rest.rfind('/') + 1;
  const std::string_view base = rest.substr(file);
  // The last dot counts: "a.b.png" has the stem "a.b". A name such as ".png" has no stem and is
  // left out below.
  const std::size_t dot = base.rfind('.');
  const std::size_t stemSize = dot == std::string_view::npos ? base.size() : dot;
  if (stemSize == 0) return place;
  // A WAD at the root is loaded whole whatever its name's length, as no lump
  // is named after it: freedoom2.wad there is renamed as the WAD file is.
  if (slash == std::string_view::npos && stemSize > lumpLimit && EndsWithFolded(base, ".wad")) {
    place.stem = offset + file;
    place.stemSize = stemSize;
    place.role = Role::wad;
    return place;
  }
  // Also keeps the copy into the 8-byte array below within bounds.
  if (stemSize > lumpLimit) return place;
  const std::string_view stem = base.substr(0, stemSize);
  // Counted from the start of the full name, not of rest: in "filter/game/flats/a.png" offset is
  // 12 and file is 6, so the stem is at 18.
  place.stem = offset + file;
  place.stemSize = stemSize;
  if (slash == std::string_view::npos) {
    // The root: text lumps, binary texture lumps, WADs, and lumps of the global namespace.
    std::array<char, 8> lump{};
    std::copy(stem.begin(), stem.end(), lump.begin());
    if ((place.textKind = Text::KindOfLump(lump, false)) != Text::LumpKind::none) {
      place.role = Role::text;
    } else if (Text::SameName(stem, "TEXTURE1") || Text::SameName(stem, "TEXTURE2") || Text::SameName(stem, "PNAMES")) {
      place.role = Role::binary;
    } else if (EndsWithFolded(base, ".wad")) {
      place.role = Role::wad;
    } else {
      place.role = Role::spaced;
      place.nameClass = Wad::NameClass::lumps;
    }
    return place;
  }
  const std::string_view top = rest.substr(0, slash);
  if (Text::SameName(top, "maps")) {
    // Only a WAD directly in the folder gets the role; one in a deeper folder keeps its stem but
    // no role.
    if (file == slash + 1 && EndsWithFolded(base, ".wad")) place.role = Role::wad;
    return place;
  }
  for (const Space& s : spaces) {
    if (!Text::SameName(top, s.folder)) continue;
    place.role = Role::spaced;
    // Takes the table's spelling of the folder, not the entry's.
    place.space = std::string(s.folder);
    place.nameClass = s.nameClass;
    place.anyClass = s.folder == "hires";
    return place;
  }
  // A fresh Place, so that the stem set above is not passed on for an unlisted folder.
  return Place{};
}

// The pairs work in order, each on the result of those before: with A to B and then B to C, "A"
// becomes "C" and taken gains 0 and 1. An empty answer means no pair matched; a name changed and
// changed back is still returned. taken is added to, not cleared.
std::string Renamed(std::string_view lump, const std::vector<Text::Pair>& pairs, std::vector<std::size_t>& taken) {
  std::string now(lump);
  bool changed = false;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (!Text::SameName(now, pairs[i].from)) continue;
    now = std::string(pairs[i].to);
    taken.push_back(i);
    changed = true;
  }
  return changed ? now : std::string();
}

// Keeps the folder and the extension: "flats/a.png" with the lump "B" gives "flats/B.png".
std::string WithLump(std::string_view name, const Place& place, std::string_view lump) {
  std::string out(name.substr(0, place.stem));
  out += lump;
  out += name.substr(place.stem + place.stemSize);
  return out;
}

bool Kept(const Place& place, const Wad::ClassSet& only) {
  // An empty set means no filter.
  if (only.Empty()) return true;
  // The table gives hires the class textures, yet a filter on flats or patches alone keeps its
  // entries too.
  if (place.anyClass)
    return only.Has(Wad::NameClass::textures) || only.Has(Wad::NameClass::flats) || only.Has(Wad::NameClass::patches);
  return only.Has(place.nameClass);
}

}  // namespace Entries
