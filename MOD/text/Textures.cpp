// SPDX-License-Identifier: GPL-2.0-or-later
// Reading TEXTURES.
#include "text/Textures.h"

#include <algorithm>
#include <iterator>

namespace Text {

namespace {

// "Texture \"STARTAN3\"": a keyword and the name after it, for messages.
std::string Subject(std::string_view keyword, const std::string& name) {
  std::string shown;
  // Odd bytes become "?" and the length is bounded, so a name of 30 characters shows its first 24
  // and "...".
  for (char c : std::string_view(name).substr(0, 24)) shown += c >= ' ' && c <= '~' ? c : '?';
  if (name.size() > 24) shown += "...";
  return std::string(keyword) + " \"" + shown + "\"";
}

// A "," after `after`.
bool Comma(Lexer& lx, const std::string& after, Problem& problem) {
  Token t;
  if (!Next(lx, t, problem)) return false;
  return IsPunct(t, ',') || Fail(problem, t.line, "\",\" expected after " + after + ", not " + Shown(t));
}

// A whole number, `what` (for messages), as engines take one: a sign and
// decimal digits, within 32 bits.
bool Whole(Lexer& lx, const std::string& what, std::int64_t& value, Problem& problem) {
  Token t;
  if (!Next(lx, t, problem)) return false;
  std::optional<std::string> number = Decimal(t);
  // The test is made on the shortest form, so `64.0`, which is "64" there, passes, while `64.5`
  // keeps its point and fails.
  if (!number || number->find('.') != std::string::npos)
    return Fail(problem, t.line, "a whole number expected for " + what + ", not " + Shown(t));
  const bool negative = (*number)[0] == '-';
  const std::string_view digits = std::string_view(*number).substr(negative ? 1 : 0);
  // Leading zeros are already gone, so the length tells the size. Ten digits at most keep the sum
  // below from overflowing 64 bits before the exact limit is tested.
  if (digits.size() > 10) return Fail(problem, t.line, Shown(t) + " is out of range for " + what);
  value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  // The limit is tested before the sign is put back, so it holds for the magnitude of negative
  // numbers too.
  if (value > 2147483647) return Fail(problem, t.line, Shown(t) + " is out of range for " + what);
  if (negative) value = -value;
  return true;
}

// The normalized text of a block's properties (see Definition), a token at a time.
struct PropertyText {
  std::string text;
  std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a of the whole text
  // Tokens added so far; the first gets no blank before it.
  std::size_t tokens = 0;
  // Once set it stays set, so text remains an unbroken run of whole tokens from the start of the
  // block.
  bool cut = false;
  void Add(const Token& t) {
    std::string token;
    if (t.kind == Token::punct) token = t.raw;
    else if (std::optional<std::string> number = Decimal(t)) token = *number;
    else if (t.kind == Token::string) token = TokenOf(Folded(Value(t)), false);
    else token = Folded(t.raw);
    if (tokens++ != 0) token.insert(token.begin(), ' ');
    // The blank is hashed with its token, and hashing goes on after the text is cut, so long
    // blocks that differ past the cut still get different hashes.
    for (char c : token) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    // A token that does not fit is left out whole: at 250 bytes, " rotate" would make 257, so the
    // text ends at 250.
    if (!cut && text.size() + token.size() <= propertyBytes) text += token;
    else cut = true;
  }
  std::string Done() const {
    if (!cut) return text;
    static constexpr char hex[] = "0123456789abcdef";
    std::string whole = text + " ...#";
    // Sixteen hex digits, highest first, so the result is at most 256 + 5 + 16 = 277 bytes.
    for (int shift = 60; shift >= 0; shift -= 4) whole += hex[(hash >> shift) & 0xF];
    return whole;
  }
};

// The tokens of a block whose "{" was the last taken, up to its "}", into text.
bool BlockText(Lexer& lx, Braces& braces, PropertyText& text, Problem& problem) {
  // This depth counts the block's own "{". With depth 2, an inner "{" makes 3 and its "}" returns
  // to 2, so both go into the text; the block's own "}" makes 1 and ends the loop unadded.
  const std::size_t depth = braces.open.size();
  Token t;
  while (true) {
    if (Advance(lx, braces, t, problem) != Step::token) return false;  // a block open at the end fails
    if (braces.open.size() < depth) return true;
    text.Add(t);
  }
}

// `NAME, x, y [{ properties }]` after a piece's keyword.
bool ReadPiece(Lexer& lx, Braces& braces, const Token& keyword, const FieldSink& emit, Definition& def,
               Problem& problem) {
  static constexpr std::string_view keywords[] = {"patch", "graphic", "sprite"};
  Token name, open;
  if (!NameAfter(lx, keyword.raw, name, problem)) return false;
  // Emitted before the offsets are read, so a fault in them comes after the name has gone out.
  emit(FieldOf(name, Wad::NameClass::patches, "patch"));
  Piece piece;
  // The keyword is taken from the static list because a view of the token's characters would not
  // outlive the token.
  for (std::string_view k : keywords)
    if (Is(keyword, k)) piece.keyword = k;
  piece.name = Value(name);
  const std::string subject = Subject(keyword.raw, piece.name);
  if (!Comma(lx, subject, problem) || !Whole(lx, "the x offset of " + subject, piece.x, problem) ||
      !Comma(lx, "the x offset of " + subject, problem) || !Whole(lx, "the y offset of " + subject, piece.y, problem) ||
      !Next(lx, open, problem))
    return false;
  if (IsPunct(open, '{')) {
    // This "{" came through Next, which does not count braces, so it is counted by hand; otherwise
    // the piece's "}" would be taken for the definition's. Take cannot fail on a "{".
    braces.Take(open, problem);
    PropertyText text;
    if (!BlockText(lx, braces, text, problem)) return false;
    piece.properties = text.Done();
  } else {
    // The token belongs to the enclosing body, perhaps its "}", so it is given back for Advance to
    // read and count.
    lx.pending = std::move(open);
  }
  def.pieces.push_back(std::move(piece));
  return true;
}

// A definition's body, after its "{": pieces, the scale, and other properties, up to its "}".
bool ReadBody(Lexer& lx, Braces& braces, const FieldSink& emit, Definition& def, Problem& problem) {
  static constexpr std::string_view pieces[] = {"patch", "graphic", "sprite"};
  const std::size_t depth = braces.open.size();
  PropertyText text;
  Token t;
  while (true) {
    if (Advance(lx, braces, t, problem) != Step::token) return false;  // a block open at the end fails
    if (braces.open.size() < depth) break;
    // Pieces and scales count only directly in the body and as bare words; the same words deeper
    // down or in quotes are plain properties.
    if (braces.open.size() == depth && t.kind == Token::word) {
      if (std::any_of(std::begin(pieces), std::end(pieces), [&](std::string_view k) { return Is(t, k); })) {
        if (!ReadPiece(lx, braces, t, emit, def, problem)) return false;
        continue;
      }
      if (Is(t, "xscale") || Is(t, "yscale")) {
        Token value;
        if (!Next(lx, value, problem)) return false;
        // The shortest form makes a written `1.0` equal to the default "1". A scale given twice
        // keeps the last value.
        std::optional<std::string> scale = Decimal(value);
        if (!scale) return Fail(problem, value.line, "a number expected after " + std::string(t.raw) + ", not " + Shown(value));
        (Is(t, "xscale") ? def.xScale : def.yScale) = *scale;
        continue;
      }
    }
    text.Add(t);
  }
  def.properties = text.Done();
  return true;
}

// `[optional] NAME, width, height [{ body }]` after a definition's keyword.
// A name "optional" followed by "," is the name: ZDoom-family ports read it so.
bool ReadDefinition(Lexer& lx, Braces& braces, const Token& keyword, const FieldSink& emit, Definition& def,
                    Problem& problem) {
  Token name, open;
  if (!NameAfter(lx, keyword.raw, name, problem)) return false;
  if (Is(name, "optional")) {
    Token after;
    if (!Next(lx, after, problem)) return false;
    // In `Texture optional, 64, 64` the comma is given back for the Comma call below; in `Texture
    // optional WALL, 64, 64` the token read ahead is the name itself.
    if (IsPunct(after, ',')) {
      lx.pending = std::move(after);
    } else if (!IsName(after)) {
      return Fail(problem, after.line, std::string(keyword.raw) + " without a name (" + Shown(after) + " follows)");
    } else {
      name = std::move(after);
    }
  }
  // The caller must have set def.nameClass and def.what by now.
  emit(FieldOf(name, def.nameClass, def.what));
  def.name = Value(name);
  def.line = name.line;
  const std::string subject = Subject(keyword.raw, def.name);
  if (!Comma(lx, subject, problem) || !Whole(lx, "the width of " + subject, def.width, problem) ||
      !Comma(lx, "the width of " + subject, problem) || !Whole(lx, "the height of " + subject, def.height, problem) ||
      !Next(lx, open, problem))
    return false;
  // Without a body the definition keeps its defaults: scale "1", no pieces, empty properties. The
  // token starts whatever comes next.
  if (!IsPunct(open, '{')) {
    lx.pending = std::move(open);
    return true;
  }
  braces.Take(open, problem);
  return ReadBody(lx, braces, emit, def, problem);
}
}  // namespace

// Drives the reading by brace depth. At depth 0 a definition keyword hands over to ReadDefinition,
// which takes the whole body, so the loop is back at depth 0 afterwards. Other words and
// punctuation are passed over, with their braces counted by Advance.
bool ReadTextures(Lexer& lx, const FieldSink& emit, const DefinitionSink& define, Problem& problem) {
  struct Kind {
    std::string_view keyword, what;
    Wad::NameClass nameClass;
  };
  static constexpr Kind kinds[] = {
      {"texture", "texture definition", Wad::NameClass::textures},
      {"walltexture", "walltexture definition", Wad::NameClass::textures},
      {"flat", "flat definition", Wad::NameClass::flats},
      {"sprite", "sprite definition", Wad::NameClass::lumps},
      {"graphic", "graphic definition", Wad::NameClass::patches},
  };
  static constexpr std::string_view pieces[] = {"patch", "graphic", "sprite"};
  Braces braces;
  Token t, name;
  Step step;
  while ((step = Advance(lx, braces, t, problem)) == Step::token) {
    if (t.kind != Token::word) continue;
    if (braces.open.empty()) {
      for (const Kind& k : kinds) {
        if (!Is(t, k.keyword)) continue;
        Definition def;
        def.what = k.what;
        def.nameClass = k.nameClass;
        if (!ReadDefinition(lx, braces, t, emit, def, problem)) return false;
        if (define) define(std::move(def));
        break;
      }
    } else if (braces.open.size() == 1) {
      // Reached in blocks that no definition keyword opened, since ReadBody consumes the others.
      // Piece names are still emitted here, but their offsets are not checked and no Definition is
      // made.
      for (std::string_view piece : pieces) {
        if (!Is(t, piece)) continue;
        if (!NameAfter(lx, t.raw, name, problem)) return false;
        emit(FieldOf(name, Wad::NameClass::patches, "patch"));
        break;
      }
    }
  }
  // The loop also stops on a failure, such as a brace left open, and then the problem is already
  // set or the read was refused.
  return step == Step::ended;
}

}  // namespace Text
