// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the tool's module: the replacement list as ReadPair reads it from
// a real file, and the escaping of bytes for messages.
#include "Tolvek.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace fs = std::filesystem;

// The fixture carries the suite's name, so the unit is named from the global scope.
namespace tolvek_test {
namespace {

using namespace std::string_literals;
using ::Tolvek::ListProblem;
using ::Tolvek::Name8;

// The 8 bytes a list name stands for: its characters, NUL in the rest.
Name8 N8(const std::string& text) {
  Name8 name{};
  for (std::size_t i = 0; i < text.size() && i < name.size(); ++i) name[i] = static_cast<std::uint8_t>(text[i]);
  return name;
}

std::string Show(const Name8& name) { return ::Names::Printable(name.data(), name.size()); }

const char* KindText(ListProblem::Kind k) {
  switch (k) {
    case ListProblem::none: return "none";
    case ListProblem::oldNameTooLong: return "oldNameTooLong";
    case ListProblem::newNameTooLong: return "newNameTooLong";
    case ListProblem::readRefused: return "readRefused";
    case ListProblem::noSeparator: return "noSeparator";
    case ListProblem::cutShort: return "cutShort";
    case ListProblem::noEquals: return "noEquals";
    case ListProblem::noDot: return "noDot";
    case ListProblem::emptyLine: return "emptyLine";
  }
  return "?";
}

struct Pair {
  std::string from, to;
};

class Tolvek : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.dir.empty());
    dir = scratch.dir;
  }

  test_files::Scratch scratch{"tolvek-list"};

  // Writes the list, opens it as the tool does and reads it entry by entry
  // until ReadPair answers FALSE (or far more calls than any case needs).
  struct Reading {
    std::vector<Pair> applied;
    Name8 lastFrom{}, lastTo{};  // what the call that answered FALSE left
    ListProblem problem;
    bool staysFinished = false;  // a further call answers FALSE too
  };
  Reading Read(const std::string& list) {
    fs::path path = dir / "text.dat";
    {
      std::ofstream out(path, std::ios::binary);
      out.write(list.data(), static_cast<std::streamsize>(list.size()));
    }
    Reading r;
    Files::File f;
    std::string name = path.string();
    Files::OpenForReading(f, std::span<const char>(name.data(), name.size()));
    EXPECT_EQ(f.status, Files::FileStatus::ok);
    ::Tolvek::listLine = 1;
    Name8 from{}, to{};
    for (int calls = 0; calls < 64; ++calls) {
      if (!::Tolvek::ReadPair(f, from, to)) {
        r.lastFrom = from;
        r.lastTo = to;
        r.problem = ::Tolvek::listProblem;
        r.staysFinished = !::Tolvek::ReadPair(f, from, to);
        break;
      }
      r.applied.push_back({Show(from), Show(to)});
    }
    Files::CloseFile(f);
    return r;
  }

  fs::path dir;
};

struct Case {
  const char* what;
  std::string list;
  std::vector<Pair> applied;          // the pairs answered TRUE, in order (names escaped)
  ListProblem::Kind kind;             // what the call that answered FALSE reports
  std::int64_t line;                  // its line (0: not checked)
  std::optional<Pair> notApplied;     // the names of an entry read but not applied
  std::string soFar;                  // for a name too long: what it holds so far
};

std::string E(const std::string& name) { return Show(N8(name)); }

const Case listCases[] = {
    {"CR LF", "WALL1=WALL2.\r\nFLAT1=FLAT2.\r\n", {{E("WALL1"), E("WALL2")}, {E("FLAT1"), E("FLAT2")}}, ListProblem::none, 0, {}, ""},
    {"lone CR", "WALL1=WALL2.\rFLAT1=FLAT2.\r", {{E("WALL1"), E("WALL2")}, {E("FLAT1"), E("FLAT2")}}, ListProblem::none, 0, {}, ""},
    {"lone LF", "WALL1=WALL2.\nFLAT1=FLAT2.\n", {{E("WALL1"), E("WALL2")}, {E("FLAT1"), E("FLAT2")}}, ListProblem::none, 0, {}, ""},
    {"no line end after the last '.'", "WALL1=WALL2.\nFLAT1=FLAT2.", {{E("WALL1"), E("WALL2")}},
     ListProblem::noSeparator, 2, Pair{E("FLAT1"), E("FLAT2")}, ""},
    {"Ctrl-Z after an entry", "WALL1=WALL2.\x1A" "FLAT1=FLAT2.\n", {}, ListProblem::noSeparator, 1,
     Pair{E("WALL1"), E("WALL2")}, ""},
    {"Ctrl-Z after a line end", "WALL1=WALL2.\r\n\x1A" "FLAT1=FLAT2.\n", {{E("WALL1"), E("WALL2")}}, ListProblem::none, 0, {}, ""},
    {"two entries on one line, a blank between", "WALL1=WALL2. FLAT1=FLAT2.\n",
     {{E("WALL1"), E("WALL2")}, {E("FLAT1"), E("FLAT2")}}, ListProblem::none, 0, {}, ""},
    {"two entries on one line, nothing after the second", "WALL1=WALL2. FLAT1=FLAT2.", {{E("WALL1"), E("WALL2")}},
     ListProblem::noSeparator, 1, Pair{E("FLAT1"), E("FLAT2")}, ""},
    // A line end never becomes part of a name: an empty line stops the list,
    // naming the entry it runs into.
    {"an empty line between entries", "WALL1=WALL2.\r\n\r\nFLAT1=FLAT2.\r\n", {{E("WALL1"), E("WALL2")}},
     ListProblem::emptyLine, 2, {}, "FLAT1=FLAT2."},
    {"empty and blank lines before an entry", "\n \t\n\n  FLAT1=FLAT2.\nX=Y.\n", {}, ListProblem::emptyLine, 1, {},
     "  FLAT1=FLAT2."},
    {"an empty line before an entry cut short", "A=B.\n\nFLAT1", {{E("A"), E("B")}}, ListProblem::emptyLine, 2, {},
     "FLAT1"},
    {"blank lines after the last entry", "A=B.\n  \n\t\n\n", {{E("A"), E("B")}}, ListProblem::none, 0, {}, ""},
    {"a line end where the '=' should be", "A=B.\nSTARTAN3 BRICK7\nX=Y.\n", {{E("A"), E("B")}}, ListProblem::noEquals, 2,
     {}, "STARTAN3 BRICK7"},
    {"a '-' where the '=' should be", "STARTAN3-BRICK7.\r\n", {}, ListProblem::noEquals, 1, {}, "STARTAN3-BRICK7."},
    {"a short entry without its '='", "A=B.\nAB.\nX=Y.\n", {{E("A"), E("B")}}, ListProblem::noEquals, 2, {}, "AB."},
    {"a line end where the '.' should be", "WALL1=WALL2\nX=Y.\n", {}, ListProblem::noDot, 1, {}, "WALL1=WALL2"},
    {"a long new name without its '.'", "A=ABCDEFGHIJ\nX=Y.\n", {}, ListProblem::noDot, 1, {}, "A=ABCDEFGHIJ"},
    {"a long line without '=' is shown in part", "A=B.\n" + std::string(70, 'Q') + "\n", {{E("A"), E("B")}},
     ListProblem::noEquals, 2, {}, std::string(64, 'Q') + "..."},
    {"blanks around '='", "WALL1 = WALL2.\n", {{E("WALL1 "), E(" WALL2")}}, ListProblem::none, 0, {}, ""},
    {"an entry that begins with '='", "=WALL2.\n", {{E("g"), E("WALL2")}}, ListProblem::none, 0, {}, ""},
    {"'.' right after '='", "WALL1=.\n", {{E("WALL1"), E("g")}}, ListProblem::none, 0, {}, ""},
    {"'.' in the old name, '=' in the new", "A.B=X=Y.\n", {{E("A.B"), E("X=Y")}}, ListProblem::none, 0, {}, ""},
    {"two entries without a separator", "A=B.X=Y.\n", {{E("A"), E("B")}, {E("g"), E("Y")}}, ListProblem::none, 0, {}, ""},
    {"case kept", "wall1=Wall2.\n", {{E("wall1"), E("Wall2")}}, ListProblem::none, 0, {}, ""},
    {"8-character names", "ABCDEFGH=STUVWXYZ.\n", {{E("ABCDEFGH"), E("STUVWXYZ")}}, ListProblem::none, 0, {}, ""},
    {"tab, NUL and high bytes are ordinary characters", "A\tB=\xC4\0Z.\n"s, {{E("A\tB"), E("\xC4\0Z"s)}}, ListProblem::none, 0, {}, ""},
    {"an empty list", "", {}, ListProblem::none, 0, {}, ""},
    {"only a line end", "\r\n", {}, ListProblem::none, 0, {}, ""},
    {"empty lines after the last entry", "WALL1=WALL2.\n\n\n", {{E("WALL1"), E("WALL2")}}, ListProblem::none, 0, {}, ""},
    {"9-character old name", "WALL1=WALL2.\r\nFLAT1=FLAT2.\r\nABCDEFGHI=X.\r\n",
     {{E("WALL1"), E("WALL2")}, {E("FLAT1"), E("FLAT2")}}, ListProblem::oldNameTooLong, 3, {}, "ABCDEFGHI"},
    {"9-character new name", "WALL1=WALL2.\nX=ABCDEFGHI.\n", {{E("WALL1"), E("WALL2")}}, ListProblem::newNameTooLong, 2, {},
     "ABCDEFGHI"},
    {"9-character name after lone CRs", "A=B.\rC=D.\rE=F.\rABCDEFGHIJ=X.\r", {{E("A"), E("B")}, {E("C"), E("D")}, {E("E"), E("F")}},
     ListProblem::oldNameTooLong, 4, {}, "ABCDEFGHI"},
    {"9-character name after an empty line", "A=B.\n\nABCDEFGH=X.\n", {{E("A"), E("B")}}, ListProblem::emptyLine, 2, {},
     "ABCDEFGH=X."},
    {"9-character name on a line with an earlier entry", "A=B.\nC=D. X=ABCDEFGHI.\n", {{E("A"), E("B")}, {E("C"), E("D")}},
     ListProblem::newNameTooLong, 2, {}, "ABCDEFGHI"},
    {"8 characters then a line end where '=' is missing", "A=B.\nABCDEFGH\nX=Y.\n", {{E("A"), E("B")}},
     ListProblem::noEquals, 2, {}, "ABCDEFGH"},
    {"8 characters then a line end where '.' is missing", "A=ABCDEFGH\nX=Y.\n", {}, ListProblem::noDot, 1, {},
     "A=ABCDEFGH"},
    {"a 9-character old name with its '=' further on", "ABCDEFGHIJ=X.\n", {}, ListProblem::oldNameTooLong, 1, {},
     "ABCDEFGHI"},
    // The end of the list before the "." is no complete entry: said so, not applied.
    {"cut short before its '.'", "WALL1=WALL2.\nFLAT1=FL", {{E("WALL1"), E("WALL2")}}, ListProblem::cutShort, 2, {}, ""},
    {"cut short before its '='", "WALL1=WALL2.\nFLAT1", {{E("WALL1"), E("WALL2")}}, ListProblem::cutShort, 2, {}, ""},
    // Eight characters and then the end: the end is no ninth character.
    {"8 characters, then the end before '='", "WALL1=WALL2.\nABCDEFGH", {{E("WALL1"), E("WALL2")}}, ListProblem::cutShort, 2,
     {}, ""},
    {"8 characters, then the end before '.'", "A=ABCDEFGH", {}, ListProblem::cutShort, 1, {}, ""},
    {"8 characters, then Ctrl-Z", "A=B.\nABCDEFGH\x1A" "X=Y.\n", {{E("A"), E("B")}}, ListProblem::cutShort, 2, {}, ""},
};

TEST_F(Tolvek, ReadPairTakesTheListEntryByEntry) {
  for (const Case& c : listCases) {
    SCOPED_TRACE(c.what);
    Reading r = Read(c.list);
    ASSERT_EQ(r.applied.size(), c.applied.size());
    for (std::size_t i = 0; i < c.applied.size(); ++i) {
      EXPECT_EQ(r.applied[i].from, c.applied[i].from) << "pair " << i;
      EXPECT_EQ(r.applied[i].to, c.applied[i].to) << "pair " << i;
    }
    EXPECT_STREQ(KindText(r.problem.kind), KindText(c.kind));
    if (c.line != 0) {
      EXPECT_EQ(r.problem.line, c.line);
    }
    if (c.notApplied) {
      EXPECT_EQ(Show(r.lastFrom), c.notApplied->from);
      EXPECT_EQ(Show(r.lastTo), c.notApplied->to);
    }
    if (!c.soFar.empty()) {
      EXPECT_EQ(r.problem.soFar, c.soFar);
    }
    // A finished list stays finished; a name too long stops the run before another call.
    if (c.kind == ListProblem::none || c.kind == ListProblem::noSeparator || c.kind == ListProblem::cutShort) {
      EXPECT_TRUE(r.staysFinished);
    }
  }
}

// An empty line names itself and the entry it runs into, past further empty lines.
TEST_F(Tolvek, AnEmptyLineNamesTheEntryItRunsInto) {
  Reading r = Read("A=B.\r\n\r\n\r\n  C=D.\r\nE=F.\r\n");
  ASSERT_EQ(r.applied.size(), 1u);
  EXPECT_EQ(r.problem.kind, ListProblem::emptyLine);
  EXPECT_EQ(r.problem.line, 2);
  EXPECT_EQ(r.problem.nextLine, 4);
  EXPECT_EQ(r.problem.soFar, "  C=D.");
}

// A name that is too long never spills beyond the 8 bytes of a Name8.
TEST_F(Tolvek, ReadPairStoresNothingBeyondEightBytes) {
  struct Guarded {
    Name8 name;
    std::array<std::uint8_t, 8> guard;
  };
  Guarded from{}, to{};
  from.guard.fill(0xA5);
  to.guard.fill(0xA5);
  fs::path path = dir / "text.dat";
  std::ofstream(path, std::ios::binary) << "ABCDEFGHIJKLMNOP=QRSTUVWXYZ.\n";
  Files::File f;
  std::string name = path.string();
  Files::OpenForReading(f, std::span<const char>(name.data(), name.size()));
  ::Tolvek::listLine = 1;
  EXPECT_FALSE(::Tolvek::ReadPair(f, from.name, to.name));
  EXPECT_EQ(::Tolvek::listProblem.kind, ListProblem::oldNameTooLong);
  EXPECT_EQ(Show(from.name), E("ABCDEFGH"));
  for (std::uint8_t b : from.guard) EXPECT_EQ(b, 0xA5);
  for (std::uint8_t b : to.guard) EXPECT_EQ(b, 0xA5);
  Files::CloseFile(f);
}

// Names that were set before are gone: every call starts from "g" and NULs.
TEST_F(Tolvek, ReadPairStartsEachNameAfresh) {
  Reading r = Read("LONGNAME=LONGNEW1.\nA=B.\n");
  ASSERT_EQ(r.applied.size(), 2u);
  EXPECT_EQ(r.applied[1].from, E("A"));
  EXPECT_EQ(r.applied[1].to, E("B"));
}

}  // namespace
}  // namespace tolvek_test
