// SPDX-License-Identifier: GPL-2.0-or-later
// The names that a pwad and the WADs it is loaded with (its bases) both
// define, each in its own way: finding them, and what proposing new names
// for them needs (clashes/Proposals makes the proposal).
//
// Textures are compared by their size and their patches (name, offset and
// the bytes of the patch lump each WAD would load); flats, patches and sprite
// frames by their lump bytes (their size and hash, as Resources reads them).
// A texture or flat that a TEXTURES lump defines is compared in the same
// terms, with its scale and properties too (a texture of TEXTURE1/2 is one
// of scale 1 and no properties); a WAD's TEXTURES definition of a name is
// the one in force over its TEXTURE1/2 texture or flat lump of that name.
// Identical definitions are one resource and stay. Names engines look up
// from built-in tables cannot be renamed; the clash says why instead.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Files.h"
#include "checks/Resources.h"
#include "text/Text.h"
#include "wad/Wad.h"

namespace Clashes {

// One WAD as the finder sees it: its structure, what it defines (with the
// content of its lumps), and for the pwad every form in which it stores each
// name (case, and bytes after the NUL, matter to a replacement list).
struct Source {
  std::string label;  // its file name, for messages
  Wad::Layout layout;
  Resources::Definitions defs;
  std::unordered_map<Resources::Key, std::vector<std::array<char, 8>>> spellings;
  // The names of 8 characters or fewer that its text lumps give (a UDMF map's
  // TEXTMAP, TEXTURES, ANIMDEFS, MAPINFO), as engines compare them.
  std::vector<Resources::Key> textNames;
  // The definitions of its TEXTURES lumps whose names have 8 characters or
  // fewer, in directory and lump order.
  std::vector<Text::Definition> textDefinitions;
  // A line for each text lump that does not parse, which the search goes on
  // without: "TEXTURES, line 6: a \"}\" without its \"{\"; ...".
  std::vector<std::string> problems;
};

// Reads the WAD open in f (size bytes) into source, the names of its text
// lumps and the definitions of its TEXTURES too; with spellings, also every stored form of its names. false when a read was refused (f's status
// says why) or came short (the file changed); a file that is not a WAD is
// read as one that defines nothing (defs.isWad FALSE).
bool Read(Files::File& f, std::uint64_t size, bool spellings, Source& source);

enum class Kind : std::uint8_t { texture, flat, patch, sprite };

// "texture", "flat", "patch", "sprite frame".
std::string_view KindText(Kind kind);

// The name class a kind's names belong to (sprite frames are plain lumps), for --only.
Wad::NameClass ClassOf(Kind kind);

// A name both define differently (or the other texture of a renamed switch).
struct Clash {
  std::string name;      // as engines compare it: upper case
  Kind kind = Kind::texture;
  std::string why;       // how they differ: "size 64x128; 128x128 in freedoom2.wad"
  std::string proposal;  // the new name; empty when none is proposed
  std::string reason;    // why none is, when none is
};

// One entry of the list: the old name as the pwad stores it, the new name.
struct Entry {
  std::string from;
  std::string to;
};

struct Result {
  std::vector<Clash> clashes;  // in the pwad's order: textures, flats, patches, sprite frames
  std::vector<Entry> entries;  // in an order in which no entry renames another's new name
};

// A clash as found: where it stands among the pwad's definitions of its kind.
struct Found {
  Clash clash;  // with the reason none may be proposed, when none may
  Resources::Key key = 0;
  std::size_t position = 0;
  // The new name that a pwad named before gives the same resource (the
  // same definitions of the name in every kind): one resource, one name.
  std::string sameAs;
};

// What the search found, and what proposing new names needs to know.
struct Findings {
  std::vector<Found> clashes;  // in the pwad's order: textures, flats, patches, sprite frames
  // A name that cannot be renamed in one kind is renamed in none: the reason, by name.
  std::unordered_map<Resources::Key, std::string> reasonOf;
  // The switches whose two textures both clash and may be renamed: each pair gets one suffix.
  std::vector<std::pair<Resources::Key, Resources::Key>> switches;
  // The animations engines play: the ANIMATED lump in force, else their built-in list.
  std::vector<Resources::Animation> animations;
  // The place of each of the pwad's textures and flats among its own.
  std::unordered_map<Resources::Key, std::size_t> texturePosition, flatPosition;
  std::unordered_set<Resources::Key> patches;  // the pwad's patch lumps
  // Which of the pwad's textures use each patch (TEXTURE1/2's and
  // TEXTURES'); 0 for a user that is no texture (a TEXTURES flat, sprite or graphic).
  std::unordered_map<Resources::Key, std::vector<Resources::Key>> patchUsers;
  std::unordered_set<Resources::Key> used;  // every name of every WAD of the run
};

// A pwad named before the one searched in the same run, and what its list
// renames: each name, as engines compare it, and its new name.
struct Before {
  const Source* source = nullptr;
  std::unordered_map<Resources::Key, std::string> renamed;
};

// The clashes of pwad with bases (in load order), and with the pwads named
// before it under the names they keep, among the kinds that keeps answers
// TRUE for. Each pwad is loaded over the bases alone: its textures are
// drawn from its own patches and theirs.
Findings FindClashes(const Source& pwad, std::span<const Source> bases,
                     const std::function<bool(Wad::NameClass)>& keeps, std::span<const Before> before = {});

// Adds every name that the WAD defines or uses, as engines compare them, to used.
void AddNames(const Source& source, std::unordered_set<Resources::Key>& used);

// A key's characters, up to its first NUL, as they are.
std::string KeyText(Resources::Key key);
// The key of a name of up to 8 characters, byte for byte.
Resources::Key KeyOfText(const std::string& text);

}  // namespace Clashes
