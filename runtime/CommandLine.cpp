// The command line, read with the C library's getopt_long.
#include "CommandLine.h"

#include <getopt.h>

namespace CommandLine {
namespace {

int argCount = 0;
char** args = nullptr;

}  // namespace

void Start(int argc, char** argv) {
  argCount = argc;
  args = argv;
  opterr = 0;  // the caller words its own hint
  optind = 0;  // a fresh start, also when called more than once
}

Found Next(const char* shortOptions, std::span<const LongOption> longOptions) {
  std::vector<option> table;
  for (const LongOption& o : longOptions)
    table.push_back({o.name, o.mayTakeValue ? optional_argument : o.takesValue ? required_argument : no_argument, nullptr,
                     o.code});
  table.push_back({nullptr, 0, nullptr, 0});
  // A leading ":" tells a missing value apart from an unknown option.
  std::string letters = std::string(":") + shortOptions;
  Found found;
  int c = getopt_long(argCount, args, letters.c_str(), table.data(), nullptr);
  switch (c) {
    case -1: found.code = end; break;
    case ':':
      found.code = missingValue;
      found.written = args[optind - 1];
      break;
    case '?':
      found.code = unknown;
      found.written = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : std::string(args[optind - 1]);
      break;
    default:
      found.code = c;
      found.value = optarg;
  }
  return found;
}

std::vector<std::string> Operands() {
  std::vector<std::string> operands;
  for (int i = optind; i < argCount; ++i) operands.emplace_back(args[i]);
  return operands;
}

}  // namespace CommandLine
