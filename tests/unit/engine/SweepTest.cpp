// SPDX-License-Identifier: GPL-2.0-or-later
// The sweep over a real file: read ahead in threads (or in one block here),
// its result against the plain pass-by-pair replace, its count of the other
// case forms against a plain count of the original's windows, and a file
// that does not hold what the run found, and the gathering of the map
// records' uses on the way.
#include "engine/Sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FileLayerFixture.h"
#include "ReplaceReference.h"
#include "WadBuilder.h"
#include "wad/Wad.h"

namespace sweep_test {
namespace {

using namespace file_layer_test;
using namespace std::string_literals;

Stream::Name8 Name8Of(const std::string& text) {
  Stream::Name8 name{};
  std::memcpy(name.data(), text.data(), std::min<std::size_t>(8, text.size()));
  return name;
}

std::int64_t Windows(const Bytes& data, const Stream::Name8& name) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i + 8 <= data.size(); ++i) n += std::memcmp(data.data() + i, name.data(), 8) == 0;
  return n;
}

struct Found {
  std::vector<std::vector<std::uint64_t>> taken;  // per pass
};

class SweepTest : public Fixture {
 protected:
  struct Outcome {
    bool ran = false;
    Bytes result;
    Found found;
    std::vector<std::int64_t> otherCases;  // per pass: the windows of its old name's other-case form
    FileStatus status = FileStatus::ok;
  };

  // Sweeps the file `data` (told to be `size` bytes) with the pairs, in
  // blocks of `blockSize`, the result written through Result to a file.
  Outcome Sweep(const Bytes& data, const std::vector<Stream::Pass>& passes, std::size_t blockSize,
                std::uint64_t size) {
    WriteBytes("original", data);
    fs::remove("result");  // opening does not truncate
    File original, target;
    ::Files::OpenForReading(original, Name("original"));
    ::Files::OpenFile(target, Name("result"), true);
    EXPECT_EQ(original.status, FileStatus::ok);
    Outcome o;
    o.found.taken.resize(passes.size());
    Result::Output output;
    Result::Start(output, original, target, true, size);
    ::Sweep::Job job;
    job.original = &original;
    job.size = size;
    job.hooks.context = &o.found;
    job.hooks.found = [](void* c, std::uint32_t pass, std::uint64_t position, bool) {
      static_cast<Found*>(c)->taken[pass].push_back(position);
    };
    job.output = &output;
    job.blockSize = blockSize;
    Stream::Engine engine;
    o.ran = ::Sweep::Run(engine, passes, job);
    o.status = original.status;
    Result::Finish(output);
    Result::Complete(output);
    if (o.ran) {
      EXPECT_EQ(output.failure, Result::Failure::none);
    }
    for (const Stream::Pass& p : engine.passes)
      o.otherCases.push_back(Stream::Occurrences(engine, ::Sweep::OtherCase(p.from)));
    ::Files::CloseFile(original);
    ::Files::CloseFile(target);
    o.result = ReadBytes("result");
    return o;
  }
};

// Names and their other-case forms in runs and fields, across the edges of
// blocks of several sizes; one block or less is read here, more ahead.
TEST_F(SweepTest, EveryPassAndEveryOtherCaseCountAgreeWithPlainOnesInBlocksOfEverySize) {
  std::mt19937 random(20270102);
  const std::string pieces[] = {"WALL1\0\0\0"s, "wall1\0\0\0"s, "Wall1", "AAAAAAAAAAAA", "aaaaaaaaa", "STARTAN3",
                                "startan3", "x", "\0"s, "WALL2\0\0\0"s};
  const std::vector<std::vector<std::pair<std::string, std::string>>> lists = {
      {{"WALL1", "WALL2"}},
      {{"wall1", "X"}},
      {{"WALL1", "WALL2"}, {"WALL2", "wall1"}, {"AAAAAAAA", "BBBBBBBB"}, {"startan3", "STARTAN3"}},
      {{"Wall1", "W"}, {"aaaaaaaa", "AAAAAAAA"}, {"STARTAN3", "S"}, {"x", "y"}, {"WALL2", "Z"}, {"nowhere", "N"}},
  };
  for (std::size_t blockSize : {64, 1000, 4099, 61440}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{5}, blockSize, 3 * blockSize, 7 * blockSize + 13}) {
      Bytes data;
      while (data.size() < size) {
        const std::string& piece = pieces[random() % std::size(pieces)];
        data.insert(data.end(), piece.begin(), piece.end());
      }
      data.resize(size);
      for (const auto& list : lists) {
        std::vector<Stream::Pass> passes;
        for (const auto& [from, to] : list) passes.push_back({Name8Of(from), Name8Of(to)});
        SCOPED_TRACE("blocks of " + std::to_string(blockSize) + ", " + std::to_string(size) + " bytes, " +
                     std::to_string(list.size()) + " pairs");
        Outcome o = Sweep(data, passes, blockSize, size);
        ASSERT_TRUE(o.ran);
        Bytes expected = data;
        for (std::size_t k = 0; k < passes.size(); ++k) {
          replace_reference::Places places;
          replace_reference::Pass(expected, passes[k].from.data(), passes[k].to.data(), nullptr, &places);
          EXPECT_EQ(o.found.taken[k], places.taken) << "pass " << k;
          EXPECT_EQ(o.otherCases[k], Windows(data, ::Sweep::OtherCase(passes[k].from))) << "pass " << k;
        }
        EXPECT_TRUE(o.result == expected);
      }
    }
  }
}

// Blocks that hold more windows than the reading threads have room for:
// the engine scans the rest, and counts them too.
TEST_F(SweepTest, CountsWindowsBeyondTheRoomOfTheScanAhead) {
  Bytes data;
  for (int i = 0; i < 40000; ++i) {
    const std::string piece = i % 3 == 0 ? "wall1\0\0\0|"s : "WALL1\0\0\0|"s;
    data.insert(data.end(), piece.begin(), piece.end());
  }
  const std::vector<Stream::Pass> passes = {{Name8Of("WALL1"), Name8Of("WALL2")}, {Name8Of("WALL2"), Name8Of("WALL3")}};
  Outcome o = Sweep(data, passes, Result::blockSize, data.size());
  ASSERT_TRUE(o.ran);
  EXPECT_EQ(o.found.taken[0].size(), 26666u);
  EXPECT_EQ(o.found.taken[1].size(), 26666u);
  EXPECT_EQ(o.otherCases[0], 13334);
  EXPECT_EQ(o.otherCases[1], 0);
}

// A file that holds more or fewer bytes than the run found: FALSE, with the
// original's status ok, for either way of reading.
TEST_F(SweepTest, AFileOfAnotherSizeThanFoundFails) {
  const std::vector<Stream::Pass> passes = {{Name8Of("A"), Name8Of("B")}};
  for (std::size_t size : {std::size_t{100}, std::size_t{50000}}) {
    const Bytes data = Pattern(size);
    for (std::uint64_t told : {size - 1, size + 1}) {
      Outcome o = Sweep(data, passes, 4096, told);
      EXPECT_FALSE(o.ran) << size << " bytes told as " << told;
      EXPECT_EQ(o.status, FileStatus::ok);
    }
    EXPECT_TRUE(Sweep(data, passes, 4096, size).ran);
  }
}

// The uses of the map records, gathered on the way (a share of each block
// in the reading threads), are those the original's bytes give at once;
// the passes' changes do not reach them.
TEST_F(SweepTest, GathersTheOriginalsMapRecordsOnTheWay) {
  using wad_builder::Sector;
  using wad_builder::Sidedef;
  std::vector<wad_builder::Lump> lumps;
  for (int m = 0; m < 40; ++m) {
    std::string sidedefs, sectors;
    for (int i = 0; i < 300; ++i)
      sidedefs += Sidedef("STEP1", "W" + std::to_string((m + i) % 9), i % 2 ? "-" : "step1");
    for (int i = 0; i < 50; ++i) sectors += Sector("FLOOR0_1", "F" + std::to_string(i % 4));
    const std::string map = "MAP" + std::to_string(10 + m);
    lumps.insert(lumps.end(), {{map, ""}, {"THINGS", std::string(10, '\0')}, {"LINEDEFS", std::string(14, '\0')},
                               {"SIDEDEFS", sidedefs}, {"VERTEXES", std::string(4, '\0')}, {"SECTORS", sectors}});
  }
  const std::string built = wad_builder::Build(lumps).bytes;
  const Bytes data(built.begin(), built.end());
  WriteBytes("maps.wad", data);
  File original;
  ::Files::OpenForReading(original, Name("maps.wad"));
  Wad::Layout layout;
  ASSERT_TRUE(Wad::Read(original, data.size(), layout));
  // The same uses, kept the same way: the same names, lumps and packed uses.
  auto same = [](const Resources::Gathering& a, const Resources::Gathering& b) {
    if (a.names != b.names || a.packed != b.packed || a.lumps.size() != b.lumps.size()) return false;
    for (std::size_t k = 0; k < a.lumps.size(); ++k)
      if (a.lumps[k].entry != b.lumps[k].entry || a.lumps[k].whole != b.lumps[k].whole ||
          a.lumps[k].from != b.lumps[k].from || a.lumps[k].to != b.lumps[k].to)
        return false;
    return true;
  };
  Resources::Gathering alone;
  Resources::PlanGathering(alone, layout);
  Resources::Gather(alone, 0, data);
  ASSERT_EQ(alone.lumps.size(), 80u);
  ASSERT_TRUE(
      std::all_of(alone.lumps.begin(), alone.lumps.end(), [](const auto& l) { return l.whole && l.to > l.from; }));
  for (std::size_t blockSize : {std::size_t{1000}, std::size_t{4099}, Result::blockSize}) {
    SCOPED_TRACE("blocks of " + std::to_string(blockSize));
    Resources::Gathering g;
    Resources::PlanGathering(g, layout);
    ::Sweep::Job job;
    job.original = &original;
    job.size = data.size();
    job.gathering = &g;
    job.blockSize = blockSize;
    Stream::Engine engine;
    ASSERT_TRUE(::Sweep::Run(engine, {{Name8Of("STEP1"), Name8Of("STEP2")}, {Name8Of("F1"), Name8Of("X")}}, job));
    EXPECT_TRUE(same(g, alone));
  }
  ::Files::CloseFile(original);
}

TEST(SweepOtherCase, TurnsLowerCaseUpAndElseUpperCaseDown) {
  const std::pair<std::string, std::string> cases[] = {
      {"wall1", "WALL1"}, {"WALL1", "wall1"}, {"Wall1", "WALL1"}, {"1234", "1234"}, {"a.B-c", "A.B-C"},
      {"[Z]", "[z]"},     {"", ""},
  };
  for (const auto& [name, other] : cases) EXPECT_EQ(::Sweep::OtherCase(Name8Of(name)), Name8Of(other)) << name;
}

}  // namespace
}  // namespace sweep_test
