// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a WAD's structure through the file layer, and locating offsets in it.
#include "wad/Wad.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "names/Names.h"
#include "wad/WadFormat.h"

namespace Wad {

using namespace WadFormat;

namespace {

constexpr std::uint64_t chunkBytes = 65536;  // read at a time from a lump; whole records only

// A name as engines compare it: directory entries are looked up that way.
std::uint64_t EngineKeyOf(const char* name) { return Names::EngineKey(reinterpret_cast<const std::uint8_t*>(name)); }

constexpr std::uint64_t Key(std::string_view text) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < text.size() && i < 8; ++i)
    key |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(text[i])) << (8 * i);
  return key;
}

bool IsBinaryMapLump(std::uint64_t key) {
  static constexpr std::uint64_t keys[] = {
      Key("THINGS"), Key("LINEDEFS"), Key("SIDEDEFS"), Key("VERTEXES"), Key("SEGS"),    Key("SSECTORS"),
      Key("NODES"),  Key("SECTORS"),  Key("REJECT"),   Key("BLOCKMAP"), Key("BEHAVIOR")};
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// Reads all of data at position; false when the bytes are not all inside the
// file or the file layer refuses.
bool ReadFully(Files::File& f, std::uint64_t size, std::uint64_t position, std::span<std::uint8_t> data) {
  if (position > size || data.size() > size - position) return false;
  return Files::ReadFully(f, position, data);
}

// Calls visit(record, offset of the record) for each whole record of
// recordSize bytes in [start, end), until visit returns false. A partial last
// record is not visited. false: a read was refused.
template <class Visit>
bool ForEachRecord(Files::File& f, std::uint64_t size, std::uint64_t start, std::uint64_t end,
                   std::uint64_t recordSize, Visit visit) {
  std::uint64_t count = end > start ? (end - start) / recordSize : 0;
  const std::uint64_t perChunk = chunkBytes / recordSize;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(count, perChunk) * recordSize));
  for (std::uint64_t first = 0; first < count; first += perChunk) {
    std::uint64_t n = std::min(perChunk, count - first);
    std::span<std::uint8_t> chunk(buffer.data(), static_cast<std::size_t>(n * recordSize));
    std::uint64_t at = start + first * recordSize;
    if (!ReadFully(f, size, at, chunk)) return false;
    for (std::uint64_t i = 0; i < n; ++i)
      if (!visit(chunk.data() + i * recordSize, at + i * recordSize)) return true;
  }
  return true;
}

// The count in the first 4 bytes of a lump, limited to the records of
// recordSize bytes that fit after it; 0 for a negative count.
bool CountOf(Files::File& f, std::uint64_t size, const Entry& e, std::uint64_t recordSize, std::uint64_t& count) {
  count = 0;
  if (e.end - e.start < 4) return true;
  std::uint8_t bytes[4];
  if (!ReadFully(f, size, e.start, bytes)) return false;
  std::int32_t n = Int32At(bytes);
  if (n > 0) count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), (e.end - e.start - 4) / recordSize);
  return true;
}

std::string NameText(const std::array<char, 8>& name, bool exact = false) {
  std::string text;
  for (char c : name) {
    if (c == '\0') break;
    // The text goes to the console: control and non-ASCII bytes would garble it.
    text += exact || (c >= ' ' && c <= '~') ? c : '?';
  }
  return text.empty() ? "(no name)" : text;
}


// Flats lie between F_START and F_END, patches between P_START and P_END (or
// the doubled names that pwads use); a patch may also stand anywhere if PNAMES
// names it. Markers (size 0) and map lumps are plain lumps.
void ClassifyEntries(std::vector<Entry>& entries, const std::vector<std::uint64_t>& patchKeys) {
  bool inFlats = false, inPatches = false;
  for (Entry& e : entries) {
    std::uint64_t key = EngineKeyOf(e.name.data());
    bool holds = e.end > e.start;
    e.nameClass = NameClass::lumps;
    if (e.map >= 0) continue;
    if (key == Key("F_START") || key == Key("FF_START")) inFlats = true;
    else if (key == Key("F_END") || key == Key("FF_END")) inFlats = false;
    else if (key == Key("P_START") || key == Key("PP_START")) inPatches = true;
    else if (key == Key("P_END") || key == Key("PP_END")) inPatches = false;
    else if (inFlats && holds) e.nameClass = NameClass::flats;
    else if ((inPatches && holds) || std::binary_search(patchKeys.begin(), patchKeys.end(), key))
      e.nameClass = NameClass::patches;
  }
}

bool ReadPnames(Files::File& f, std::uint64_t size, const Entry& e, Layout& layout,
                std::vector<std::uint64_t>& patchKeys) {
  std::uint64_t count;
  if (!CountOf(f, size, e, 8, count)) return false;
  NameGroup group{NameText(e.name), {}};
  bool read = ForEachRecord(f, size, e.start + 4, e.start + 4 + 8 * count, 8,
                            [&](const std::uint8_t* record, std::uint64_t at) {
                              char name[8];
                              std::copy(record, record + 8, name);
                              if (std::uint64_t key = EngineKeyOf(name); key != 0) patchKeys.push_back(key);
                              layout.fields.push_back({at, FieldKind::pnames, NameClass::patches});
                              group.offsets.push_back(at);
                              return true;
                            });
  if (!group.offsets.empty()) layout.groups.push_back(std::move(group));
  return read;
}

bool ReadTextures(Files::File& f, std::uint64_t size, const Entry& e, FieldKind kind, Layout& layout) {
  std::uint64_t count;
  if (!CountOf(f, size, e, 4, count)) return false;
  const std::uint64_t length = e.end - e.start;
  NameGroup group{NameText(e.name), {}};
  // Doom and Strife records differ after the name, which is at 0 of each in both.
  bool read = ForEachRecord(f, size, e.start + 4, e.start + 4 + 4 * count, 4,
                            [&](const std::uint8_t* record, std::uint64_t) {
                              std::int32_t at = Int32At(record);
                              if (at >= 0 && length >= 8 && static_cast<std::uint64_t>(at) <= length - 8)
                                group.offsets.push_back(e.start + static_cast<std::uint64_t>(at));
                              return true;
                            });
  std::sort(group.offsets.begin(), group.offsets.end());
  group.offsets.erase(std::unique(group.offsets.begin(), group.offsets.end()), group.offsets.end());
  for (std::uint64_t at : group.offsets) layout.fields.push_back({at, kind, NameClass::textures});
  if (!group.offsets.empty()) layout.groups.push_back(std::move(group));
  return read;
}

bool ReadAnimated(Files::File& f, std::uint64_t size, const Entry& e, Layout& layout) {
  return ForEachRecord(f, size, e.start, e.end, animatedSize, [&](const std::uint8_t* record, std::uint64_t at) {
    if (record[0] == 255) return false;  // the end of the list
    NameClass c = (record[0] & 1) != 0 ? NameClass::textures : NameClass::flats;
    layout.fields.push_back({at + 1, FieldKind::animatedLast, c});
    layout.fields.push_back({at + 10, FieldKind::animatedFirst, c});
    return true;
  });
}

bool ReadSwitches(Files::File& f, std::uint64_t size, const Entry& e, Layout& layout) {
  return ForEachRecord(f, size, e.start, e.end, switchSize, [&](const std::uint8_t* record, std::uint64_t at) {
    if (Int16At(record + 18) == 0) return false;  // episode 0 ends the list
    layout.fields.push_back({at, FieldKind::switchOff, NameClass::textures});
    layout.fields.push_back({at + 9, FieldKind::switchOn, NameClass::textures});
    return true;
  });
}

bool ReadDirectory(Files::File& f, std::uint64_t size, Layout& layout) {
  std::uint8_t header[headerSize];
  if (size < headerSize || !ReadFully(f, size, 0, header)) return false;
  if (!std::equal(header, header + 4, "IWAD") && !std::equal(header, header + 4, "PWAD")) return false;
  std::int32_t count = Int32At(header + 4);
  std::int32_t table = Int32At(header + 8);
  if (count < 0 || table < 0) return false;
  std::uint64_t start = static_cast<std::uint64_t>(table);
  std::uint64_t length = static_cast<std::uint64_t>(count) * entrySize;
  if (start > size || length > size - start) return false;
  layout.directoryStart = start;
  layout.directoryEnd = start + length;
  layout.entries.reserve(static_cast<std::size_t>(count));
  return ForEachRecord(f, size, start, start + length, entrySize, [&](const std::uint8_t* record, std::uint64_t) {
    Entry e;
    std::int32_t filepos = Int32At(record);
    std::int32_t bytes = Int32At(record + 4);
    std::copy(record + 8, record + 16, e.name.begin());
    e.filepos = filepos;
    e.size = bytes;
    // A lump that starts outside the file holds nothing; one that runs past its end is cut there.
    if (filepos >= 0 && bytes > 0 && static_cast<std::uint64_t>(filepos) < size) {
      e.start = static_cast<std::uint32_t>(filepos);
      e.end = static_cast<std::uint32_t>(std::min(size, std::uint64_t{e.start} + static_cast<std::uint64_t>(bytes)));
    }
    layout.entries.push_back(e);
    return true;
  });
}

void BuildTree(Layout& layout) {
  layout.byStart.reserve(layout.entries.size());
  for (std::uint32_t i = 0; i < layout.entries.size(); ++i)
    if (layout.entries[i].end > layout.entries[i].start) layout.byStart.push_back(i);
  std::stable_sort(layout.byStart.begin(), layout.byStart.end(), [&](std::uint32_t a, std::uint32_t b) {
    return layout.entries[a].start < layout.entries[b].start;
  });
  std::size_t leaves = 1;
  while (leaves < layout.byStart.size()) leaves *= 2;
  layout.maxEnd.assign(2 * leaves, 0);
  // A lump starts below 2^31 and holds fewer than 2^31 bytes.
  for (std::size_t i = 0; i < layout.byStart.size(); ++i)
    layout.maxEnd[leaves + i] = layout.entries[layout.byStart[i]].end;
  for (std::size_t k = leaves - 1; k >= 1; --k) layout.maxEnd[k] = std::max(layout.maxEnd[2 * k], layout.maxEnd[2 * k + 1]);
  // An entry is alone when no other entry's bytes reach into its own.
  std::uint64_t reached = 0;  // the largest end of the entries before, by start
  for (std::size_t i = 0; i < layout.byStart.size(); ++i) {
    Entry& e = layout.entries[layout.byStart[i]];
    e.alone = e.start >= reached &&
              (i + 1 == layout.byStart.size() || layout.entries[layout.byStart[i + 1]].start >= e.end);
    reached = std::max<std::uint64_t>(reached, e.end);
  }
}

// Collects the entries among byStart[lo, hi) below `node` that start before
// `limit` (a position in byStart) and end after offset; skips every subtree whose lumps all end earlier.
void Stab(const Layout& layout, std::size_t node, std::size_t lo, std::size_t hi, std::size_t limit,
          std::uint64_t offset, std::vector<std::uint32_t>& hits) {
  if (lo >= limit || layout.maxEnd[node] <= offset) return;
  if (hi - lo == 1) {
    hits.push_back(layout.byStart[lo]);
    return;
  }
  std::size_t mid = lo + (hi - lo) / 2;
  Stab(layout, 2 * node, lo, mid, limit, offset, hits);
  Stab(layout, 2 * node + 1, mid, hi, limit, offset, hits);
}

FieldKind RecordField(const Entry& e, std::uint64_t offset) {
  std::uint64_t recordSize = e.records == Records::sidedefs ? sidedefSize : sectorSize;
  std::uint64_t relative = offset - e.start;
  // A partial last record has no fields.
  if ((relative / recordSize + 1) * recordSize > e.end - e.start) return FieldKind::none;
  std::uint64_t at = relative % recordSize;
  if (e.records == Records::sidedefs) {
    if (at == 4) return FieldKind::sidedefUpper;
    if (at == 12) return FieldKind::sidedefLower;
    if (at == 20) return FieldKind::sidedefMiddle;
  } else {
    if (at == 4) return FieldKind::sectorFloor;
    if (at == 12) return FieldKind::sectorCeiling;
  }
  return FieldKind::none;
}

}  // namespace

void MarkMaps(std::vector<Entry>& entries) {
  const std::size_t n = entries.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    std::uint64_t next = EngineKeyOf(entries[i + 1].name.data());
    if (IsBinaryMapLump(EngineKeyOf(entries[i].name.data()))) continue;
    if (IsBinaryMapLump(next)) {
      std::size_t j = i + 1;
      for (; j < n && IsBinaryMapLump(EngineKeyOf(entries[j].name.data())); ++j) {
        entries[j].map = static_cast<std::int32_t>(i);
        std::uint64_t key = EngineKeyOf(entries[j].name.data());
        if (key == Key("SIDEDEFS")) entries[j].records = Records::sidedefs;
        if (key == Key("SECTORS")) entries[j].records = Records::sectors;
      }
      i = j - 1;
    } else if (next == Key("TEXTMAP")) {
      // A UDMF map runs to its ENDMAP; without one, only TEXTMAP is taken as its lump.
      std::size_t last = i + 1;
      for (std::size_t j = i + 1; j < n; ++j)
        if (EngineKeyOf(entries[j].name.data()) == Key("ENDMAP")) {
          last = j;
          break;
        }
      for (std::size_t j = i + 1; j <= last; ++j) entries[j].map = static_cast<std::int32_t>(i);
      i = last;
    }
  }
}

bool Read(Files::File& f, std::uint64_t size, Layout& layout) {
  layout = Layout{};
  layout.fileSize = size;
  if (!ReadDirectory(f, size, layout)) {
    layout = Layout{};
    layout.fileSize = size;
    return false;
  }
  MarkMaps(layout.entries);

  NameGroup directory{"directory", {}};
  directory.offsets.reserve(static_cast<std::size_t>(
      std::count_if(layout.entries.begin(), layout.entries.end(), [](const Entry& e) { return e.map < 0; })));
  for (std::size_t i = 0; i < layout.entries.size(); ++i)
    if (layout.entries[i].map < 0) directory.offsets.push_back(layout.directoryStart + entrySize * i + 8);
  if (!directory.offsets.empty()) layout.groups.push_back(std::move(directory));

  bool read = true;
  std::vector<std::uint64_t> patchKeys;
  for (const Entry& e : layout.entries)
    if (e.map < 0 && EngineKeyOf(e.name.data()) == Key("PNAMES")) read = read && ReadPnames(f, size, e, layout, patchKeys);
  std::sort(patchKeys.begin(), patchKeys.end());
  ClassifyEntries(layout.entries, patchKeys);
  for (const Entry& e : layout.entries) {
    if (e.map >= 0 || !read) continue;
    std::uint64_t key = EngineKeyOf(e.name.data());
    if (key == Key("TEXTURE1")) read = ReadTextures(f, size, e, FieldKind::texture1, layout);
    else if (key == Key("TEXTURE2")) read = ReadTextures(f, size, e, FieldKind::texture2, layout);
    else if (key == Key("ANIMATED")) read = ReadAnimated(f, size, e, layout);
    else if (key == Key("SWITCHES")) read = ReadSwitches(f, size, e, layout);
  }
  if (!read) {
    layout = Layout{};
    layout.fileSize = size;
    return false;
  }

  // Where lumps share data, two fields can start at one offset: the first found stands.
  std::vector<Field>& fields = layout.fields;
  std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.offset < b.offset; });
  fields.erase(std::unique(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.offset == b.offset; }),
               fields.end());
  fields.shrink_to_fit();
  for (Entry& e : layout.entries) {
    auto at = std::lower_bound(fields.begin(), fields.end(), e.start,
                               [](const Field& a, std::uint64_t offset) { return a.offset < offset; });
    // The directory's name fields are not in the list: a lump over the directory has some.
    e.fieldless = (at == fields.end() || at->offset >= e.end) &&
                  !(e.start < layout.directoryEnd && layout.directoryStart < e.end);
  }

  BuildTree(layout);
  layout.isWad = true;
  return true;
}

namespace {

// The entries that hold the byte at offset, in directory order. `hint`: an
// entry that held an earlier offset; when it holds this one too and shares
// its bytes with no other entry, it is the only one, found without a search.
// `hits` keeps a search's entries; the span may point to *hint instead.
std::span<const std::uint32_t> Holders(const Layout& layout, std::uint64_t offset, std::uint32_t* hint,
                                       std::vector<std::uint32_t>& hits) {
  if (hint != nullptr && *hint < layout.entries.size()) {
    const Entry& e = layout.entries[*hint];
    if (e.alone && offset >= e.start && offset < e.end) return {hint, 1};
  }
  std::size_t limit = static_cast<std::size_t>(
      std::upper_bound(layout.byStart.begin(), layout.byStart.end(), offset,
                       [&](std::uint64_t at, std::uint32_t i) { return at < layout.entries[i].start; }) -
      layout.byStart.begin());
  if (limit > 0) Stab(layout, 1, 0, layout.maxEnd.size() / 2, limit, offset, hits);
  std::sort(hits.begin(), hits.end());
  if (hint != nullptr && hits.size() == 1) *hint = hits[0];
  return hits;
}

constexpr std::size_t shownHolders = 10;

// The directory entry whose name field starts at offset, or SIZE_MAX: the
// directory's fields are worked out from their place, not kept.
std::size_t DirectoryEntryNamedAt(const Layout& layout, std::uint64_t offset) {
  if (offset < layout.directoryStart + 8 || offset >= layout.directoryEnd) return SIZE_MAX;
  const std::uint64_t into = offset - layout.directoryStart;
  const std::uint64_t entry = into / entrySize;
  return into % entrySize == 8 && entry < layout.entries.size() ? static_cast<std::size_t>(entry) : SIZE_MAX;
}

Spot Find(const Layout& layout, std::uint64_t offset, bool withHolder, std::uint32_t* hint = nullptr,
          bool exactNames = false) {
  Spot spot;
  if (!layout.isWad) return spot;
  // Most offsets lie in the lump of the one before, alone and without fields of the list: its records tell.
  if (!withHolder && hint != nullptr && *hint < layout.entries.size()) {
    const Entry& e = layout.entries[*hint];
    if (e.alone && e.fieldless && offset >= e.start && offset < e.end) {
      if (e.records != Records::none) {
        spot.field = RecordField(e, offset);
        if (spot.field != FieldKind::none)
          spot.nameClass = e.records == Records::sidedefs ? NameClass::textures : NameClass::flats;
      }
      return spot;
    }
  }

  std::vector<std::uint32_t> found;
  const std::span<const std::uint32_t> hits = Holders(layout, offset, hint, found);

  auto field = std::lower_bound(layout.fields.begin(), layout.fields.end(), offset,
                                [](const Field& a, std::uint64_t at) { return a.offset < at; });
  if (const std::size_t entry = DirectoryEntryNamedAt(layout, offset); entry != SIZE_MAX) {
    // A directory entry's name field stands before a lump's field at the same place.
    spot.field = FieldKind::directory;
    spot.nameClass = layout.entries[entry].nameClass;
  } else if (field != layout.fields.end() && field->offset == offset) {
    spot.field = field->kind;
    spot.nameClass = field->nameClass;
  } else {
    for (std::uint32_t i : hits) {
      const Entry& e = layout.entries[i];
      if (e.records == Records::none) continue;
      spot.field = RecordField(e, offset);
      if (spot.field != FieldKind::none) {
        spot.nameClass = e.records == Records::sidedefs ? NameClass::textures : NameClass::flats;
        break;
      }
    }
  }

  spot.outside = hits.empty() && offset >= headerSize &&
                 (offset < layout.directoryStart || offset >= layout.directoryEnd);
  if (!withHolder) return spot;
  auto add = [&spot](const std::string& part) {
    if (!spot.holder.empty()) spot.holder += ", ";
    spot.holder += part;
  };
  // The first holders by name, then their number: bytes that many entries
  // share (a crafted directory gives them to all) make a short text.
  for (std::size_t k = 0; k < hits.size() && k < shownHolders; ++k) add(Label(layout, hits[k], exactNames));
  if (hits.size() > shownHolders) add("and " + std::to_string(hits.size() - shownHolders) + " more");
  if (offset < headerSize) add("header");
  if (offset >= layout.directoryStart && offset < layout.directoryEnd) add("directory");
  if (spot.holder.empty()) spot.holder = "outside every lump";
  return spot;
}

}  // namespace

Spot Locate(const Layout& layout, std::uint64_t offset, bool exactNames) {
  return Find(layout, offset, true, nullptr, exactNames);
}

Spot LocateField(const Layout& layout, std::uint64_t offset) { return Find(layout, offset, false); }

Spot LocateField(const Layout& layout, std::uint64_t offset, std::uint32_t& hint) {
  return Find(layout, offset, false, &hint);
}

std::string Label(const Layout& layout, std::size_t entry, bool exactNames) {
  const Entry& e = layout.entries[entry];
  return e.map >= 0 ? NameText(layout.entries[static_cast<std::size_t>(e.map)].name, exactNames) + "/" +
                          NameText(e.name, exactNames)
                    : NameText(e.name, exactNames);
}

std::string_view FieldText(FieldKind kind) {
  switch (kind) {
    case FieldKind::none: break;
    case FieldKind::directory: return "directory entry";
    case FieldKind::pnames: return "PNAMES entry";
    case FieldKind::texture1: return "TEXTURE1 name";
    case FieldKind::texture2: return "TEXTURE2 name";
    case FieldKind::sidedefUpper: return "SIDEDEFS upper";
    case FieldKind::sidedefLower: return "SIDEDEFS lower";
    case FieldKind::sidedefMiddle: return "SIDEDEFS middle";
    case FieldKind::sectorFloor: return "SECTORS floor";
    case FieldKind::sectorCeiling: return "SECTORS ceiling";
    case FieldKind::animatedFirst: return "ANIMATED first";
    case FieldKind::animatedLast: return "ANIMATED last";
    case FieldKind::switchOff: return "SWITCHES off";
    case FieldKind::switchOn: return "SWITCHES on";
  }
  return "data";
}

std::string_view ClassText(NameClass nameClass) {
  switch (nameClass) {
    case NameClass::none: break;
    case NameClass::lumps: return "lumps";
    case NameClass::patches: return "patches";
    case NameClass::textures: return "textures";
    case NameClass::flats: return "flats";
  }
  return "";
}

NameClass ClassOfText(std::string_view word) {
  for (NameClass c : {NameClass::lumps, NameClass::patches, NameClass::textures, NameClass::flats})
    if (word == ClassText(c)) return c;
  return NameClass::none;
}

const std::vector<NameGroup>& Groups(const Layout& layout) { return layout.groups; }

bool ForEachNameField(const Layout& layout, const std::function<bool(std::uint64_t, std::span<std::uint8_t>)>& read,
                      const std::function<void(std::uint64_t, const std::uint8_t*)>& each) {
  constexpr std::uint64_t chunkBytes = 65520;
  for (std::size_t i = 0; i < layout.entries.size(); ++i)
    each(layout.directoryStart + entrySize * i + 8, reinterpret_cast<const std::uint8_t*>(layout.entries[i].name.data()));
  // The fields of the name lumps, read with the chunk they lie in.
  std::vector<std::uint8_t> chunk;
  std::uint64_t chunkStart = 0;
  for (const Field& f : layout.fields) {
    if (f.kind == FieldKind::directory) continue;
    if (f.offset < chunkStart || f.offset + 8 > chunkStart + chunk.size()) {
      if (f.offset > layout.fileSize || layout.fileSize - f.offset < 8) return false;
      chunkStart = f.offset;
      chunk.resize(static_cast<std::size_t>(std::min(chunkBytes, layout.fileSize - f.offset)));
      if (!read(chunkStart, chunk)) return false;
    }
    each(f.offset, chunk.data() + (f.offset - chunkStart));
  }
  for (const Entry& e : layout.entries) {
    if (e.records == Records::none) continue;
    const bool sides = e.records == Records::sidedefs;
    const std::uint64_t size = sides ? 30 : 26;
    const std::uint64_t count = (e.end - e.start) / size, perChunk = chunkBytes / size;
    for (std::uint64_t first = 0; first < count; first += perChunk) {
      const std::uint64_t n = std::min(perChunk, count - first);
      chunk.resize(static_cast<std::size_t>(n * size));
      if (!read(e.start + first * size, chunk)) return false;
      for (std::uint64_t r = 0; r < n; ++r)
        for (std::uint64_t at : {4u, 12u, 20u})
          if (sides || at != 20) each(e.start + (first + r) * size + at, chunk.data() + r * size + at);
    }
  }
  return true;
}

}  // namespace Wad
