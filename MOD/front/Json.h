// The whole report of a run as one JSON document, for scripts (--json): the
// files, every pair with its count, its counts per kind of place and per map
// and every occurrence, the checks of the result and every warning. The
// driver fills a Document as the run goes; Text makes the document with a
// JSON library, so that escaping is never done by hand. ClashText does the
// same for the table of --clashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checks/Checks.h"
#include "clashes/Clashes.h"
#include "front/Report.h"

namespace Json {

struct PairReport {
  std::int64_t line = 0;        // where its entry begins in the list
  std::string from, to;         // shown as the console shows them
  std::vector<Report::Hit> hits;
  std::vector<std::string> warnings;  // those the pass gave
};

struct Warning {
  std::string file;
  std::string text;
  bool aboutRename = true;  // counts against the rename (--strict fails on it)
};

struct Document {
  std::string original, target, list;  // target "" with --dry-run and no NEW
  bool dryRun = false;
  bool strict = false;
  bool isWad = false;
  bool written = false;  // the new pwad is in place
  std::int64_t replaced = 0;
  std::vector<PairReport> pairs;
  std::vector<Checks::Problem> checks;
  // Problems of the original that no check could settle: names it uses and
  // defines nowhere, with no --base to tell (a map-only pwad's textures).
  std::uint64_t uncheckedInOriginal = 0;
  std::vector<Warning> warnings;  // every warning, in the order of standard error
};

// The document as JSON text, ending with a line feed. Counts per kind and per
// map are made from the hits, the way the console's table counts them.
// Bytes that are no UTF-8 come out as U+FFFD.
std::string Text(const Document& doc);

// The table of --clashes as JSON text, ending with a line feed: the pwad, the
// bases, each clash (its name, kind, how it differs, and the proposal, or
// null and the reason for none), the list's entries, and the warnings (the
// text lumps the search went on without), each with its file.
std::string ClashText(const Clashes::Result& result, const std::string& pwad, const std::vector<std::string>& bases,
                      const std::vector<Warning>& warnings);

}  // namespace Json
