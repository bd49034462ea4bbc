// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the command-line reader: options in the GNU form, as cases of
// argument lists and what is read from them.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace command_line_test {
namespace {

enum { onlyCode = 256 };
enum { quietAlias = 'q' };
const CommandLine::LongOption longOptions[] = {
    {"list", true, 'l'},        {"dry-run", false, 'n'},     {"quiet", false, 'q'},
    {"only", true, onlyCode},   {"where", false, 'w', true}, {"fields-only", false, 'f'},
    {"force", false, 'F'},      {"silent", false, quietAlias}};

// What reading args gives: one word per option ("l=FILE", "n"), or for a
// wrong one the code's mark and the option as written ("?-x", ":--list",
// "!--quiet" with its name, "~--f" with the candidates), then the operands.
std::vector<std::string> Read(std::vector<std::string> args) {
  args.insert(args.begin(), "tolvek");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  CommandLine::Start(static_cast<int>(args.size()), argv.data());
  std::vector<std::string> got;
  for (CommandLine::Found o; (o = CommandLine::Next("l:nqw", longOptions)).code != CommandLine::end;) {
    if (o.code == CommandLine::unknown) {
      got.push_back("?" + o.written + " in " + o.word);
      break;
    }
    if (o.code == CommandLine::missingValue) {
      got.push_back(":" + o.written);
      break;
    }
    if (o.code == CommandLine::needlessValue) {
      got.push_back("!" + o.written + " of " + o.name);
      break;
    }
    if (o.code == CommandLine::ambiguous) {
      std::string word = "~" + o.written;
      for (const std::string& c : o.candidates) word += " " + c;
      got.push_back(word);
      break;
    }
    std::string word = o.code == onlyCode ? "only" : std::string(1, static_cast<char>(o.code));
    if (o.value != nullptr) word += "=" + std::string(o.value);
    got.push_back(word);
  }
  for (const std::string& operand : CommandLine::Operands()) got.push_back("[" + operand + "]");
  return got;
}

TEST(CommandLine, ReadsOptionsInTheGnuForm) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> read;
  } const cases[] = {
      {{}, {}},
      {{"a.wad", "b.wad"}, {"[a.wad]", "[b.wad]"}},
      {{"-nq", "a.wad"}, {"n", "q", "[a.wad]"}},
      {{"-l", "x.txt", "-lY"}, {"l=x.txt", "l=Y"}},
      {{"--list=x.txt", "--list", "y.txt", "--list="}, {"l=x.txt", "l=y.txt", "l="}},
      {{"--dry", "--qu", "--l=z"}, {"n", "q", "l=z"}},                  // unique abbreviations
      {{"a.wad", "-n", "b.wad", "--only=flats"}, {"n", "only=flats", "[a.wad]", "[b.wad]"}},  // operands anywhere
      {{"--", "-x.wad", "-n"}, {"[-x.wad]", "[-n]"}},
      {{"-", "a.wad"}, {"[-]", "[a.wad]"}},
      {{"-x"}, {"?-x in -x"}},
      {{"-nx"}, {"n", "?-x in -nx"}},
      {{"-w=all"}, {"w", "?-= in -w=all"}},           // a short option takes no "=value"
      {{"-n:"}, {"n", "?-: in -n:"}},                 // ':' is never an option letter
      {{"--nope"}, {"?--nope in --nope"}},
      {{"--nope=1"}, {"?--nope in --nope=1"}},
      {{"--quiet=3"}, {"!--quiet of --quiet"}},
      {{"--qu=3"}, {"!--qu of --quiet"}},
      {{"--dry-run="}, {"!--dry-run of --dry-run"}},  // an empty value is a value
      {{"--where=all", "--where", "--wh=x"}, {"w=all", "w", "w=x"}},  // an optional value, only after '='
      {{"--where", "all"}, {"w", "[all]"}},
      {{"--f"}, {"~--f --fields-only --force"}},
      {{"--fo"}, {"F"}},
      {{"--s", "--q"}, {"q", "q"}},                   // abbreviations of two names of one option
      {{"--"}, {}},
      {{"--", "--"}, {"[--]"}},
      {{"-l"}, {":-l"}},
      {{"a.wad", "--list"}, {":--list", "[a.wad]"}},
      {{"-nl"}, {"n", ":-l"}},
      {{"-l", "--", "a"}, {"l=--", "[a]"}},           // a value may look like anything
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("args:" + shown);
    EXPECT_EQ(Read(c.args), c.read);
  }
}

}  // namespace
}  // namespace command_line_test
