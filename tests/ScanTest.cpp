// The replacement engine against a plain pass-by-pair search and replace.
#include "Scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ReplaceReference.h"

namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes original;          // what the engine's reads of the original see
bool readsFail = false;  // the reads of the original are refused
int reads = 0;           // reads of the original made

bool ReadTestOriginal(std::uint64_t position, std::span<std::uint8_t> data) {
  ++reads;
  EXPECT_LE(position + data.size(), original.size());
  if (readsFail || position + data.size() > original.size()) return false;
  std::memcpy(data.data(), original.data() + position, data.size());
  return true;
}

Scan::Name8 Name(const std::string& text) {
  Scan::Name8 name{};
  std::memcpy(name.data(), text.data(), std::min<std::size_t>(8, text.size()));
  return name;
}

struct Pair {
  Scan::Name8 from, to;
};

// The plain way: one pass per pair over the bytes, leftmost first, no overlap.
std::vector<std::size_t> Naive(Bytes& data, const std::vector<Pair>& pairs) {
  std::vector<std::size_t> counts;
  for (const Pair& p : pairs) counts.push_back(replace_reference::Pass(data, p.from.data(), p.to.data()));
  return counts;
}

// The engine, fed in blocks of the given sizes (cycled), then the result written out.
std::vector<std::size_t> Engine(const Bytes& data, const std::vector<Pair>& pairs, const std::vector<std::size_t>& blocks,
                                Bytes& result) {
  original = data;
  Scan::Engine e;
  e.readOriginal = ReadTestOriginal;
  for (const Pair& p : pairs) Scan::AddName(e, p.from);
  std::size_t at = 0, b = 0;
  while (true) {
    std::size_t size = std::min(blocks[b++ % blocks.size()], data.size() - at);
    bool last = at + size == data.size();
    Scan::ScanBlock(e, std::span<const std::uint8_t>(data.data() + at, size), last);
    at += size;
    if (last) break;
  }
  std::vector<std::size_t> counts;
  std::vector<std::uint64_t> taken, declined;
  for (const Pair& p : pairs) {
    Scan::Pass(e, p.from, p.to, nullptr, taken, declined);
    counts.push_back(taken.size());
  }
  Scan::FinishPasses(e);
  result = data;
  Scan::PatchBlock(e, 0, result);
  return counts;
}

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Case {
  const char* what;
  std::string file;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::size_t> counts;
  std::string result;
};

TEST(Scan, PassesFindEveryOccurrenceLeftmostFirst) {
  const std::string z16(16, 'Z'), z15(15, 'Z');
  const std::string nul3("\0\0\0", 3);
  const Case cases[] = {
      {"no occurrence", "ABCDEFGHIJ", {{"XYZ", "QQQ"}}, {0}, "ABCDEFGHIJ"},
      {"the last 8 bytes", "xxPQRSTUVW", {{"PQRSTUVW", "ABCDEFGH"}}, {1}, "xxABCDEFGH"},
      {"a file ending inside a possible match", "PQRSTUVWPQRS", {{"PQRSTUVW", "abcdefgh"}}, {1}, "abcdefghPQRS"},
      {"an occurrence inside a failed partial match", "PPQRSTUVW", {{"PQRSTUVW", "abcdefgh"}}, {1}, "Pabcdefgh"},
      {"sixteen Z", z16, {{"ZZZZZZZZ", "YYYYYYYY"}}, {2}, std::string(16, 'Y')},
      {"fifteen Z", z15, {{"ZZZZZZZZ", "YYYYYYYY"}}, {1}, "YYYYYYYYZZZZZZZ"},
      {"old equal to new is still counted", "WALL1" + nul3 + "WALL1" + nul3, {{"WALL1", "WALL1"}}, {2},
       "WALL1" + nul3 + "WALL1" + nul3},
      {"WALL1 only with its NULs", "WALL10\0\0 WALL1   WALL1\0\0\0"s, {{"WALL1", "WALL2"}}, {1},
       "WALL10\0\0 WALL1   WALL2\0\0\0"s},
      {"an empty file", "", {{"A", "B"}}, {0}, ""},
      {"X to Y then Y to Z", "X" + std::string(7, '\0'), {{"X", "Y"}, {"Y", "Z"}}, {1, 1}, "Z" + std::string(7, '\0')},
      {"Y to Z then X to Y", "X" + std::string(7, '\0'), {{"Y", "Z"}, {"X", "Y"}}, {0, 1}, "Y" + std::string(7, '\0')},
      {"a change makes a name across fields", "SKINSYMBSTONE2\0\0"s, {{"SKINSYMB", "SKINSYMS"}, {"STONE2", "X"}},
       {1, 1}, "SKINSYMSX\0\0\0\0\0\0\0"s},
  };
  for (const Case& c : cases) {
    std::vector<Pair> pairs;
    for (const auto& [from, to] : c.pairs) pairs.push_back({Name(from), Name(to)});
    Bytes result;
    EXPECT_EQ(Engine(FromText(c.file), pairs, {3, 64, 1}, result), c.counts) << c.what;
    EXPECT_EQ(result, FromText(c.result)) << c.what;
  }
}

// Random files over a small alphabet and random lists full of repeats and
// chains, in random block sizes: the engine must agree with the plain way
// byte for byte and pass for pass.
TEST(Scan, AgreesWithPassByPairOnRandomFilesAndLists) {
  std::mt19937 random(20261222);
  const std::uint8_t alphabet[] = {'A', 'B', 'C', 0};
  for (int round = 0; round < 400; ++round) {
    std::size_t size = random() % (round < 200 ? 200 : 5000);
    Bytes data(size);
    for (auto& byte : data) byte = alphabet[random() % (round % 3 == 0 ? 2 : 4)];
    std::vector<Scan::Name8> names;
    std::size_t nameCount = 1 + random() % 6;
    for (std::size_t n = 0; n < nameCount; ++n) {
      Scan::Name8 name{};
      std::size_t length = 1 + random() % 8;
      for (std::size_t k = 0; k < length; ++k) name[k] = alphabet[random() % 3];
      // Many names taken from the file itself, so that they occur.
      if (size >= 8 && random() % 2 == 0) std::memcpy(name.data(), data.data() + random() % (size - 7), 8);
      names.push_back(name);
    }
    std::vector<Pair> pairs;
    std::size_t pairCount = 1 + random() % 12;
    for (std::size_t p = 0; p < pairCount; ++p)
      pairs.push_back({names[random() % names.size()], names[random() % names.size()]});
    std::vector<std::size_t> blocks = {1 + random() % 100, 64 + random() % 300, 1 + random() % 7};
    Bytes expected = data, result;
    std::vector<std::size_t> expectedCounts = Naive(expected, pairs);
    ASSERT_EQ(Engine(data, pairs, blocks, result), expectedCounts) << "round " << round;
    ASSERT_EQ(result, expected) << "round " << round;
  }
}

TEST(Scan, LeavesDeclinedOccurrencesAlone) {
  Bytes data = FromText(std::string("AAAAAAAA", 8) + "AAAAAAAA" + "AAAAAAAA");
  original = data;
  Scan::Engine e;
  e.readOriginal = ReadTestOriginal;
  Scan::AddName(e, Name("AAAAAAAA"));
  Scan::ScanBlock(e, data, true);
  std::vector<std::uint64_t> taken, declined;
  // Only the field at 8 is taken; the windows before it do not hide it.
  Scan::Pass(e, Name("AAAAAAAA"), Name("BBBBBBBB"), [](std::uint64_t p) { return p == 8; }, taken, declined);
  EXPECT_EQ(taken, std::vector<std::uint64_t>{8});
  EXPECT_EQ(declined, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 16}));
  Scan::FinishPasses(e);
  Bytes result = data;
  Scan::PatchBlock(e, 0, result);
  EXPECT_EQ(result, FromText("AAAAAAAABBBBBBBBAAAAAAAA"));
}

// A change next to bytes that no candidate brought along reads them from the
// original; when that read fails, the pass says so and the caller decides.
TEST(Scan, AFailedReadOfTheOriginalStopsThePass) {
  // ZZZZBBBB over AAAAAAAA at 4 leaves BBBBBBBB at 8, which the second pair
  // then replaces: its bytes up to 22 are known to no one.
  Bytes data = FromText("xxxxAAAAAAAABBBByyyyyyyyyyyy");
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "the read fails" : "the read succeeds");
    original = data;
    readsFail = fail;
    reads = 0;
    Scan::Engine e;
    e.readOriginal = ReadTestOriginal;
    Scan::AddName(e, Name("AAAAAAAA"));
    Scan::AddName(e, Name("BBBBBBBB"));
    Scan::ScanBlock(e, data, true);
    std::vector<std::uint64_t> taken, declined;
    EXPECT_TRUE(Scan::Pass(e, Name("AAAAAAAA"), Name("ZZZZBBBB"), nullptr, taken, declined));
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(Scan::Pass(e, Name("BBBBBBBB"), Name("CCCCCCCC"), nullptr, taken, declined), !fail);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(taken, std::vector<std::uint64_t>{8});
    if (fail) continue;
    Scan::FinishPasses(e);
    Bytes result = data;
    Scan::PatchBlock(e, 0, result);
    EXPECT_EQ(result, FromText("xxxxZZZZCCCCCCCCyyyyyyyyyyyy"));
  }
  readsFail = false;
}

}  // namespace
