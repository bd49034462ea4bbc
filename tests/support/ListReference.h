// SPDX-License-Identifier: GPL-2.0-or-later
// An independent reading of the replacement list format, for tests and fuzz
// targets to check the tool's list reader against: CR LF, CR and LF are one
// character 30; Ctrl-Z or the end of the bytes ends the list (and is no
// character of a name); an entry is OLD "=" NEW "." and one
// separator; an empty name is "g". The list stops at a line end before an
// entry's "=" (an empty line, when nothing but blanks, tabs and NULs came
// before it, unless only such lines follow) or before its "."; and at a name
// of more than 8 characters, unless a line end comes before its "=" or ".".
#pragma once

#include <string>
#include <vector>

namespace list_reference {

using Bytes = std::string;

struct Pair {
  Bytes from, to;  // 8 bytes each
};

struct ListReading {
  std::vector<Pair> pairs;  // the pairs to apply, in order
  enum { fine, oldTooLong, newTooLong, noEquals, noDot, emptyLine } problem = fine;
};

inline ListReading ReadList(const Bytes& bytes) {
  std::vector<char> chars;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == 26) break;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      c = 30;
    }
    chars.push_back(c);
  }
  std::size_t next = 0;
  bool ended = false;
  auto get = [&] {
    if (next < chars.size()) return chars[next++];
    ended = true;
    return '\0';
  };
  ListReading r;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\0'; };
  // Whether a line end comes before the first `stop` from next on.
  auto lineEndFirst = [&](char stop) {
    for (std::size_t k = next; k < chars.size(); ++k) {
      if (chars[k] == stop) return false;
      if (chars[k] == 30) return true;
    }
    return false;
  };
  while (true) {
    Bytes from = Bytes(1, 'g') + Bytes(7, '\0'), to = from;
    std::size_t n = 0;
    bool content = false;
    while (!ended) {
      char c = get();
      if (ended || c == '=') break;
      if (c == 30) {
        if (content) {
          r.problem = ListReading::noEquals;
        } else {
          bool more = false;
          for (std::size_t k = next; k < chars.size(); ++k) more = more || (chars[k] != 30 && !blank(chars[k]));
          if (more) r.problem = ListReading::emptyLine;
        }
        return r;
      }
      if (n == 8) {
        r.problem = lineEndFirst('=') ? ListReading::noEquals : ListReading::oldTooLong;
        return r;
      }
      content = content || !blank(c);
      from[n++] = c;
    }
    n = 0;
    while (!ended) {
      char c = get();
      if (ended) break;
      if (c == '.') {
        get();  // the separator
        break;
      }
      if (c == 30) {
        r.problem = ListReading::noDot;
        return r;
      }
      if (n == 8) {
        r.problem = lineEndFirst('.') ? ListReading::noDot : ListReading::newTooLong;
        return r;
      }
      to[n++] = c;
    }
    if (ended) return r;
    r.pairs.push_back({from, to});
  }
}

}  // namespace list_reference
