// SPDX-License-Identifier: GPL-2.0-or-later
// What a zip archive (PK3) defines and uses, as engines that load one see
// it, in the terms of the load checks of a WAD (Resources::Definitions): the
// lumps of its namespaces by their lump names (flats/ its flats, sprites/ its
// sprites, textures/ and hires/ textures beside the texture list), its text
// lumps, its TEXTURE1, TEXTURE2, PNAMES, ANIMATED and SWITCHES at the root,
// and what each embedded WAD defines and its maps use. An entry is read into
// a part of its own, so that a part the rename leaves as it was serves the
// result too, and only the entries that hold names are inflated.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"
#include "checks/Resources.h"
#include "clashes/Clashes.h"

namespace ArchiveResources {

// What one entry adds to the archive's definitions.
struct Part {
  std::string name;        // the entry's name
  std::uint64_t size = 0;  // its bytes, inflated
  // What its bytes hold, as a WAD's definitions; none when they were not
  // read. Shared by the original's part and the result's.
  std::shared_ptr<const Resources::Definitions> defs;
};

// Whether the part of the entry of this name needs the entry's bytes
// (withContent: also to compare a namespace lump with the lumps of others).
bool NeedsBytes(std::string_view name, bool withContent);

// The part of the entry `name` of `size` bytes; when NeedsBytes, its bytes
// are read from `bytes` at position 0 on. scratch: a file open for reading
// and writing, for the work. FALSE when a read or write failed (the status
// of `bytes` or `scratch` says why).
bool ReadPart(std::string_view name, Files::File& bytes, std::uint64_t size, bool withContent, Files::File& scratch,
              Part& part);

// Entry `index` as Assemble reads it: its name into `name` (whose room it
// may reuse), and its part's size (read for Detail::whole alone) and
// definitions (nullptr: none read).
using PartOf = std::function<const Resources::Definitions*(std::uint64_t index, std::string& name, std::uint64_t& size)>;

// What Assemble gives besides the names. whole: a namespace lump whose part
// holds no lump gets its entry's size as its content (a number among the
// contents known, for the rest of the run), and the sprites are listed, as
// a --base and --clashes compare them. checks: what the load checks of a
// rename read, for an archive of many entries: no sprite list (the checks
// look at none), and no content but a part's (a caller that compares a
// namespace lump tells its content itself).
enum class Detail : std::uint8_t { whole, checks };

// The definitions of the archive of `count` entries, in archive order, each
// given by partOf, which is asked twice for each (once when `like`, the
// definitions of the same archive before a rename, tells the lists' sizes:
// a rename changes no entry's kind). A lump of a namespace has its entry's
// index as `entry`; the lumps of its WADs come after every index.
Resources::Definitions Assemble(std::uint64_t count, const PartOf& partOf, Detail detail,
                                const Resources::Definitions* like = nullptr);
// The same for these parts, whole.
Resources::Definitions Assemble(const std::vector<Part>& parts);

// The uses of `result` that name a name more often than the same use of
// `original` does: the rename brought those fields in, and the name they
// held before is the one the pairs (old and new names as engines compare
// them, in list order) led to theirs from.
void NoteRenamed(const Resources::Definitions& original, Resources::Definitions& result,
                 const std::vector<std::pair<Resources::Key, Resources::Key>>& pairs);

// Reads an archive as a --base: its structure checked, every entry read
// with its content. FALSE: `problem` says why, in words for "tolvek: FILE:
// problem" (a failed read leaves the File's status).
bool ReadBase(Files::File& f, std::uint64_t size, Resources::Definitions& defs, std::string& problem);

// Reads an archive as --clashes compares it, as Clashes::Read reads a WAD:
// what every entry defines, with its content, the names its text lumps give,
// the definitions of its TEXTURES, and with spellings the stored form of
// every name (an entry's lump name as the entry spells it). FALSE: as ReadBase.
bool ReadClashSource(Files::File& f, std::uint64_t size, bool spellings, Clashes::Source& source, std::string& problem);

}  // namespace ArchiveResources
