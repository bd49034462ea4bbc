// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the tokens of a text lump.
#include "text/Lexer.h"

#include <algorithm>
#include <span>

namespace Text {

namespace {

// Cuts a text lump into tokens, reading it through a window that Refill moves forward, so the lump
// need not be held whole. Next yields one token at a time; NameAfter, DefinedName and Advance
// build on it for the grammars, and FieldOf turns a token into a field with its byte range.
// TokenOf goes the other way and writes a name as a token. A false result has two causes: a
// malformed lump, which fills the Problem, or a failed read, which sets refused and leaves the
// Problem alone.
constexpr std::string_view punctuation = "{}=;,()";

// The lower bound keeps -1, the sign of the end, from counting as a space; control characters do
// count.
bool IsSpace(int c) { return c >= 0 && c <= ' '; }

bool IsPunctuation(int c) {
  switch (c) {  // punctuation's characters, without a search for each byte of the lump
    case '{': case '}': case '=': case ';': case ',': case '(': case ')': return true;
    default: return false;
  }
}

}  // namespace

// Loads the window on to the byte at p, which must lie at or past the window's end and before
// size, and returns that byte. With a window of bytes 0 to 99, pos 99 and p 100, byte 99 is kept
// and p is found at index 1.
int Lexer::Refill(std::uint64_t p) {
  if (refused) return -1;
  // Keep what lies at and after pos (a byte at most), then read on.
  const std::uint64_t windowEnd = windowStart + window.size();
  const std::uint64_t keepFrom = std::min(pos, windowEnd);
  window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(keepFrom - windowStart));
  windowStart = keepFrom;
  const std::size_t kept = window.size();
  // At least enough to reach p, even if that is more than a chunk, but never past the end of the
  // lump.
  const std::uint64_t n = std::min<std::uint64_t>(std::max<std::uint64_t>(chunk, p + 1 - windowEnd), size - windowEnd);
  window.resize(kept + static_cast<std::size_t>(n));
  if (!(*read)(windowEnd, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(window.data()) + kept,
                                                  static_cast<std::size_t>(n)))) {
    // Stays set, so later refills give -1 at once. As -1 also means the end, callers must look at
    // refused to tell the two apart.
    refused = true;
    window.clear();
    windowStart = pos;
    return -1;
  }
  return static_cast<unsigned char>(window[p - windowStart]);
}
// Jumps from window end to window end, so each Peek fetches the next piece and a read failure
// anywhere ahead shows in refused. The line count is not kept up.
void Lexer::ReadToEnd() {
  pending.reset();
  for (pos = windowStart + window.size(); pos < size && Peek() >= 0;) pos = windowStart + window.size();
}

bool IsNumber(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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

// A pending token is handed out first. The end of the lump is a success, with an empty token of
// kind ended.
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
          // Checked first, so that a read failure is not reported as an unclosed comment.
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
        // The backslash and the character after it are both kept raw, so an escaped quote does not
        // end the string; Value removes the backslash later.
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
    // number starts out true, so an empty string has to be ruled out here.
    t.number = t.number && !t.raw.empty();
    ++lx.pos;
  } else if (IsPunctuation(c)) {
    t.kind = Token::punct;
    lx.Take(t, c);
  } else {
    t.number = true;
    while ((c = lx.Peek()) >= 0 && !IsSpace(c) && c != '"' && !IsPunctuation(c)) {
      // A slash ends the word only where a comment opens: "A/B" is one word, while "A//B" gives A.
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

// Other escaped characters stand for themselves, and a lone backslash at the end is kept.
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
bool NameAfter(Lexer& lx, std::string_view keyword, Token& name, Problem& problem) {
  if (!Next(lx, name, problem)) return false;
  if (!IsName(name))
    return Fail(problem, name.line, std::string(keyword) + " without a name (" + Shown(name) + " follows)");
  return true;
}

// Skips one "optional" at most; a second one is taken as the name.
bool DefinedName(Lexer& lx, std::string_view keyword, Token& name, Problem& problem) {
  if (!NameAfter(lx, keyword, name, problem)) return false;
  return !Is(name, "optional") || NameAfter(lx, keyword, name, problem);
}

// The end counts as ended only if the braces are closed, so callers need no check of their own.
Step Advance(Lexer& lx, Braces& braces, Token& t, Problem& problem) {
  if (!Next(lx, t, problem)) return Step::failed;
  if (t.kind == Token::ended) return braces.Closed(problem) ? Step::ended : Step::failed;
  return braces.Take(t, problem) ? Step::token : Step::failed;
}

// Brings equal numbers to one spelling, so they compare as text: "+007.50" gives "7.5", ".5" gives
// "0.5" and "-0.0" gives "0". A lone sign or point, or an exponent, gives nothing.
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
  // For all zeros the search finds nothing and the whole part is emptied; the next step puts back
  // a single 0.
  whole.erase(0, whole.find_first_not_of('0'));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string shortest = whole.empty() ? "0" : whole;
  if (!fraction.empty()) shortest += "." + fraction;
  return negative && shortest != "0" ? "-" + shortest : shortest;
}


// Quotes a name that would not read back as one plain word, escaping quotes and backslashes as
// Value undoes them: a"b becomes "a\"b".
std::string TokenOf(std::string_view name, bool quoted) {
  bool bare = !quoted && !name.empty() && !IsNumber(name) && name.find("//") == std::string_view::npos &&
              name.find("/*") == std::string_view::npos &&
              std::none_of(name.begin(), name.end(), [](char c) {
                // Where char is signed, bytes from 128 are negative and pass IsSpace, so the cast
                // is needed to catch them.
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

}  // namespace Text
