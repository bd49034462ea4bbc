// SPDX-License-Identifier: GPL-2.0-or-later
// The record of where the replacements land in the WAD (--where), the
// filter of whole name fields (--fields-only, --only), and the warnings about
// replacements that engines may not survive. Its console form is
// front/Console, its JSON form front/Json. The driver owns one report for
// the run: it reads the original's structure once, before the sweep, is told
// every occurrence the sweep finds, and gives each pair's warnings after it.
//
// Memory: the structure (its directory, its name lumps), 8 bytes for each
// directory entry outside the maps, a few counts for each pass that found
// something, and 16 bytes for each replacement that lands on a directory entry. Only with --where (or --json) does it keep every occurrence (16 bytes each)
// and a table per pair.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Files.h"
#include "names/Names.h"
#include "wad/Wad.h"
#include "text/WadText.h"

namespace Report {

using Names::Name8;

// One pair of the list as the warnings name it.
struct PairText {
  Name8 from;
  Name8 to;
  std::int64_t line;          // where its entry begins in the list
  std::string_view listName;  // the list's file name
  // For an old name found nowhere: the same name in the other case and how
  // often it occurs (0: it does not, or the name has no letters).
  Name8 otherCase{};
  std::int64_t otherCaseCount = 0;
};

// An offset as the messages show it: "0x0012ABCD".
std::string Hex(std::uint64_t value);

// One occurrence that a pass met, as a script reads it.
struct Hit {
  std::uint64_t offset = 0;
  bool leftAlone = false;      // found, but not replaced (--fields-only, --only)
  std::string holder;          // "MAP01/SIDEDEFS", "directory", "outside every lump", "MAP01/TEXTMAP"; "" in a file
                               // that is no WAD; the lump names' own bytes
  std::string kind;            // as the table after the summary counts it: "SIDEDEFS upper", "data", ...
  std::vector<std::string> across;  // for data: the kinds of name field its 8 bytes overlap
  std::string field;           // a name in a text lump: "sidedef 12 texturetop", "line 3 patch"
};

class WadReport {
 public:
  // Reads the structure of the original (size bytes) and the names of the
  // fields that must stay distinct, for pairCount pairs; only the classes of
  // onlyClasses pass AcceptField (every class, when it is empty); `where`:
  // keep what PutWhereLines and Hits give, and with `table` what PutLandings
  // shows (a table of a few hundred bytes per pair). TRUE: a file that is not
  // a WAD, or whose structure cannot be read (its status says why), is no
  // failure here but a file of no structure; the names the report watches
  // come from the structure, with no read of their own.
  bool ReadStructure(Files::File& original, std::uint64_t size, std::size_t pairCount, Wad::ClassSet onlyClasses,
                     bool where = false, bool table = true);

  // Whether the original is a WAD.
  bool IsWad() const { return layout.isWad; }

  // The original's structure (empty when it is no WAD).
  const Wad::Layout& Structure() const { return layout; }

  // After the last pass's AfterPass, Hits and ForEachWhereLine: lets go of
  // what only they use (the directory's names, the occurrences, and of the
  // structure its groups of name fields and its index of the lumps by
  // position, so that Wad::Locate finds no lump in it any more), so that the
  // checks of the result that follow have that memory.
  void EndPasses();

  // Whether names of this class are kept (--only).
  bool KeepsClass(Wad::NameClass c) const { return onlyClasses.Empty() || onlyClasses.Has(c); }

  // The names of the original's text lumps, and which of them each pass
  // renamed and left alone (of a kind --only does not keep; in blind mode,
  // every one, as blind mode renames no names in text); renamed: whether the
  // pairs rename them (the WAD-aware modes) or blind mode leaves them to its
  // 8-byte matches. Given before the sweep; names must outlive the report.
  void UseText(const WadText::TextNames& names, bool renamed);

  // A whole name field starts at position, of a class that is kept.
  bool AcceptField(std::uint64_t position) const;

  // An occurrence that pass `index` replaced, or left alone (not a field
  // AcceptField takes). Each pass's come in ascending position; the passes'
  // may interleave.
  void Found(std::uint32_t index, std::uint64_t position, bool replaced);

  // The replacements of pass `index` so far.
  std::uint64_t Replacements(std::size_t index) const;

  // Whether pass `index` found its old name nowhere.
  bool FoundNowhere(std::size_t index) const;

  // After the sweep, for every pass in list order: the warnings it gives (a
  // name found nowhere, names in text lumps that blind mode leaves,
  // replacements outside name fields, directory entries that now share a
  // name); with `where`, its row of the landings is then complete.
  std::vector<std::string> AfterPass(std::size_t index, const PairText& pair);

  // What --where shows of a pass: a replacement, or an occurrence left
  // alone, and what holds it ("" in a file that is no WAD).
  struct WhereLine {
    std::uint64_t position = 0;
    std::string place;  // "MAP01/SIDEDEFS, SIDEDEFS upper", "TEXTURES, line 3 patch"
    bool leftAlone = false;
  };

  // Each replacement of pass `index` outside a name field (with `all`: each
  // replacement) and each occurrence left alone, in file order; at one
  // position, an occurrence before a name in text (with `where` only).
  void ForEachWhereLine(std::size_t index, bool all, const std::function<void(const WhereLine&)>& line);

  // Every occurrence of pass `index`, replaced or left alone, in ascending
  // offsets (with `where` only).
  std::vector<Hit> Hits(std::size_t index);

  // The kinds of place a replacement lands in: the kinds of name field
  // (FieldKind::none is "data"), and outside every lump.
  static constexpr std::size_t outsideKind = static_cast<std::size_t>(Wad::FieldKind::switchOn) + 1;
  static constexpr std::size_t placeKinds = outsideKind + 1;
  static constexpr std::size_t textKinds = static_cast<std::size_t>(Text::LumpKind::mapinfo) + 1;

  // "SIDEDEFS upper", "data", "outside every lump".
  static std::string_view KindText(std::size_t kind);

  // Per pair, how many replacements went into each kind of place (kept with
  // `where` only), for the table after the summary.
  struct Landing {
    std::string from, to;  // the pair's names, shown
    std::array<std::int64_t, placeKinds> taken{};
    std::array<std::int64_t, placeKinds> leftAlone{};
    std::array<std::int64_t, textKinds> inText{};  // by Text::LumpKind
    std::array<std::int64_t, textKinds> leftAloneInText{};
  };
  const std::vector<Landing>& Landings() const { return landings; }

 private:

  // What a pass that found its old name somewhere did.
  struct Tally {
    std::uint64_t taken = 0;
    std::uint64_t declined = 0;
    std::uint64_t outside = 0;       // replacements outside any name field
    std::uint64_t firstOutside = 0;  // the first of them
  };

  // A replacement that overlaps a directory entry's name.
  struct Touch {
    std::uint32_t pass;
    std::uint32_t field;  // in the directory's name fields
    std::uint64_t position;
  };

  // An occurrence, for --where and --json.
  struct Occurrence {
    std::uint64_t position;
    std::uint32_t pass;
    bool replaced;
    bool inText;  // left alone inside a name in text, which --where shows as that name
  };

  void ReadDirectoryNames();
  std::uint64_t FieldBytes(std::uint32_t field) const;
  void CloseLanding(std::size_t index, const std::string& from, const std::string& to);
  bool InsideTextName(std::uint64_t position) const;
  const std::vector<std::size_t>& TextTaken(std::size_t index) const;
  const std::vector<std::size_t>& TextDeclined(std::size_t index) const;
  std::size_t TextKind(std::size_t field) const;
  std::string BlindTextWarning(const std::string& from, std::size_t index) const;
  std::size_t KindAt(std::uint64_t position) const;
  std::string Place(std::uint64_t position) const;
  std::vector<std::string> Across(std::uint64_t position) const;
  const Tally* TallyOf(std::size_t index) const;
  std::string OutsideWarning(const Tally& tally, const std::string& from) const;
  std::vector<std::string> SharedNameWarnings(std::size_t index, const std::string& from, const std::string& to,
                                              const Name8& toName);
  std::pair<std::size_t, std::size_t> OccurrencesOf(std::size_t index);

  Wad::Layout layout;  // the original's structure, when it is a WAD
  mutable std::uint32_t lumpHint = UINT32_MAX;  // the lump of the last hit that KindAt placed
  std::size_t groupHint = 0;                    // where Found's search of the directory's fields ended last
  Wad::ClassSet onlyClasses;
  bool where = false;
  bool table = false;  // the landings are kept
  std::vector<std::uint32_t> tallyOf;  // per pass: index in tallies + 1; 0: found nothing
  std::vector<Tally> tallies;
  std::vector<Landing> landings;
  // The directory entries' names outside the maps, which must stay
  // distinct: only their names as read are kept (sorted, to count them), and
  // what the passes changed, so that a large directory costs 8 bytes an entry.
  const Wad::NameGroup* directory = nullptr;     // their offsets
  std::vector<std::uint64_t> namesRead;          // the engines' names, sorted
  std::unordered_map<std::uint32_t, std::uint64_t> written;  // a field's 8 bytes, once a pass changed them
  std::unordered_map<std::uint64_t, std::int64_t> moved;     // per name: fields that took it less fields that left it
  std::vector<Touch> touches;            // in the order found; by pass once the sweep is done
  std::size_t touchesDone = 0;           // those of the passes AfterPass has been through
  bool touchesSorted = false;
  std::vector<Occurrence> occurrences;   // likewise, with `where`
  bool occurrencesSorted = false;
  const WadText::TextNames* text = nullptr;  // the names of the text lumps
  bool textRenamed = false;
};

}  // namespace Report
