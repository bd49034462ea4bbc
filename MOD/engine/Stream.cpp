// SPDX-License-Identifier: GPL-2.0-or-later
// The replacement engine: all passes in one sweep over the original.
//
// The order of work. A window p of pass k waits until the original has been
// fed to 14 + 7k bytes past it: then the passes before k have decided every
// window up to p + 7, so the buffer holds [p, p + 8) as pass k - 1 left it,
// and the windows that a replacement at p touches (p - 7 to p + 7) are all
// there to be looked at again. Within a block the engine works pass by pass,
// each in ascending position; no pass after k has yet written a byte that
// pass k still reads, since each trails the one before by 7 bytes.
#include "engine/Stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Stream {
namespace {

constexpr std::uint64_t windowSize = 8;
constexpr std::uint64_t reach = 7;        // how far a replacement's effect on windows reaches
constexpr std::uint64_t firstLag = 14;    // pass 0 waits for the bytes of every window it touches
constexpr std::uint64_t pageShift = 12;   // the unit in which unchanged bytes are told apart
constexpr std::uint32_t none = UINT32_MAX;

using Names::KeyOf;

std::uint64_t Mix(std::uint64_t key) { return (key ^ (key >> 29)) * 0x9E3779B97F4A7C15ull; }

bool Before(const Item& a, const Item& b) {
  return a.pass != b.pass ? a.pass < b.pass : a.window < b.window;
}
bool After(const Item& a, const Item& b) { return Before(b, a); }

// The key of name number `name` (a pass's old name, or a counted name).
std::uint64_t FromKey(const Engine& e, std::uint32_t name) { return e.keys[name]; }

bool IsFirstTwo(const Engine& e, const std::uint8_t* bytes) {
  unsigned two = bytes[0] | (unsigned{bytes[1]} << 8);
  return (e.firstTwo[two >> 3] >> (two & 7)) & 1;
}

// Where the numbers of the name `key` begin in byName, or none.
std::uint32_t Lookup(const Engine& e, std::uint64_t key) {
  for (std::uint64_t slot = Mix(key) & e.slotMask;; slot = (slot + 1) & e.slotMask) {
    std::uint32_t value = e.slots[slot];
    if (value == 0) return none;
    if (FromKey(e, e.byName[value - 1]) == key) return value - 1;
  }
}

// The first pass after `pass` whose old name is `key`, whose numbers begin
// at `start` in byName; none when there is no such pass (a counted name has
// none).
std::uint32_t FirstAfter(const Engine& e, std::uint32_t start, std::uint64_t key, std::uint32_t pass) {
  if (e.byName[start] >= e.passes.size()) return none;
  if (e.byName[start] > pass) return e.byName[start];
  auto rest = std::partition_point(e.byName.begin() + start, e.byName.end(), [&](std::uint32_t p) {
    return FromKey(e, p) == key && p <= pass;
  });
  if (rest == e.byName.end() || FromKey(e, *rest) != key) return none;
  return *rest;
}

Name8 NameOfKey(std::uint64_t key) {
  Name8 name;
  std::memcpy(name.data(), &key, sizeof key);
  return name;
}

// The anchors of the few old names, when they are few and every name
// counted shows them (with letters in either case where one does not show
// them exactly): FALSE, and none made, otherwise.
bool MakeAnchors(Engine& e) {
  const std::size_t passes = e.passes.size();
  e.anchored = 0;
  for (std::size_t i = 0; i < e.byName.size(); ++i) {
    const std::uint32_t number = e.byName[i];
    if (number >= passes || (i > 0 && FromKey(e, e.byName[i - 1]) == FromKey(e, number))) continue;
    if (e.anchored == Engine::fewNames) return false;
    // Its first byte, and its last that is not NUL (a short name's padding
    // is common in any WAD; its own letters are not).
    const Name8 name = NameOfKey(FromKey(e, number));
    std::uint8_t last = 7;
    while (last > 1 && name[last] == 0) --last;
    const std::size_t k = 2 * e.anchored++;
    e.anchorAt[k] = 0;
    e.anchorByte[k] = name[0];
    e.anchorAt[k + 1] = last;
    e.anchorByte[k + 1] = name[last];
  }
  if (e.keys.size() == passes) return true;
  // Letters in either case: a byte of a letter's anchor matches with its 0x20 bit set.
  for (std::size_t k = 0; k < 2 * e.anchored; ++k) {
    const std::uint8_t b = e.anchorByte[k] | 0x20;
    if (b >= 'a' && b <= 'z') {
      e.anchorFold[k] = 0x20;
      e.anchorByte[k] = b;
    }
  }
  for (std::size_t c = passes; c < e.keys.size(); ++c) {
    const Name8 name = NameOfKey(e.keys[c]);
    bool shown = false;
    for (std::size_t k = 0; k < 2 * e.anchored && !shown; k += 2)
      shown = (name[e.anchorAt[k]] | e.anchorFold[k]) == e.anchorByte[k] &&
              (name[e.anchorAt[k + 1]] | e.anchorFold[k + 1]) == e.anchorByte[k + 1];
    if (!shown) return false;
  }
  return true;
}

void MakeNames(Engine& e) {
  const std::size_t n = e.keys.size();
  e.byName.resize(n);
  for (std::uint32_t p = 0; p < n; ++p) e.byName[p] = p;
  // By name, then number; a plain sort takes no memory of its own.
  std::sort(e.byName.begin(), e.byName.end(), [&](std::uint32_t a, std::uint32_t b) {
    std::uint64_t ka = FromKey(e, a), kb = FromKey(e, b);
    return ka != kb ? ka < kb : a < b;
  });
  e.nextSame.assign(e.passes.size(), none);
  std::size_t names = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Counted names are each alone with their name.
    if (i + 1 < n && FromKey(e, e.byName[i + 1]) == FromKey(e, e.byName[i])) e.nextSame[e.byName[i]] = e.byName[i + 1];
    if (i == 0 || FromKey(e, e.byName[i - 1]) != FromKey(e, e.byName[i])) ++names;
  }
  std::size_t capacity = 16;
  while (capacity < names + names / 3) capacity *= 2;
  e.slots.assign(capacity, 0);
  e.slotMask = capacity - 1;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t key = FromKey(e, e.byName[i]);
    if (i > 0 && FromKey(e, e.byName[i - 1]) == key) continue;
    std::uint64_t slot = Mix(key) & e.slotMask;
    while (e.slots[slot] != 0) slot = (slot + 1) & e.slotMask;
    e.slots[slot] = static_cast<std::uint32_t>(i + 1);
    const Name8 name = NameOfKey(key);
    unsigned two = name[0] | (unsigned{name[1]} << 8);
    e.firstTwo[two >> 3] |= static_cast<std::uint8_t>(1u << (two & 7));
  }
  if (!MakeAnchors(e)) e.anchored = 0;
  // The 4-byte groups of every name, at 0 to 3 bytes into it, as bits of a
  // table about 256 times larger than their number.
  unsigned bits = 15;
  while (bits < 24 && (std::uint64_t{1} << bits) < names * 4 * 256) ++bits;
  e.grams.assign((std::size_t{1} << bits) / 8, 0);
  e.gramShift = 32 - bits;
  for (std::size_t i = 0; i < n; ++i) {
    const Name8 name = NameOfKey(FromKey(e, e.byName[i]));
    for (unsigned k = 0; k < 4; ++k) {
      std::uint32_t gram;
      std::memcpy(&gram, name.data() + k, sizeof gram);
      std::uint32_t bit = (gram * 0x9E3779B1u) >> e.gramShift;
      e.grams[bit >> 3] |= static_cast<std::uint8_t>(1u << (bit & 7));
    }
  }
}

// Where the scan notes the windows it finds: items up to `room`.
struct Sink {
  std::vector<Item>& items;
  std::size_t room;
  bool Full() const { return items.size() >= room; }
};

// Notes a window of the original that holds an old name, for the first pass
// with that name; windows in a row with the same name make one item.
void Note(Sink& sink, std::uint64_t window, std::uint32_t pass, std::uint64_t count) {
  std::vector<Item>& found = sink.items;
  if (!found.empty()) {
    Item& back = found.back();
    if (back.pass == pass && back.window + back.count == window && back.count + count <= UINT32_MAX) {
      back.count += static_cast<std::uint32_t>(count);
      return;
    }
  }
  while (count > UINT32_MAX) {
    found.push_back({window, pass, UINT32_MAX});
    window += UINT32_MAX;
    count -= UINT32_MAX;
  }
  found.push_back({window, pass, static_cast<std::uint32_t>(count)});
}

// What ScanWindows does at window p, which may hold an old name: notes it,
// or the run of windows that a name of one byte repeated makes. Returns the
// last window it dealt with. Before a visit, the scan asks whether the sink
// has room; where it has none, the scan stops there.
struct WindowVisit {
  const Engine& e;
  Sink& sink;
  const std::uint8_t* bytes;
  std::uint64_t base;
  std::uint64_t to;
  std::uint64_t lastKey = 0;
  std::uint32_t lastStart = none;

  const std::uint8_t* At(std::uint64_t position) const { return bytes + (position - base); }
  bool Full() const { return sink.Full(); }

  std::uint64_t operator()(std::uint64_t p) {
    if (!IsFirstTwo(e, At(p))) return p;
    std::uint64_t key = KeyOf(At(p));
    if (key != lastKey || lastStart == none) {
      lastKey = key;
      lastStart = Lookup(e, key);
    }
    if (lastStart == none) return p;
    std::uint32_t pass = e.byName[lastStart];
    if (key != (key & 0xFF) * 0x0101010101010101ull) {
      Note(sink, p, pass, 1);
      return p;
    }
    // A run of this byte: every window in it holds the name.
    std::uint64_t end = p + windowSize;  // the first byte not known to be in the run
    const std::uint64_t stop = to + reach;
    while (end + windowSize <= stop && KeyOf(At(end)) == key) end += windowSize;
    while (end < stop && *At(end) == *At(p)) ++end;
    Note(sink, p, pass, end - windowSize + 1 - p);
    return end - windowSize;  // its last window
  }
};

// Sixteen bytes at once, as a vector of the compiler's own, so that any
// target gets its best form.
typedef std::uint8_t Lanes __attribute__((vector_size(16)));

// A bit per lane that is not 0, lane 0 lowest.
unsigned LaneMask(Lanes lanes) {
#if defined(__SSE2__)
  typedef char Chars __attribute__((vector_size(16)));
  return static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<Chars>(lanes)));
#else
  unsigned mask = 0;
  for (int lane = 0; lane < 16; ++lane) mask |= (lanes[lane] != 0 ? 1u : 0u) << lane;
  return mask;
#endif
}

// ScanWindows for few old names: 16 windows at a time, those whose two
// anchor bytes are a name's are visited. N anchored names; N a constant, so
// that the anchors stay in registers.
template <std::size_t N>
std::uint64_t ScanAnchored(const Engine& e, Sink& sink, const std::uint8_t* bytes, std::uint64_t base,
                           std::uint64_t from, std::uint64_t to) {
  WindowVisit visit{e, sink, bytes, base, to};
  std::uint8_t at[2 * N], byte[2 * N], fold[2 * N];
  Lanes wanted[2 * N], folds[2 * N];
  for (std::size_t k = 0; k < 2 * N; ++k) {
    at[k] = e.anchorAt[k];
    byte[k] = e.anchorByte[k];
    fold[k] = e.anchorFold[k];
    for (int lane = 0; lane < 16; ++lane) {
      wanted[k][lane] = byte[k];
      folds[k][lane] = fold[k];
    }
  }
  std::uint64_t p = from;
  // A window's bytes run 7 past it; those of windows before `to` are there.
  while (p + 16 <= to) {
    const std::uint8_t* window = visit.At(p);
    Lanes any{};
    for (std::size_t k = 0; k < 2 * N; k += 2) {
      Lanes first, second;
      std::memcpy(&first, window + at[k], sizeof first);
      std::memcpy(&second, window + at[k + 1], sizeof second);
      any |= (Lanes)(((first | folds[k]) == wanted[k]) & ((second | folds[k + 1]) == wanted[k + 1]));
    }
    std::uint64_t resume = p;  // the first window not dealt with yet
    for (unsigned m = LaneMask(any); m != 0; m &= m - 1) {
      const std::uint64_t q = p + static_cast<unsigned>(std::countr_zero(m));
      if (q < resume) continue;
      if (visit.Full()) return q;
      resume = visit(q) + 1;
    }
    p = std::max(p + 16, resume);
  }
  for (; p < to; ++p) {
    const std::uint8_t* window = visit.At(p);
    bool candidate = false;
    for (std::size_t k = 0; k < 2 * N && !candidate; k += 2)
      candidate = (window[at[k]] | fold[k]) == byte[k] && (window[at[k + 1]] | fold[k + 1]) == byte[k + 1];
    if (!candidate) continue;
    if (visit.Full()) return p;
    p = visit(p);
  }
  return to;
}

// Notes the windows [from, to) of the original that hold an old name;
// returns the first window not dealt with: `to`, unless the sink filled.
// bytes[0] is the original's byte at `base`; the bytes run to to + 7.
//
// Every window of 8 bytes holds exactly one 4-byte group that starts at a
// multiple of 4, 0 to 3 bytes into the window; so only those groups are
// looked up, and only where one could belong to an old name are the windows
// around it compared (with up to four old names, two bytes of each serve
// instead). A name of one byte repeated is followed through a run of that
// byte at once.
std::uint64_t ScanWindows(const Engine& e, Sink& sink, const std::uint8_t* bytes, std::uint64_t base,
                          std::uint64_t from, std::uint64_t to) {
  static_assert(Engine::fewNames == 4);
  switch (e.anchored) {
    case 1: return ScanAnchored<1>(e, sink, bytes, base, from, to);
    case 2: return ScanAnchored<2>(e, sink, bytes, base, from, to);
    case 3: return ScanAnchored<3>(e, sink, bytes, base, from, to);
    case 4: return ScanAnchored<4>(e, sink, bytes, base, from, to);
    default: break;
  }
  const std::uint8_t* grams = e.grams.data();
  const unsigned shift = e.gramShift;
  auto at = [bytes, base](std::uint64_t position) { return bytes + (position - base); };
  auto isGram = [grams, shift, at](std::uint64_t position) {
    std::uint32_t gram;
    std::memcpy(&gram, at(position), sizeof gram);
    std::uint32_t bit = (gram * 0x9E3779B1u) >> shift;
    return (grams[bit >> 3] >> (bit & 7)) & 1;
  };
  WindowVisit visit{e, sink, bytes, base, to};
  std::uint64_t p = from;
  while (p < to) {
    std::uint64_t j = (p + 3) & ~std::uint64_t{3};  // the group of window p
    // Most groups belong to no old name: pass over them four at a time; where
    // one hits, visit only the groups that hit, each once, lowest first.
    unsigned hits;
    std::uint64_t next;  // the first window past the groups looked up
    if (j + 9 <= to && !(isGram(j) | isGram(j + 4) | isGram(j + 8) | isGram(j + 12))) {
      do j += 16;
      while (j + 9 <= to && !(isGram(j) | isGram(j + 4) | isGram(j + 8) | isGram(j + 12)));
      p = j - 3;  // the first window of group j
      if (p >= to) break;
    }
    if (j + 9 <= to) {
      hits = isGram(j) | isGram(j + 4) << 1 | isGram(j + 8) << 2 | isGram(j + 12) << 3;
      next = j + 13;
    } else {
      hits = isGram(j);
      next = j + 1;
    }
    for (; hits != 0; hits &= hits - 1) {
      const std::uint64_t g = j + 4 * static_cast<unsigned>(std::countr_zero(hits));
      if (g > p + 3) p = g - 3;  // the first window of group g, unless a run went past it
      for (const std::uint64_t last = std::min(to - 1, g); p <= last; ++p) {
        if (visit.Full()) return p;
        p = visit(p);
      }
    }
    p = std::max(p, next);
  }
  return to;
}

// Scans the windows that the bytes given so far hold (s.fed counts the
// block's), from s.scanned on; FALSE when the sink filled first, s.scanned
// then being where it stopped.
bool ScanBlock(const Engine& e, Scanner& s, Sink& sink, std::span<const std::uint8_t> block, std::uint64_t blockStart) {
  if (s.fed < windowSize) return true;
  const std::uint64_t to = s.fed - reach;  // windows before it lie in the bytes given
  if (s.scanned < blockStart) {
    // Windows across the boundary: the original's last bytes before the block, then its first.
    std::uint8_t bytes[2 * reach];
    std::uint64_t base = s.scanned;
    std::uint64_t kept = blockStart - base;
    std::memcpy(bytes, s.tail.data() + (reach - kept), kept);
    std::uint64_t more = std::min<std::uint64_t>(reach, block.size());
    std::memcpy(bytes + kept, block.data(), more);
    const std::uint64_t end = std::min(blockStart, to);
    const std::uint64_t stop = ScanWindows(e, sink, bytes, base, s.scanned, end);
    if (stop < end) {
      s.scanned = stop;
      return false;
    }
  }
  const std::uint64_t from = std::max(s.scanned, blockStart);
  const std::uint64_t stop = from < to ? ScanWindows(e, sink, block.data(), blockStart, from, to) : to;
  s.scanned = std::max(s.scanned, stop);
  return stop >= to;
}

void KeepTail(Scanner& s, std::span<const std::uint8_t> block) {
  if (block.empty()) return;
  if (block.size() >= reach) {
    std::memcpy(s.tail.data(), block.data() + block.size() - reach, reach);
  } else {
    std::memmove(s.tail.data(), s.tail.data() + block.size(), reach - block.size());
    std::memcpy(s.tail.data() + (reach - block.size()), block.data(), block.size());
  }
}

void Later(Engine& e, Item item) {
  e.later.push_back(item);
  std::push_heap(e.later.begin(), e.later.end(), After);
}

// Window `window` is for pass `pass` to look at: it joins the run being made
// when it extends it.
void Stage(Engine& e, std::uint32_t pass, std::uint64_t window) {
  Item& s = e.staged;
  if (s.count != 0 && s.pass == pass && s.window + s.count == window && s.count < UINT32_MAX) {
    ++s.count;
    return;
  }
  if (s.count != 0) Later(e, s);
  s = {window, pass, 1};
}

void PushStaged(Engine& e) {
  if (e.staged.count != 0) Later(e, e.staged);
  e.staged.count = 0;
}

void MarkChanged(Engine& e, std::uint64_t from, std::uint64_t to) {
  std::uint64_t base = e.bufferStart >> pageShift;
  for (std::uint64_t page = from >> pageShift; page <= (to - 1) >> pageShift; ++page) {
    std::uint64_t bit = page - base;
    if (bit / 64 >= e.dirty.size()) e.dirty.resize(bit / 64 + 1, 0);
    e.dirty[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
}

bool IsChanged(const Engine& e, std::uint64_t page) {
  std::uint64_t bit = page - (e.bufferStart >> pageShift);
  return bit / 64 < e.dirty.size() && ((e.dirty[bit / 64] >> (bit % 64)) & 1);
}

// Hands the windows [from, to], which pass `pass` has done with, each to the
// first later pass whose old name it holds now.
void LookAgain(Engine& e, std::uint32_t pass, std::uint64_t from, std::uint64_t to) {
  std::uint64_t lastKey = 0;
  std::uint32_t lastNext = none;
  bool known = false;
  for (std::uint64_t v = from; v <= to; ++v) {
    const std::uint8_t* at = e.buffer.data() + (v - e.bufferStart);
    if (!IsFirstTwo(e, at)) continue;
    std::uint64_t key = KeyOf(at);
    if (!known || key != lastKey) {
      std::uint32_t start = Lookup(e, key);
      lastNext = start == none ? none : FirstAfter(e, start, key, pass);
      lastKey = key;
      known = true;
    }
    if (lastNext != none) Stage(e, lastNext, v);
  }
}

// Looks again at the windows still noted as touched.
void FlushTouched(Engine& e) {
  if (e.touchPass == none) return;
  LookAgain(e, e.touchPass, e.touchFrom, e.touchTo);
  e.touchPass = none;
}

// Pass `pass` replaced window w: the windows w - 7 to w + 7 changed. They
// are looked at again once the pass is done with them, or when the pass has
// gone past its block: bytes right of the change may still change in this
// pass, and a replacement that changes them notes these windows again.
void Touched(Engine& e, std::uint32_t pass, std::uint64_t w) {
  if (pass + 1 == e.passes.size()) return;  // no later pass to hand them to
  std::uint64_t from = w >= reach ? w - reach : 0;
  std::uint64_t to = std::min(w + reach, e.fed - windowSize);
  if (e.touchPass == pass && from <= e.touchTo + 1) {
    if (e.touchFrom < from) LookAgain(e, pass, e.touchFrom, from - 1);
  } else {
    FlushTouched(e);
    e.touchPass = pass;
  }
  e.touchFrom = from;
  e.touchTo = to;
}

// Pass `pass` looks at window w; true when it replaced it.
bool Look(Engine& e, std::uint32_t pass, std::uint64_t w) {
  std::uint8_t* bytes = e.buffer.data() + (w - e.bufferStart);
  if (KeyOf(bytes) != FromKey(e, pass)) return false;  // a change made it something else
  const Hooks& h = e.hooks;
  if (h.accept != nullptr && !h.accept(h.context, pass, w)) {
    if (h.found != nullptr) h.found(h.context, pass, w, false);
    if (e.nextSame[pass] != none) Stage(e, e.nextSame[pass], w);
    return false;
  }
  std::memcpy(bytes, e.passes[pass].to.data(), windowSize);
  e.freeFrom[pass] = w + windowSize;
  e.freedNow = true;
  MarkChanged(e, w, w + windowSize);
  if (h.found != nullptr) h.found(h.context, pass, w, true);
  Touched(e, pass, w);
  return true;
}

// The first window of pass `pass` that must wait for more of the original.
std::uint64_t Limit(const Engine& e, std::uint32_t pass, bool last) {
  if (last) return UINT64_MAX;
  std::uint64_t lag = firstLag + reach * std::uint64_t{pass};
  return e.fed > lag ? e.fed - lag : 0;
}

// Pass item.pass looks at the windows of the item before `limit`, in order;
// returns the window where the rest begins. Items of one pass may overlap
// (the same window noted from two sides): a window is looked at once.
std::uint64_t WorkRun(Engine& e, const Item& item, std::uint64_t limit) {
  const std::uint32_t pass = item.pass;
  const std::uint64_t end = item.window + item.count;
  std::uint64_t v = item.window;
  if (e.lookPass == pass) v = std::max(v, e.lookedAt + 1);
  const std::uint64_t stop = std::min(end, limit);
  while (v < stop) {
    std::uint64_t shadow = std::min(e.freeFrom[pass], stop);
    if (v < shadow) {
      // Inside the pass's own last replacement. When that came in an earlier
      // block, a pass before this one may have changed these windows since
      // they were looked at again: they go on to the later passes as they are now.
      if (!e.freedNow && pass + 1 < e.passes.size()) LookAgain(e, pass, v, shadow - 1);
      e.lookPass = pass;
      e.lookedAt = shadow - 1;
      v = shadow;
      continue;
    }
    e.lookPass = pass;
    e.lookedAt = v;
    v += Look(e, pass, v) ? windowSize : 1;
  }
  return v;
}

// Works the items of three sources in (pass, window) order: the ones left
// waiting by the blocks before, the scan's, and the ones made on the way.
void Work(Engine& e, bool last) {
  if (!std::is_sorted(e.found.begin(), e.found.end(), Before)) std::sort(e.found.begin(), e.found.end(), Before);
  e.nextWaiting.clear();
  e.lookPass = none;
  std::size_t w = 0, f = 0;
  std::uint32_t current = none;  // the pass being worked
  while (true) {
    Item* heads[3] = {w < e.waiting.size() ? &e.waiting[w] : nullptr, f < e.found.size() ? &e.found[f] : nullptr,
                      e.later.empty() ? nullptr : &e.later.front()};
    int least = -1;
    for (int i = 0; i < 3; ++i)
      if (heads[i] != nullptr && (least < 0 || Before(*heads[i], *heads[least]))) least = i;
    if (least < 0 || heads[least]->pass != current) {
      // A new pass: the one before hands on what it touched first.
      if (e.touchPass != none || e.staged.count != 0) {
        FlushTouched(e);
        PushStaged(e);
        continue;
      }
      if (least < 0) break;
      current = heads[least]->pass;
      e.freedNow = false;
    }
    const Item item = *heads[least];
    if (least == 0) {
      ++w;
    } else if (least == 1) {
      ++f;
    } else {
      std::pop_heap(e.later.begin(), e.later.end(), After);
      e.later.pop_back();
    }
    const std::uint64_t limit = Limit(e, item.pass, last);
    const std::uint64_t rest = WorkRun(e, item, limit);
    const std::uint64_t end = item.window + item.count;
    // What must wait for more of the original waits, in order.
    if (rest < end) e.nextWaiting.push_back({rest, item.pass, static_cast<std::uint32_t>(end - rest)});
  }
  std::swap(e.waiting, e.nextWaiting);
  e.found.clear();
}

// Hands on the bytes before `end`, in runs of unchanged and changed pages,
// and lets the buffer go of them.
void Emit(Engine& e, std::uint64_t end) {
  const Hooks& h = e.hooks;
  while (e.emitted < end) {
    std::uint64_t page = e.emitted >> pageShift;
    bool changed = IsChanged(e, page);
    std::uint64_t runEnd = (page + 1) << pageShift;
    while (runEnd < end && IsChanged(e, runEnd >> pageShift) == changed) runEnd += std::uint64_t{1} << pageShift;
    runEnd = std::min(runEnd, end);
    if (h.emit != nullptr)
      h.emit(h.context, e.emitted,
             std::span<const std::uint8_t>(e.buffer.data() + (e.emitted - e.bufferStart), runEnd - e.emitted), !changed);
    e.emitted = runEnd;
  }
  // Drop what was handed on, in whole pages, once it is at least as much as what stays.
  std::uint64_t drop = ((e.emitted >> pageShift) << pageShift);
  if (drop <= e.bufferStart) return;
  std::uint64_t gone = drop - e.bufferStart;
  if (gone < e.buffer.size() - gone) return;
  e.buffer.erase(e.buffer.begin(), e.buffer.begin() + static_cast<std::ptrdiff_t>(gone));
  std::uint64_t pages = gone >> pageShift;  // bufferStart is always page-aligned
  std::uint64_t words = pages / 64, bits = pages % 64;
  if (words >= e.dirty.size()) {
    e.dirty.clear();
  } else {
    e.dirty.erase(e.dirty.begin(), e.dirty.begin() + static_cast<std::ptrdiff_t>(words));
    if (bits != 0) {
      for (std::size_t i = 0; i < e.dirty.size(); ++i)
        e.dirty[i] = (e.dirty[i] >> bits) | (i + 1 < e.dirty.size() ? e.dirty[i + 1] << (64 - bits) : 0);
    }
  }
  e.bufferStart = drop;
}

}  // namespace

void Start(Engine& e, std::vector<Pass> passes, const Hooks& hooks, std::span<const Name8> counted) {
  // An engine started again keeps its buffer's memory: one that scans file
  // after file then takes none anew from the heap for each.
  std::vector<std::uint8_t> buffer = std::move(e.buffer);
  e = Engine{};
  buffer.clear();
  e.buffer = std::move(buffer);
  e.passes = std::move(passes);
  e.hooks = hooks;
  e.freeFrom.assign(e.passes.size(), 0);
  for (const Pass& p : e.passes) e.keys.push_back(KeyOf(p.from.data()));
  if (!counted.empty()) {
    // Each counted name once, and none that is an old name.
    std::vector<std::uint64_t> taken(e.keys);
    std::sort(taken.begin(), taken.end());
    for (const Name8& name : counted) {
      const std::uint64_t key = KeyOf(name.data());
      auto at = std::lower_bound(taken.begin(), taken.end(), key);
      if (at != taken.end() && *at == key) continue;
      taken.insert(at, key);
      e.keys.push_back(key);
    }
  }
  e.occurs.assign(e.keys.size(), 0);
  if (!e.keys.empty()) MakeNames(e);
}

std::int64_t Occurrences(const Engine& e, const Name8& name) {
  if (e.keys.empty()) return 0;
  const std::uint32_t start = Lookup(e, KeyOf(name.data()));
  return start == none ? 0 : e.occurs[e.byName[start]];
}

namespace {

// Counts the windows the scan found of each name, and lets those of the
// names only counted go.
void Tally(Engine& e) {
  for (const Item& item : e.found) e.occurs[item.pass] += item.count;
  if (e.keys.size() == e.passes.size()) return;
  const std::uint32_t passes = static_cast<std::uint32_t>(e.passes.size());
  std::erase_if(e.found, [passes](const Item& item) { return item.pass >= passes; });
}

// The block's windows from e.scanner.scanned on are scanned here, the rest
// of the work done, and what no pass can change any more handed on.
void Take(Engine& e, std::span<const std::uint8_t> block, std::uint64_t blockStart, bool last) {
  if (!e.keys.empty()) {
    Sink sink{e.found, SIZE_MAX};
    ScanBlock(e, e.scanner, sink, block, blockStart);
    KeepTail(e.scanner, block);
    Tally(e);
    Work(e, last);
  }
  std::uint64_t end = e.fed;
  if (!last && !e.passes.empty()) end = std::min(end, Limit(e, static_cast<std::uint32_t>(e.passes.size() - 1), false));
  Emit(e, std::max(end, e.emitted));
  if (last) e.finished = true;
}

// Takes the block into the buffer; returns where it starts in the file.
std::uint64_t Append(Engine& e, std::span<const std::uint8_t> block) {
  const std::uint64_t blockStart = e.fed;
  e.buffer.insert(e.buffer.end(), block.begin(), block.end());
  e.fed += block.size();
  e.scanner.fed = e.fed;
  return blockStart;
}

}  // namespace

void Feed(Engine& e, std::span<const std::uint8_t> block, bool last) {
  const std::uint64_t blockStart = Append(e, block);
  Take(e, block, blockStart, last);
}

std::uint64_t ScanAlone(const Engine& e, std::uint64_t blockStart, std::span<const std::uint8_t> before,
                        std::span<const std::uint8_t> block, std::vector<Item>& found) {
  found.clear();
  Scanner s;
  s.fed = blockStart + block.size();
  if (e.keys.empty()) return s.fed;
  // The windows across the boundary start 7 bytes before the block, or at the file's start.
  const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>({reach, blockStart, before.size()}));
  s.scanned = blockStart - kept;
  if (kept > 0) std::memcpy(s.tail.data() + (reach - kept), before.data() + (before.size() - kept), kept);
  Sink sink{found, found.capacity()};
  ScanBlock(e, s, sink, block, blockStart);
  // In the order the engine works them, which then costs it nothing.
  if (!std::is_sorted(found.begin(), found.end(), Before)) std::sort(found.begin(), found.end(), Before);
  return s.scanned;
}

void FeedScanned(Engine& e, std::span<const std::uint8_t> block, bool last, std::span<const Item> found,
                 std::uint64_t scannedTo) {
  const std::uint64_t blockStart = Append(e, block);
  e.found.assign(found.begin(), found.end());
  e.scanner.scanned = std::max(e.scanner.scanned, scannedTo);
  Take(e, block, blockStart, last);
}

}  // namespace Stream
