// The replacement engine: the scan of the original and the passes in memory.
#include "Scan.h"

#include <algorithm>
#include <cstring>

namespace Scan {
namespace {

using Names::KeyOf;

constexpr std::uint64_t windowSize = 8;
constexpr std::uint64_t context = 7;  // bytes kept on each side of a candidate

std::uint64_t Mix(std::uint64_t key) { return (key ^ (key >> 29)) * 0x9E3779B97F4A7C15ull; }

void Grow(KeyMap& map) {
  std::size_t capacity = map.keys.empty() ? 64 : map.keys.size() * 2;
  KeyMap bigger;
  bigger.keys.assign(capacity, 0);
  bigger.values.assign(capacity, 0);
  bigger.mask = capacity - 1;
  for (std::size_t slot = 0; slot < map.keys.size(); ++slot)
    if (map.values[slot] != 0) Insert(bigger, map.keys[slot], map.values[slot] - 1);
  map = std::move(bigger);
}

bool IsFirstTwo(const Engine& e, const std::uint8_t* bytes) {
  unsigned two = bytes[0] | (unsigned{bytes[1]} << 8);
  return (e.firstTwo[two >> 3] >> (two & 7)) & 1;
}

void Record(Engine& e, std::uint32_t name, std::uint64_t position, const std::uint8_t* buffer,
            std::uint64_t bufferStart, std::uint64_t bufferEnd) {
  Candidate c;
  c.position = position;
  for (std::uint64_t k = 0; k < context; ++k) {
    std::uint64_t before = position - context + k;  // wraps below 0: then outside the buffer
    if (position >= context - k && before >= bufferStart) c.before[k] = buffer[before - bufferStart];
    std::uint64_t after = position + windowSize + k;
    if (after < bufferEnd) c.after[k] = buffer[after - bufferStart];
  }
  e.candidates[name].push_back(c);
}

// The 4-byte groups of every old name, at 0 to 3 bytes into it, as bits of
// a table about 256 times larger than their number.
void MakeGrams(Engine& e) {
  unsigned bits = 15;
  while (bits < 24 && (std::uint64_t{1} << bits) < e.names.size() * 4 * 256) ++bits;
  e.grams.assign((std::size_t{1} << bits) / 8, 0);
  e.gramShift = 32 - bits;
  for (std::uint64_t key : e.names) {
    for (unsigned k = 0; k < 4; ++k) {
      std::uint32_t gram = static_cast<std::uint32_t>(key >> (8 * k));
      std::uint32_t bit = (gram * 0x9E3779B1u) >> e.gramShift;
      e.grams[bit >> 3] |= static_cast<std::uint8_t>(1u << (bit & 7));
    }
  }
}

// Looks at the windows from e.nextWindow on that lie in buffer (the file's
// bytes [start, start + size)) with their context: all of it, or, in the last
// block, as much as the file has.
//
// Every window of 8 bytes holds exactly one 4-byte group that starts at a
// multiple of 4, at 0 to 3 bytes into the window; so only those groups are
// looked up, and only where one could belong to an old name are the four
// windows around it compared.
void ScanBuffer(Engine& e, const std::uint8_t* buffer, std::uint64_t start, std::uint64_t size,
                bool last) {
  std::uint64_t end = start + size;
  std::uint64_t reach = last ? windowSize : windowSize + context;
  if (end < reach) return;
  std::uint64_t limit = end - reach + 1;  // windows before limit fit
  std::uint64_t from = std::max(e.nextWindow, start);
  if (from >= limit) return;
  auto at = [buffer, start](std::uint64_t position) { return buffer + (position - start); };
  std::uint64_t groupEnd = std::min(limit + 3, end - 3);  // groups that some window in range holds
  const std::uint8_t* grams = e.grams.data();
  const unsigned shift = e.gramShift;
  auto isGram = [grams, shift](const std::uint8_t* bytes) {
    std::uint32_t gram;
    std::memcpy(&gram, bytes, sizeof gram);
    std::uint32_t bit = (gram * 0x9E3779B1u) >> shift;
    return (grams[bit >> 3] >> (bit & 7)) & 1;
  };
  std::uint64_t j = (from + 3) & ~std::uint64_t{3};
  while (j < groupEnd) {
    // Most groups belong to no old name: pass over them four at a time.
    while (j + 16 <= groupEnd &&
           !(isGram(at(j)) | isGram(at(j + 4)) | isGram(at(j + 8)) | isGram(at(j + 12))))
      j += 16;
    if (j >= groupEnd) break;
    if (!isGram(at(j))) {
      j += 4;
      continue;
    }
    for (std::uint64_t k = 4; k-- > 0;) {  // the windows holding this group, leftmost first
      if (j < k) continue;
      std::uint64_t p = j - k;
      if (p < from || p >= limit || !IsFirstTwo(e, at(p))) continue;
      std::int64_t name = FindName(e, KeyOf(at(p)));
      if (name >= 0) Record(e, static_cast<std::uint32_t>(name), p, buffer, start, end);
    }
    j += 4;
  }
  e.nextWindow = limit;
}

// Keeps the bytes that later windows still need: from 7 before the next window on.
void KeepPending(Engine& e, const std::uint8_t* buffer, std::uint64_t start, std::uint64_t size) {
  std::uint64_t from = e.nextWindow >= context ? e.nextWindow - context : 0;
  from = std::max(from, start);
  std::vector<std::uint8_t> kept(buffer + (from - start), buffer + size);
  e.pending = std::move(kept);
  e.pendingStart = from;
}

const Chunk* FindChunk(const Engine& e, std::uint64_t number) {
  // Most windows lie where no change has been: one bit says so without a lookup.
  std::uint64_t word = number / 64;
  if (word >= e.chunkBits.size() || ((e.chunkBits[word] >> (number % 64)) & 1) == 0) return nullptr;
  std::int64_t index = Find(e.chunkMap, number);
  return index < 0 ? nullptr : &e.chunks[static_cast<std::size_t>(index)];
}

// The current 8 bytes at position. Bytes no change made known are the
// original's: for an original candidate those are its name (`fallback`).
// Returns false when a byte is unknown and there is no fallback.
bool Current(const Engine& e, std::uint64_t position, const std::uint8_t* fallback, std::uint8_t* out) {
  std::uint64_t first = position / chunkSize, last = (position + windowSize - 1) / chunkSize;
  const Chunk* chunk[2] = {FindChunk(e, first), last != first ? FindChunk(e, last) : nullptr};
  if (chunk[0] == nullptr && chunk[1] == nullptr) {
    if (fallback == nullptr) return false;
    std::memcpy(out, fallback, windowSize);
    return true;
  }
  for (std::uint64_t k = 0; k < windowSize; ++k) {
    std::uint64_t at = position + k;
    const Chunk* c = chunk[at / chunkSize - first];
    unsigned bit = at % chunkSize;
    if (c != nullptr && ((c->known >> bit) & 1)) {
      out[k] = c->bytes[bit];
    } else if (fallback != nullptr) {
      out[k] = fallback[k];
    } else {
      return false;
    }
  }
  return true;
}

// The index of chunk `number`, which is made (empty) when there is none yet.
std::uint32_t MakeChunk(Engine& e, std::uint64_t number) {
  std::uint32_t index = Insert(e.chunkMap, number, static_cast<std::uint32_t>(e.chunks.size()));
  if (index == e.chunks.size()) {
    if (e.chunkBits.empty()) e.chunkBits.assign(e.fileSize / chunkSize / 64 + 1, 0);
    e.chunkBits[number / 64] |= std::uint64_t{1} << (number % 64);
    e.chunks.emplace_back();
    e.chunkNumber.push_back(number);
  }
  return index;
}

struct Found {
  std::uint64_t position;
  const Candidate* candidate;  // null for a window a change made
};

// The original's byte at `at`, when the candidate brought it along.
bool FromCandidate(const Candidate& c, const std::uint8_t* name, std::uint64_t at, std::uint8_t& byte) {
  if (at + context < c.position || at >= c.position + windowSize + context) return false;
  if (at < c.position) {
    byte = c.before[at + context - c.position];
  } else if (at < c.position + windowSize) {
    byte = name[at - c.position];
  } else {
    byte = c.after[at - c.position - windowSize];
  }
  return true;
}

// Writes newName at the found position. The bytes within 7 of it become
// known first (from the candidate, else from the original file), so that
// every window the change touches can be looked at again; each that now
// holds an old name is noted under it. FALSE when a read of the original failed.
bool Change(Engine& e, const Found& f, const std::uint8_t* oldName, const std::uint8_t* newName) {
  std::uint64_t q = f.position;
  std::uint64_t from = q >= context ? q - context : 0;
  std::uint64_t to = std::min(e.fileSize, q + windowSize + context);
  std::uint64_t first = from / chunkSize, count = (to - 1) / chunkSize - first + 1;  // at most 3
  std::uint32_t index[3];
  for (std::uint64_t i = 0; i < count; ++i) index[i] = MakeChunk(e, first + i);
  Chunk* chunk[3];
  for (std::uint64_t i = 0; i < count; ++i) chunk[i] = &e.chunks[index[i]];

  std::uint64_t missingFrom = to, missingTo = from;
  for (std::uint64_t at = from; at < to; ++at) {
    Chunk& c = *chunk[at / chunkSize - first];
    unsigned bit = at % chunkSize;
    if ((c.known >> bit) & 1) continue;
    std::uint8_t byte;
    if (f.candidate != nullptr && FromCandidate(*f.candidate, oldName, at, byte)) {
      c.bytes[bit] = byte;
      c.known |= static_cast<ChunkMask>(ChunkMask{1} << bit);
    } else {
      missingFrom = std::min(missingFrom, at);
      missingTo = std::max(missingTo, at + 1);
    }
  }
  if (missingFrom < missingTo) {
    std::uint8_t bytes[windowSize + 2 * context];
    if (!e.readOriginal(missingFrom, std::span<std::uint8_t>(bytes, missingTo - missingFrom))) return false;
    for (std::uint64_t at = missingFrom; at < missingTo; ++at) {
      Chunk& c = *chunk[at / chunkSize - first];
      unsigned bit = at % chunkSize;
      if ((c.known >> bit) & 1) continue;
      c.bytes[bit] = bytes[at - missingFrom];
      c.known |= static_cast<ChunkMask>(ChunkMask{1} << bit);
    }
  }

  std::uint8_t now[3 * chunkSize];
  for (std::uint64_t k = 0; k < windowSize; ++k) {
    Chunk& c = *chunk[(q + k) / chunkSize - first];
    unsigned bit = (q + k) % chunkSize;
    c.bytes[bit] = newName[k];
    c.known |= static_cast<ChunkMask>(ChunkMask{1} << bit);
    c.changed |= static_cast<ChunkMask>(ChunkMask{1} << bit);
  }
  for (std::uint64_t i = 0; i < count; ++i) std::memcpy(now + i * chunkSize, chunk[i]->bytes.data(), chunkSize);
  const std::uint64_t nowStart = first * chunkSize;
  for (std::uint64_t w = from; w + windowSize <= to; ++w) {
    if (!IsFirstTwo(e, now + (w - nowStart))) continue;
    std::int64_t name = FindName(e, KeyOf(now + (w - nowStart)));
    if (name >= 0) e.touched[static_cast<std::size_t>(name)].push_back(w);
  }
  return true;
}

}  // namespace

std::int64_t Find(const KeyMap& map, std::uint64_t key) {
  if (map.count == 0) return -1;
  for (std::uint64_t slot = Mix(key) & map.mask;; slot = (slot + 1) & map.mask) {
    std::uint32_t value = map.values[slot];
    if (value == 0) return -1;
    if (map.keys[slot] == key) return value - 1;
  }
}

std::uint32_t Insert(KeyMap& map, std::uint64_t key, std::uint32_t value) {
  if ((map.count + 1) * 2 > map.keys.size()) Grow(map);
  for (std::uint64_t slot = Mix(key) & map.mask;; slot = (slot + 1) & map.mask) {
    if (map.values[slot] == 0) {
      map.keys[slot] = key;
      map.values[slot] = value + 1;
      ++map.count;
      return value;
    }
    if (map.keys[slot] == key) return map.values[slot] - 1;
  }
}

std::uint32_t AddName(Engine& e, const Name8& name) {
  std::uint64_t key = KeyOf(name.data());
  std::uint32_t number = Insert(e.nameMap, key, static_cast<std::uint32_t>(e.names.size()));
  if (number == e.names.size()) {
    e.names.push_back(key);
    e.candidates.emplace_back();
    e.touched.emplace_back();
    unsigned two = name[0] | (unsigned{name[1]} << 8);
    e.firstTwo[two >> 3] |= static_cast<std::uint8_t>(1u << (two & 7));
  }
  return number;
}

std::int64_t FindName(const Engine& e, std::uint64_t key) { return Find(e.nameMap, key); }

void ScanBlock(Engine& e, std::span<const std::uint8_t> block, bool last) {
  std::uint64_t blockStart = e.fileSize;
  e.fileSize += block.size();
  if (e.names.empty()) return;
  if (e.grams.empty()) MakeGrams(e);
  // A small block joins the kept bytes; a large one is looked at where it
  // lies, after the windows that reach across from the blocks before.
  if (block.size() < 64) {
    e.pending.insert(e.pending.end(), block.begin(), block.end());
    ScanBuffer(e, e.pending.data(), e.pendingStart, e.pending.size(), last);
    KeepPending(e, e.pending.data(), e.pendingStart, e.pending.size());
    return;
  }
  e.pending.insert(e.pending.end(), block.begin(), block.begin() + 32);
  ScanBuffer(e, e.pending.data(), e.pendingStart, e.pending.size(), false);
  ScanBuffer(e, block.data(), blockStart, block.size(), last);
  KeepPending(e, block.data(), blockStart, block.size());
}

bool Pass(Engine& e, const Name8& oldName, const Name8& newName, Accept accept,
          std::vector<std::uint64_t>& taken, std::vector<std::uint64_t>& declined) {
  taken.clear();
  declined.clear();
  std::int64_t found = FindName(e, KeyOf(oldName.data()));
  if (found < 0) return true;
  std::size_t name = static_cast<std::size_t>(found);
  std::uint64_t key = e.names[name];

  // The windows that hold the old name now: original candidates no change
  // has spoilt, and windows that changes left holding it.
  std::vector<Candidate> original = std::move(e.candidates[name]);
  std::vector<std::uint64_t> made = std::move(e.touched[name]);
  e.candidates[name].clear();
  e.touched[name].clear();
  std::sort(made.begin(), made.end());
  made.erase(std::unique(made.begin(), made.end()), made.end());

  std::vector<Found> holding;
  holding.reserve(original.size() + made.size());
  std::uint8_t window[windowSize];
  std::size_t m = 0;
  auto takeMade = [&](std::uint64_t upTo) {
    for (; m < made.size() && made[m] < upTo; ++m)
      if (Current(e, made[m], nullptr, window) && KeyOf(window) == key) holding.push_back({made[m], nullptr});
  };
  for (const Candidate& c : original) {
    takeMade(c.position);
    if (m < made.size() && made[m] == c.position) ++m;  // the same window, known from both sides
    if (Current(e, c.position, oldName.data(), window) && KeyOf(window) == key) holding.push_back({c.position, &c});
  }
  takeMade(UINT64_MAX);

  // Leftmost first, no overlap: as a pass over the file byte by byte finds them.
  std::vector<Found> replace;
  std::uint64_t nextFree = 0;  // the first position no replacement overlaps
  for (const Found& f : holding) {
    if (f.position < nextFree) continue;
    if (accept != nullptr && !accept(f.position)) {
      declined.push_back(f.position);
      continue;
    }
    replace.push_back(f);
    taken.push_back(f.position);
    nextFree = f.position + windowSize;
  }

  // What stays in the lists for a later pair with the same old name: the
  // windows not replaced (a change that spoils one of them is checked then).
  std::size_t r = 0;
  for (const Found& f : holding) {
    if (r < replace.size() && replace[r].position == f.position) {
      ++r;
      continue;
    }
    if (f.candidate != nullptr) {
      e.candidates[name].push_back(*f.candidate);
    } else {
      e.touched[name].push_back(f.position);
    }
  }
  for (const Found& f : replace)
    if (!Change(e, f, oldName.data(), newName.data())) return false;
  return true;
}

void FinishPasses(Engine& e) {
  e.changedOrder.clear();
  for (std::uint32_t i = 0; i < e.chunks.size(); ++i)
    if (e.chunks[i].changed != 0) e.changedOrder.push_back(i);
  std::sort(e.changedOrder.begin(), e.changedOrder.end(),
            [&](std::uint32_t a, std::uint32_t b) { return e.chunkNumber[a] < e.chunkNumber[b]; });
}

std::vector<Region> ChangedRegions(const Engine& e, std::uint64_t gap, std::uint64_t align) {
  std::vector<Region> regions;
  for (std::uint32_t i : e.changedOrder) {
    std::uint64_t start = e.chunkNumber[i] * chunkSize / align * align;
    std::uint64_t end = std::min(e.fileSize, (e.chunkNumber[i] * chunkSize + chunkSize + align - 1) / align * align);
    if (!regions.empty() && start <= regions.back().end + gap) {
      regions.back().end = std::max(regions.back().end, end);
    } else {
      regions.push_back({start, end});
    }
  }
  return regions;
}

void PatchBlock(const Engine& e, std::uint64_t position, std::span<std::uint8_t> block) {
  std::uint64_t end = position + block.size();
  auto it = std::lower_bound(e.changedOrder.begin(), e.changedOrder.end(), position / chunkSize,
                             [&](std::uint32_t i, std::uint64_t number) { return e.chunkNumber[i] < number; });
  for (; it != e.changedOrder.end(); ++it) {
    const Chunk& chunk = e.chunks[*it];
    std::uint64_t start = e.chunkNumber[*it] * chunkSize;
    if (start >= end) break;
    for (unsigned bit = 0; bit < chunkSize; ++bit) {
      std::uint64_t at = start + bit;
      if (((chunk.changed >> bit) & 1) && at >= position && at < end) block[at - position] = chunk.bytes[bit];
    }
  }
}

bool KnownByte(const Engine& e, std::uint64_t position, std::uint8_t& byte) {
  const Chunk* chunk = FindChunk(e, position / chunkSize);
  unsigned bit = position % chunkSize;
  if (chunk == nullptr || !((chunk->known >> bit) & 1)) return false;
  byte = chunk->bytes[bit];
  return true;
}

}  // namespace Scan
