// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's driver: the run from the command line or the dialogue to the
// summary, the replacement list reader and the per-pair step. It owns all of
// the tool's state for the whole run and reaches files and the console only
// through the run-time units. Only Main.cpp includes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Files.h"
#include "names/Names.h"
#include "front/Report.h"

namespace Tolvek {

using Names::Name8;

// A typed answer or a name from the command line: room for any path the
// system takes (PATH_MAX, NUL included). A name that fills it is too long.
using FileName = std::array<char, 4096>;

// Why ReadPair answered FALSE, when the list was not simply finished.
struct ListProblem {
  enum Kind {
    none,
    oldNameTooLong,  // more than 8 characters before the "="
    newNameTooLong,  // more than 8 characters before the "."
    noEquals,        // a line end before the "=" (soFar: the entry up to it)
    noDot,           // a line end before the "." (soFar: the entry up to it)
    emptyLine,       // an empty line that runs into the entry of nextLine (soFar: that entry)
    readRefused,     // the system refused a read of the list (sysError says why)
    noSeparator,     // the last entry is complete but nothing follows its "." (not applied)
    cutShort,        // the end of the list cut the last entry short (not applied)
  };
  Kind kind = none;
  std::int64_t line = 0;  // the line of the list where the entry begins
  std::string soFar;      // the name that is too long, as far as it was read, or the entry
  std::int64_t nextLine = 0;  // for an empty line: the line of the entry it runs into
  int sysError = 0;
};

// The module's state (initial values: Files not open with their end flags TRUE).
extern Files::File readFile;   // the original pwad
extern Files::File writeFile;  // the new pwad, under its temporary name until the end
extern Files::File listFile;   // the replacement list
extern FileName sourceName;
extern FileName targetName;
extern Name8 fromName;
extern Name8 toName;
extern std::int64_t replaceCount;  // replacements of the whole run
extern std::int64_t listLine;      // the line of the list that ReadPair reads
extern ListProblem listProblem;    // set by ReadPair when it answers FALSE
extern bool newNameEmpty;          // set by ReadPair: the entry's new name was empty (stored as "g")

// The main body: does the whole job once and ends the program through Halt.
[[noreturn]] void Run(int argc, char** argv);

// Reads the next entry of the list into fromName and toName (8 bytes each,
// NUL-padded; an empty name is "g"). TRUE: a complete entry followed by its
// separator, to be applied. FALSE: the list is finished, or listProblem says
// what stopped it; nothing is ever stored beyond a Name8. A line end never
// becomes part of a name: before the "=" or the "." it stops the list (an
// empty line too, unless only empty lines follow it).
bool ReadPair(Files::File& list, Name8& fromName, Name8& toName);

// The step of pair `pass` after the sweep: the sweep has made every
// non-overlapping occurrence of its old name, leftmost first, in the pwad as
// the passes before left it, its new name (with --fields-only, only whole
// name fields that the report accepts); the step puts one "." per
// replacement, and replaceCount grows by their number.
void ReplaceName(std::size_t pass);

}  // namespace Tolvek
