// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of the tool: options in the usual GNU form, then the
// names of the original and the new pwad. With no names the tool asks for
// them in its dialogue.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wad/Wad.h"

namespace Options {

struct Settings {
  std::string listName = "text.dat";  // the replacement list
  bool dryRun = false;                // create and change nothing
  bool quiet = false;                 // only errors, warnings and the summary
  bool where = false;                 // show where each replacement lands
  bool whereAll = false;              // with where: every hit, not only those outside name fields
  bool strict = false;                // a warning about what the rename brings in fails the run
  bool json = false;                  // the report (with clashes: the clash table) as one JSON document,
                                      // the only output on standard output
  std::vector<std::string> bases;     // resource WADs the pwad is loaded with, IWAD first
  bool fieldsOnly = false;            // replace only whole name fields
  Wad::ClassSet onlyClasses;          // with fieldsOnly: the name classes kept (empty: all)
  bool listGiven = false;             // -l was given
  bool clashes = false;               // write the list that resolves the clashes with the bases
  bool force = false;                 // let --clashes write its list over an existing file
  std::string merge;                  // --merge: the pwad to write the merge of the PWADs to ("": no merge)
  bool takeLater = false;             // with merge: a name defined otherwise by a later pwad takes its definition
  std::vector<std::string> files;     // ORIGINAL [NEW], PWAD... with --clashes (with two or more,
                                      // listName is the folder of their lists), the PWADs with --merge
};

enum class Parsed { run, help, version, usageError };

// Parses argv into settings. On `usageError`, problem holds a one-line hint.
Parsed Parse(int argc, char** argv, Settings& settings, std::string& problem);

// The usage text, ending with a line feed.
std::string_view UsageText();

}  // namespace Options
