// SPDX-License-Identifier: GPL-2.0-or-later
// The rename inside a zip archive (a PK3): entries of the namespaces renamed
// by their lump names, the names of the text lumps renamed by the text
// rewriter, embedded WADs renamed as WAD files, every other entry copied as
// its compressed bytes; the console
// lines and the summary in the form of the WAD run. An archive that cannot
// be rewritten soundly is refused with the reason and nothing written. It
// stands apart from the driver, which hands it the run once the list is read.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Files.h"
#include "checks/Checks.h"
#include "engine/Stream.h"
#include "front/Options.h"
#include "wad/Wad.h"

namespace ArchiveRun {

struct Request {
  std::string_view original;           // the names as the user gave them
  std::string_view target;             // empty in a dry run without NEW
  Files::File* originalFile = nullptr;  // open for reading
  Files::FileInfo before;              // what the system said of it when it was opened
  const std::vector<Stream::Pass>* pairs = nullptr;
  const std::vector<std::int64_t>* lines = nullptr;  // where each pair's entry begins in the list
  std::string_view listName;           // as messages show it
  bool dialogue = false;
  const std::vector<Checks::Base>* bases = nullptr;  // the --base WADs and archives, in load order
  const std::vector<Wad::Layout>* baseLayouts = nullptr;  // their structures (an archive's empty)
};

// Does the whole run on the archive and ends the program through Halt.
[[noreturn]] void Run(const Options::Settings& options, const Request& request);

}  // namespace ArchiveRun
