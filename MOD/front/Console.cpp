// Writing the record of a run to the console.
#include "front/Console.h"

#include <string>
#include <string_view>
#include <vector>

#include "IO.h"
#include "RunTime.h"
#include "text/Text.h"

namespace Console {

using Report::WadReport;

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

[[gnu::noinline]] void PutLandings(const WadReport& report, bool dialogue) {
  RunTime::CheckStack(64);
  if (dialogue) IO::PutLineEnd();
  IO::PutText(std::string_view("Where the replacements landed:"));
  IO::PutLineEnd();
  const std::vector<WadReport::Landing>& landings = report.Landings();
  for (std::size_t i = 0; i < landings.size(); ++i) {
    std::string line = "  " + landings[i].from + " -> " + landings[i].to + ":";
    const char* separator = " ";
    for (std::size_t kind = 0; kind <= WadReport::outsideKind; ++kind) {
      if (landings[i].taken[kind] == 0) continue;
      line += separator + std::to_string(landings[i].taken[kind]) + " " + std::string(WadReport::KindText(kind));
      separator = ", ";
    }
    for (std::size_t kind = 0; kind < WadReport::textKinds; ++kind) {
      if (landings[i].inText[kind] == 0) continue;
      line += separator + std::to_string(landings[i].inText[kind]) + " " +
              std::string(Text::KindText(static_cast<Text::LumpKind>(kind))) + " name";
      separator = ", ";
    }
    for (std::size_t kind = 0; kind <= WadReport::outsideKind; ++kind) {
      if (landings[i].leftAlone[kind] == 0) continue;
      line += separator + std::to_string(landings[i].leftAlone[kind]) + " left alone (" +
              std::string(WadReport::KindText(kind)) + ")";
      separator = ", ";
    }
    for (std::size_t kind = 0; kind < WadReport::textKinds; ++kind) {
      if (landings[i].leftAloneInText[kind] == 0) continue;
      line += separator + std::to_string(landings[i].leftAloneInText[kind]) + " left alone (" +
              std::string(Text::KindText(static_cast<Text::LumpKind>(kind))) + " name)";
      separator = ", ";
    }
    if (*separator == ' ') line += report.IsWad() ? " none" : " (not a WAD)";
    IO::PutText(std::string_view(line));
    IO::PutLineEnd();
  }
}

}  // namespace Console
