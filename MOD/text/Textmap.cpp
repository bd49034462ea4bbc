// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a UDMF map's TEXTMAP.
#include "text/Textmap.h"

#include <span>

namespace Text {

// Walks the lump with two nested loops, the outer over top-level assignments and blocks, the inner
// over the keys of one block; both read values through the `assignment` lambda. Which names reach
// emit is decided by the `keys` list picked from the block's keyword. At the top and in other
// blocks that list is empty, so those parts are checked for syntax and yield no field. Blocks do
// not nest, since a key must be followed by "=".
bool ReadTextmap(Lexer& lx, const FieldSink& emit, Problem& problem) {
  static constexpr std::string_view sidedefKeys[] = {"texturetop", "texturemiddle", "texturebottom"};
  static constexpr std::string_view sectorKeys[] = {"texturefloor", "textureceiling"};
  std::int64_t sidedefs = 0, sectors = 0;
  Token t, n;
  // `key = value ;` after the key; a name field when keys lists the key and the value is a string.
  auto assignment = [&](const Token& key, std::span<const std::string_view> keys, std::string_view owner,
                        std::int64_t block, Wad::NameClass nameClass) {
    Token value, semicolon;
    if (!Next(lx, value, problem)) return false;
    if (!IsName(value))
      return Fail(problem, value.line, "a value expected after \"" + std::string(key.raw) + " =\", not " + Shown(value));
    // The ";" is checked before anything is emitted, so a value without one yields no field.
    if (!Next(lx, semicolon, problem)) return false;
    if (!IsPunct(semicolon, ';'))
      return Fail(problem, semicolon.line,
                  "\";\" expected after the value of \"" + std::string(key.raw) + "\", not " + Shown(semicolon));
    if (value.kind != Token::string) return true;
    for (std::string_view k : keys)
      if (SameName(key.raw, k)) {
        // Passing k rather than the key's own characters gives one spelling for `TextureTop` and
        // `texturetop`, in a view that outlives the token.
        Field f = FieldOf(value, nameClass, k);
        f.block = block;
        f.owner = owner;
        emit(std::move(f));
      }
    return true;
  };
  while (true) {
    if (!Next(lx, t, problem)) return false;
    // The end of the lump is accepted here alone, between two items; inside an assignment or a
    // block it is a failure.
    if (t.kind == Token::ended) return true;
    if (t.kind != Token::word) return Fail(problem, t.line, "a key or a block expected, not " + Shown(t));
    if (!Next(lx, n, problem)) return false;
    if (IsPunct(n, '=')) {
      if (!assignment(t, {}, {}, -1, Wad::NameClass::none)) return false;
      continue;
    }
    if (!IsPunct(n, '{'))
      return Fail(problem, n.line, "\"=\" or \"{\" expected after \"" + std::string(t.raw) + "\", not " + Shown(n));
    std::span<const std::string_view> keys;
    std::string_view owner;
    std::int64_t block = -1;
    Wad::NameClass nameClass = Wad::NameClass::none;
    if (SameName(t.raw, "sidedef")) {
      // Counted whether or not the block holds a texture key, so the third sidedef is block 2.
      keys = sidedefKeys, owner = "sidedef", block = sidedefs++, nameClass = Wad::NameClass::textures;
    } else if (SameName(t.raw, "sector")) {
      keys = sectorKeys, owner = "sector", block = sectors++, nameClass = Wad::NameClass::flats;
    }
    const std::uint64_t opened = t.line;
    while (true) {
      Token key, equals;
      if (!Next(lx, key, problem)) return false;
      if (IsPunct(key, '}')) break;
      if (key.kind == Token::ended) return Fail(problem, opened, "the block that begins here never ends");
      if (key.kind != Token::word) return Fail(problem, key.line, "a key expected, not " + Shown(key));
      if (!Next(lx, equals, problem)) return false;
      if (!IsPunct(equals, '='))
        return Fail(problem, equals.line, "\"=\" expected after \"" + std::string(key.raw) + "\", not " + Shown(equals));
      if (!assignment(key, keys, owner, block, nameClass)) return false;
    }
  }
}

}  // namespace Text
