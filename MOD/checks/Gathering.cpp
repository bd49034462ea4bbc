// SPDX-License-Identifier: GPL-2.0-or-later
// Gathering the names that the SIDEDEFS and SECTORS of a WAD's maps hold,
// from the bytes as they go by, and a block's share of it made ahead.
#include "checks/Gathering.h"

#include <algorithm>
#include <iterator>

#include "names/Names.h"
#include "wad/WadFormat.h"

namespace Resources {

using namespace WadFormat;

void PlanGathering(Gathering& g, const Wad::Layout& layout) {
  g = Gathering{};
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    const Wad::Entry& e = layout.entries[i];
    if (e.map < 0 || e.records == Wad::Records::none || !e.alone) continue;
    const bool sidedefs = e.records == Wad::Records::sidedefs;
    const std::uint64_t size = sidedefs ? sidedefSize : sectorSize;
    const std::uint64_t records = e.end > e.start ? (e.end - e.start) / size : 0;
    g.lumps.push_back({i, e.start, e.start + records * size, sidedefs, false, {}});
  }
  std::sort(g.lumps.begin(), g.lumps.end(), [](const Gathering::Lump& a, const Gathering::Lump& b) {
    return a.start < b.start || (a.start == b.start && a.entry < b.entry);
  });
  g.slots.assign(64, 0);
  g.nameSlots.assign(64, 0);
  std::fill(std::begin(g.last), std::end(g.last), SIZE_MAX);
}

namespace {

void PutByte(Gathering& g, std::uint8_t b) {
  if (g.packedSize % Gathering::packedPiece == 0) {
    g.packed.emplace_back();
    g.packed.back().reserve(Gathering::packedPiece);
  }
  g.packed.back().push_back(b);
  ++g.packedSize;
}

void PutNumber(Gathering& g, std::uint64_t n) {
  for (; n >= 0x80; n >>= 7) PutByte(g, static_cast<std::uint8_t>(n | 0x80));
  PutByte(g, static_cast<std::uint8_t>(n));
}

std::uint64_t TakeNumber(const Gathering& g, std::size_t& at) {
  std::uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    const std::uint8_t b = g.packed[at / Gathering::packedPiece][at % Gathering::packedPiece];
    ++at;
    n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) return n;
  }
}

// One record of the lump: its names, each counted once per field.
void GatherRecord(Gathering& g, Gathering::Lump& lump, const std::uint8_t* r, std::uint64_t index) {
  const int fields = lump.sidedefs ? 3 : 2;
  std::vector<GatheredUse>& uses = g.uses;
  const auto nameOf = [&uses](std::size_t n) { return uses[n].name; };
  NameSlots slots{g.slots};
  for (int f = 0; f < fields; ++f) {
    const Key name = Names::EngineKey(r + 4 + 8 * f);
    if (lump.sidedefs && name == Named("-")) continue;  // no texture
    std::size_t at = g.last[f];
    if (at >= uses.size() || uses[at].name != name) {
      at = slots.FindOrAdd(name, uses, nameOf, [&] {
        return GatheredUse{name, 0, static_cast<std::uint32_t>(index * fields + f)};
      });
      g.last[f] = at;
    }
    ++uses[at].count;
  }
}

// The lump is done: its index is cleared for the next one.
void EndGatheredLump(Gathering& g) {
  Gathering::Lump& lump = g.lumps[g.next];
  lump.whole = true;
  ++g.next;
  lump.from = g.packedSize;
  std::uint32_t first = 0;
  const auto nameOf = [&g](std::size_t n) { return g.names[n]; };
  for (const GatheredUse& u : g.uses) {
    PutNumber(g, NameSlots{g.nameSlots}.FindOrAdd(u.name, g.names, nameOf, [&u] { return u.name; }));
    PutNumber(g, u.count);
    PutNumber(g, u.first - first);
    first = u.first;
  }
  lump.to = g.packedSize;
  g.uses.clear();
  NameSlots{g.slots}.Clear();
  std::fill(std::begin(g.last), std::end(g.last), SIZE_MAX);
}

}  // namespace

void ForEachGathered(const Gathering& g, const Gathering::Lump& lump, const std::function<void(const GatheredUse&)>& use) {
  std::uint32_t first = 0;
  for (std::size_t at = lump.from; at < lump.to;) {
    GatheredUse u;
    u.name = g.names[static_cast<std::size_t>(TakeNumber(g, at))];
    u.count = static_cast<std::uint32_t>(TakeNumber(g, at));
    u.first = first += static_cast<std::uint32_t>(TakeNumber(g, at));
    use(u);
  }
}

namespace {

constexpr std::size_t aheadUses = 512;   // a block's distinct names, lump by lump; more are left to Gather
constexpr std::size_t aheadParts = 64;   // its lumps
constexpr std::size_t aheadSlots = 1024;

// A part's uses, gathered ahead, added to the lump's (which are before them in its records).
void MergeAhead(Gathering& g, const GatheredBlock& ahead, std::size_t part) {
  std::vector<GatheredUse>& uses = g.uses;
  const auto nameOf = [&uses](std::size_t n) { return uses[n].name; };
  NameSlots slots{g.slots};
  for (std::size_t i = part == 0 ? 0 : ahead.parts[part - 1].end; i < ahead.parts[part].end; ++i) {
    const GatheredUse& u = ahead.uses[i];
    uses[slots.FindOrAdd(u.name, uses, nameOf, [&u] { return GatheredUse{u.name, 0, u.first}; })].count += u.count;
  }
}

}  // namespace

GatheredBlock GatheredBlock::Make() {
  GatheredBlock b;
  b.uses.reserve(aheadUses);
  b.parts.reserve(aheadParts);
  b.slots.assign(aheadSlots, 0);
  return b;
}

void GatherAhead(const Gathering& g, std::uint64_t offset, std::span<const std::uint8_t> bytes, GatheredBlock& out) {
  out.uses.clear();
  out.parts.clear();
  const std::uint64_t end = offset + bytes.size();
  if (out.slots.size() != aheadSlots) return;
  // The first lump that ends after the block starts.
  auto lump = std::upper_bound(g.lumps.begin(), g.lumps.end(), offset,
                               [](std::uint64_t at, const Gathering::Lump& l) { return at < l.end; });
  for (; lump != g.lumps.end() && lump->start < end && out.parts.size() < aheadParts; ++lump) {
    const std::uint64_t size = lump->sidedefs ? sidedefSize : sectorSize;
    const int fields = lump->sidedefs ? 3 : 2;
    const std::uint64_t from = std::max(offset, lump->start);
    std::uint64_t index = (from - lump->start + size - 1) / size;  // the first record that starts in the block
    std::uint64_t at = lump->start + index * size;
    if (at + size > std::min(end, lump->end)) continue;
    if ((++out.stamp & 0xFFFF) == 0) {  // the stamps came round: the slots start anew
      std::fill(out.slots.begin(), out.slots.end(), 0);
      out.stamp = 1;
    }
    const std::uint32_t stamp = out.stamp << 16;
    // The number + 1 of the part's use of `name`, or 0 with `slot` where it would go.
    const auto find = [&out, stamp](Key name, std::size_t& slot) -> std::uint32_t {
      for (slot = NameSlots::SlotOf(name, aheadSlots - 1); (out.slots[slot] & 0xFFFF0000u) == stamp;
           slot = (slot + 1) & (aheadSlots - 1)) {
        const std::uint32_t n = out.slots[slot] & 0xFFFF;
        if (out.uses[n - 1].name == name) return n;
      }
      return 0;
    };
    const std::size_t first = out.uses.size();
    GatheredBlock::Part part{static_cast<std::size_t>(lump - g.lumps.begin()), at, at, 0};
    bool full = false;
    for (; at + size <= std::min(end, lump->end) && !full; at += size, ++index) {
      const std::uint8_t* r = bytes.data() + (at - offset);
      // A record whose names do not all fit is left to Gather, with the rest.
      std::size_t fresh = 0;
      std::uint32_t found[3];
      Key names[3];
      for (int f = 0; f < fields; ++f) {
        names[f] = Names::EngineKey(r + 4 + 8 * f);
        found[f] = 0;
        if (lump->sidedefs && names[f] == Named("-")) continue;
        std::size_t slot = 0;
        found[f] = find(names[f], slot);
        if (found[f] == 0) ++fresh;
      }
      if (out.uses.size() + fresh > aheadUses || (out.uses.size() - first + fresh) * 2 > aheadSlots) {
        full = true;
        break;
      }
      for (int f = 0; f < fields; ++f) {
        if (lump->sidedefs && names[f] == Named("-")) continue;
        if (found[f] == 0) {
          // Found again in case the name came twice in this record.
          std::size_t slot = 0;
          found[f] = find(names[f], slot);
          if (found[f] == 0) {
            out.uses.push_back({names[f], 0, static_cast<std::uint32_t>(index * fields + static_cast<std::uint64_t>(f))});
            found[f] = static_cast<std::uint32_t>(out.uses.size());
            out.slots[slot] = stamp | found[f];
          }
        }
        ++out.uses[found[f] - 1].count;
      }
      part.to = at + size;
    }
    if (part.to > part.from) {
      part.end = out.uses.size();
      out.parts.push_back(part);
    }
    if (full) break;
  }
}

void Gather(Gathering& g, std::uint64_t offset, std::span<const std::uint8_t> bytes, const GatheredBlock* ahead) {
  if (g.broken || offset != g.fed) {
    g.broken = true;
    return;
  }
  const std::uint64_t end = offset + bytes.size();
  std::size_t part = 0;  // the next of the parts gathered ahead
  // The lumps stand apart and by start, so that each is given its bytes in order.
  while (g.next < g.lumps.size()) {
    Gathering::Lump& lump = g.lumps[g.next];
    if (lump.end > lump.start && end <= lump.start) break;
    const std::uint64_t size = lump.sidedefs ? sidedefSize : sectorSize;
    std::uint64_t at = std::max(offset, lump.start);
    while (at < lump.end && at < end) {
      const std::uint64_t index = (at - lump.start) / size;
      const std::uint64_t into = (at - lump.start) % size;
      const std::uint64_t recordEnd = lump.start + (index + 1) * size;
      if (into == 0 && recordEnd <= end) {
        if (ahead != nullptr && part < ahead->parts.size() && ahead->parts[part].from == at &&
            &g.lumps[ahead->parts[part].lump] == &lump) {
          MergeAhead(g, *ahead, part);
          at = ahead->parts[part++].to;
          continue;
        }
        GatherRecord(g, lump, bytes.data() + (at - offset), index);
        at = recordEnd;
        continue;
      }
      // A record cut by the end of the bytes: kept until the rest of it comes.
      const std::uint64_t n = std::min(recordEnd, end) - at;
      std::copy_n(bytes.data() + (at - offset), n, g.record + into);
      at += n;
      if (at == recordEnd) GatherRecord(g, lump, g.record, index);
    }
    if (at < lump.end) break;
    EndGatheredLump(g);
  }
  g.fed = end;
}

const Gathering::Lump* FindGathered(const Gathering& g, std::size_t entry, std::uint64_t start) {
  auto it = std::lower_bound(g.lumps.begin(), g.lumps.end(), start,
                             [](const Gathering::Lump& l, std::uint64_t at) { return l.start < at; });
  for (; it != g.lumps.end() && it->start == start; ++it)
    if (it->entry == entry) return it->whole ? &*it : nullptr;
  return nullptr;
}

}  // namespace Resources
