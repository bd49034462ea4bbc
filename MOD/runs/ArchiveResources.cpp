// SPDX-License-Identifier: GPL-2.0-or-later
// What an archive defines and uses, entry by entry: a WAD of the archive is
// read as a WAD; a text lump or a binary lump at the root is read as the one
// lump of a WAD made around it, so that one reading serves both.
#include "runs/ArchiveResources.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_set>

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
    for (const Resources::Lump& l : *list) Resources::ForgetBytes(l);
}

bool OfMap(const std::string& holder, const std::vector<std::string>& maps) {
  return std::any_of(maps.begin(), maps.end(), [&](const std::string& m) {
    return holder.size() > m.size() && holder.compare(0, m.size(), m) == 0 && holder[m.size()] == '/';
  });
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

namespace {

// The WAD an entry is read as: an embedded WAD as it is; any other entry as
// the one lump of a WAD made around it in `scratch`. FALSE: a read or write
// failed; `wad` nullptr: no WAD holds it.
bool AsWad(std::string_view name, const Entries::Place& place, Files::File& bytes, std::uint64_t size,
           Files::File& scratch, Files::File*& wad, std::uint64_t& wadSize) {
  wad = nullptr;
  if (place.role == Entries::Role::wad) {
    wad = &bytes;
    wadSize = size;
    return true;
  }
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
  if (scratch.status != Files::FileStatus::ok || bytes.status != Files::FileStatus::ok || copied != size) return false;
  Files::WriteAt(scratch, 0, head);
  if (scratch.status == Files::FileStatus::ok) Files::WriteAt(scratch, header + size, directory);
  if (scratch.status != Files::FileStatus::ok) return false;
  wad = &scratch;
  wadSize = header + size + entry;
  return true;
}

// A place in the WAD an entry was read as, in the words of the archive: the
// lump made around an entry is named by the entry; an embedded WAD's places
// outside its maps get the entry's name before them.
std::string InArchive(const std::string& text, const std::string& shown, const Entries::Place& place,
                      const std::string& label, const std::vector<std::string>& maps) {
  if (place.role == Entries::Role::wad) return OfMap(text, maps) ? text : shown + " " + text;
  return text.compare(0, label.size(), label) == 0 ? shown + text.substr(label.size()) : text;
}

// The WAD an entry is read as, read by `read` into `defs`, its places told
// in the words of the archive and its contents to be compared by hash.
template <class Read>
bool ReadEntry(std::string_view name, Files::File& bytes, std::uint64_t size, Files::File& scratch,
               Resources::Definitions& defs, bool& read, const Read& readWad) {
  read = false;
  const Entries::Place place = Entries::Classify(name);
  Files::File* wad = nullptr;
  std::uint64_t wadSize = 0;
  if (!AsWad(name, place, bytes, size, scratch, wad, wadSize)) return false;
  if (wad == nullptr) return true;
  Wad::Layout layout;
  if (!readWad(*wad, wadSize, layout)) return false;
  if (!layout.isWad) return true;
  const std::string shown = Names::Printable(name.data(), name.size());
  const std::string label = place.role == Entries::Role::wad ? "" : Wad::Label(layout, 0);
  for (Resources::Use& u : defs.uses) u.holder = InArchive(u.holder, shown, place, label, defs.maps);
  ForgetPlaces(defs);
  defs.source.reset();
  read = true;
  return true;
}

}  // namespace

bool ReadPart(std::string_view name, Files::File& bytes, std::uint64_t size, bool withContent, Files::File& scratch,
              Part& part) {
  // The name may be the part's own: it is kept until the part is made.
  Part made{std::string(name), size, nullptr};
  if (NeedsBytes(made.name, withContent)) {
    auto defs = std::make_shared<Resources::Definitions>();
    bool read = false;
    if (!ReadEntry(made.name, bytes, size, scratch, *defs, read,
                   [&](Files::File& wad, std::uint64_t wadSize, Wad::Layout& layout) {
                     if (!Wad::Read(wad, wadSize, layout)) return wad.status == Files::FileStatus::ok;
                     const Resources::ReadBytes wadBytes = Resources::FileBytes(wad, wadSize);
                     return Resources::Read(layout, wadBytes, wadBytes, withContent, *defs);
                   }))
      return false;
    if (read) made.defs = std::move(defs);
  }
  part = std::move(made);
  return true;
}

Resources::Definitions Assemble(std::uint64_t count, const PartOf& partOf, Detail detail,
                                const Resources::Definitions* like) {
  const bool whole = detail == Detail::whole;
  static const Resources::Definitions unread;
  std::string name;
  std::uint64_t size = 0;
  // The lists are taken at their size, counted first unless `like` tells
  // it: an archive of many entries would hold up to twice their room as
  // they grow.
  std::size_t lumps = 0, flats = 0, sprites = 0, images = 0;
  if (like != nullptr) {
    lumps = like->lumps.size(), flats = like->flats.size(), sprites = like->sprites.size(), images = like->images.size();
  } else {
    for (std::uint64_t i = 0; i < count; ++i) {
      const Resources::Definitions* defs = partOf(i, name, size);
      const Entries::Place place = Entries::Classify(name);
      if (place.role == Entries::Role::spaced) {
        ++lumps;
        flats += place.space == "flats" ? 1 : 0;
        sprites += whole && place.space == "sprites" ? 1 : 0;
        images += place.space == "textures" || place.space == "hires" ? 1 : 0;
      } else if (defs != nullptr) {
        lumps += defs->lumps.size();
        flats += defs->flats.size();
        sprites += whole ? defs->sprites.size() : 0;
      }
    }
  }
  Resources::Definitions d;
  d.isWad = true;
  d.lumps.reserve(lumps);
  d.flats.reserve(flats);
  d.sprites.reserve(sprites);
  d.images.reserve(images);
  auto append = [](auto& to, const auto& from) { to.insert(to.end(), from.begin(), from.end()); };
  std::uint32_t next = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
  for (std::uint64_t i = 0; i < count; ++i) {
    const Resources::Definitions* defs = partOf(i, name, size);
    const Resources::Definitions& s = defs != nullptr ? *defs : unread;
    const Entries::Place place = Entries::Classify(name);
    if (place.role == Entries::Role::spaced) {
      const Key key = KeyOf(LumpOf(name, place));
      Resources::Lump lump{key, static_cast<std::uint32_t>(i), 0};
      if (!s.lumps.empty()) lump.content = s.lumps.front().content;
      else if (whole) lump.content = Resources::KnownContent(static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)), 0);
      d.lumps.push_back(lump);
      if (place.space == "flats") d.flats.push_back(lump);
      if (whole && place.space == "sprites") d.sprites.push_back(lump);
      if (place.space == "textures" || place.space == "hires") {
        d.archiveTextures.push_back(key);
        d.images.push_back(lump);
      }
    } else if (defs != nullptr) {
      for (auto* list : {&s.lumps, &s.flats, &s.sprites}) {
        if (list == &s.sprites && !whole) continue;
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
  Resources::OwnPatches(d);  // the parts' stores go with the parts
  return d;
}

Resources::Definitions Assemble(const std::vector<Part>& parts) {
  return Assemble(
      parts.size(),
      [&parts](std::uint64_t i, std::string& name, std::uint64_t& size) {
        name = parts[i].name;
        size = parts[i].size;
        return parts[i].defs.get();
      },
      Detail::whole);
}

void NoteRenamed(const Resources::Definitions& original, Resources::Definitions& result,
                 const std::vector<std::pair<Key, Key>>& pairs) {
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
    if (u.renamed == 0) continue;
    Key was = u.name;
    for (std::size_t i = pairs.size(); i-- > 0;)
      if (pairs[i].second == was) was = pairs[i].first;
    u.from = was != u.name ? was : 0;
  }
}

namespace {

// Every entry of the archive of `size` bytes in f, in archive order, given to
// `each` with its bytes inflated into `inflated` (got: how many; `each`
// works with `scratch`); the entries that a base does not read the bytes of,
// with none. FALSE: `problem` says why (empty: f's status does).
bool Walk(Files::File& f, std::uint64_t size, std::string& problem,
          const std::function<bool(const Zip::Info& info, Files::File& inflated, std::uint64_t got, Files::File& scratch)>& each) {
  Directory::Summary summary;
  switch (Directory::Check(size, Resources::FileBytes(f, size), summary, problem)) {
    case Directory::Outcome::sound: break;
    case Directory::Outcome::refused: return false;
    case Directory::Outcome::unread: problem.clear(); return false;
  }
  const Zip::Archive archive(f, summary);
  Files::File inflated, scratch;
  auto scratchFailed = [&](const Files::File& failed) {
    problem = "scratch file for the archive's entries: " + std::string(Files::ReasonText(failed));
    return false;
  };
  // Every entry is read, each at most its declared size: a bomb of many
  // entries is stopped as the rename stops it.
  const std::uint64_t budget = (std::uint64_t{64} << 20) + 64 * size;
  std::uint64_t inflatedAll = 0;
  for (std::uint64_t i = 0; i < summary.entries; ++i) {
    const Zip::Info info = archive.Entry(i);
    if (f.status != Files::FileStatus::ok) {
      problem.clear();
      return false;
    }
    std::uint64_t got = 0;
    if (NeedsBytes(info.name, true)) {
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
      for (Files::File* s : {&inflated, &scratch}) {
        if (s->channel == nullptr) Files::OpenScratch(*s);
        if (s->status != Files::FileStatus::ok) return scratchFailed(*s);
      }
      if (!archive.Inflate(i, inflated, got, problem)) {
        if (f.status != Files::FileStatus::ok) problem.clear();
        else if (inflated.status != Files::FileStatus::ok) return scratchFailed(inflated);
        else problem = shown + " cannot be read: " + problem;
        return false;
      }
    }
    if (!each(info, inflated, got, scratch)) return scratchFailed(scratch.status != Files::FileStatus::ok ? scratch : inflated);
  }
  return true;
}

}  // namespace

bool ReadBase(Files::File& f, std::uint64_t size, Resources::Definitions& defs, std::string& problem) {
  defs = Resources::Definitions{};
  std::vector<Part> parts;
  if (!Walk(f, size, problem, [&](const Zip::Info& info, Files::File& inflated, std::uint64_t got, Files::File& scratch) {
        return ReadPart(info.name, inflated, NeedsBytes(info.name, true) ? got : info.size, true, scratch,
                        parts.emplace_back());
      }))
    return false;
  defs = Assemble(parts);
  return true;
}

bool ReadClashSource(Files::File& f, std::uint64_t size, bool spellings, Clashes::Source& source, std::string& problem) {
  const std::string label = source.label;
  source = Clashes::Source{};
  source.label = label;
  std::vector<Part> parts;
  std::vector<std::vector<Wad::Entry>> directories;  // of each part read, its WAD's
  std::unordered_set<Key> textNames;
  std::vector<std::pair<Key, std::array<char, 8>>> entrySpellings;
  auto spell = [&](Key key, const std::array<char, 8>& raw) {
    std::vector<std::array<char, 8>>& forms = source.spellings[key];
    if (std::find(forms.begin(), forms.end(), raw) == forms.end()) forms.push_back(raw);
  };
  if (!Walk(f, size, problem, [&](const Zip::Info& info, Files::File& inflated, std::uint64_t got, Files::File& scratch) {
        Part& part = parts.emplace_back(Part{info.name, info.size, nullptr});
        directories.emplace_back();
        const Entries::Place place = Entries::Classify(info.name);
        if (spellings && place.role == Entries::Role::spaced) {
          std::array<char, 8> raw{};
          std::copy_n(info.name.begin() + static_cast<std::ptrdiff_t>(place.stem), std::min<std::size_t>(place.stemSize, 8), raw.begin());
          entrySpellings.emplace_back(KeyOf(LumpOf(info.name, place)), raw);
        }
        if (!NeedsBytes(info.name, true)) return true;
        Clashes::Source sub;
        auto defs = std::make_shared<Resources::Definitions>();
        bool read = false;
        if (!ReadEntry(info.name, inflated, got, scratch, *defs, read,
                       [&](Files::File& wad, std::uint64_t wadSize, Wad::Layout& layout) {
                         if (!Clashes::Read(wad, wadSize, spellings && place.role != Entries::Role::spaced, sub)) return false;
                         layout = sub.layout;
                         *defs = std::move(sub.defs);
                         return true;
                       }))
          return false;
        if (!read) return true;
        const std::string shown = Names::Printable(info.name.data(), info.name.size());
        const std::string lump = place.role == Entries::Role::wad ? "" : Wad::Label(sub.layout, 0);
        for (const std::string& p : sub.problems) source.problems.push_back(InArchive(p, shown, place, lump, defs->maps));
        for (Key k : sub.textNames)
          if (textNames.insert(k).second) source.textNames.push_back(k);
        std::move(sub.textDefinitions.begin(), sub.textDefinitions.end(), std::back_inserter(source.textDefinitions));
        for (const auto& [key, forms] : sub.spellings)
          for (const std::array<char, 8>& raw : forms) spell(key, raw);
        directories.back() = std::move(sub.layout.entries);
        part.defs = std::move(defs);
        return true;
      }))
    return false;
  // The rename matches an entry's lump name in any case: one spelling of a
  // name serves its entries, and that of a name field, which must match
  // exactly, serves them too.
  for (const auto& [key, raw] : entrySpellings)
    if (!source.spellings.contains(key)) spell(key, raw);
  source.defs = Assemble(parts);
  // The directory the lumps' entries point into, numbered as Assemble numbers them.
  source.layout.isWad = true;
  std::vector<Wad::Entry>& entries = source.layout.entries;
  entries.resize(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Entries::Place place = Entries::Classify(parts[i].name);
    if (place.role == Entries::Role::spaced) {
      entries[i].name = LumpOf(parts[i].name, place);
      entries[i].nameClass = place.nameClass;
    } else if (parts[i].defs != nullptr && !parts[i].defs->lumps.empty()) {
      const std::size_t count = parts[i].defs->lumps.back().entry + 1;
      entries.insert(entries.end(), directories[i].begin(), directories[i].begin() + static_cast<std::ptrdiff_t>(count));
    }
  }
  return true;
}

}  // namespace ArchiveResources
