// SPDX-License-Identifier: GPL-2.0-or-later
// New names for the clashes a pwad has with its bases, and the replacement
// list that gives them.
//
// A new name is the old one's stem with a two-character suffix, at most 8
// characters, upper case, used by no WAD of the run and by no other
// proposal; a switch's two textures get one stem, the members of an
// animation keep their order, a patch that only one renamed texture uses
// takes that texture's new name.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "clashes/Clashes.h"
#include "wad/Wad.h"

namespace Clashes {

// The clashes found, each with its new name or the reason for none, and the
// entries of the list.
Result Propose(const Source& pwad, Findings found);

// The clashes of pwad with bases (in load order) among the kinds that keeps
// answers TRUE for, and the proposal that resolves them.
Result Find(const Source& pwad, std::span<const Source> bases, const std::function<bool(Wad::NameClass)>& keeps);

// The clashes of several pwads, to be merged, with the bases and among
// themselves, and a proposal for each pwad, in the order given: each is
// compared with the bases and with the names the pwads before it keep, so
// the first keeps its names wherever a choice is free. A new name is
// unique across every WAD of the run, but for a resource that a pwad
// before defines the same and renames: it takes the same new name.
std::vector<Result> FindAll(std::span<const Source> pwads, std::span<const Source> bases,
                            const std::function<bool(Wad::NameClass)>& keeps);

// The list: "OLD=NEW." and a line feed per entry, ready for -l.
std::string ListText(const Result& result);

}  // namespace Clashes
