// SPDX-License-Identifier: GPL-2.0-or-later
// The text lumps that name textures, flats and patches: a UDMF map's
// TEXTMAP, and TEXTURES, ANIMDEFS, MAPINFO and ZMAPINFO. Each is read with its
// own grammar, so that a name is found only where the grammar puts one, as
// the whole of a quoted string or a bare word (text/Lexer.h reads the
// tokens, one unit per grammar the lumps; text/Rewriter.h gives the names
// new ones and leaves every other byte of the lump as it was).
//
// Engines compare these names without regard to case, and text needs no NUL
// padding, so a name matches here as a whole string, case ignored: "startan3"
// is STARTAN3, "STARTAN3X" is another name. The unit reads a lump through a
// reader the caller gives, a chunk at a time, so that memory stays the same
// whatever the lump's size; it opens no file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wad/Wad.h"

namespace Text {

enum class LumpKind : std::uint8_t { none, textmap, textures, animdefs, mapinfo };

// The kind of text lump a directory entry is: TEXTMAP inside a map, the
// others by their names outside maps (names as engines compare them).
LumpKind KindOfLump(const std::array<char, 8>& name, bool inMap);

// "TEXTMAP", "TEXTURES", "ANIMDEFS", "MAPINFO" (for ZMAPINFO too).
std::string_view KindText(LumpKind kind);

// A name that the grammar puts in the lump.
struct Field {
  std::uint64_t start = 0;  // the token in the lump, its quotes included
  std::uint64_t end = 0;
  std::uint64_t line = 0;   // where it stands, from 1
  std::int64_t block = -1;  // TEXTMAP: the number of its sidedef or sector block, from 0
  std::string_view owner;   // TEXTMAP: "sidedef" or "sector"
  bool quoted = false;
  Wad::NameClass nameClass = Wad::NameClass::none;
  std::string_view what;    // "texturetop", "texture definition", "patch", "sky1", ...
  std::string value;        // the name, escapes undone
};

// What stopped a lump from being read.
struct Problem {
  std::uint64_t line = 0;
  std::string text;
};

using FieldSink = std::function<void(Field&&)>;

// Reads bytes [offset, offset + bytes.size()) of a lump into bytes; false when it cannot.
using ChunkReader = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> bytes)>;

// What a reading of a lump came to: its names all read, a lump that does not
// follow its grammar, or a read of its bytes that failed.
enum class Outcome : std::uint8_t { parsed, unparsed, refused };

// The bytes of a lump read at a time.
inline constexpr std::size_t chunkBytes = 65536;

// The names of a lump of this kind and `size` bytes, read through `read` a
// chunk at a time and each handed to emit as it is read, so that neither the
// lump nor its names need be in memory at once. unparsed: problem gives the
// line and what is wrong; emit has had the names before the fault, which the
// caller drops. A token of more than 256 bytes is no name or keyword: its
// field's value holds its first 256 bytes (escapes undone), more than any name.
Outcome Read(LumpKind kind, std::uint64_t size, const ChunkReader& read, const FieldSink& emit, Problem& problem,
             std::size_t chunk = chunkBytes);

// A piece of a TEXTURES definition: `Patch NAME, x, y [{ properties }]`
// (or Graphic, Sprite).
struct Piece {
  std::string_view keyword;  // "patch", "graphic", "sprite"
  std::string name;          // escapes undone, as written
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::string properties;    // its block, normalized (below); "" without one
};

// A definition of TEXTURES: `Texture NAME, width, height [{ ... }]` (or
// WallTexture, Flat, Sprite, Graphic, each optionally "optional"), with
// what decides how it is drawn.
//
// The scale (XScale, YScale) is kept apart, so that it can be compared with
// the unscaled textures of TEXTURE1/2. Every other property of a block (a
// texture's Offset, WorldPanning, NoDecals, NullTexture...; a piece's FlipX,
// Rotate, Translation, Blend, Alpha, Style...) is kept as one normalized
// text per block: its tokens in order, one blank apart, words and strings in
// lower case (the grammar's keywords and values ignore case), a string bare
// where a bare word holds it, numbers in their shortest decimal form. Blocks
// that say the same thing in the same words have one text, so two
// definitions differ where their texts do; properties written in another
// order count as different, which errs towards telling of a difference.
// Past propertyBytes a text keeps its start and a hash of the whole, so
// that a definition's memory stays bounded whatever its block holds.
struct Definition {
  std::string_view what;     // as its name's field says: "texture definition", "flat definition", ...
  Wad::NameClass nameClass = Wad::NameClass::none;
  std::string name;          // escapes undone, as written
  std::uint64_t line = 0;    // of its name
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string xScale = "1";  // the shortest decimal form: "2", "0.5"
  std::string yScale = "1";
  std::string properties;    // of its own block, without the scale and the pieces
  std::vector<Piece> pieces;
};

inline constexpr std::size_t propertyBytes = 256;

using DefinitionSink = std::function<void(Definition&&)>;

// The same reading, and for a TEXTURES lump also each definition, handed to
// define as its block ends (after the fields of its name and pieces). The
// grammar is the one reading: a definition's size and its pieces' offsets
// are whole numbers after commas, a scale a decimal number, or the lump does
// not parse, whichever sinks are given.
Outcome Read(LumpKind kind, std::uint64_t size, const ChunkReader& read, const FieldSink& emit,
             const DefinitionSink& define, Problem& problem, std::size_t chunk = chunkBytes);

// A lump in memory as a reader.
ChunkReader ReaderOf(std::string_view lump);

// Reads the names of a lump of this kind. false, with no fields, when the lump
// does not follow its grammar; problem then gives the line and what is wrong.
bool Read(LumpKind kind, std::string_view lump, std::vector<Field>& fields, Problem& problem);

// The same, each name handed to emit as it is read.
bool Read(LumpKind kind, std::string_view lump, const FieldSink& emit, Problem& problem);

// "sidedef 12 texturetop", "line 3 texture definition".
std::string Describe(const Field& field);

// Whole-string comparison without regard to (ASCII) case.
bool SameName(std::string_view a, std::string_view b);

// The name as SameName compares it, for looking names up: letters in lower case.
std::string Folded(std::string_view name);

}  // namespace Text
