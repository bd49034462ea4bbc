// SPDX-License-Identifier: GPL-2.0-or-later
// The resource WADs (--base) that a run checks its result against, read
// once, and the kind of a file by its first bytes: shared by the rename and
// the merge.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Files.h"
#include "archive/Container.h"
#include "checks/Checks.h"
#include "wad/Wad.h"

namespace Bases {

// What the first bytes of the open File of `size` bytes say it is; FALSE
// when they cannot be read.
bool KindOfFile(Files::File& f, std::uint64_t size, Container::Kind& kind);

// Why a WAD could not be read: the file and the reason of its message.
struct Refusal {
  std::string file;
  std::string reason;
};

// Reads each WAD of `names` (the IWAD first) into bases, in order. Their
// Files go to `files` and stay open, for the checks to compare a lump's bytes
// with theirs; layouts, when given, gets the structure of each. FALSE, with
// the refusal, at the first that cannot be used.
bool Read(const std::vector<std::string>& names, std::vector<std::unique_ptr<Files::File>>& files,
          std::vector<Checks::Base>& bases, Refusal& refusal, std::vector<Wad::Layout>* layouts = nullptr);

}  // namespace Bases
