// SPDX-License-Identifier: GPL-2.0-or-later
// Writing the record of a run to the console.
#include "front/Console.h"

#include <string>
#include <string_view>

#include "IO.h"
#include "RunTime.h"
#include "text/Text.h"

namespace Console {

using Report::WadReport;

// Each line is built whole in a string before it is put, so the offset, the place and the mark
// come out in one write. The callback keeps nothing between lines.
[[gnu::noinline]] void PutWhereLines(WadReport& report, std::size_t index, bool all) {
  RunTime::CheckStack(64);
  report.ForEachWhereLine(index, all, [](const WadReport::WhereLine& where) {
    std::string line = "  " + Report::Hex(where.position);
    if (!where.place.empty()) line += " " + where.place;
    if (where.leftAlone) line += " (left alone)";
    IO::PutText(std::string_view(line));
    IO::PutLineEnd();
  });
}

// The four tallies of a landing share one line, so a pair with three replacements in one kind and
// one left alone in another reads "  OLD -> NEW: 3 kind, 1 left alone (kind)".
[[gnu::noinline]] void PutLandings(const WadReport& report, bool dialogue) {
  RunTime::CheckStack(64);
  if (dialogue) IO::PutLineEnd();
  IO::PutText(std::string_view("Where the replacements landed:"));
  IO::PutLineEnd();
  for (const WadReport::Landing& landing : report.Landings()) {
    std::string line = "  " + landing.from + " -> " + landing.to + ":";
    // Becomes ", " once a count is written and stays so across the four calls of add.
    const char* separator = " ";
    // Each kind of place that took some, after its count.
    const auto add = [&](const auto& counts, const auto& label) {
      for (std::size_t kind = 0; kind < counts.size(); ++kind) {
        if (counts[kind] == 0) continue;
        line += separator + std::to_string(counts[kind]) + label(kind);
        separator = ", ";
      }
    };
    // The index of a count is its kind, so the arrays must keep the order of the kinds.
    const auto place = [](std::size_t kind) { return std::string(WadReport::KindText(kind)); };
    const auto text = [](std::size_t kind) {
      return std::string(Text::KindText(static_cast<Text::LumpKind>(kind))) + " name";
    };
    add(landing.taken, [&](std::size_t kind) { return " " + place(kind); });
    add(landing.inText, [&](std::size_t kind) { return " " + text(kind); });
    add(landing.leftAlone, [&](std::size_t kind) { return " left alone (" + place(kind) + ")"; });
    add(landing.leftAloneInText, [&](std::size_t kind) { return " left alone (" + text(kind) + ")"; });
    // A separator that is still a space proves that no count was above zero, so the line says why
    // it is empty.
    if (*separator == ' ') line += report.IsWad() ? " none" : " (not a WAD)";
    IO::PutText(std::string_view(line));
    IO::PutLineEnd();
  }
}

}  // namespace Console
