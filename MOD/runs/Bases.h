// SPDX-License-Identifier: GPL-2.0-or-later
// The resource WADs (--base) that a run checks its result against, read
// once, and the kind of a file by its first bytes: shared by the rename and
// the merge.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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

// The last entry outside the maps of a name; nullptr when there is none.
const Wad::Entry* LastEntry(const Wad::Layout& layout, std::string_view name);
// The bytes of an entry, through read; FALSE when they cannot all be had.
bool EntryBytes(const Resources::ReadBytes& read, const Wad::Entry& e, std::vector<std::uint8_t>& bytes);

// Engines take the texture list of the last file that has one, so a pwad
// whose TEXTURE1 carries a base's textures stands in for the base's list.
// When the rename gives the pwad's version of such a texture a new name, the
// result keeps the base's definition under the old name too, so that the
// base's maps still find it. Only a rename of whole name fields can add it
// (the texture lump grows); `wholeFields` false: each is only told.
//
// before, after: the pwad's texture lists before and after the rename (in
// the order of their lumps, TEXTURE1's first); the kept definitions are
// added to `after`, their patches numbered by its PNAMES. read: the
// result's texture lump (1: TEXTURE1, 2: TEXTURE2) and the PNAMES it goes
// with; false when it has none. write: the texture lump with the kept
// definitions. warn: a warning's text.
struct TextureLumps {
  std::function<bool(int lump, std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& pnames)> read;
  std::function<void(int lump, std::vector<std::uint8_t>&& bytes)> write;
  std::function<void(const std::string& text)> warn;
};
void KeepTextures(const std::vector<Checks::Base>& bases, const std::vector<Wad::Layout>& layouts,
                  const Resources::Definitions& before, Resources::Definitions& after, bool wholeFields,
                  const TextureLumps& lumps);

}  // namespace Bases
