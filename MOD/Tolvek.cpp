// The tool's module: the program driver, the replacement list and the
// in-place name replacer.
//
// The run: the banner and the two prompts (or the names from the command
// line), the whole list read and checked before any work, one scan of the
// original pwad that finds every old name of the list, one pass per pair in
// list order worked out in memory, and the result written once, under a
// temporary name that replaces the new pwad only when everything succeeded.
#include "Tolvek.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "IO.h"
#include "Options.h"
#include "RunTime.h"
#include "Scan.h"
#include "Wad.h"

// The index check sits on the line of the access it guards, so that a
// run-time error report names that line.
#define CHECK_INDEX(i, last) (static_cast<std::uint16_t>(i) <= (last) ? (i) : (RunTime::RaiseRangeError(), (i)))
// The overflow check on a 16-bit signed increment.
#define INCREMENT16(n) (__builtin_add_overflow((n), 1, &(n)) ? RunTime::RaiseOverflow() : void())

#ifndef TOLVEK_NAME_LIMIT
#define TOLVEK_NAME_LIMIT 8  // a test build raises it to reach the index check behind it
#endif

namespace Tolvek {

Files::File readFile;
Files::File writeFile;
Files::File listFile;
FileName sourceName;
FileName targetName;
Name8 fromName;
Name8 toName;
std::array<std::uint8_t, 8> matchBuf;
std::int64_t replaceCount = 0;
std::int64_t listLine = 1;
ListProblem listProblem;

namespace {

constexpr std::string_view banner = "--------------->Morvelquastendibrax 1.0<------------------";
constexpr std::string_view firstPrompt = "   1.What is name of the original pwad? ---->";
constexpr std::string_view secondPrompt = "          2.What is the name for the new pwad? ---->";
constexpr std::string_view copyMessage = "----> Making copy of file...";
constexpr std::size_t blockSize = 61440;  // 15 pages: within one raw transfer

struct Pair {
  Name8 from;
  Name8 to;
  std::int64_t line;  // where its entry begins in the list
};

// For the report of where the replacements landed: per pair, how many went
// into each kind of place (the kinds of name field, "data", "outside every lump").
constexpr std::size_t fieldKinds = 14;
constexpr std::size_t outsideKind = fieldKinds;  // FieldKind::none is "data"
struct Landing {
  std::array<std::int64_t, fieldKinds + 1> taken{};
  std::array<std::int64_t, fieldKinds + 1> leftAlone{};
};

// A group of name fields that must stay distinct (the directory, a PNAMES
// lump, a TEXTURE lump), with the name each field holds now, as engines
// compare names: up to the first NUL, case ignored.
struct Group {
  const Wad::NameGroup* fields;
  std::vector<std::uint64_t> original;  // the original's 8 bytes of each field
  std::vector<std::uint64_t> now;       // the engine's name of each field now
  std::unordered_map<std::uint64_t, int> count;
};

// Every field of every group, by offset, to find the fields a change touches.
struct GroupField {
  std::uint64_t offset;
  std::size_t group;
  std::size_t field;
  bool operator<(const GroupField& other) const { return offset < other.offset; }
};

Options options;
bool dialogue = true;
std::vector<Pair> pairs;
Scan::Engine engine;
std::vector<std::uint64_t> passTaken;     // the replacements of the pass just made
std::vector<std::uint64_t> passDeclined;  // occurrences it left alone
Wad::Layout layout;                       // the original's structure, when it is a WAD
std::vector<Landing> landings;
std::vector<Group> groups;
std::vector<GroupField> groupFields;

[[gnu::noinline]] std::string_view NameOf(const FileName& name) {
  RunTime::CheckStack(64);
  return std::string_view(name.data(), strnlen(name.data(), name.size()));
}

// Reports a failure as "tolvek: FILE: reason" and ends the run. The new
// pwad's temporary file goes with the termination procedures.
[[noreturn, gnu::noinline]] void Fail(std::string_view file, std::string_view reason) {
  RunTime::CheckStack(64);
  std::string text = "tolvek: ";
  text += Printable(file.data(), file.size());
  text += ": ";
  text += reason;
  IO::PutMessage(text);
  RunTime::Halt(RunTime::exitFailure);
}

[[gnu::noinline]] void Warn(std::string_view file, std::string_view text) {
  RunTime::CheckStack(64);
  std::string message = "tolvek: ";
  message += Printable(file.data(), file.size());
  message += ": warning: ";
  message += text;
  IO::PutMessage(message);
}

[[gnu::noinline]] void TakeName(FileName& name, const std::string& text) {
  RunTime::CheckStack(64);
  if (text.size() >= name.size()) Fail(text, "File name too long");
  name.fill(0);
  std::memcpy(name.data(), text.data(), text.size());
}

// A prompt's answer: one word, up to PATH_MAX - 1 characters.
[[gnu::noinline]] void Ask(std::string_view prompt, FileName& name) {
  RunTime::CheckStack(64);
  IO::PutText(prompt);
  IO::GetText(name);
  IO::PutLineEnd();
  if (name.back() != 0) Fail(std::string_view(name.data(), 64), "File name too long");
}

[[gnu::noinline]] void ReadList() {
  RunTime::CheckStack(64);
  std::string_view list = options.listName;
  Files::OpenForReading(listFile, std::span<const char>(list.data(), list.size()));
  if (listFile.status != Files::FileStatus::ok) Fail(list, Files::ReasonText(listFile));
  listLine = 1;
  std::int64_t line = listLine;
  while (ReadPair(listFile, fromName, toName)) {
    pairs.push_back({fromName, toName, line});
    line = listLine;
  }
  const ListProblem& p = listProblem;
  std::string where = "line " + std::to_string(p.line) + ": ";
  switch (p.kind) {
    case ListProblem::none: break;
    case ListProblem::oldNameTooLong:
      Fail(list, where + "the old name is longer than 8 characters: \"" + p.soFar + "\"...");
    case ListProblem::newNameTooLong:
      Fail(list, where + "the new name is longer than 8 characters: \"" + p.soFar + "\"...");
    case ListProblem::readRefused:
      Fail(list, std::strerror(p.sysError));
    case ListProblem::noSeparator:
      Warn(list, where + "nothing follows the \".\" of the last entry, so it is not applied; end the list with a line end");
      break;
    case ListProblem::cutShort:
      Warn(list, where + "the end of the list cuts the last entry short; it is not applied");
      break;
  }
  Files::CloseFile(listFile);
}

[[gnu::noinline]] void ReadOriginalAt(std::uint64_t position, std::span<std::uint8_t> data) {
  RunTime::CheckStack(64);
  Files::ReadAt(readFile, position, data);
  if (readFile.status != Files::FileStatus::ok || readFile.moved != data.size())
    Fail(NameOf(sourceName), readFile.status == Files::FileStatus::ok ? "changed while it was being read"
                                                                       : Files::ReasonText(readFile));
}

// The one scan of the original: every window that holds an old name of the list.
[[gnu::noinline]] void ScanOriginal(std::uint64_t size) {
  RunTime::CheckStack(64);
  engine.readOriginal = ReadOriginalAt;
  if (pairs.empty()) {  // nothing to find: the copy is all there is to do
    engine.fileSize = size;
    return;
  }
  for (const Pair& p : pairs) Scan::AddName(engine, p.from);
  std::vector<std::uint8_t> block(blockSize);
  while (true) {
    Files::ReadRaw(readFile, block);
    if (readFile.status != Files::FileStatus::ok) Fail(NameOf(sourceName), Files::ReasonText(readFile));
    bool last = Files::AtEnd(readFile);
    Scan::ScanBlock(engine, std::span<const std::uint8_t>(block.data(), readFile.moved), last);
    if (last) break;
  }
  if (engine.fileSize != size) Fail(NameOf(sourceName), "changed while it was being read");
}

// The result: the original's bytes with the changes of every pass, written
// once to the temporary file, which then replaces the new pwad. The system
// copies the parts that no pass changed; the rest is read, patched and written.
[[gnu::noinline]] void WriteResult(const Files::FileInfo& before) {
  RunTime::CheckStack(64);
  Scan::FinishPasses(engine);
  std::vector<std::uint8_t> block(blockSize);
  std::uint64_t done = 0;
  auto copy = [&](std::uint64_t end) {
    if (end <= done) return;
    std::uint64_t copied = 0;
    Files::CopyAt(readFile, writeFile, done, end - done, copied);
    if (writeFile.status != Files::FileStatus::ok) Fail(NameOf(targetName), Files::ReasonText(writeFile));
    if (copied != end - done) Fail(NameOf(sourceName), "changed while it was being read");
    done = end;
  };
  for (const Scan::Region& region : Scan::ChangedRegions(engine, 65536, 4096)) {
    copy(region.start);
    for (std::uint64_t position = region.start; position < region.end; position += blockSize) {
      std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, region.end - position));
      std::span<std::uint8_t> part(block.data(), size);
      ReadOriginalAt(position, part);
      Scan::PatchBlock(engine, position, part);
      Files::WriteAt(writeFile, position, part);
      if (writeFile.status != Files::FileStatus::ok) Fail(NameOf(targetName), Files::ReasonText(writeFile));
    }
    done = region.end;
  }
  copy(engine.fileSize);
  Files::FileInfo after;
  Files::Inspect(readFile, after);
  if (after.size != before.size || after.modifiedNs != before.modifiedNs)
    Fail(NameOf(sourceName), "changed while it was being read");
  Files::CommitReplacement(writeFile);
  if (writeFile.status != Files::FileStatus::ok) Fail(NameOf(targetName), Files::ReasonText(writeFile));
}

[[gnu::noinline]] std::string Hex(std::uint64_t value) {
  RunTime::CheckStack(64);
  char digits[24];
  std::snprintf(digits, sizeof digits, "0x%08llX", static_cast<unsigned long long>(value));
  return digits;
}

[[gnu::noinline]] std::string ShownName(const Name8& name) {
  RunTime::CheckStack(64);
  return Printable(name.data(), strnlen(reinterpret_cast<const char*>(name.data()), name.size()));
}

[[gnu::noinline]] unsigned KindBit(Wad::NameClass c) {
  RunTime::CheckStack(64);
  switch (c) {
    case Wad::NameClass::lumps: return kindLumps;
    case Wad::NameClass::patches: return kindPatches;
    case Wad::NameClass::textures: return kindTextures;
    case Wad::NameClass::flats: return kindFlats;
    case Wad::NameClass::none: break;
  }
  return 0;
}

// With --fields-only: a whole name field of a kind that --only keeps.
[[gnu::noinline]] bool AcceptField(std::uint64_t position) {
  RunTime::CheckStack(64);
  Wad::Spot spot = Wad::Locate(layout, position, false);
  if (spot.field == Wad::FieldKind::none) return false;
  return options.onlyKinds == 0 || (KindBit(spot.nameClass) & options.onlyKinds) != 0;
}

// The kind of place that holds position: a kind of name field, data, or outside.
[[gnu::noinline]] std::size_t KindAt(std::uint64_t position) {
  RunTime::CheckStack(64);
  Wad::Spot spot = Wad::Locate(layout, position, false);
  return spot.outside ? outsideKind : static_cast<std::size_t>(spot.field);
}

std::string_view KindText(std::size_t kind) {
  return kind == outsideKind ? "outside every lump" : Wad::FieldText(static_cast<Wad::FieldKind>(kind));
}

// "MAP01/SIDEDEFS, SIDEDEFS upper", "data in TITLEPIC", "outside every lump".
[[gnu::noinline]] std::string Place(std::uint64_t position) {
  RunTime::CheckStack(64);
  Wad::Spot spot = Wad::Locate(layout, position);
  if (spot.outside) return spot.holder;
  if (spot.field == Wad::FieldKind::none) return "data in " + spot.holder;
  return spot.holder + ", " + std::string(Wad::FieldText(spot.field));
}

// The name as engines compare it: up to the first NUL, case ignored.
[[gnu::noinline]] std::uint64_t EngineName(std::uint64_t key) {
  RunTime::CheckStack(64);
  std::uint8_t bytes[8];
  std::memcpy(bytes, &key, 8);
  bool ended = false;
  for (std::uint8_t& b : bytes) {
    ended = ended || b == 0;
    b = ended ? 0 : static_cast<std::uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
  }
  return Scan::KeyOf(bytes);
}

// The name field's 8 bytes now: the changes the engine knows over the original's bytes.
[[gnu::noinline]] std::uint64_t FieldNow(std::uint64_t offset, std::uint64_t original) {
  RunTime::CheckStack(64);
  std::uint8_t bytes[8];
  std::memcpy(bytes, &original, 8);
  for (unsigned k = 0; k < 8; ++k) Scan::KnownByte(engine, offset + k, bytes[k]);
  return Scan::KeyOf(bytes);
}

[[gnu::noinline]] void ReadGroups() {
  RunTime::CheckStack(64);
  for (const Wad::NameGroup& g : Wad::Groups(layout)) {
    Group group{&g, {}, {}, {}};
    std::vector<std::uint8_t> span;
    std::uint64_t spanStart = 0;
    for (std::uint64_t offset : g.offsets) {
      if (span.empty() || offset + 8 > spanStart + span.size()) {
        spanStart = offset;
        std::uint64_t size = std::min<std::uint64_t>(Files::maxRawTransfer, layout.fileSize - offset);
        span.assign(static_cast<std::size_t>(size), 0);
        ReadOriginalAt(offset, span);
      }
      groupFields.push_back({offset, groups.size(), group.original.size()});
      group.original.push_back(Scan::KeyOf(span.data() + (offset - spanStart)));
      group.now.push_back(EngineName(group.original.back()));
      ++group.count[group.now.back()];
    }
    groups.push_back(std::move(group));
  }
  std::sort(groupFields.begin(), groupFields.end());
}

// Names that engines look up from tables of their own, whatever the WAD
// says: the skies, switch textures, the ends of animations, the flats of the
// view border and of the finale texts.
bool LookedUpByEngines(std::uint64_t engineName) {
  static const char* const names[] = {
      "SKY1",     "SKY2",     "SKY3",     "SKY4",     "F_SKY1",   "GRNROCK",  "FLOOR7_2", "FLOOR4_8", "SFLR6_1",
      "MFLR8_4",  "MFLR8_3",  "SLIME16",  "RROCK14",  "RROCK07",  "RROCK17",  "RROCK13",  "RROCK19",  "NUKAGE1",
      "NUKAGE3",  "FWATER1",  "FWATER4",  "SWATER1",  "SWATER4",  "LAVA1",    "LAVA4",    "BLOOD1",   "BLOOD3",
      "RROCK05",  "RROCK08",  "SLIME01",  "SLIME04",  "SLIME05",  "SLIME08",  "SLIME09",  "SLIME12",  "BLODGR1",
      "BLODGR4",  "SLADRIP1", "SLADRIP3", "BLODRIP1", "BLODRIP4", "FIREWALA", "FIREWALL", "GSTFONT1", "GSTFONT3",
      "FIRELAVA", "FIRELAV3", "FIREMAG1", "FIREMAG3", "FIREBLU1", "FIREBLU2", "ROCKRED1", "ROCKRED3", "BFALL1",
      "BFALL4",   "SFALL1",   "SFALL4",   "WFALL1",   "WFALL4",   "DBRAIN1",  "DBRAIN4",
  };
  // The switches: SW1 and SW2 before each of these.
  static const char* const switches[] = {
      "BRCOM", "BRN1", "BRN2",  "BRNGN", "BROWN", "COMM", "COMP", "DIRT", "EXIT",  "GRAY",  "GRAY1", "METAL", "PIPE",
      "SLAD",  "STARG", "STON1", "STON2", "STONE", "STRTN", "BLUE", "CMT",  "GARG",  "GSTON", "HOT",   "LION",  "SATYR",
      "SKIN",  "VINE", "WOOD",  "PANEL", "ROCK",  "MET2", "WDMET", "BRIK", "MOD1",  "ZIM",   "STON6", "TEK",   "MARB",
      "SKULL",
  };
  std::uint8_t bytes[8];
  std::memcpy(bytes, &engineName, 8);
  if (bytes[0] == 'S' && bytes[1] == 'W' && (bytes[2] == '1' || bytes[2] == '2')) {
    for (const char* suffix : switches) {
      std::uint8_t known[8] = {};
      std::memcpy(known + 3, suffix, std::strlen(suffix));
      if (std::memcmp(known + 3, bytes + 3, 5) == 0) return true;
    }
    return false;
  }
  for (const char* name : names) {
    std::uint8_t known[8] = {};
    std::memcpy(known, name, std::strlen(name));
    if (Scan::KeyOf(known) == engineName) return true;
  }
  return false;
}

// The warnings a pass gives: a name found nowhere, replacements outside name
// fields, fields that now share a name, and names engines look up renamed away.
[[gnu::noinline]] void CheckPass(const Pair& pair, Landing& landing) {
  RunTime::CheckStack(64);
  std::string_view source = NameOf(sourceName);
  std::string old = ShownName(pair.from);
  if (passTaken.empty() && passDeclined.empty()) {
    Warn(source, old + " (line " + std::to_string(pair.line) + " of " + options.listName + ") is found nowhere");
    return;
  }
  std::int64_t outside = 0;
  std::uint64_t first = 0;
  if (layout.isWad) {
    for (std::uint64_t position : passTaken) {
      std::size_t kind = KindAt(position);
      ++landing.taken[kind];
      if ((kind == 0 || kind == outsideKind) && outside++ == 0) first = position;
    }
    for (std::uint64_t position : passDeclined) ++landing.leftAlone[KindAt(position)];
  }
  if (outside > 0) {
    std::string place = Place(first);
    Warn(source, std::to_string(outside) + " of the " + std::to_string(passTaken.size()) + " replacements of " + old +
                     " lie outside any name field, the first at " + Hex(first) + " (" + place +
                     "); --where shows them, --fields-only leaves them alone");
  }
  std::vector<std::pair<std::size_t, std::uint64_t>> shared;  // group, name
  for (std::uint64_t q : passTaken) {
    auto it = std::lower_bound(groupFields.begin(), groupFields.end(), GroupField{q >= 7 ? q - 7 : 0, 0, 0});
    for (; it != groupFields.end() && it->offset < q + 8; ++it) {
      Group& g = groups[it->group];
      std::uint64_t now = EngineName(FieldNow(it->offset, g.original[it->field]));
      if (now == g.now[it->field]) continue;
      --g.count[g.now[it->field]];
      g.now[it->field] = now;
      if (++g.count[now] == 2) shared.emplace_back(it->group, now);
    }
  }
  for (const auto& [group, name] : shared) {
    const std::string& label = groups[group].fields->label;
    std::uint8_t bytes[8];
    std::memcpy(bytes, &name, 8);
    std::string whose = label == "directory" ? "two directory entries" : "two entries of " + label;
    Warn(source, "after " + old + " -> " + ShownName(pair.to) + ", " + whose + " share the name " +
                     Printable(bytes, strnlen(reinterpret_cast<const char*>(bytes), 8)) +
                     " (engines then use only one of them)");
  }
  std::uint64_t engineOld = EngineName(Scan::KeyOf(pair.from.data()));
  if (!passTaken.empty() && EngineName(Scan::KeyOf(pair.to.data())) != engineOld && LookedUpByEngines(engineOld))
    Warn(source, "engines look " + old + " up by name from built-in tables; renamed, it may be missing in play");
}

[[gnu::noinline]] void PutWhereLines() {
  RunTime::CheckStack(64);
  std::size_t d = 0;
  auto put = [](std::uint64_t position, const char* note) {
    std::string line = "  " + Hex(position);
    if (layout.isWad) line += " " + Place(position);
    line += note;
    IO::PutText(std::string_view(line));
    IO::PutLineEnd();
  };
  for (std::uint64_t position : passTaken) {
    for (; d < passDeclined.size() && passDeclined[d] < position; ++d) put(passDeclined[d], " (left alone)");
    put(position, "");
  }
  for (; d < passDeclined.size(); ++d) put(passDeclined[d], " (left alone)");
}

[[gnu::noinline]] void PutLandings() {
  RunTime::CheckStack(64);
  if (dialogue) IO::PutLineEnd();
  IO::PutText(std::string_view("Where the replacements landed:"));
  IO::PutLineEnd();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    std::string line = "  " + ShownName(pairs[i].from) + " -> " + ShownName(pairs[i].to) + ":";
    const char* separator = " ";
    for (std::size_t kind = 0; kind <= outsideKind; ++kind) {
      if (landings[i].taken[kind] == 0) continue;
      line += separator + std::to_string(landings[i].taken[kind]) + " " + std::string(KindText(kind));
      separator = ", ";
    }
    for (std::size_t kind = 0; kind <= outsideKind; ++kind) {
      if (landings[i].leftAlone[kind] == 0) continue;
      line += separator + std::to_string(landings[i].leftAlone[kind]) + " left alone (" + std::string(KindText(kind)) + ")";
      separator = ", ";
    }
    if (*separator == ' ') line += layout.isWad ? " none" : " (not a WAD)";
    IO::PutText(std::string_view(line));
    IO::PutLineEnd();
  }
}

[[gnu::noinline]] void PutName(const Name8& name) {
  RunTime::CheckStack(64);
  IO::PutText(std::span<const char>(reinterpret_cast<const char*>(name.data()), name.size()));
}

}  // namespace

[[gnu::noinline]] std::string Printable(const void* bytes, std::size_t size) {
  RunTime::CheckStack(64);
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char c = p[i];
    switch (c) {
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      case '\0': text += "\\0"; break;
      case '\\': text += "\\\\"; break;
      default:
        if (c >= 32 && c < 127) {
          text += static_cast<char>(c);
        } else {
          text += "\\x";
          text += hex[c >> 4];
          text += hex[c & 15];
        }
    }
  }
  return text;
}

[[gnu::noinline]] bool ReadPair(Files::File& list, Name8& from, Name8& to) {
  RunTime::CheckStack(16);
  static const std::uint8_t g[2] = {'g', 0};
  RunTime::AssignPadded(g, from);
  RunTime::AssignPadded(g, to);
  listProblem = ListProblem{};
  std::int64_t entryLine = 0;
  std::int16_t i = 0;
  char ch = 0;
  bool sawSeparator = false, sawEquals = false, sawDot = false, sawContent = false;
  auto refused = [&] {
    if (list.status == Files::FileStatus::ok || list.status == Files::FileStatus::wrongUse) return false;
    listProblem.kind = ListProblem::readRefused;
    listProblem.sysError = list.sysError;
    return true;
  };
  // Notes a character of the entry: its line, and whether it is more than a line end.
  auto note = [&](char c) {
    if (c == Files::endOfLine) {
      ++listLine;
    } else if (c != 0) {
      if (!sawContent) entryLine = listLine;
      if (c != ' ' && c != '\t') sawContent = true;
    }
  };
  auto tooLong = [&](ListProblem::Kind kind, const Name8& name) {
    listProblem.kind = kind;
    listProblem.line = entryLine != 0 ? entryLine : listLine;
    listProblem.soFar = Printable(name.data(), name.size()) + Printable(&ch, 1);
    return false;
  };

  // The old name, up to the "=".
  while (!Files::AtEnd(list)) {
    Files::GetChar(list, ch);
    if (refused()) return false;
    if (ch == '=') {
      sawEquals = true;
      if (entryLine == 0) entryLine = listLine;
      break;
    }
    if (i == TOLVEK_NAME_LIMIT) return tooLong(ListProblem::oldNameTooLong, from);
    from[CHECK_INDEX(i, 7)] = static_cast<std::uint8_t>(ch);
    INCREMENT16(i);
    note(ch);
  }
  // The new name, up to the ".", and the separator after it.
  i = 0;
  while (!Files::AtEnd(list)) {
    Files::GetChar(list, ch);
    if (refused()) return false;
    if (ch == '.') {
      sawDot = true;
      Files::GetChar(list, ch);
      if (refused()) return false;
      sawSeparator = !Files::AtEnd(list);
      if (sawSeparator && ch == Files::endOfLine) ++listLine;
      break;
    }
    if (i == TOLVEK_NAME_LIMIT) return tooLong(ListProblem::newNameTooLong, to);
    to[CHECK_INDEX(i, 7)] = static_cast<std::uint8_t>(ch);
    INCREMENT16(i);
    note(ch);
  }
  if (!Files::AtEnd(list)) return true;
  // The list is finished. Say so when it cut an entry short, so that a last
  // line without its line end does not go unnoticed.
  listProblem.line = entryLine != 0 ? entryLine : listLine;
  if (sawDot) {
    listProblem.kind = ListProblem::noSeparator;
  } else if (sawEquals || sawContent) {
    listProblem.kind = ListProblem::cutShort;
  }
  return false;
}

[[gnu::noinline]] void ReplaceName(const Name8& oldArg, const Name8& newArg) {
  RunTime::CheckStack(10);
  // The pass works on its own copies of the two names.
  RunTime::CheckStack(10);
  const Name8 oldName = oldArg;
  RunTime::CheckStack(10);
  const Name8 newName = newArg;
  for (std::uint16_t k = 0; k < 8; ++k) matchBuf[CHECK_INDEX(k, 7)] = oldName[CHECK_INDEX(k, 7)];
  Scan::Pass(engine, oldName, newName, options.fieldsOnly ? AcceptField : nullptr, passTaken, passDeclined);
  replaceCount += static_cast<std::int64_t>(passTaken.size());
  if (!options.quiet) IO::PutRepeated('.', passTaken.size());
}

[[gnu::noinline]] void Run(int argc, char** argv) {
  RunTime::StartUp();
  RunTime::AddTerminationProc(Files::RemoveTemporaries);
  std::string problem;
  switch (ParseOptions(argc, argv, options, problem)) {
    case Parsed::run: break;
    case Parsed::help:
      IO::UseLineFeeds(true);
      IO::PutText(UsageText());
      RunTime::Halt(RunTime::exitSuccess);
    case Parsed::version:
      IO::UseLineFeeds(true);
      IO::PutText(std::string_view("tolvek " TOLVEK_VERSION "\n"));
      RunTime::Halt(RunTime::exitSuccess);
    case Parsed::usage:
      IO::PutMessage("tolvek: " + problem + "\nTry 'tolvek --help' for more information.");
      IO::PutMessage(std::string(UsageText().substr(0, UsageText().size() - 1)));
      RunTime::Halt(RunTime::exitUsage);
  }
  dialogue = options.files.empty();
  replaceCount = 0;

  if (dialogue) {
    IO::PutText(banner);
    IO::PutLineEnd();
    Ask(firstPrompt, sourceName);
    Ask(secondPrompt, targetName);
    IO::PutText(copyMessage);
    IO::PutLineEnd();
    IO::PutLineEnd();
  } else {
    IO::UseLineFeeds(true);
    TakeName(sourceName, options.files[0]);
    if (options.files.size() > 1) TakeName(targetName, options.files[1]);
  }
  if (sourceName[0] == 0) Fail("original pwad", "no name given");
  if (targetName[0] == 0 && !options.dryRun) Fail("new pwad", "no name given");

  // The original is only ever read, so a read-only file (an installed IWAD) will do.
  Files::OpenForReading(readFile, sourceName);
  if (readFile.status != Files::FileStatus::ok) Fail(NameOf(sourceName), Files::ReasonText(readFile));
  Files::FileInfo before;
  Files::Inspect(readFile, before);
  ReadList();
  if (!options.dryRun) {
    Files::BeginReplacement(writeFile, targetName);
    if (writeFile.status != Files::FileStatus::ok) Fail(NameOf(targetName), Files::ReasonText(writeFile));
  }
  // The structure is read once, from the original, for the report and the warnings.
  Wad::Read(readFile, before.size, layout);
  if (layout.isWad) ReadGroups();
  if (options.fieldsOnly && !layout.isWad)
    Warn(NameOf(sourceName), "not a WAD, so --fields-only leaves every name alone");
  ScanOriginal(before.size);

  landings.resize(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Pair& p = pairs[i];
    if (!options.quiet) {
      IO::PutText(std::string_view("Replacing: "));
      PutName(p.from);
      IO::PutText(std::string_view(" with: "));
      PutName(p.to);
    }
    ReplaceName(p.from, p.to);
    if (!options.quiet) IO::PutLineEnd();
    if (options.where && !options.quiet) PutWhereLines();
    CheckPass(p, landings[i]);
  }

  if (!options.dryRun) WriteResult(before);
  if (dialogue) IO::PutLineEnd();
  IO::PutText(std::string_view("Replaced "));
  IO::PutInt(replaceCount, 0);
  IO::PutText(std::string_view(" Strings."));
  if (!dialogue) IO::PutLineEnd();
  if (options.where && !options.quiet) PutLandings();
  if (IO::OutputFailed()) Fail("standard output", std::strerror(IO::OutputError()));
  RunTime::Halt(RunTime::exitSuccess);
}

}  // namespace Tolvek
