// An independent reading of the replacement list format, for tests and fuzz
// targets to check the tool's list reader against: CR LF, CR and LF are one
// character 30; Ctrl-Z or the end of the bytes ends the list (and is no
// character of a name); an entry is OLD "=" NEW "." and one
// separator; an empty name is "g"; a name of more than 8 characters stops.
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
  enum { fine, oldTooLong, newTooLong } problem = fine;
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
  while (true) {
    Bytes from = Bytes(1, 'g') + Bytes(7, '\0'), to = from;
    std::size_t n = 0;
    while (!ended) {
      char c = get();
      if (ended || c == '=') break;
      if (n == 8) {
        r.problem = ListReading::oldTooLong;
        return r;
      }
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
      if (n == 8) {
        r.problem = ListReading::newTooLong;
        return r;
      }
      to[n++] = c;
    }
    if (ended) return r;
    r.pairs.push_back({from, to});
  }
}

}  // namespace list_reference
