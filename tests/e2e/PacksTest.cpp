// SPDX-License-Identifier: GPL-2.0-or-later
// The whole way from packs that clash to one pwad that plays, as a user goes
// it: one --clashes run writes a list per pack, each list is applied with
// --fields-only, a second --clashes over the renamed packs proposes nothing,
// the packs that still clash are refused by --merge and the renamed ones
// merged. Then every wall and every floor of every pack's map in the merged
// pwad is traced, as engines look names up, to the bytes of that pack's own
// patches and flats, and every wall and floor of the base's maps to the base's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PackMaker.h"
#include "TestFiles.h"
#include "WadBuilder.h"
#include "WadReading.h"

namespace packs_test {
namespace {

using pack_maker::Over;
using pack_maker::Plan;
using test_files::Bytes;
using test_files::ReadFile;
using test_files::WriteFile;
using wad_reading::Lump;

// A name as engines compare it: up to its NUL, in upper case.
std::string Key(const std::string& field) {
  std::string name = field.substr(0, field.find('\0'));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// What a texture draws: its size and, for each patch, where and which bytes.
struct Drawing {
  int width = 0, height = 0;
  std::vector<std::pair<std::pair<int, int>, Bytes>> patches;
  bool operator==(const Drawing&) const = default;
};

// WADs loaded in order, looked up as engines look names up: the last WAD
// loaded that has a name wins.
class Loaded {
 public:
  explicit Loaded(const std::vector<const Bytes*>& wads) {
    for (const Bytes* w : wads) wads_.push_back(wad_reading::Directory(*w));
  }

  // A texture of the last TEXTURE1/2 that defines it (from the WAD
  // `only` alone when given), its patches found by name in every WAD.
  std::optional<Drawing> Texture(const std::string& field, std::optional<std::size_t> only = std::nullopt) const {
    const std::string name = Key(field);
    const auto key = std::make_pair(name, only.value_or(wads_.size()));
    if (const auto known = textures_.find(key); known != textures_.end()) return known->second;
    return textures_[key] = Define(name, only);
  }

  // The bytes of a flat: the last lump of its name between F_START and F_END.
  std::optional<Bytes> Flat(const std::string& field) const {
    const Lump* l = Last(field, true);
    return l == nullptr ? std::nullopt : std::optional<Bytes>(l->data);
  }

  const std::vector<Lump>& Wad(std::size_t k) const { return wads_[k]; }

 private:
  std::optional<Drawing> Define(const std::string& name, std::optional<std::size_t> only) const {
    for (std::size_t w = wads_.size(); w-- > 0;) {
      if (only && w != *only) continue;
      const Lump* pnames = wad_reading::Find(wads_[w], "PNAMES");
      for (const char* which : {"TEXTURE1", "TEXTURE2"}) {
        const Lump* t = wad_reading::Find(wads_[w], which);
        if (t == nullptr) continue;
        for (std::uint32_t i = 0, n = wad_reading::Le32(t->data, 0); i < n; ++i) {
          const std::size_t at = wad_reading::Le32(t->data, 4 + 4 * i);
          if (Key(wad_reading::NameAt(t->data, at)) != name) continue;
          Drawing d{wad_reading::Le16(t->data, at + 12), wad_reading::Le16(t->data, at + 14), {}};
          for (std::uint16_t k = 0, count = wad_reading::Le16(t->data, at + 20); k < count; ++k) {
            const std::size_t p = at + 22 + 10 * k;
            const std::string patch = wad_reading::NameAt(pnames->data, 4 + 8 * std::size_t{wad_reading::Le16(t->data, p + 4)});
            const Lump* lump = Last(patch, false);
            d.patches.push_back({{static_cast<std::int16_t>(wad_reading::Le16(t->data, p)),
                                  static_cast<std::int16_t>(wad_reading::Le16(t->data, p + 2))},
                                 lump == nullptr ? "(no patch " + patch + ")" : lump->data});
          }
          return d;
        }
      }
    }
    return std::nullopt;
  }

  const Lump* Last(const std::string& field, bool flats) const {
    const std::string name = Key(field);
    const auto key = std::make_pair(name, flats);
    if (const auto known = lumps_.find(key); known != lumps_.end()) return known->second;
    return lumps_[key] = Search(name, flats);
  }

  const Lump* Search(const std::string& name, bool flats) const {
    for (std::size_t w = wads_.size(); w-- > 0;) {
      const Lump* found = nullptr;
      bool inside = false;
      for (const Lump& l : wads_[w]) {
        if (l.name == "F_START" || l.name == "FF_START") inside = true;
        else if (l.name == "F_END" || l.name == "FF_END") inside = false;
        else if ((!flats || inside) && Key(l.name) == name) found = &l;
      }
      if (found != nullptr) return found;
    }
    return nullptr;
  }

  std::vector<std::vector<Lump>> wads_;
  // What was looked up already: the maps name the same few names thousands of times.
  mutable std::map<std::pair<std::string, std::size_t>, std::optional<Drawing>> textures_;
  mutable std::map<std::pair<std::string, bool>, const Lump*> lumps_;
};

// The SIDEDEFS and SECTORS of a map of the WAD.
struct MapFields {
  Bytes sidedefs, sectors;
};
std::map<std::string, MapFields> Maps(const std::vector<Lump>& lumps) {
  std::map<std::string, MapFields> maps;
  for (std::size_t k = 0; k + 1 < lumps.size(); ++k) {
    if (lumps[k + 1].name != "THINGS") continue;
    MapFields& m = maps[lumps[k].name];
    // Its lumps up to the next that is none of a map's.
    static const std::set<std::string> parts{"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS",
                                             "NODES",  "SECTORS",  "REJECT",   "BLOCKMAP", "BEHAVIOR"};
    for (std::size_t j = k + 1; j < lumps.size() && parts.count(lumps[j].name) == 1; ++j) {
      if (lumps[j].name == "SIDEDEFS") m.sidedefs = lumps[j].data;
      if (lumps[j].name == "SECTORS") m.sectors = lumps[j].data;
    }
  }
  return maps;
}

// Every wall texture and flat field of a map, in order.
std::vector<std::string> Walls(const MapFields& m) {
  std::vector<std::string> fields;
  for (std::size_t r = 0; r + 30 <= m.sidedefs.size(); r += 30)
    for (std::size_t f : {4, 12, 20}) fields.push_back(m.sidedefs.substr(r + f, 8));
  return fields;
}
std::vector<std::string> Floors(const MapFields& m) {
  std::vector<std::string> fields;
  for (std::size_t r = 0; r + 26 <= m.sectors.size(); r += 26)
    for (std::size_t f : {4, 12}) fields.push_back(m.sectors.substr(r + f, 8));
  return fields;
}

std::size_t Count(const Bytes& wad, const Bytes& field) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = wad.find(field, at)) != std::string::npos; ++at) ++n;
  return n;
}

// The names a list renames, in order.
std::vector<std::string> OldNames(const std::string& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\n', at);
    names.push_back(list.substr(at, list.find('=', at) - at));
    at = end == std::string::npos ? list.size() : end + 1;
  }
  return names;
}

class Packs : public testing::Test {
 protected:
  child_process::Ending Tool(const std::vector<std::string>& args) {
    return child_process::RunProgram(TOLVEK_BINARY, {.args = args, .dir = scratch_.dir.string()});
  }

  // The packs of `plans` made over the base in base.wad, taken all the way
  // to all.wad; `applied` lists are applied (all of them, unless a test
  // plants a fault). Then every map is traced.
  void Pipeline(const Bytes& base, const Over& over, const std::vector<Plan>& plans, std::size_t applied) {
    namespace fs = std::filesystem;
    for (const char* dir : {"lists", "new", "new/lists"}) {
      fs::remove_all(scratch_ / dir);
      fs::create_directories(scratch_ / dir);
    }
    fs::remove(scratch_ / "all.wad");
    WriteFile(scratch_ / "base.wad", base);
    std::vector<Bytes> packs;
    std::vector<std::string> clashes{"--clashes", "--base=base.wad", "-l", "lists"}, again = clashes,
                             merge{"--merge=all.wad", "--base=base.wad"}, mergeRenamed{"--merge=all.wad", "--strict",
                                                                                       "--base=base.wad"};
    again[3] = "new/lists";
    for (const Plan& plan : plans) {
      packs.push_back(pack_maker::MakePack(base, over, plan));
      WriteFile(scratch_ / plan.file, packs.back());
      clashes.push_back(plan.file);
      again.push_back("new/" + plan.file);
      merge.push_back(plan.file);
      mergeRenamed.push_back("new/" + plan.file);
    }

    // One run, one list per pack: the base's two textures and its flat
    // that every pack redefines, and after the first, what the first names
    // alike (the junk after a NUL is not part of the name the list gives).
    child_process::Ending e = Tool(clashes);
    ASSERT_EQ(e.exitCode, 0) << e.err;
    for (std::size_t k = 0; k < plans.size(); ++k) {
      const std::string stem = plans[k].file.substr(0, plans[k].file.size() - 4);
      const std::optional<Bytes> list = ReadFile(scratch_ / "lists" / (stem + ".dat"));
      ASSERT_TRUE(list.has_value()) << stem;
      std::vector<std::string> names = OldNames(*list), want{over.redefined1, over.redefined2, over.flat};
      if (k > 0) want.insert(want.end(), {pack_maker::ownTexture, pack_maker::ownFlat, pack_maker::ownPatch});
      std::sort(names.begin(), names.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(names, want) << *list;
      if (k >= applied) continue;
      e = Tool({"--fields-only", "-q", "--base=base.wad", "-l", "lists/" + stem + ".dat", plans[k].file,
                "new/" + plans[k].file});
      ASSERT_EQ(e.exitCode, 0) << e.err;
    }
    for (std::size_t k = applied; k < plans.size(); ++k) WriteFile(scratch_ / "new" / plans[k].file, packs[k]);

    // The junk after the NUL is renamed with the name, in the directory and in every sector.
    for (std::size_t k = 0; k < applied; ++k) {
      const Bytes renamed = ReadFile(scratch_ / "new" / plans[k].file).value_or("");
      for (char junk : {'z', 'q'}) {
        const Bytes field = pack_maker::FlatField(over, plans[k], junk);
        EXPECT_GT(Count(packs[k], field), 0u) << plans[k].file;
        EXPECT_EQ(Count(renamed, field), 0u) << plans[k].file;
      }
    }

    // The second run proposes nothing: it succeeds, says so for each pack,
    // and writes every list empty.
    e = Tool(again);
    EXPECT_EQ(e.exitCode, 0) << e.err;
    if (applied == plans.size()) {
      for (std::size_t k = 0; k < plans.size(); ++k) {
        const std::string stem = plans[k].file.substr(0, plans[k].file.size() - 4);
        EXPECT_EQ(ReadFile(scratch_ / "new/lists" / (stem + ".dat")), "") << stem;
        EXPECT_NE(e.err.find("tolvek: new/" + plans[k].file + ": 0 clashes with the "), std::string::npos) << e.err;
      }
      EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), static_cast<long>(plans.size())) << e.err;
    }

    // The packs as they were clash: the merge names what they define otherwise, and writes nothing.
    e = Tool(merge);
    EXPECT_EQ(e.exitCode, 1);
    for (std::size_t k = 1; k < plans.size(); ++k) {
      const std::string head = "tolvek: " + plans[k].file + ": defines otherwise what " + plans[0].file + " defines: ";
      const std::size_t at = e.err.find(head);
      ASSERT_NE(at, std::string::npos) << e.err;
      const std::string line = e.err.substr(at, e.err.find('\n', at) - at);
      for (const std::string& name : {pack_maker::ownPatch + " (patch)", pack_maker::ownFlat + " (flat)"})
        EXPECT_NE(line.find(name), std::string::npos) << line;
    }
    EXPECT_NE(e.err.find("tolvek: all.wad: not merged: "), std::string::npos) << e.err;
    EXPECT_FALSE(fs::exists(scratch_ / "all.wad"));

    e = Tool(mergeRenamed);
    ASSERT_EQ(e.exitCode, 0) << e.err;
    const Bytes merged = ReadFile(scratch_ / "all.wad").value_or("");
    Trace(base, packs, plans, merged, over);
  }

  // Every pack's map in the merged pwad draws what it draws in the pack over
  // the base; the base's maps draw what they draw in the base.
  void Trace(const Bytes& base, const std::vector<Bytes>& packs, const std::vector<Plan>& plans, const Bytes& merged,
             const Over& over) {
    const Loaded all({&base, &merged});
    const std::map<std::string, MapFields> mergedMaps = Maps(all.Wad(1));
    for (std::size_t k = 0; k < plans.size(); ++k) {
      SCOPED_TRACE(plans[k].file);
      const Loaded own({&base, &packs[k]});
      ASSERT_EQ(mergedMaps.count(plans[k].map), 1u);
      const MapFields before = Maps(own.Wad(1)).at(plans[k].map);
      const MapFields& after = mergedMaps.at(plans[k].map);
      const std::vector<std::string> wallsBefore = Walls(before), wallsAfter = Walls(after);
      ASSERT_EQ(wallsBefore.size(), wallsAfter.size());
      std::set<Bytes> patchesDrawn;
      for (std::size_t f = 0; f < wallsBefore.size(); ++f) {
        SCOPED_TRACE("wall field " + std::to_string(f) + " " + Key(wallsBefore[f]) + " now " + Key(wallsAfter[f]));
        if (Key(wallsBefore[f]) == "-") {
          EXPECT_EQ(Key(wallsAfter[f]), "-");
          continue;
        }
        const std::optional<Drawing> want = own.Texture(wallsBefore[f]);
        ASSERT_TRUE(want.has_value());
        // The merged TEXTURE1 defines it: engines that take one texture list find it.
        const std::optional<Drawing> got = all.Texture(wallsAfter[f], 1);
        EXPECT_EQ(got, want);
        for (const auto& p : want->patches) patchesDrawn.insert(p.second);
      }
      // What the pack's walls draw is its own patch, and the base's where it leaves one to the base.
      EXPECT_EQ(patchesDrawn.count(pack_maker::Picture(64, 128, plans[k].colour)), 1u);
      std::set<Bytes> kept;
      const std::optional<Drawing> base = own.Texture(over.kept);
      ASSERT_TRUE(base.has_value());
      for (const auto& p : base->patches) kept.insert(p.second);
      EXPECT_EQ(patchesDrawn.size(), 1u + kept.size());
      const std::vector<std::string> floorsBefore = Floors(before), floorsAfter = Floors(after);
      ASSERT_EQ(floorsBefore.size(), floorsAfter.size());
      std::set<Bytes> flatsDrawn;
      for (std::size_t f = 0; f < floorsBefore.size(); ++f) {
        SCOPED_TRACE("flat field " + std::to_string(f) + " " + Key(floorsBefore[f]) + " now " + Key(floorsAfter[f]));
        const std::optional<Bytes> want = own.Flat(floorsBefore[f]);
        ASSERT_TRUE(want.has_value());
        EXPECT_EQ(all.Flat(floorsAfter[f]), want);
        flatsDrawn.insert(*want);
      }
      EXPECT_EQ(flatsDrawn.count(pack_maker::Flat(plans[k].colour)), 1u);
      EXPECT_EQ(flatsDrawn.count(pack_maker::Flat(static_cast<std::uint8_t>(plans[k].colour + 1))), 1u);
    }

    // The base's maps (those no pack replaces) draw the base's bytes, the
    // names the packs renamed among them.
    const Loaded baseAlone({&base});
    std::size_t renamedSeen = 0;
    for (const auto& map : Maps(baseAlone.Wad(0))) {
      const std::string& marker = map.first;
      const MapFields& fields = map.second;
      if (std::any_of(plans.begin(), plans.end(), [&](const Plan& p) { return p.map == marker; })) continue;
      SCOPED_TRACE("the base's " + marker);
      for (const std::string& wall : Walls(fields)) {
        if (Key(wall) == "-") continue;
        const std::optional<Drawing> want = baseAlone.Texture(wall);
        if (!want) continue;  // one the base itself lacks
        EXPECT_EQ(all.Texture(wall, 1), want) << Key(wall);
        renamedSeen += Key(wall) == over.redefined1 || Key(wall) == over.redefined2;
      }
      for (const std::string& floor : Floors(fields)) {
        const std::optional<Bytes> want = baseAlone.Flat(floor);
        if (!want) continue;
        EXPECT_EQ(all.Flat(floor), want) << Key(floor);
        renamedSeen += Key(floor) == over.flat;
      }
    }
    EXPECT_GT(renamedSeen, 0u);
  }

  test_files::Scratch scratch_{"packs"};
};

// A small IWAD's part: three textures of its patches and its skies, three
// flats and two maps that name them all.
Bytes SmallBase() {
  using namespace wad_builder;
  using pack_maker::Record;
  // (Engines take the sky of MAP01 from SKY1, of the packs' maps from SKY3.)
  return Build({{"PNAMES", Pnames({"BP1", "BP2", "BP3"})},
                {"TEXTURE1", pack_maker::TextureList({Record("BASEA", 64, 128, {{0, 0, 0}}),
                                                      Record("BASEB", 128, 128, {{0, 0, 1}, {64, 0, 0}}),
                                                      Record("KEEP", 64, 64, {{0, 0, 2}}), Record("SKY1", 256, 128, {{0, 0, 2}}),
                                                      Record("SKY3", 256, 128, {{0, 0, 2}})})},
                {"P_START", ""},
                {"BP1", pack_maker::Picture(64, 128, 0x10)},
                {"BP2", pack_maker::Picture(64, 128, 0x20)},
                {"BP3", pack_maker::Picture(64, 128, 0x30)},
                {"P_END", ""},
                {"F_START", ""},
                {"BFLAT", pack_maker::Flat(0x40)},
                {"FLOORB", pack_maker::Flat(0x50)},
                {"F_SKY1", pack_maker::Flat(0x60)},
                {"F_END", ""},
                {"MAP01", ""},
                {"THINGS", Bytes(10, '\0')},
                {"SIDEDEFS", Sidedef("BASEA", "-", "BASEB") + Sidedef("-", "KEEP", "-") + Sidedef("BASEB", "BASEA", "KEEP") +
                                 Sidedef("-", "-", "BASEA")},
                {"SECTORS", Sector("BFLAT", "F_SKY1") + Sector("FLOORB", "BFLAT") + Sector("BFLAT", "BFLAT")},
                {"MAP02", ""},
                {"THINGS", Bytes(10, '\0')},
                {"SIDEDEFS", Sidedef("BASEB", "-", "-")},
                {"SECTORS", Sector("FLOORB", "BFLAT")}},
               "IWAD")
      .bytes;
}

const Over smallOver{"BASEA", "BASEB", "KEEP", "BFLAT", "MAP01"};

TEST_F(Packs, TwoAndThreeClashingPacksMergeIntoOnePwadThatDrawsEachPacksOwnBytes) {
  const std::vector<Plan>& all = pack_maker::Plans();
  const std::vector<std::vector<Plan>> cases{{all[0], all[1]}, {all[0], all[2]}, all};
  for (const std::vector<Plan>& plans : cases) {
    std::string trace;
    for (const Plan& p : plans) trace += p.file + " ";
    SCOPED_TRACE(trace);
    Pipeline(SmallBase(), smallOver, plans, plans.size());
  }
}

// The real IWAD: its TEXTURE1 of hundreds of textures copied whole into a
// pack, its maps traced wall by wall.
TEST_F(Packs, ThreePacksOverFreedoom) {
  const std::optional<Bytes> freedoom2 = ReadFile("/usr/share/games/doom/freedoom2.wad");
  if (!freedoom2) GTEST_SKIP() << "the freedoom package is not installed";
  Pipeline(*freedoom2, {"STARTAN3", "STONE2", "SUPPORT3", "FLAT20", "MAP01"}, pack_maker::Plans(), 3);
}

}  // namespace
}  // namespace packs_test
