// The replacement engine of the module: one scan of the original pwad finds
// the candidates of every old name of the list; the passes are then worked
// out in list order, in memory, from those candidates and from the windows
// around the bytes that earlier passes changed.
//
// Why it is exact: a window of 8 bytes that no pass has touched still holds
// the original's bytes, so it matches exactly when the scan found it; every
// window that a change touches is looked at again right after the change and
// noted under the old name it now holds. Every pass therefore sees the file
// as the passes before it left it, and finds every non-overlapping
// occurrence, leftmost first, as a byte-by-byte pass over the file would.
// Memory grows with the candidates and the changes; of the file's size it
// takes only one bit per 32 bytes, to tell where no change has been.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Names.h"

namespace Scan {

using Names::Name8;

// A window that held an old name in the original, with the original's bytes
// around it (up to 7 before and 7 after), so a change there needs no read.
struct Candidate {
  std::uint64_t position = 0;
  std::array<std::uint8_t, 7> before{};
  std::array<std::uint8_t, 7> after{};
};

// Reads `data.size()` bytes of the original pwad at `position`; used only for
// the rare bytes near a change that no candidate brought along. FALSE when
// the read failed or came short: the pass then stops and reports it.
using ReadOriginal = bool (*)(std::uint64_t position, std::span<std::uint8_t> data);

// An open-addressing table of 64-bit keys to small numbers.
struct KeyMap {
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> values;  // value + 1; 0 marks an empty slot
  std::uint64_t mask = 0;
  std::size_t count = 0;
};
// The value of key, or -1.
std::int64_t Find(const KeyMap& map, std::uint64_t key);
// Inserts key with value unless it is there; returns the value it has.
std::uint32_t Insert(KeyMap& map, std::uint64_t key, std::uint32_t value);

// 32 current bytes of the file, and which of them are known and changed.
using ChunkMask = std::uint32_t;
inline constexpr std::uint64_t chunkSize = 32;
struct Chunk {
  std::array<std::uint8_t, chunkSize> bytes{};
  ChunkMask known = 0;
  ChunkMask changed = 0;
};

struct Engine {
  KeyMap nameMap;                       // key of an old name -> name number
  std::vector<std::uint64_t> names;     // name number -> key
  std::array<std::uint8_t, 8192> firstTwo{};  // a bit for the first two bytes of every old name
  std::vector<std::uint8_t> grams;            // bits for the 4-byte groups of the old names
  unsigned gramShift = 32;

  std::vector<std::vector<Candidate>> candidates;   // per name: windows of the original, ascending
  std::vector<std::vector<std::uint64_t>> touched;  // per name: windows a change left holding it

  KeyMap chunkMap;                       // chunk number (position / chunkSize) -> index in chunks
  std::vector<Chunk> chunks;
  std::vector<std::uint64_t> chunkBits;  // a bit per chunk number: is there a chunk
  std::vector<std::uint64_t> chunkNumber;  // index in chunks -> chunk number
  std::vector<std::uint32_t> changedOrder;  // changed chunks in file order, made by FinishPasses

  ReadOriginal readOriginal = nullptr;

  std::uint64_t fileSize = 0;          // bytes scanned so far; the file's size after the last block
  std::vector<std::uint8_t> pending;   // the last bytes of the blocks before, for windows across blocks
  std::uint64_t pendingStart = 0;      // file position of pending[0]
  std::uint64_t nextWindow = 0;        // first window not yet looked at
};

// Adds an old name to the set sought (a name already there is not added
// twice) and returns its name number. Names come before the first block.
std::uint32_t AddName(Engine& e, const Name8& name);

// The name number of the 8 bytes key, or -1 when they are no old name.
std::int64_t FindName(const Engine& e, std::uint64_t key);

// Feeds the next block of the original to the scan, in file order. `last`
// marks the final block (it may be empty); fileSize is then the file's size.
void ScanBlock(Engine& e, std::span<const std::uint8_t> block, bool last);

// One pass: finds the non-overlapping occurrences of oldName in the file as
// the passes before left it, leftmost first, and gives them newName. Only
// positions that `accept` takes (all, when it is null) are replaced; the
// others go to `declined` and take no part in the overlap rule. `taken`
// receives the replaced positions, ascending. FALSE when readOriginal failed:
// the engine is then unfit for further passes, and the caller ends the run.
using Accept = bool (*)(std::uint64_t position);
bool Pass(Engine& e, const Name8& oldName, const Name8& newName, Accept accept,
          std::vector<std::uint64_t>& taken, std::vector<std::uint64_t>& declined);

// Orders the changes for PatchBlock; called once, after the last pass.
void FinishPasses(Engine& e);

// The parts of the file that hold changed bytes, in file order: changed
// chunks less than `gap` bytes apart joined, the ends widened to multiples of
// `align`, cut to the file. The bytes between them are the original's.
struct Region {
  std::uint64_t start;
  std::uint64_t end;
};
std::vector<Region> ChangedRegions(const Engine& e, std::uint64_t gap, std::uint64_t align);

// Writes the changed bytes that fall into [position, position + block.size()) into block.
void PatchBlock(const Engine& e, std::uint64_t position, std::span<std::uint8_t> block);

// The current byte at position, when a change made it known (TRUE); FALSE
// leaves byte alone, for a position that still holds the original's byte.
bool KnownByte(const Engine& e, std::uint64_t position, std::uint8_t& byte);

}  // namespace Scan
