// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the composition of one pwad out of several: which definition of
// a name wins, what is joined, what is stored once, what clashes, and the
// texture list and PNAMES rebuilt; each merged WAD is read back by the
// tests' own reading.
#include "wad/Merge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "WadBuilder.h"
#include "WadReading.h"

namespace {

using wad_builder::Lump;
using Inputs = std::vector<std::vector<Lump>>;

// The inputs as the unit takes them; the bytes stay in `inputs`.
std::vector<std::vector<Merge::Lump>> Borrowed(const Inputs& inputs) {
  // The lumps returned point at the strings of `inputs`, which must therefore outlive them and
  // stay unchanged while they are in use.
  std::vector<std::vector<Merge::Lump>> out;
  for (const std::vector<Lump>& lumps : inputs) {
    std::vector<Merge::Lump>& in = out.emplace_back();
    for (const Lump& l : lumps) {
      Merge::Lump m;
      std::memcpy(m.name.data(), wad_builder::Field(l.name).data(), 8);
      m.bytes = Merge::Bytes(reinterpret_cast<const std::uint8_t*>(l.data.data()), l.data.size());
      in.push_back(m);
    }
  }
  return out;
}

// The image of the plan as a string, the form the tests' own reading takes. A refused image fails
// the test here, and the caller goes on with whatever bytes were written.
std::string Written(const Merge::Plan& plan) {
  std::vector<std::uint8_t> image;
  EXPECT_TRUE(Merge::Image(plan, image));
  return std::string(image.begin(), image.end());
}

// "NAME=data" for each lump of the merged directory.
std::vector<std::string> Listing(const std::string& wad) {
  std::vector<std::string> out;
  for (const wad_reading::Lump& l : wad_reading::Directory(wad)) out.push_back(l.name + "=" + l.data);
  return out;
}

std::vector<std::string> ClashesOf(const Merge::Plan& plan) {
  std::vector<std::string> out;
  // Gives "DEMO1 lump 0>1": name, kind, then the indices of the earlier and the later input. A
  // name of eight characters has no terminator, so its length is bounded with strnlen.
  for (const Merge::Clash& c : plan.clashes)
    out.push_back(std::string(c.name.data(), strnlen(c.name.data(), 8)) + " " + std::string(Merge::KindText(c.kind)) +
                  " " + std::to_string(c.earlier) + ">" + std::to_string(c.later));
  return out;
}

struct DirectoryCase {
  const char* what;
  Inputs inputs;
  // Whether the later input's definition wins a clash; the clash is listed either way.
  bool takeLater;
  std::vector<std::string> merged;
  std::vector<std::string> clashes;
  // Counts what was found alike in a later input and not kept again; a whole map counts as one,
  // not one for each of its lumps.
  std::size_t storedOnce;
};

TEST(MergeTest, DirectoryIsComposedAsEnginesSeeTheInputsInLoadOrder) {
  // Lumps outside namespaces come first, even those of a later input: STEP1=g of input 1 stands
  // before the F_START of input 0. A joined namespace keeps the markers of the input that had it
  // first, F_START or FF_START. A replacing lump takes the place of the one it replaces, so DEMO1
  // stays before DEMO2. A clash needs two inputs: a name repeated within one input gives none.
  const std::vector<DirectoryCase> cases = {
      {"a lump held alike is stored once", {{{"DEMO1", "d"}}, {{"DEMO1", "d"}}}, false, {"DEMO1=d"}, {}, 1},
      {"a lump defined differently clashes", {{{"DEMO1", "a"}}, {{"DEMO1", "b"}}}, false, {"DEMO1=a"},
       {"DEMO1 lump 0>1"}, 0},
      {"with takeLater the later one replaces it in its place",
       {{{"DEMO1", "a"}, {"DEMO2", "x"}}, {{"DEMO1", "b"}}}, true, {"DEMO1=b", "DEMO2=x"}, {"DEMO1 lump 0>1"}, 0},
      {"names compare as engines compare them", {{{"demo1", "a"}}, {{"DEMO1", "b"}}}, true, {"DEMO1=b"},
       {"DEMO1 lump 0>1"}, 0},
      {"within one input the last of a name is the one engines find", {{{"DEMO1", "a"}, {"DEMO1", "b"}}},
       false, {"DEMO1=b"}, {}, 0},
      {"namespaces of every spelling are joined into one",
       {{{"F_START", ""}, {"FLAT1", "1"}, {"F_END", ""}}, {{"FF_START", ""}, {"FLAT2", "2"}, {"FF_END", ""}}},
       false, {"F_START=", "FLAT1=1", "FLAT2=2", "F_END="}, {}, 0},
      {"a name in two namespaces is no clash",
       {{{"F_START", ""}, {"STEP1", "f"}, {"F_END", ""}}, {{"STEP1", "g"}, {"P_START", ""}, {"STEP1", "p"}, {"P_END", ""}}},
       false, {"STEP1=g", "F_START=", "STEP1=f", "F_END=", "P_START=", "STEP1=p", "P_END="}, {}, 0},
      {"a flat of two inputs clashes as a flat",
       {{{"FF_START", ""}, {"LAVA1", "a"}, {"FF_END", ""}}, {{"F_START", ""}, {"LAVA1", "b"}, {"F_END", ""}}},
       false, {"FF_START=", "LAVA1=a", "FF_END="}, {"LAVA1 flat 0>1"}, 0},
      {"inner markers are dropped from the joined namespace",
       {{{"P_START", ""}, {"P1_START", ""}, {"WALL", "w"}, {"P1_END", ""}, {"P_END", ""}},
        {{"S_START", ""}, {"TROOA1", "s"}, {"S_END", ""}}, {{"TX_START", ""}, {"BRICK", "t"}, {"TX_END", ""}}},
       false, {"P_START=", "WALL=w", "P_END=", "S_START=", "TROOA1=s", "S_END=", "TX_START=", "BRICK=t", "TX_END="}, {}, 0},
      {"a map goes as a whole, and two maps of a name clash as maps",
       {{{"MAP01", ""}, {"THINGS", "t1"}, {"LINEDEFS", "l"}}, {{"MAP01", ""}, {"THINGS", "t2"}, {"LINEDEFS", "l"}},
        {{"MAP02", ""}, {"THINGS", "t"}}},
       false, {"MAP01=", "THINGS=t1", "LINEDEFS=l", "MAP02=", "THINGS=t"}, {"MAP01 map 0>1"}, 0},
      {"a map alike in two inputs is stored once, a later one replaces it whole",
       {{{"MAP01", ""}, {"THINGS", "t"}}, {{"MAP01", ""}, {"THINGS", "t"}}, {{"MAP01", ""}, {"TEXTMAP", "x"}, {"ENDMAP", ""}}},
       true, {"MAP01=", "TEXTMAP=x", "ENDMAP="}, {"MAP01 map 0>2"}, 1},
      {"text lumps that ports read in every WAD stay one per input",
       {{{"TEXTURES", "a"}, {"ANIMDEFS", "x"}}, {{"TEXTURES", "b"}, {"ANIMDEFS", "x"}}}, false,
       {"TEXTURES=a", "ANIMDEFS=x", "TEXTURES=b"}, {}, 1},
  };
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE(c.what);
    Merge::Plan plan = Merge::Compose(Borrowed(c.inputs), c.takeLater);
    EXPECT_EQ(plan.problem, "");
    // Compares the directory as read back from the written bytes, not the plan, so both composing
    // and writing are tested.
    EXPECT_EQ(Listing(Written(plan)), c.merged);
    EXPECT_EQ(ClashesOf(plan), c.clashes);
    EXPECT_EQ(plan.storedOnce, c.storedOnce);
  }
}

// A texture of one patch, by PNAMES index, with a width of its own.
wad_builder::Bytes TextureOf(const std::vector<std::pair<std::string, int>>& textures, int width = 64) {
  std::vector<wad_builder::Texture> list;
  for (const auto& [name, patch] : textures) list.push_back({name, {patch}});
  wad_builder::Bytes b = wad_builder::TextureLump(list);
  for (std::size_t i = 0; i < list.size(); ++i) {
    // A texture list starts with a count of four bytes, then one offset of four bytes for each
    // texture: the offset of texture 0 is at byte 4, that of texture 1 at byte 8.
    std::size_t at = wad_reading::Le32(b, 4 + 4 * i);
    // The width stands 12 bytes into the record, after the name of 8 bytes and a field of 4. Only
    // its low byte is written, so a width must fit in that; the tests use 64 and 32.
    b[at + 12] = static_cast<char>(width);
  }
  return b;
}

struct TextureCase {
  const char* what;
  Inputs inputs;
  bool takeLater;
  std::map<std::string, std::vector<std::string>> textures;  // as the merged PNAMES resolves them
  std::vector<std::string> pnames;
  std::vector<std::string> clashes;
};

TEST(MergeTest, TextureListAndPnamesHoldEveryTextureOfEveryInput) {
  using wad_builder::Pnames;
  // In the first case TEX2's WALL2 is new and goes to index 3, TEX4's UNUSED is found again at
  // index 0, and NOTUSED, which no texture uses, is not brought along. Patch names compare with
  // case ignored, so WALL1 and wall1 make one definition of TEX1. A losing texture adds no patch
  // name, hence no WALL2 where TEX1 clashes. In the last case the first TEX1 of an input wins, the
  // reverse of the rule for its plain lumps.
  const std::vector<TextureCase> cases = {
      {"the first PNAMES stays whole, and the later inputs' patches follow it, renumbered",
       {{{"PNAMES", Pnames({"UNUSED", "WALL1", "wall1"})}, {"TEXTURE1", TextureOf({{"TEX1", 1}})}},
        {{"PNAMES", Pnames({"NOTUSED", "WALL2", "UNUSED"})}, {"TEXTURE1", TextureOf({{"TEX2", 1}, {"TEX4", 2}})}}},
       false, {{"TEX1", {"WALL1"}}, {"TEX2", {"WALL2"}}, {"TEX4", {"UNUSED"}}}, {"UNUSED", "WALL1", "wall1", "WALL2"}, {}},
      {"a texture alike through other PNAMES numbers is one definition",
       {{{"PNAMES", Pnames({"WALL1"})}, {"TEXTURE1", TextureOf({{"TEX1", 0}})}},
        {{"PNAMES", Pnames({"X", "wall1"})}, {"TEXTURE1", TextureOf({{"TEX1", 1}, {"TEX3", 0}})}}},
       false, {{"TEX1", {"WALL1"}}, {"TEX3", {"X"}}}, {"WALL1", "X"}, {}},
      {"a texture drawn otherwise clashes",
       {{{"PNAMES", Pnames({"WALL1"})}, {"TEXTURE1", TextureOf({{"TEX1", 0}})}},
        {{"PNAMES", Pnames({"WALL2"})}, {"TEXTURE1", TextureOf({{"TEX1", 0}})}}},
       false, {{"TEX1", {"WALL1"}}}, {"WALL1"}, {"TEX1 texture 0>1"}},
      {"a size of its own is another definition too, and takeLater takes it",
       {{{"PNAMES", Pnames({"WALL1"})}, {"TEXTURE1", TextureOf({{"TEX1", 0}})}},
        {{"PNAMES", Pnames({"WALL1", "WALL2"})}, {"TEXTURE1", TextureOf({{"TEX1", 1}}, 32)}}},
       true, {{"TEX1", {"WALL2"}}}, {"WALL1", "WALL2"}, {"TEX1 texture 0>1"}},
      {"the rebuilt lists are the ones engines find by name, after a namespace's lump of that name",
       {{{"F_START", ""}, {"PNAMES", std::string(4096, 'f')}, {"TEXTURE1", std::string(4096, 'g')}, {"F_END", ""}},
        {{"PNAMES", Pnames({"WALL1"})}, {"TEXTURE1", TextureOf({{"TEX1", 0}})}}},
       false, {{"TEX1", {"WALL1"}}}, {"WALL1"}, {}},
      {"within an input the first of a name is its definition",
       {{{"PNAMES", Pnames({"WALL1", "WALL2"})}, {"TEXTURE1", TextureOf({{"TEX1", 0}})},
         {"TEXTURE2", TextureOf({{"TEX1", 1}, {"TEX2", 1}})}}},
       false, {{"TEX1", {"WALL1"}}, {"TEX2", {"WALL2"}}}, {"WALL1", "WALL2"}, {}},
  };
  for (const TextureCase& c : cases) {
    SCOPED_TRACE(c.what);
    Merge::Plan plan = Merge::Compose(Borrowed(c.inputs), c.takeLater);
    // Stops here on a refused plan, since the lists read below would mean nothing.
    ASSERT_EQ(plan.problem, "");
    std::vector<wad_reading::Lump> lumps = wad_reading::Directory(Written(plan));
    EXPECT_EQ(wad_reading::Textures(lumps), c.textures);
    std::vector<std::string> pnames;
    const wad_reading::Lump* p = wad_reading::Find(lumps, "PNAMES");
    ASSERT_NE(p, nullptr);
    // PNAMES is a count of four bytes followed by names of eight, so name i begins at 4 + 8 * i.
    for (std::uint32_t i = 0; i < wad_reading::Le32(p->data, 0); ++i) pnames.push_back(wad_reading::NameAt(p->data, 4 + 8 * i));
    EXPECT_EQ(pnames, c.pnames);
    EXPECT_EQ(ClashesOf(plan), c.clashes);
    EXPECT_EQ(plan.textures, c.textures.size());
  }
}

TEST(MergeTest, TextureTwoIsWrittenWhereAnInputHasOneAndTexturesKeepTheirList) {
  using wad_builder::Pnames;
  Inputs inputs = {{{"PNAMES", Pnames({"WALL1"})}, {"TEXTURE1", TextureOf({{"TEX1", 0}})}},
                   {{"PNAMES", Pnames({"WALL2"})}, {"TEXTURE1", TextureOf({{"TEX2", 0}})},
                    {"TEXTURE2", TextureOf({{"TEX3", 0}})}}};
  Merge::Plan plan = Merge::Compose(Borrowed(inputs), false);
  std::vector<wad_reading::Lump> lumps = wad_reading::Directory(Written(plan));
  EXPECT_EQ(wad_reading::Names(Written(plan)), (std::vector<std::string>{"PNAMES", "TEXTURE1", "TEXTURE2"}));
  // The first four bytes are the count: TEX1 and TEX2, from the two TEXTURE1 lumps, share the
  // merged TEXTURE1, while TEX3 stays in TEXTURE2.
  EXPECT_EQ(wad_reading::Le32(wad_reading::Find(lumps, "TEXTURE1")->data, 0), 2u);
  // The offset at byte 4 leads to the first record, and a record begins with its texture's name.
  EXPECT_EQ(wad_reading::NameAt(wad_reading::Find(lumps, "TEXTURE2")->data,
                                wad_reading::Le32(wad_reading::Find(lumps, "TEXTURE2")->data, 4)),
            "TEX3");
  // An input without TEXTURE2 writes none.
  inputs.pop_back();
  EXPECT_EQ(wad_reading::Names(Written(Merge::Compose(Borrowed(inputs), false))),
            (std::vector<std::string>{"PNAMES", "TEXTURE1"}));
}

TEST(MergeTest, InputsWhoseTexturesCannotBeToldAreRefusedWithTheReason) {
  using wad_builder::Pnames;
  // With one name in PNAMES the only valid patch index is 0, so 3 is refused. The PNAMES that
  // counts 5 names is four bytes long and holds none; its length is given because a plain literal
  // would end at the first zero. Cut to 20 bytes, the last list has room for its count and offset
  // but not for a whole record.
  const std::vector<std::pair<Inputs, std::string>> cases = {
      {{{}, {{"TEXTURE1", TextureOf({{"TEX1", 0}})}}}, "has a texture list but no PNAMES"},
      {{{{"PNAMES", Pnames({"WALL1"})}}}, "has PNAMES but no TEXTURE1"},
      {{{{"PNAMES", Pnames({"WALL1"})}, {"TEXTURE1", TextureOf({{"TEX1", 3}})}}}, "uses patch 3, which PNAMES (1 names)"},
      {{{{"PNAMES", std::string("\x05\0\0\0", 4)}, {"TEXTURE1", TextureOf({{"TEX1", 0}})}}}, "PNAMES counts 5 names"},
      {{{{"PNAMES", Pnames({"WALL1"})}, {"TEXTURE1", TextureOf({{"TEX1", 0}}).substr(0, 20)}}}, "outside the lump"},
  };
  for (const auto& [inputs, reason] : cases) {
    SCOPED_TRACE(reason);
    Merge::Plan plan = Merge::Compose(Borrowed(inputs), false);
    EXPECT_NE(plan.problem.find(reason), std::string::npos) << plan.problem;
    // The faulty input is the last one in these cases; the first case puts an empty input before
    // it, so the index expected there is 1 and a constant 0 would fail.
    EXPECT_EQ(plan.problemInput, inputs.size() - 1);
  }
}

TEST(MergeTest, DataHeldAlikeByEntriesOfOtherNamesIsStoredOnce) {
  Inputs inputs = {{{"DEMO1", "same bytes"}, {"DEMO2", "other"}}, {{"DEMO3", "same bytes"}}};
  std::string wad = Written(Merge::Compose(Borrowed(inputs), false));
  std::vector<wad_reading::Lump> lumps = wad_reading::Directory(wad);
  ASSERT_EQ(lumps.size(), 3u);
  EXPECT_EQ(lumps[2].data, "same bytes");
  // DEMO1 and DEMO3 differ in name but hold the same bytes, so both directory entries point at one
  // position.
  EXPECT_EQ(lumps[0].filepos, lumps[2].filepos);
  // A header of 12 bytes, "same bytes" once (10), "other" (5) and three directory entries of 16
  // make 75; a second copy would make it 85.
  EXPECT_EQ(wad.size(), 12u + 10 + 5 + 3 * 16);
}

}  // namespace

namespace {

// A texture list of the textures' names and patch names, as the tests' reading gives it.
std::map<std::string, std::vector<std::string>> ReadBack(const std::string& pnames, const std::vector<std::uint8_t>& lump) {
  // Reads the list through the given PNAMES, so patches come back as names and a wrongly
  // renumbered index shows up as a wrong name.
  return wad_reading::Textures({{"PNAMES", pnames}, {"TEXTURE1", std::string(lump.begin(), lump.end())}});
}

TEST(MergeTest, AppendTexturesAddsAnotherListsDefinitionsNumberedByThePwadsPnames) {
  using wad_builder::Pnames;
  // The two PNAMES order their names differently, so indices must be translated: BASE1's patch 1
  // is BASEP, index 1 here too, but BASE2's patch 2 is MINE, which is index 0 in the pwad. OTHER
  // has no counterpart, and BASE3 is refused, as the pwad's PNAMES is not extended. The other list
  // uses width 32 where the pwad's uses 64, to tell their records apart.
  const std::string pnames = Pnames({"MINE", "BASEP", "basep"}), own = TextureOf({{"OWN1", 0}, {"OWN2", 1}});
  const std::string fromPnames = Pnames({"OTHER", "BASEP", "MINE"});
  const std::string from = TextureOf({{"BASE1", 1}, {"BASE2", 2}, {"BASE3", 0}}, 32);
  struct Case {
    std::vector<std::string> names;
    std::string problem;
    std::map<std::string, std::vector<std::string>> textures;
  };
  // Names asked for are matched with case ignored: base2 finds BASE2.
  const std::vector<Case> cases = {
      {{"BASE1"}, "", {{"OWN1", {"MINE"}}, {"OWN2", {"BASEP"}}, {"BASE1", {"BASEP"}}}},
      {{"base2", "BASE1"}, "", {{"OWN1", {"MINE"}}, {"OWN2", {"BASEP"}}, {"BASE1", {"BASEP"}}, {"BASE2", {"MINE"}}}},
      {{"BASE3"}, "its patch OTHER is not in the pwad's PNAMES", {}},
      {{"NONE"}, "the other texture list does not define NONE", {}},
  };
  auto bytes = [](const std::string& s) { return Merge::Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front());
    std::vector<Merge::Name> names;
    for (const std::string& n : c.names) {
      Merge::Name name{};
      std::memcpy(name.data(), wad_builder::Field(n).data(), 8);
      names.push_back(name);
    }
    std::vector<std::uint8_t> out;
    // The result is the reason for a refusal, or an empty string when `out` holds the new lump.
    EXPECT_EQ(Merge::AppendTextures(bytes(own), bytes(pnames), bytes(from), bytes(fromPnames), names, out), c.problem);
    if (!c.problem.empty()) continue;
    EXPECT_EQ(ReadBack(pnames, out), c.textures);
    // The lump's own records stay byte for byte, after the longer offset table.
    const std::size_t table = 4 + 4 * 2, grown = 4 * c.names.size();
    EXPECT_EQ(std::string(out.begin() + static_cast<std::ptrdiff_t>(table + grown),
                          out.begin() + static_cast<std::ptrdiff_t>(own.size() + grown)),
              own.substr(table));
    // The added record keeps the other list's size.
    const std::size_t last = wad_reading::Le32(std::string(out.begin(), out.end()), 4 + 4 * (1 + c.names.size()));
    EXPECT_EQ(out.at(last + 12), 32);
  }
  // A record that begins inside the table of offsets would change as the table grows.
  // (One texture of no patches whose record starts at byte 4, the offset itself.)
  const std::string inside = std::string("\x01\0\0\0\x04\0\0\0", 8) + std::string(18, '\0');
  std::vector<std::uint8_t> out;
  Merge::Name base1{'B', 'A', 'S', 'E', '1'};
  EXPECT_EQ(Merge::AppendTextures(bytes(inside), bytes(pnames), bytes(from), bytes(fromPnames), {base1}, out),
            "the texture list has a record inside its table of offsets");
}

}  // namespace
