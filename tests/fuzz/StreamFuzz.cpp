// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: random file bytes and pairs -> the one-sweep engine's result,
// fed in blocks of random sizes (down to one byte, so that runs and chains
// cross block boundaries everywhere), checked against a naive chained search
// and replace: the bytes, every pass's replacements and declined occurrences
// in order, and the order and truth of what the engine hands on. The blocks
// are scanned by the engine or ahead of it, with room for a few windows;
// the windows of the names only counted against a plain count.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ReplaceReference.h"
#include "engine/Stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Positions = std::vector<std::uint64_t>;

struct Run {
  Bytes original;
  Bytes result;
  std::vector<Positions> taken, declined;
  unsigned acceptSeed = 0;
  bool fieldsOnly = false;
};

// Which occurrences a fields-only run would take: a fixed scatter per input and pass.
bool Accept(const Run& r, std::uint32_t pass, std::uint64_t position) {
  return !r.fieldsOnly || ((position * 2654435761u >> 5) ^ r.acceptSeed ^ (pass * 7)) % 3 != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fuzz(data, size);
  // A small alphabet, so that names are found, overlap and chain.
  static const std::uint8_t alphabet[] = {0, 'A', 'B', 'C', 'a', 'b'};
  auto byte = [&] { return alphabet[fuzz.ConsumeIntegralInRange<unsigned>(0, 5)]; };
  std::vector<Stream::Pass> passes(fuzz.ConsumeIntegralInRange<unsigned>(1, 12));
  for (auto& p : passes) {
    // Now and then a name of one letter repeated, which the scan follows through runs.
    bool repeated = fuzz.ConsumeIntegralInRange<unsigned>(0, 3) == 0;
    std::uint8_t letter = byte();
    for (auto& b : p.from) b = repeated ? letter : byte();
    for (auto& b : p.to) b = byte();
  }
  std::vector<std::size_t> blocks;
  for (unsigned i = fuzz.ConsumeIntegralInRange<unsigned>(1, 4); i > 0; --i)
    blocks.push_back(fuzz.ConsumeIntegralInRange<std::size_t>(1, i == 1 ? 70000 : 100));
  Run run;
  run.fieldsOnly = fuzz.ConsumeBool();
  run.acceptSeed = fuzz.ConsumeIntegral<std::uint8_t>();
  const bool ahead = fuzz.ConsumeBool();
  std::vector<Stream::Item> found;
  found.reserve(fuzz.ConsumeIntegralInRange<std::size_t>(0, 16));
  while (fuzz.remaining_bytes() > 0 && run.original.size() < 100000) {
    std::uint8_t b = fuzz.ConsumeIntegral<std::uint8_t>();
    // Mostly runs of one letter, now and then a whole name of the list.
    std::size_t length = 1 + (b >> 2) % 20;
    if ((b & 3) == 3) {
      const auto& name = passes[(b >> 2) % passes.size()].from;
      run.original.insert(run.original.end(), name.begin(), name.end());
    } else {
      run.original.insert(run.original.end(), length, alphabet[b & 3]);
    }
  }

  // The naive way, pass by pair.
  Bytes naive = run.original;
  std::vector<Positions> naiveTaken, naiveDeclined;
  for (std::uint32_t k = 0; k < passes.size(); ++k) {
    replace_reference::Places places;
    replace_reference::Pass(naive, passes[k].from.data(), passes[k].to.data(),
                            [&run, k](std::uint64_t position) { return Accept(run, k, position); }, &places);
    naiveTaken.push_back(places.taken);
    naiveDeclined.push_back(places.declined);
  }

  run.taken.resize(passes.size());
  run.declined.resize(passes.size());
  Stream::Hooks hooks;
  hooks.context = &run;
  hooks.accept = [](void* c, std::uint32_t pass, std::uint64_t position) {
    return Accept(*static_cast<Run*>(c), pass, position);
  };
  hooks.found = [](void* c, std::uint32_t pass, std::uint64_t position, bool replaced) {
    Run& r = *static_cast<Run*>(c);
    (replaced ? r.taken : r.declined)[pass].push_back(position);
  };
  hooks.emit = [](void* c, std::uint64_t position, std::span<const std::uint8_t> bytes, bool unchanged) {
    Run& r = *static_cast<Run*>(c);
    if (position != r.result.size() || bytes.empty()) __builtin_trap();
    if (unchanged && std::memcmp(bytes.data(), r.original.data() + position, bytes.size()) != 0) __builtin_trap();
    r.result.insert(r.result.end(), bytes.begin(), bytes.end());
  };
  // Names only counted: the other-case forms of the old names (lower-case
  // letters stand in the alphabet beside the upper-case ones) and a few more.
  std::vector<Stream::Name8> counted;
  for (const Stream::Pass& p : passes) {
    Stream::Name8 other = p.from;
    for (std::uint8_t& c : other)
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') c ^= 0x20;
    counted.push_back(other);
  }
  Stream::Engine e;
  Stream::Start(e, passes, hooks, counted);
  std::size_t at = 0, b = 0;
  while (true) {
    std::size_t n = std::min(blocks[b++ % blocks.size()], run.original.size() - at);
    bool last = at + n == run.original.size();
    std::span<const std::uint8_t> block(run.original.data() + at, n);
    if (ahead) {
      const std::size_t lead = std::min<std::size_t>(7, at);
      std::uint64_t scannedTo = Stream::ScanAlone(
          e, at, std::span<const std::uint8_t>(run.original.data() + at - lead, lead), block, found);
      Stream::FeedScanned(e, block, last, found, scannedTo);
    } else {
      Stream::Feed(e, block, last);
    }
    at += n;
    if (last) break;
  }
  if (run.result != naive || run.taken != naiveTaken || run.declined != naiveDeclined) __builtin_trap();
  for (const Stream::Name8& name : counted) {
    std::int64_t windows = 0;
    for (std::size_t i = 0; i + 8 <= run.original.size(); ++i)
      windows += std::memcmp(run.original.data() + i, name.data(), 8) == 0;
    if (Stream::Occurrences(e, name) != windows) __builtin_trap();
  }
  return 0;
}
