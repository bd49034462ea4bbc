// The report of where the replacements land in the WAD (--where), the
// filter of whole name fields (--fields-only, --only), and the warnings about
// replacements that engines may not survive. It reads the original's
// structure once, through the file layer, before the first pair.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"
#include "Scan.h"

namespace Report {

using Name8 = Scan::Name8;

// Reads the structure of the original (size bytes) and the names of the
// fields that must stay distinct, for pairCount pairs; onlyKinds as in
// Tolvek::Options. FALSE when a read of the original failed (its status says
// why, or it came short); a file that is not a WAD is no failure.
bool Start(Files::File& original, std::uint64_t size, std::size_t pairCount, unsigned onlyKinds);

// Whether the original is a WAD.
bool IsWad();

// A whole name field starts at position, of a kind that onlyKinds keeps.
bool AcceptField(std::uint64_t position);

// After pair `index`'s pass: tallies where its replacements landed, and
// returns the warnings it gives (a name found nowhere, replacements outside
// name fields, fields that now share a name, names engines look up renamed).
std::vector<std::string> AfterPass(std::size_t index, const Name8& from, const Name8& to, std::int64_t line,
                                   std::string_view listName, const Scan::Engine& engine,
                                   const std::vector<std::uint64_t>& taken,
                                   const std::vector<std::uint64_t>& declined);

// One line per replacement of the pass, with its offset and what holds it,
// the occurrences left alone among them.
void PutWhereLines(const std::vector<std::uint64_t>& taken, const std::vector<std::uint64_t>& declined);

// The table after the summary: per pair, how many replacements landed in
// each kind of place.
void PutLandings(bool dialogue);

}  // namespace Report
