// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the name concepts the module's units share: the raw and the
// engines' form of a name, and how a message shows one.
#include "names/Names.h"

#include <gtest/gtest.h>

#include <string>

#include "Files.h"

namespace names_test {
namespace {

using namespace std::string_literals;

Names::Name8 N8(const std::string& bytes) {
  Names::Name8 name{};
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) name[i] = static_cast<std::uint8_t>(bytes[i]);
  return name;
}

TEST(Names, EnginesCompareUpToTheFirstNulAndIgnoreCase) {
  struct Case {
    std::string a, b;
    bool sameRaw, sameForEngines;
  } const cases[] = {
      {"WALL1", "WALL1", true, true},
      {"wall1", "WALL1", false, true},
      {"WALL1\0XY"s, "WALL1", false, true},  // what follows the first NUL does not count
      {"WALL1", "WALL10", false, false},
      {"\xE4" "X", "\xC4" "X", false, false},  // only ASCII letters have a case
      {"sw1-_[]", "SW1-_[]", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    Names::Name8 a = N8(c.a), b = N8(c.b);
    EXPECT_EQ(Names::KeyOf(a.data()) == Names::KeyOf(b.data()), c.sameRaw);
    EXPECT_EQ(Names::EngineKey(a.data()) == Names::EngineKey(b.data()), c.sameForEngines);
    EXPECT_EQ(Names::EngineKey(Names::KeyOf(a.data())), Names::EngineKey(a.data()));
  }
}

// The engines' form, byte by byte as engines make it, against the form the
// module computes, on names made of the bytes where a case test can go
// wrong: the letters' edges, the bytes with the high bit, NUL and 0x01.
TEST(Names, TheEnginesFormIsTheByteByByteOneForEveryKindOfByte) {
  auto byteByByte = [](const std::uint8_t* bytes) {
    std::uint64_t key = 0;
    for (unsigned i = 0; i < 8 && bytes[i] != 0; ++i) {
      std::uint8_t b = bytes[i];
      if (b >= 'a' && b <= 'z') b = static_cast<std::uint8_t>(b - 'a' + 'A');
      key |= std::uint64_t{b} << (8 * i);
    }
    return key;
  };
  const std::uint8_t edges[] = {0, 1, '@', 'A', 'Z', '[', '`', 'a', 'm', 'z', '{', 0x7F, 0x80, 0xC1, 0xE1, 0xFA, 0xFF};
  std::uint64_t state = 12345;
  for (int n = 0; n < 200000; ++n) {
    std::uint8_t bytes[8];
    for (std::uint8_t& b : bytes) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      b = edges[(state >> 33) % sizeof edges];
    }
    ASSERT_EQ(Names::EngineKey(bytes), byteByByte(bytes)) << Names::Printable(bytes, 8);
  }
}

TEST(Names, PrintableEscapesWhatDoesNotPrint) {
  struct Case {
    std::string bytes;
    std::string text;
  } const cases[] = {
      {"WALL1", "WALL1"},
      {"A B~", "A B~"},
      {"WALL1\0\0\0"s, "WALL1\\0\\0\\0"},
      {"\n\r\t", "\\n\\r\\t"},
      {"a\\b", "a\\\\b"},
      {"\x1E" "FLAT", "\\x1EFLAT"},
      {"\x1F\x7F\x80\xFF", "\\x1F\\x7F\\x80\\xFF"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Names::Printable(c.bytes.data(), c.bytes.size()), c.text);
  }
  EXPECT_EQ(Names::Shown(N8("WALL1\0\0X"s)), "WALL1");
  EXPECT_EQ(Names::Shown(N8("\tAB")), "\\tAB");
}

// A file name shows the system's separators of folders as they are (on
// Windows a backslash, which no name there holds, so it reads unambiguously);
// every other odd byte, and a backslash where it can be part of a name, is
// escaped as Printable escapes it. A name of a pwad never keeps its backslash.
TEST(Names, AFileNameShowsTheSystemsSeparatorsAsTheyAre) {
  const bool backslashSeparates = Files::SeparatesFolders('\\');
  EXPECT_TRUE(Files::SeparatesFolders('/'));
  EXPECT_FALSE(Files::SeparatesFolders('a'));
  struct Case {
    std::string file;
    std::string shown;       // where a backslash separates folders
    std::string shownElse;   // where it may stand in a name
  } const cases[] = {
      {"maps/e1.wad", "maps/e1.wad", "maps/e1.wad"},
      {"C:\\pwads\\e1.wad", "C:\\pwads\\e1.wad", "C:\\\\pwads\\\\e1.wad"},
      {"\\\\server\\share\\a b.wad", "\\\\server\\share\\a b.wad", "\\\\\\\\server\\\\share\\\\a b.wad"},
      {"new\nline\\\t.wad"s, "new\\nline\\\\t.wad", "new\\nline\\\\\\t.wad"},
      {"odd\xFF\0.wad"s, "odd\\xFF\\0.wad", "odd\\xFF\\0.wad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string& expected = backslashSeparates ? c.shown : c.shownElse;
    EXPECT_EQ(Names::PrintableFile(c.file), expected);
    EXPECT_EQ(Names::MessageLine(c.file, "gone"), "tolvek: " + expected + ": gone");
    EXPECT_EQ(Names::Printable(c.file.data(), c.file.size()), c.shownElse);
  }
}

}  // namespace
}  // namespace names_test
