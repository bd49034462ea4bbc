// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the kind of a file by its first bytes: WADs, the four ways a zip
// archive begins, 7z, and heads too short or nearly right.
#include "archive/Container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Container::Kind;

Kind Of(const std::string& head) {
  return Container::KindOf(std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()));
}

TEST(Container, TellsTheKindByTheFirstBytes) {
  struct Case {
    std::string head;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"PWAD\x01\x00", Kind::other},
      {"IWAD\x01\x00", Kind::other},
      {std::string("PK\x03\x04\x14\x00", 6), Kind::zip},  // a local entry header
      {std::string("PK\x01\x02\x14\x00", 6), Kind::zip},  // the central directory of an archive without data
      {std::string("PK\x05\x06\x00\x00", 6), Kind::zip},  // the end record of an empty archive
      {std::string("PK\x07\x08PK", 6), Kind::zip},        // the first part of a split archive
      {"7z\xBC\xAF\x27\x1C", Kind::sevenZip},
      {std::string("PK\x03\x05\x00\x00", 6), Kind::other},  // nearly a header
      {"7z\xBC\xAF\x27\x1D", Kind::other},
      {"PK", Kind::other},  // a file too short to be either
      {"", Kind::other},
  };
  for (const Case& c : cases) EXPECT_EQ(Of(c.head), c.kind) << testing::PrintToString(c.head);
}

TEST(Container, RefusesWhatItCannotRename) {
  EXPECT_TRUE(Container::OriginalRefusal(Kind::other).empty());
  EXPECT_TRUE(Container::BaseRefusal(Kind::other).empty());
  EXPECT_NE(Container::OriginalRefusal(Kind::sevenZip).find("not supported"), std::string_view::npos);
  EXPECT_NE(Container::BaseRefusal(Kind::zip).find("--base"), std::string_view::npos);
  EXPECT_NE(Container::BaseRefusal(Kind::sevenZip).find("--base"), std::string_view::npos);
#ifdef TOLVEK_ARCHIVES
  EXPECT_TRUE(Container::OriginalRefusal(Kind::zip).empty()) << "a build with libzip renames an archive";
#else
  EXPECT_NE(Container::OriginalRefusal(Kind::zip).find("cannot rename"), std::string_view::npos);
#endif
}

}  // namespace
