// SPDX-License-Identifier: GPL-2.0-or-later
// The command line, read in the GNU form without the C library's parser.
#include "CommandLine.h"

#include <cstring>
#include <string_view>

namespace CommandLine {
namespace {

int argCount = 0;
char** args = nullptr;
int next = 1;             // the word to read next
std::size_t inWord = 0;   // within a group of short options: the letter to read next; 0: none
bool optionsEnded = false;
std::vector<std::string> operands;

Found Problem(int code, std::string written, std::string word) {
  Found f;
  f.code = code;
  f.written = std::move(written);
  f.word = std::move(word);
  return f;
}

Found Long(std::string_view word, std::span<const LongOption> longOptions) {
  std::string_view body = word.substr(2);
  const std::size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  const char* value = equals == std::string_view::npos ? nullptr : word.data() + 2 + equals + 1;
  const std::string written = "--" + std::string(name);
  // An exact name wins; else an abbreviation of one option (or of several
  // that mean the same) will do.
  const LongOption* match = nullptr;
  std::vector<const LongOption*> prefixed;
  for (const LongOption& o : longOptions) {
    std::string_view full(o.name);
    if (full == name) {
      match = &o;
      prefixed.clear();
      break;
    }
    if (!name.empty() && full.starts_with(name)) prefixed.push_back(&o);
  }
  if (match == nullptr && !prefixed.empty()) {
    match = prefixed[0];
    bool same = true;
    for (const LongOption* o : prefixed)
      same = same && o->code == match->code && o->takesValue == match->takesValue && o->mayTakeValue == match->mayTakeValue;
    if (!same) {
      Found f = Problem(ambiguous, written, std::string(word));
      for (const LongOption* o : prefixed) f.candidates.push_back("--" + std::string(o->name));
      return f;
    }
  }
  if (match == nullptr) return Problem(unknown, written, std::string(word));
  Found f;
  f.code = match->code;
  if (match->takesValue) {
    if (value == nullptr) {
      if (next >= argCount) return Problem(missingValue, written, std::string(word));
      value = args[next++];
    }
    f.value = value;
  } else if (value != nullptr) {
    if (!match->mayTakeValue) {
      Found n = Problem(needlessValue, written, std::string(word));
      n.name = "--" + std::string(match->name);
      return n;
    }
    f.value = value;
  }
  return f;
}

}  // namespace

void Start(int argc, char** argv) {
  argCount = argc;
  args = argv;
  next = 1;
  inWord = 0;
  optionsEnded = false;
  operands.clear();
}

Found Next(const char* shortOptions, std::span<const LongOption> longOptions) {
  while (inWord == 0) {
    if (optionsEnded || next >= argCount) return Found{};
    std::string_view word(args[next]);
    if (word == "--") {
      ++next;
      optionsEnded = true;
      continue;
    }
    if (word.size() < 2 || word[0] != '-') {
      operands.emplace_back(word);
      ++next;
      continue;
    }
    ++next;
    if (word[1] == '-') return Long(word, longOptions);
    inWord = 1;
  }
  // The next letter of a group of short options.
  const char* word = args[next - 1];
  const std::size_t length = std::strlen(word);
  const char letter = word[inWord++];
  const bool last = inWord >= length;
  const char* entry = letter == ':' ? nullptr : std::strchr(shortOptions, letter);
  if (entry == nullptr) {
    inWord = 0;
    return Problem(unknown, std::string("-") + letter, word);
  }
  Found f;
  f.code = static_cast<unsigned char>(letter);
  if (entry[1] == ':') {
    // A value: the rest of the group, or the next word.
    if (!last) {
      f.value = word + inWord;
    } else if (next < argCount) {
      f.value = args[next++];
    } else {
      inWord = 0;
      return Problem(missingValue, std::string("-") + letter, word);
    }
    inWord = 0;
    return f;
  }
  if (last) inWord = 0;
  return f;
}

std::vector<std::string> Operands() {
  std::vector<std::string> all = operands;
  for (int i = next; i < argCount; ++i) all.emplace_back(args[i]);
  return all;
}

}  // namespace CommandLine
