// SPDX-License-Identifier: GPL-2.0-or-later
// The line of an address, read from the DWARF line tables of a program
// (.debug_line, version 5, as gcc writes it), for a call trace on a system
// with no reader of its own for them. It reads the sections where they lie,
// row by row, and allocates nothing: it serves also when storage has run out.
// Every read is checked against the sections' ends; a table it cannot read
// is passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace LineTable {

// The sections as the program holds them (any may be empty).
struct Sections {
  std::span<const std::uint8_t> line;     // .debug_line
  std::span<const std::uint8_t> lineStr;  // .debug_line_str
  std::span<const std::uint8_t> str;      // .debug_str
};

// Where an address lies: the unit (its table's primary source file, with
// its folder: the name the unit's debug information gives it), the file and
// line of the row that holds the address, and the start of the address
// range the row belongs to (a unit's code lies in one range for its own
// text and one for each inline function it made). A name that does not fit
// is empty.
struct Place {
  char unit[160] = {};
  char file[160] = {};
  int line = 0;
  std::uint64_t start = 0;
};

// The place of `address` (as the tables number addresses); FALSE when no
// table holds it. A range that starts at 0, the mark of code the linker
// dropped, holds nothing.
bool Find(const Sections& sections, std::uint64_t address, Place& place);

}  // namespace LineTable
