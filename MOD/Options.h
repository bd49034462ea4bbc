// The command line of the tool: options in the usual GNU form, then the
// names of the original and the new pwad. With no names the tool asks for
// them in its dialogue.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Tolvek {

// Which kinds of name fields --only keeps (bits; 0 keeps all of them).
enum NameKinds : unsigned { kindLumps = 1, kindPatches = 2, kindTextures = 4, kindFlats = 8 };

struct Options {
  std::string listName = "text.dat";  // the replacement list
  bool dryRun = false;                // create and change nothing
  bool quiet = false;                 // only errors, warnings and the summary
  bool where = false;                 // show where each replacement lands
  bool fieldsOnly = false;            // replace only whole name fields
  unsigned onlyKinds = 0;             // with fieldsOnly: the kinds kept (0: all)
  std::vector<std::string> files;     // ORIGINAL [NEW]
};

enum class Parsed { run, help, version, usage };

// Parses argv into options. On `usage`, problem holds a one-line hint.
Parsed ParseOptions(int argc, char** argv, Options& options, std::string& problem);

// The usage text, ending with a line feed.
std::string_view UsageText();

}  // namespace Tolvek
