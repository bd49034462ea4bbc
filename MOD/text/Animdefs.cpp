// SPDX-License-Identifier: GPL-2.0-or-later
// Reading ANIMDEFS.
#include "text/Animdefs.h"

#include <algorithm>
#include <iterator>

namespace Text {

// Walks the tokens of the lump, acting on known keywords and passing over other words, and emits a
// field for each name that a rename may touch. The class set by the latest flat, texture, switch,
// warp or similar keyword carries over to the pic and range names after it, so the order of the
// statements matters. It returns true only when the lump ended properly; fields emitted before a
// failure have already reached the sink.
bool ReadAnimdefs(Lexer& lx, const FieldSink& emit, Problem& problem) {
  using Wad::NameClass;
  static constexpr std::string_view games[] = {"doom", "heretic", "hexen", "strife", "any"};
  static constexpr std::string_view textureNames[] = {"cameratexture", "canvastexture", "skyoffset", "animateddoor"};
  static constexpr std::string_view sounds[] = {"sound", "opensound", "closesound"};
  NameClass current = NameClass::textures;  // what the names after pic and range are
  Braces braces;
  Token t, name;
  Step step;
  while ((step = Advance(lx, braces, t, problem)) == Step::token) {
    if (t.kind != Token::word) continue;
    if (Is(t, "flat") || Is(t, "texture")) {
      current = Is(t, "flat") ? NameClass::flats : NameClass::textures;
      if (!DefinedName(lx, t.raw, name, problem)) return false;
      emit(FieldOf(name, current, current == NameClass::flats ? "flat animation" : "texture animation"));
    } else if (Is(t, "pic") || Is(t, "range")) {
      std::string_view what = Is(t, "pic") ? "pic" : "range";
      if (!NameAfter(lx, t.raw, name, problem)) return false;
      if (!name.number) emit(FieldOf(name, current, what));
    } else if (Is(t, "switch")) {
      current = NameClass::textures;
      if (!NameAfter(lx, t.raw, name, problem)) return false;
      // Skips what may stand before the name: in "switch doom 1 SW1" both doom and 1 are passed
      // over and SW1 is emitted. A quoted token is no word, so it ends the loop and is taken as
      // the name.
      while (name.kind == Token::word &&
             (name.number || Is(name, "optional") ||
              std::any_of(std::begin(games), std::end(games), [&](std::string_view g) { return Is(name, g); })))
        if (!NameAfter(lx, t.raw, name, problem)) return false;
      emit(FieldOf(name, current, "switch"));
    } else if (Is(t, "warp") || Is(t, "warp2")) {
      Token space;
      if (!NameAfter(lx, t.raw, space, problem)) return false;
      current = Is(space, "flat") ? NameClass::flats : NameClass::textures;
      if (!NameAfter(lx, t.raw, name, problem)) return false;
      emit(FieldOf(name, current, "warp"));
    } else if (std::any_of(std::begin(textureNames), std::end(textureNames), [&](std::string_view k) { return Is(t, k); })) {
      current = NameClass::textures;
      if (!NameAfter(lx, t.raw, name, problem)) return false;
      // Passes the table's own text, which outlives the token, as the description.
      for (std::string_view k : textureNames)
        if (Is(t, k)) emit(FieldOf(name, current, k));
    } else if (std::any_of(std::begin(sounds), std::end(sounds), [&](std::string_view k) { return Is(t, k); })) {
      // Read and dropped, so that a sound called pic is not taken for the keyword.
      if (!NameAfter(lx, t.raw, name, problem)) return false;
    }
  }
  return step == Step::ended;
}

}  // namespace Text
