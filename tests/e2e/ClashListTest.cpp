// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the tool's --clashes run as a user runs it: the list on standard
// output or in -l FILE, applied with the tool, and a second run on the result
// that proposes nothing; odd names, the JSON table, and freedoom.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ClashesFixture.h"
#include "SchemaCheck.h"
#include "TestFiles.h"
#include "WadBuilder.h"

namespace clash_list_test {
namespace {

using namespace clashes_fixture;
using test_files::Bytes;
using test_files::ReadFile;
using wad_builder::PlacedTexture;

class ClashList : public ClashesFixture {};

TEST_F(ClashList, WritesTheListAndTheResultHasNoClashLeft) {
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
  // -q leaves out nothing here: the summary is all there is besides the list.
  e = Tool({"-q", "--force", "--clashes", "--base=base.wad", "-l", "list.txt", "pwad.wad"});
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(e.err, "tolvek: pwad.wad: 10 clashes with the bases: 10 proposed, 0 not; the list is in list.txt\n");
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
TEST_F(ClashList, RoundTripsOddNames) {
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

TEST_F(ClashList, NeverWritesTheListOverAFileUnasked) {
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
TEST_F(ClashList, GivesTheTableAsJson) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows allows no '\"' in a file name, and the pwad's name holds one";
#endif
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

// A UDMF pwad whose TEXTURES redefines the base's textures and flat: the list
// the tool proposes, applied with the kinds it was made for, renames the
// definitions and the map's names, and the result clashes no more.
TEST_F(ClashList, RenamesTexturesDefinitionsAndTheResultHasNoClashLeft) {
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

// Packs to be merged over one base, each with a map of its own: WALL1
// differs from the base's in every pack (alike in packa and packb), STARTX
// and MYFLAT differ from pack to pack (packc's MYFLAT is packb's), SHARED is
// the base's and COMMON the same in every pack.
struct Pack {
  std::string file;
  int wall1Width, startxWidth;
  char myflat;
};
const Pack packA{"packa.wad", 64, 64, 'a'}, packB{"packb.wad", 64, 128, 'b'}, packC{"packc.wad", 128, 256, 'b'};

Bytes PackWad(const Pack& p, const std::string& map) {
  std::vector<Lump> lumps = TextureLumps({{"WALL1", p.wall1Width, 64, {{"P1"}}}, {"STARTX", p.startxWidth, 64, {{"P1"}}},
                                          {"SHARED", 64, 128, {{"P1"}}}, {"COMMON", 32, 32, {{"P1"}}}});
  Append(lumps, std::vector<Lump>{{"F_START", ""}, {"MYFLAT", Graphic(p.myflat, 4096)}, {"F_END", ""},
                                  {map, ""}, {"THINGS", Bytes(10, '\0')},
                                  {"SIDEDEFS", wad_builder::Sidedef("WALL1", "STARTX", "COMMON") + wad_builder::Sidedef("SHARED", "-", "-")},
                                  {"SECTORS", wad_builder::Sector("MYFLAT", "FLOOR1")}});
  return MakeWad(lumps);
}

Bytes PackBase() {
  std::vector<Lump> lumps = TextureLumps({{"WALL1", 64, 128, {{"P1"}}}, {"SHARED", 64, 128, {{"P1"}}}});
  Append(lumps, Patches('1'));
  Append(lumps, std::vector<Lump>{{"F_START", ""}, {"FLOOR1", Graphic('f', 4096)}, {"F_END", ""}});
  return MakeWad(lumps);
}

// The names a list gives, in its order.
std::vector<std::string> NewNames(const std::string& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; (at = list.find('=', at)) != std::string::npos; ++at)
    names.push_back(list.substr(at + 1, list.find(".\n", at) - at - 1));
  return names;
}

// The base and packa and packb, in the scratch folder.
void WritePacks(const test_files::Scratch& scratch) {
  WriteFile(scratch / "base.wad", PackBase());
  WriteFile(scratch / "packa.wad", PackWad(packA, "MAP01"));
  WriteFile(scratch / "packb.wad", PackWad(packB, "MAP02"));
}

// One run over two or three packs resolves each clash once, in the first
// pack's favour; applied with --fields-only, the lists leave nothing for a
// second run over the renamed packs to propose.
TEST_F(ClashList, SeveralPacksInOneRun) {
  struct Case {
    std::vector<Pack> packs;
    std::vector<std::string> lists;
  };
  const std::vector<Case> cases{
      {{packA, packB}, {"WALL1=WALL1_A.\n", "WALL1=WALL1_A.\nSTARTX=STARTX_A.\nMYFLAT=MYFLAT_A.\n"}},
      // packc's MYFLAT is packb's renamed one: one resource, one new name.
      {{packA, packB, packC},
       {"WALL1=WALL1_A.\n", "WALL1=WALL1_A.\nSTARTX=STARTX_A.\nMYFLAT=MYFLAT_A.\n",
        "WALL1=WALL1_B.\nSTARTX=STARTX_B.\nMYFLAT=MYFLAT_A.\n"}},
      // The first named keeps its names, whichever it is.
      {{packB, packA}, {"WALL1=WALL1_A.\n", "WALL1=WALL1_A.\nSTARTX=STARTX_A.\nMYFLAT=MYFLAT_A.\n"}},
  };
  WriteFile(scratch_ / "base.wad", PackBase());
  for (const Case& c : cases) {
    std::string trace;
    for (const Pack& p : c.packs) trace += p.file + " ";
    SCOPED_TRACE(trace);
    std::filesystem::remove_all(scratch_ / "lists");
    std::filesystem::remove_all(scratch_ / "new");
    std::filesystem::create_directories(scratch_ / "lists");
    std::filesystem::create_directories(scratch_ / "new");
    std::vector<std::string> args{"--clashes", "--base=base.wad", "-l", "lists"}, renamed = args;
    renamed[3] = "new/lists";
    std::filesystem::create_directories(scratch_ / "new/lists");
    std::string err;
    for (std::size_t k = 0; k < c.packs.size(); ++k) {
      const std::string stem = c.packs[k].file.substr(0, 5);
      WriteFile(scratch_ / c.packs[k].file, PackWad(c.packs[k], "MAP0" + std::to_string(k + 1)));
      args.push_back(c.packs[k].file);
      renamed.push_back("new/" + c.packs[k].file);
      const std::size_t n = NewNames(c.lists[k]).size();
      err += "tolvek: " + c.packs[k].file + ": " + std::to_string(n) + (n == 1 ? " clash" : " clashes") +
             (k == 0 ? " with the bases: " : " with the bases and the pwads before it: ") + std::to_string(n) +
             " proposed, 0 not; the list is in lists/" + stem + ".dat\n";
    }
    child_process::Ending e = Tool(args);
    EXPECT_EQ(e.exitCode, 0) << e.err;
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, err);
    // A new name that two packs share names one resource; no base or pack defines one.
    std::vector<std::string> lists;
    for (std::size_t k = 0; k < c.packs.size(); ++k)
      lists.push_back(ReadFile(scratch_ / "lists" / (c.packs[k].file.substr(0, 5) + ".dat")).value_or("absent"));
    EXPECT_EQ(lists, c.lists);

    for (std::size_t k = 0; k < c.packs.size(); ++k) {
      e = Tool({"--fields-only", "--strict", "--base=base.wad", "-q", "-l", "lists/" + c.packs[k].file.substr(0, 5) + ".dat",
                c.packs[k].file, "new/" + c.packs[k].file});
      EXPECT_EQ(e.exitCode, 0) << e.err;
      // The map names the new names: each pack's own textures and flat stay its own.
      const std::string wad = ReadFile(scratch_ / "new" / c.packs[k].file).value_or("");
      for (const std::string& name : NewNames(lists[k]))
        EXPECT_NE(wad.find(wad_builder::Field(name)), std::string::npos) << name;
    }
    e = Tool(renamed);
    EXPECT_EQ(e.exitCode, 0) << e.err;
    for (const Pack& p : c.packs) {
      EXPECT_EQ(ReadFile(scratch_ / "new/lists" / (p.file.substr(0, 5) + ".dat")), "") << p.file;
      EXPECT_NE(e.err.find("tolvek: new/" + p.file + ": 0 clashes with the bases"), std::string::npos) << e.err;
    }
  }
}

// Two packs over freedoom2.wad, each with a map of its own, that redefine
// one of its textures alike and one texture of their own each their way.
TEST_F(ClashList, SeveralPacksOverFreedoom) {
  const std::string freedoom2 = "/usr/share/games/doom/freedoom2.wad";
  if (!ReadFile(freedoom2)) GTEST_SKIP() << "the freedoom package is not installed";
  auto pack = [](int width, const std::string& map) {
    std::vector<Lump> lumps = TextureLumps({{"STARTAN3", 64, 64, {{"RW22_1"}}}, {"PACKTEX", width, 64, {{"RW22_1"}}}});
    Append(lumps, std::vector<Lump>{{map, ""}, {"THINGS", Bytes(10, '\0')},
                                    {"SIDEDEFS", wad_builder::Sidedef("STARTAN3", "PACKTEX", "-")},
                                    {"SECTORS", wad_builder::Sector("FLOOR0_1", "CEIL3_5")}});
    return MakeWad(lumps);
  };
  WriteFile(scratch_ / "packa.wad", pack(64, "MAP01"));
  WriteFile(scratch_ / "packb.wad", pack(128, "MAP02"));
  std::filesystem::create_directories(scratch_ / "lists");
  std::filesystem::create_directories(scratch_ / "new/lists");
  child_process::Ending e = Tool({"--clashes", "--base=" + freedoom2, "-l", "lists", "packa.wad", "packb.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(ReadFile(scratch_ / "lists/packa.dat"), "STARTAN3=START3_A.\n");
  EXPECT_EQ(ReadFile(scratch_ / "lists/packb.dat"), "STARTAN3=START3_A.\nPACKTEX=PACKTE_A.\n");
  for (const char* p : {"packa", "packb"}) {
    // (A pack's own TEXTURE1 is the list in force: the base's maps lose what
    // it renames, which the checks against that base would tell.)
    e = Tool({"--fields-only", "--strict", "-q", "-l", "lists/" + std::string(p) + ".dat",
              std::string(p) + ".wad", "new/" + std::string(p) + ".wad"});
    EXPECT_EQ(e.exitCode, 0) << e.err;
  }
  e = Tool({"--clashes", "--base=" + freedoom2, "-l", "new/lists", "new/packa.wad", "new/packb.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(ReadFile(scratch_ / "new/lists/packa.dat"), "");
  EXPECT_EQ(ReadFile(scratch_ / "new/lists/packb.dat"), "");
}

// The lists' places are all checked before one is written: two pwads that
// would give one list name, a folder that is not there, a list that exists
// without --force; each leaves every list as it was.
TEST_F(ClashList, SeveralPacksWriteNothingWhenAListCannotBeWritten) {
  WritePacks(scratch_);
  std::filesystem::create_directories(scratch_ / "sub");
  std::filesystem::create_directories(scratch_ / "lists");
  WriteFile(scratch_ / "sub/packa.pk", PackWad(packB, "MAP02"));
  WriteFile(scratch_ / "lists/packb.dat", "mine\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases{
      {{"-l", "lists", "packa.wad", "sub/packa.pk"},
       "tolvek: sub/packa.pk: gives the list the same name as packa.wad (lists/packa.dat): rename one of them, or make "
       "their lists in two runs\n"},
      {{"-l", "missing", "packa.wad", "packb.wad"},
       "tolvek: missing: no such folder: make it first (mkdir), or give -l the folder for the lists\n"},
      {{"-l", "base.wad", "packa.wad", "packb.wad"},
       "tolvek: base.wad: is a file, not a folder: with several pwads, -l names the folder their lists go into\n"},
      {{"-l", "lists", "packa.wad", "packb.wad"},
       "tolvek: lists/packb.dat: exists already; give --force to write the list over it, or another name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args{"--clashes", "--base=base.wad"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    child_process::Ending e = Tool(args);
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "lists/packa.dat"));
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "missing"));
    EXPECT_EQ(ReadFile(scratch_ / "lists/packb.dat"), "mine\n");
  }
  // --force writes over it, and a folder given with its slash is the same folder.
  child_process::Ending e = Tool({"--clashes", "--force", "--base=base.wad", "-l", "lists/", "packa.wad", "packb.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(ReadFile(scratch_ / "lists/packa.dat"), "WALL1=WALL1_A.\n");
  EXPECT_EQ(ReadFile(scratch_ / "lists/packb.dat"), "WALL1=WALL1_A.\nSTARTX=STARTX_A.\nMYFLAT=MYFLAT_A.\n");
}

// A list that cannot be written, found only when it is written (a folder in
// its place, a link into a folder that is not there): no list of the run
// appears, whichever it is, and no temporary file is left. Nor does any
// when more pwads are named than one run writes lists for together.
TEST_F(ClashList, SeveralPacksListsAppearOnlyWhenAllAreWritten) {
  WritePacks(scratch_);
  WriteFile(scratch_ / "packc.wad", PackWad(packC, "MAP03"));
  struct Case {
    std::string blocked;  // the list in the way
    bool link;            // a link into a missing folder, else a folder
    std::string err;
  };
  const std::vector<Case> cases{
      {"packc", false, "tolvek: lists/packc.dat: Is a directory\n"},
      {"packa", false, "tolvek: lists/packa.dat: Is a directory\n"},
      {"packb", true, "tolvek: lists/packb.dat: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    std::filesystem::remove_all(scratch_ / "lists");
    std::filesystem::create_directories(scratch_ / "lists");
    const std::filesystem::path blocked = scratch_ / "lists" / (c.blocked + ".dat");
    if (c.link) std::filesystem::create_symlink("../nowhere/" + c.blocked + ".dat", blocked);
    else std::filesystem::create_directories(blocked);
    child_process::Ending e =
        Tool({"--clashes", "--force", "--base=base.wad", "-l", "lists", "packa.wad", "packb.wad", "packc.wad"});
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, c.err);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_ / "lists"))
      if (entry.path() != blocked) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_EQ(test_files::Temporaries(scratch_.dir), std::vector<std::string>{});
  }
  std::filesystem::remove_all(scratch_ / "lists");
  std::filesystem::create_directories(scratch_ / "lists");
  std::vector<std::string> args{"--clashes", "--base=base.wad", "-l", "lists"};
  for (int k = 0; k < 65; ++k) {
    const std::string name = "p" + std::to_string(k) + ".wad";
    WriteFile(scratch_ / name, PackWad(packA, "MAP01"));
    args.push_back(name);
  }
  child_process::Ending e = Tool(args);
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_EQ(e.err, "tolvek: lists: 65 lists are more than the 64 that one run writes together; compare the packs in two "
                   "runs\n");
  EXPECT_TRUE(std::filesystem::is_empty(scratch_ / "lists"));
  args.pop_back();
  e = Tool(args);
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(ReadFile(scratch_ / "lists/p63.dat"), "WALL1=WALL1_A.\n");
}

// --json over several pwads: one document, each pwad with its list's file,
// its clashes and its entries; the one-pwad document keeps its form.
TEST_F(ClashList, SeveralPacksAsJson) {
  WritePacks(scratch_);
  child_process::Ending e = Tool({"--clashes", "--json", "--base=base.wad", "packa.wad", "packb.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(e.out)) << e.out;
  EXPECT_EQ(schema_check::DocumentErrors(doc), std::vector<std::string>{});
  EXPECT_EQ(doc, nlohmann::json::parse(R"({
    "format": "tolvek-clashes", "version": 1, "toolVersion": ")" TOLVEK_VERSION R"(",
    "pwads": [
      {"pwad": "packa.wad", "listFile": null,
       "clashes": [{"name": "WALL1", "kind": "texture", "why": "size 64x64, 64x128 in base.wad", "proposal": "WALL1_A"}],
       "list": [{"old": "WALL1", "new": "WALL1_A"}]},
      {"pwad": "packb.wad", "listFile": null,
       "clashes": [{"name": "WALL1", "kind": "texture", "why": "size 64x64, 64x128 in base.wad", "proposal": "WALL1_A"},
                   {"name": "STARTX", "kind": "texture", "why": "size 128x64, 64x64 in packa.wad", "proposal": "STARTX_A"},
                   {"name": "MYFLAT", "kind": "flat", "why": "other bytes than in packa.wad", "proposal": "MYFLAT_A"}],
       "list": [{"old": "WALL1", "new": "WALL1_A"}, {"old": "STARTX", "new": "STARTX_A"}, {"old": "MYFLAT", "new": "MYFLAT_A"}]}],
    "bases": ["base.wad"], "warnings": [], "ok": true})"));
  std::filesystem::create_directories(scratch_ / "lists");
  e = Tool({"--clashes", "--json", "--base=base.wad", "-l", "lists", "packa.wad", "packb.wad"});
  ASSERT_NO_THROW(doc = nlohmann::json::parse(e.out)) << e.out;
  EXPECT_EQ(doc["pwads"][1]["listFile"], "lists/packb.dat");
  EXPECT_EQ(ReadFile(scratch_ / "lists/packb.dat"), "WALL1=WALL1_A.\nSTARTX=STARTX_A.\nMYFLAT=MYFLAT_A.\n");
}

// A flat stored as "RFLAT1", NUL, "8" (bytes after the NUL, which engines
// ignore) is proposed once, and the fields mode renames it in the directory
// and in every sector, whatever follows its NUL; blind mode, and a run that
// leaves flats alone, keep those fields byte for byte.
TEST_F(ClashList, ProposesAndRenamesANameWithBytesAfterItsNul) {
  const std::string junk("RFLAT1\0" "8", 8), other("RFLAT1\0x", 8);
  std::vector<Lump> base{{"F_START", ""}, {"RFLAT1", Graphic('B', 4096)}, {"F_END", ""}};
  std::vector<Lump> pwad{{"F_START", ""}, {junk, Graphic('p', 4096)}, {"F_END", ""}, {"MAP01", ""},
                         {"THINGS", Bytes(10, '\0')},
                         {"SECTORS", wad_builder::Sector(junk, "RFLAT1") + wad_builder::Sector(other, junk) +
                                         wad_builder::Sector("FLOOR9", "FLOOR9")}};
  const Bytes original = MakeWad(pwad);
  WriteFile(scratch_ / "base.wad", MakeWad(base));
  WriteFile(scratch_ / "pwad.wad", original);
  child_process::Ending e = Tool({"--clashes", "--base=base.wad", "pwad.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.out, "RFLAT1=RFLAT1_A.\n");
  WriteFile(scratch_ / "list.txt", e.out);
  auto count = [](const Bytes& wad, const std::string& field) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = wad.find(field, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  struct Case {
    std::vector<std::string> mode;
    std::size_t renamed;  // fields that name RFLAT1_A
    std::string out;
  };
  const std::vector<Case> cases{
      {{"--fields-only"}, 5, "Replacing: RFLAT1 with: RFLAT1_A.....\nReplaced 5 Strings.\n"},
      {{"--only=flats"}, 5, "Replacing: RFLAT1 with: RFLAT1_A.....\nReplaced 5 Strings.\n"},
      {{"--only=textures"}, 0, "Replacing: RFLAT1 with: RFLAT1_A\nReplaced 0 Strings.\n"},
      {{}, 1, "Replacing: RFLAT1 with: RFLAT1_A.\nReplaced 1 Strings.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.empty() ? "blind" : c.mode[0]);
    std::vector<std::string> args = c.mode;
    for (const char* a : {"-l", "list.txt", "pwad.wad", "new.wad"}) args.push_back(a);
    e = Tool(args);
    EXPECT_EQ(e.exitCode, 0) << e.err;
    EXPECT_EQ(e.out, c.out);
    const Bytes renamed = ReadFile(scratch_ / "new.wad").value_or("");
    ASSERT_EQ(renamed.size(), original.size());
    EXPECT_EQ(count(renamed, wad_builder::Field("RFLAT1_A")), c.renamed);
    // Every other byte is the original's.
    Bytes back = renamed;
    for (std::size_t at = 0; (at = back.find(wad_builder::Field("RFLAT1_A"), at)) != std::string::npos; at += 8)
      back.replace(at, 8, original.substr(at, 8));
    EXPECT_EQ(back, original);
    if (c.renamed == 0) {
      EXPECT_EQ(renamed, original);
    }
  }
  // The renamed pwad clashes no more.
  e = Tool({"--fields-only", "-q", "-l", "list.txt", "pwad.wad", "new.wad"});
  e = Tool({"--clashes", "--base=base.wad", "new.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.out, "");
}

TEST_F(ClashList, OnFreedoom) {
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
  // Loaded over freedoom2, freedoom1's TEXTURE1 is the one in force, so the
  // rename against that base keeps freedoom2's definition of each texture it
  // renames under the old name, for freedoom2's own maps, and says so for
  // each: nothing else is warned of, and --strict passes.
  e = Tool({"--only=textures", "--strict", "--base=" + freedoom2, "-q", "-l", "list.txt", freedoom1, "renamed.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  std::size_t warnings = 0;
  for (std::size_t at = 0; (at = e.err.find(": warning: ", at)) != std::string::npos; ++at, ++warnings)
    EXPECT_NE(e.err.substr(at, e.err.find('\n', at) - at).find(": warning: keeps " + freedoom2 + "'s definition of the texture "),
              std::string::npos)
        << e.err.substr(at, e.err.find('\n', at) - at);
  EXPECT_EQ(warnings, 8u) << e.err;
  // The kept definitions are freedoom2's own: no clash with it is left.
  e = Tool({"--clashes", "--only=textures", "--base=" + freedoom2, "renamed.wad"});
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(e.out, "");
  // Without that base, nothing the rename brings in.
  e = Tool({"--only=textures", "--strict", "-q", "-l", "list.txt", freedoom1, "renamed.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  e = Tool({"--clashes", "--only=textures", "--base=" + freedoom2, "renamed.wad"});
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(e.out, "");
}

}  // namespace
}  // namespace clash_list_test
