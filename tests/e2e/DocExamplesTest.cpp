// SPDX-License-Identifier: GPL-2.0-or-later
// The examples of the README and of the manual page, run as they are
// written, so that they cannot drift from what the tool does: every shell
// example must succeed, and every session ("$ command" and what it prints)
// must print what it shows. In a session, a line "..." stands for any
// lines, and a line that ends in "..." for any line that begins so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"
#include "WadBuilder.h"
#include "ZipBuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace test_files;

const fs::path source = TOLVEK_SOURCE_DIR;
const fs::path binaries = fs::path(TOLVEK_BINARY).parent_path();
const fs::path freedoom = "/usr/share/games/doom";

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

struct Block {
  std::string info;                // "sh", or "" for a plain block
  std::vector<std::string> lines;
};

// The fenced blocks of a Markdown text.
std::vector<Block> FencedBlocks(const std::string& text) {
  std::vector<Block> blocks;
  bool inside = false;
  for (const std::string& line : LinesOf(text)) {
    if (line.starts_with("```")) {
      if (!inside) blocks.push_back({line.substr(3), {}});
      inside = !inside;
    } else if (inside) {
      blocks.back().lines.push_back(line);
    }
  }
  return blocks;
}

// The examples of the manual page: the lines of each .nf/.fi block of EXAMPLES, unescaped.
std::vector<Block> ManualExamples(const std::string& page) {
  std::vector<Block> blocks;
  bool examples = false, inside = false;
  for (std::string line : LinesOf(page)) {
    if (line.starts_with(".SH")) examples = line == ".SH EXAMPLES";
    if (!examples) continue;
    if (line == ".nf") {
      inside = true;
      blocks.push_back({"sh", {}});
    } else if (line == ".fi") {
      inside = false;
    } else if (inside && !line.starts_with(".")) {
      std::string plain;
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') plain += '-', ++i;
        else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'e') plain += '\\', ++i;
        else plain += line[i];
      }
      blocks.back().lines.push_back(plain);
    }
  }
  return blocks;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Runs a shell script in dir, with the built tool first on PATH: its exit
// code and all it wrote. Its temporary folders (sample/try makes one) stay in dir.
child_process::Ending Shell(const fs::path& dir, const std::string& script) {
  const char* path = std::getenv("PATH");
  return child_process::RunProgram(
      "/bin/sh", {.args = {"-ec", script + "\n"},
                  .dir = dir.string(),
                  .extraEnv = {"PATH=" + binaries.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                               "TMPDIR=" + dir.string()}});
}

// Whether the output matches the lines a session shows for it.
bool Matches(const std::vector<std::string>& shown, std::size_t s, const std::vector<std::string>& got, std::size_t g) {
  if (s == shown.size()) return g == got.size();
  const std::string& want = shown[s];
  if (want == "...") {
    for (std::size_t k = g; k <= got.size(); ++k)
      if (Matches(shown, s + 1, got, k)) return true;
    return false;
  }
  if (g == got.size()) return false;
  bool same = want.ends_with("...") ? got[g].starts_with(want.substr(0, want.size() - 3)) : got[g] == want;
  return same && Matches(shown, s + 1, got, g + 1);
}

// A map-only pwad whose walls and floors use names that freedoom2.wad defines.
void MakeMap(const fs::path& dir) {
  WriteFile(dir / "mymap.wad", wad_builder::Build({{"MAP01", ""},
                                                   {"SIDEDEFS", wad_builder::Sidedef("STARTAN3", "-", "STARTAN3")},
                                                   {"SECTORS", wad_builder::Sector("FLOOR0_1", "CEIL3_5")}})
                                   .bytes);
}

// The PK3 of the README's archive session, and its list.
void MakeArchive(const fs::path& dir) {
  const std::string map = wad_builder::Build({{"MAP01", ""},
                                              {"TEXTMAP", "namespace = \"zdoom\";\nsidedef { sector = 0; texturemiddle = "
                                                          "\"STARTAN3\"; }\nsector { texturefloor = \"FLOOR0_1\"; "
                                                          "textureceiling = \"CEIL3_5\"; }\n"},
                                              {"ENDMAP", ""}})
                              .bytes;
  WriteFile(dir / "mod.pk3", zip_builder::Build({{{"textures/startan3.png", "PNG pixels"},
                                                  {"flats/floor0_1.png", "PNG pixels"},
                                                  {"TEXTURES.txt", "Texture \"STARTAN3\", 64, 128 { Patch \"STARTAN3\", 0, 0 }\n"},
                                                  {"maps/MAP01.wad", map},
                                                  {"sprites/possa1.png", "PNG pixels"}}}));
  WriteFile(dir / "rename.txt", "STARTAN3=BRICK7.\nFLOOR0_1=GRASS1.\n");
}

class DocExamples : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(freedoom / "freedoom1.wad") || !fs::exists(freedoom / "freedoom2.wad"))
      GTEST_SKIP() << "the examples use Debian's freedoom WADs";
  }

  // Every shell example of blocks succeeds, in order, in one fresh folder.
  static void RunShellExamples(const std::vector<Block>& blocks, const char* what) {
    Scratch scratch("tolvek-examples");
    MakeMap(scratch.dir);
    int run = 0;
    for (const Block& b : blocks) {
      if (b.info != "sh") continue;
      const std::string script = Joined(b.lines);
      // The first command of the README installs and builds: the test command does that.
      if (script.find("apt-get") != std::string::npos) continue;
      SCOPED_TRACE(std::string(what) + ":\n" + script);
      child_process::Ending e = Shell(scratch.dir, script);
      EXPECT_EQ(e.exitCode, 0) << e.out << e.err;
      ++run;
    }
    EXPECT_GE(run, 4) << what;
  }
};

TEST_F(DocExamples, ReadmeShellExamplesSucceed) {
  std::ifstream in(source / "README.md");
  std::stringstream text;
  text << in.rdbuf();
  RunShellExamples(FencedBlocks(text.str()), "README.md");
}

TEST_F(DocExamples, ManualPageExamplesSucceed) {
  std::ifstream in(source / "man" / "tolvek.1.in");
  std::stringstream text;
  text << in.rdbuf();
  RunShellExamples(ManualExamples(text.str()), "man/tolvek.1.in");
}

// Each session of the README prints what it shows, each command in its
// session's folder (with sample/try, the build and the freedoom WADs in it).
TEST_F(DocExamples, ReadmeSessionsPrintWhatTheyShow) {
  std::ifstream in(source / "README.md");
  std::stringstream text;
  text << in.rdbuf();
  int sessions = 0;
  for (const Block& b : FencedBlocks(text.str())) {
    if (!b.info.empty() || b.lines.empty() || !b.lines[0].starts_with("$ ")) continue;
    ++sessions;
    Scratch scratch("tolvek-session");
    MakeMap(scratch.dir);
    MakeArchive(scratch.dir);
    fs::create_directory_symlink(source / "sample", scratch / "sample");
    fs::create_directory_symlink(binaries, scratch / "build");
    for (const char* wad : {"freedoom1.wad", "freedoom2.wad"}) fs::create_symlink(freedoom / wad, scratch / wad);
    for (std::size_t i = 0; i < b.lines.size();) {
      const std::string command = b.lines[i].substr(2);
      std::vector<std::string> shown;
      for (++i; i < b.lines.size() && !b.lines[i].starts_with("$ "); ++i) shown.push_back(b.lines[i]);
      SCOPED_TRACE("$ " + command);
      child_process::Ending e = Shell(scratch.dir, command + " 2>&1");
      EXPECT_TRUE(Matches(shown, 0, LinesOf(e.out), 0)) << "shown:\n" << Joined(shown) << "printed:\n" << e.out;
    }
  }
  EXPECT_GE(sessions, 3);
}

}  // namespace
