// The grammars of the text lumps that name textures, and the rewriter.
#include "Text.h"

#include <algorithm>
#include <span>
#include <unordered_map>

namespace Text {

namespace {

// One token of the text: a bare word, a quoted string, or one of the
// punctuation characters the grammars use.
struct Token {
  enum Kind : std::uint8_t { ended, word, string, punct };
  Kind kind = ended;  // ended: the end of the lump
  std::uint64_t start = 0;  // the token's bytes, quotes included
  std::uint64_t end = 0;
  std::uint64_t line = 0;
  std::string_view raw;     // a word, a string between its quotes, a punctuation character
  bool escaped = false;     // a string that holds a backslash
};

struct Lexer {
  std::string_view text;
  std::uint64_t pos = 0;
  std::uint64_t line = 1;
};

constexpr std::string_view punctuation = "{}=;,()";

bool IsSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }


bool Is(const Token& t, std::string_view keyword) { return t.kind == Token::word && SameName(t.raw, keyword); }

bool IsPunct(const Token& t, char c) { return t.kind == Token::punct && t.raw[0] == c; }

bool IsName(const Token& t) { return t.kind == Token::word || t.kind == Token::string; }

bool IsNumber(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// How a token is shown in a message: quoted, odd bytes as "?", long ones cut.
std::string Shown(const Token& t) {
  if (t.kind == Token::ended) return "the end of the lump";
  std::string shown;
  for (char c : t.raw.substr(0, 24)) shown += c >= ' ' && c <= '~' ? c : '?';
  if (t.raw.size() > 24) shown += "...";
  return t.kind == Token::string ? "the string \"" + shown + "\"" : "\"" + shown + "\"";
}

bool Fail(Problem& problem, std::uint64_t line, std::string text) {
  problem.line = line;
  problem.text = std::move(text);
  return false;
}

// The next token; false with the problem for a string or a comment that never ends.
bool Next(Lexer& lx, Token& t, Problem& problem) {
  const std::string_view s = lx.text;
  while (lx.pos < s.size()) {
    char c = s[lx.pos];
    if (c == '\n') {
      ++lx.line;
      ++lx.pos;
    } else if (IsSpace(c)) {
      ++lx.pos;
    } else if (c == '/' && lx.pos + 1 < s.size() && s[lx.pos + 1] == '/') {
      while (lx.pos < s.size() && s[lx.pos] != '\n') ++lx.pos;
    } else if (c == '/' && lx.pos + 1 < s.size() && s[lx.pos + 1] == '*') {
      std::uint64_t opened = lx.line;
      std::size_t close = s.find("*/", lx.pos + 2);
      if (close == std::string_view::npos) return Fail(problem, opened, "a comment that never ends");
      lx.line += static_cast<std::uint64_t>(std::count(s.begin() + static_cast<std::ptrdiff_t>(lx.pos),
                                                        s.begin() + static_cast<std::ptrdiff_t>(close), '\n'));
      lx.pos = close + 2;
    } else {
      break;
    }
  }
  t = Token{};
  t.start = lx.pos;
  t.line = lx.line;
  if (lx.pos >= s.size()) {
    t.end = lx.pos;
    return true;
  }
  char c = s[lx.pos];
  if (c == '"') {
    std::uint64_t i = lx.pos + 1;
    for (; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] == '\n') ++lx.line;
      if (s[i] == '\\') {
        t.escaped = true;
        if (++i < s.size() && s[i] == '\n') ++lx.line;
      }
    }
    if (i >= s.size()) return Fail(problem, t.line, "a string that never ends");
    t.kind = Token::string;
    t.raw = s.substr(lx.pos + 1, i - lx.pos - 1);
    lx.pos = i + 1;
  } else if (punctuation.find(c) != std::string_view::npos) {
    t.kind = Token::punct;
    t.raw = s.substr(lx.pos, 1);
    ++lx.pos;
  } else {
    std::uint64_t i = lx.pos;
    while (i < s.size() && !IsSpace(s[i]) && s[i] != '"' && punctuation.find(s[i]) == std::string_view::npos &&
           !(s[i] == '/' && i + 1 < s.size() && (s[i + 1] == '/' || s[i + 1] == '*')))
      ++i;
    t.kind = Token::word;
    t.raw = s.substr(lx.pos, i - lx.pos);
    lx.pos = i;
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

// TEXTURES: `Texture NAME, width, height { Patch NAME, x, y [{ ... }] ... }`
// (also WallTexture, Flat, Sprite, Graphic, each optionally "optional");
// inside a definition, Patch, Graphic and Sprite name the pieces it is made of.
bool ReadTextures(Lexer& lx, const FieldSink& emit, Problem& problem) {
  struct Definition {
    std::string_view keyword, what;
    Wad::NameClass nameClass;
  };
  static constexpr Definition definitions[] = {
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
      for (const Definition& d : definitions) {
        if (!Is(t, d.keyword)) continue;
        if (!DefinedName(lx, t.raw, name, problem)) return false;
        emit(FieldOf(name, d.nameClass, d.what));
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
      if (!IsNumber(name.raw)) emit(FieldOf(name, current, what));
    } else if (Is(t, "switch")) {
      current = NameClass::textures;
      if (!NameAfter(lx, t.raw, name, problem)) return false;
      while (name.kind == Token::word &&
             (IsNumber(name.raw) || Is(name, "optional") ||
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
    Lexer at = lx;
    if (!Next(lx, name, problem)) return false;
    // Without "=" (`sky1 NAME, speed`), a key begins its line: `music sky1` names music.
    if (!firstOnLine && !IsPunct(name, '=')) {
      lx = at;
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

bool Read(LumpKind kind, std::string_view lump, const FieldSink& emit, Problem& problem) {
  problem = Problem{};
  Lexer lx{lump};
  switch (kind) {
    case LumpKind::none: return true;
    case LumpKind::textmap: return ReadTextmap(lx, emit, problem);
    case LumpKind::textures: return ReadTextures(lx, emit, problem);
    case LumpKind::animdefs: return ReadAnimdefs(lx, emit, problem);
    case LumpKind::mapinfo: return ReadMapinfo(lx, emit, problem);
  }
  return true;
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
