// SPDX-License-Identifier: GPL-2.0-or-later
// The one-sweep engine against a plain pass-by-pair search and replace.
#include "engine/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ReplaceReference.h"

namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;
using Positions = std::vector<std::uint64_t>;

Stream::Name8 Name(const std::string& text) {
  Stream::Name8 name{};
  std::memcpy(name.data(), text.data(), std::min<std::size_t>(8, text.size()));
  return name;
}

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

using Accept = bool (*)(std::uint32_t pass, std::uint64_t position);

struct Outcome {
  Bytes result;
  std::vector<Positions> taken, declined;  // per pass
  bool operator==(const Outcome&) const = default;
};

// The plain way, pass by pair; an occurrence that accept declines is left
// alone and passed over.
Outcome Naive(const Bytes& data, const std::vector<Stream::Pass>& passes, Accept accept) {
  Outcome o{data, {}, {}};
  for (std::uint32_t k = 0; k < passes.size(); ++k) {
    replace_reference::Places places;
    std::function<bool(std::uint64_t)> take;
    if (accept != nullptr) take = [accept, k](std::uint64_t position) { return accept(k, position); };
    replace_reference::Pass(o.result, passes[k].from.data(), passes[k].to.data(), take, &places);
    o.taken.push_back(places.taken);
    o.declined.push_back(places.declined);
  }
  return o;
}

struct Run {
  const Bytes* original;
  Accept accept;
  Outcome outcome;
  std::uint64_t next = 0;  // where the next emitted bytes must begin
  bool ordered = true;     // every emit in order, every unchanged run the original's bytes
  std::uint64_t lastFound = 0;
  std::uint32_t lastPass = 0;
};

// How the blocks are scanned: by the engine itself, or ahead of it with room
// for so many windows found, the engine scanning the rest.
constexpr std::size_t byTheEngine = SIZE_MAX;

// The engine, fed in blocks of the given sizes (cycled); with `counts`,
// scanning for the names `counted` too, whose occurrences it then tells.
Outcome Engine(const Bytes& data, const std::vector<Stream::Pass>& passes, const std::vector<std::size_t>& blocks,
               Accept accept = nullptr, std::size_t aheadRoom = byTheEngine,
               const std::vector<Stream::Name8>& counted = {}, std::vector<std::int64_t>* counts = nullptr) {
  Run run{&data, accept, {{}, std::vector<Positions>(passes.size()), std::vector<Positions>(passes.size())}};
  Stream::Hooks hooks;
  hooks.context = &run;
  hooks.accept = [](void* c, std::uint32_t pass, std::uint64_t position) {
    return static_cast<Run*>(c)->accept == nullptr || static_cast<Run*>(c)->accept(pass, position);
  };
  hooks.found = [](void* c, std::uint32_t pass, std::uint64_t position, bool replaced) {
    Run& r = *static_cast<Run*>(c);
    Positions& list = replaced ? r.outcome.taken[pass] : r.outcome.declined[pass];
    list.push_back(position);
  };
  hooks.emit = [](void* c, std::uint64_t position, std::span<const std::uint8_t> bytes, bool unchanged) {
    Run& r = *static_cast<Run*>(c);
    if (position != r.next || bytes.empty()) r.ordered = false;
    if (unchanged && std::memcmp(bytes.data(), r.original->data() + position, bytes.size()) != 0) r.ordered = false;
    r.outcome.result.insert(r.outcome.result.end(), bytes.begin(), bytes.end());
    r.next = position + bytes.size();
  };
  Stream::Engine e;
  Stream::Start(e, passes, hooks, counted);
  std::vector<Stream::Item> found;
  if (aheadRoom != byTheEngine) found.reserve(aheadRoom);
  const std::size_t room = found.capacity();
  std::size_t at = 0, b = 0;
  while (true) {
    std::size_t size = std::min(blocks[b++ % blocks.size()], data.size() - at);
    bool last = at + size == data.size();
    std::span<const std::uint8_t> block(data.data() + at, size);
    if (aheadRoom == byTheEngine) {
      Stream::Feed(e, block, last);
    } else {
      const std::size_t lead = std::min<std::size_t>(7, at);
      std::uint64_t scannedTo =
          Stream::ScanAlone(e, at, std::span<const std::uint8_t>(data.data() + at - lead, lead), block, found);
      EXPECT_EQ(found.capacity(), room) << "the scan ahead takes no memory of its own";
      Stream::FeedScanned(e, block, last, found, scannedTo);
    }
    at += size;
    if (last) break;
  }
  if (counts != nullptr)
    for (const Stream::Name8& name : counted) counts->push_back(Stream::Occurrences(e, name));
  EXPECT_TRUE(run.ordered) << "bytes handed on out of order, twice, or wrongly called unchanged";
  // Each pass's occurrences come in ascending position.
  for (const auto* lists : {&run.outcome.taken, &run.outcome.declined})
    for (const Positions& list : *lists) EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  return run.outcome;
}

std::vector<Stream::Pass> Passes(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<Stream::Pass> passes;
  for (const auto& [from, to] : pairs) passes.push_back({Name(from), Name(to)});
  return passes;
}

struct Case {
  const char* what;
  std::string file;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::size_t> counts;
  std::string result;
};

TEST(Stream, PassesFindEveryOccurrenceLeftmostFirst) {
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
      {"shorter than a name", "ABC", {{"A", "B"}}, {0}, "ABC"},
      {"X to Y then Y to Z", "X" + std::string(7, '\0'), {{"X", "Y"}, {"Y", "Z"}}, {1, 1}, "Z" + std::string(7, '\0')},
      {"Y to Z then X to Y", "X" + std::string(7, '\0'), {{"Y", "Z"}, {"X", "Y"}}, {0, 1}, "Y" + std::string(7, '\0')},
      {"a change makes a name across fields", "SKINSYMBSTONE2\0\0"s, {{"SKINSYMB", "SKINSYMS"}, {"STONE2", "X"}},
       {1, 1}, "SKINSYMSX\0\0\0\0\0\0\0"s},
      {"a later pass of the same name finds what an earlier one left", "AAAAAAAAAAAA",
       {{"AAAAAAAA", "BAAAAAAA"}, {"AAAAAAAA", "CCCCCCCC"}}, {1, 1}, "BCCCCCCCCAAA"},
      {"a change far to the right shifts a later pass", "BAAAAAAAAAAAAAAA",
       {{"AAAAAAAA", "ZZZZZZZZ"}, {"BZZZZZZZ", "QQQQQQQQ"}}, {1, 1}, "QQQQQQQQZAAAAAAA"},
  };
  for (const Case& c : cases) {
    for (std::size_t block : {1, 3, 7, 64, 100000}) {
      Outcome o = Engine(FromText(c.file), Passes(c.pairs), {block});
      std::vector<std::size_t> counts;
      for (const Positions& t : o.taken) counts.push_back(t.size());
      EXPECT_EQ(counts, c.counts) << c.what << ", blocks of " << block;
      EXPECT_EQ(o.result, FromText(c.result)) << c.what << ", blocks of " << block;
    }
  }
}

// Which occurrences a fields-only run takes: a scatter that differs from pass to pass.
bool Scatter(std::uint32_t pass, std::uint64_t position) { return ((position * 2654435761u >> 5) ^ (pass * 7)) % 3 != 0; }

// Runs of one letter and chains of pairs, the run started at every offset
// around a block boundary, for block sizes around the engine's lags, with
// and without declined occurrences, scanned by the engine or ahead of it
// (the room running out anywhere).
TEST(Stream, RunsAndChainsAcrossEveryBlockBoundary) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> lists = {
      {{"AAAAAAAA", "BBBBBBBB"}},
      {{"AAAAAAAA", "BBBBBBBB"}, {"BBBBBBBB", "CCCCCCCC"}, {"CCCCCCCC", "DDDDDDDD"}, {"DDDDDDDD", "AAAAAAAA"}},
      {{"AAAAAAAA", "AAAABBBB"}, {"BBBBAAAA", "CCCCCCCC"}, {"AAAAAAAA", "XAAAAAAA"}, {"AAAAAAAX", "YYYY"}},
      {{"AAAAAAAA", "AAAAAAAB"}, {"AAAAAABA", "B"}, {"AAAAAAAA", "AAAAAAAA"}, {"B", "AAAAAAAA"}},
      {{"", ""}, {"AAAAAAAA", ""}, {"", ""}, {"", ""}, {"", "\0\0\0B\0\0C"s}},
  };
  for (const auto& list : lists) {
    std::vector<Stream::Pass> passes = Passes(list);
    for (Accept accept : {Accept{nullptr}, Accept{Scatter}}) {
      for (std::size_t block : {1, 5, 8, 13, 14, 21, 29, 40}) {
        for (std::size_t start = 0; start < 2 * block + 2; ++start) {
          for (std::size_t run : {7, 8, 9, 15, 16, 17, 40, 130}) {
            for (std::uint8_t around : {'x', '\0'}) {
              Bytes data(start, around);
              data.insert(data.end(), run, 'A');
              data.insert(data.end(), 3 * block + 20, around);
              Outcome expected = Naive(data, passes, accept);
              const std::size_t rooms[] = {byTheEngine, 0, 1, 2, 3, 64};
              const std::size_t room = rooms[(start + run) % std::size(rooms)];
              ASSERT_EQ(Engine(data, passes, {block}, accept, room), expected)
                  << "block " << block << ", run of " << run << " at " << start << ", " << list.size() << " pairs"
                  << (accept != nullptr ? ", some declined" : "") << ", room " << room;
            }
          }
        }
      }
    }
  }
}

// Random files over a small alphabet, random lists full of repeats and
// chains, blocks of random sizes, with and without declined occurrences,
// scanned by the engine or ahead of it.
TEST(Stream, AgreesWithPassByPairOnRandomFilesAndLists) {
  std::mt19937 random(20261224);
  const std::uint8_t alphabet[] = {'A', 'B', 'C', 0};
  for (int round = 0; round < 1500; ++round) {
    std::size_t size = random() % (round < 700 ? 200 : 5000);
    Bytes data(size);
    for (auto& byte : data) byte = alphabet[random() % (round % 3 == 0 ? 2 : 4)];
    std::vector<Stream::Name8> names;
    std::size_t nameCount = 1 + random() % 6;
    for (std::size_t n = 0; n < nameCount; ++n) {
      Stream::Name8 name{};
      std::size_t length = 1 + random() % 8;
      for (std::size_t k = 0; k < length; ++k) name[k] = alphabet[random() % 3];
      // Many names taken from the file itself, so that they occur.
      if (size >= 8 && random() % 2 == 0) std::memcpy(name.data(), data.data() + random() % (size - 7), 8);
      names.push_back(name);
    }
    std::vector<Stream::Pass> passes;
    std::size_t pairCount = 1 + random() % (round % 5 == 0 ? 40 : 12);
    for (std::size_t p = 0; p < pairCount; ++p)
      passes.push_back({names[random() % names.size()], names[random() % names.size()]});
    std::vector<std::size_t> blocks = {1 + random() % 100, 64 + random() % 300, 1 + random() % 7};
    Accept accept = round % 4 == 1 ? Scatter : nullptr;
    const std::size_t room = round % 3 == 0 ? byTheEngine : random() % (round % 3 == 1 ? 4 : 200);
    ASSERT_EQ(Engine(data, passes, blocks, accept, room), Naive(data, passes, accept))
        << "round " << round << ", room " << room;
  }
}

TEST(Stream, LeavesDeclinedOccurrencesAlone) {
  Bytes data = FromText("AAAAAAAAAAAAAAAAAAAAAAAA");
  Outcome o = Engine(data, Passes({{"AAAAAAAA", "BBBBBBBB"}}), {5}, [](std::uint32_t, std::uint64_t p) { return p == 8; });
  // Only the field at 8 is taken; the windows before it do not hide it.
  EXPECT_EQ(o.taken[0], Positions{8});
  EXPECT_EQ(o.declined[0], (Positions{0, 1, 2, 3, 4, 5, 6, 7, 16}));
  EXPECT_EQ(o.result, FromText("AAAAAAAABBBBBBBBAAAAAAAA"));
}

// The windows of the original that hold `name`, counted plainly.
std::int64_t Windows(const Bytes& data, const Stream::Name8& name) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i + 8 <= data.size(); ++i) n += std::memcmp(data.data() + i, name.data(), 8) == 0;
  return n;
}

// The names only counted: the other-case forms of the old names (which the
// few names' anchors find in either case), names of their own, old names
// and repeats; counted in the original whatever the passes make of it, and
// leaving the passes' work as it was. Blocks of random sizes, scanned by the
// engine or ahead of it with little room.
TEST(Stream, CountsTheWindowsOfTheOriginalThatHoldTheNamesCounted) {
  std::mt19937 random(20270102);
  const std::uint8_t alphabet[] = {'a', 'A', 'b', 'B', '1', 0};
  auto swapCase = [](Stream::Name8 name) {
    for (std::uint8_t& c : name)
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') c ^= 0x20;
    return name;
  };
  for (int round = 0; round < 1200; ++round) {
    const std::size_t size = random() % (round < 600 ? 300 : 6000);
    Bytes data(size);
    for (auto& byte : data) byte = alphabet[random() % (round % 2 == 0 ? 2 : 6)];
    auto pick = [&] {
      Stream::Name8 name{};
      if (size >= 8 && random() % 3 != 0) {
        std::memcpy(name.data(), data.data() + random() % (size - 7), 8);
      } else {
        for (std::size_t k = 0, length = 1 + random() % 8; k < length; ++k) name[k] = alphabet[random() % 5];
      }
      return name;
    };
    std::vector<Stream::Pass> passes;
    // Few names half the time, so that the anchors serve.
    const std::size_t pairCount = 1 + random() % (round % 2 == 0 ? 4 : 20);
    for (std::size_t p = 0; p < pairCount; ++p) passes.push_back({pick(), pick()});
    std::vector<Stream::Name8> counted;
    for (const Stream::Pass& p : passes) counted.push_back(swapCase(p.from));
    if (round % 3 == 0) counted.push_back(pick());
    if (round % 5 == 0) counted.push_back(passes[random() % passes.size()].from);
    if (round % 7 == 0) counted.push_back(counted.front());
    std::vector<std::size_t> blocks = {1 + random() % 100, 64 + random() % 300, 1 + random() % 7};
    const std::size_t room = round % 3 == 0 ? byTheEngine : random() % (round % 3 == 1 ? 4 : 200);
    std::vector<std::int64_t> counts;
    ASSERT_EQ(Engine(data, passes, blocks, nullptr, room, counted, &counts), Naive(data, passes, nullptr))
        << "round " << round;
    for (std::size_t k = 0; k < counted.size(); ++k)
      ASSERT_EQ(counts[k], Windows(data, counted[k])) << "round " << round << ", counted name " << k;
    // A name neither passed nor counted is not counted.
    Stream::Engine e;
    Stream::Start(e, passes, {}, counted);
    EXPECT_EQ(Stream::Occurrences(e, Name("\xff\xff")), 0);
  }
}

// Runs of a counted name of one letter repeated, across every block edge.
TEST(Stream, CountsRunsOfANameCountedAcrossBlockEdges) {
  const std::vector<Stream::Name8> counted = {Name("aaaaaaaa"), Name("AAAAAAAA"), Name("a")};
  for (std::size_t block : {1, 5, 8, 13, 29}) {
    for (std::size_t start = 0; start < 2 * block + 2; ++start) {
      for (std::size_t run : {7, 8, 9, 16, 17, 40}) {
        Bytes data(start, 'x');
        data.insert(data.end(), run, 'a');
        data.insert(data.end(), 2 * block + 9, '\0');
        for (std::size_t room : {byTheEngine, std::size_t{0}, std::size_t{2}}) {
          std::vector<std::int64_t> counts;
          Engine(data, Passes({{"AAAAAAAA", "B"}}), {block}, nullptr, room, counted, &counts);
          for (std::size_t k = 0; k < counted.size(); ++k)
            ASSERT_EQ(counts[k], Windows(data, counted[k]))
                << "block " << block << ", run of " << run << " at " << start << ", name " << k << ", room " << room;
        }
      }
    }
  }
}

// The few old names' two bytes serve their other-case forms as well, in
// either case; a counted name that does not show an old name's two bytes
// leaves the scan to the groups of 4 bytes.
TEST(Stream, FewNamesKeepTheirAnchorsForTheirOtherCaseForms) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> counted;
    std::size_t anchored;
  };
  const Case cases[] = {
      {"nothing counted", {{"STARTAN3", "X"}, {"FLAT1", "Y"}}, {}, 2},
      {"the other-case forms", {{"STARTAN3", "X"}, {"flat1", "Y"}, {"Sky1", "Z"}}, {"startan3", "FLAT1", "SKY1"}, 3},
      {"a form of digits and letters", {{"1a", "X"}}, {"1A"}, 1},
      {"a name of its own", {{"STARTAN3", "X"}}, {"FLAT1"}, 0},
      {"another last letter", {{"ABCD", "X"}}, {"ABCE"}, 0},
      {"more letters after the two bytes", {{"ABCD", "X"}}, {"abcdE"}, 1},
      {"five old names", {{"A", "X"}, {"B", "X"}, {"C", "X"}, {"D", "X"}, {"E", "X"}}, {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<Stream::Name8> counted;
    for (const std::string& name : c.counted) counted.push_back(Name(name));
    Stream::Engine e;
    Stream::Start(e, Passes(c.pairs), {}, counted);
    EXPECT_EQ(e.anchored, c.anchored) << c.what;
  }
}

}  // namespace
