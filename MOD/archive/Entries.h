// SPDX-License-Identifier: GPL-2.0-or-later
// The entries of a zip archive (PK3) as engines that load one see them: a
// top folder is a namespace (textures/, flats/, patches/, sprites/ ...), a
// file's lump name is its file name without the extension, at most 8
// characters, names compared without regard to case; the root and filter/
// hold the text lumps; maps/ and the root hold WADs. An entry's name is
// data, never a path on disk: one that could climb out of a folder is
// refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/Rewriter.h"
#include "text/Text.h"
#include "wad/Wad.h"

namespace Entries {

// What an entry is to the rename.
enum class Role {
  other,      // renamed by nothing: a folder, a file outside every namespace, a long name
  spaced,     // a lump of a namespace (or of the root): renamed by its lump name
  text,       // a text lump whose names the text rewriter renames
  wad,        // an embedded WAD (maps/*.wad, a WAD at the root)
  binary,     // TEXTURE1, TEXTURE2 or PNAMES at the root
};

struct Place {
  Role role = Role::other;
  std::string space;              // the namespace, folded ("" for the root); for `spaced`
  Wad::NameClass nameClass = Wad::NameClass::none;  // what --only calls its lump name
  bool anyClass = false;          // hires/: a replacement of a texture, flat or patch alike
  std::size_t stem = 0;           // where the lump name stands in the entry's name
  std::size_t stemSize = 0;
  Text::LumpKind textKind = Text::LumpKind::none;  // for `text`
};

// Why a name is no safe entry name (empty when it is): "..", an absolute
// path, a backslash, a NUL or a drive letter.
std::string_view Unsafe(std::string_view name);

// What the entry of this name is.
Place Classify(std::string_view name);

// The lump name of the entry after the pairs in list order: each pair whose
// old name is the name as the pairs before left it (case ignored) gives it
// its new name, and its number goes into `taken`. Unchanged: empty.
std::string Renamed(std::string_view lump, const std::vector<Text::Pair>& pairs, std::vector<std::size_t>& taken);

// The entry's name with its lump name replaced: folder and extension kept.
std::string WithLump(std::string_view name, const Place& place, std::string_view lump);

// Whether an entry's place keeps its name under --only with these classes.
bool Kept(const Place& place, const Wad::ClassSet& only);

}  // namespace Entries
