// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the rewriter of the text lumps: whole names renamed in list order
// with every other byte kept, which pair took which field, and an edited
// lump read through its edits as the spliced lump byte for byte.
#include "text/Rewriter.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "TextFields.h"

namespace {

using namespace text_fields;

// Each case runs Text::Rewrite once and compares the whole lump, so a changed comment, blank or
// quote fails it just as a wrong name does.
TEST(Rewriter, RewriteRenamesWholeNamesInListOrderAndKeepsEveryOtherByte) {
  struct Case {
    const char* what;
    LumpKind kind;
    std::string lump;
    // Old name, then new name. The order counts, since a later pair sees what an earlier one
    // wrote.
    std::vector<Text::Pair> pairs;
    std::string want;
  };
  // In the back and forth case, A goes to B, then to a, since b matches B whatever the case, then
  // to C and last to c; the field that starts as b joins at the second pair and ends the same. The
  // pair of c with c changes only the case written. In the frame number case the new name 1 is put
  // in quotes, which keeps it apart from the bare 1 of a frame.
  const std::vector<Case> cases = {
      {"whole names, case ignored, the list's case written, quotes kept", LumpKind::textmap,
       "sidedef{texturetop=\"startan3\";texturemiddle=\"STARTAN3X\";texturebottom = \"STARTAN3\" ; // STARTAN3\n}",
       {{"STARTAN3", "brick7"}},
       "sidedef{texturetop=\"brick7\";texturemiddle=\"STARTAN3X\";texturebottom = \"brick7\" ; // STARTAN3\n}"},
      {"pairs chain in list order", LumpKind::textmap, "sector{texturefloor=\"A\";textureceiling=\"B\";}",
       {{"A", "B"}, {"B", "CCCCCCCC"}}, "sector{texturefloor=\"CCCCCCCC\";textureceiling=\"CCCCCCCC\";}"},
      {"in the other order each is renamed once", LumpKind::textmap, "sector{texturefloor=\"A\";textureceiling=\"B\";}",
       {{"B", "CCCCCCCC"}, {"A", "B"}}, "sector{texturefloor=\"B\";textureceiling=\"CCCCCCCC\";}"},
      {"a name renamed back and forth follows the list to its end", LumpKind::textmap,
       "sector{texturefloor=\"A\";textureceiling=\"b\";}", {{"A", "B"}, {"b", "a"}, {"A", "C"}, {"c", "c"}},
       "sector{texturefloor=\"c\";textureceiling=\"c\";}"},
      {"a string with escapes, and a new name that needs them", LumpKind::textmap,
       "sidedef{texturetop=\"A\\\\B\";}", {{"A\\B", "Q\"R"}}, "sidedef{texturetop=\"Q\\\"R\";}"},
      {"bare stays bare, and is quoted where a blank would split it", LumpKind::textures,
       "Texture OLD, 64, 64 { Patch OLD, 0, 0 }\nTexture \"old\", 8, 8 {}",
       {{"old", "NEW ONE"}}, "Texture \"NEW ONE\", 64, 64 { Patch \"NEW ONE\", 0, 0 }\nTexture \"NEW ONE\", 8, 8 {}"},
      {"a frame number stays a number", LumpKind::animdefs, "texture SLADRIP1 pic 1 tics 4 pic SLADRIP3 tics 4",
       {{"SLADRIP3", "1"}, {"SLADRIP1", "DRIP"}}, "texture DRIP pic 1 tics 4 pic \"1\" tics 4"},
      {"the skies, and nothing that is not one", LumpKind::mapinfo, "map MAP01 \"SKY1\" { sky1 = \"SKY1\" music = \"SKY1\" }",
       {{"SKY1", "MYSKY"}}, "map MAP01 \"SKY1\" { sky1 = \"MYSKY\" music = \"SKY1\" }"},
  };
  for (const Case& c : cases) {
    std::string result;
    Text::Problem problem;
    // EXPECT rather than ASSERT, so that one failing case does not hide the ones after it.
    EXPECT_TRUE(Text::Rewrite(c.kind, c.lump, c.pairs, result, problem)) << c.what << ": " << problem.text;
    EXPECT_EQ(result, c.want) << c.what;
  }
}

TEST(Rewriter, ApplyTellsWhichPairTookWhichField) {
  const std::string lump = "sidedef{texturetop=\"A\";texturemiddle=\"b\";texturebottom=\"C\";}";
  std::vector<Text::Field> fields = ReadOk(LumpKind::textmap, lump);
  std::vector<std::vector<std::size_t>> taken;
  // Fields 0, 1 and 2 are A, b and C. Pair 0 turns field 1 into A, so pair 1 then takes fields 0
  // and 1, and pair 2 finds nothing.
  std::vector<Text::Edit> edits = Text::Apply(fields, {{"B", "A"}, {"A", "LONGER_1"}, {"Z", "Y"}}, taken);
  // One list for each pair, holding field indices; a pair that took nothing keeps its empty list,
  // so the positions still match those of the pairs.
  EXPECT_EQ(taken, (std::vector<std::vector<std::size_t>>{{1}, {0, 1}, {}}));
  // One edit for each renamed field, not for each renaming: field 1 was taken twice but gives one
  // edit with its last name, and C gives none.
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0].token, "\"LONGER_1\"");
  EXPECT_EQ(edits[1].token, "\"LONGER_1\"");
  EXPECT_EQ(Text::Splice(lump, edits), "sidedef{texturetop=\"LONGER_1\";texturemiddle=\"LONGER_1\";texturebottom=\"C\";}");
}

TEST(Rewriter, ASplicedLumpReadsAsTheSplicedBytes) {
  const std::string lump = "abcdefghijklmnopqrstuvwxyz";
  struct EditCase {
    const char* what;
    std::vector<Text::Edit> edits;
  };
  // An edit is a start, an end just past the last byte replaced, and the new bytes, with offsets
  // in the old lump and in ascending order. In the second case 26 bytes grow by 6, shrink by 3 and
  // stay, giving 29; in the third, +3, -2 and -1 give 26 again, so there the size alone would not
  // show a missed edit.
  const std::vector<EditCase> cases = {
      {"none", {}},
      {"longer, shorter, the same", {{0, 2, "\"LONGER\""}, {5, 9, "Q"}, {12, 14, "XY"}}},
      {"adjacent, at the end", {{3, 4, "1234"}, {4, 6, ""}, {20, 26, "\"END\""}}},
      {"the whole lump", {{0, 26, "z"}}},
  };
  for (const EditCase& c : cases) {
    // Splice builds the new lump in one piece, as the measure for the reads that go through the
    // edits.
    const std::string want = Text::Splice(lump, c.edits);
    const Text::Spliced spliced = Text::Splicing(lump.size(), Text::ReaderOf(lump), c.edits);
    // The loops below take their bounds from want, so a wrong size stops the test here.
    ASSERT_EQ(spliced.size, want.size()) << c.what;
    // Every range of the new lump, whatever edits it starts, ends or crosses.
    for (std::size_t from = 0; from <= want.size(); ++from)
      for (std::size_t n = 0; from + n <= want.size(); ++n) {
        // No lump or token here holds a question mark, so a byte the read leaves unfilled shows up
        // as a difference.
        std::string got(n, '?');
        // Ranges of no bytes are tried too, even at the very end, and must succeed.
        ASSERT_TRUE(spliced.read(from, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(got.data()), n))) << c.what;
        EXPECT_EQ(got, want.substr(from, n)) << c.what << " from " << from << " n " << n;
      }
    std::uint8_t byte = 0;
    // A single byte asked for at the end must be refused, unlike the empty range there.
    EXPECT_FALSE(spliced.read(want.size(), std::span<std::uint8_t>(&byte, 1))) << "past the end: " << c.what;
  }
}

}  // namespace
