// Tests of the clash finder: small pwads and bases built here, compared and
// given new names; then the tool's --clashes run on them and on freedoom.
#include "Clashes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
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
    "pwad": "my\"pwad.wad", "bases": ["base.wad"],
    "clashes": [
      {"name": "SKY1", "kind": "texture", "why": "size 256x128, 256x256 in base.wad", "proposal": null,
       "reason": "engines choose the sky texture by map number from the built-in names SKY1 to SKY4, so vanilla engines need SKY1; engines that read MAPINFO take a renamed sky from the map's sky1"},
      {"name": "WALL1", "kind": "texture", "why": "size 64x64, 64x128 in base.wad", "proposal": "WALL1_A"}],
    "list": [{"old": "WALL1", "new": "WALL1_A"}, {"old": "wall1", "new": "WALL1_A"}]})");
  auto parsed = [](const std::string& out) {
    nlohmann::json doc;
    EXPECT_NO_THROW(doc = nlohmann::json::parse(out)) << out;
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
  EXPECT_EQ(parsed(e.out), nlohmann::json::parse(R"({"pwad": "base.wad", "bases": ["base.wad"], "clashes": [], "list": []})"));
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
