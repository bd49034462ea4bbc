// SPDX-License-Identifier: GPL-2.0-or-later
// The shell completions: each knows every option that --help lists and no
// other, and the bash one completes options, the kinds of --only and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> LongOptions(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    found.insert((*it)[1]);
  return found;
}

const fs::path completions = fs::path(TOLVEK_SOURCE_DIR) / "completions";

TEST(Completions, KnowEveryOptionOfTheHelpAndNoOther) {
  child_process::Ending help = child_process::RunProgram(TOLVEK_BINARY, {.args = {"--help"}});
  ASSERT_EQ(help.exitCode, 0);
  // "  -l, --list=FILE", "      --strict": the options the help lists.
  std::set<std::string> options = LongOptions(help.out, std::regex(R"(\n  (?:-\w, |    )--([a-z][a-z-]*))"));
  ASSERT_GT(options.size(), 10u);
  struct File {
    const char* name;
    std::regex option;
  } const files[] = {
      {"tolvek.bash", std::regex(R"(--([a-z][a-z-]*[a-z]))")},
      {"_tolvek", std::regex(R"(--([a-z][a-z-]*[a-z]))")},
      {"tolvek.fish", std::regex(R"(-l ([a-z][a-z-]*[a-z]))")},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    std::string text = Slurp(completions / f.name);
    ASSERT_FALSE(text.empty());
    std::set<std::string> known = LongOptions(text, f.option);
    for (const std::string& o : options) EXPECT_TRUE(known.count(o)) << "lacks --" << o;
    for (const std::string& o : known) EXPECT_TRUE(options.count(o)) << "--" << o << " is no option of the tool";
  }
}

TEST(Completions, BashCompletesOptionsKindsAndFiles) {
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no bash";
  test_files::Scratch scratch("tolvek-completion");
  test_files::WriteFile(scratch / "a.wad", "PWAD");
  test_files::WriteFile(scratch / "b.txt", "x");
  fs::create_directory(scratch / "sub");
  struct Case {
    std::string line;  // what is typed, to the cursor
    std::string replies;
  } const cases[] = {
      {"tolvek --on", "--only="},
      {"tolvek --f", "--fields-only --force"},
      {"tolvek --dry", "--dry-run"},
      {"tolvek --only=te", "textures"},
      {"tolvek --only=textures,fl", "textures,flats"},
      {"tolvek --only=", "flats lumps patches textures"},
      {"tolvek --where=", "all"},
      {"tolvek --base=", "a.wad sub"},
      {"tolvek -l ", "a.wad b.txt sub"},
      {"tolvek --list=b", "b.txt"},
      {"tolvek -n ", "a.wad sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // COMP_WORDS as readline makes them: split at blanks and at "=".
    const std::string script =
        "source \"$1\"; COMP_LINE=$2; COMP_POINT=${#COMP_LINE};"
        " read -ra COMP_WORDS <<< \"${COMP_LINE//=/ = }\"; [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('');"
        " COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tolvek; printf '%s\\n' \"${COMPREPLY[@]}\" | sort | paste -sd ' '";
    child_process::Ending e = child_process::RunProgram(
        "/bin/bash",
        {.args = {"-c", script, "bash", (completions / "tolvek.bash").string(), c.line}, .dir = scratch.dir.string()});
    EXPECT_EQ(e.exitCode, 0) << e.err;
    EXPECT_EQ(e.out, c.replies + "\n") << e.err;
  }
}

}  // namespace
