// Tests of the clash finder: small pwads and bases built here, compared and
// given new names; then the tool's --clashes run on them and on freedoom.
#include "clashes/Clashes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SchemaCheck.h"
#include "TestFiles.h"
#include "WadBuilder.h"

namespace clashes_test {
namespace {

using namespace test_files;

using wad_builder::Lump;
using wad_builder::PlacedTexture;
using wad_builder::TextureLumps;

Bytes MakeWad(const std::vector<Lump>& lumps) { return wad_builder::Build(lumps).bytes; }

// A map whose one sidedef and one sector name this texture and flat.
std::vector<Lump> MapLumps(const std::string& marker, const std::string& upper, const std::string& floor) {
  return {{marker, ""},
          {"THINGS", Bytes(10, '\0')},
          {"SIDEDEFS", wad_builder::Sidedef(upper, "-", "-")},
          {"SECTORS", wad_builder::Sector(floor, floor)}};
}

Bytes Graphic(char fill, std::size_t size = 40) { return Bytes(size, fill); }

template <class Part>
void Append(std::vector<Lump>& to, const Part& part) {
  to.insert(to.end(), part.begin(), part.end());
}

class Clashes : public testing::Test {
 protected:
  void SetUp() override { ::Files::StartUp(); }

  // Writes the WADs, reads them (bases first) and finds the pwad's clashes among the kinds kept.
  ::Clashes::Result FindIn(const Bytes& pwad, const std::vector<Bytes>& bases,
                           std::function<bool(::Wad::NameClass)> keeps = [](::Wad::NameClass) { return true; }) {
    files_ = std::vector<::Files::File>(bases.size() + 1);
    sources_ = std::vector<::Clashes::Source>(bases.size() + 1);
    for (std::size_t k = 0; k <= bases.size(); ++k) {
      std::string name = k < bases.size() ? "base" + std::to_string(k + 1) + ".wad" : "pwad.wad";
      std::string path = (scratch_ / name).string();
      WriteFile(path, k < bases.size() ? bases[k] : pwad);
      ::Files::OpenForReading(files_[k], {path.data(), path.size()});
      ::Files::FileInfo info;
      ::Files::Inspect(files_[k], info);
      sources_[k].label = name;
      EXPECT_TRUE(::Clashes::Read(files_[k], info.size, k == bases.size(), sources_[k]));
    }
    return ::Clashes::Find(sources_.back(), std::span(sources_.data(), bases.size()), keeps);
  }
  void TearDown() override {
    for (::Files::File& f : files_) ::Files::CloseFile(f);
  }

  child_process::Ending Tool(const std::vector<std::string>& args) {
    return child_process::RunProgram(TOLVEK_BINARY, {.args = args, .dir = scratch_.dir.string()});
  }

  // "NAME kind: proposal" or "NAME kind: - reason" per clash.
  static std::vector<std::string> Table(const ::Clashes::Result& r) {
    std::vector<std::string> rows;
    for (const ::Clashes::Clash& c : r.clashes)
      rows.push_back(c.name + " " + std::string(::Clashes::KindText(c.kind)) + ": " +
                     (c.proposal.empty() ? "- " + c.reason.substr(0, 24) : c.proposal));
    return rows;
  }

  Scratch scratch_{"clashes"};
  std::vector<::Files::File> files_;
  std::vector<::Clashes::Source> sources_;
};

// The pair of the rules: a clashing flat whose first new name is taken, a
// clashing patch that two textures use, one that only one texture uses, a
// switch whose SW2 half is identical, an animation range, identical
// textures, a long name, a name the maps spell in lower case.
struct Pair {
  Bytes pwad, base;
};
Pair RulesPair() {
  std::vector<Lump> pwad, base;
  Append(pwad, TextureLumps({
                   {"SAME1", 64, 128, {{"PSAME"}}},
                   {"TEXB1", 64, 128, {{"PATCHB"}}},
                   {"TEXB2", 64, 128, {{"PATCHB", 0, 64}}},
                   {"TEXC", 64, 128, {{"PATC"}}},
                   {"SW1GRN", 64, 128, {{"PSAME"}, {"PATCHB"}}},
                   {"SW2GRN", 64, 128, {{"PSAME"}}},
                   {"GLOWWALA", 64, 64, {{"PSAME"}}},
                   {"GLOWWALB", 64, 128, {{"PSAME"}}},
                   {"GLOWWALC", 64, 64, {{"PSAME"}}},
                   {"WALLDOR7", 64, 128, {{"PSAME", 8, 0}}},
               }));
  Append(base, TextureLumps({
                   {"SAME1", 64, 128, {{"PSAME"}}},
                   {"TEXB1", 64, 128, {{"PATCHB"}}},
                   {"TEXC", 64, 128, {{"PATC"}}},
                   {"SW1GRN", 64, 128, {{"PSAME"}}},
                   {"SW2GRN", 64, 128, {{"PSAME"}}},
                   {"GLOWWALA", 64, 128, {{"PSAME"}}},
                   {"GLOWWALB", 64, 128, {{"PSAME"}}},
                   {"GLOWWALC", 64, 128, {{"PSAME"}}},
                   {"WALLDOR7", 64, 128, {{"PSAME"}}},
               }));
  pwad.push_back({"ANIMATED", wad_builder::Animated({{1, "GLOWWALC", "GLOWWALA"}})});
  Append(pwad, MapLumps("MAP01", "texb1", "FLATA"));
  Append(base, MapLumps("MAP01", "SAME1", "FLATA_A"));  // the first new name of FLATA is taken
  Append(pwad, std::vector<Lump>{{"F_START", ""}, {"FLATA", Graphic('a', 4096)}, {"FLATB", Graphic('b', 4096)}, {"F_END", ""}});
  Append(base, std::vector<Lump>{{"F_START", ""}, {"FLATA", Graphic('A', 4096)}, {"FLATB", Graphic('b', 4096)}, {"F_END", ""}});
  Append(pwad, std::vector<Lump>{{"P_START", ""}, {"PSAME", Graphic('s')}, {"PATCHB", Graphic('b')}, {"PATC", Graphic('c')}, {"P_END", ""}});
  Append(base, std::vector<Lump>{{"P_START", ""}, {"PSAME", Graphic('s')}, {"PATCHB", Graphic('B')}, {"PATC", Graphic('C', 41)}, {"P_END", ""}});
  return {MakeWad(pwad), MakeWad(base)};
}

TEST_F(Clashes, ProposesWhatTheRulesGive) {
  Pair p = RulesPair();
  ::Clashes::Result r = FindIn(p.pwad, {p.base});
  EXPECT_EQ(Table(r), (std::vector<std::string>{
                          "TEXB1 texture: TEXB1_A",
                          "TEXC texture: TEXC_A",
                          "SW1GRN texture: SW1GRN_A",
                          "SW2GRN texture: SW2GRN_A",
                          "GLOWWALA texture: GLOWWA_A",
                          "GLOWWALC texture: GLOWWC_A",
                          "WALLDOR7 texture: WALLD7_A",
                          "FLATA flat: FLATA_B",
                          "PATCHB patch: PATCHB_A",
                          "PATC patch: TEXC_A",
                      }));
  EXPECT_EQ(::Clashes::ListText(r),
            "TEXB1=TEXB1_A.\ntexb1=TEXB1_A.\nTEXC=TEXC_A.\nSW1GRN=SW1GRN_A.\nSW2GRN=SW2GRN_A.\nGLOWWALA=GLOWWA_A.\n"
            "GLOWWALC=GLOWWC_A.\nWALLDOR7=WALLD7_A.\nFLATA=FLATA_B.\nPATCHB=PATCHB_A.\nPATC=TEXC_A.\n");
}

TEST_F(Clashes, SaysHowTheDefinitionsDiffer) {
  Pair p = RulesPair();
  std::map<std::string, std::string> why;
  for (const ::Clashes::Clash& c : FindIn(p.pwad, {p.base}).clashes) why[c.name + " " + std::string(::Clashes::KindText(c.kind))] = c.why;
  EXPECT_EQ(why["TEXB1 texture"], "patch 1 (PATCHB) has other bytes than in base1.wad");
  EXPECT_EQ(why["SW1GRN texture"], "2 patches, 1 in base1.wad");
  EXPECT_EQ(why["SW2GRN texture"], "the other texture of the switch SW1GRN");
  EXPECT_EQ(why["GLOWWALA texture"], "size 64x64, 64x128 in base1.wad");
  EXPECT_EQ(why["WALLDOR7 texture"], "patch 1 (PSAME) at 8,0, at 0,0 in base1.wad");
  EXPECT_EQ(why["FLATA flat"], "other bytes than in base1.wad");
  EXPECT_EQ(why["PATC patch"], "other bytes than in base1.wad (40 bytes, 41 there)");
}

TEST_F(Clashes, OnlyTheKindsKept) {
  Pair p = RulesPair();
  auto flatsAndPatches = [](::Wad::NameClass c) { return c == ::Wad::NameClass::flats || c == ::Wad::NameClass::patches; };
  // With the textures left out, the patch that one texture uses has no texture name to follow.
  EXPECT_EQ(::Clashes::ListText(FindIn(p.pwad, {p.base}, flatsAndPatches)), "FLATA=FLATA_B.\nPATCHB=PATCHB_A.\nPATC=PATC_A.\n");
}

// A name that a text lump gives is taken as well as one of a binary map: a
// UDMF map's texture and flat, a TEXTURES definition, a MAPINFO sky, in any case.
TEST_F(Clashes, NoNewNameThatATextLumpGives) {
  std::vector<Lump> pwad = TextureLumps({{"WALL1", 64, 64, {{"P1"}}}, {"WALL2", 64, 64, {{"P1"}}}, {"WALL3", 64, 64, {{"P1"}}}});
  std::vector<Lump> base = TextureLumps({{"WALL1", 64, 128, {{"P1"}}}, {"WALL2", 64, 128, {{"P1"}}}, {"WALL3", 64, 128, {{"P1"}}}});
  Append(pwad, std::vector<Lump>{
                   {"MAP01", ""},
                   {"TEXTMAP", "namespace = \"doom\";\nsidedef { sector = 0; texturemiddle = \"wall1_a\"; }\n"
                               "sector { texturefloor = \"WALL2_A\"; textureceiling = \"FLAT\"; }\n"},
                   {"ENDMAP", ""}});
  Append(base, std::vector<Lump>{{"TEXTURES", "texture \"WALL3_A\", 64, 64 { patch \"P1\", 0, 0 }\n"},
                                 {"MAPINFO", "map MAP01 \"one\" { sky1 = \"WALL3_B\" }\n"}});
  EXPECT_EQ(::Clashes::ListText(FindIn(MakeWad(pwad), {MakeWad(base)})), "WALL1=WALL1_B.\nWALL2=WALL2_B.\nWALL3=WALL3_C.\n");
}

// Without ANIMATED and SWITCHES lumps, the engines' own lists name the
// switches and the ends of animations: those, the skies and sprite frames
// are explained; what lies between the ends of an animation is renamed in order.
TEST_F(Clashes, ExplainsWhatEnginesLookUpByName) {
  std::vector<Lump> pwad, base;
  std::vector<PlacedTexture> mine, theirs;
  for (const char* name : {"SKY1", "BFALL1", "BFALL2", "BFALL3", "BFALL4", "SW1BRCOM", "SW2BRCOM"}) {
    mine.push_back({name, 64, 128, {{"P1"}}});
    theirs.push_back({name, std::string(name) == "BFALL4" || std::string(name) == "SW2BRCOM" ? 64 : 128, 128, {{"P1"}}});
  }
  Append(pwad, TextureLumps(mine));
  Append(base, TextureLumps(theirs));
  Append(pwad, std::vector<Lump>{{"F_START", ""}, {"F_SKY1", Graphic('x', 4096)}, {"F_END", ""}, {"S_START", ""}, {"TROOA1", Graphic('t')}, {"S_END", ""}});
  Append(base, std::vector<Lump>{{"F_START", ""}, {"F_SKY1", Graphic('y', 4096)}, {"F_END", ""}, {"S_START", ""}, {"TROOA1", Graphic('T')}, {"S_END", ""}});
  ::Clashes::Result r = FindIn(MakeWad(pwad), {MakeWad(base)});
  EXPECT_EQ(Table(r), (std::vector<std::string>{
                          "SKY1 texture: - engines choose the sky t",
                          "BFALL1 texture: - with no ANIMATED lump, e",
                          "BFALL2 texture: BFALL2_A",
                          "BFALL3 texture: BFALL3_A",
                          "SW1BRCOM texture: - with no SWITCHES lump, e",
                          "F_SKY1 flat: - engines mark sky ceiling",
                          "TROOA1 sprite frame: - engines find sprite fram",
                      }));
  EXPECT_EQ(::Clashes::ListText(r), "BFALL2=BFALL2_A.\nBFALL3=BFALL3_A.\n");
}

// The tool as a user runs it: the list on standard output or in -l FILE,
// applied with the tool, and a second run on the result that proposes nothing.

TEST_F(Clashes, ToolWritesTheListAndTheResultHasNoClashLeft) {
  Pair p = RulesPair();
  WriteFile(scratch_ / "pwad.wad", p.pwad);
  WriteFile(scratch_ / "base.wad", p.base);
  child_process::Ending e = Tool({"--clashes", "--base=base.wad", "pwad.wad"});
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(e.out, "TEXB1=TEXB1_A.\ntexb1=TEXB1_A.\nTEXC=TEXC_A.\nSW1GRN=SW1GRN_A.\nSW2GRN=SW2GRN_A.\nGLOWWALA=GLOWWA_A.\n"
                   "GLOWWALC=GLOWWC_A.\nWALLDOR7=WALLD7_A.\nFLATA=FLATA_B.\nPATCHB=PATCHB_A.\nPATC=TEXC_A.\n");
  EXPECT_EQ(e.err, "tolvek: pwad.wad: 10 clashes with the bases: 10 proposed, 0 not\n");

  const std::string list = e.out;
  e = Tool({"--clashes", "--base=base.wad", "-l", "list.txt", "pwad.wad"});
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.err, "tolvek: pwad.wad: 10 clashes with the bases: 10 proposed, 0 not; the list is in list.txt\n");
  EXPECT_EQ(ReadFile(scratch_ / "list.txt"), list);
  // The rename's checks against the same base find nothing the list brings in.
  e = Tool({"--only=textures,flats,patches", "--strict", "--base=base.wad", "-q", "-l", "list.txt", "pwad.wad", "new.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  e = Tool({"--clashes", "--base=base.wad", "new.wad"});
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.err, "tolvek: new.wad: 0 clashes with the bases: 0 proposed, 0 not\n");
}

// Names with characters that a list's entry or a reader would take for
// something else: the list still reads back as written, and the new names
// are of plain characters.
TEST_F(Clashes, ToolRoundTripsOddNames) {
  std::vector<PlacedTexture> mine, theirs;
  for (const char* name : {"A.B", " LEAD", "X#Y", "Q;R", "low"}) {
    mine.push_back({name, 64, 64, {{"P1"}}});
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    theirs.push_back({upper, 64, 128, {{"P1"}}});
  }
  WriteFile(scratch_ / "pwad.wad", MakeWad(TextureLumps(mine)));
  WriteFile(scratch_ / "base.wad", MakeWad(TextureLumps(theirs)));
  child_process::Ending e = Tool({"--clashes", "--base=base.wad", "-l", "list.txt", "pwad.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(ReadFile(scratch_ / "list.txt"), "A.B=A_B_A.\n LEAD=_LEAD_A.\nX#Y=X_Y_A.\nQ;R=Q_R_A.\nlow=LOW_A.\n");
  e = Tool({"--only=textures", "--strict", "--base=base.wad", "-q", "-l", "list.txt", "pwad.wad", "new.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.out, "Replaced 5 Strings.\n");
  e = Tool({"--clashes", "--base=base.wad", "new.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.out, "");
}

TEST_F(Clashes, ToolNeverWritesTheListOverAFileUnasked) {
  Pair p = RulesPair();
  WriteFile(scratch_ / "pwad.wad", p.pwad);
  WriteFile(scratch_ / "base.wad", p.base);
  WriteFile(scratch_ / "list.txt", "mine\n");
  child_process::Ending e = Tool({"--clashes", "--base=base.wad", "-l", "list.txt", "pwad.wad"});
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_EQ(e.err, "tolvek: list.txt: exists already; give --force to write the list over it, or another name\n");
  EXPECT_EQ(ReadFile(scratch_ / "list.txt"), "mine\n");
  // Not even with --force over a WAD it reads.
  e = Tool({"--clashes", "--force", "--base=base.wad", "-l", "base.wad", "pwad.wad"});
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_EQ(e.err, "tolvek: base.wad: is one of the WADs compared; give the list another name\n");
  EXPECT_EQ(ReadFile(scratch_ / "base.wad"), p.base);
  // A file that is there but that the user cannot read is there all the same
  // (run as another user, whom permission bits stop).
  namespace fs = std::filesystem;
  WriteFile(scratch_ / "locked.txt", "theirs\n");
  fs::permissions(scratch_.dir, fs::perms::all);
  for (const char* name : {"pwad.wad", "base.wad"}) fs::permissions(scratch_ / name, fs::perms::all);
  fs::permissions(scratch_ / "locked.txt", fs::perms::none);
  e = child_process::RunProgram(TOLVEK_BINARY, {.args = {"--clashes", "--base=base.wad", "-l", "locked.txt", "pwad.wad"},
                                                .dir = scratch_.dir.string(), .unprivileged = true});
  fs::permissions(scratch_ / "locked.txt", fs::perms::owner_all);
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_EQ(e.err, "tolvek: locked.txt: exists already; give --force to write the list over it, or another name\n");
  EXPECT_EQ(ReadFile(scratch_ / "locked.txt"), "theirs\n");
  e = Tool({"--clashes", "--force", "--base=base.wad", "-l", "list.txt", "pwad.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(ReadFile(scratch_ / "list.txt").value_or("").substr(0, 15), "TEXB1=TEXB1_A.\n");
  EXPECT_EQ(e.out, "");
}

// --json: the table on standard output, each clash with its proposal or the
// reason for none, and the list's entries; the list itself only in -l FILE.
TEST_F(Clashes, ToolGivesTheTableAsJson) {
  std::vector<Lump> pwad = TextureLumps({{"SKY1", 256, 128, {{"P1"}}}, {"WALL1", 64, 64, {{"P1"}}}});
  std::vector<Lump> base = TextureLumps({{"SKY1", 256, 256, {{"P1"}}}, {"WALL1", 64, 128, {{"P1"}}}});
  Append(pwad, MapLumps("MAP01", "wall1", "FLOOR"));
  WriteFile(scratch_ / "my\"pwad.wad", MakeWad(pwad));
  WriteFile(scratch_ / "base.wad", MakeWad(base));
  const nlohmann::json table = nlohmann::json::parse(R"({
    "format": "tolvek-clashes", "version": 1, "toolVersion": ")" TOLVEK_VERSION R"(", "ok": true,
    "pwad": "my\"pwad.wad", "bases": ["base.wad"],
    "clashes": [
      {"name": "SKY1", "kind": "texture", "why": "size 256x128, 256x256 in base.wad", "proposal": null,
       "reason": "engines choose the sky texture by map number from the built-in names SKY1 to SKY4, so vanilla engines need SKY1; engines that read MAPINFO take a renamed sky from the map's sky1"},
      {"name": "WALL1", "kind": "texture", "why": "size 64x64, 64x128 in base.wad", "proposal": "WALL1_A"}],
    "list": [{"old": "WALL1", "new": "WALL1_A"}, {"old": "wall1", "new": "WALL1_A"}], "warnings": []})");
  auto parsed = [](const std::string& out) {
    nlohmann::json doc;
    EXPECT_NO_THROW(doc = nlohmann::json::parse(out)) << out;
    EXPECT_EQ(schema_check::DocumentErrors(doc), std::vector<std::string>{});
    return doc;
  };
  child_process::Ending e = Tool({"--clashes", "--json", "--base=base.wad", "my\"pwad.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(parsed(e.out), table);
  EXPECT_TRUE(e.err.starts_with("tolvek: my\"pwad.wad: SKY1 (texture) is not proposed: engines choose")) << e.err;
  e = Tool({"--clashes", "--json", "--base=base.wad", "-l", "list.txt", "my\"pwad.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(parsed(e.out), table);
  EXPECT_EQ(ReadFile(scratch_ / "list.txt"), "WALL1=WALL1_A.\nwall1=WALL1_A.\n");
  // Nothing differs: an empty table.
  e = Tool({"--clashes", "--json", "--base=base.wad", "base.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(parsed(e.out), nlohmann::json::parse(R"({"format": "tolvek-clashes", "version": 1, "toolVersion": ")" TOLVEK_VERSION R"(", "ok": true,
                                                         "pwad": "base.wad", "bases": ["base.wad"], "clashes": [], "list": [], "warnings": []})"));
}

// TEXTURES definitions against TEXTURE1: the base's WALL1 is 64x128, of P1
// at 0,0 and P2 at 32,0. Each definition is set against it in both
// directions and against the same texture written in TEXTURES.
struct DefinitionCase {
  std::string what;
  std::string definition;  // the TEXTURES lump
  std::string why;         // the pwad's definition against the other; "" for no clash
  std::string reverse;     // the other against the pwad's
  bool ownP1 = false;      // the WAD of the definition carries a P1 of other bytes
};

const std::vector<DefinitionCase>& DefinitionCases() {
  static const std::vector<DefinitionCase> cases = {
      {"the same", "Texture \"WALL1\", 64, 128 { Patch \"P1\", 0, 0 Patch \"P2\", 32, 0 }", "", ""},
      {"lower case, bare", "texture wall1, 64, 128\n{\n  patch p1, 0, 0\n  patch p2, 32, +0\n}", "", ""},
      {"optional, unscaled", "WallTexture optional \"Wall1\", 64, 128 { XScale 1.0 Patch P1, 0, 0 Patch P2, 32, 0 { } }", "", ""},
      {"size", "Texture WALL1, 64, 64 { Patch P1, 0, 0 Patch P2, 32, 0 }", "size 64x64, 64x128 in base1.wad",
       "size 64x128, 64x64 in base1.wad"},
      {"offset", "Texture WALL1, 64, 128 { Patch P1, 0, 0 Patch P2, 32, -8 }", "patch 2 (P2) at 32,-8, at 32,0 in base1.wad",
       "patch 2 (P2) at 32,0, at 32,-8 in base1.wad"},
      {"patch", "Texture WALL1, 64, 128 { Patch P1, 0, 0 Patch \"p3\", 32, 0 }", "patch 2 is P3, P2 in base1.wad",
       "patch 2 is P2, P3 in base1.wad"},
      {"patches", "Texture WALL1, 64, 128 { Patch P1, 0, 0 }", "1 patches, 2 in base1.wad", "2 patches, 1 in base1.wad"},
      {"scale", "Texture WALL1, 64, 128 { YScale 2 Patch P1, 0, 0 Patch P2, 32, 0 }", "scale 1x2, 1x1 in base1.wad",
       "scale 1x1, 1x2 in base1.wad"},
      {"texture property", "Texture WALL1, 64, 128 { NoDecals Patch P1, 0, 0 Patch P2, 32, 0 }",
       "properties {nodecals}, {} in base1.wad", "properties {}, {nodecals} in base1.wad"},
      {"patch property", "Texture WALL1, 64, 128 { Patch P1, 0, 0 Patch P2, 32, 0 { FlipX } }",
       "patch 2 (P2) properties {flipx}, {} in base1.wad", "patch 2 (P2) properties {}, {flipx} in base1.wad"},
      {"patch bytes", "Texture WALL1, 64, 128 { Patch P1, 0, 0 Patch P2, 32, 0 }",
       "patch 1 (P1) has other bytes than in base1.wad", "patch 1 (P1) has other bytes than in base1.wad", true},
  };
  return cases;
}

std::vector<Lump> Patches(char p1) {
  return {{"P_START", ""}, {"P1", Graphic(p1)}, {"P2", Graphic('2')}, {"P3", Graphic('3')}, {"P_END", ""}};
}

TEST_F(Clashes, ComparesTexturesDefinitionsWithTextureOneAndTheirOwn) {
  const std::vector<Lump> texture1 = TextureLumps({{"WALL1", 64, 128, {{"P1"}, {"P2", 32, 0}}}});
  const std::string same = DefinitionCases()[0].definition;
  for (const DefinitionCase& c : DefinitionCases()) {
    // The texture's clash; a P1 of other bytes clashes too, and takes the name of the one texture that uses it.
    auto why = [&](const std::vector<Lump>& pwad, const std::vector<Lump>& base) {
      ::Clashes::Result r = FindIn(MakeWad(pwad), {MakeWad(base)});
      std::vector<std::string> rows;
      if (!c.why.empty()) rows.push_back("WALL1 texture: WALL1_A");
      if (c.ownP1) rows.push_back("P1 patch: WALL1_A");
      EXPECT_EQ(Table(r), rows) << c.what;
      return r.clashes.empty() || r.clashes[0].kind != ::Clashes::Kind::texture ? std::string() : r.clashes[0].why;
    };
    std::vector<Lump> defined{{"TEXTURES", c.definition}}, plain = texture1, both{{"TEXTURES", same}};
    Append(defined, Patches(c.ownP1 ? 'x' : '1'));
    Append(plain, Patches(c.ownP1 ? 'x' : '1'));
    Append(both, Patches('1'));
    std::vector<Lump> base = texture1;
    Append(base, Patches('1'));
    EXPECT_EQ(why(defined, base), c.why) << c.what << ": TEXTURES against TEXTURE1";
    EXPECT_EQ(why(defined, both), c.why) << c.what << ": TEXTURES against TEXTURES";
    std::vector<Lump> reverseBase{{"TEXTURES", c.definition}};
    Append(reverseBase, Patches('1'));
    EXPECT_EQ(why(plain, reverseBase), c.reverse) << c.what << ": TEXTURE1 against TEXTURES";
  }
}

// A WAD's TEXTURES definition is the one in force over its TEXTURE1 texture of
// the name, and its last definition of a name over the ones before.
TEST_F(Clashes, TexturesIsInForceOverTextureOne) {
  std::vector<Lump> base = TextureLumps({{"WALL1", 64, 128, {{"P1"}}}, {"WALL2", 64, 128, {{"P1"}}}});
  Append(base, Patches('1'));
  std::vector<Lump> pwad = TextureLumps({{"WALL1", 64, 128, {{"P1"}}}, {"WALL2", 64, 64, {{"P1"}}}});
  pwad.push_back({"TEXTURES", "Texture WALL1, 64, 64 { Patch P1, 0, 0 }\nTexture WALL2, 64, 64 { Patch P1, 0, 0 }\n"});
  pwad.push_back({"TEXTURES", "Texture WALL2, 64, 128 { Patch P1, 0, 0 }\n"});
  ::Clashes::Result r = FindIn(MakeWad(pwad), {MakeWad(base)});
  EXPECT_EQ(Table(r), std::vector<std::string>{"WALL1 texture: WALL1_A"});
  ASSERT_EQ(r.clashes.size(), 1u);
  EXPECT_EQ(r.clashes[0].why, "size 64x64, 64x128 in base1.wad");
  // The same in the base: its TEXTURES is the texture the pwad's is set against.
  base.push_back({"TEXTURES", "Texture WALL1, 64, 64 { Patch P1, 0, 0 }\nTexture WALL2, 64, 64 { Patch P1, 0, 0 }\n"});
  EXPECT_EQ(Table(FindIn(MakeWad(pwad), {MakeWad(base)})), std::vector<std::string>{"WALL2 texture: WALL2_A"});
}

// Flats that TEXTURES defines: a definition against a definition as
// textures are compared, against a flat lump always a clash.
TEST_F(Clashes, ComparesTexturesFlats) {
  const Lump flatDef{"TEXTURES", "Flat \"floor1\", 64, 64 { Patch P1, 0, 0 }\n"};
  const std::vector<Lump> flatLump{{"F_START", ""}, {"FLOOR1", Graphic('f', 4096)}, {"F_END", ""}};
  struct Case {
    std::string what;
    std::vector<Lump> pwad, base;
    std::string row, why;
  };
  const std::vector<Case> cases = {
      {"definition, lump", {flatDef}, flatLump, "FLOOR1 flat: FLOOR1_A", "defined in TEXTURES, a flat lump in base1.wad"},
      {"lump, definition", flatLump, {flatDef}, "FLOOR1 flat: FLOOR1_A", "a flat lump, defined in TEXTURES in base1.wad"},
      {"the same definitions", {flatDef}, {{"TEXTURES", "flat FLOOR1, 64, 64 { patch \"P1\", 0, 0 }"}}, "", ""},
      {"other definitions", {flatDef}, {{"TEXTURES", "Flat FLOOR1, 64, 64 { Patch P1, 0, 0 { Rotate 90 } }"}},
       "FLOOR1 flat: FLOOR1_A", "patch 1 (P1) properties {}, {rotate 90} in base1.wad"},
      // The pwad's definition is in force over its own lump, which is like the base's.
      {"a lump and a definition", {flatLump[0], flatLump[1], flatLump[2], flatDef}, flatLump, "FLOOR1 flat: FLOOR1_A",
       "defined in TEXTURES, a flat lump in base1.wad"},
  };
  for (const Case& c : cases) {
    std::vector<Lump> pwad = c.pwad, base = c.base;
    Append(base, Patches('1'));
    ::Clashes::Result r = FindIn(MakeWad(pwad), {MakeWad(base)});
    EXPECT_EQ(Table(r), c.row.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.row}) << c.what;
    EXPECT_EQ(r.clashes.empty() ? "" : r.clashes[0].why, c.why) << c.what;
  }
}

// A patch that only a renamed TEXTURES texture uses follows its name, as one of TEXTURE1 does.
TEST_F(Clashes, APatchOfOneTexturesTextureTakesItsName) {
  std::vector<Lump> base = TextureLumps({{"WALL1", 64, 128, {{"P1"}}}, {"WALL2", 64, 128, {{"P2"}}}});
  Append(base, Patches('1'));
  std::vector<Lump> pwad{{"TEXTURES", "Texture WALL1, 64, 64 { Patch P1, 0, 0 }\n"
                                      "Texture WALL2, 64, 128 { Patch P2, 0, 0 }\nFlat F2, 64, 64 { Patch P2, 0, 0 }\n"}};
  pwad.push_back({"P1", Graphic('x')});
  pwad.push_back({"P2", Graphic('y')});
  EXPECT_EQ(Table(FindIn(MakeWad(pwad), {MakeWad(base)})),
            (std::vector<std::string>{"WALL1 texture: WALL1_A", "WALL2 texture: WALL2_A", "P1 patch: WALL1_A",
                                      "P2 patch: P2_A"}));
}

// A TEXTURES lump that does not parse is told, with its lump's name and line,
// and the search goes on without it: the other lumps' clashes are found.
TEST_F(Clashes, GoesOnWithoutATexturesLumpThatDoesNotParse) {
  std::vector<Lump> pwad = TextureLumps({{"WALL1", 64, 64, {{"P1"}}}});
  std::vector<Lump> base = TextureLumps({{"WALL1", 64, 128, {{"P1"}}}, {"WALL2", 64, 128, {{"P1"}}}});
  pwad.push_back({"TEXTURES", "Texture WALL2, 64, 64 { Patch P1, 0, 0 }\n\nTexture WALL3, 64 { }\n"});
  Append(pwad, std::vector<Lump>{{"MAP01", ""}, {"TEXTMAP", "sidedef { texturetop = \"A\" }"}, {"ENDMAP", ""}});
  ::Clashes::Result r = FindIn(MakeWad(pwad), {MakeWad(base)});
  EXPECT_EQ(Table(r), std::vector<std::string>{"WALL1 texture: WALL1_A"});
  EXPECT_EQ(sources_.back().problems,
            (std::vector<std::string>{
                "TEXTURES, line 3: \",\" expected after the width of Texture \"WALL3\", not \"{\"; the search goes on "
                "without it: its definitions are not compared, and a proposal may take a name it gives; correct it and run again",
                "MAP01/TEXTMAP, line 1: \";\" expected after the value of \"texturetop\", not \"}\"; the search goes on "
                "without it: a proposal may take a name it gives; correct it and run again"}));
  EXPECT_TRUE(sources_.back().textDefinitions.empty());
  EXPECT_TRUE(sources_[0].problems.empty());

  WriteFile(scratch_ / "pwad.wad", MakeWad(pwad));
  WriteFile(scratch_ / "base.wad", MakeWad(base));
  child_process::Ending e = Tool({"--clashes", "--base=base.wad", "pwad.wad"});
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(e.out, "WALL1=WALL1_A.\n");
  EXPECT_EQ(e.err, "tolvek: pwad.wad: warning: " + sources_.back().problems[0] + "\ntolvek: pwad.wad: warning: " +
                       sources_.back().problems[1] + "\ntolvek: pwad.wad: 1 clash with the bases: 1 proposed, 0 not\n");
  e = Tool({"--clashes", "--json", "--base=base.wad", "pwad.wad"});
  EXPECT_EQ(e.exitCode, 0);
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(e.out)) << e.out;
  EXPECT_EQ(schema_check::DocumentErrors(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["warnings"], nlohmann::json::parse(nlohmann::json::array({{{"file", "pwad.wad"}, {"text", sources_.back().problems[0]}},
                                                                          {{"file", "pwad.wad"}, {"text", sources_.back().problems[1]}}})
                                                       .dump()));
}

// A UDMF pwad whose TEXTURES redefines the base's textures and flat: the list
// the tool proposes, applied with the kinds it was made for, renames the
// definitions and the map's names, and the result clashes no more.
TEST_F(Clashes, ToolRenamesTexturesDefinitionsAndTheResultHasNoClashLeft) {
  std::vector<Lump> base = TextureLumps({{"WALL1", 64, 128, {{"P1"}, {"P2", 32, 0}}}, {"WALL2", 64, 128, {{"P2"}}},
                                         {"SAME", 64, 128, {{"P2"}}}});
  Append(base, std::vector<Lump>{{"F_START", ""}, {"FLOOR1", Graphic('f', 4096)}, {"F_END", ""}});
  Append(base, Patches('1'));
  std::vector<Lump> pwad{{"MAP01", ""},
                         {"TEXTMAP", "namespace = \"zdoom\";\nsidedef { sector = 0; texturemiddle = \"wall1\"; texturetop = \"WALL2\"; "
                                     "texturebottom = \"SAME\"; }\nsector { texturefloor = \"Floor1\"; textureceiling = \"FLOOR1\"; }\n"},
                         {"ENDMAP", ""},
                         {"TEXTURES", "texture \"wall1\", 64, 128 { Patch P1, 0, 0 Patch P2, 32, 8 }\n"
                                      "WallTexture WALL2, 64, 128 { XScale 2 Patch P2, 0, 0 }\n"
                                      "Texture SAME, 64, 128 { Patch P2, 0, 0 }\n"
                                      "Flat Floor1, 64, 64 { Patch P1, 0, 0 }\n"}};
  WriteFile(scratch_ / "pwad.wad", MakeWad(pwad));
  WriteFile(scratch_ / "base.wad", MakeWad(base));
  child_process::Ending e = Tool({"--clashes", "--base=base.wad", "-l", "list.txt", "pwad.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.err, "tolvek: pwad.wad: 3 clashes with the bases: 3 proposed, 0 not; the list is in list.txt\n");
  EXPECT_EQ(ReadFile(scratch_ / "list.txt"), "WALL1=WALL1_A.\nWALL2=WALL2_A.\nFLOOR1=FLOOR1_A.\n");
  e = Tool({"--clashes", "--json", "--base=base.wad", "pwad.wad"});
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(e.out)) << e.out;
  EXPECT_EQ(schema_check::DocumentErrors(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["clashes"], nlohmann::json::parse(R"([
      {"name": "WALL1", "kind": "texture", "why": "patch 2 (P2) at 32,8, at 32,0 in base.wad", "proposal": "WALL1_A"},
      {"name": "WALL2", "kind": "texture", "why": "scale 2x1, 1x1 in base.wad", "proposal": "WALL2_A"},
      {"name": "FLOOR1", "kind": "flat", "why": "defined in TEXTURES, a flat lump in base.wad", "proposal": "FLOOR1_A"}])"));

  e = Tool({"--only=textures,flats,patches", "--strict", "--base=base.wad", "-q", "-l", "list.txt", "pwad.wad", "new.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  const std::string renamed = ReadFile(scratch_ / "new.wad").value_or("");
  EXPECT_NE(renamed.find("texture \"WALL1_A\", 64, 128"), std::string::npos);
  EXPECT_NE(renamed.find("WallTexture WALL2_A, 64, 128"), std::string::npos);
  EXPECT_NE(renamed.find("Flat FLOOR1_A, 64, 64"), std::string::npos);
  EXPECT_NE(renamed.find("texturemiddle = \"WALL1_A\"; texturetop = \"WALL2_A\"; texturebottom = \"SAME\""), std::string::npos);
  EXPECT_NE(renamed.find("texturefloor = \"FLOOR1_A\"; textureceiling = \"FLOOR1_A\""), std::string::npos);
  e = Tool({"--clashes", "--base=base.wad", "new.wad"});
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.err, "tolvek: new.wad: 0 clashes with the bases: 0 proposed, 0 not\n");
}

TEST_F(Clashes, ToolOnFreedoom) {
  const std::string freedoom1 = "/usr/share/games/doom/freedoom1.wad", freedoom2 = "/usr/share/games/doom/freedoom2.wad";
  if (!ReadFile(freedoom1) || !ReadFile(freedoom2)) GTEST_SKIP() << "the freedoom package is not installed";
  child_process::Ending e = Tool({"--clashes", "--base=" + freedoom2, "-l", "list.txt", freedoom1});
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(ReadFile(scratch_ / "list.txt"), "BRNPOIS=BRNPOI_A.\nSTEP1=STEP1_A.\nSTEP2=STEP2_A.\nSTEP3=STEP3_A.\nSTEP5=STEP5_A.\n"
                                             "BIGDOOR7=BIGDO7_A.\nNUKEPOIS=NUKEPO_A.\nSHAWN1=SHAWN1_A.\n");
  // Every other differing texture is explained, one line each: the skies and the built-in switches.
  std::vector<std::string> explained;
  for (std::size_t at = 0; (at = e.err.find(" is not proposed: ", at)) != std::string::npos; ++at)
    explained.push_back(e.err.substr(e.err.rfind(": ", at - 1) + 2, at - e.err.rfind(": ", at - 1) - 2));
  EXPECT_EQ(explained, (std::vector<std::string>{"SKY1 (texture)", "SW1BRN1 (texture)", "SW1STARG (texture)",
                                                 "SW1STON2 (texture)", "SW1STONE (texture)", "SW2BRN1 (texture)",
                                                 "SW2STARG (texture)", "SW2STON2 (texture)", "SW2STONE (texture)",
                                                 "SKY2 (texture)", "SKY3 (texture)"}));
  // Loaded over freedoom2, freedoom1's TEXTURE1 is the one in force, so
  // freedoom2's own maps lose the textures it renames: the checks of the rename
  // against that base say so for each, and for nothing of freedoom1's own.
  e = Tool({"--only=textures", "--strict", "--base=" + freedoom2, "-q", "-l", "list.txt", freedoom1, "renamed.wad"});
  EXPECT_EQ(e.exitCode, 1);
  std::size_t warnings = 0;
  for (std::size_t at = 0; (at = e.err.find(": warning: ", at)) != std::string::npos; ++at, ++warnings)
    EXPECT_NE(e.err.substr(at, e.err.find('\n', at) - at).find(", named by " + freedoom2 + " MAP"), std::string::npos)
        << e.err.substr(at, e.err.find('\n', at) - at);
  EXPECT_EQ(warnings, 8u) << e.err;
  // Without that base, nothing the rename brings in.
  e = Tool({"--only=textures", "--strict", "-q", "-l", "list.txt", freedoom1, "renamed.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  e = Tool({"--clashes", "--only=textures", "--base=" + freedoom2, "renamed.wad"});
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(e.out, "");
}

}  // namespace
}  // namespace clashes_test
