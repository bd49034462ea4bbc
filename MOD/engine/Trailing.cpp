// SPDX-License-Identifier: GPL-2.0-or-later
// The name fields matched by the name before their NUL, and their bytes as
// the engine is given them.
#include "engine/Trailing.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace Trailing {
namespace {

constexpr std::uint64_t chunkBytes = 65536;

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

// The original's bytes a chunk at a time, for fields that come mostly in order.
struct Chunked {
  const Resources::ReadBytes& read;
  std::uint64_t size;
  std::vector<std::uint8_t> chunk;
  std::uint64_t start = 0;

  bool Get(std::uint64_t position, Names::Name8& bytes) {
    if (position < start || position + bytes.size() > start + chunk.size()) {
      if (position > size || size - position < bytes.size()) return false;
      start = position;
      chunk.resize(static_cast<std::size_t>(std::min(chunkBytes, size - position)));
      if (!read(start, chunk)) return false;
    }
    std::memcpy(bytes.data(), chunk.data() + (position - start), bytes.size());
    return true;
  }
};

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

  for (std::size_t i = 0; i < layout.entries.size(); ++i)
    consider(layout.directoryStart + 16 * i + 8, reinterpret_cast<const std::uint8_t*>(layout.entries[i].name.data()));
  Chunked chunked{read, layout.fileSize, {}, 0};
  for (const Wad::Field& f : layout.fields) {
    if (f.kind == Wad::FieldKind::directory) continue;
    Names::Name8 bytes;
    if (!chunked.Get(f.offset, bytes)) return false;
    consider(f.offset, bytes.data());
  }
  std::vector<std::uint8_t> chunk;
  for (const Wad::Entry& e : layout.entries) {
    if (e.records == Wad::Records::none) continue;
    const bool sides = e.records == Wad::Records::sidedefs;
    const std::uint64_t size = sides ? 30 : 26;
    const std::uint64_t count = (e.end - e.start) / size, perChunk = chunkBytes / size;
    for (std::uint64_t first = 0; first < count; first += perChunk) {
      const std::uint64_t n = std::min(perChunk, count - first);
      chunk.resize(static_cast<std::size_t>(n * size));
      if (!read(e.start + first * size, chunk)) return false;
      for (std::uint64_t r = 0; r < n; ++r)
        for (std::uint64_t at : {4u, 12u, 20u})
          if (sides || at != 20) consider(e.start + (first + r) * size + at, chunk.data() + r * size + at);
    }
  }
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
