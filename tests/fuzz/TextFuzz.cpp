// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: random text as a TEXTMAP, TEXTURES, ANIMDEFS or MAPINFO lump
// -> the names the grammar finds and the rewritten lump. Checks that every
// name lies inside the lump, in order and apart; that renaming some of them
// and reading the result again finds the same names, each as a chained,
// case-blind renaming says; that a lump that does not parse stays as it was;
// and that a renamed TEXTURES lump defines the same but for the names.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/Rewriter.h"
#include "text/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fuzz(data, size);
  static const Text::LumpKind kinds[] = {Text::LumpKind::textmap, Text::LumpKind::textures, Text::LumpKind::animdefs,
                                         Text::LumpKind::mapinfo};
  const Text::LumpKind kind = kinds[fuzz.ConsumeIntegralInRange<unsigned>(0, 3)];
  const unsigned pairCount = fuzz.ConsumeIntegralInRange<unsigned>(0, 4);
  const std::string lump = fuzz.ConsumeRemainingBytesAsString();

  std::vector<Text::Field> fields;
  Text::Problem problem;
  const bool read = Text::Read(kind, lump, fields, problem);
  if (!read) {
    std::string result;
    if (!fields.empty() || problem.line == 0 || problem.text.empty()) __builtin_trap();
    if (Text::Rewrite(kind, lump, {{"A", "B"}}, result, problem) || result != lump) __builtin_trap();
    return 0;
  }
  std::uint64_t after = 0;
  for (const Text::Field& f : fields) {
    if (f.start < after || f.end <= f.start || f.end > lump.size()) __builtin_trap();
    if (f.quoted != (lump[f.start] == '"') || (f.quoted && lump[f.end - 1] != '"')) __builtin_trap();
    after = f.end;
  }

  // Old names as the list holds them: names the lump has (1 to 8 bytes, no NUL,
  // no line end), new names that no grammar takes for a keyword.
  std::vector<std::string> from, to;
  for (unsigned p = 0; p < pairCount && !fields.empty(); ++p) {
    const std::string& v = fields[(p * 7919u) % fields.size()].value;
    if (v.empty() || v.size() > 8 || v.find('\0') != std::string::npos || v.find('\n') != std::string::npos) continue;
    from.push_back(v);
    to.push_back("Z" + std::to_string(p));
  }
  std::vector<Text::Pair> pairs;
  for (std::size_t p = 0; p < from.size(); ++p) pairs.push_back({from[p], to[p]});
  std::string result;
  if (!Text::Rewrite(kind, lump, pairs, result, problem)) __builtin_trap();

  std::vector<Text::Field> again;
  if (!Text::Read(kind, result, again, problem) || again.size() != fields.size()) __builtin_trap();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string want = fields[i].value;
    for (const Text::Pair& p : pairs)
      if (Text::SameName(want, p.from)) want = std::string(p.to);
    if (again[i].value != want || again[i].quoted != fields[i].quoted || again[i].what != fields[i].what) __builtin_trap();
  }

  // TEXTURES: the renamed lump defines the same, but for the names.
  auto definitions = [&problem](const std::string& text) {
    std::vector<Text::Definition> defs;
    if (Text::Read(Text::LumpKind::textures, text.size(), Text::ReaderOf(text), [](Text::Field&&) {},
                   [&defs](Text::Definition&& d) { defs.push_back(std::move(d)); }, problem) != Text::Outcome::parsed)
      __builtin_trap();
    return defs;
  };
  if (kind != Text::LumpKind::textures) return 0;
  const std::vector<Text::Definition> was = definitions(lump), now = definitions(result);
  if (was.size() != now.size()) __builtin_trap();
  for (std::size_t i = 0; i < was.size(); ++i) {
    const Text::Definition &b = was[i], &a = now[i];
    if (a.what != b.what || a.width != b.width || a.height != b.height || a.xScale != b.xScale ||
        a.yScale != b.yScale || a.properties != b.properties || a.pieces.size() != b.pieces.size() ||
        a.properties.size() > Text::propertyBytes + 24)
      __builtin_trap();
    for (std::size_t k = 0; k < b.pieces.size(); ++k)
      if (a.pieces[k].x != b.pieces[k].x || a.pieces[k].y != b.pieces[k].y ||
          a.pieces[k].properties != b.pieces[k].properties || a.pieces[k].keyword != b.pieces[k].keyword)
        __builtin_trap();
  }
  return 0;
}
