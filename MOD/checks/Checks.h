// SPDX-License-Identifier: GPL-2.0-or-later
// The check of a result as engines make it at load and at level start: every
// texture that a map names, every flat, every patch of a texture, both ends of
// every switch and animation (the WAD's SWITCHES and ANIMATED, and the lists
// built into vanilla engines), the skies of the maps and F_SKY1 are defined
// by the pwad or by a resource WAD loaded before it; the texture list
// (TEXTURE1 and TEXTURE2 together) and PNAMES hold no name twice; a name the
// rename gave a definition is not one that a resource WAD defines otherwise.
// The names in text lumps (a UDMF map's TEXTMAP, the patches of TEXTURES,
// ANIMDEFS, the skies of MAPINFO) are checked as engines that read those lumps
// look them up: defined when some texture (of TEXTURE1, TEXTURE2 or TEXTURES),
// flat or lump has the name.
//
// It works on the structures alone (Resources::Definitions of the result, of
// the original and of each base), so it does not care how the rename was
// made. Engines are modelled as Chocolate Doom, Crispy Doom and dsda-doom
// behave: they find the last TEXTURE1, TEXTURE2 and PNAMES loaded, and the
// first texture of a name in that list; flats and patch lumps by name in
// every WAD.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checks/Resources.h"

namespace Checks {

using Resources::Key;

enum class Type : std::uint8_t {
  missingTexture,    // a map names a texture that is not defined
  missingFlat,       // a map names a flat that is not defined
  missingPatch,      // a texture's patch is no lump
  missingSky,        // a map's sky texture is not defined
  missingSkyFlat,    // F_SKY1 is no flat
  switchEnd,         // a switch texture is not defined
  animationFirst,    // an animation's first name is gone: the animation is left out
  animationLast,     // an animation's last name is not defined
  engineFlat,        // a flat that engines draw by name is gone
  duplicateTexture,  // the texture list holds a name twice
  duplicatePname,    // PNAMES holds a name twice
  differsFromBase,   // the rename gave a definition a name that a base defines otherwise
};

// "missing texture", "duplicate PNAMES entry", ...: for scripts.
std::string_view TypeText(Type type);

struct Problem {
  Type type = Type::missingTexture;
  Key name = 0;
  bool original = false;  // it stood in the original already: reported, not counted
  bool certain = true;    // FALSE: the name is defined nowhere in this pwad and no base was given
  std::uint64_t count = 1;  // the fields, maps or textures it concerns
  std::string holder;       // the first of them
  std::string text;         // the warning: what engines do, and what to do about it
};

struct Base {
  std::string name;  // its file name, for messages
  Resources::Definitions defs;
};

struct Outcome {
  std::vector<Problem> problems;  // those the rename brought in first, then those of the original
  // Names that the original uses and defines nowhere, with no base to tell
  // whether they are defined (a map-only pwad takes them from the IWAD).
  std::uint64_t unknownInOriginal = 0;
};

// The checks of `result` (the pwad after the rename), against the same
// checks of `original` so that problems that stood before are told apart.
// bases: the resource WADs in load order (the IWAD first).
// contentOf: the content of a lump of the result, for comparing it with a
// base's lump of the same name; it is asked only for the few lumps that the
// rename gave a name some base defines.
Outcome Run(const Resources::Definitions& result, const Resources::Definitions& original,
            const std::vector<Base>& bases,
            const std::function<Resources::Content(const Resources::Lump&)>& contentOf);

// The warnings that count against the rename (not original, and so --strict fails).
std::uint64_t CountNew(const Outcome& outcome);

}  // namespace Checks
