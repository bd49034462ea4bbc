// SPDX-License-Identifier: GPL-2.0-or-later
// The uses that the SIDEDEFS and SECTORS of a WAD's maps hold, gathered from
// the WAD's bytes as they go by front to back (the sweep reads them anyway),
// so that the index of the WAD's resources (Resources::Read) need not read
// those lumps again: for each lump, its distinct names in order of first use.
// Only a lump whose bytes no other entry holds any of is gathered, and only
// when every byte of it was given. A lump done is kept packed, a few bytes a
// name (a large WAD has thousands of such lumps, each naming a hundred names
// or more). A block's share can be made ahead, in a reading thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "checks/Keys.h"
#include "wad/Wad.h"

namespace Resources {

// A name that a lump's fields hold, with how many of them and the first.
struct GatheredUse {
  Key name = 0;
  std::uint32_t count = 0;  // the fields that name it
  std::uint32_t first = 0;  // the first of them: its record times the fields a record has, plus the field
};
// The gathering of one WAD's map lumps, lump by lump as their bytes go by.
struct Gathering {
  struct Lump {
    std::size_t entry = 0;
    std::uint64_t start = 0, end = 0;  // its whole records
    bool sidedefs = false;             // else SECTORS
    bool whole = false;                // every record was given
    std::size_t from = 0, to = 0;      // its uses in `packed`
  };
  std::vector<Lump> lumps;  // by start
  std::size_t next = 0;     // the lump the bytes go to next
  std::uint64_t fed = 0;    // bytes given so far
  bool broken = false;      // bytes came out of order: nothing more is gathered
  std::uint8_t record[32] = {};  // a record that began in the bytes given before
  // The lump being given: its uses, indexed by name (a use's number + 1; 0: empty).
  std::vector<GatheredUse> uses;
  std::vector<std::uint32_t> slots;
  std::size_t last[3] = {};  // per field, the use the same field of the record before named
  // The lumps done: every distinct name once (indexed as `uses`), and each
  // use as three numbers of 7 bits a byte: its name's number, its count, and
  // its first field after the use before it.
  std::vector<Key> names;
  std::vector<std::uint32_t> nameSlots;
  std::vector<std::vector<std::uint8_t>> packed;  // in pieces of packedPiece bytes, so that it grows by little
  std::size_t packedSize = 0;
  static constexpr std::size_t packedPiece = 65536;
};

// The uses gathered from a lump, in their order.
void ForEachGathered(const Gathering& g, const Gathering::Lump& lump, const std::function<void(const GatheredUse&)>& use);

// A block's share of the gathering, made apart from it and ahead (in a
// reading thread): the uses of the whole records that lie in the block, part
// by part (a part: the records of one lump), each part's in order of first
// use. It takes no memory beyond the room its Make gives it; what does not
// fit is left to Gather.
struct GatheredBlock {
  struct Part {
    std::size_t lump = 0;              // in Gathering::lumps
    std::uint64_t from = 0, to = 0;    // its records
    std::size_t end = 0;               // its uses end there in `uses`
  };
  std::vector<GatheredUse> uses;
  std::vector<Part> parts;
  std::vector<std::uint32_t> slots;  // the part's uses by name: a stamp above 16 bits, a use's number + 1 below
  std::uint32_t stamp = 0;
  static GatheredBlock Make();  // with room for a block's worth
};

// Makes `g` ready for the bytes of the WAD of `layout`.
void PlanGathering(Gathering& g, const Wad::Layout& layout);
// The WAD's next bytes, which start at `offset`: the bytes before it, in order.
// `ahead`, when given: what GatherAhead made of the same bytes.
void Gather(Gathering& g, std::uint64_t offset, std::span<const std::uint8_t> bytes,
            const GatheredBlock* ahead = nullptr);
// The share of the bytes at `offset` (as Gather will be given them), for
// Gather; reads only the lumps that PlanGathering made, and may run beside
// Gather on other bytes.
void GatherAhead(const Gathering& g, std::uint64_t offset, std::span<const std::uint8_t> bytes, GatheredBlock& out);

// The lump gathered whole from directory entry `entry` (whose bytes start at
// `start`), or nullptr.
const Gathering::Lump* FindGathered(const Gathering& g, std::size_t entry, std::uint64_t start);

}  // namespace Resources
