// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of --merge as a user runs it: packs built here merged into one pwad
// that the tests' own reading checks (every texture of every pack drawn from
// that pack's patch bytes, every map and flat there), the refusal of names
// that the packs define otherwise, --take-later, and the safe output: the
// merged pwad is complete or not there, and no pack is ever written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SchemaCheck.h"
#include "TestFiles.h"
#include "WadBuilder.h"
#include "WadReading.h"

namespace merge_test {
namespace {

using test_files::Bytes;
using test_files::ReadFile;
using test_files::WriteFile;
using wad_builder::Lump;

Bytes MakeWad(const std::vector<Lump>& lumps) { return wad_builder::Build(lumps).bytes; }

// The IWAD's part: the sky texture, its patch and the sky flat.
Bytes Base() {
  return MakeWad({{"PNAMES", wad_builder::Pnames({"SKYP"})},
                  {"TEXTURE1", wad_builder::TextureLump({{"SKY1", {0}}})},
                  {"P_START", ""}, {"SKYP", Bytes(64, 's')}, {"P_END", ""},
                  {"F_START", ""}, {"F_SKY1", Bytes(4096, 'k')}, {"F_END", ""}});
}

// A pack as pwads are made: its TEXTURE1 a full copy of the base's with its
// own texture added, its own patch, flat and map, all named after `id`.
std::vector<Lump> Pack(const std::string& id, int map, char fill) {
  const std::string marker = "MAP0" + std::to_string(map);
  return {{"PNAMES", wad_builder::Pnames({"SKYP", "W" + id})},
          {"TEXTURE1", wad_builder::TextureLump({{"SKY1", {0}}, {"TEX" + id, {1}}})},
          {"PP_START", ""}, {"W" + id, Bytes(64, fill)}, {"PP_END", ""},
          {"FF_START", ""}, {"FL" + id, Bytes(4096, fill)}, {"F_END", ""},
          {marker, ""}, {"THINGS", Bytes(10, '\0')},
          {"SIDEDEFS", wad_builder::Sidedef("-", "-", "TEX" + id)},
          {"SECTORS", wad_builder::Sector("FL" + id, "F_SKY1")},
          {"MAPINFO", "map " + marker + " \"" + id + "\" { sky1 = \"SKY1\" }\n"}};
}

class Merge : public testing::Test {
 protected:
  child_process::Ending Tool(const std::vector<std::string>& args) {
    return child_process::RunProgram(TOLVEK_BINARY, {.args = args, .dir = scratch_.dir.string()});
  }
  void Write(const std::string& name, const Bytes& bytes) { WriteFile(scratch_.dir / name, bytes); }
  std::optional<Bytes> Read(const std::string& name) { return ReadFile(scratch_.dir / name); }
  // The packs A, B, C and the base written; their bytes kept to compare.
  void WritePacks() {
    packs_ = {MakeWad(Pack("A", 1, 'a')), MakeWad(Pack("B", 2, 'b')), MakeWad(Pack("C", 3, 'c'))};
    for (std::size_t k = 0; k < packs_.size(); ++k) Write(names_[k], packs_[k]);
    Write("base.wad", Base());
  }
  void ExpectPacksUnchanged() {
    for (std::size_t k = 0; k < packs_.size(); ++k) EXPECT_EQ(Read(names_[k]), packs_[k]) << names_[k];
    EXPECT_EQ(test_files::Temporaries(scratch_.dir), std::vector<std::string>{});
  }

  test_files::Scratch scratch_{"merge"};
  std::vector<std::string> names_ = {"a.wad", "b.wad", "c.wad"};
  std::vector<Bytes> packs_;
};

// The lump bytes each texture's patches draw, looked up as engines look them
// up: in the WAD itself, else in the base.
std::map<std::string, std::vector<Bytes>> Drawn(const Bytes& wad, const Bytes& base) {
  std::vector<wad_reading::Lump> lumps = wad_reading::Directory(wad), baseLumps = wad_reading::Directory(base);
  std::map<std::string, std::vector<Bytes>> drawn;
  for (const auto& [texture, patches] : wad_reading::Textures(lumps))
    for (const std::string& p : patches) {
      const wad_reading::Lump* l = wad_reading::Find(lumps, p);
      if (l == nullptr) l = wad_reading::Find(baseLumps, p);
      drawn[texture].push_back(l == nullptr ? "(none)" : l->data);
    }
  return drawn;
}

TEST_F(Merge, EveryTextureMapAndFlatOfEveryPackIsInTheMergedPwad) {
  WritePacks();
  child_process::Ending e = Tool({"--merge=all.wad", "--strict", "--base=base.wad", "a.wad", "b.wad", "c.wad"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  // The only warnings are of what the base alone lacks (the switches built
  // into engines): none is about the merged pwad.
  std::istringstream lines(e.err);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(line.starts_with("tolvek: all.wad: warning: already in the original: ")) << line;
  EXPECT_EQ(e.out, "Merged 3 pwads into all.wad: 27 lumps, 4 textures, 4 patch names, 0 held alike stored once.\n");
  ExpectPacksUnchanged();
  std::optional<Bytes> merged = Read("all.wad");
  ASSERT_TRUE(merged.has_value());
  std::map<std::string, std::vector<Bytes>> all = Drawn(*merged, Base());
  for (const Bytes& pack : packs_)
    for (const auto& [texture, bytes] : Drawn(pack, Base())) EXPECT_EQ(all[texture], bytes) << texture;
  EXPECT_EQ(all.size(), 4u);
  std::vector<wad_reading::Lump> lumps = wad_reading::Directory(*merged);
  for (const Bytes& pack : packs_)
    for (const wad_reading::Lump& l : wad_reading::Directory(pack)) {
      if (l.name.starts_with("MAP") || l.name.starts_with("FL") || l.name == "MAPINFO") {
        bool found = false;
        for (const wad_reading::Lump& m : lumps) found = found || (m.name == l.name && m.data == l.data);
        EXPECT_TRUE(found) << l.name;
      }
    }
  // One namespace each, the maps each with their own lumps, one MAPINFO per pack.
  std::vector<std::string> names = wad_reading::Names(*merged);
  EXPECT_EQ(std::count(names.begin(), names.end(), "FF_START"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "PP_START"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "MAPINFO"), 3);
  EXPECT_EQ(std::count(names.begin(), names.end(), "SIDEDEFS"), 3);
  // The merged pwad passes the rename's own checks too.
  Write("empty.txt", "");
  e = Tool({"-n", "--strict", "--base=base.wad", "-l", "empty.txt", "all.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
}

struct ClashCase {
  const char* what;
  std::vector<Lump> changed;  // lumps put at the end of pack B
  std::string clashes;        // as b.wad's message lists them
};

TEST_F(Merge, RefusesNamesThePacksDefineOtherwiseAndTakeLaterTakesTheLaterOne) {
  const std::vector<ClashCase> cases = {
      {"a lump", {{"DEMO1", "b"}}, "DEMO1 (lump)"},
      {"a flat", {{"F_START", ""}, {"FLA", "other"}, {"F_END", ""}}, "FLA (flat)"},
      {"a map", {{"MAP01", ""}, {"THINGS", Bytes(20, '\0')}}, "MAP01 (map)"},
      {"a texture and a patch",
       {{"PNAMES", wad_builder::Pnames({"SKYP", "WB", "WA"})},
        {"TEXTURE1", wad_builder::TextureLump({{"SKY1", {0}}, {"TEXB", {1}}, {"TEXA", {1}}})},
        {"P_START", ""}, {"WA", "not A's"}, {"P_END", ""}},
       "WA (patch), TEXA (texture)"},
  };
  for (const ClashCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Lump> a = Pack("A", 1, 'a'), b = Pack("B", 2, 'b');
    a.push_back({"DEMO1", "a"});
    b.insert(b.end(), c.changed.begin(), c.changed.end());
    packs_ = {MakeWad(a), MakeWad(b)};
    Write("a.wad", packs_[0]);
    Write("b.wad", packs_[1]);
    Write("base.wad", Base());
    Write("all.wad", "what was there");
    child_process::Ending e = Tool({"--merge=all.wad", "--base=base.wad", "a.wad", "b.wad"});
    EXPECT_EQ(e.exitCode, 1);
    const std::size_t n = std::count(c.clashes.begin(), c.clashes.end(), '(');
    EXPECT_EQ(e.err, "tolvek: b.wad: defines otherwise what a.wad defines: " + c.clashes +
                         "\ntolvek: all.wad: not merged: " + std::to_string(n) + (n == 1 ? " name is" : " names are") +
                         " defined otherwise by two pwads; give them new names first (tolvek --clashes), or "
                         "--take-later to take the later pwad's definitions\n");
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(Read("all.wad"), "what was there");
    ExpectPacksUnchanged();

    e = Tool({"--merge=all.wad", "--take-later", "-q", "--base=base.wad", "a.wad", "b.wad"});
    EXPECT_EQ(e.exitCode, 0) << e.err;
    EXPECT_EQ(e.err.substr(0, e.err.find('\n')),
              "tolvek: b.wad: warning: --take-later: its definitions replace those of a.wad: " + c.clashes);
    std::optional<Bytes> merged = Read("all.wad");
    ASSERT_TRUE(merged.has_value());
    std::vector<wad_reading::Lump> lumps = wad_reading::Directory(*merged);
    // Each name stands once, with B's definition (a map's lumps follow its marker).
    for (std::size_t k = 0; k < c.changed.size(); ++k) {
      const Lump& l = c.changed[k];
      if (l.data.empty() || l.name == "PNAMES" || l.name == "TEXTURE1") continue;
      const std::string name = l.name == "THINGS" ? c.changed[k - 1].name : l.name;
      std::size_t found = 0;
      for (std::size_t i = 0; i + 1 < lumps.size(); ++i)
        if (lumps[i].name == name) {
          ++found;
          EXPECT_EQ(lumps[l.name == "THINGS" ? i + 1 : i].data, l.data) << name;
        }
      EXPECT_EQ(found, 1u) << name;
    }
    EXPECT_EQ(Drawn(*merged, Base())["TEXA"], Drawn(packs_[c.clashes.find("TEXA") == std::string::npos ? 0 : 1], Base())["TEXA"]);
    ExpectPacksUnchanged();
  }
}

TEST_F(Merge, NeverWritesAPackAndLeavesNothingWhenItFails) {
  WritePacks();
  struct Refusal {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Refusal> refusals = {
      {{"--merge=b.wad", "a.wad", "b.wad"}, "tolvek: b.wad: is one of the pwads to merge; give the merged pwad another name\n"},
      {{"--merge=./c.wad", "a.wad", "c.wad"}, "tolvek: ./c.wad: is one of the pwads to merge; give the merged pwad another name\n"},
      {{"--merge=all.wad", "a.wad", "base.txt"}, "tolvek: base.txt: not a WAD (no IWAD or PWAD header, or a directory "
                                                  "that does not fit), so it cannot be merged\n"},
      {{"--merge=all.wad", "a.wad", "none.wad"}, "tolvek: none.wad: No such file or directory\n"},
  };
  Write("base.txt", "not a WAD at all");
  for (const Refusal& r : refusals) {
    child_process::Ending e = Tool(r.args);
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, r.err);
    EXPECT_FALSE(Read("all.wad").has_value());
    ExpectPacksUnchanged();
  }
  // Without the base the sky is defined nowhere: --strict keeps the merged pwad from its place.
  Write("all.wad", "what was there");
  child_process::Ending e = Tool({"--merge=all.wad", "--strict", "a.wad", "b.wad"});
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_NE(e.err.find("tolvek: all.wad: not written: --strict, and "), std::string::npos) << e.err;
  EXPECT_EQ(Read("all.wad"), "what was there");
  ExpectPacksUnchanged();
  // A dry run says what it would write and writes nothing.
  e = Tool({"--merge=new.wad", "-n", "--base=base.wad", "a.wad", "b.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.out, "Would merge 2 pwads into new.wad: 20 lumps, 3 textures, 3 patch names, 0 held alike stored "
                   "once (--dry-run: nothing written).\n");
  EXPECT_FALSE(Read("new.wad").has_value());
  ExpectPacksUnchanged();
}

// The case of a pack whose TEXTURE1 is a full copy of the base's with the
// base's REDWALL1 drawn otherwise: after the rename that --clashes proposes,
// the base's maps must still find the base's REDWALL1, and the merge of the
// renamed pack with another still has both.
TEST_F(Merge, ARenamedVersionOfABaseTextureKeepsTheBasesDefinitionBesideIt) {
  using wad_builder::Pnames;
  using wad_builder::TextureLump;
  Write("base.wad", MakeWad({{"PNAMES", Pnames({"SKYP", "RED1"})},
                             {"TEXTURE1", TextureLump({{"SKY1", {0}}, {"REDWALL1", {1}}})},
                             {"P_START", ""}, {"SKYP", Bytes(64, 's')}, {"RED1", Bytes(64, 'r')}, {"P_END", ""},
                             {"F_START", ""}, {"F_SKY1", Bytes(4096, 'k')}, {"F_END", ""},
                             {"MAP05", ""}, {"THINGS", Bytes(10, '\0')},
                             {"SIDEDEFS", wad_builder::Sidedef("-", "-", "REDWALL1")},
                             {"SECTORS", wad_builder::Sector("F_SKY1", "F_SKY1")}}));
  const Bytes pack = MakeWad({{"PNAMES", Pnames({"SKYP", "RED1", "REDNEW"})},
                              {"TEXTURE1", TextureLump({{"SKY1", {0}}, {"REDWALL1", {2}}})},
                              {"PP_START", ""}, {"REDNEW", Bytes(64, 'n')}, {"PP_END", ""},
                              {"MAP01", ""}, {"THINGS", Bytes(10, '\0')},
                              {"SIDEDEFS", wad_builder::Sidedef("-", "-", "REDWALL1")},
                              {"SECTORS", wad_builder::Sector("F_SKY1", "F_SKY1")}});
  const Bytes other = MakeWad({{"PNAMES", Pnames({"SKYP", "RED1", "WB"})},
                               {"TEXTURE1", TextureLump({{"SKY1", {0}}, {"REDWALL1", {1}}, {"TEXB", {2}}})},
                               {"P_START", ""}, {"WB", Bytes(64, 'b')}, {"P_END", ""}});
  Write("pack.wad", pack);
  Write("other.wad", other);
  Write("list.txt", "REDWALL1=REDWA1_A.\n");
  const std::string kept = "tolvek: pack.wad: warning: keeps base.wad's definition of the texture REDWALL1 beside the "
                           "renamed one (now REDWA1_A), so that base.wad's maps still find REDWALL1\n";

  child_process::Ending e = Tool({"--only=textures", "--strict", "--base=base.wad", "-l", "list.txt", "pack.wad", "new.wad"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  EXPECT_NE(e.err.find(kept), std::string::npos) << e.err;
  EXPECT_EQ(Read("pack.wad"), pack);
  std::optional<Bytes> renamed = Read("new.wad");
  ASSERT_TRUE(renamed.has_value());
  std::map<std::string, std::vector<Bytes>> drawn = Drawn(*renamed, *Read("base.wad"));
  EXPECT_EQ(drawn["REDWALL1"], std::vector<Bytes>{Bytes(64, 'r')});
  EXPECT_EQ(drawn["REDWA1_A"], std::vector<Bytes>{Bytes(64, 'n')});
  EXPECT_EQ(wad_reading::Find(wad_reading::Directory(*renamed), "SIDEDEFS")->data,
            wad_builder::Sidedef("-", "-", "REDWA1_A"));
  // A dry run tells the same.
  e = Tool({"-n", "--only=textures", "--strict", "--base=base.wad", "-l", "list.txt", "pack.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_NE(e.err.find(kept), std::string::npos) << e.err;

  // The merge with a pack that carries the base's REDWALL1 as it is: no clash, both textures there.
  e = Tool({"--merge=all.wad", "--strict", "--base=base.wad", "new.wad", "other.wad"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  drawn = Drawn(*Read("all.wad"), *Read("base.wad"));
  EXPECT_EQ(drawn["REDWALL1"], std::vector<Bytes>{Bytes(64, 'r')});
  EXPECT_EQ(drawn["REDWA1_A"], std::vector<Bytes>{Bytes(64, 'n')});
  EXPECT_EQ(drawn["TEXB"], std::vector<Bytes>{Bytes(64, 'b')});

  // A blind rename cannot add the definition: it says so, and the checks find the base's map without it.
  e = Tool({"--strict", "--base=base.wad", "-l", "list.txt", "pack.wad", "blind.wad"});
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_NE(e.err.find("tolvek: pack.wad: warning: the pwad's texture REDWALL1 (now REDWA1_A) stood for base.wad's, whose "
                       "maps now miss it; a rename of whole name fields (--only=textures) keeps base.wad's definition of "
                       "REDWALL1 beside it\n"),
            std::string::npos)
      << e.err;
  EXPECT_NE(e.err.find("named by base.wad MAP05/SIDEDEFS"), std::string::npos) << e.err;
  EXPECT_FALSE(Read("blind.wad").has_value());
}

TEST_F(Merge, UsageErrorsSayWhatTheMergeTakes) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--merge=all.wad", "a.wad"}, "--merge needs at least two pwads"},
      {{"--merge=all.wad"}, "--merge needs the pwads to merge"},
      {{"--merge=", "a.wad", "b.wad"}, "--merge needs the name of the merged pwad"},
      {{"--take-later", "a.wad", "b.wad"}, "--take-later goes with --merge"},
      {{"--merge=all.wad", "--clashes", "a.wad", "b.wad"}, "--merge and --clashes are two runs; give one of them"},
      {{"--merge=all.wad", "-l", "x.txt", "a.wad", "b.wad"}, "--merge renames nothing"},
  };
  for (const auto& [args, problem] : cases) {
    child_process::Ending e = Tool(args);
    EXPECT_EQ(e.exitCode, 2) << problem;
    EXPECT_NE(e.err.find(problem), std::string::npos) << e.err;
  }
}

TEST_F(Merge, JsonDocumentFollowsItsSchemaWhetherTheMergeIsDoneOrRefused) {
  WritePacks();
  child_process::Ending e = Tool({"--merge=all.wad", "--json", "--base=base.wad", "a.wad", "b.wad", "a.wad"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  nlohmann::json doc = nlohmann::json::parse(e.out);
  EXPECT_EQ(schema_check::DocumentErrors(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["format"], "tolvek-merge");
  EXPECT_EQ(doc["pwads"], nlohmann::json({"a.wad", "b.wad", "a.wad"}));
  EXPECT_EQ(doc["textures"], 3);
  EXPECT_GT(doc["storedOnce"], 0);  // a.wad's lumps come again, alike
  EXPECT_EQ(doc["written"], true);
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["size"], Read("all.wad")->size());

  Write("d.wad", MakeWad({{"DEMO1", "d"}}));
  Write("e.wad", MakeWad({{"DEMO1", "e"}}));
  e = Tool({"--merge=de.wad", "--json", "d.wad", "e.wad"});
  EXPECT_EQ(e.exitCode, 1);
  doc = nlohmann::json::parse(e.out);
  EXPECT_EQ(schema_check::DocumentErrors(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["written"], false);
  EXPECT_EQ(doc["clashes"], nlohmann::json::parse(R"([{"name":"DEMO1","kind":"lump","earlier":"d.wad","later":"e.wad"}])"));
  EXPECT_FALSE(Read("de.wad").has_value());
}

}  // namespace
}  // namespace merge_test
