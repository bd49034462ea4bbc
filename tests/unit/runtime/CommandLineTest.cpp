// Tests of the command-line reader: options in the GNU form, as cases of
// argument lists and what is read from them.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace command_line_test {
namespace {

enum { onlyCode = 256 };
const CommandLine::LongOption longOptions[] = {
    {"list", true, 'l'}, {"dry-run", false, 'n'}, {"quiet", false, 'q'}, {"only", true, onlyCode}};

// What reading args gives: one word per option ("l=FILE", "n", "?-x", ":--list"), then the operands.
std::vector<std::string> Read(std::vector<std::string> args) {
  args.insert(args.begin(), "tolvek");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  CommandLine::Start(static_cast<int>(args.size()), argv.data());
  std::vector<std::string> got;
  for (CommandLine::Found o; (o = CommandLine::Next("l:nq", longOptions)).code != CommandLine::end;) {
    if (o.code == CommandLine::unknown) {
      got.push_back("?" + o.written);
      break;
    }
    if (o.code == CommandLine::missingValue) {
      got.push_back(":" + o.written);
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
      {{"-x"}, {"?-x"}},
      {{"-nx"}, {"n", "?-x"}},
      {{"--nope"}, {"?--nope"}},
      {{"--quiet=3"}, {"?-q"}},
      {{"-l"}, {":-l"}},
      {{"a.wad", "--list"}, {":--list"}},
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
