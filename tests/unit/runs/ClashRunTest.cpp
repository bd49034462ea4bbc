// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the clash run as a user runs it (the built tool with --clashes):
// where the list goes and what the summary says, the refusals that leave
// every file as it was, and the JSON table, which tells what the list file
// and standard error tell.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"
#include "WadBuilder.h"

namespace clash_run_test {
namespace {

namespace fs = std::filesystem;
using namespace test_files;
using wad_builder::Lump;
using wad_builder::PlacedTexture;

Bytes MakeWad(const std::vector<PlacedTexture>& textures, const std::vector<Lump>& more = {}) {
  std::vector<Lump> lumps = wad_builder::TextureLumps(textures);
  lumps.insert(lumps.end(), more.begin(), more.end());
  return wad_builder::Build(lumps).bytes;
}

// The pwad and its base differ in two textures: WALL1 is proposed a new
// name, the sky SKY1 is not.
const Bytes pwad = MakeWad({{"SKY1", 256, 128, {{"P1"}}}, {"WALL1", 64, 64, {{"P1"}}}, {"WALL2", 64, 64, {{"P1"}}}});
const Bytes base = MakeWad({{"SKY1", 256, 256, {{"P1"}}}, {"WALL1", 64, 128, {{"P1"}}}});
const std::string list = "WALL1=WALL1_A.\n";
const std::string skyLine =
    "tolvek: pwad.wad: SKY1 (texture) is not proposed: engines choose the sky texture by map number from the "
    "built-in names SKY1 to SKY4, so vanilla engines need SKY1; engines that read MAPINFO take a renamed sky from "
    "the map's sky1\n";
const std::string summary = "tolvek: pwad.wad: 2 clashes with the bases: 1 proposed, 1 not";

class ClashRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.dir.empty());
    WriteFile(scratch_ / "pwad.wad", pwad);
    WriteFile(scratch_ / "base.wad", base);
  }

  child_process::Ending Tool(const std::vector<std::string>& args,
                             child_process::Output output = child_process::Output::pipe) {
    return child_process::RunProgram(TOLVEK_BINARY, {.args = args, .dir = scratch_.dir.string(), .output = output});
  }

  // The names in the scratch folder.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(scratch_.dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void ExpectWadsUntouched() {
    EXPECT_EQ(ReadFile(scratch_ / "pwad.wad"), pwad);
    EXPECT_EQ(ReadFile(scratch_ / "base.wad"), base);
    EXPECT_TRUE(Temporaries(scratch_.dir).empty());
  }

  Scratch scratch_{"clash-run"};
};

nlohmann::json Parsed(const std::string& out) {
  nlohmann::json doc;
  EXPECT_NO_THROW(doc = nlohmann::json::parse(out)) << out;
  return doc;
}

// The list goes to standard output, unless -l names a file (not "-", which
// is standard output); the summary on standard error counts the clashes and
// says where the list is, its name's odd bytes escaped.
TEST_F(ClashRun, TheListGoesWhereMinusLSaysAndTheSummaryTellsIt) {
  fs::create_directory(scratch_ / "sub");
  struct Case {
    const char* what;
    std::vector<std::string> args;  // before the pwad
    std::string out, err;
    std::string file;  // where the list is written, "" for none
  };
  const Case cases[] = {
      {"no -l", {}, list, skyLine + summary + "\n", ""},
      {"-l -", {"-l", "-"}, list, skyLine + summary + "\n", ""},
      {"-l FILE", {"-l", "list.txt"}, "", skyLine + summary + "; the list is in list.txt\n", "list.txt"},
      {"--list= in a folder", {"--list=sub/list.txt"}, "", skyLine + summary + "; the list is in sub/list.txt\n",
       "sub/list.txt"},
      {"a name with a tab", {"-l", "li\tst.txt"}, "", skyLine + summary + "; the list is in li\\tst.txt\n", "li\tst.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--clashes", "--base=base.wad"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("pwad.wad");
    const child_process::Ending e = Tool(args);
    EXPECT_EQ(e.exitCode, 0);
    EXPECT_EQ(e.out, c.out);
    EXPECT_EQ(e.err, c.err);
    std::vector<std::string> expected = {"base.wad", "pwad.wad", "sub"};
    if (!c.file.empty()) {
      EXPECT_EQ(ReadFile(scratch_ / c.file), list);
      if (c.file.find('/') == std::string::npos) expected.push_back(c.file);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected) << "nothing else is made, not even a file named \"-\"";
    ExpectWadsUntouched();
    if (!c.file.empty()) fs::remove(scratch_ / c.file);
  }
  // One clash is one; with none the list is empty, and an empty -l FILE is written all the same.
  WriteFile(scratch_ / "one.wad", MakeWad({{"WALL1", 64, 64, {{"P1"}}}}));
  child_process::Ending e = Tool({"--clashes", "--base=base.wad", "one.wad"});
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(e.out, list);
  EXPECT_EQ(e.err, "tolvek: one.wad: 1 clash with the bases: 1 proposed, 0 not\n");
  e = Tool({"--clashes", "--base=base.wad", "-l", "none.txt", "base.wad"});
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.err, "tolvek: base.wad: 0 clashes with the bases: 0 proposed, 0 not; the list is in none.txt\n");
  EXPECT_EQ(ReadFile(scratch_ / "none.txt"), "");
}

// Each refusal ends the run with 1 and one message, writes no list, and
// leaves every file as it was: an existing list (unless --force), a list
// named as a WAD of the run (by any name: a link too), a list in no folder,
// a WAD that cannot be read or is none, standard output that takes nothing.
TEST_F(ClashRun, RefusalsLeaveEveryFileAsItWas) {
  WriteFile(scratch_ / "list.txt", "mine\n");
  WriteFile(scratch_ / "text.txt", "no WAD\n");
  fs::create_directory(scratch_ / "folder");
  fs::create_symlink("base.wad", scratch_ / "link.txt");
  const std::vector<std::string> before = Names();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
    child_process::Output output = child_process::Output::pipe;
  };
  const Case cases[] = {
      {"an existing list",
       {"--clashes", "--base=base.wad", "-l", "list.txt", "pwad.wad"},
       skyLine + "tolvek: list.txt: exists already; give --force to write the list over it, or another name\n"},
      {"the pwad as the list, with --force",
       {"--clashes", "--force", "--base=base.wad", "-l", "pwad.wad", "pwad.wad"},
       skyLine + "tolvek: pwad.wad: is one of the WADs compared; give the list another name\n"},
      {"a link to the base as the list, with --force",
       {"--clashes", "--force", "--base=base.wad", "-l", "link.txt", "pwad.wad"},
       skyLine + "tolvek: link.txt: is one of the WADs compared; give the list another name\n"},
      {"a list in a folder that is not there",
       {"--clashes", "--base=base.wad", "-l", "nodir/list.txt", "pwad.wad"},
       skyLine + "tolvek: nodir/list.txt: No such file or directory\n"},
      {"a base that is not there",
       {"--clashes", "--base=gone.wad", "-l", "new.txt", "pwad.wad"},
       "tolvek: gone.wad: No such file or directory\n"},
      {"a folder as the base",
       {"--clashes", "--base=folder", "-l", "new.txt", "pwad.wad"},
       "tolvek: folder: Is a directory\n"},
      {"a pwad that is no WAD",
       {"--clashes", "--base=base.wad", "-l", "new.txt", "text.txt"},
       "tolvek: text.txt: not a WAD: no IWAD or PWAD header, or a directory that does not fit in the file\n"},
      {"standard output full",
       {"--clashes", "--base=base.wad", "pwad.wad"},
       skyLine + "tolvek: standard output: No space left on device\n",
       child_process::Output::full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const child_process::Ending e = Tool(c.args, c.output);
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, c.err);
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(ReadFile(scratch_ / "list.txt"), "mine\n");
    EXPECT_EQ(ReadFile(scratch_ / "text.txt"), "no WAD\n");
    ExpectWadsUntouched();
  }
  // --force writes over the list that is not a WAD of the run.
  const child_process::Ending e = Tool({"--clashes", "--force", "--base=base.wad", "-l", "list.txt", "pwad.wad"});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(ReadFile(scratch_ / "list.txt"), list);
  ExpectWadsUntouched();
}

// --json: one document on standard output and nothing else there, which
// tells what the other outputs tell: its list is the list file's entries, its
// proposals are as many as the summary counts, its warnings are those on
// standard error.
TEST_F(ClashRun, TheJsonTableTellsWhatTheListAndTheMessagesTell) {
  const Bytes broken = MakeWad({{"SKY1", 256, 128, {{"P1"}}}, {"WALL1", 64, 64, {{"P1"}}}, {"low", 64, 64, {{"P1"}}}},
                               {{"TEXTURES", "Texture \"X\", 64, 64 { Patch \"P1\", 0, 0 }\n}\n"}});
  WriteFile(scratch_ / "pwad.wad", broken);
  WriteFile(scratch_ / "base.wad",
            MakeWad({{"SKY1", 256, 256, {{"P1"}}}, {"WALL1", 64, 128, {{"P1"}}}, {"LOW", 64, 128, {{"P1"}}}}));
  for (const std::vector<std::string>& listArgs : {std::vector<std::string>{"-l", "list.txt"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(listArgs.empty() ? "no list file" : "a list file");
    std::vector<std::string> args = {"--clashes", "--json", "--base=base.wad"};
    args.insert(args.end(), listArgs.begin(), listArgs.end());
    args.push_back("pwad.wad");
    const child_process::Ending e = Tool(args);
    ASSERT_EQ(e.exitCode, 0) << e.err;
    const nlohmann::json doc = Parsed(e.out);
    EXPECT_EQ(doc["pwad"], "pwad.wad");
    EXPECT_EQ(doc["bases"], nlohmann::json::array({"base.wad"}));
    std::string entries;
    for (const nlohmann::json& entry : doc["list"])
      entries += entry["old"].get<std::string>() + "=" + entry["new"].get<std::string>() + ".\n";
    EXPECT_EQ(entries, "WALL1=WALL1_A.\nlow=LOW_A.\n");
    if (!listArgs.empty()) {
      EXPECT_EQ(ReadFile(scratch_ / "list.txt"), entries);
    }
    std::size_t proposed = 0;
    std::string notProposed;
    for (const nlohmann::json& clash : doc["clashes"]) {
      if (!clash["proposal"].is_null()) {
        ++proposed;
        EXPECT_FALSE(clash.contains("reason")) << clash;
      } else {
        notProposed += "tolvek: pwad.wad: " + clash["name"].get<std::string>() + " (" + clash["kind"].get<std::string>() +
                       ") is not proposed: " + clash["reason"].get<std::string>() + "\n";
      }
    }
    std::string warnings;
    for (const nlohmann::json& w : doc["warnings"])
      warnings += "tolvek: " + w["file"].get<std::string>() + ": warning: " + w["text"].get<std::string>() + "\n";
    EXPECT_EQ(doc["warnings"].size(), 1u);
    std::string counts = "tolvek: pwad.wad: " + std::to_string(doc["clashes"].size()) + " clashes with the bases: " +
                         std::to_string(proposed) + " proposed, " + std::to_string(doc["clashes"].size() - proposed) +
                         " not" + (listArgs.empty() ? "" : "; the list is in list.txt") + "\n";
    EXPECT_EQ(e.err, warnings + notProposed + counts);
    fs::remove(scratch_ / "list.txt");
  }
}

}  // namespace
}  // namespace clash_run_test
