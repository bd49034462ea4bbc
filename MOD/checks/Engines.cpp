// SPDX-License-Identifier: GPL-2.0-or-later
// The engines' built-in name tables, as vanilla Doom and Doom II carry them.
#include "checks/Engines.h"

#include <algorithm>
#include <iterator>

namespace Engines {
namespace {

// Answers whether a texture or flat name is one that engines look up by themselves, from constant
// tables searched front to back. The accessors return spans over these tables, which have static
// storage, so the spans stay valid while the program runs. LookedUpByName joins the sky, switch,
// flat and animation tests into one answer. Comparisons are exact, so a lower case name matches
// nothing.
constexpr Animation animations[] = {
    {false, "NUKAGE1", "NUKAGE3"},  {false, "FWATER1", "FWATER4"},   {false, "SWATER1", "SWATER4"},
    {false, "LAVA1", "LAVA4"},      {false, "BLOOD1", "BLOOD3"},     {false, "RROCK05", "RROCK08"},
    {false, "SLIME01", "SLIME04"},  {false, "SLIME05", "SLIME08"},   {false, "SLIME09", "SLIME12"},
    {true, "BLODGR1", "BLODGR4"},   {true, "SLADRIP1", "SLADRIP3"},  {true, "BLODRIP1", "BLODRIP4"},
    {true, "FIREWALA", "FIREWALL"}, {true, "GSTFONT1", "GSTFONT3"},  {true, "FIRELAV3", "FIRELAVA"},
    {true, "FIREMAG1", "FIREMAG3"}, {true, "FIREBLU1", "FIREBLU2"},  {true, "ROCKRED1", "ROCKRED3"},
    {true, "BFALL1", "BFALL4"},     {true, "SFALL1", "SFALL4"},      {true, "WFALL1", "WFALL4"},
    {true, "DBRAIN1", "DBRAIN4"},
};

// In the engines' order: 19 of every game, 10 of the registered Doom, 11 of Doom II.
constexpr std::string_view switchStems[] = {
    "BRCOM", "BRN1",  "BRN2",  "BRNGN", "BROWN", "COMM", "COMP",  "DIRT", "EXIT", "GRAY",
    "GRAY1", "METAL", "PIPE",  "SLAD",  "STARG", "STON1", "STON2", "STONE", "STRTN", "BLUE",
    "CMT",   "GARG",  "GSTON", "HOT",   "LION",  "SATYR", "SKIN",  "VINE", "WOOD", "PANEL",
    "ROCK",  "MET2",  "WDMET", "BRIK",  "MOD1",  "ZIM",   "STON6", "TEK",  "MARB", "SKULL",
};

// The view border (Doom, Doom II) and the flats behind the finale texts.
constexpr std::string_view otherFlats[] = {"FLOOR7_2", "GRNROCK", "FLOOR4_8", "SFLR6_1", "MFLR8_4",
                                           "MFLR8_3",  "SLIME16", "RROCK14",  "RROCK07", "RROCK17",
                                           "RROCK13",  "RROCK19"};

template <class Table>
bool Holds(const Table& table, std::string_view name) {
  return std::find(std::begin(table), std::end(table), name) != std::end(table);
}

}  // namespace

std::span<const Animation> BuiltInAnimations() { return animations; }

std::span<const std::string_view> BuiltInSwitchStems() { return switchStems; }

std::span<const std::string_view> BuiltInFlats() { return otherFlats; }

int SwitchEpisode(std::string_view stem) {
  auto at = std::find(std::begin(switchStems), std::end(switchStems), stem);
  if (at == std::end(switchStems)) return 0;
  auto index = at - std::begin(switchStems);
  // The episode comes from the position alone, so a stem inserted or moved in switchStems must
  // keep these bounds true: STRTN at 18 gives 1, BLUE at 19 gives 2, WOOD at 28 still 2, PANEL at
  // 29 gives 3.
  return index < 19 ? 1 : index < 29 ? 2 : 3;
}

bool IsSkyTexture(std::string_view name) {
  // The size is tested first, so name[3] exists when it is read; SKY4 passes, SKY5 and SKY10 do
  // not.
  return name.size() == 4 && name.starts_with("SKY") && name[3] >= '1' && name[3] <= '4';
}

bool IsSkyFlat(std::string_view name) { return name == "F_SKY1"; }

bool IsBuiltInSwitch(std::string_view name) {
  // The prefix test guards substr, which throws when the name is shorter than 3. SW1BLUE leaves
  // BLUE, which is found; a bare SW1 leaves an empty stem, which is not.
  return (name.starts_with("SW1") || name.starts_with("SW2")) && Holds(switchStems, name.substr(3));
}

bool LookedUpByName(std::string_view name) {
  if (IsSkyTexture(name) || IsSkyFlat(name) || IsBuiltInSwitch(name) || Holds(otherFlats, name)) return true;
  // Only the two ends count: NUKAGE1 and NUKAGE3 match, the frame NUKAGE2 between them does not.
  return std::any_of(std::begin(animations), std::end(animations),
                     [&](const Animation& a) { return a.first == name || a.last == name; });
}

}  // namespace Engines
