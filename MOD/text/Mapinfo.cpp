// SPDX-License-Identifier: GPL-2.0-or-later
// Reading MAPINFO and ZMAPINFO.
#include "text/Mapinfo.h"

namespace Text {

bool ReadMapinfo(Lexer& lx, const FieldSink& emit, Problem& problem) {
  Braces braces;
  Token before, t, name;
  Step step;
  while ((step = Advance(lx, braces, t, problem)) == Step::token) {
    bool key = (Is(t, "sky1") || Is(t, "sky2")) && !IsPunct(before, '=') && !IsPunct(before, ',');
    bool firstOnLine = before.kind == Token::ended || before.line < t.line;
    before = t;
    if (!key) continue;
    if (!Next(lx, name, problem)) return false;
    // Without "=" (`sky1 NAME, speed`), a key begins its line: `music sky1` names music.
    if (!firstOnLine && !IsPunct(name, '=')) {
      lx.pending = std::move(name);
      continue;
    }
    if (IsPunct(name, '=') && !NameAfter(lx, t.raw, name, problem)) return false;
    if (!IsName(name))
      return Fail(problem, name.line, std::string(t.raw) + " without a name (" + Shown(name) + " follows)");
    emit(FieldOf(name, Wad::NameClass::textures, Is(t, "sky1") ? "sky1" : "sky2"));
    before = name;
  }
  return step == Step::ended;
}

}  // namespace Text
