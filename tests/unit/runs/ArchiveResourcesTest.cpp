// SPDX-License-Identifier: GPL-2.0-or-later
// What an archive defines and uses, entry by entry: which entries are read,
// what each namespace gives the checks, how places are named in the words of
// the archive, and what the rename is told to have brought in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ResourcesFixture.h"
#include "runs/ArchiveResources.h"

namespace archive_resources_test {
namespace {

using resources_fixture::BuildWad;
using resources_fixture::Join;
using resources_fixture::Map;
using test_files::Bytes;
using Resources::Key;

Key K(const char* name) { return Resources::Named(name); }

std::vector<Key> Names(const std::vector<Resources::Lump>& lumps) {
  std::vector<Key> keys;
  for (const Resources::Lump& l : lumps) keys.push_back(l.name);
  return keys;
}

TEST(ArchiveResources, OnlyTheEntriesThatHoldNamesAreRead) {
  struct Case {
    const char* name;
    bool plain, withContent;
  };
  const std::vector<Case> cases = {
      {"textures/wall.png", false, true},   {"flats/floor.lmp", false, true}, {"sprites/trooa1.lmp", false, true},
      {"README.txt", false, true},          {"ANIMATED.lmp", true, true},     {"switches", true, true},
      {"graphics/animated.lmp", false, true}, {"TEXTURES.txt", true, true},   {"filter/doom.doom2/animdefs", true, true},
      {"maps/map01.wad", true, true},       {"extra.wad", true, true},        {"texture1", true, true},
      {"docs/readme.txt", false, false},    {"textures/", false, false},      {"sounds/a_very_long_name.ogg", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ArchiveResources::NeedsBytes(c.name, false), c.plain);
    EXPECT_EQ(ArchiveResources::NeedsBytes(c.name, true), c.withContent);
  }
}

class ArchiveParts : public ::testing::Test {
 protected:
  test_files::Scratch scratch{"archive-resources-test"};
  Files::File work;

  void SetUp() override {
    Files::OpenScratch(work);
    ASSERT_EQ(work.status, Files::FileStatus::ok);
  }

  // The part of an entry of these bytes, read through a file of the scratch folder.
  ArchiveResources::Part PartOf(const std::string& name, const Bytes& bytes, bool withContent = false) {
    test_files::WriteFile(scratch / "entry", bytes);
    const std::string path = (scratch / "entry").string();
    Files::File f;
    Files::OpenForReading(f, std::span<const char>(path.data(), path.size()));
    EXPECT_EQ(f.status, Files::FileStatus::ok);
    ArchiveResources::Part part;
    EXPECT_TRUE(ArchiveResources::ReadPart(name, f, bytes.size(), withContent, work, part));
    Files::CloseFile(f);
    return part;
  }
};

// A text lump is named by its entry; an embedded WAD's maps keep their own
// names, and its other places get the entry's name before them.
TEST_F(ArchiveParts, PlacesAreNamedInTheWordsOfTheArchive) {
  ArchiveResources::Part text = PartOf("TEXTURES.txt", "Texture WALL, 64, 64 { Patch \"PATCHA\", 0, 0 }\n");
  ASSERT_NE(text.defs, nullptr);
  ASSERT_EQ(text.defs->uses.size(), 1u);
  EXPECT_EQ(text.defs->uses[0].holder.rfind("TEXTURES.txt, line 1", 0), 0u) << text.defs->uses[0].holder;
  EXPECT_EQ(text.defs->textDefinitions, std::vector<Key>{K("WALL")});

  const Bytes wad = BuildWad(Join({Map("MAP01", {"STARTAN3"}, {{"FLOOR0_1", "F_SKY1"}}),
                                   {{"TEXTURES", "Texture OTHER, 64, 64 { Patch \"PATCHB\", 0, 0 }\n"}}}));
  ArchiveResources::Part map = PartOf("maps/map01.wad", wad);
  ASSERT_NE(map.defs, nullptr);
  std::vector<std::string> holders;
  for (const Resources::Use& u : map.defs->uses) holders.push_back(u.holder.substr(0, u.holder.find(',')));
  EXPECT_NE(std::find(holders.begin(), holders.end(), "MAP01/SIDEDEFS sidedef 0 middle"), holders.end())
      << ::testing::PrintToString(holders);
  EXPECT_NE(std::find(holders.begin(), holders.end(), "maps/map01.wad TEXTURES"), holders.end())
      << ::testing::PrintToString(holders);

  // A namespace lump read with its content: its hash, which nothing reads again.
  ArchiveResources::Part flat = PartOf("flats/floor.lmp", Bytes(64, 'f'), true);
  ASSERT_NE(flat.defs, nullptr);
  ASSERT_EQ(flat.defs->lumps.size(), 1u);
  const Resources::Content content = Resources::ContentOf(flat.defs->lumps[0]);
  EXPECT_NE(content.hash, 0u);
  EXPECT_EQ(content.size, 64u);
  // Its scratch file is gone: a comparison goes by the hash, never reading
  // the bytes again (under the sanitizers a read would be of freed memory).
  ArchiveResources::Part alike = PartOf("flats/floor.lmp", Bytes(64, 'f'), true);
  ASSERT_NE(alike.defs, nullptr);
  EXPECT_TRUE(content == Resources::ContentOf(alike.defs->lumps[0]));
  EXPECT_EQ(PartOf("flats/floor.lmp", Bytes(64, 'f'), false).defs, nullptr);
  // An embedded file that is no WAD holds nothing.
  EXPECT_EQ(PartOf("maps/map02.wad", "not a wad").defs, nullptr);

  // A part read again under its own name (as the result's part of a changed entry is).
  test_files::WriteFile(scratch / "again", "Texture WALL, 64, 64 { }\n");
  const std::string path = (scratch / "again").string();
  Files::File f;
  Files::OpenForReading(f, std::span<const char>(path.data(), path.size()));
  ArchiveResources::Part again{"filter/doom.doom2/textures.txt", 0, nullptr};  // a name too long to be held inline
  ASSERT_TRUE(ArchiveResources::ReadPart(again.name, f, 25, false, work, again));
  EXPECT_EQ(again.name, "filter/doom.doom2/textures.txt");
  ASSERT_NE(again.defs, nullptr);
  EXPECT_EQ(again.defs->textDefinitions, std::vector<Key>{K("WALL")});
  Files::CloseFile(f);
}

TEST_F(ArchiveParts, EachNamespaceGivesTheChecksItsKind) {
  std::vector<ArchiveResources::Part> parts = {
      {"textures/wall.png", 5, nullptr},
      {"flats/floor.lmp", 64, nullptr},
      {"sprites/trooa1.lmp", 9, nullptr},
      {"hires/bigwall.png", 7, nullptr},
      {"patches/patcha.lmp", 3, nullptr},
      {"README.txt", 3, nullptr},
      {"docs/notes.txt", 3, nullptr},
  };
  parts.push_back(PartOf("ANIMATED.lmp", wad_builder::Animated({{1, "WALL2", "WALL1"}})));
  parts.push_back(PartOf("TEXTURES.txt", "Texture DEFINED, 64, 64 { Patch \"PATCHA\", 0, 0 }\n"));
  parts.push_back(PartOf("maps/map01.wad", BuildWad(Map("MAP01", {"WALL"}, {{"FLOOR", "F_SKY1"}}))));
  parts.push_back(PartOf("PNAMES", wad_builder::Pnames({"PATCHA"})));
  const Resources::Definitions d = ArchiveResources::Assemble(parts);

  EXPECT_EQ(Names(d.flats), std::vector<Key>{K("FLOOR")});
  EXPECT_EQ(Names(d.sprites), std::vector<Key>{K("TROOA1")});
  EXPECT_EQ(d.archiveTextures, (std::vector<Key>{K("WALL"), K("BIGWALL"), K("DEFINED")}));
  // Every namespace lump is a lump, by its entry's index; the lumps of the
  // entries' WADs come after every index.
  // A file outside every namespace (docs/) is none.
  const std::vector<Key> lumps = Names(d.lumps);
  ASSERT_GE(lumps.size(), 7u);
  EXPECT_EQ(std::vector<Key>(lumps.begin(), lumps.begin() + 7),
            (std::vector<Key>{K("WALL"), K("FLOOR"), K("TROOA1"), K("BIGWALL"), K("PATCHA"), K("README"), K("ANIMATED")}));
  const std::vector<std::uint32_t> entries = {0, 1, 2, 3, 4, 5, 7};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(d.lumps[i].entry, entries[i]);
  EXPECT_GT(lumps.size(), 7u) << "the lumps of the entries' WADs";
  for (std::size_t i = 7; i < d.lumps.size(); ++i) EXPECT_GE(d.lumps[i].entry, parts.size());
  EXPECT_TRUE(d.hasAnimated);
  ASSERT_EQ(d.animations.size(), 1u);
  EXPECT_EQ(d.animations[0].first, K("WALL1"));
  EXPECT_EQ(d.maps, std::vector<std::string>{"MAP01"});
  EXPECT_TRUE(d.hasPnames);
  EXPECT_EQ(d.pnames, std::vector<Key>{K("PATCHA")});
  std::vector<Key> used;
  for (const Resources::Use& u : d.uses) used.push_back(u.name);
  EXPECT_NE(std::find(used.begin(), used.end(), K("WALL")), used.end());
  EXPECT_NE(std::find(used.begin(), used.end(), K("PATCHA")), used.end());
}

// The load checks of a rename get the names of the whole form, in the same
// order, but no sprite list and no contents of their own for the namespace
// lumps; every list is taken at its size, with no room to grow.
TEST_F(ArchiveParts, TheChecksGetTheNamesWithoutContentsOrSprites) {
  std::vector<ArchiveResources::Part> parts = {
      {"flats/floor.lmp", 64, nullptr},
      {"sprites/trooa1.lmp", 9, nullptr},
      {"textures/wall.png", 5, nullptr},
  };
  parts.push_back(PartOf("maps/map01.wad", BuildWad(Join({Map("MAP01", {"WALL"}, {{"FLOOR", "F_SKY1"}}),
                                                            {{"S_START", ""}, {"POSSA1", "ab"}, {"S_END", ""},
                                                             {"F_START", ""}, {"NUKAGE1", "cd"}, {"F_END", ""}}}))));
  parts.push_back(PartOf("flats/other.lmp", Bytes(16, 'o')));
  parts.push_back(PartOf("SWITCHES.lmp", wad_builder::Switches({{"SW1WALL", "SW2WALL", 1}})));
  const Resources::Definitions whole = ArchiveResources::Assemble(parts);
  const Resources::Definitions checks = ArchiveResources::Assemble(
      parts.size(),
      [&](std::uint64_t i, std::string& name, std::uint64_t& size) {
        name = parts[i].name;
        size = parts[i].size;
        return parts[i].defs.get();
      },
      ArchiveResources::Detail::checks);

  EXPECT_EQ(Names(checks.lumps), Names(whole.lumps));
  EXPECT_EQ(Names(checks.flats), Names(whole.flats));
  EXPECT_EQ(Names(checks.flats), (std::vector<Key>{K("FLOOR"), K("NUKAGE1"), K("OTHER")}));
  EXPECT_EQ(Names(checks.images), Names(whole.images));
  EXPECT_EQ(checks.archiveTextures, whole.archiveTextures);
  EXPECT_EQ(checks.maps, whole.maps);
  ASSERT_EQ(checks.uses.size(), whole.uses.size());
  ASSERT_EQ(checks.switches.size(), 1u);
  EXPECT_TRUE(checks.hasSwitches);
  for (std::size_t i = 0; i < checks.lumps.size(); ++i) EXPECT_EQ(checks.lumps[i].entry, whole.lumps[i].entry);
  EXPECT_EQ(Names(whole.sprites), (std::vector<Key>{K("TROOA1"), K("POSSA1")}));
  EXPECT_TRUE(checks.sprites.empty());

  // The whole form knows an unread namespace lump by its entry's size; the checks' has no content for it.
  EXPECT_EQ(Resources::ContentOf(whole.flats[0]).size, 64u);
  EXPECT_EQ(checks.flats[0].content, 0u);
  EXPECT_EQ(Resources::ContentOf(whole.images[0]).size, 5u);
  EXPECT_EQ(checks.images[0].content, 0u);

  for (const Resources::Definitions* d : {&whole, &checks}) {
    EXPECT_EQ(d->lumps.capacity(), d->lumps.size());
    EXPECT_EQ(d->flats.capacity(), d->flats.size());
    EXPECT_EQ(d->sprites.capacity(), d->sprites.size());
    EXPECT_EQ(d->images.capacity(), d->images.size());
  }
}

// A use the result names more often than the original did was brought in by
// the rename; told once, at its first use, with the name the pairs led to it
// from (through a chain of pairs too).
TEST(ArchiveResources, TheRenameBringsInTheSurplusOfEachUse) {
  using Resources::UseKind;
  auto use = [](UseKind kind, const char* name, std::uint64_t count) {
    Resources::Use u;
    u.kind = kind;
    u.name = K(name);
    u.count = count;
    return u;
  };
  Resources::Definitions original, result;
  original.uses = {use(UseKind::texture, "WALL", 2), use(UseKind::texture, "OLD", 1), use(UseKind::texture, "WALL", 1)};
  result.uses = {use(UseKind::texture, "WALL", 3), use(UseKind::texture, "NEW", 1), use(UseKind::textTexture, "WALL", 1),
                 use(UseKind::texture, "NEW", 2)};
  ArchiveResources::NoteRenamed(original, result, {{K("OLD"), K("MID")}, {K("OTHER"), K("X")}, {K("MID"), K("NEW")}});
  std::vector<std::uint64_t> renamed;
  std::vector<Key> from;
  for (const Resources::Use& u : result.uses) renamed.push_back(u.renamed), from.push_back(u.from);
  EXPECT_EQ(renamed, (std::vector<std::uint64_t>{0, 3, 1, 0}));
  EXPECT_EQ(from, (std::vector<Key>{0, K("OLD"), 0, 0})) << "WALL was renamed from nothing the pairs name";
}

}  // namespace
}  // namespace archive_resources_test
