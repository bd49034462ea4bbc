// SPDX-License-Identifier: GPL-2.0-or-later
// What an archive defines and uses, entry by entry: a WAD of the archive is
// read as a WAD; a text lump or a binary lump at the root is read as the one
// lump of a WAD made around it, so that one reading serves both.
#include "runs/ArchiveResources.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <tuple>

#include "Ranges.h"
#include "archive/Directory.h"
#include "archive/Entries.h"
#include "archive/Zip.h"
#include "names/Names.h"
#include "wad/Wad.h"

namespace ArchiveResources {

namespace {

using Resources::Key;

// The lump name of an entry as a directory entry holds it: upper case, NUL padded.
std::array<char, 8> LumpOf(std::string_view name, const Entries::Place& place) {
  std::array<char, 8> lump{};
  for (std::size_t i = 0; i < place.stemSize && i < lump.size(); ++i)
    lump[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[place.stem + i])));
  return lump;
}

Key KeyOf(const std::array<char, 8>& lump) { return Names::EngineKey(reinterpret_cast<const std::uint8_t*>(lump.data())); }

bool Named(const std::array<char, 8>& lump, std::string_view what) {
  return std::string_view(lump.data(), strnlen(lump.data(), lump.size())) == what;
}

// A root lump whose bytes define what engines load: the switches and animations.
bool DefiningLump(const Entries::Place& place, const std::array<char, 8>& lump) {
  return place.role == Entries::Role::spaced && place.space.empty() && (Named(lump, "ANIMATED") || Named(lump, "SWITCHES"));
}

// The contents are compared by their hash alone: the bytes they were read
// from are the scratch file's, which the next entry takes.
void ForgetPlaces(Resources::Definitions& defs) {
  for (auto* list : {&defs.lumps, &defs.flats, &defs.sprites})
    for (Resources::Lump& l : *list) l.content.place = 0;
}

bool OfMap(const std::string& holder, const std::vector<std::string>& maps) {
  return std::any_of(maps.begin(), maps.end(), [&](const std::string& m) {
    return holder.size() > m.size() && holder.compare(0, m.size(), m) == 0 && holder[m.size()] == '/';
  });
}

bool ReadWad(Files::File& f, std::uint64_t size, bool withContent, Resources::Definitions& defs, Wad::Layout& layout) {
  if (!Wad::Read(f, size, layout)) return f.status == Files::FileStatus::ok;
  const Resources::ReadBytes bytes = Resources::FileBytes(f, size);
  return Resources::Read(layout, bytes, bytes, withContent, defs);
}

}  // namespace

bool NeedsBytes(std::string_view name, bool withContent) {
  const Entries::Place place = Entries::Classify(name);
  switch (place.role) {
    case Entries::Role::other: return false;
    case Entries::Role::spaced: return withContent || DefiningLump(place, LumpOf(name, place));
    case Entries::Role::text:
    case Entries::Role::wad:
    case Entries::Role::binary: return true;
  }
  return false;
}

bool ReadPart(std::string_view name, Files::File& bytes, std::uint64_t size, bool withContent, Files::File& scratch,
              Part& part) {
  part = Part{std::string(name), size, nullptr};
  if (!NeedsBytes(name, withContent)) return true;
  auto defs = std::make_shared<Resources::Definitions>();
  const Entries::Place place = Entries::Classify(name);
  const std::string shown = Names::Printable(name.data(), name.size());
  Wad::Layout layout;
  if (place.role == Entries::Role::wad) {
    if (!ReadWad(bytes, size, withContent, *defs, layout)) return false;
    // Outside its maps, a place in the WAD is told with the entry that holds it.
    for (Resources::Use& u : defs->uses)
      if (!OfMap(u.holder, defs->maps)) u.holder = shown + " " + u.holder;
  } else {
    // One lump: the WAD of its header, the lump and its directory entry.
    constexpr std::uint64_t header = 12, entry = 16;
    if (size > UINT32_MAX - header - entry) return true;  // no WAD holds it; engines do not read it as one either
    const std::array<char, 8> lump = LumpOf(name, place);
    auto le32 = [](std::uint8_t* at, std::uint64_t v) {
      for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    std::array<std::uint8_t, header> head{'P', 'W', 'A', 'D', 1, 0, 0, 0};
    le32(head.data() + 8, header + size);
    std::array<std::uint8_t, entry> directory{};
    le32(directory.data(), header);
    le32(directory.data() + 4, size);
    std::copy(lump.begin(), lump.end(), directory.begin() + 8);
    std::uint64_t copied = 0;
    Files::CopyBetween(bytes, 0, scratch, header, size, copied);
    if (scratch.status != Files::FileStatus::ok || bytes.status != Files::FileStatus::ok) return false;
    if (copied != size) {
      bytes.status = Files::FileStatus::ok;
      return false;
    }
    Files::WriteAt(scratch, 0, head);
    if (scratch.status == Files::FileStatus::ok) Files::WriteAt(scratch, header + size, directory);
    if (scratch.status != Files::FileStatus::ok) return false;
    if (!ReadWad(scratch, header + size + entry, withContent, *defs, layout)) return false;
    // The lump's name in a message is the entry's.
    const std::string label = Wad::Label(layout, 0);
    for (Resources::Use& u : defs->uses)
      if (u.holder.compare(0, label.size(), label) == 0) u.holder = shown + u.holder.substr(label.size());
  }
  ForgetPlaces(*defs);
  defs->source.reset();
  part.defs = std::move(defs);
  return true;
}

Resources::Definitions Assemble(const std::vector<Part>& parts) {
  Resources::Definitions d;
  d.isWad = true;
  auto append = [](auto& to, const auto& from) { to.insert(to.end(), from.begin(), from.end()); };
  std::uint32_t next = static_cast<std::uint32_t>(std::min<std::size_t>(parts.size(), UINT32_MAX));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    static const Resources::Definitions unread;
    const Resources::Definitions& s = part.defs != nullptr ? *part.defs : unread;
    const Entries::Place place = Entries::Classify(part.name);
    if (place.role == Entries::Role::spaced) {
      const Key key = KeyOf(LumpOf(part.name, place));
      Resources::Lump lump{key, static_cast<std::uint32_t>(i),
                           {static_cast<std::uint32_t>(std::min<std::uint64_t>(part.size, UINT32_MAX)), 0, 0}};
      if (!s.lumps.empty()) lump.content = s.lumps.front().content;
      d.lumps.push_back(lump);
      if (place.space == "flats") d.flats.push_back(lump);
      if (place.space == "sprites") d.sprites.push_back(lump);
      if (place.space == "textures" || place.space == "hires") d.archiveTextures.push_back(key);
    } else if (part.defs != nullptr) {
      for (auto* list : {&s.lumps, &s.flats, &s.sprites}) {
        auto& to = list == &s.lumps ? d.lumps : list == &s.flats ? d.flats : d.sprites;
        for (Resources::Lump l : *list) {
          l.entry = next + l.entry;
          to.push_back(l);
        }
      }
      if (!s.lumps.empty()) next += s.lumps.back().entry + 1;
      append(d.textures, s.textures);
      if (s.hasPnames) d.pnames = s.pnames;
      d.hasTexture1 = d.hasTexture1 || s.hasTexture1;
      d.hasTexture2 = d.hasTexture2 || s.hasTexture2;
      d.hasPnames = d.hasPnames || s.hasPnames;
      append(d.maps, s.maps);
      append(d.uses, s.uses);
      append(d.textDefinitions, s.textDefinitions);
    }
    d.hasAnimated = d.hasAnimated || s.hasAnimated;
    d.hasSwitches = d.hasSwitches || s.hasSwitches;
    append(d.animations, s.animations);
    append(d.switches, s.switches);
  }
  // Engines that load archives read TEXTURES, for the maps' textures too.
  append(d.archiveTextures, d.textDefinitions);
  return d;
}

void NoteRenamed(const Resources::Definitions& original, Resources::Definitions& result) {
  std::map<std::pair<Resources::UseKind, Key>, std::uint64_t> before, now;
  for (const Resources::Use& u : original.uses) before[{u.kind, u.name}] += u.count;
  for (const Resources::Use& u : result.uses) now[{u.kind, u.name}] += u.count;
  // Each surplus is told once, at the first use of its name.
  for (Resources::Use& u : result.uses) {
    auto it = now.find({u.kind, u.name});
    if (it == now.end()) continue;
    const std::uint64_t had = before.count(it->first) != 0 ? before[it->first] : 0;
    u.renamed = it->second > had ? it->second - had : 0;
    now.erase(it);
  }
}

bool ReadBase(Files::File& f, std::uint64_t size, Resources::Definitions& defs, std::string& problem) {
  defs = Resources::Definitions{};
  Directory::Summary summary;
  switch (Directory::Check(size, Resources::FileBytes(f, size), summary, problem)) {
    case Directory::Outcome::sound: break;
    case Directory::Outcome::refused: return false;
    case Directory::Outcome::unread: problem.clear(); return false;
  }
  Zip::Archive archive;
  if (!archive.Open(f, size, nullptr, nullptr, problem)) {
    if (f.status != Files::FileStatus::ok) problem.clear();
    else problem = "libzip cannot read it: " + problem;
    return false;
  }
  if (archive.Count() != summary.entries) {
    problem = "libzip reads another number of entries than its directory holds";
    return false;
  }
  Files::File inflated, scratch;
  std::vector<Part> parts(summary.entries);
  // Every entry is read, each at most its declared size: a bomb of many
  // entries is stopped as the rename stops it.
  const std::uint64_t budget = (std::uint64_t{64} << 20) + 64 * size;
  std::uint64_t inflatedAll = 0;
  for (std::uint64_t i = 0; i < summary.entries; ++i) {
    const Zip::Info info = archive.Entry(i);
    if (!NeedsBytes(info.name, true)) {
      parts[i] = Part{info.name, info.size, nullptr};
      continue;
    }
    const std::string shown = Names::Printable(info.name.data(), info.name.size());
    if (!info.readable) {
      problem = shown + " is compressed with method " + std::to_string(info.method) + ", which this tool cannot read";
      return false;
    }
    if (info.size > budget - std::min(inflatedAll, budget)) {
      problem = shown + " would make the entries read inflate to more than " + std::to_string(budget) +
                " bytes, 64 times the archive's size and more: a zip bomb";
      return false;
    }
    inflatedAll += info.size;
    if (inflated.channel == nullptr) Files::OpenScratch(inflated);
    if (inflated.status == Files::FileStatus::ok && scratch.channel == nullptr) Files::OpenScratch(scratch);
    for (Files::File* s : {&inflated, &scratch})
      if (s->status != Files::FileStatus::ok) {
        problem = "scratch file for the archive's entries: " + std::string(Files::ReasonText(*s));
        return false;
      }
    std::uint64_t got = 0;
    if (!archive.Inflate(i, inflated, got, problem)) {
      if (f.status != Files::FileStatus::ok) problem.clear();
      else problem = shown + " cannot be read: " + problem;
      return false;
    }
    if (!ReadPart(info.name, inflated, got, true, scratch, parts[i])) {
      problem = "scratch file for the archive's entries: " +
                std::string(Files::ReasonText(scratch.status != Files::FileStatus::ok ? scratch : inflated));
      return false;
    }
  }
  defs = Assemble(parts);
  return true;
}

}  // namespace ArchiveResources
