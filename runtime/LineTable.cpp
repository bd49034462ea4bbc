// SPDX-License-Identifier: GPL-2.0-or-later
// The DWARF 5 line tables, read in place: each unit's header, then its
// line program run row by row until a row pair encloses the address.
#include "LineTable.h"

#include <cstring>

namespace LineTable {

namespace {

// The DWARF numbers this reader takes.
constexpr std::uint8_t lnsCopy = 1, lnsAdvancePc = 2, lnsAdvanceLine = 3, lnsSetFile = 4, lnsConstAddPc = 8,
                       lnsFixedAdvancePc = 9;
constexpr std::uint8_t lneEndSequence = 1, lneSetAddress = 2;
constexpr std::uint64_t lnctPath = 1, lnctDirectoryIndex = 2;
constexpr std::uint64_t formString = 0x08, formLineStrp = 0x1f, formStrp = 0x0e, formUdata = 0x0f, formData1 = 0x0b,
                        formData2 = 0x05, formData4 = 0x06, formData8 = 0x07, formData16 = 0x1e, formBlock = 0x09,
                        formSdata = 0x0d;

// Reads from [at, end); a read past the end marks the reader failed and gives 0.
struct Reader {
  const std::uint8_t* at;
  const std::uint8_t* end;
  bool failed = false;

  bool Take(std::size_t n) {
    if (failed || static_cast<std::size_t>(end - at) < n) {
      failed = true;
      at = end;
      return false;
    }
    return true;
  }
  std::uint64_t Fixed(std::size_t n) {
    if (!Take(n)) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    at += n;
    return v;
  }
  std::uint64_t Unsigned() {
    std::uint64_t v = 0;
    for (int shift = 0; Take(1); shift += 7) {
      const std::uint8_t b = *at++;
      if (shift < 64) v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) return v;
    }
    return 0;
  }
  std::int64_t Signed() {
    std::uint64_t v = 0;
    int shift = 0;
    for (; Take(1); shift += 7) {
      const std::uint8_t b = *at++;
      if (shift < 64) v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) {
        if (shift + 7 < 64 && (b & 0x40) != 0) v |= ~std::uint64_t{0} << (shift + 7);
        return static_cast<std::int64_t>(v);
      }
    }
    return 0;
  }
  void Skip(std::uint64_t n) {
    if (Take(static_cast<std::size_t>(n))) at += n;
  }
};

// The NUL-terminated string at `offset` of a section, or null.
const char* StringAt(std::span<const std::uint8_t> section, std::uint64_t offset) {
  if (offset >= section.size()) return nullptr;
  const void* nul = std::memchr(section.data() + offset, 0, section.size() - offset);
  return nul != nullptr ? reinterpret_cast<const char*>(section.data() + offset) : nullptr;
}

// One value of an entry of the header's tables: a string, or a number.
struct Value {
  const char* text = nullptr;
  std::uint64_t number = 0;
};

Value Read(Reader& r, std::uint64_t form, std::size_t offsetSize, const Sections& s) {
  Value v;
  switch (form) {
    case formString: {
      const char* text = reinterpret_cast<const char*>(r.at);
      while (r.Take(1) && *r.at++ != 0) {}
      if (!r.failed) v.text = text;
      break;
    }
    case formLineStrp: v.text = StringAt(s.lineStr, r.Fixed(offsetSize)); break;
    case formStrp: v.text = StringAt(s.str, r.Fixed(offsetSize)); break;
    case formUdata: v.number = r.Unsigned(); break;
    case formSdata: r.Signed(); break;
    case formData1: v.number = r.Fixed(1); break;
    case formData2: v.number = r.Fixed(2); break;
    case formData4: v.number = r.Fixed(4); break;
    case formData8: v.number = r.Fixed(8); break;
    case formData16: r.Skip(16); break;
    case formBlock: r.Skip(r.Unsigned()); break;
    default: r.failed = true; break;
  }
  return v;
}

// One of the header's two tables (directories, files): `count` entries
// of `formatCount` (type, form) pairs as `format` gives them, at `entries`.
struct Table {
  const std::uint8_t* format = nullptr;
  std::uint64_t formatCount = 0;
  std::uint64_t count = 0;
  Reader entries{nullptr, nullptr};
};

// An entry of a table: its path and directory index.
struct Entry {
  const char* path = nullptr;
  std::uint64_t directory = 0;
};

// Reads a table's format and count; its entries follow.
void ReadTable(Reader& r, Table& t) {
  t.formatCount = r.Fixed(1);
  t.format = r.at;
  for (std::uint64_t k = 0; k < 2 * t.formatCount && !r.failed; ++k) r.Unsigned();
  t.count = r.Unsigned();
  t.entries = Reader{r.at, r.end};
}

// Reads entry `wanted` of a table from `r`, at its entries (none, `count`:
// reads past them all).
bool EntryOf(Reader& r, const Table& t, std::uint64_t wanted, std::size_t offsetSize, const Sections& s, Entry& entry) {
  for (std::uint64_t e = 0; e < t.count && !r.failed; ++e) {
    Reader f{t.format, r.end};
    for (std::uint64_t k = 0; k < t.formatCount && !r.failed && !f.failed; ++k) {
      const std::uint64_t type = f.Unsigned(), form = f.Unsigned();
      const Value v = Read(r, form, offsetSize, s);
      if (e != wanted) continue;
      if (type == lnctPath) entry.path = v.text;
      if (type == lnctDirectoryIndex) entry.directory = v.number;
    }
    if (f.failed) r.failed = true;
    if (e == wanted) return !r.failed && entry.path != nullptr;
  }
  return false;
}

// The header of a unit's table, as far as the rows and their files need it.
struct Header {
  std::uint8_t minLength = 1;
  std::int8_t lineBase = 0;
  std::uint8_t lineRange = 1;
  std::uint8_t opcodeBase = 1;
  const std::uint8_t* opcodeLengths = nullptr;
  std::uint8_t addressSize = 8;
  std::size_t offsetSize = 4;
  Table directories, files;
};

// Reads a unit's header; `r` is left at its program. FALSE for a table of
// another version or one that does not read.
bool ReadHeader(Reader& r, std::size_t offsetSize, const Sections& s, Header& h) {
  h.offsetSize = offsetSize;
  if (r.Fixed(2) != 5) return false;
  h.addressSize = static_cast<std::uint8_t>(r.Fixed(1));
  r.Skip(1);  // segment selector size
  const std::uint64_t headerLength = r.Fixed(offsetSize);
  if (r.failed || headerLength > static_cast<std::uint64_t>(r.end - r.at)) return false;
  Reader program{r.at + headerLength, r.end};
  h.minLength = static_cast<std::uint8_t>(r.Fixed(1));
  r.Skip(1);  // operations per instruction: one on every machine this reads
  r.Skip(1);  // default is_stmt
  h.lineBase = static_cast<std::int8_t>(r.Fixed(1));
  h.lineRange = static_cast<std::uint8_t>(r.Fixed(1));
  h.opcodeBase = static_cast<std::uint8_t>(r.Fixed(1));
  h.opcodeLengths = r.at;
  if (h.opcodeBase == 0) return false;
  r.Skip(h.opcodeBase - 1u);
  ReadTable(r, h.directories);
  Entry none;
  EntryOf(r, h.directories, h.directories.count, offsetSize, s, none);
  ReadTable(r, h.files);
  if (r.failed || h.lineRange == 0 || (h.addressSize != 4 && h.addressSize != 8)) return false;
  r = program;
  return true;
}

// The full name of file `index`: its directory, "/", its path (the path
// alone when it is absolute or lies in the unit's own folder, directory 0),
// into `out`. FALSE when there is no such file or the name does not fit.
bool FileName(const Header& h, std::uint64_t index, const Sections& s, char* out, std::size_t size) {
  Reader files = h.files.entries, directories = h.directories.entries;
  Entry file, directory;
  if (!EntryOf(files, h.files, index, h.offsetSize, s, file)) return false;
  const bool alone = file.path[0] == '/' || file.directory == 0;
  if (!alone && !EntryOf(directories, h.directories, file.directory, h.offsetSize, s, directory)) return false;
  const std::size_t dirLength = alone ? 0 : std::strlen(directory.path), pathLength = std::strlen(file.path);
  if (dirLength + 1 + pathLength >= size) return false;
  if (!alone) {
    std::memcpy(out, directory.path, dirLength);
    out[dirLength] = '/';
  }
  std::memcpy(out + (alone ? 0 : dirLength + 1), file.path, pathLength + 1);
  return true;
}

// A row of a unit's program: its address, file index and line.
struct Row {
  std::uint64_t address = 0;
  std::uint64_t file = 1;
  std::int64_t line = 1;
};

// The rows as the program makes them, and the one that holds the address.
struct Rows {
  std::uint64_t address;
  Row row, last;
  bool haveLast = false;
  std::uint64_t start = 0;  // where the sequence of `last` starts

  // The current row is made: TRUE when the one before it holds the address.
  bool Emit(bool endSequence) {
    if (haveLast && start != 0 && last.address <= address && address < row.address) return true;
    if (endSequence) {
      haveLast = false;
      row = Row{};
    } else {
      if (!haveLast) start = row.address;
      last = row;
      haveLast = true;
    }
    return false;
  }
};

// Runs a unit's program until a row holds the address (then rows.last).
bool RunProgram(Reader& r, const Header& h, Rows& rows) {
  Row& row = rows.row;
  while (r.at < r.end && !r.failed) {
    const std::uint8_t op = *r.at++;
    if (op >= h.opcodeBase) {
      const unsigned adjusted = op - h.opcodeBase;
      row.address += static_cast<std::uint64_t>(adjusted / h.lineRange) * h.minLength;
      row.line += h.lineBase + static_cast<int>(adjusted % h.lineRange);
      if (rows.Emit(false)) return true;
      continue;
    }
    switch (op) {
      case 0: {
        const std::uint64_t length = r.Unsigned();
        if (length == 0 || !r.Take(static_cast<std::size_t>(length))) return false;
        const std::uint8_t* next = r.at + length;
        const std::uint8_t sub = *r.at++;
        if (sub == lneEndSequence) {
          if (rows.Emit(true)) return true;
        } else if (sub == lneSetAddress) {
          row.address = r.Fixed(h.addressSize);
        }
        r.at = next;
        break;
      }
      case lnsCopy:
        if (rows.Emit(false)) return true;
        break;
      case lnsAdvancePc: row.address += r.Unsigned() * h.minLength; break;
      case lnsAdvanceLine: row.line += r.Signed(); break;
      case lnsSetFile: row.file = r.Unsigned(); break;
      case lnsConstAddPc:
        row.address += static_cast<std::uint64_t>((255u - h.opcodeBase) / h.lineRange) * h.minLength;
        break;
      case lnsFixedAdvancePc: row.address += r.Fixed(2); break;
      default:
        for (unsigned k = 0; k < h.opcodeLengths[op - 1]; ++k) r.Unsigned();
        break;
    }
  }
  return false;
}

}  // namespace

bool Find(const Sections& sections, std::uint64_t address, Place& place) {
  Reader units{sections.line.data(), sections.line.data() + sections.line.size()};
  while (units.at < units.end && !units.failed) {
    std::size_t offsetSize = 4;
    std::uint64_t length = units.Fixed(4);
    if (length == 0xffffffff) {
      offsetSize = 8;
      length = units.Fixed(8);
    }
    if (units.failed || length > static_cast<std::uint64_t>(units.end - units.at)) return false;
    Reader r{units.at, units.at + length};
    units.at += length;
    Header h;
    if (!ReadHeader(r, offsetSize, sections, h)) continue;
    Rows rows{address, {}, {}};
    if (!RunProgram(r, h, rows)) continue;
    if (!FileName(h, 0, sections, place.unit, sizeof place.unit)) place.unit[0] = '\0';
    if (!FileName(h, rows.last.file, sections, place.file, sizeof place.file)) place.file[0] = '\0';
    place.line = rows.last.line > 0 && rows.last.line <= 0x7fffffff ? static_cast<int>(rows.last.line) : 0;
    place.start = rows.start;
    return true;
  }
  return false;
}

}  // namespace LineTable
