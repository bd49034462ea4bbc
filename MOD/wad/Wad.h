// SPDX-License-Identifier: GPL-2.0-or-later
// The structure of a WAD, read once from the original pwad, so that the
// replacer can say where each replacement landed: in which lump or lumps (map
// lumps qualified by their map, MAP01/SIDEDEFS) and in which kind of name field.
//
// Only the header, the directory and the lumps that hold names (PNAMES,
// TEXTURE1/2, ANIMATED, SWITCHES) are read; SIDEDEFS and SECTORS fields are
// worked out from the record sizes, so memory grows with the lumps and the
// name fields of those few lumps, not with the file. A damaged directory never
// makes the unit read outside the file: lumps that start outside it or have a
// negative position or size hold no bytes, and lumps that run past its end are
// cut at the end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"
#include "wad/WadFormat.h"

namespace Wad {

enum class FieldKind : std::uint8_t {
  none, directory, pnames, texture1, texture2, sidedefUpper, sidedefLower, sidedefMiddle,
  sectorFloor, sectorCeiling, animatedFirst, animatedLast, switchOff, switchOn
};

// The name space a name field belongs to, for narrowing replacements to some of them.
enum class NameClass : std::uint8_t { none, lumps, patches, textures, flats };

// A set of name classes (what --only keeps); none is never in it.
struct ClassSet {
  unsigned bits = 0;
  bool Empty() const { return bits == 0; }
  bool Has(NameClass c) const { return c != NameClass::none && ((bits >> static_cast<unsigned>(c)) & 1) != 0; }
  void Add(NameClass c) {
    if (c != NameClass::none) bits |= 1u << static_cast<unsigned>(c);
  }
};

// The records of a map lump whose fields are worked out from the record size.
enum class Records : std::uint8_t { none, sidedefs, sectors };

// One directory entry as this unit keeps it, in 32 bytes: a directory may
// have hundreds of thousands of them.
struct Entry {
  // The bytes it holds, cut to the file; start == end: none. A lump starts
  // below 2^31 and holds fewer than 2^31 bytes, so both fit in 32 bits.
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::array<char, 8> name{};
  std::int32_t filepos = 0;                   // as the directory gives them
  std::int32_t size = 0;
  std::int32_t map = -1;                      // directory index of its map marker; -1: not a map lump
  NameClass nameClass = NameClass::lumps;     // the name space of its directory entry
  Records records = Records::none;            // SIDEDEFS or SECTORS of a map: its records hold fields
  bool alone = false;                         // holds bytes that no other entry holds any of
  bool fieldless = false;                     // no field of Layout::fields starts among its bytes
};
static_assert(sizeof(Entry) == 32);

// A name field whose place cannot be worked out from a record size.
struct Field {
  std::uint64_t offset = 0;
  FieldKind kind = FieldKind::none;
  NameClass nameClass = NameClass::none;
};

// Name fields that must stay distinct from each other: the directory entries
// outside map lumps ("directory"), the entries of one PNAMES lump, the texture
// names of one TEXTURE lump (labelled by the lump's name).
struct NameGroup {
  std::string label;
  std::vector<std::uint64_t> offsets;  // ascending, each once
};

// What the header, the directory and the name lumps say; filled by Read.
struct Layout {
  bool isWad = false;
  std::uint64_t fileSize = 0;
  std::uint64_t directoryStart = 0;
  std::uint64_t directoryEnd = 0;
  std::vector<Entry> entries;          // in directory order
  std::vector<std::uint32_t> byStart;  // entries that hold bytes, by ascending start
  std::vector<std::uint32_t> maxEnd;   // a tree of the largest end over ranges of byStart (ends are below 2^32)
  std::vector<Field> fields;           // ascending offsets, each once; the directory's own are worked out from their place
  std::vector<NameGroup> groups;
};

// Marks the map lumps of a directory: each entry's map is the index of its
// map marker (a marker followed by the binary map lumps, or by TEXTMAP up
// to its ENDMAP), and the SIDEDEFS and SECTORS of a map get their records.
void MarkMaps(std::vector<Entry>& entries);

// Reads the structure through Files::ReadAt from an open File of `size` bytes
// (no byte at or past `size` is read). false, with an empty layout, when the
// file is not a WAD: no IWAD/PWAD header, a directory that does not fit, or a read refused.
bool Read(Files::File& f, std::uint64_t size, Layout& layout);

// Where the 8 bytes at an offset lie. field is not none only when a whole name field starts there.
struct Spot {
  FieldKind field = FieldKind::none;
  NameClass nameClass = NameClass::none;
  bool outside = false;  // no lump, nor the header or the directory, holds the offset
  std::string holder;
};

// What holds the byte at offset: the lumps by name, in directory order and
// joined by ", " ("MAP01/SIDEDEFS", "PNAMES"; past the tenth, "and N more"),
// also "header" or "directory", or "outside every lump"; "" for a file that
// is not a WAD. The names as Label gives them.
Spot Locate(const Layout& layout, std::uint64_t offset, bool exactNames = false);

// As Locate, with the holder left empty, which is much faster.
Spot LocateField(const Layout& layout, std::uint64_t offset);
// The same for offsets that come mostly in order: hint (start it at
// UINT32_MAX) keeps the lump that held the last one.
Spot LocateField(const Layout& layout, std::uint64_t offset, std::uint32_t& hint);

// A lump by its name, a map lump qualified by its map ("MAP01/TEXTMAP");
// bytes that do not print are shown as "?", or with exactNames kept as they
// are (for a record that scripts match against the names' bytes).
std::string Label(const Layout& layout, std::size_t entry, bool exactNames = false);

// Calls `each` with the offset and the 8 bytes of every name field of the
// WAD, in this order: the directory's entries, the fields of Layout::fields,
// the records of each SIDEDEFS and SECTORS lump. `read` gives the bytes at
// an offset (FALSE when it cannot); the records are read a chunk at a time.
// FALSE when a read failed.
bool ForEachNameField(const Layout& layout, const std::function<bool(std::uint64_t, std::span<std::uint8_t>)>& read,
                      const std::function<void(std::uint64_t, const std::uint8_t*)>& each);

// Whether [start, end) begins in the header or overlaps the directory: bytes
// that no lump may be given, nor moved with one.
inline bool TouchesHeaderOrDirectory(const Layout& layout, std::uint64_t start, std::uint64_t end) {
  return start < WadFormat::headerSize || (start < layout.directoryEnd && layout.directoryStart < end);
}

// "directory entry", "PNAMES entry", "TEXTURE1 name", "SIDEDEFS upper", ...; "data" for none.
std::string_view FieldText(FieldKind kind);

// "lumps", "patches", "textures", "flats"; "" for none (the words of --only).
std::string_view ClassText(NameClass nameClass);

// The class whose ClassText is word; none for any other word.
NameClass ClassOfText(std::string_view word);

// The groups of name fields for the duplicate warning: "directory", then each
// PNAMES lump, then each TEXTURE lump in directory order; empty groups are left out.
const std::vector<NameGroup>& Groups(const Layout& layout);

}  // namespace Wad
