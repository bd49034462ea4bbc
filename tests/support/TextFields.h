// SPDX-License-Identifier: GPL-2.0-or-later
// What the tests of the text lumps' grammars share: the names a lump must
// give, each as its token stands in the lump, and the problem that must stop
// a lump that does not follow its grammar.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/Rewriter.h"
#include "text/Text.h"

namespace text_fields {

using Text::LumpKind;
using Wad::NameClass;

// A field as the tests expect it: its token as it stands in the lump, where, and of which kind.
struct Want {
  std::string token;
  std::string where;  // Describe()
  NameClass nameClass;
  std::string value;
};

inline std::vector<Text::Field> ReadOk(LumpKind kind, const std::string& lump) {
  std::vector<Text::Field> fields;
  Text::Problem problem;
  EXPECT_TRUE(Text::Read(kind, lump, fields, problem)) << "line " << problem.line << ": " << problem.text;
  return fields;
}

inline void Expect(const std::string& lump, const std::vector<Text::Field>& fields, const std::vector<Want>& wants) {
  ASSERT_EQ(fields.size(), wants.size());
  for (std::size_t i = 0; i < wants.size(); ++i) {
    const Text::Field& f = fields[i];
    EXPECT_EQ(lump.substr(f.start, f.end - f.start), wants[i].token) << i;
    EXPECT_EQ(Text::Describe(f), wants[i].where) << i;
    EXPECT_EQ(f.nameClass, wants[i].nameClass) << i;
    EXPECT_EQ(f.value, wants[i].value) << i;
    EXPECT_EQ(f.quoted, wants[i].token[0] == '"') << i;
  }
}

// A lump that does not parse: where it stops and why.
struct ProblemCase {
  LumpKind kind;
  std::string lump;
  std::uint64_t line;
  std::string text;
};

// The lump gives its line and no names, and the rewriter leaves it unchanged.
inline void ExpectProblems(const std::vector<ProblemCase>& cases) {
  for (const ProblemCase& c : cases) {
    std::vector<Text::Field> fields{Text::Field{}};
    Text::Problem problem;
    EXPECT_FALSE(Text::Read(c.kind, c.lump, fields, problem)) << c.lump;
    EXPECT_TRUE(fields.empty()) << c.lump;
    EXPECT_EQ(problem.line, c.line) << c.lump;
    EXPECT_EQ(problem.text, c.text) << c.lump;
    std::string result = "junk";
    EXPECT_FALSE(Text::Rewrite(c.kind, c.lump, {{"X", "Y"}}, result, problem)) << c.lump;
    EXPECT_EQ(result, c.lump) << "a lump that does not parse is left unchanged";
  }
}

}  // namespace text_fields
