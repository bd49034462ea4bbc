// SPDX-License-Identifier: GPL-2.0-or-later
// The tokens of the text lumps: bare words, quoted strings and the
// punctuation the grammars use, with comments and blanks passed over, read
// through a window of the lump so that memory stays the same whatever its
// size; and the small steps every grammar takes on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/Text.h"

namespace Text {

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

  // Reads on to the end of the lump, so that a read that fails is told
  // whatever the bytes before it say; nothing more is taken.
  void ReadToEnd();

  // Takes the current byte into a token's characters.
  void Take(Token& t, int c) {
    if (t.raw.size() < tokenBytes) t.raw += static_cast<char>(c);
    else t.cut = true;
    t.number = t.number && c >= '0' && c <= '9';
    ++pos;
  }
};

inline bool Is(const Token& t, std::string_view keyword) {
  return t.kind == Token::word && !t.cut && SameName(t.raw, keyword);
}

inline bool IsPunct(const Token& t, char c) { return t.kind == Token::punct && t.raw[0] == c; }

inline bool IsName(const Token& t) { return t.kind == Token::word || t.kind == Token::string; }

// All of it digits.
bool IsNumber(std::string_view s);

// How a token is shown in a message: quoted, odd bytes as "?", long ones cut.
std::string Shown(const Token& t);

// Sets the problem; false.
bool Fail(Problem& problem, std::uint64_t line, std::string text);

// The next token; false with the problem for a string or a comment that never
// ends, and false when a read of the lump fails (lx.refused).
bool Next(Lexer& lx, Token& t, Problem& problem);

// A string's characters with its escapes undone.
std::string Value(const Token& t);

// The name field a token holds.
Field FieldOf(const Token& t, Wad::NameClass nameClass, std::string_view what);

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
bool NameAfter(Lexer& lx, std::string_view keyword, Token& name, Problem& problem);

// The name after a keyword that may first say "optional".
bool DefinedName(Lexer& lx, std::string_view keyword, Token& name, Problem& problem);

// The next token of a grammar with braces, counted: `token`, or the end of a
// lump whose braces all close, or a failure (problem says why).
enum class Step { token, ended, failed };
Step Advance(Lexer& lx, Braces& braces, Token& t, Problem& problem);

// A number as the grammar writes one (a sign, digits, a point and more
// digits) in its shortest decimal form: "02.50" is "2.5", "-0" is "0".
// nullopt for a token that is no such number.
std::optional<std::string> Decimal(const Token& t);

// A name as a token of these grammars: bare where it was bare and a bare
// word holds it (no blank, quote, punctuation or comment, not a number), else quoted.
std::string TokenOf(std::string_view name, bool quoted);

}  // namespace Text
