// SPDX-License-Identifier: GPL-2.0-or-later
// The replacement engine: every pass of the list over the original in one
// sweep, front to back, block by block, in memory that does not grow with the
// file or with the replacements.
//
// Why one sweep can do all passes: pass k decides at window p (the 8 bytes
// [p, p + 8)) from those bytes as pass k - 1 left them and from its own last
// replacement left of p; it never looks further. So when the passes before
// it have gone 7 bytes further than it, pass k can decide. The engine keeps
// the file's bytes from the slowest pass on in one buffer, rewritten in place
// as each pass goes, and hands bytes on once no pass can change them any more:
// the buffer is the block plus 7 bytes per pass.
//
// What a pass looks at: the windows where, in the file as the passes before
// it left it, its old name stands. A window still holding the original's
// bytes holds a name exactly where the scan of the original found it; a
// window that a replacement touched is looked at again right after it, and
// handed to the first later pass whose old name it now holds. A window that a
// pass looks at and leaves holding that name goes on to the next pass with
// the same old name. Work therefore grows with the occurrences, not with the
// number of pairs.
//
// Beside the old names, the scan may look for names that it only counts:
// how many windows of the original hold each (for an old name too). No pass
// works them, so they cost the scan and nothing after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "names/Names.h"

namespace Stream {

using Names::Name8;

struct Pass {
  Name8 from;
  Name8 to;
};

// What the engine tells its caller while it works. Every call of `found` and
// `accept` for one pass comes in ascending position; the passes interleave.
struct Hooks {
  void* context = nullptr;
  // Whether the occurrence of pass `pass` at `position` may be replaced; null: all.
  bool (*accept)(void* context, std::uint32_t pass, std::uint64_t position) = nullptr;
  // An occurrence that pass `pass` replaced, or left alone because accept declined it.
  void (*found)(void* context, std::uint32_t pass, std::uint64_t position, bool replaced) = nullptr;
  // The result's bytes [position, position + bytes.size()), front to back and
  // each once; `unchanged`: they are the original's bytes at that position.
  void (*emit)(void* context, std::uint64_t position, std::span<const std::uint8_t> bytes, bool unchanged) = nullptr;
};

// Windows [window, window + count) that a pass has still to look at.
struct Item {
  std::uint64_t window;
  std::uint32_t pass;
  std::uint32_t count;
};

// The scan of the original for windows that hold an old name, block by
// block: what it needs of the bytes before each block.
struct Scanner {
  std::uint64_t fed = 0;               // bytes of the original given to it
  std::uint64_t scanned = 0;           // the first window it has not looked at
  std::array<std::uint8_t, 7> tail{};  // the original's last bytes before fed, for windows across blocks
};

struct Engine {
  std::vector<Pass> passes;
  Hooks hooks;

  // The names scanned for: the passes' old names, then the names only
  // counted (each once, none an old name), numbered so: a counted name k is
  // name passes.size() + k. Windows of a counted name are noted as items of
  // its number, and tallied and dropped before the passes work.
  std::vector<std::uint64_t> keys;
  std::vector<std::int64_t> occurs;  // per name (an old name's at its first pass): windows of the original holding it
  // The names in order of (name, number), and an open-addressing table from
  // a name to where its numbers begin in that order.
  std::vector<std::uint32_t> byName;
  std::vector<std::uint32_t> nextSame;  // per pass: the next pass with its old name; none = size
  std::vector<std::uint32_t> slots;     // index in byName + 1; 0 marks an empty slot
  std::uint64_t slotMask = 0;
  std::array<std::uint8_t, 8192> firstTwo{};  // a bit for the first two bytes of every old name
  std::vector<std::uint8_t> grams;            // bits for the 4-byte groups of the names
  unsigned gramShift = 32;
  // With few old names, two bytes of each (where they stand in it, and what
  // they are) that a window must hold to hold the name; where the names
  // counted are other-case forms of them, a letter is compared in either case.
  static constexpr std::size_t fewNames = 4;
  std::size_t anchored = 0;  // names anchored; 0: too many, the groups serve instead
  std::array<std::uint8_t, 2 * fewNames> anchorAt{}, anchorByte{}, anchorFold{};

  std::vector<std::uint64_t> freeFrom;  // per pass: first window its last replacement leaves free

  std::vector<std::uint8_t> buffer;  // the file's bytes [bufferStart, fed), as the passes left them
  std::uint64_t bufferStart = 0;
  std::uint64_t fed = 0;       // bytes of the original fed so far
  std::uint64_t emitted = 0;   // bytes handed on
  Scanner scanner;             // the engine's own scan, of the bytes fed

  std::vector<Item> found;     // the scan's windows of this block
  std::vector<Item> waiting;   // windows of later blocks' turn, by (pass, window)
  std::vector<Item> later;     // made while a block is worked: a heap, least (pass, window) on top
  std::vector<Item> nextWaiting;
  Item staged{0, 0, 0};           // the run being made for `later`
  std::uint32_t lookPass = UINT32_MAX;  // the pass whose windows are being looked at
  std::uint64_t lookedAt = 0;           // the last window it looked at
  bool freedNow = false;                // it replaced a window in this block
  std::uint32_t touchPass = UINT32_MAX; // the pass whose touched windows wait to be looked at again
  std::uint64_t touchFrom = 0, touchTo = 0;  // those windows, both included
  std::vector<std::uint64_t> dirty;  // a bit per 4 KiB page from bufferStart's page on: changed
  bool finished = false;
};

// Starts an engine on the passes, in list order. A pass may repeat an old
// name. `counted`: names whose windows in the original are only counted
// (repeats, and old names, are counted once, as the old names are).
void Start(Engine& e, std::vector<Pass> passes, const Hooks& hooks, std::span<const Name8> counted = {});

// The windows of the original fed so far that hold `name`, an old name or
// a counted one; 0 for any other name.
std::int64_t Occurrences(const Engine& e, const Name8& name);

// Feeds the next block of the original, in file order; `last` marks the
// final one (it may be empty). Each call hands on, through hooks.emit, the
// bytes that no pass can change any more; the last hands on the rest.
void Feed(Engine& e, std::span<const std::uint8_t> block, bool last);

// The scan of a block of the original on its own, ahead of the engine (in
// a thread of its own, say) and apart from it: `before` holds the up to 7
// bytes of the original before the block, which starts at `blockStart`.
// The windows that hold an old name go to `found`, as long as its capacity
// lasts; the engine scans the rest itself. Reads only what Start made of the
// engine. Returns the first window of the block not scanned.
std::uint64_t ScanAlone(const Engine& e, std::uint64_t blockStart, std::span<const std::uint8_t> before,
                        std::span<const std::uint8_t> block, std::vector<Item>& found);

// As Feed, for a block that ScanAlone scanned before `scannedTo`, finding `found`.
void FeedScanned(Engine& e, std::span<const std::uint8_t> block, bool last, std::span<const Item> found,
                 std::uint64_t scannedTo);

}  // namespace Stream
