// Fuzz target: random file bytes and pairs -> the replacement engine's result
// (fed in blocks of random sizes, patched out in blocks of random sizes),
// checked against a naive chained search and replace.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ReplaceReference.h"
#include "Scan.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes original;
unsigned acceptSeed = 0;

bool ReadOriginal(std::uint64_t position, std::span<std::uint8_t> data) {
  if (position > original.size() || data.size() > original.size() - position) __builtin_trap();
  std::memcpy(data.data(), original.data() + position, data.size());
  return true;
}

// Which positions a fields-only pass would take: a fixed scatter per input.
bool Accept(std::uint64_t position) { return ((position * 2654435761u >> 5) ^ acceptSeed) % 3 != 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fuzz(data, size);
  // A small alphabet, so that names are found, overlap and chain.
  static const std::uint8_t alphabet[] = {0, 'A', 'B', 'C'};
  auto byte = [&] { return alphabet[fuzz.ConsumeIntegralInRange<unsigned>(0, 3)]; };
  std::vector<std::pair<Scan::Name8, Scan::Name8>> pairs(fuzz.ConsumeIntegralInRange<unsigned>(1, 6));
  for (auto& [from, to] : pairs) {
    for (auto& b : from) b = byte();
    for (auto& b : to) b = byte();
  }
  std::vector<std::size_t> blocks;
  for (unsigned i = fuzz.ConsumeIntegralInRange<unsigned>(1, 4); i > 0; --i)
    blocks.push_back(fuzz.ConsumeIntegralInRange<std::size_t>(1, i == 1 ? 70000 : 100));
  bool fieldsOnly = fuzz.ConsumeBool();
  acceptSeed = fuzz.ConsumeIntegral<std::uint8_t>();
  original.clear();
  while (fuzz.remaining_bytes() > 0 && original.size() < 100000) {
    std::uint8_t b = fuzz.ConsumeIntegral<std::uint8_t>();
    // Mostly runs of one letter, now and then a whole name of the list.
    std::size_t run = 1 + (b >> 2) % 9;
    if ((b & 3) == 3) {
      const auto& name = pairs[(b >> 2) % pairs.size()].first;
      original.insert(original.end(), name.begin(), name.end());
    } else {
      original.insert(original.end(), run, alphabet[b & 3]);
    }
  }

  // The naive way, pass by pair.
  Bytes naive = original;
  std::vector<std::vector<std::uint64_t>> naiveTaken, naiveDeclined;
  for (const auto& [from, to] : pairs) {
    replace_reference::Places places;
    replace_reference::Pass(naive, from.data(), to.data(), fieldsOnly ? Accept : nullptr, &places);
    naiveTaken.push_back(std::move(places.taken));
    naiveDeclined.push_back(std::move(places.declined));
  }

  Scan::Engine e;
  e.readOriginal = ReadOriginal;
  for (const auto& p : pairs) Scan::AddName(e, p.first);
  std::size_t at = 0, b = 0;
  while (true) {
    std::size_t n = std::min(blocks[b++ % blocks.size()], original.size() - at);
    bool last = at + n == original.size();
    Scan::ScanBlock(e, std::span<const std::uint8_t>(original.data() + at, n), last);
    at += n;
    if (last) break;
  }
  if (e.fileSize != original.size()) __builtin_trap();
  std::vector<std::uint64_t> taken, declined;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (!Scan::Pass(e, pairs[i].first, pairs[i].second, fieldsOnly ? Accept : nullptr, taken, declined))
      __builtin_trap();
    if (taken != naiveTaken[i] || declined != naiveDeclined[i]) __builtin_trap();
  }
  Scan::FinishPasses(e);
  Bytes result;
  for (std::size_t position = 0, k = 0; position < original.size(); ++k) {
    std::size_t n = std::min(blocks[(k + 1) % blocks.size()] * 3, original.size() - position);
    Bytes part(original.begin() + position, original.begin() + position + n);
    Scan::PatchBlock(e, position, part);
    result.insert(result.end(), part.begin(), part.end());
    position += n;
  }
  if (result != naive) __builtin_trap();
  return 0;
}
