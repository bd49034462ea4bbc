// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's options: what each command line sets, and the GNU-form hint
// for each wrong one, with the option as the user wrote it.
#include "front/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// All that one call of the parser gives back: its verdict, the message for a wrong line, and the
// settings it filled in.
struct Outcome {
  Options::Parsed parsed;
  std::string problem;
  Options::Settings settings;
};

// Takes the arguments by value because argv needs writable characters. The program's name goes in
// before any pointer is taken, since an insertion can move the strings and leave earlier pointers
// dangling. The pointers last only until this returns.
Outcome Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tolvek");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // Ends the array with a null pointer, as main's argv does; the count passed below leaves it out.
  argv.push_back(nullptr);
  Outcome o;
  o.parsed = Options::Parse(static_cast<int>(args.size()), argv.data(), o.settings, o.problem);
  return o;
}

// Puts a space before each argument, so the result joins straight onto "args:" in a trace.
std::string Shown(const std::vector<std::string>& args) {
  std::string shown;
  for (const std::string& a : args) shown += " " + a;
  return shown;
}

// The messages are compared whole. A unique abbreviation is reported by its full name (--ver=3
// names --version), an ambiguous one as typed but without its value (--f=1 gives --f). In a group
// of short options each letter is read in turn, so -w=all fails at "=", and the group is quoted
// after the letter; a lone -x is not quoted again.
TEST(Options, WrongOptionsGetTheGnuHint) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  } const cases[] = {
      {{"--strict=yes", "a.wad", "b.wad"}, "option '--strict' doesn't allow an argument"},
      {{"--json=1", "a.wad", "b.wad"}, "option '--json' doesn't allow an argument"},
      {{"--force=1", "--clashes", "--base=b.wad", "a.wad"}, "option '--force' doesn't allow an argument"},
      {{"--clashes=1", "--base=b.wad", "a.wad"}, "option '--clashes' doesn't allow an argument"},
      {{"--take-later=1", "--merge=m.wad", "a.wad", "b.wad"}, "option '--take-later' doesn't allow an argument"},
      {{"a.wad", "b.wad", "--merge"}, "option '--merge' needs an argument"},
      {{"--version=3"}, "option '--version' doesn't allow an argument"},
      {{"--help=x"}, "option '--help' doesn't allow an argument"},
      {{"--ver=3"}, "option '--version' doesn't allow an argument"},
      {{"--f", "a.wad", "b.wad"}, "option '--f' is ambiguous; possibilities: '--fields-only' '--force'"},
      {{"--f=1", "a.wad", "b.wad"}, "option '--f' is ambiguous; possibilities: '--fields-only' '--force'"},
      {{"-w=all", "a.wad", "b.wad"}, "unknown option '-=' in '-w=all'"},
      {{"-x", "a.wad", "b.wad"}, "unknown option '-x'"},
      {{"-nqx", "a.wad"}, "unknown option '-x' in '-nqx'"},
      {{"--bogus", "a.wad", "b.wad"}, "unknown option '--bogus'"},
      {{"--\x02", "a.wad", "b.wad"}, "unknown option '--\\x02'"},   // never a raw byte
      {{"-\xFF", "a.wad", "b.wad"}, "unknown option '-\\xFF'"},
      {{"--\xC3\xA9=1"}, "unknown option '--\\xC3\\xA9'"},
      {{"a.wad", "b.wad", "-l"}, "option '-l' needs an argument"},
      {{"a.wad", "b.wad", "--list"}, "option '--list' needs an argument"},
      {{"a.wad", "b.wad", "--base"}, "option '--base' needs an argument"},
      {{"--where=some", "a.wad", "b.wad"}, "--where takes no value but 'all'"},
      {{"--only=sprites", "a.wad", "b.wad"}, "--only takes a comma-separated list of lumps, patches, textures, flats"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("args:" + Shown(c.args));
    Outcome o = Parse(c.args);
    EXPECT_EQ(o.parsed, Options::Parsed::usageError);
    EXPECT_EQ(o.problem, c.problem);
  }
}

// Options may stand between files, and after -- even -x.wad is a file. --fi and --fo are the
// shortest forms that tell --fields-only from --force. Help does not end the reading: an unknown
// option after -h still makes the line a usage error, and --help followed by --version gives help.
TEST(Options, WhatACommandLineSets) {
  struct Case {
    std::vector<std::string> args;
    Options::Parsed parsed;
    // Compared as a whole, so a setting that turns on without its word here fails the case too.
    std::string check;  // the settings that matter, as Describe writes them
  } const cases[] = {
      {{"a.wad", "b.wad"}, Options::Parsed::run, "files=a.wad,b.wad"},
      {{"-nq", "a.wad"}, Options::Parsed::run, "n q files=a.wad"},
      {{"--dry", "--qui", "a.wad"}, Options::Parsed::run, "n q files=a.wad"},
      {{"-w", "--where=all", "a.wad", "b.wad"}, Options::Parsed::run, "w all files=a.wad,b.wad"},
      {{"--wh", "a.wad", "b.wad"}, Options::Parsed::run, "w files=a.wad,b.wad"},
      {{"--fi", "--only=textures,flats", "a.wad", "b.wad"}, Options::Parsed::run, "f files=a.wad,b.wad"},
      {{"--fo", "--clashes", "--base=x.wad", "a.wad"}, Options::Parsed::run, "force clashes files=a.wad"},
      {{"-lrename.txt", "--", "-x.wad", "b.wad"}, Options::Parsed::run, "l=rename.txt files=-x.wad,b.wad"},
      {{"--list", "r.txt", "a.wad", "--strict", "b.wad"}, Options::Parsed::run, "l=r.txt strict files=a.wad,b.wad"},
      {{"--json", "a.wad", "b.wad"}, Options::Parsed::run, "json files=a.wad,b.wad"},
      {{"--merge=m.wad", "--take", "-n", "a.wad", "b.wad", "c.wad"}, Options::Parsed::run,
       "n merge=m.wad later files=a.wad,b.wad,c.wad"},
      {{"--mer", "m.wad", "--json", "--strict", "--base=x.wad", "a.wad", "b.wad"}, Options::Parsed::run,
       "strict json merge=m.wad files=a.wad,b.wad"},
      {{"-h", "--bogus-after-help-is-still-read"}, Options::Parsed::usageError, ""},
      {{"--he"}, Options::Parsed::help, ""},
      {{"-V"}, Options::Parsed::version, ""},
      {{"--help", "--version"}, Options::Parsed::help, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("args:" + Shown(c.args));
    Outcome o = Parse(c.args);
    // Stops on a wrong verdict, and shows the parser's message, which tells why a line meant to
    // run was refused.
    ASSERT_EQ(o.parsed, c.parsed) << o.problem;
    if (c.parsed != Options::Parsed::run) continue;
    const Options::Settings& s = o.settings;
    std::string got;
    // Words are added in the fixed order of the calls below, not in the order typed: --json before
    // --strict still reads "strict json". The values of --base and --only add no word, so a case
    // shows only that such a line is accepted.
    auto add = [&](bool on, const std::string& word) {
      if (on) got += word + " ";
    };
    add(s.listGiven, "l=" + s.listName);
    add(s.dryRun, "n");
    add(s.quiet, "q");
    add(s.where, "w");
    add(s.whereAll, "all");
    add(s.fieldsOnly, "f");
    add(s.strict, "strict");
    add(s.force, "force");
    add(s.clashes, "clashes");
    add(s.json, "json");
    // A merge shows by its target's name being non-empty, while the list has a flag of its own
    // beside its name.
    add(!s.merge.empty(), "merge=" + s.merge);
    add(s.takeLater, "later");
    std::string files;
    // The comma goes before every file but the first, so the order of the files is compared as
    // well.
    for (const std::string& f : s.files) files += (files.empty() ? "" : ",") + f;
    got += "files=" + files;
    EXPECT_EQ(got, c.check);
  }
}

}  // namespace
