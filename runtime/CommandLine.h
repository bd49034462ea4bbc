// The command line: options in the usual GNU form (grouped short options,
// long options and their unique abbreviations, "--" to end them, operands
// anywhere among them), read through the C library's parser.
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

struct Found {
  int code = end;              // a short option's letter, a LongOption's code, or one of the three above
  const char* value = nullptr; // the option's value, when it takes one
  std::string written;         // for missingValue and unknown: the option as written ("-x", "--list")
};

// Starts reading argv afresh (also when called more than once).
void Start(int argc, char** argv);

// The next option. shortOptions in the C library's form ("l:nq": a colon
// after a letter that takes a value).
Found Next(const char* shortOptions, std::span<const LongOption> longOptions);

// The operands, in order; after Next has answered end.
std::vector<std::string> Operands();

}  // namespace CommandLine
