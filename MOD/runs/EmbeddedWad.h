// SPDX-License-Identifier: GPL-2.0-or-later
// The rename of a WAD held inside an archive (a map of maps/, a WAD at the
// root), in the WAD-aware mode: its structure read by the WAD report, its
// text lumps' names found and renamed, its name fields swept by the stream
// engine, and the result laid out again where names in text changed length.
// The WAD is a scratch file of the run; the result is written to another
// from a given position, to be added back to the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Files.h"
#include "engine/Stream.h"
#include "front/Report.h"
#include "text/Text.h"
#include "wad/Wad.h"

namespace EmbeddedWad {

struct Outcome {
  bool isWad = false;     // false: a file that is no WAD, left as it is
  bool changed = false;
  std::uint64_t size = 0;  // the result's bytes written
  std::vector<std::uint64_t> counts;               // replacements per pair
  std::vector<std::vector<std::string>> warnings;  // per pair: what it brought in (shared names...)
  std::vector<std::string> problems;               // text lumps left unchanged
  std::vector<std::vector<Report::Hit>> hits;      // per pair, with `where`
};

enum class Failure { none, reading, writing, layout };

// Renames the WAD of `size` bytes in `in`; its result goes to `out` from
// `outAt` on. layout: `reason` says why the new layout cannot be made.
Failure Rename(Files::File& in, std::uint64_t size, Files::File& out, std::uint64_t outAt,
               const std::vector<Stream::Pass>& passes, const std::vector<Text::Pair>& textPairs, Wad::ClassSet only,
               bool where, Outcome& outcome, std::string& reason);

}  // namespace EmbeddedWad
