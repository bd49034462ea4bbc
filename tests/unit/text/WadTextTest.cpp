// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the names in a WAD's text lumps: which lumps are read and how they
// are labelled, which fields are kept (those that hold an old name, case
// ignored) at which places of the file, the lumps left unchanged and why, and
// what the pairs make of the fields: taken, declined, edited.
#include "text/WadText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FileLayerFixture.h"
#include "WadBuilder.h"

namespace wad_text_test {
namespace {

using namespace file_layer_test;
using wad_builder::Lump;

const std::string textmap =
    "namespace = \"zdoom\";\n"
    "// STARTAN3 in a comment is no name\n"
    "sidedef { sector = 0; texturetop = \"STARTAN3\"; texturemiddle = \"startan3\"; }\n"
    "sidedef { sector = 0; texturebottom = \"STARTAN3X\"; texturemiddle = \"BROWN1\"; }\n"
    "sector { texturefloor = \"FLOOR0_1\"; textureceiling = \"F_SKY1\"; heightceiling = 128; }\n";
const std::string textures =
    "Texture \"STARTAN3\", 64, 128\n"
    "{\n"
    "  Patch \"BROWN1\", 0, 0\n"
    "}\n";
const std::string mapinfo = "map MAP01 \"Entry\"\n{\n  sky1 = \"SKY1\", 0\n}\n";

// A UDMF pwad: MAP01 with its TEXTMAP, then TEXTURES and MAPINFO.
std::vector<Lump> Lumps() {
  return {{"MAP01", ""}, {"TEXTMAP", textmap}, {"ENDMAP", ""}, {"TEXTURES", textures}, {"MAPINFO", mapinfo}};
}

class WadText : public Fixture {
 protected:
  // Writes the WAD, opens it and reads its layout.
  void Load(const std::string& bytes) {
    bytes_ = bytes;
    WriteBytes("pwad.wad", Bytes(bytes.begin(), bytes.end()));
    ::Files::OpenForReading(file_, Name("pwad.wad"));
    ASSERT_EQ(file_.status, FileStatus::ok);
    layout_ = ::Wad::Layout{};
    ASSERT_TRUE(::Wad::Read(file_, bytes.size(), layout_));
  }
  void TearDown() override {
    ::Files::CloseFile(file_);
    Fixture::TearDown();
  }

  // Where the n-th occurrence (from 0) of text stands in the file.
  std::uint64_t At(const std::string& text, int n = 0) const {
    std::size_t at = bytes_.find(text);
    while (n-- > 0 && at != std::string::npos) at = bytes_.find(text, at + 1);
    EXPECT_NE(at, std::string::npos) << text;
    return at;
  }

  std::vector<std::string> Places(const ::WadText::TextNames& names) const {
    std::vector<std::string> places;
    for (std::size_t i = 0; i < names.fields.size(); ++i) places.push_back(::WadText::Place(names, i));
    return places;
  }

  std::string bytes_;
  File file_;
  ::Wad::Layout layout_;
};

// The fields that hold an old name, case ignored, as whole strings, in file
// order at their tokens' places (quotes included); other names, comments
// and keys are not kept. Each lump is read, labelled with its map, rewritable.
TEST_F(WadText, ReadKeepsTheFieldsOfTheOldNamesAtTheirPlaces) {
  const wad_builder::Built built = wad_builder::Build(Lumps());
  Load(built.bytes);
  ::WadText::TextNames names;
  std::vector<std::string> problems;
  ASSERT_TRUE(::WadText::Read(file_, layout_, {"STARTAN3", "sky1"}, names, problems));
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(names.lumps.size(), 3u);
  const char* labels[] = {"MAP01/TEXTMAP", "TEXTURES", "MAPINFO"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(names.lumps[i].label, labels[i]);
    EXPECT_TRUE(names.lumps[i].rewritable) << labels[i];
    EXPECT_EQ(names.lumps[i].start, built.at[i == 0 ? 1 : i + 2]);
    EXPECT_EQ(names.lumps[i].end - names.lumps[i].start, Lumps()[i == 0 ? 1 : i + 2].data.size());
  }
  EXPECT_EQ(Places(names), (std::vector<std::string>{"MAP01/TEXTMAP, sidedef 0 texturetop",
                                                      "MAP01/TEXTMAP, sidedef 0 texturemiddle",
                                                      "TEXTURES, line 1 texture definition", "MAPINFO, line 3 sky1"}));
  const std::uint64_t positions[] = {At("\"STARTAN3\""), At("\"startan3\""), At("\"STARTAN3\"", 1), At("\"SKY1\"")};
  for (std::size_t i = 0; i < names.fields.size(); ++i) {
    EXPECT_EQ(names.fields[i].position, positions[i]) << i;
    EXPECT_EQ(names.fields[i].position, names.lumps[names.fields[i].lump].start + names.fields[i].field.start);
  }
  // No old names, or no WAD: nothing is read.
  ASSERT_TRUE(::WadText::Read(file_, layout_, {}, names, problems));
  EXPECT_TRUE(names.lumps.empty());
  EXPECT_TRUE(names.fields.empty());
  ::Wad::Layout notWad;
  ASSERT_TRUE(::WadText::Read(file_, notWad, {"STARTAN3"}, names, problems));
  EXPECT_TRUE(names.lumps.empty());
}

// A TEXTMAP counts only inside a map; a lump that shares all its bytes with
// another is read once; a lump that does not parse keeps no fields, and one
// that shares part of its bytes with another may not be rewritten: each such
// lump is told once, with its label (and its line).
TEST_F(WadText, LumpsLeftUnchangedAreToldAndKeepTheirBytes) {
  wad_builder::Builder b;
  const std::string broken = "Texture \"STARTAN3\", 64, 128\n{\n  Patch \"BROWN1\", 0, 0\n}\n}\n";
  const std::int64_t base = 12;  // the lumps follow the header
  b.Marker("MAP01");
  const std::size_t map = b.Add("TEXTMAP", textmap);
  b.Marker("ENDMAP");
  b.Raw("TEXTMAP", base + b.items[map].pos, b.items[map].size);  // outside a map: no map's TEXTMAP
  b.Add("TEXTURES", broken);
  const std::size_t info = b.Add("MAPINFO", mapinfo);
  b.Raw("ZMAPINFO", base + b.items[info].pos, b.items[info].size);  // the same bytes: one lump
  b.Raw("DATA", base + b.items[info].pos + 4, 10);                  // inside MAPINFO's bytes
  // First in the directory, last in the file: the fields come in file order.
  const std::string animdefs = "texture STARTAN3\n  pic 1 tics 8\n  pic 2 tics 8\n";
  b.items.insert(b.items.begin(), {base + static_cast<std::int64_t>(b.data.size()),
                                   static_cast<std::int64_t>(animdefs.size()), "ANIMDEFS", true});
  b.data += animdefs;
  Load(b.Finish());
  ::WadText::TextNames names;
  std::vector<std::string> problems;
  ASSERT_TRUE(::WadText::Read(file_, layout_, {"STARTAN3", "SKY1"}, names, problems));
  ASSERT_EQ(names.lumps.size(), 4u);
  const char* labels[] = {"ANIMDEFS", "MAP01/TEXTMAP", "TEXTURES", "MAPINFO"};
  const bool rewritable[] = {true, true, false, false};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(names.lumps[i].label, labels[i]);
    EXPECT_EQ(names.lumps[i].rewritable, rewritable[i]) << labels[i];
  }
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_TRUE(problems[0].starts_with("TEXTURES, line 5: ")) << problems[0];
  EXPECT_TRUE(problems[0].ends_with("; it is left unchanged")) << problems[0];
  EXPECT_EQ(problems[1], "MAPINFO shares part of its bytes with another lump; it is left unchanged");
  // The TEXTMAP's two names, MAPINFO's sky, ANIMDEFS' texture, in file
  // order; nothing of the TEXTURES that does not parse.
  EXPECT_EQ(Places(names), (std::vector<std::string>{"MAP01/TEXTMAP, sidedef 0 texturetop",
                                                      "MAP01/TEXTMAP, sidedef 0 texturemiddle",
                                                      "MAPINFO, line 3 sky1", "ANIMDEFS, line 1 texture animation"}));
}

// A read that the file refuses, or that comes short, fails the whole reading.
TEST_F(WadText, AReadThatFailsFailsTheReading) {
  const wad_builder::Built built = wad_builder::Build(Lumps());
  Load(built.bytes);
  const ::Wad::Layout layout = layout_;
  ::Files::CloseFile(file_);
  ::WadText::TextNames names;
  std::vector<std::string> problems;
  EXPECT_FALSE(::WadText::Read(file_, layout, {"STARTAN3"}, names, problems));
  // The file cut short after the layout was read.
  WriteBytes("pwad.wad", Bytes(built.bytes.begin(), built.bytes.begin() + static_cast<std::ptrdiff_t>(built.at[1] + 10)));
  ::Files::OpenForReading(file_, Name("pwad.wad"));
  EXPECT_FALSE(::WadText::Read(file_, layout, {"STARTAN3"}, names, problems));
}

// The pairs in list order, each on the fields as the pairs before it left
// them, only on the fields `keep` takes; the fields left alone are declined
// for every pair whose old name they hold; the edits are the file's, in the
// list's case, and the pieces for the write step are the edits.
TEST_F(WadText, ApplyTakesDeclinesAndEditsInListOrder) {
  Load(wad_builder::Build(Lumps()).bytes);
  ::WadText::TextNames names;
  std::vector<std::string> problems;
  ASSERT_TRUE(::WadText::Read(file_, layout_, {"STARTAN3", "BROWN1", "SKY1"}, names, problems));
  ASSERT_EQ(names.fields.size(), 6u);  // texturetop, texturemiddle, BROWN1 middle; the definition, its patch; sky1
  const std::vector<::Text::Pair> pairs = {{"STARTAN3", "Wall2"}, {"wall2", "WALL3"}, {"BROWN1", "BROWN9"},
                                           {"SKY1", "SKY3"}};
  // Keep all but the TEXTMAP's middle textures.
  auto keep = [](const ::WadText::Found& f) { return f.field.what != "texturemiddle"; };
  ::WadText::Apply(names, pairs, keep);
  ASSERT_EQ(names.taken.size(), pairs.size());
  ASSERT_EQ(names.declined.size(), pairs.size());
  EXPECT_EQ(names.taken[0], (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(names.taken[1], (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(names.taken[2], (std::vector<std::size_t>{4}));
  EXPECT_EQ(names.taken[3], (std::vector<std::size_t>{5}));
  EXPECT_EQ(names.declined[0], (std::vector<std::size_t>{1}));  // "startan3", left alone
  EXPECT_TRUE(names.declined[1].empty());
  EXPECT_EQ(names.declined[2], (std::vector<std::size_t>{2}));
  EXPECT_TRUE(names.declined[3].empty());
  ASSERT_EQ(names.edits.size(), 4u);
  const std::uint64_t at[] = {At("\"STARTAN3\""), At("\"STARTAN3\"", 1), At("\"BROWN1\"", 1), At("\"SKY1\"")};
  const char* tokens[] = {"\"WALL3\"", "\"WALL3\"", "\"BROWN9\"", "\"SKY3\""};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(names.edits[i].start, at[i]) << i;
    EXPECT_EQ(names.edits[i].end, at[i] + std::string_view(bytes_).substr(at[i]).find('"', 1) + 1) << i;
    EXPECT_EQ(names.edits[i].token, tokens[i]) << i;
  }
  const std::vector<::Relayout::Piece> pieces = ::WadText::Pieces(names);
  ASSERT_EQ(pieces.size(), names.edits.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].start, names.edits[i].start);
    EXPECT_EQ(pieces[i].end, names.edits[i].end);
    EXPECT_EQ(pieces[i].bytes, names.edits[i].token);
  }
  // Applied again with another list, nothing of the first is left; with no
  // fields at all, nothing is taken or declined, whatever the list.
  ::WadText::Apply(names, {{"SKY1", "SKY2"}}, keep);
  ASSERT_EQ(names.edits.size(), 1u);
  EXPECT_EQ(names.edits[0].token, "\"SKY2\"");
  EXPECT_EQ(names.taken, (std::vector<std::vector<std::size_t>>{{5}}));
  ::WadText::TextNames none;
  ::WadText::Apply(none, pairs, keep);
  EXPECT_TRUE(none.taken.empty());
  EXPECT_TRUE(none.declined.empty());
  EXPECT_TRUE(none.edits.empty());
}

}  // namespace
}  // namespace wad_text_test
