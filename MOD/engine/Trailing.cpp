// SPDX-License-Identifier: GPL-2.0-or-later
// The name fields matched by the name before their NUL, and their bytes as
// the engine is given them.
#include "engine/Trailing.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace Trailing {
namespace {

// A name's 8 bytes as one number, with only the bytes before its first NUL
// kept: all 8 at once, since every field of every map is asked.
std::uint64_t NameOnly(std::uint64_t key) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  // The lowest bit set marks the first 0 byte (a borrow may mark bytes above it too).
  const std::uint64_t zeros = (key - ones) & ~key & highs;
  if (zeros == 0) return key;
  const std::uint64_t first = zeros & (~zeros + 1);
  return key & ((first << 1) - 1);
}

}  // namespace

bool Find(const Wad::Layout& layout, const Resources::ReadBytes& read, std::span<const Stream::Pass> passes,
          const std::function<bool(std::uint64_t)>& accept, std::vector<Patch>& patches) {
  patches.clear();
  if (!layout.isWad || passes.empty()) return true;
  // The first pass of each old name: by the name, and (for an old name with
  // bytes after its NUL) by its exact bytes.
  std::unordered_map<std::uint64_t, std::size_t> byName, exact;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const std::uint64_t from = Names::KeyOf(passes[i].from.data());
    if (NameOnly(from) == from) byName.emplace(from, i);
    else exact.emplace(from, i);
  }
  auto consider = [&](std::uint64_t position, const std::uint8_t* bytes) {
    const std::uint64_t key = Names::KeyOf(bytes), name = NameOnly(key);
    if (name == key || name == 0) return;
    auto first = byName.find(name);
    if (first == byName.end()) return;
    if (auto same = exact.find(key); same != exact.end() && same->second < first->second) return;
    if (!accept(position)) return;
    // A rename of an overlapping field would change part of this one.
    for (std::uint64_t k = 1; k < 8; ++k)
      if ((position >= k && Wad::LocateField(layout, position - k).field != Wad::FieldKind::none) ||
          Wad::LocateField(layout, position + k).field != Wad::FieldKind::none)
        return;
    Patch patch{position, {}};
    std::memcpy(patch.bytes.data(), &name, patch.bytes.size());
    patches.push_back(patch);
  };

  if (!Wad::ForEachNameField(layout, read, consider)) return false;
  std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) { return a.position < b.position; });
  patches.erase(std::unique(patches.begin(), patches.end(),
                            [](const Patch& a, const Patch& b) { return a.position == b.position; }),
                patches.end());
  return true;
}

void Apply(std::span<const Patch> patches, std::uint64_t offset, std::span<std::uint8_t> bytes) {
  const std::uint64_t end = offset + bytes.size();
  auto p = std::lower_bound(patches.begin(), patches.end(), offset,
                            [](const Patch& patch, std::uint64_t at) { return patch.position + patch.bytes.size() <= at; });
  for (; p != patches.end() && p->position < end; ++p)
    for (std::size_t k = 0; k < p->bytes.size(); ++k)
      if (p->position + k >= offset && p->position + k < end) bytes[static_cast<std::size_t>(p->position + k - offset)] = p->bytes[k];
}

}  // namespace Trailing
