// SPDX-License-Identifier: GPL-2.0-or-later
// Renaming the names of a text lump, and the lump with its edits made.
#include "text/Rewriter.h"

#include <algorithm>
#include <span>
#include <unordered_map>

#include "text/Lexer.h"

namespace Text {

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
