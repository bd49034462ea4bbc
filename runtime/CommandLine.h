// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: options in the usual GNU form (grouped short options,
// long options and their unique abbreviations, "--" to end them, operands
// anywhere among them). The tool reads it itself rather than through the
// C library's getopt_long, so that what it tells of a wrong option is the
// option as it was written, on every system alike.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace CommandLine {

// A long option: its name without "--", whether it takes a value, and the
// code that Next answers for it. mayTakeValue: a value is optional, and
// comes only as "--name=value" (Found::value is null without one).
struct LongOption {
  const char* name;
  bool takesValue;
  int code;
  bool mayTakeValue = false;
};

inline constexpr int end = -1;           // no options are left; the operands follow
inline constexpr int missingValue = -2;  // an option that takes a value came without one
inline constexpr int unknown = -3;       // not an option of the tool
inline constexpr int needlessValue = -4; // a long option that takes no value came with one ("--strict=yes")
inline constexpr int ambiguous = -5;     // an abbreviation of more than one long option

struct Found {
  int code = end;              // a short option's letter, a LongOption's code, or one of the codes above
  const char* value = nullptr; // the option's value, when it takes one
  // For the codes above: the option as written ("-x", "--list", "--f"; a
  // long option without its "=value"), and the word of the command line it
  // stands in ("-nx", "--stri=yes").
  std::string written;
  std::string word;
  std::string name;                    // needlessValue: the long option's whole name ("--strict")
  std::vector<std::string> candidates; // ambiguous: the long options it may mean ("--fields-only", "--force")
};

// Starts reading argv afresh (also when called more than once).
void Start(int argc, char** argv);

// The next option. shortOptions in the C library's form ("l:nq": a colon
// after a letter that takes a value).
Found Next(const char* shortOptions, std::span<const LongOption> longOptions);

// The operands, in order; after Next has answered end (or an error: then
// those found so far and the words not read yet).
std::vector<std::string> Operands();

}  // namespace CommandLine
