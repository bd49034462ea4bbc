// SPDX-License-Identifier: GPL-2.0-or-later
// The kinds of text lump, and reading one with its grammar.
#include "text/Text.h"

#include <algorithm>

#include "text/Animdefs.h"
#include "text/Lexer.h"
#include "text/Mapinfo.h"
#include "text/Textmap.h"
#include "text/Textures.h"

namespace Text {

namespace {

// Maps a directory name to a lump kind and runs that kind's grammar over a single Lexer. The
// shorter Read overloads end in the one that takes a DefinitionSink: a lump in memory is first
// wrapped by ReaderOf, and a vector of fields is filled by a sink that appends to it. Names are
// compared through Lower, which folds A to Z and leaves other bytes alone, so SameName and Folded
// agree on which names are equal.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

LumpKind KindOfLump(const std::array<char, 8>& name, bool inMap) {
  // A name of eight characters, such as TEXTURES, has no NUL; find then gives the end and the
  // whole array is the name.
  std::string_view n(name.data(), std::find(name.begin(), name.end(), '\0') - name.begin());
  if (inMap) return SameName(n, "TEXTMAP") ? LumpKind::textmap : LumpKind::none;
  if (SameName(n, "TEXTURES")) return LumpKind::textures;
  if (SameName(n, "ANIMDEFS")) return LumpKind::animdefs;
  if (SameName(n, "MAPINFO") || SameName(n, "ZMAPINFO")) return LumpKind::mapinfo;
  return LumpKind::none;
}

std::string_view KindText(LumpKind kind) {
  switch (kind) {
    case LumpKind::none: break;
    case LumpKind::textmap: return "TEXTMAP";
    case LumpKind::textures: return "TEXTURES";
    case LumpKind::animdefs: return "ANIMDEFS";
    case LumpKind::mapinfo: return "MAPINFO";
  }
  return "";
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = Lower(c);
  return folded;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

Outcome Read(LumpKind kind, std::uint64_t size, const ChunkReader& read, const FieldSink& emit, Problem& problem,
             std::size_t chunk) {
  // The empty sink is allowed because ReadTextures tests `define` before it calls it.
  return Read(kind, size, read, emit, DefinitionSink(), problem, chunk);
}

Outcome Read(LumpKind kind, std::uint64_t size, const ChunkReader& read, const FieldSink& emit,
             const DefinitionSink& define, Problem& problem, std::size_t chunk) {
  problem = Problem{};
  Lexer lx;
  lx.size = size;
  lx.read = &read;
  lx.chunk = std::max<std::size_t>(chunk, 1);
  bool parsed = true;
  switch (kind) {
    // No grammar runs for this kind, so the outcome is parsed with no field emitted.
    case LumpKind::none: break;
    case LumpKind::textmap: parsed = ReadTextmap(lx, emit, problem); break;
    case LumpKind::textures: parsed = ReadTextures(lx, emit, define, problem); break;
    case LumpKind::animdefs: parsed = ReadAnimdefs(lx, emit, problem); break;
    case LumpKind::mapinfo: parsed = ReadMapinfo(lx, emit, problem); break;
  }
  // A lump that does not parse is still read to its end, so that a read that
  // fails is told whatever the bytes before it say.
  if (!parsed && !lx.refused) lx.ReadToEnd();
  // A failed read outranks what the grammar said: Peek gives -1 for it just as at the end of the
  // lump, so the grammar's problem may describe an end that is not there.
  if (lx.refused) {
    problem = Problem{};
    return Outcome::refused;
  }
  return parsed ? Outcome::parsed : Outcome::unparsed;
}

ChunkReader ReaderOf(std::string_view lump) {
  // The reader holds a view, so the lump's characters must outlive it.
  return [lump](std::uint64_t offset, std::span<std::uint8_t> bytes) {
    // Subtracting keeps offset + size from wrapping. For a lump of 10 bytes, offset 8 with 3 bytes
    // fails, as 3 > 2.
    if (offset > lump.size() || bytes.size() > lump.size() - offset) return false;
    std::copy_n(lump.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), reinterpret_cast<char*>(bytes.data()));
    return true;
  };
}

bool Read(LumpKind kind, std::string_view lump, const FieldSink& emit, Problem& problem) {
  return Read(kind, lump.size(), ReaderOf(lump), emit, problem) == Outcome::parsed;
}

bool Read(LumpKind kind, std::string_view lump, std::vector<Field>& fields, Problem& problem) {
  fields.clear();
  bool read = Read(kind, lump, [&fields](Field&& f) { fields.push_back(std::move(f)); }, problem);
  if (!read) fields.clear();
  return read;
}

std::string Describe(const Field& field) {
  // Block 0 is a real block; -1 marks a field without one.
  if (field.block >= 0) return std::string(field.owner) + " " + std::to_string(field.block) + " " + std::string(field.what);
  return "line " + std::to_string(field.line) + " " + std::string(field.what);
}
}  // namespace Text
