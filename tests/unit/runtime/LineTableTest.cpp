// SPDX-License-Identifier: GPL-2.0-or-later
// The reader of DWARF 5 line tables, on tables built here byte by byte: the
// row that holds an address, its file with its folder, the start of its
// range; ranges the linker dropped, tables of another version and the end
// of a sequence hold nothing; 64-bit tables read too; a cut table is never
// read past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LineTable.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Fixed(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Unsigned(Bytes& b, std::uint64_t v) {
  do {
    std::uint8_t byte = v & 0x7f;
    v >>= 7;
    b.push_back(static_cast<std::uint8_t>(byte | (v != 0 ? 0x80 : 0)));
  } while (v != 0);
}

void Signed(Bytes& b, std::int64_t v) {
  for (bool more = true; more;) {
    std::uint8_t byte = v & 0x7f;
    v >>= 7;
    more = !((v == 0 && (byte & 0x40) == 0) || (v == -1 && (byte & 0x40) != 0));
    b.push_back(static_cast<std::uint8_t>(byte | (more ? 0x80 : 0)));
  }
}

void Text(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

// The DWARF numbers the tables are built of.
constexpr std::uint8_t copy = 1, advancePc = 2, advanceLine = 3, setFile = 4, constAddPc = 8, fixedAdvancePc = 9;
constexpr std::uint8_t formString = 0x08, formLineStrp = 0x1f, formUdata = 0x0f, formData16 = 0x1e;
constexpr std::uint8_t lnctPath = 1, lnctDirectory = 2, lnctMd5 = 5;
constexpr int opcodeBase = 13, lineBase = -5, lineRange = 14;

struct Program {
  Bytes b;
  Program& SetAddress(std::uint64_t a) {
    b.insert(b.end(), {0, 9, 2});
    Fixed(b, a, 8);
    return *this;
  }
  Program& EndSequence() {
    b.insert(b.end(), {0, 1, 1});
    return *this;
  }
  Program& Copy() { return Op(copy); }
  Program& Op(std::uint8_t op) {
    b.push_back(op);
    return *this;
  }
  Program& Pc(std::uint64_t n) {
    b.push_back(advancePc);
    Unsigned(b, n);
    return *this;
  }
  Program& Line(std::int64_t n) {
    b.push_back(advanceLine);
    Signed(b, n);
    return *this;
  }
  Program& File(std::uint64_t n) {
    b.push_back(setFile);
    Unsigned(b, n);
    return *this;
  }
  // A special opcode: the address and the line advance together, then a row.
  Program& Special(unsigned addressStep, int lineStep) {
    b.push_back(static_cast<std::uint8_t>((lineStep - lineBase) + lineRange * addressStep + opcodeBase));
    return *this;
  }
};

// .debug_line_str and .debug_line, one unit after another.
struct Tables {
  Bytes line, lineStr;

  std::uint64_t LineString(const std::string& s) {
    const std::uint64_t at = lineStr.size();
    Text(lineStr, s);
    return at;
  }

  // A unit whose folders are "/build" (0) and "MOD" (1), whose files are
  // Unit.cpp (0 and 1, in MOD), the absolute /usr/include/h.h (2) and
  // Local.h in the unit's own folder (3).
  void Unit(const Program& program, int version = 5, bool dwarf64 = false) {
    const int offsetSize = dwarf64 ? 8 : 4;
    Bytes header;  // from the minimum instruction length to the end of the file table
    header.insert(header.end(), {1, 1, 1, static_cast<std::uint8_t>(lineBase), lineRange, opcodeBase});
    header.insert(header.end(), {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1});
    header.push_back(1);  // directories: their path as a string of .debug_line_str
    header.insert(header.end(), {lnctPath, formLineStrp});
    Unsigned(header, 2);
    Fixed(header, LineString("/build"), offsetSize);
    Fixed(header, LineString("MOD"), offsetSize);
    header.push_back(3);  // files: path in place, folder, and an MD5 that is read past
    header.insert(header.end(), {lnctPath, formString, lnctDirectory, formUdata, lnctMd5, formData16});
    const std::vector<std::pair<std::string, int>> files = {
        {"Unit.cpp", 1}, {"Unit.cpp", 1}, {"/usr/include/h.h", 0}, {"Local.h", 0}};
    Unsigned(header, files.size());
    for (const auto& [path, folder] : files) {
      Text(header, path);
      Unsigned(header, static_cast<std::uint64_t>(folder));
      header.insert(header.end(), 16, 0xAB);
    }
    Bytes unit;
    Fixed(unit, static_cast<std::uint64_t>(version), 2);
    unit.insert(unit.end(), {8, 0});  // address size, segment selector size
    Fixed(unit, header.size(), offsetSize);
    unit.insert(unit.end(), header.begin(), header.end());
    unit.insert(unit.end(), program.b.begin(), program.b.end());
    if (dwarf64) Fixed(line, 0xffffffff, 4);
    Fixed(line, unit.size(), offsetSize);
    line.insert(line.end(), unit.begin(), unit.end());
  }

  LineTable::Sections Sections() const { return {line, lineStr, {}}; }
};

Tables Sample() {
  Tables t;
  Program p;
  // A range at 0x1000: rows at 0x1000 (line 10), 0x1010 (12), 0x1030 (h.h
  // 100), 0x1041 (h.h 100, past a constant step of 17), 0x1051 (Local.h
  // 7), its end at 0x1100.
  p.SetAddress(0x1000).Line(9).Copy().Special(0x10, 2);
  p.File(2).Line(88).Pc(0x20).Copy().Op(constAddPc).Copy();
  p.File(3).Line(-93).Op(fixedAdvancePc);
  Fixed(p.b, 0x10, 2);
  p.Copy().Pc(0xAF).EndSequence();
  // A range the linker dropped, at 0, and a second range of the unit at 0x2000.
  p.SetAddress(0).Line(4).Copy().Pc(0x40).EndSequence();
  p.SetAddress(0x2000).Line(19).Copy().Pc(0x40).EndSequence();
  t.Unit(p);
  // A table of version 4 at 0x3000: passed over.
  Program old;
  old.SetAddress(0x3000).Copy().Pc(0x10).EndSequence();
  t.Unit(old, 4);
  // A 64-bit table at 0x4000.
  Program wide;
  wide.SetAddress(0x4000).Line(40).Copy().Pc(0x8).EndSequence();
  t.Unit(wide, 5, true);
  return t;
}

TEST(LineTable, TheRowThatHoldsAnAddressWithItsFileAndRange) {
  const Tables t = Sample();
  struct Case {
    std::uint64_t address;
    bool found;
    std::string file;
    int line;
    std::uint64_t start;
  };
  const Case cases[] = {
      {0x0fff, false, "", 0, 0},
      {0x1000, true, "MOD/Unit.cpp", 10, 0x1000},
      {0x100f, true, "MOD/Unit.cpp", 10, 0x1000},
      {0x1010, true, "MOD/Unit.cpp", 12, 0x1000},
      {0x1030, true, "/usr/include/h.h", 100, 0x1000},
      {0x1041, true, "/usr/include/h.h", 100, 0x1000},
      {0x1051, true, "Local.h", 7, 0x1000},
      {0x10ff, true, "Local.h", 7, 0x1000},
      {0x1100, false, "", 0, 0},   // a range's end is not in it
      {0x0005, false, "", 0, 0},   // in the dropped range
      {0x2000, true, "MOD/Unit.cpp", 20, 0x2000},
      {0x203f, true, "MOD/Unit.cpp", 20, 0x2000},
      {0x3008, false, "", 0, 0},   // version 4
      {0x4004, true, "MOD/Unit.cpp", 41, 0x4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    LineTable::Place place;
    ASSERT_EQ(LineTable::Find(t.Sections(), c.address, place), c.found);
    if (!c.found) continue;
    EXPECT_STREQ(place.unit, "MOD/Unit.cpp");
    EXPECT_EQ(place.file, c.file);
    EXPECT_EQ(place.line, c.line);
    EXPECT_EQ(place.start, c.start);
  }
}

TEST(LineTable, ACutTableIsReadNoFurtherThanItsEnd) {
  const Tables t = Sample();
  // Every cut of either section: the place is the right one, or none, and
  // nothing is read past the cut (the sanitizers' builds see every byte).
  for (std::size_t cut = 0; cut < t.line.size(); ++cut) {
    const Bytes line(t.line.begin(), t.line.begin() + static_cast<std::ptrdiff_t>(cut));
    LineTable::Place place;
    if (LineTable::Find({line, t.lineStr, {}}, 0x2010, place)) {
      EXPECT_EQ(place.line, 20) << cut;
    }
  }
  for (std::size_t cut = 0; cut < t.lineStr.size(); ++cut) {
    const Bytes strings(t.lineStr.begin(), t.lineStr.begin() + static_cast<std::ptrdiff_t>(cut));
    LineTable::Place place;
    ASSERT_TRUE(LineTable::Find({t.line, strings, {}}, 0x1010, place)) << cut;
    // A folder whose name is cut away: the name is empty, never a part.
    EXPECT_TRUE(std::string(place.file).empty() || std::string(place.file) == "MOD/Unit.cpp") << cut;
  }
}

}  // namespace
