// SPDX-License-Identifier: GPL-2.0-or-later
// The shell completions: each knows every option that --help lists and no
// other, and the bash one completes options, the kinds of --only and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string here and not an error; the caller's check
// that the text is not empty catches that.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The long option names that follow marker in text ("--list", or fish's
// "-l list"): lower-case letters and inner hyphens.
std::set<std::string> LongOptions(const std::string& text, const std::string& marker) {
  std::set<std::string> found;
  // The search goes on from one byte after the last hit, not from the end of the name, so
  // overlapping markers are tried too. For "---x" with the marker "--", the first hit gives "-x",
  // which is dropped below, and the second gives "x".
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    std::size_t end = at + marker.size();
    while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '-')) ++end;
    // The name stops at the first character that is neither a lower-case letter nor a hyphen:
    // "--list=FILE" gives "list".
    std::string name = text.substr(at + marker.size(), end - at - marker.size());
    while (!name.empty() && name.back() == '-') name.pop_back();
    // A bare marker leaves an empty name, and a longer run of hyphens one that begins with "-";
    // neither is an option.
    if (!name.empty() && name[0] != '-') found.insert(name);
  }
  return found;
}

const fs::path completions = fs::path(TOLVEK_SOURCE_DIR) / "completions";

TEST(Completions, KnowEveryOptionOfTheHelpAndNoOther) {
  child_process::Ending help = child_process::RunProgram(TOLVEK_BINARY, {.args = {"--help"}});
  ASSERT_EQ(help.exitCode, 0);
  // "  -l, --list=FILE", "      --strict": the options the help lists.
  std::string optionLines;
  // Without a final line end, find gives npos: substr then takes the rest of the text, and at
  // moves to the end, which stops the loop.
  for (std::size_t at = 0; at < help.out.size();) {
    std::size_t end = help.out.find('\n', at);
    std::string line = help.out.substr(at, end - at);
    // Only the first 24 columns are kept, so that an option mentioned in the description to the
    // right is not taken for a listed one. A long name must therefore end within that width, or it
    // would be cut short.
    if (line.starts_with("  -") || line.starts_with("      --")) optionLines += line.substr(0, 24) + "\n";
    at = end == std::string::npos ? help.out.size() : end + 1;
  }
  std::set<std::string> options = LongOptions(optionLines, "--");
  // If the layout of the help changed and the prefixes above matched almost nothing, the test
  // stops here with a plain cause, before it blames the completion files.
  ASSERT_GT(options.size(), 10u);
  struct File {
    const char* name;
    const char* marker;
  } const files[] = {{"tolvek.bash", "--"}, {"_tolvek", "--"}, {"tolvek.fish", "-l "}};
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    std::string text = Slurp(completions / f.name);
    ASSERT_FALSE(text.empty());
    // The two loops below check both directions: the first finds options that the completion
    // lacks, the second finds names in the completion that the help does not list.
    std::set<std::string> known = LongOptions(text, f.marker);
    for (const std::string& o : options) EXPECT_TRUE(known.count(o)) << "lacks --" << o;
    for (const std::string& o : known) EXPECT_TRUE(options.count(o)) << "--" << o << " is no option of the tool";
  }
}

TEST(Completions, BashCompletesOptionsKindsAndFiles) {
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no bash";
  test_files::Scratch scratch("tolvek-completion");
  test_files::WriteFile(scratch / "a.wad", "PWAD");
  test_files::WriteFile(scratch / "b.txt", "x");
  test_files::WriteFile(scratch / "c.pk3", "PK");
  fs::create_directory(scratch / "sub");
  struct Case {
    std::string line;  // what is typed, to the cursor
    // The replies are compared sorted and joined by single blanks, so the order in which the
    // completion offers them does not matter.
    std::string replies;
  } const cases[] = {
      {"tolvek --on", "--only="},
      {"tolvek --f", "--fields-only --force"},
      {"tolvek --dry", "--dry-run"},
      {"tolvek --only=te", "textures"},
      {"tolvek --only=textures,fl", "textures,flats"},
      {"tolvek --only=", "flats lumps patches textures"},
      {"tolvek --where=", "all"},
      {"tolvek --base=", "a.wad c.pk3 sub"},
      {"tolvek -l ", "a.wad b.txt c.pk3 sub"},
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
    // The run starts in the scratch folder, so the file names offered are just the three files and
    // the folder made above.
    child_process::Ending e = child_process::RunProgram(
        "/bin/bash",
        {.args = {"-c", script, "bash", (completions / "tolvek.bash").string(), c.line}, .dir = scratch.dir.string()});
    EXPECT_EQ(e.exitCode, 0) << e.err;
    EXPECT_EQ(e.out, c.replies + "\n") << e.err;
  }
}

}  // namespace
