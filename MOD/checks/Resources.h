// SPDX-License-Identifier: GPL-2.0-or-later
// What a WAD defines and what its maps name: the texture list (TEXTURE1 and
// TEXTURE2), PNAMES, the flat, sprite and other lumps, the animations of
// ANIMATED and the switches of SWITCHES, the maps, the textures and flats
// that SIDEDEFS and SECTORS name, and the names of the text lumps (TEXTMAP,
// TEXTURES, ANIMDEFS, MAPINFO). It is what the checks of a result and the
// comparison with resource WADs (--base) stand on.
//
// Names are kept as engines compare them (Key): upper case, nothing after the
// first NUL, so "step1" and "STEP1" are one name here. Memory grows with the
// directory, the texture definitions and the distinct names that maps use,
// and with the largest text lump (read whole, one at a time), not with the
// bytes of the other lumps: SIDEDEFS and SECTORS are read in chunks, and only
// their distinct names are kept (gathered ahead, a few bytes for each name
// of each such lump).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Files.h"
#include "checks/Gathering.h"
#include "checks/Keys.h"
#include "text/Rewriter.h"
#include "text/Text.h"
#include "wad/Wad.h"

namespace Resources {

// The name of a key fit for a message (bytes that do not print escaped).
std::string NameText(Key key);

// Reads data.size() bytes at position of some WAD's bytes; FALSE when they
// cannot all be had. The WAD may be a file or a result not written yet.
using ReadBytes = std::function<bool(std::uint64_t position, std::span<std::uint8_t> data)>;

// The bytes of an open File of `size` bytes, through Files::ReadAt; nothing
// at or past size is read.
ReadBytes FileBytes(Files::File& f, std::uint64_t size);

// What a lump holds, to tell two definitions of one name apart: its size, a
// 64-bit hash of its bytes (0 when read without content), and where its
// bytes may be read again. Two are equal when their sizes and hashes are
// and, where both can be read, their bytes: the hash only narrows the
// comparison, so that lumps built to collide are told apart.
struct Content {
  std::uint32_t size = 0;   // a lump's size, which the directory gives in 32 bits
  std::uint32_t place = 0;  // its number among the contents read, with where its bytes may be read again; 0: the hash alone tells
  std::uint64_t hash = 0;
};
bool operator==(const Content& a, const Content& b);

// A lump outside the maps that holds bytes, in 16 bytes: a directory may
// have hundreds of thousands of them, and a WAD is read in two versions.
// Only lumps read with content have one, kept apart (ContentOf).
struct Lump {
  Key name = 0;
  std::uint32_t entry = 0;    // its directory index
  std::uint32_t content = 0;  // its content's number; 0: read without content
};
static_assert(sizeof(Lump) == 16);

// The content a lump was read with; none (all 0) for one read without.
Content ContentOf(const Lump& lump);

struct Definitions;
// Gives defs a store of its own for its textures' patches: for textures
// copied from other Definitions, whose stores may go before defs does.
void OwnPatches(Definitions& defs);

// A content known by its size and hash alone, with no bytes to read again
// (an archive's entries, whose bytes pass through a scratch file): its number.
std::uint32_t KnownContent(std::uint32_t size, std::uint64_t hash);
// From now on the lump's content is compared by its hash alone.
void ForgetBytes(const Lump& lump);

// One patch of a texture, by its index into PNAMES (the engine's lookup
// goes through the PNAMES in force, which may be another WAD's).
struct TexturePatch {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int32_t pname = 0;
};

struct Texture {
  Key name = 0;
  int lump = 1;  // 1: TEXTURE1, 2: TEXTURE2
  std::int16_t width = 0;
  std::int16_t height = 0;
  // Its patches, in the store of the Definitions that hold it (kept with
  // every copy of them): one list for all, not one allocation a texture.
  std::span<const TexturePatch> patches;
};

struct Animation {
  bool texture = false;  // a texture animation; otherwise a flat animation
  Key first = 0;
  Key last = 0;
};

struct Switch {
  Key off = 0;  // the SW1 texture
  Key on = 0;   // the SW2 texture
  int episode = 1;
};

// A name that maps use (a texture of SIDEDEFS, a flat of SECTORS), with how
// many fields name it and where the first of them is. The names in text lumps
// (a UDMF map's TEXTMAP, ANIMDEFS, the skies of MAPINFO, the patches of
// TEXTURES) are uses of their own kinds: engines that read those lumps look a
// name up among textures, flats and graphic lumps alike.
enum class UseKind : std::uint8_t { texture, flat, textTexture, textFlat, textPatch };
struct Use {
  UseKind kind = UseKind::texture;
  Key name = 0;
  std::uint64_t count = 0;  // the fields that name it
  std::string holder;       // the first of them: "MAP01/SIDEDEFS sidedef 12 upper"
  std::uint64_t renamed = 0;  // of them, the fields that held another name before
  Key from = 0;               // the name the first renamed field held before
};

struct Definitions {
  bool isWad = false;
  bool hasTexture1 = false, hasTexture2 = false, hasPnames = false;
  bool hasAnimated = false, hasSwitches = false;
  std::vector<Texture> textures;        // TEXTURE1's, then TEXTURE2's, each in lump order
  std::vector<Key> pnames;              // in lump order
  std::vector<Lump> lumps;              // every lump outside the maps that holds bytes, in directory order
  std::vector<Lump> flats;              // those between F_START and F_END (or FF_START, FF_END)
  std::vector<Lump> sprites;            // those between S_START and S_END (or SS_START, SS_END)
  std::vector<Animation> animations;    // of ANIMATED
  std::vector<Switch> switches;         // of SWITCHES
  std::vector<std::string> maps;        // the map markers, in directory order
  std::vector<Use> uses;                // distinct (kind, name), in order of first use
  std::vector<Key> textDefinitions;     // the names TEXTURES defines (textures, flats, graphics, sprites)
  // An archive's textures outside its texture list: its textures/ and hires/
  // entries and its TEXTURES definitions, which engines that load archives
  // find a map's texture among too; and those entries, its texture images,
  // as lumps. Empty for a WAD.
  std::vector<Key> archiveTextures;
  std::vector<Lump> images;
  std::shared_ptr<const ReadBytes> source;  // what ReadBase read, which the lumps' contents read again
  std::shared_ptr<const std::vector<TexturePatch>> patchStore;  // the textures' patches, one after another
};

// Whether two versions of a WAD's bytes hold the same bytes in [start, end).
using SameBytes = std::function<bool(std::uint64_t start, std::uint64_t end)>;

// Reads what the WAD of `layout` defines and uses, its names from `now` (the
// bytes as they are); every use field is also read from `before` (the same
// WAD before a rename, or `now` again), so that a use tells how many of its
// fields were renamed. withContent: also hash the bytes of every lump (for
// comparing definitions). textEdits: the names in text lumps that the rename
// gives new ones, as edits of `now` (ascending; positions in the WAD), made
// to each text lump before it is read; a text lump that does not parse adds
// nothing. Names in text longer than 8 characters are left out: no list
// renames them. same, when given, tells where `before` holds what `now`
// does, so that those bytes are read once. former, when given, receives in
// the same walk what a reading of `before` alone gives; gathered, when given,
// holds the uses of map lumps gathered from `before`, which are then not read
// again. FALSE when a read failed; a layout that is not a WAD gives empty
// definitions and TRUE.
bool Read(const Wad::Layout& layout, const ReadBytes& now, const ReadBytes& before, bool withContent,
          Definitions& defs, const std::vector<Text::Edit>& textEdits = {}, const SameBytes& same = {},
          Definitions* former = nullptr, const Gathering* gathered = nullptr);

// Reads a resource WAD (an IWAD or another WAD loaded before the pwad): its
// structure and its definitions, with content. FALSE when a read failed (the
// File's status says why, or it came short); isWad FALSE when it is no WAD.
// The second form also keeps the structure it read. The contents read the
// File again when they are compared: it must stay in place (and open, or
// the hash alone tells) as long as the definitions are compared.
bool ReadBase(Files::File& f, std::uint64_t size, Definitions& defs);
bool ReadBase(Files::File& f, std::uint64_t size, Wad::Layout& layout, Definitions& defs);

// The content of a lump of the WAD of `layout`, read through `read` (which
// it reads again when compared); only its size when the read fails.
Content LumpContent(const Wad::Layout& layout, const ReadBytes& read, const Lump& lump);

// The last lump of the list with the name (the one engines find), or nullptr.
const Lump* FindLump(const std::vector<Lump>& lumps, Key name);
// The first texture with the name (the one engines find), or nullptr.
const Texture* FindTexture(const std::vector<Texture>& textures, Key name);

// Whether two textures are drawn alike: size, and every patch by its name
// (through each one's PNAMES), its place and, when both are known, the
// bytes of its lump.
bool SameTexture(const Texture& a, const Definitions& aDefs, const Texture& b, const Definitions& bDefs);

}  // namespace Resources
