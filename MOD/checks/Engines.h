// SPDX-License-Identifier: GPL-2.0-or-later
// The names that vanilla-compatible engines look up from tables built into
// them, whatever the WAD says: the skies, the switches used when a WAD has no
// SWITCHES lump, the animations used when it has no ANIMATED lump, and the
// flats of the view border and of the finale texts. One table for every unit
// that warns about renaming them or refuses to propose it.
#pragma once

#include <span>
#include <string_view>

namespace Engines {

// An animation of the built-in list: the textures (or flats) from first to
// last in the order the WAD defines them.
struct Animation {
  bool texture;  // FALSE: flats
  std::string_view first;
  std::string_view last;
};

// The built-in animations, textures and flats, in the engines' order.
std::span<const Animation> BuiltInAnimations();

// What follows "SW1" and "SW2" in the names of the built-in switches.
std::span<const std::string_view> BuiltInSwitchStems();

// The episode from which on the game has the built-in switch of this stem
// (1 every game, 2 the registered Doom, 3 Doom II): engines look up only
// those of their game. 0 for a stem not in the list.
int SwitchEpisode(std::string_view stem);

// The flats that engines draw by name: the view border (FLOOR7_2 in Doom,
// GRNROCK in Doom II) and the backgrounds of the finale texts.
std::span<const std::string_view> BuiltInFlats();

// The sky textures that engines choose by episode or map number (SKY1 to SKY4).
bool IsSkyTexture(std::string_view name);

// The flat that marks a sky ceiling or floor (F_SKY1).
bool IsSkyFlat(std::string_view name);

// The built-in switch SW1 or SW2 textures (name upper case, as engines compare it).
bool IsBuiltInSwitch(std::string_view name);

// Any name of these tables: the skies, both ends of every built-in animation,
// the built-in switches, the view border flats (FLOOR7_2, GRNROCK) and the
// finale flats. name upper case, with no NUL.
bool LookedUpByName(std::string_view name);

}  // namespace Engines
