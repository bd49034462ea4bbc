// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the lexer of the text lumps: read a chunk at a time, with chunks
// of a byte or a few, every token, comment, escape and string crosses a
// chunk's edge, and the names found must be those of the lump read in one
// piece; the reader is asked for no more than a chunk at a time, in order; a
// long token stays out of memory; a read that fails is told; a string or a
// comment that never ends stops the lump.
#include "text/Lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TextFields.h"

namespace {

using namespace text_fields;

struct Reading {
  Text::Outcome outcome = Text::Outcome::refused;
  std::vector<Text::Field> fields;
  Text::Problem problem;
};

// Reads the lump in chunks of `chunk` bytes, checking that the reader is
// asked for the lump in order, a chunk at most at a time.
Reading ReadInChunks(LumpKind kind, const std::string& lump, std::size_t chunk) {
  Reading r;
  std::uint64_t next = 0;
  auto read = [&](std::uint64_t offset, std::span<std::uint8_t> bytes) {
    EXPECT_EQ(offset, next) << "the lump is read in order, each byte once";
    EXPECT_LE(bytes.size(), chunk) << "at most a chunk at a time";
    EXPECT_LE(offset + bytes.size(), lump.size());
    std::copy_n(lump.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), reinterpret_cast<char*>(bytes.data()));
    next = offset + bytes.size();
    return true;
  };
  r.outcome = Text::Read(kind, lump.size(), read, [&](Text::Field&& f) { r.fields.push_back(std::move(f)); },
                         r.problem, chunk);
  EXPECT_EQ(next, lump.size()) << "the whole lump is read, parsed or not";
  return r;
}

void ExpectSame(const Reading& got, const Reading& whole, const std::string& what) {
  ASSERT_EQ(got.outcome, whole.outcome) << what;
  EXPECT_EQ(got.problem.line, whole.problem.line) << what;
  EXPECT_EQ(got.problem.text, whole.problem.text) << what;
  if (got.outcome != Text::Outcome::parsed) return;
  ASSERT_EQ(got.fields.size(), whole.fields.size()) << what;
  for (std::size_t i = 0; i < got.fields.size(); ++i) {
    const Text::Field &a = got.fields[i], &b = whole.fields[i];
    EXPECT_EQ(a.start, b.start) << what << " field " << i;
    EXPECT_EQ(a.end, b.end) << what << " field " << i;
    EXPECT_EQ(a.line, b.line) << what << " field " << i;
    EXPECT_EQ(a.block, b.block) << what << " field " << i;
    EXPECT_EQ(a.owner, b.owner) << what << " field " << i;
    EXPECT_EQ(a.quoted, b.quoted) << what << " field " << i;
    EXPECT_EQ(a.nameClass, b.nameClass) << what << " field " << i;
    EXPECT_EQ(a.what, b.what) << what << " field " << i;
    EXPECT_EQ(a.value, b.value) << what << " field " << i;
  }
}

struct Case {
  LumpKind kind;
  std::string lump;
  Text::Outcome outcome;
  std::size_t fields;  // what the lump in one piece gives, so that the case shows what it tries
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {LumpKind::textmap,
       "// texturetop = \"NOTME\";\nnamespace=\"zdoom\";/**/comment = \"a \\\"b\\\" \\\\\";\n"
       "sidedef{texturetop=\"STAR\\\"T\";/* texturemiddle = \"NOTME\"; **/texturemiddle=\"\\\\A\\nB\";"
       "texturebottom=SKY1;}\nsector\n{\ntexturefloor=\"F\"//x\n;textureceiling=\"CEIL\\\n2\";}\n",
       Text::Outcome::parsed, 4},
      {LumpKind::textmap, "sidedef{texturetop=\"" + std::string(300, 'A') + "\";texturemiddle=\"B\";}",
       Text::Outcome::parsed, 2},
      {LumpKind::textmap, "sidedef {\n texturetop = \"X\\\";\n}\n", Text::Outcome::unparsed, 0},
      {LumpKind::textmap, "x = 1; /* open\n*\n/", Text::Outcome::unparsed, 0},
      {LumpKind::textmap, std::string(400, 'k') + " = ;", Text::Outcome::unparsed, 0},
      {LumpKind::textures,
       "Texture \"A/*\", 1, 1 {\n Patch B//c\n, 0, 0 { FlipX }\n Graphic \"C\\\\D\",0,-1\n}\n"
       "Flat optional F1/**/,64,64 Sprite \"S\",1/**/,1",
       Text::Outcome::parsed, 5},
      {LumpKind::animdefs,
       "flat NUKAGE1 range NUKAGE3\ntexture optional W1 pic 1 tics 8 pic W2 rand 1 2\n"
       "switch doom 1 SW1 on sound \"a/b\" pic SW2 tics 0\nwarp2 flat F2\ncameratexture CAM 64 64\n"
       "pic " + std::string(300, '7') + "\npic " + std::string(300, '7') + "X\n",
       Text::Outcome::parsed, 9},
      {LumpKind::mapinfo,
       "map MAP01 \"x\" {\n sky1 = \"SKY1\", 0\n music sky1\n}\nmap MAP02 y\nsky2 SKY2 0\nnext = sky1\n"
       "map MAP03 z { sky1 /* c */ = S3 }",
       Text::Outcome::parsed, 3},
      {LumpKind::mapinfo, "map MAP01 { sky1 = }", Text::Outcome::unparsed, 0},
  };
  return cases;
}

TEST(Lexer, TinyChunksFindWhatTheWholeLumpGives) {
  for (const Case& c : Cases()) {
    Reading whole;
    whole.outcome = Text::Read(LumpKind(c.kind), c.lump, whole.fields, whole.problem) ? Text::Outcome::parsed
                                                                                     : Text::Outcome::unparsed;
    ASSERT_EQ(whole.outcome, c.outcome) << c.lump << "\nline " << whole.problem.line << ": " << whole.problem.text;
    EXPECT_EQ(whole.fields.size(), c.fields) << c.lump;
    for (std::size_t chunk : {1, 2, 3, 4, 5, 6, 7, 64})
      ExpectSame(ReadInChunks(c.kind, c.lump, chunk), whole, c.lump + "\nchunks of " + std::to_string(chunk));
  }
}

TEST(Lexer, ALongTokenIsNoNameAndStaysOutOfMemory) {
  // A name of a megabyte: the field is found where it stands, but holds only the token's start.
  const std::string name(1 << 20, 'N');
  const std::string lump = "sidedef { texturetop = \"" + name + "\"; }";
  std::vector<Text::Field> fields;
  Text::Problem problem;
  ASSERT_TRUE(Text::Read(LumpKind::textmap, lump, fields, problem)) << problem.text;
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].start, 23u);
  EXPECT_EQ(fields[0].end, lump.size() - 3);
  EXPECT_EQ(fields[0].value, name.substr(0, 256));
  // A keyword's letters that go on are another word.
  ASSERT_TRUE(Text::Read(LumpKind::textures, "Texture" + std::string(300, 'x') + " A, 1, 1 { }", fields, problem));
  EXPECT_TRUE(fields.empty());
}

TEST(Lexer, AReadThatFailsIsTold) {
  // Failing at each offset of a lump that parses and of one that stops early.
  for (const std::string& lump : {std::string("sidedef { texturetop = \"A\"; }"), std::string("} sidedef { }")}) {
    for (std::uint64_t failAt = 0; failAt < lump.size(); ++failAt) {
      std::vector<Text::Field> fields;
      Text::Problem problem;
      auto read = [&](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        if (offset + bytes.size() > failAt) return false;
        std::copy_n(lump.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), reinterpret_cast<char*>(bytes.data()));
        return true;
      };
      EXPECT_EQ(Text::Read(LumpKind::textmap, lump.size(), read, [&](Text::Field&& f) { fields.push_back(f); }, problem, 3),
                Text::Outcome::refused)
          << lump << " failing at " << failAt;
      EXPECT_TRUE(problem.text.empty());
    }
  }
}

TEST(Lexer, ALumpThatDoesNotParseGivesItsLineAndNoNames) {
  ExpectProblems({
      {LumpKind::textmap, "sidedef {\n texturetop = \"STARTAN3;\n}\n", 2, "a string that never ends"},
      {LumpKind::textmap, "namespace = \"doom\";\n/* open\n\nsidedef { }", 2, "a comment that never ends"},
      {LumpKind::animdefs, "switch SW1 on pic \"SW2\n tics 0", 1, "a string that never ends"},
  });
}

}  // namespace
