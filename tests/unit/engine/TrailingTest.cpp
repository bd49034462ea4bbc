// SPDX-License-Identifier: GPL-2.0-or-later
// The fields that the fields mode matches by the name before their NUL: which
// of a small WAD's fields get a patch (by the first pass that matches them,
// of the kinds kept, none that another field overlaps), and the patches put
// into spans of the original at any offset.
#include "engine/Trailing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FileLayerFixture.h"
#include "WadBuilder.h"
#include "wad/Wad.h"

namespace trailing_test {
namespace {

using namespace file_layer_test;
using namespace std::string_literals;

Names::Name8 Name8Of(const std::string& text) {
  Names::Name8 name{};
  std::memcpy(name.data(), text.data(), std::min<std::size_t>(8, text.size()));
  return name;
}


// A map whose sectors name flats with bytes after the NUL, a PNAMES with
// such a patch name, and a flat lump whose directory entry has them.
struct Built {
  Bytes data;
  wad_builder::Builder b;
  std::size_t sectors = 0, pnames = 0, flat = 0;
};

Built MakeWad(bool overlapping) {
  Built w;
  w.b.Add("MAP01", "");
  w.sectors = w.b.Add("SECTORS", wad_builder::Sector("RF\0" "xxxxx"s, "CEIL\0" "yyy"s) + wad_builder::Sector("RF", "OTHER\0" "zz"s));
  w.pnames = w.b.Add("PNAMES", wad_builder::Pnames({"PAT\0" "junk"s}));
  w.b.Marker("F_START");
  w.flat = w.b.Add("RF\0" "xxxxx"s, std::string(4096, 'f'));
  w.b.Marker("F_END");
  // A second map's SECTORS whose bytes start 2 bytes into the first's: its
  // fields overlap theirs.
  if (overlapping) {
    w.b.Marker("MAP02");
    w.b.Raw("SECTORS", static_cast<std::int64_t>(12 + w.b.items[w.sectors].pos + 2), 26);
  }
  const std::string bytes = w.b.Finish();
  w.data.assign(bytes.begin(), bytes.end());
  return w;
}

// The WAD written and read, and its patches for the passes.
class Trailing : public Fixture {
 protected:
  void Open(const Bytes& data) {
    WriteBytes("t.wad", data);
    ::Files::OpenForReading(f, Name("t.wad"));
    size = data.size();
    ASSERT_TRUE(Wad::Read(f, size, layout));
  }
  void TearDown() override {
    ::Files::CloseFile(f);
    Fixture::TearDown();
  }
  std::vector<std::uint64_t> Patched(const std::vector<Stream::Pass>& passes,
                                     const std::function<bool(std::uint64_t)>& accept, Bytes* bytes = nullptr) {
    std::vector<::Trailing::Patch> patches;
    EXPECT_TRUE(::Trailing::Find(layout, Resources::FileBytes(f, size), passes, accept, patches));
    std::vector<std::uint64_t> at;
    for (const ::Trailing::Patch& p : patches) {
      at.push_back(p.position);
      // The name, then NULs.
      if (bytes == nullptr) continue;
      const std::size_t n = strnlen(reinterpret_cast<const char*>(p.bytes.data()), 8);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.bytes.data()), 8),
                std::string(reinterpret_cast<const char*>(bytes->data() + p.position), n) + std::string(8 - n, '\0'));
    }
    return at;
  }
  static bool All(std::uint64_t) { return true; }

  File f;
  std::uint64_t size = 0;
  Wad::Layout layout;
};

TEST_F(Trailing, FindsTheFieldsTheFirstMatchingPassMatchesByName) {
  Built w = MakeWad(false);
  Open(w.data);
  const std::uint64_t floor1 = w.b.Pos(w.sectors) + 4, ceiling1 = floor1 + 8, ceiling2 = floor1 + 26 + 8;
  const std::uint64_t patch = w.b.Pos(w.pnames) + 4, entry = w.b.EntryName(w.flat);
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::uint64_t> patched;
  };
  const std::vector<Case> cases{
      {"by name", {{"RF", "NEW"}, {"CEIL", "NEW"}, {"PAT", "NEW"}}, {floor1, ceiling1, patch, entry}},
      {"other names, and the exact bytes alone", {{"RFX", "NEW"}, {"rf", "NEW"}, {"OTHER\0zz"s, "NEW"}}, {}},
      {"the exact bytes first", {{"RF\0xxxxx"s, "NEW"}, {"RF", "NEW"}}, {}},
      {"the name first", {{"RF", "NEW"}, {"RF\0xxxxx"s, "NEW"}}, {floor1, entry}},
      {"a later pass", {{"X", "Y"}, {"OTHER", "NEW"}}, {ceiling2}},
      {"no pass", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Stream::Pass> passes;
    for (const auto& [from, to] : c.pairs) passes.push_back({Name8Of(from), Name8Of(to)});
    const std::vector<std::uint64_t> at = Patched(passes, All, &w.data);
    std::vector<std::uint64_t> want = c.patched;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(at, want);
  }
  // Only where accept says the run renames.
  EXPECT_EQ(Patched({{Name8Of("RF"), Name8Of("NEW")}}, [&](std::uint64_t position) { return position != entry; }),
            std::vector<std::uint64_t>{floor1});
}

TEST_F(Trailing, LeavesAFieldThatAnotherOverlaps) {
  const Built w = MakeWad(true);
  Open(w.data);
  // The flat's directory entry still, not the floor that the second SECTORS overlaps.
  EXPECT_EQ(Patched({{Name8Of("RF"), Name8Of("NEW")}}, All), std::vector<std::uint64_t>{w.b.EntryName(w.flat)});
}

TEST_F(Trailing, AppliesWhereverTheSpanStands) {
  const std::vector<::Trailing::Patch> patches{{10, Name8Of("AAAAAAAA")}, {18, Name8Of("BB")}, {40, Name8Of("C")}};
  Bytes whole(64, '.');
  ::Trailing::Apply(patches, 0, whole);
  const std::string expected = std::string(10, '.') + "AAAAAAAABB" + std::string(6, '\0') + std::string(14, '.') + "C" +
                               std::string(7, '\0') + std::string(16, '.');
  ASSERT_EQ(std::string(whole.begin(), whole.end()), expected);
  // Every span of it, at every offset, gets the same bytes as the whole.
  for (std::size_t from = 0; from < 64; ++from)
    for (std::size_t n : {0, 1, 3, 7, 8, 9, 30}) {
      if (from + n > 64) continue;
      Bytes part(n, '.');
      ::Trailing::Apply(patches, from, part);
      EXPECT_EQ(std::string(part.begin(), part.end()), expected.substr(from, n)) << from << "+" << n;
    }
}

}  // namespace
}  // namespace trailing_test
