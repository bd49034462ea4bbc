// SPDX-License-Identifier: GPL-2.0-or-later
// The rewriter of the text lumps: the pairs applied to the names a grammar
// found, as edits of the lump's bytes that leave every other byte as it was,
// and the lump with its edits made, in memory or as a reader of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/Text.h"

namespace Text {

// A pair of the list as text: the characters of a Name8 up to its first NUL.
struct Pair {
  std::string_view from;
  std::string_view to;
};

// A field's token after the pairs: its bytes in the lump, [start, end), become `token`.
struct Edit {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string token;
};

// Applies the pairs in list order to every field: a pair takes a field whose
// name, as the pairs before it left it, is its old name; the field then holds
// the new name, in the list's case. taken[i] receives the numbers of the
// fields pair i took (taken is resized to the pairs). The edits, ascending,
// write each changed name quoted where it was quoted, and bare where it was
// bare unless the name needs quotes to stay one token.
std::vector<Edit> Apply(const std::vector<Field>& fields, const std::vector<Pair>& pairs,
                        std::vector<std::vector<std::size_t>>& taken);

// The lump with the edits made (ascending, not overlapping).
std::string Splice(std::string_view lump, const std::vector<Edit>& edits);

// A lump of `size` bytes, read through `read`, with the edits made
// (ascending, not overlapping, inside the lump), as a reader of its own: the
// new lump's bytes come a piece at a time and are never in memory whole.
struct Spliced {
  std::uint64_t size = 0;
  ChunkReader read;
};
Spliced Splicing(std::uint64_t size, ChunkReader read, std::vector<Edit> edits);

// The whole step for one lump in memory: read, apply the pairs, splice. A lump
// that does not parse comes back unchanged, with false and its problem.
bool Rewrite(LumpKind kind, std::string_view lump, const std::vector<Pair>& pairs, std::string& result,
             Problem& problem);

}  // namespace Text
