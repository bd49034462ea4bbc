// The grammars of the text lumps that name textures, and the rewriter.
#include "text/Text.h"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>

namespace Text {

namespace {

// One token of the text: a bare word, a quoted string, or one of the
// punctuation characters the grammars use. Its characters are a copy, so that
// it outlives the window of the lump it was read from; a token longer than
// any name or keyword keeps only its first tokenBytes.
struct Token {
  enum Kind : std::uint8_t { ended, word, string, punct };
  Kind kind = ended;  // ended: the end of the lump
  std::uint64_t start = 0;  // the token's bytes, quotes included
  std::uint64_t end = 0;
  std::uint64_t line = 0;
  std::string raw;          // a word, a string between its quotes, a punctuation character
  bool escaped = false;     // a string that holds a backslash
  bool cut = false;         // raw holds only the start of a longer token
  bool number = false;      // raw, all of it, is digits
};

constexpr std::size_t tokenBytes = 256;

// The lump through a window of at most a chunk and a byte, refilled as the
// reading moves on: memory stays the same whatever the lump's size.
struct Lexer {
  std::uint64_t size = 0;
  const ChunkReader* read = nullptr;
  std::size_t chunk = 0;
  std::vector<char> window;     // bytes [windowStart, windowStart + window.size()) of the lump
  std::uint64_t windowStart = 0;
  std::uint64_t pos = 0;
  std::uint64_t line = 1;
  bool refused = false;         // a read of the lump failed
  std::optional<Token> pending; // a token read ahead and given back

  // The byte at pos + ahead (ahead 0 or 1); -1 past the end or when a read fails.
  int Peek(std::uint64_t ahead = 0) {
    const std::uint64_t p = pos + ahead;
    if (p >= size) return -1;
    if (p < windowStart + window.size()) return static_cast<unsigned char>(window[p - windowStart]);
    return Refill(p);
  }

  // Out of line, so that Peek, on every byte, stays small.
  [[gnu::noinline]] int Refill(std::uint64_t p);

  // Takes the current byte into a token's characters.
  void Take(Token& t, int c) {
    if (t.raw.size() < tokenBytes) t.raw += static_cast<char>(c);
    else t.cut = true;
    t.number = t.number && c >= '0' && c <= '9';
    ++pos;
  }
};

int Lexer::Refill(std::uint64_t p) {
  if (refused) return -1;
  // Keep what lies at and after pos (a byte at most), then read on.
  const std::uint64_t windowEnd = windowStart + window.size();
  const std::uint64_t keepFrom = std::min(pos, windowEnd);
  window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(keepFrom - windowStart));
  windowStart = keepFrom;
  const std::size_t kept = window.size();
  const std::uint64_t n = std::min<std::uint64_t>(std::max<std::uint64_t>(chunk, p + 1 - windowEnd), size - windowEnd);
  window.resize(kept + static_cast<std::size_t>(n));
  if (!(*read)(windowEnd, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(window.data()) + kept,
                                                  static_cast<std::size_t>(n)))) {
    refused = true;
    window.clear();
    windowStart = pos;
    return -1;
  }
  return static_cast<unsigned char>(window[p - windowStart]);
}

constexpr std::string_view punctuation = "{}=;,()";

bool IsSpace(int c) { return c >= 0 && c <= ' '; }

bool IsPunctuation(int c) {
  switch (c) {  // punctuation's characters, without a search for each byte of the lump
    case '{': case '}': case '=': case ';': case ',': case '(': case ')': return true;
    default: return false;
  }
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }


bool Is(const Token& t, std::string_view keyword) {
  return t.kind == Token::word && !t.cut && SameName(t.raw, keyword);
}

bool IsPunct(const Token& t, char c) { return t.kind == Token::punct && t.raw[0] == c; }

bool IsName(const Token& t) { return t.kind == Token::word || t.kind == Token::string; }

bool IsNumber(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// How a token is shown in a message: quoted, odd bytes as "?", long ones cut.
std::string Shown(const Token& t) {
  if (t.kind == Token::ended) return "the end of the lump";
  std::string shown;
  for (char c : std::string_view(t.raw).substr(0, 24)) shown += c >= ' ' && c <= '~' ? c : '?';
  if (t.raw.size() > 24) shown += "...";
  return t.kind == Token::string ? "the string \"" + shown + "\"" : "\"" + shown + "\"";
}

bool Fail(Problem& problem, std::uint64_t line, std::string text) {
  problem.line = line;
  problem.text = std::move(text);
  return false;
}

// The next token; false with the problem for a string or a comment that never
// ends, and false when a read of the lump fails (lx.refused).
bool Next(Lexer& lx, Token& t, Problem& problem) {
  if (lx.pending) {
    t = std::move(*lx.pending);
    lx.pending.reset();
    return true;
  }
  while (true) {
    int c = lx.Peek();
    if (c < 0) break;
    if (c == '\n') {
      ++lx.line;
      ++lx.pos;
    } else if (IsSpace(c)) {
      ++lx.pos;
    } else if (c == '/' && lx.Peek(1) == '/') {
      while ((c = lx.Peek()) >= 0 && c != '\n') ++lx.pos;
    } else if (c == '/' && lx.Peek(1) == '*') {
      const std::uint64_t opened = lx.line;
      lx.pos += 2;
      while (true) {
        c = lx.Peek();
        if (c < 0) {
          if (lx.refused) return false;
          return Fail(problem, opened, "a comment that never ends");
        }
        if (c == '*' && lx.Peek(1) == '/') break;
        if (c == '\n') ++lx.line;
        ++lx.pos;
      }
      lx.pos += 2;
    } else {
      break;
    }
  }
  if (lx.refused) return false;
  t = Token{};
  t.start = lx.pos;
  t.line = lx.line;
  int c = lx.Peek();
  if (c < 0) {
    if (lx.refused) return false;
    t.end = lx.pos;
    return true;
  }
  if (c == '"') {
    ++lx.pos;
    t.number = true;
    while ((c = lx.Peek()) >= 0 && c != '"') {
      if (c == '\n') ++lx.line;
      if (c == '\\') {
        t.escaped = true;
        lx.Take(t, c);
        if ((c = lx.Peek()) < 0) break;
        if (c == '\n') ++lx.line;
      }
      lx.Take(t, c);
    }
    if (lx.refused) return false;
    if (c < 0) return Fail(problem, t.line, "a string that never ends");
    t.kind = Token::string;
    t.number = t.number && !t.raw.empty();
    ++lx.pos;
  } else if (IsPunctuation(c)) {
    t.kind = Token::punct;
    lx.Take(t, c);
  } else {
    t.number = true;
    while ((c = lx.Peek()) >= 0 && !IsSpace(c) && c != '"' && !IsPunctuation(c)) {
      if (c == '/') {
        int after = lx.Peek(1);
        if (after == '/' || after == '*') break;
      }
      lx.Take(t, c);
    }
    if (lx.refused) return false;
    t.kind = Token::word;
  }
  t.end = lx.pos;
  return true;
}

// A string's characters with its escapes undone.
std::string Value(const Token& t) {
  if (!t.escaped) return std::string(t.raw);
  std::string v;
  for (std::size_t i = 0; i < t.raw.size(); ++i) {
    char c = t.raw[i];
    if (c == '\\' && i + 1 < t.raw.size()) {
      c = t.raw[++i];
      if (c == 'n') c = '\n';
      else if (c == 't') c = '\t';
      else if (c == 'r') c = '\r';
    }
    v += c;
  }
  return v;
}

Field FieldOf(const Token& t, Wad::NameClass nameClass, std::string_view what) {
  Field f;
  f.start = t.start;
  f.end = t.end;
  f.line = t.line;
  f.quoted = t.kind == Token::string;
  f.nameClass = nameClass;
  f.what = what;
  f.value = Value(t);
  return f;
}

// UDMF: `key = value;` at the top and in blocks `name { key = value; ... }`.
// The texture keys of sidedef and sector blocks hold names; each kind of
// block is numbered from 0 in the order of the lump.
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
    if (!Next(lx, semicolon, problem)) return false;
    if (!IsPunct(semicolon, ';'))
      return Fail(problem, semicolon.line,
                  "\";\" expected after the value of \"" + std::string(key.raw) + "\", not " + Shown(semicolon));
    if (value.kind != Token::string) return true;
    for (std::string_view k : keys)
      if (SameName(key.raw, k)) {
        Field f = FieldOf(value, nameClass, k);
        f.block = block;
        f.owner = owner;
        emit(std::move(f));
      }
    return true;
  };
  while (true) {
    if (!Next(lx, t, problem)) return false;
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

// Counts braces; false for a "}" without its "{".
struct Braces {
  std::vector<std::uint64_t> open;  // the lines of the open ones
  bool Take(const Token& t, Problem& problem) {
    if (IsPunct(t, '{')) open.push_back(t.line);
    if (!IsPunct(t, '}')) return true;
    if (open.empty()) return Fail(problem, t.line, "a \"}\" without its \"{\"");
    open.pop_back();
    return true;
  }
  bool Closed(Problem& problem) const {
    return open.empty() || Fail(problem, open.back(), "the block that begins here never ends");
  }
};

// The name after a keyword; false when none follows.
bool NameAfter(Lexer& lx, std::string_view keyword, Token& name, Problem& problem) {
  if (!Next(lx, name, problem)) return false;
  if (!IsName(name))
    return Fail(problem, name.line, std::string(keyword) + " without a name (" + Shown(name) + " follows)");
  return true;
}

// The name after a keyword that may first say "optional".
bool DefinedName(Lexer& lx, std::string_view keyword, Token& name, Problem& problem) {
  if (!NameAfter(lx, keyword, name, problem)) return false;
  return !Is(name, "optional") || NameAfter(lx, keyword, name, problem);
}

// The next token of a grammar with braces, counted: `token`, or the end of a
// lump whose braces all close, or a failure (problem says why).
enum class Step { token, ended, failed };
Step Advance(Lexer& lx, Braces& braces, Token& t, Problem& problem) {
  if (!Next(lx, t, problem)) return Step::failed;
  if (t.kind == Token::ended) return braces.Closed(problem) ? Step::ended : Step::failed;
  return braces.Take(t, problem) ? Step::token : Step::failed;
}

std::string TokenOf(std::string_view name, bool quoted);

// A number as the grammar writes one (a sign, digits, a point and more
// digits) in its shortest decimal form: "02.50" is "2.5", "-0" is "0".
// nullopt for a token that is no such number.
std::optional<std::string> Decimal(const Token& t) {
  if (t.kind != Token::word || t.cut) return std::nullopt;
  std::string_view s = t.raw;
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string whole, fraction;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') (point ? fraction : whole) += s[i];
    else if (s[i] == '.' && !point) point = true;
    else return std::nullopt;
  }
  if (whole.empty() && fraction.empty()) return std::nullopt;
  whole.erase(0, whole.find_first_not_of('0'));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string shortest = whole.empty() ? "0" : whole;
  if (!fraction.empty()) shortest += "." + fraction;
  return negative && shortest != "0" ? "-" + shortest : shortest;
}

// "Texture \"STARTAN3\"": a keyword and the name after it, for messages.
std::string Subject(std::string_view keyword, const std::string& name) {
  std::string shown;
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
  if (!number || number->find('.') != std::string::npos)
    return Fail(problem, t.line, "a whole number expected for " + what + ", not " + Shown(t));
  const bool negative = (*number)[0] == '-';
  const std::string_view digits = std::string_view(*number).substr(negative ? 1 : 0);
  if (digits.size() > 10) return Fail(problem, t.line, Shown(t) + " is out of range for " + what);
  value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  if (value > 2147483647) return Fail(problem, t.line, Shown(t) + " is out of range for " + what);
  if (negative) value = -value;
  return true;
}

// The normalized text of a block's properties (see Definition), a token at a time.
struct PropertyText {
  std::string text;
  std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a of the whole text
  std::size_t tokens = 0;
  bool cut = false;
  void Add(const Token& t) {
    std::string token;
    if (t.kind == Token::punct) token = t.raw;
    else if (std::optional<std::string> number = Decimal(t)) token = *number;
    else if (t.kind == Token::string) token = TokenOf(Folded(Value(t)), false);
    else token = Folded(t.raw);
    if (tokens++ != 0) token.insert(token.begin(), ' ');
    for (char c : token) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    if (!cut && text.size() + token.size() <= propertyBytes) text += token;
    else cut = true;
  }
  std::string Done() const {
    if (!cut) return text;
    static constexpr char hex[] = "0123456789abcdef";
    std::string whole = text + " ...#";
    for (int shift = 60; shift >= 0; shift -= 4) whole += hex[(hash >> shift) & 0xF];
    return whole;
  }
};

// The tokens of a block whose "{" was the last taken, up to its "}", into text.
bool BlockText(Lexer& lx, Braces& braces, PropertyText& text, Problem& problem) {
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
  emit(FieldOf(name, Wad::NameClass::patches, "patch"));
  Piece piece;
  for (std::string_view k : keywords)
    if (Is(keyword, k)) piece.keyword = k;
  piece.name = Value(name);
  const std::string subject = Subject(keyword.raw, piece.name);
  if (!Comma(lx, subject, problem) || !Whole(lx, "the x offset of " + subject, piece.x, problem) ||
      !Comma(lx, "the x offset of " + subject, problem) || !Whole(lx, "the y offset of " + subject, piece.y, problem) ||
      !Next(lx, open, problem))
    return false;
  if (IsPunct(open, '{')) {
    braces.Take(open, problem);
    PropertyText text;
    if (!BlockText(lx, braces, text, problem)) return false;
    piece.properties = text.Done();
  } else {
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
    if (braces.open.size() == depth && t.kind == Token::word) {
      if (std::any_of(std::begin(pieces), std::end(pieces), [&](std::string_view k) { return Is(t, k); })) {
        if (!ReadPiece(lx, braces, t, emit, def, problem)) return false;
        continue;
      }
      if (Is(t, "xscale") || Is(t, "yscale")) {
        Token value;
        if (!Next(lx, value, problem)) return false;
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
    if (IsPunct(after, ',')) {
      lx.pending = std::move(after);
    } else if (!IsName(after)) {
      return Fail(problem, after.line, std::string(keyword.raw) + " without a name (" + Shown(after) + " follows)");
    } else {
      name = std::move(after);
    }
  }
  emit(FieldOf(name, def.nameClass, def.what));
  def.name = Value(name);
  def.line = name.line;
  const std::string subject = Subject(keyword.raw, def.name);
  if (!Comma(lx, subject, problem) || !Whole(lx, "the width of " + subject, def.width, problem) ||
      !Comma(lx, "the width of " + subject, problem) || !Whole(lx, "the height of " + subject, def.height, problem) ||
      !Next(lx, open, problem))
    return false;
  if (!IsPunct(open, '{')) {
    lx.pending = std::move(open);
    return true;
  }
  braces.Take(open, problem);
  return ReadBody(lx, braces, emit, def, problem);
}

// TEXTURES: `Texture NAME, width, height { Patch NAME, x, y [{ ... }] ... }`
// (also WallTexture, Flat, Sprite, Graphic, each optionally "optional");
// inside a definition, Patch, Graphic and Sprite name the pieces it is made
// of. Other words at the top (`#include`, `define`...) and their blocks are
// passed over, but a piece keyword at the first level of such a block still
// names a patch.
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
      for (std::string_view piece : pieces) {
        if (!Is(t, piece)) continue;
        if (!NameAfter(lx, t.raw, name, problem)) return false;
        emit(FieldOf(name, Wad::NameClass::patches, "patch"));
        break;
      }
    }
  }
  return step == Step::ended;
}

// ANIMDEFS: `flat|texture [optional] NAME` and then `range NAME2` or frames
// `pic NAME|N`; `switch [GAME [N]] NAME on [sound S] pic NAME2 ... off ...`;
// `warp|warp2 flat|texture NAME`; `cameratexture`, `canvastexture`,
// `skyoffset` and `animateddoor` NAME. A number after pic or range counts
// frames from the first name; sound names are not texture names.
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
      for (std::string_view k : textureNames)
        if (Is(t, k)) emit(FieldOf(name, current, k));
    } else if (std::any_of(std::begin(sounds), std::end(sounds), [&](std::string_view k) { return Is(t, k); })) {
      if (!NameAfter(lx, t.raw, name, problem)) return false;
    }
  }
  return step == Step::ended;
}

// MAPINFO and ZMAPINFO: `sky1 = "NAME"` (or `sky1 = NAME, 0`, or the old
// `sky1 NAME 0` on a line of its own), wherever a key may stand: not as the
// value of another key.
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

// A name as a token of these grammars: bare where it was bare and a bare
// word holds it (no blank, quote, punctuation or comment, not a number), else quoted.
std::string TokenOf(std::string_view name, bool quoted) {
  bool bare = !quoted && !name.empty() && !IsNumber(name) && name.find("//") == std::string_view::npos &&
              name.find("/*") == std::string_view::npos &&
              std::none_of(name.begin(), name.end(), [](char c) {
                return IsSpace(c) || c == '"' || c == '\\' || static_cast<unsigned char>(c) >= 127 ||
                       punctuation.find(c) != std::string_view::npos;
              });
  if (bare) return std::string(name);
  std::string token = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') token += '\\';
    token += c;
  }
  return token + "\"";
}

}  // namespace

LumpKind KindOfLump(const std::array<char, 8>& name, bool inMap) {
  std::string_view n(name.data(), std::find(name.begin(), name.end(), '\0') - name.begin());
  if (inMap) return SameName(n, "TEXTMAP") ? LumpKind::textmap : LumpKind::none;
  if (SameName(n, "TEXTURES")) return LumpKind::textures;
  if (SameName(n, "ANIMDEFS")) return LumpKind::animdefs;
  if (SameName(n, "MAPINFO") || SameName(n, "ZMAPINFO")) return LumpKind::mapinfo;
  return LumpKind::none;
}

std::string_view KindText(LumpKind kind) {
  switch (kind) {
    case LumpKind::none: break;
    case LumpKind::textmap: return "TEXTMAP";
    case LumpKind::textures: return "TEXTURES";
    case LumpKind::animdefs: return "ANIMDEFS";
    case LumpKind::mapinfo: return "MAPINFO";
  }
  return "";
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = Lower(c);
  return folded;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

Outcome Read(LumpKind kind, std::uint64_t size, const ChunkReader& read, const FieldSink& emit, Problem& problem,
             std::size_t chunk) {
  return Read(kind, size, read, emit, DefinitionSink(), problem, chunk);
}

Outcome Read(LumpKind kind, std::uint64_t size, const ChunkReader& read, const FieldSink& emit,
             const DefinitionSink& define, Problem& problem, std::size_t chunk) {
  problem = Problem{};
  Lexer lx;
  lx.size = size;
  lx.read = &read;
  lx.chunk = std::max<std::size_t>(chunk, 1);
  bool parsed = true;
  switch (kind) {
    case LumpKind::none: break;
    case LumpKind::textmap: parsed = ReadTextmap(lx, emit, problem); break;
    case LumpKind::textures: parsed = ReadTextures(lx, emit, define, problem); break;
    case LumpKind::animdefs: parsed = ReadAnimdefs(lx, emit, problem); break;
    case LumpKind::mapinfo: parsed = ReadMapinfo(lx, emit, problem); break;
  }
  // A lump that does not parse is still read to its end, so that a read that
  // fails is told whatever the bytes before it say.
  if (!parsed && !lx.refused) {
    lx.pending.reset();
    for (lx.pos = lx.windowStart + lx.window.size(); lx.pos < size && lx.Peek() >= 0;)
      lx.pos = lx.windowStart + lx.window.size();
  }
  if (lx.refused) {
    problem = Problem{};
    return Outcome::refused;
  }
  return parsed ? Outcome::parsed : Outcome::unparsed;
}

ChunkReader ReaderOf(std::string_view lump) {
  return [lump](std::uint64_t offset, std::span<std::uint8_t> bytes) {
    if (offset > lump.size() || bytes.size() > lump.size() - offset) return false;
    std::copy_n(lump.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), reinterpret_cast<char*>(bytes.data()));
    return true;
  };
}

bool Read(LumpKind kind, std::string_view lump, const FieldSink& emit, Problem& problem) {
  return Read(kind, lump.size(), ReaderOf(lump), emit, problem) == Outcome::parsed;
}

bool Read(LumpKind kind, std::string_view lump, std::vector<Field>& fields, Problem& problem) {
  fields.clear();
  bool read = Read(kind, lump, [&fields](Field&& f) { fields.push_back(std::move(f)); }, problem);
  if (!read) fields.clear();
  return read;
}

std::string Describe(const Field& field) {
  if (field.block >= 0) return std::string(field.owner) + " " + std::to_string(field.block) + " " + std::string(field.what);
  return "line " + std::to_string(field.line) + " " + std::string(field.what);
}

std::vector<Edit> Apply(const std::vector<Field>& fields, const std::vector<Pair>& pairs,
                        std::vector<std::vector<std::size_t>>& taken) {
  taken.assign(pairs.size(), {});
  // The pairs by their old name (case folded), each list ascending: a field
  // then costs a lookup per pair that takes it, however long the list.
  std::unordered_map<std::string, std::vector<std::size_t>> byOldName;
  for (std::size_t p = 0; p < pairs.size(); ++p) byOldName[Folded(pairs[p].from)].push_back(p);
  std::vector<Edit> edits;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string_view now = fields[i].value;
    bool changed = false;
    for (std::size_t from = 0;;) {  // the next pair in list order, from `from` on, whose old name `now` is
      auto named = byOldName.find(Folded(now));
      if (named == byOldName.end()) break;
      auto next = std::lower_bound(named->second.begin(), named->second.end(), from);
      if (next == named->second.end()) break;
      std::size_t p = *next;
      now = pairs[p].to;
      changed = true;
      taken[p].push_back(i);
      from = p + 1;
    }
    if (changed) edits.push_back({fields[i].start, fields[i].end, TokenOf(now, fields[i].quoted)});
  }
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
  return edits;
}

std::string Splice(std::string_view lump, const std::vector<Edit>& edits) {
  std::string result;
  std::uint64_t done = 0;
  for (const Edit& e : edits) {
    result.append(lump.substr(done, e.start - done));
    result += e.token;
    done = e.end;
  }
  result.append(lump.substr(done));
  return result;
}

Spliced Splicing(std::uint64_t size, ChunkReader read, std::vector<Edit> edits) {
  // Where each edit's token begins in the new lump, so that a read finds the
  // piece it starts in by a search.
  std::vector<std::uint64_t> at;
  std::uint64_t newSize = size;
  for (const Edit& e : edits) {
    at.push_back(e.start + newSize - size);
    newSize = newSize - (e.end - e.start) + e.token.size();
  }
  Spliced spliced;
  spliced.size = newSize;
  spliced.read = [size, newSize, read = std::move(read), edits = std::move(edits), at = std::move(at)](
                     std::uint64_t offset, std::span<std::uint8_t> bytes) {
    if (offset > newSize || bytes.size() > newSize - offset) return false;
    // The first edit whose token ends after offset.
    std::size_t i = static_cast<std::size_t>(
        std::upper_bound(at.begin(), at.end(), offset) - at.begin());
    if (i > 0 && offset < at[i - 1] + edits[i - 1].token.size()) --i;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const std::uint64_t here = offset + done;
      std::span<std::uint8_t> rest = bytes.subspan(done);
      if (i < edits.size() && here >= at[i]) {  // inside edit i's token
        const std::string& token = edits[i].token;
        const std::size_t from = static_cast<std::size_t>(here - at[i]);
        const std::size_t n = std::min(rest.size(), token.size() - from);
        std::copy_n(token.begin() + static_cast<std::ptrdiff_t>(from), n, reinterpret_cast<char*>(rest.data()));
        done += n;
        ++i;
        continue;
      }
      // Original bytes up to the next edit: the same offset less what the edits before moved.
      const std::uint64_t original = i == 0 ? here : edits[i - 1].end + (here - at[i - 1] - edits[i - 1].token.size());
      const std::uint64_t until = i < edits.size() ? at[i] : newSize;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), until - here));
      if (original + n > size || !read(original, rest.first(n))) return false;
      done += n;
    }
    return true;
  };
  return spliced;
}

bool Rewrite(LumpKind kind, std::string_view lump, const std::vector<Pair>& pairs, std::string& result,
             Problem& problem) {
  std::vector<Field> fields;
  if (!Read(kind, lump, fields, problem)) {
    result.assign(lump);
    return false;
  }
  std::vector<std::vector<std::size_t>> taken;
  result = Splice(lump, Apply(fields, pairs, taken));
  return true;
}

}  // namespace Text
