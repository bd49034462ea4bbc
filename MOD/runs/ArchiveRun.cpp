// SPDX-License-Identifier: GPL-2.0-or-later
// The rename inside a zip archive.
//
// The archive's structure is checked before anything reads it; then each
// entry is looked at once, in archive order: a namespace entry whose lump
// name a pair takes gets its new name, a text lump is inflated into a
// scratch file, its names renamed, and the new lump compressed again; an
// embedded WAD is renamed as a WAD file is, in the WAD-aware mode, and a
// binary texture lump at the root as the lump of a WAD. Nothing else is
// inflated, and the rest is copied as it is stored.
#include "runs/ArchiveRun.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>

#include "IO.h"
#include "Replacement.h"
#include "Ranges.h"
#include "RunTime.h"
#include "Workers.h"
#include "archive/Directory.h"
#include "archive/Entries.h"
#include "archive/Zip.h"
#include "runs/ArchiveResources.h"
#include "runs/Bases.h"
#include "runs/EmbeddedWad.h"
#include "front/Json.h"
#include "front/Report.h"
#include "names/Names.h"
#include "text/Text.h"

namespace ArchiveRun {

namespace {

constexpr std::string_view changedText = "changed while it was being read";
constexpr std::string_view nothingWritten = "; nothing is written";

// One name the run met: an entry's lump name or a name in a text lump.
struct Hit {
  std::size_t pass = 0;
  std::string entry;       // the entry's name in the original
  std::uint64_t offset = 0;  // in the inflated text lump; 0 for an entry name
  std::string field;       // "entry name", "line 2 texture definition"
  std::string kind;        // "entry name", "TEXTURES name"
  bool leftAlone = false;
};

struct Runner {
  Runner(const Options::Settings& o, const Request& r) : options(o), request(r), original(*r.originalFile) {}

  const Options::Settings& options;
  const Request& request;
  Files::File& original;
  Files::File result;     // the new archive's temporary file
  Files::File inflated;   // the entry being read, inflated
  Files::File changed;    // the new contents of the changed entries, one after another
  std::uint64_t changedEnd = 0;
  bool scratchOpen = false;
  Directory::Summary summary;
  std::optional<Zip::Archive> zip;  // once the structure is checked
  std::vector<std::string> oldNames, newNames;
  std::vector<Text::Pair> pairs;
  std::unordered_set<std::string> folded;  // the old names as text compares them
  std::vector<std::uint64_t> keys;         // the old names as engines compare 8 bytes
  std::vector<std::uint64_t> counts;       // replacements per pair
  std::vector<std::vector<std::string>> warnings;  // per pair, after its line
  std::vector<Hit> hits;
  bool anyChange = false;
  // A blind run renames what --fields-only renames and counts the matches
  // of the old names (their 8 bytes, as the WAD run matches them) that lie
  // outside any name field, which it leaves alone: per pair, how many, and
  // where the first lies.
  bool blind = false;
  struct Loose {
    std::uint64_t count = 0;
    std::uint64_t offset = 0;
    std::string place;
  };
  std::vector<Loose> outside;
  std::int64_t renameWarnings = 0;
  std::uint64_t replaced = 0;
  // With --json: the report, written as the run goes, and what its end says.
  Json::ReportWriter report{[](std::string_view text) { IO::PutText(text); }};
  Json::Tail tail;

  const Json::Tail& TailNow() {
    tail.renameWarnings = renameWarnings;
    tail.replaced = static_cast<std::int64_t>(replaced);
    return tail;
  }
  [[noreturn]] void Fail(std::string_view file, std::string_view reason) {
    // No thread of the crew is at work when the process ends.
    EndCrew();
    IO::PutMessage(Names::MessageLine(file, reason));
    // The report ends as a failure, so that a script cannot take it for a success.
    if (options.json) report.Fail(TailNow(), {std::string(file), std::string(reason), RunTime::exitFailure});
    RunTime::Halt(RunTime::exitFailure);
  }
  [[noreturn]] void Refuse(std::string_view reason) { Fail(request.original, std::string(reason) + std::string(nothingWritten)); }
  [[noreturn]] void FailReading() {
    Fail(request.original, original.status == Files::FileStatus::ok ? changedText : Files::ReasonText(original));
  }
  // A warning on standard error; with --json also in the report's warnings,
  // unless it is a pair's, which its pair holds.
  void Warn(std::string_view text, bool aboutRename, bool ofPair = false) {
    IO::PutMessage(Names::MessageLine(request.original, "warning: " + std::string(text)));
    if (aboutRename) ++renameWarnings;
    if (options.json && !ofPair) tail.warnings.push_back({std::string(request.original), std::string(text), aboutRename});
  }

  void OpenScratch() {
    if (scratchOpen) return;
    Files::OpenScratch(inflated);
    if (inflated.status == Files::FileStatus::ok) Files::OpenScratch(changed);
    Files::File& failed = inflated.status != Files::FileStatus::ok ? inflated : changed;
    if (failed.status != Files::FileStatus::ok) Fail("scratch file for the archive's entries", Files::ReasonText(failed));
    scratchOpen = true;
  }

  // The entries the run reads may inflate to this much in all: the archive's
  // own size many times over, and enough for any real mod, but not what a
  // bomb of entries that each keep within the ratio would take.
  static constexpr std::uint64_t inflateBase = std::uint64_t{64} << 20, inflateFactor = 64;
  std::uint64_t inflatedAll = 0;

  // The entry's declared size, counted against the bound of what the run inflates.
  void Budget(std::uint64_t index, const std::string& name) {
    const std::uint64_t declared = zip->Entry(index).size;
    const std::uint64_t budget = inflateBase + inflateFactor * request.before.size;
    if (declared > budget - std::min(inflatedAll, budget))
      Refuse(Shown(name) + " would make the entries read inflate to more than " + std::to_string(budget) +
             " bytes, " + std::to_string(inflateFactor) + " times the archive's size and more: a zip bomb");
    inflatedAll += declared;
  }

  // The entry inflated into the scratch file; a failure names the entry.
  std::uint64_t Inflate(std::uint64_t index, const std::string& name) {
    Budget(index, name);
    OpenScratch();
    std::uint64_t size = 0;
    std::string problem;
    if (!TakeInflated(index, size) && !zip->Inflate(index, inflated, size, problem)) {
      if (original.status != Files::FileStatus::ok) FailReading();
      if (inflated.status != Files::FileStatus::ok) Fail("scratch file for the archive's entries", Files::ReasonText(inflated));
      Refuse(Shown(name) + " cannot be read: " + problem);
    }
    KeepPart(index, name, size);
    return size;
  }

  static std::string Shown(std::string_view name) { return Names::Printable(name.data(), name.size()); }
  // A name's bytes, up to its NUL padding, as the report writes them.
  static std::string Bytes(const Names::Name8& name) {
    const char* c = reinterpret_cast<const char*>(name.data());
    return std::string(c, strnlen(c, name.size()));
  }

  Text::ChunkReader ReaderOfInflated(std::uint64_t size) {
    return [this, size](std::uint64_t offset, std::span<std::uint8_t> bytes) {
      return offset <= size && bytes.size() <= size - offset && Files::ReadFully(inflated, offset, bytes);
    };
  }

  // A match left alone outside any name field, at `offset` of the entry's bytes.
  // `more`: the matches of the pass after it in the entry, counted but not recorded.
  void NoteOutside(std::size_t pass, const std::string& name, std::uint64_t offset, std::string holder, bool record,
                   std::uint64_t more = 0) {
    Loose& o = outside[pass];
    if (o.count == 0) {
      o.offset = offset;
      o.place = Shown(name) + (holder.empty() ? "" : ", " + holder);
    }
    o.count += 1 + more;
    if (record) hits.push_back({pass, name, offset, "data", "data", true});
  }

  // The blind scan of an entry's bytes, which `read` hands over a block at a
  // time; a match that `inField` tells lies in a name field is none of its.
  template <typename InField>
  void ScanOutside(const std::string& name, const std::function<void(const Zip::Archive::Sink&)>& read, InField inField) {
    struct Context {
      Runner* runner;
      const std::string* name;
      InField* inField;
    } context{this, &name, &inField};
    Stream::Hooks hooks;
    hooks.context = &context;
    hooks.accept = [](void*, std::uint32_t, std::uint64_t) { return false; };
    hooks.found = [](void* c, std::uint32_t pass, std::uint64_t position, bool) {
      Context& x = *static_cast<Context*>(c);
      if (!(*x.inField)(position)) x.runner->NoteOutside(pass, *x.name, position, "", x.runner->WantsHits());
    };
    Stream::Engine engine;
    Stream::Start(engine, *request.pairs, hooks);
    read([&](std::span<const std::uint8_t> bytes) {
      Stream::Feed(engine, bytes, false);
      return true;
    });
    static constexpr std::uint8_t none = 0;  // the last block is empty, but its bytes lie somewhere
    Stream::Feed(engine, std::span<const std::uint8_t>(&none, 0), true);
  }

  bool WantsHits() const { return options.json || (options.where && !options.quiet); }

  // An entry that no field of the rename reads, scanned in its stored or inflated bytes.
  void ScanEntry(std::uint64_t index, const std::string& name) {
    Budget(index, name);
    std::string problem;
    std::uint64_t got = 0;
    ScanOutside(
        name,
        [&](const Zip::Archive::Sink& sink) {
          if (zip->Read(index, sink, got, problem)) return;
          if (original.status != Files::FileStatus::ok) FailReading();
          Refuse(Shown(name) + " cannot be read: " + problem);
        },
        [](std::uint64_t) { return false; });
  }

  // The blind scan of the entries ahead of the one in turn, in the crew's
  // threads: each scans the stored bytes of one entry, as ScanEntry does,
  // into a record of its own, which the run takes up in archive order as if
  // it had scanned the entry then. A job reads through its own copy of the
  // original's record and reports nothing; an entry it could not scan
  // cleanly is scanned again in turn, so that what the run says of it is
  // what the scan in turn says.
  //
  // What a worker reuses from job to job: its blocks, and the engine with its buffer.
  struct Scanner {
    Zip::Buffers buffers;
    Stream::Engine engine;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> met;  // pass, position: the matches of the entry
  };
  // Matches of one pass in an entry: the first, and how many more follow.
  struct Found {
    std::uint32_t pass;
    std::uint64_t position;
    std::uint64_t more;
  };
  struct Ahead {
    Zip::Info info;
    Entries::Place place;
    bool posted = false;
    std::uint64_t job = 0;
    // The job's: what it reads and scans with, and what it found.
    Files::File source;
    std::uint64_t data = 0;
    const std::vector<Stream::Pass>* passes = nullptr;
    std::vector<Scanner>* scanners = nullptr;
    bool every = false;  // every match recorded (the run shows them), not only each pass's first and count
    bool clean = false;
    std::vector<Found> found;  // in the order the scan met them
    // Instead of a scan: the entry inflated whole (an embedded WAD, a text
    // lump), for the rename in turn to take.
    bool inflates = false;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Scanner> scanners;  // one per worker, and the run's own last
  // A ring of the entries read ahead, [aheadFirst, aheadNext) of the
  // archive: it bounds the memory the jobs take, whatever the count of entries.
  std::vector<Ahead> ahead;
  std::uint64_t aheadFirst = 0, aheadNext = 0;
  bool aheadStopped = false;
  std::uint64_t postedAll = 0;  // the declared bytes of every entry posted
  // A job's blocks: larger ones would only take memory, and the scan needs
  // only the block before for its windows across them.
  static constexpr std::size_t aheadBlock = std::size_t{64} << 10;
  // Entries read ahead per thread: enough that the threads keep scanning
  // while the run itself renames an embedded WAD or a text lump, and few
  // enough that their records take little memory.
  static constexpr std::size_t aheadPerThread = 16;
  // A smaller entry is scanned in turn: handing it to a thread costs more than its scan.
  static constexpr std::uint64_t aheadLeast = std::uint64_t{8} << 10;
  // The entries inflated ahead and the new contents being deflated hold
  // their bytes in memory, each at most this much in all (beyond one entry),
  // and no entry larger than aheadMost, which the run inflates and deflates
  // in turn through its scratch files. Their blocks are had by the run, not
  // by the jobs, so that they come from its own heap and go back to it.
  static constexpr std::uint64_t aheadHeldMost = std::uint64_t{2} << 20, aheadMost = std::uint64_t{4} << 20;
  std::uint64_t inflatedHeld = 0, deflatingHeld = 0;

  // A worker's blocks, of the size the jobs read and deflate through.
  static Zip::Buffers& BuffersOf(std::vector<Scanner>& scanners, std::size_t worker) {
    Zip::Buffers& buffers = scanners[worker].buffers;
    if (buffers.in.empty()) {
      buffers.in.resize(aheadBlock);
      buffers.out.resize(aheadBlock);
    }
    return buffers;
  }
  // The entry's stored bytes, as a job reads them.
  static Zip::Source SourceOf(const Ahead& a) {
    return [&a](std::uint64_t at, std::span<std::uint8_t> into, std::string&) {
      Files::FileStatus status;
      int error = 0;
      return Files::ReadShared(a.source, a.data + at, into, status, error);
    };
  }

  static void ScanAhead(void* context, std::size_t worker) {
    Ahead& a = *static_cast<Ahead*>(context);
    Scanner& scanner = (*a.scanners)[worker];
    a.clean = false;
    a.found.clear();
    scanner.met.clear();
    Stream::Hooks hooks;
    hooks.context = &scanner.met;
    hooks.accept = [](void*, std::uint32_t, std::uint64_t) { return false; };
    hooks.found = [](void* c, std::uint32_t pass, std::uint64_t position, bool) {
      static_cast<std::vector<std::pair<std::uint32_t, std::uint64_t>>*>(c)->emplace_back(pass, position);
    };
    Stream::Engine& engine = scanner.engine;
    Stream::Start(engine, *a.passes, hooks);
    std::uint64_t got = 0;
    std::string problem;
    const bool read = Zip::Unpack(
        a.info, SourceOf(a),
        [&engine](std::span<const std::uint8_t> bytes) {
          Stream::Feed(engine, bytes, false);
          return true;
        },
        BuffersOf(*a.scanners, worker), got, problem);
    if (!read) return;
    static constexpr std::uint8_t none = 0;
    Stream::Feed(engine, std::span<const std::uint8_t>(&none, 0), true);
    // Unless every match is shown, the entry keeps only its first per pass
    // and their count: the ring's memory then does not grow with the matches.
    std::vector<std::pair<std::uint32_t, std::uint64_t>>& met = scanner.met;
    if (!a.every) std::stable_sort(met.begin(), met.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [pass, position] : met) {
      if (!a.every && !a.found.empty() && a.found.back().pass == pass)
        ++a.found.back().more;
      else
        a.found.push_back({pass, position, 0});
    }
    a.clean = true;
  }

  // The inflation of an entry ahead, whole, into its record's memory; an
  // entry it could not inflate cleanly is inflated again in turn, which
  // tells why.
  static void InflateAhead(void* context, std::size_t worker) {
    Ahead& a = *static_cast<Ahead*>(context);
    std::uint64_t got = 0;
    std::string problem;
    a.clean = Zip::Unpack(
        a.info, SourceOf(a),
        [&a](std::span<const std::uint8_t> bytes) {
          a.bytes.insert(a.bytes.end(), bytes.begin(), bytes.end());
          return true;
        },
        BuffersOf(*a.scanners, worker), got, problem);
  }

  static bool InflatesAhead(const Entries::Place& place) {
    return place.role == Entries::Role::wad || place.role == Entries::Role::text || place.role == Entries::Role::binary;
  }

  // The entry in turn's bytes, where a job inflated them, put into the scratch file as Inflate puts them.
  bool TakeInflated(std::uint64_t index, std::uint64_t& size) {
    if (turn == nullptr || turnIndex != index || !turn->inflates) return false;
    Ahead& a = *turn;
    a.inflates = false;
    Workers::Await(a.job);
    inflatedHeld -= a.info.size;
    const std::vector<std::uint8_t> bytes = std::move(a.bytes);
    a.bytes = {};
    if (!a.clean) return false;
    if (!Files::WriteFully(inflated, 0, bytes)) Fail("scratch file for the archive's entries", Files::ReasonText(inflated));
    size = bytes.size();
    return true;
  }

  // The new content of a changed entry deflated by a job: the job reads
  // the bytes from the changed entries' file through its own copy of its
  // record and packs them as Zip::Archive::Replace would, and the run takes
  // up the deflated bytes in the order it gave them, puts them into that
  // file after the bytes written since and gives them to the archive.
  struct Deflation {
    std::uint64_t index = 0;
    std::string name;
    Files::File source;
    std::uint64_t start = 0;
    std::vector<std::uint8_t> packed;  // the deflated bytes
    std::vector<Scanner>* scanners = nullptr;
    std::uint64_t job = 0, plain = 0, held = 0;
    std::uint32_t crc = 0;
    bool ok = false;
  };
  // By the order they were posted; a map, so that a job's record keeps its place while others come and go.
  std::map<std::uint64_t, Deflation> deflations;
  std::uint64_t deflationsPosted = 0;

  static void DeflateAhead(void* context, std::size_t worker) {
    Deflation& d = *static_cast<Deflation*>(context);
    Zip::Buffers& buffers = BuffersOf(*d.scanners, worker);
    std::string problem;
    std::vector<std::uint8_t>& in = buffers.in;
    d.ok = Zip::Pack(
        true, d.plain, in.size(),
        [&](std::uint64_t at, std::size_t n, std::span<const std::uint8_t>& block, std::string&) {
          Files::FileStatus status;
          int error = 0;
          block = std::span<const std::uint8_t>(in.data(), n);
          return Files::ReadShared(d.source, d.start + at, std::span<std::uint8_t>(in.data(), n), status, error);
        },
        [&d](std::span<const std::uint8_t> bytes) {
          d.packed.insert(d.packed.end(), bytes.begin(), bytes.end());
          return true;
        },
        buffers.out, d.crc, problem);
  }

  // Posts the deflation of the entry's new content, bytes [start, start +
  // length) of the changed entries' file; false: it is left to Replace (no
  // crew, a stored entry, one too large, a record that cannot be read).
  bool PostDeflation(std::uint64_t index, const std::string& name, std::uint64_t start, std::uint64_t length) {
    if (!crewBegun || length > aheadMost) return false;
    const Files::FileStatus status = original.status;
    const int error = original.sysError;
    const Zip::Info info = zip->Entry(index);
    if (original.status != Files::FileStatus::ok) {
      original.status = status;
      original.sysError = error;
      return false;
    }
    if (info.method == 0) return false;  // stored: its bytes stay as they are
    const std::uint64_t most = Zip::PackedMost(length);
    while (!deflations.empty() && deflatingHeld + most > aheadHeldMost) TakeDeflation();
    Deflation& d = deflations[deflationsPosted++];
    d.index = index;
    d.name = name;
    d.plain = length;
    d.held = most;
    deflatingHeld += d.held;
    d.scanners = &scanners;
    d.source = changed;
    d.start = start;
    d.packed.reserve(static_cast<std::size_t>(most));
    d.job = Workers::Post(DeflateAhead, &d);
    return true;
  }

  // The first deflation posted and not yet taken up, taken up.
  void TakeDeflation() {
    Deflation& d = deflations.begin()->second;
    Workers::Await(d.job);
    if (d.ok) {
      const std::uint64_t at = changedEnd;
      AppendChanged(d.packed);
      zip->Replaced(d.index, changed, at, d.packed.size(), d.plain, d.crc);
    } else {
      Replace(d.index, d.name, d.start, d.plain);  // done again, to tell why
    }
    deflatingHeld -= d.held;
    deflations.erase(deflations.begin());
  }

  bool ScansAhead(const Entries::Place& place) const {
    return blind && (place.role == Entries::Role::other || place.role == Entries::Role::spaced);
  }

  // Reads the records of the entries after the one in turn into the ring
  // and posts the scans of those that need one. A record that cannot be
  // read ahead stops it: the run reads that entry in turn, and fails there.
  void ReadAhead() {
    const std::uint64_t budget = inflateBase + inflateFactor * request.before.size;
    while (!aheadStopped && aheadNext < summary.entries && aheadNext - aheadFirst < ahead.size()) {
      const Files::FileStatus status = original.status;
      const int error = original.sysError;
      Zip::Info info = zip->Entry(aheadNext);
      if (original.status != Files::FileStatus::ok) {
        original.status = status;
        original.sysError = error;
        aheadStopped = true;
        return;
      }
      Entries::Place place = Entries::Classify(info.name);
      // A job whose bytes a bomb's bound could refuse is left to the entry's turn.
      const bool within = info.readable && info.size <= budget - std::min(postedAll, budget);
      const bool inflates = within && InflatesAhead(place) && info.size <= aheadMost;
      // The ring waits while memory is short: the entry is read ahead once there is room.
      if (inflates && inflatedHeld > 0 && inflatedHeld + info.size > aheadHeldMost) return;
      Ahead& a = ahead[static_cast<std::size_t>(aheadNext % ahead.size())];
      a.place = std::move(place);
      a.inflates = inflates;
      a.posted = within && ScansAhead(a.place) && info.packed + info.size >= aheadLeast;
      if (a.posted || a.inflates) {
        postedAll += info.size;
        a.source = original;
        a.data = zip->DataAt(aheadNext);
        a.passes = request.pairs;
        a.scanners = &scanners;
        a.every = WantsHits();
      }
      a.info = std::move(info);
      if (a.posted) a.job = Workers::Post(ScanAhead, &a);
      if (a.inflates) {
        inflatedHeld += a.info.size;
        a.bytes.reserve(static_cast<std::size_t>(a.info.size));
        a.job = Workers::Post(InflateAhead, &a);
      }
      ++aheadNext;
    }
  }

  bool crewBegun = false;
  void EndCrew() {
    if (!crewBegun) return;
    crewBegun = false;
    Workers::End();
    scanners.clear();
  }

  // The entry in turn, when it was read ahead.
  Ahead* InTurn(std::uint64_t index) {
    if (turn != nullptr && turn->inflates) {
      // Not taken (a run that did not need the bytes): its memory is given back.
      Workers::Await(turn->job);
      turn->inflates = false;
      turn->bytes = {};
      inflatedHeld -= turn->info.size;
    }
    turn = nullptr;
    turnIndex = index;
    if (ahead.empty()) return nullptr;
    aheadFirst = index;
    // An entry the ring could not take for want of memory was read in its turn.
    aheadNext = std::max(aheadNext, index);
    ReadAhead();
    turn = index < aheadNext ? &ahead[static_cast<std::size_t>(index % ahead.size())] : nullptr;
    return turn;
  }
  Ahead* turn = nullptr;  // the entry in turn's record in the ring
  std::uint64_t turnIndex = 0;

  // The scan of an entry, taken from its job where it was scanned ahead.
  void ScanInTurn(std::uint64_t index, const std::string& name, Ahead* a) {
    if (a == nullptr || !a->posted) return ScanEntry(index, name);
    Workers::Await(a->job);
    if (!a->clean) return ScanEntry(index, name);
    Budget(index, name);
    for (const Found& f : a->found) NoteOutside(f.pass, name, f.position, "", a->every, f.more);
  }

  // The inflated entry in the scratch file, scanned.
  template <typename InField>
  void ScanInflated(const std::string& name, std::uint64_t size, InField inField) {
    ScanOutside(
        name,
        [&](const Zip::Archive::Sink& sink) {
          std::vector<std::uint8_t> block(Text::chunkBytes);
          for (std::uint64_t done = 0; done < size;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
            if (!Files::ReadFully(inflated, done, std::span<std::uint8_t>(block.data(), n)))
              Fail("scratch file for the archive's entries", Files::ReasonText(inflated));
            sink(std::span<const std::uint8_t>(block.data(), n));
            done += n;
          }
        },
        inField);
  }

  bool KeepsClass(Wad::NameClass c) const { return options.onlyClasses.Empty() || options.onlyClasses.Has(c); }

  void RenameEntry(std::uint64_t index, const std::string& name, const Entries::Place& place) {
    const std::string_view lump = std::string_view(name).substr(place.stem, place.stemSize);
    std::vector<std::size_t> taken;
    const std::string now = Entries::Renamed(lump, pairs, taken);
    if (taken.empty()) return;
    const bool kept = Entries::Kept(place, options.onlyClasses);
    for (std::size_t pass : taken) hits.push_back({pass, name, 0, "entry name", "entry name", !kept});
    if (!kept) return;
    if (now.find_first_of("/.\\") != std::string::npos || now.find('\0') != std::string::npos)
      Refuse(Shown(name) + " would be renamed to " + Shown(now) +
             ", which cannot be a lump name in an archive (it holds a '/', '.', '\\' or NUL)");
    for (std::size_t pass : taken) ++counts[pass];
    renamed.push_back({index, name, Entries::WithLump(name, place, now), place.space, taken.back()});
  }

  void RenameText(std::uint64_t index, const std::string& name, const Entries::Place& place) {
    const std::uint64_t size = Inflate(index, name);
    const Text::ChunkReader read = ReaderOfInflated(size);
    std::vector<Text::Field> fields;
    Text::Problem problem;
    const Text::Outcome outcome = Text::Read(
        place.textKind, size, read,
        [&](Text::Field&& f) {
          if (folded.count(Text::Folded(f.value)) != 0) fields.push_back(std::move(f));
        },
        problem);
    if (outcome == Text::Outcome::refused) {
      if (inflated.status != Files::FileStatus::ok) Fail("scratch file for the archive's entries", Files::ReasonText(inflated));
      FailReading();
    }
    if (outcome == Text::Outcome::unparsed) {
      Warn(Shown(name) + ", line " + std::to_string(problem.line) + ": " + problem.text + "; it is left unchanged", false);
      if (blind) ScanInflated(name, size, [](std::uint64_t) { return false; });
      return;
    }
    if (blind) {
      // The fields' tokens in lump order: a window that overlaps one is a match in a name field.
      std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
      for (const Text::Field& f : fields) spans.push_back({f.start, f.end});
      std::sort(spans.begin(), spans.end());
      ScanInflated(name, size, [&spans](std::uint64_t p) {
        auto it = std::upper_bound(spans.begin(), spans.end(), p,
                                   [](std::uint64_t at, const std::pair<std::uint64_t, std::uint64_t>& s) { return at < s.second; });
        return it != spans.end() && it->first < p + 8;
      });
    }
    std::vector<Text::Field> kept;
    std::vector<Text::Field> declined;
    for (Text::Field& f : fields) (KeepsClass(f.nameClass) ? kept : declined).push_back(std::move(f));
    std::vector<std::vector<std::size_t>> taken;
    const std::vector<Text::Edit> edits = Text::Apply(kept, pairs, taken);
    const std::string kind = std::string(Text::KindText(place.textKind)) + " name";
    for (std::size_t pass = 0; pass < taken.size(); ++pass) {
      counts[pass] += taken[pass].size();
      for (std::size_t f : taken[pass]) hits.push_back({pass, name, kept[f].start, Text::Describe(kept[f]), kind, false});
    }
    if (!declined.empty()) {
      std::vector<std::vector<std::size_t>> would;
      Text::Apply(declined, pairs, would);
      for (std::size_t pass = 0; pass < would.size(); ++pass)
        for (std::size_t f : would[pass])
          hits.push_back({pass, name, declined[f].start, Text::Describe(declined[f]), kind, true});
    }
    if (edits.empty()) return;
    // The new lump after the changed lumps before it, read back when the archive is written.
    Text::Spliced spliced = Text::Splicing(size, read, edits);
    std::vector<std::uint8_t> block(Text::chunkBytes);
    const std::uint64_t start = changedEnd;
    for (std::uint64_t done = 0; done < spliced.size;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), spliced.size - done));
      std::span<std::uint8_t> part(block.data(), n);
      if (!spliced.read(done, part)) FailReading();
      AppendChanged(part);
      done += n;
    }
    ReplaceWith(index, name, start, changedEnd - start);
  }

  // Bytes put at the end of the changed entries' file.
  void AppendChanged(std::span<const std::uint8_t> bytes) {
    if (!Files::WriteFully(changed, changedEnd, bytes)) Fail("scratch file for the archive's entries", Files::ReasonText(changed));
    changedEnd += bytes.size();
  }

  // Bytes [start, start + length) of the changed entries' file: the entry's new content.
  void ReplaceWith(std::uint64_t index, const std::string& name, std::uint64_t start, std::uint64_t length) {
    newContent[index] = {start, length};
    if (!options.dryRun && !PostDeflation(index, name, start, length)) Replace(index, name, start, length);
    anyChange = true;
  }
  void Replace(std::uint64_t index, const std::string& name, std::uint64_t start, std::uint64_t length) {
    std::string why;
    if (zip->Replace(index, changed, start, length, changedEnd, why)) return;
    if (changed.status != Files::FileStatus::ok) Fail("scratch file for the archive's entries", Files::ReasonText(changed));
    Refuse(Shown(name) + ": " + why);
  }

  // The WAD of `size` bytes in the inflated file renamed into the changed
  // entries' file at its end: what it holds, and its place there.
  EmbeddedWad::Outcome RenameWadFile(const std::string& name, std::uint64_t size, std::uint64_t& at) {
    EmbeddedWad::Outcome outcome;
    std::string reason;
    at = changedEnd;
    switch (EmbeddedWad::Rename(inflated, size, changed, at, *request.pairs, pairs, options.onlyClasses,
                                WantsHits() || blind, outcome,
                                reason)) {
      case EmbeddedWad::Failure::none: break;
      case EmbeddedWad::Failure::reading: Fail("scratch file for the archive's entries", Files::ReasonText(inflated));
      case EmbeddedWad::Failure::writing: Fail("scratch file for the archive's entries", Files::ReasonText(changed));
      case EmbeddedWad::Failure::layout: Refuse(Shown(name) + ": " + reason);
    }
    for (const std::string& problem : outcome.problems) Warn(Shown(name) + ": " + problem, false);
    for (std::size_t pass = 0; pass < outcome.counts.size(); ++pass) {
      counts[pass] += outcome.counts[pass];
      for (std::string& w : outcome.warnings[pass]) warnings[pass].push_back(Shown(name) + ": " + w);
      for (const Report::Hit& h : outcome.hits[pass]) {
        const std::string field = h.holder + ", " + (h.field.empty() ? h.kind : h.field);
        if (blind && h.leftAlone) NoteOutside(pass, name, h.offset, field, false);
        hits.push_back({pass, name, h.offset, field, h.kind, h.leftAlone});
      }
    }
    if (outcome.changed) changedEnd += outcome.size;
    return outcome;
  }

  void RenameWad(std::uint64_t index, const std::string& name) {
    std::uint64_t at = 0;
    const std::uint64_t size = Inflate(index, name);
    const EmbeddedWad::Outcome outcome = RenameWadFile(name, size, at);
    if (blind && !outcome.isWad) ScanInflated(name, size, [](std::uint64_t) { return false; });
    if (outcome.changed) ReplaceWith(index, name, at, outcome.size);
  }

  // TEXTURE1, TEXTURE2 or PNAMES at the root: renamed as the one lump of a
  // WAD made around it (its header, the lump, its directory entry), whose
  // lump then becomes the entry's new content.
  void RenameBinary(std::uint64_t index, const std::string& name, const Entries::Place& place) {
    const std::uint64_t size = Inflate(index, name);
    if (size > UINT32_MAX - 64) Refuse(Shown(name) + " is too large for a lump of a WAD");
    const std::uint64_t base = changedEnd;
    std::uint64_t copied = 0;
    Files::CopyBetween(inflated, 0, changed, base + 12, size, copied);
    if (changed.status != Files::FileStatus::ok || copied != size)
      Fail("scratch file for the archive's entries", Files::ReasonText(changed.status != Files::FileStatus::ok ? changed : inflated));
    auto le32 = [](std::uint32_t v) {
      return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    };
    std::array<std::uint8_t, 12> header{'P', 'W', 'A', 'D', 1, 0, 0, 0};
    const auto directory = le32(static_cast<std::uint32_t>(12 + size)), length = le32(static_cast<std::uint32_t>(size));
    std::copy(directory.begin(), directory.end(), header.begin() + 8);
    std::array<std::uint8_t, 16> entry{12, 0, 0, 0};
    std::copy(length.begin(), length.end(), entry.begin() + 4);
    const std::string lump = Text::Folded(std::string_view(name).substr(place.stem, place.stemSize));
    for (std::size_t i = 0; i < lump.size(); ++i) entry[8 + i] = static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(lump[i])));
    Files::WriteAt(changed, base, header);
    if (changed.status == Files::FileStatus::ok) Files::WriteAt(changed, base + 12 + size, entry);
    const std::uint64_t wadSize = 12 + size + 16;
    if (changed.status == Files::FileStatus::ok) Files::CopyBetween(changed, base, inflated, 0, wadSize, copied);
    if (changed.status != Files::FileStatus::ok || inflated.status != Files::FileStatus::ok || copied != wadSize)
      Fail("scratch file for the archive's entries", Files::ReasonText(changed.status != Files::FileStatus::ok ? changed : inflated));
    changedEnd = base + wadSize;
    std::uint64_t at = 0;
    const EmbeddedWad::Outcome outcome = RenameWadFile(name, wadSize, at);
    if (!outcome.changed) return;
    // The lump's name is the entry's: where the WAD's rename gave its
    // directory entry a new name, the entry takes it (its counts and hits
    // came with the WAD's), keeping folder and extension.
    std::array<std::uint8_t, 8> named{};
    if (!Files::ReadFully(changed, at + 12 + size + 8, named))
      Fail("scratch file for the archive's entries", Files::ReasonText(changed));
    if (!std::equal(named.begin(), named.end(), entry.begin() + 8)) {
      const std::string now(reinterpret_cast<const char*>(named.data()), strnlen(reinterpret_cast<const char*>(named.data()), 8));
      std::vector<std::size_t> taken;
      Entries::Renamed(std::string_view(name).substr(place.stem, place.stemSize), pairs, taken);
      if (now.find_first_of("/.\\") != std::string::npos || now.find('\0') != std::string::npos)
        Refuse(Shown(name) + " would be renamed to " + Shown(now) +
               ", which cannot be a lump name in an archive (it holds a '/', '.', '\\' or NUL)");
      renamed.push_back({index, name, Entries::WithLump(name, place, now), place.space, taken.empty() ? 0 : taken.back()});
    }
    // Its bytes are given anew only where the rename changed them.
    std::vector<std::uint8_t> was(Text::chunkBytes), is(Text::chunkBytes);
    for (std::uint64_t done = 0; done < size;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(was.size(), size - done));
      if (!Files::ReadFully(inflated, 12 + done, std::span<std::uint8_t>(was.data(), n)) ||
          !Files::ReadFully(changed, at + 12 + done, std::span<std::uint8_t>(is.data(), n)))
        Fail("scratch file for the archive's entries", Files::ReasonText(changed.status != Files::FileStatus::ok ? changed : inflated));
      if (!std::equal(was.begin(), was.begin() + static_cast<std::ptrdiff_t>(n), is.begin())) {
        ReplaceWith(index, name, at + 12, size);
        return;
      }
      done += n;
    }
  }

  struct Renaming {
    std::uint64_t index;
    std::string from, to;
    std::string space;
    std::size_t pass;  // the last pair that took it
  };
  std::vector<Renaming> renamed;

  // Two entries of one namespace with one lump name after the rename:
  // engines use only one. One pass over the entries, keeping only what
  // concerns the renamed ones.
  void FindSharedNames() {
    if (renamed.empty()) return;
    auto keyOf = [](const std::string& name, const Entries::Place& place) {
      return std::make_pair(place.space, Text::Folded(std::string_view(name).substr(place.stem, place.stemSize)));
    };
    std::map<std::string, int> targets;  // the renamed entries' new names: how many entries hold each
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> lumps;  // namespace, folded lump
    std::map<std::uint64_t, const Renaming*> byIndex;
    for (const Renaming& r : renamed) {
      byIndex[r.index] = &r;
      targets[r.to] = 0;
      lumps[keyOf(r.to, Entries::Classify(r.to))];
    }
    for (std::uint64_t i = 0, n = zip->Count(); i < n; ++i) {
      auto it = byIndex.find(i);
      const std::string name = it != byIndex.end() ? it->second->to : zip->Entry(i).name;
      if (auto t = targets.find(name); t != targets.end() && ++t->second == 2)
        Refuse("the rename would give two entries the name " + Shown(name));
      const Entries::Place place = Entries::Classify(name);
      if (place.role != Entries::Role::spaced) continue;
      if (auto l = lumps.find(keyOf(name, place)); l != lumps.end()) l->second.push_back(name);
    }
    for (const Renaming& r : renamed) {
      const Entries::Place place = Entries::Classify(r.to);
      const auto& same = lumps[keyOf(r.to, place)];
      if (same.size() < 2) continue;
      const std::string other = same.front() == r.to ? same[1] : same.front();
      const std::string space = place.space.empty() ? "the root" : place.space + "/";
      warnings[r.pass].push_back("after " + oldNames[r.pass] + " -> " + newNames[r.pass] + ", " + Shown(r.to) + " and " +
                                 Shown(other) + " share the lump name " +
                                 Shown(std::string_view(r.to).substr(place.stem, place.stemSize)) + " in " + space +
                                 " (engines then use only one of them)");
    }
  }


  // The load checks of the result: what each entry of the original defines
  // and uses, read as the run inflates it (a changed entry cannot be
  // inflated again), and what the changed entries hold now. Only the parts
  // of the entries whose bytes are read are kept: the others' names and
  // sizes stand in the central directory, and an archive of many entries
  // would hold them all twice.
  std::map<std::uint64_t, ArchiveResources::Part> parts;  // the entries read, as the original holds them
  std::vector<bool> partKnown;  // read, or with nothing to read (its name and size are its part)
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> newContent;  // entry: its new bytes in `changed`
  Files::File partScratch;

  void ReadPart(std::string_view name, Files::File& bytes, std::uint64_t size, bool withContent,
                ArchiveResources::Part& part) {
    if (partScratch.channel == nullptr) Files::OpenScratch(partScratch);
    if (partScratch.status == Files::FileStatus::ok &&
        ArchiveResources::ReadPart(name, bytes, size, withContent, partScratch, part))
      return;
    Files::File& failed = partScratch.status != Files::FileStatus::ok ? partScratch : bytes;
    Fail("scratch file for the archive's entries", Files::ReasonText(failed));
  }
  void KeepPart(std::uint64_t index, const std::string& name, std::uint64_t size) {
    if (index >= partKnown.size() || partKnown[index]) return;
    partKnown[index] = true;
    if (!ArchiveResources::NeedsBytes(name, false)) return;  // its part is its name and size alone
    ReadPart(name, inflated, size, false, parts[index]);
  }
  // The entry's name, as the original holds it.
  void NameOf(std::uint64_t index, std::string& name) {
    if (!zip->Name(index, name)) FailReading();
  }
  static const ArchiveResources::Part* PartIn(const std::map<std::uint64_t, ArchiveResources::Part>& in, std::uint64_t index) {
    auto it = in.find(index);
    return it != in.end() ? &it->second : nullptr;
  }
  // The parts the rename did not read: the entries that hold no name it renames.
  void ReadParts() {
    for (std::uint64_t i = 0; i < partKnown.size(); ++i) {
      if (partKnown[i]) continue;
      std::string name;
      NameOf(i, name);
      if (ArchiveResources::NeedsBytes(name, false)) Inflate(i, name);
    }
  }

  void CheckResult() {
    // The checks read few entries, if any: the blocks of reading go back
    // while the definitions of the original and the result are held.
    zip->ReleaseBuffers();
    // The result's parts are the original's, but for the entries the rename
    // gave new bytes, and its names the original's, but for those it renamed.
    std::map<std::uint64_t, ArchiveResources::Part> changedParts;
    std::map<std::uint64_t, const std::string*> renamedTo;
    for (const Renaming& r : renamed) renamedTo[r.index] = &r.to;
    auto resultName = [&](std::uint64_t i) {
      if (auto it = renamedTo.find(i); it != renamedTo.end()) return *it->second;
      if (auto it = parts.find(i); it != parts.end()) return it->second.name;
      std::string name;
      NameOf(i, name);
      return name;
    };
    auto partOf = [&](bool result) -> ArchiveResources::PartOf {
      return [&, result](std::uint64_t i, std::string& name, std::uint64_t& size) -> const Resources::Definitions* {
        const ArchiveResources::Part* part = result ? PartIn(changedParts, i) : nullptr;
        if (part == nullptr) part = PartIn(parts, i);
        if (part != nullptr) {
          name = part->name;
          size = part->size;
        } else {
          NameOf(i, name);
          size = 0;  // the checks' assembly reads no size
        }
        if (auto to = renamedTo.find(i); result && to != renamedTo.end()) name = *to->second;
        return part != nullptr ? part->defs.get() : nullptr;
      };
    };
    const std::uint64_t count = partKnown.size();
    const Resources::Definitions before = ArchiveResources::Assemble(count, partOf(false), ArchiveResources::Detail::checks);
    for (const auto& [index, at] : newContent) {
      OpenScratch();
      std::uint64_t copied = 0;
      Files::CopyBetween(changed, at.first, inflated, 0, at.second, copied);
      if (changed.status != Files::FileStatus::ok || inflated.status != Files::FileStatus::ok || copied != at.second)
        Fail("scratch file for the archive's entries", Files::ReasonText(changed.status != Files::FileStatus::ok ? changed : inflated));
      ReadPart(resultName(index), inflated, at.second, false, changedParts[index]);
    }
    Resources::Definitions after = ArchiveResources::Assemble(count, partOf(true), ArchiveResources::Detail::checks, &before);
    std::vector<std::pair<Resources::Key, Resources::Key>> keyPairs;
    for (const Stream::Pass& p : *request.pairs) keyPairs.emplace_back(Names::EngineKey(p.from.data()), Names::EngineKey(p.to.data()));
    ArchiveResources::NoteRenamed(before, after, keyPairs);
    KeepBaseTextures(changedParts, resultName, after);
    static const std::vector<Checks::Base> none;
    const Checks::Outcome outcome =
        Checks::Run(after, before, request.bases != nullptr ? *request.bases : none, [&](const Resources::Lump& lump) {
          if (lump.entry >= count) return Resources::ContentOf(lump);
          if (newContent.count(lump.entry) != 0) {
            // Its new bytes are known by their size, or by what its part read of them.
            const ArchiveResources::Part* changedPart = PartIn(changedParts, lump.entry);
            const ArchiveResources::Part& part = changedPart != nullptr ? *changedPart : parts.at(lump.entry);
            if (part.defs != nullptr && !part.defs->lumps.empty()) return Resources::ContentOf(part.defs->lumps.front());
            return Resources::Content{static_cast<std::uint32_t>(std::min<std::uint64_t>(part.size, UINT32_MAX)), 0, 0};
          }
          // A namespace lump keeps its bytes through the rename: its content
          // is the original entry's. Inflated first, in a step of its own: it
          // may read the entry's part anew, which takes the name that
          // ReadPart would see.
          const std::string name = resultName(lump.entry);
          const std::uint64_t size = Inflate(lump.entry, name);
          ArchiveResources::Part part;
          ReadPart(name, inflated, size, true, part);
          return Resources::ContentOf(part.defs != nullptr && !part.defs->lumps.empty() ? part.defs->lumps.front() : lump);
        });
    for (const Checks::Problem& p : outcome.problems) Warn(p.text, !p.original);
    if (options.json) {
      tail.checks = outcome.problems;
      tail.uncheckedInOriginal = outcome.unknownInOriginal;
    }
  }

  // The entry's bytes in the result, whole: its new content, or the original's inflated.
  std::vector<std::uint8_t> ResultBytes(std::uint64_t index, const std::string& name) {
    std::vector<std::uint8_t> bytes;
    Files::File* from = &changed;
    std::uint64_t at = 0, size = 0;
    if (auto it = newContent.find(index); it != newContent.end()) {
      std::tie(at, size) = it->second;
    } else {
      size = Inflate(index, name);
      from = &inflated;
    }
    bytes.resize(static_cast<std::size_t>(size));
    if (!Files::ReadFully(*from, at, bytes)) Fail("scratch file for the archive's entries", Files::ReasonText(*from));
    return bytes;
  }

  // A root TEXTURE1 or TEXTURE2 is the archive's texture list, as a WAD's
  // is: where it carries a base's texture that the rename gives a new name,
  // the base's definition is kept beside it (Bases::KeepTextures), in any
  // mode, since an archive is renamed by its name fields only. TEXTURES, a
  // text lump of definitions of its own, has no part in it.
  void KeepBaseTextures(const std::map<std::uint64_t, ArchiveResources::Part>& changedParts,
                        const std::function<std::string(std::uint64_t)>& resultName, Resources::Definitions& after) {
    auto now = [&](std::uint64_t i) -> const ArchiveResources::Part& {
      const ArchiveResources::Part* part = PartIn(changedParts, i);
      return part != nullptr ? *part : parts.at(i);
    };
    if (request.bases == nullptr || request.bases->empty() || !KeepsClass(Wad::NameClass::textures)) return;
    // The last root entry of each lump, as engines take it: TEXTURE1, TEXTURE2,
    // PNAMES. Their bytes are read, so each has its part.
    std::optional<std::uint64_t> lumps[3];
    for (const auto& [i, part] : parts) {
      const std::string& name = part.name;
      const Entries::Place place = Entries::Classify(name);
      if (place.role != Entries::Role::binary) continue;
      const std::string_view stem = std::string_view(name).substr(place.stem, place.stemSize);
      lumps[Text::SameName(stem, "TEXTURE1") ? 0 : Text::SameName(stem, "TEXTURE2") ? 1 : 2] = i;
    }
    if (!lumps[0] && !lumps[1]) return;
    Resources::Definitions before, kept;  // the root lists' textures, before and after the rename
    auto take = [](const ArchiveResources::Part& part, Resources::Definitions& to) {
      if (part.defs != nullptr) to.textures.insert(to.textures.end(), part.defs->textures.begin(), part.defs->textures.end());
    };
    for (const std::optional<std::uint64_t>& lump : {lumps[0], lumps[1]}) {
      if (!lump) continue;
      take(parts.at(*lump), before);
      take(now(*lump), kept);
    }
    if (lumps[2] && now(*lumps[2]).defs != nullptr) kept.pnames = now(*lumps[2]).defs->pnames;
    const std::size_t had = kept.textures.size();
    static const std::vector<Wad::Layout> noLayouts;
    Bases::KeepTextures(
        *request.bases, request.baseLayouts != nullptr ? *request.baseLayouts : noLayouts, before, kept, true,
        {[&](int lump, std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& pnames) {
           if (!lumps[lump - 1] || !lumps[2]) return false;
           bytes = ResultBytes(*lumps[lump - 1], resultName(*lumps[lump - 1]));
           pnames = ResultBytes(*lumps[2], resultName(*lumps[2]));
           return true;
         },
         [&](int lump, std::vector<std::uint8_t>&& bytes) {
           const std::uint64_t start = changedEnd;
           AppendChanged(bytes);
           ReplaceWith(*lumps[lump - 1], parts.at(*lumps[lump - 1]).name, start, bytes.size());
         },
         [&](const std::string& text) { Warn(text, false); }});
    if (kept.textures.size() == had) return;
    after.textures.insert(after.textures.end(), kept.textures.begin() + static_cast<std::ptrdiff_t>(had), kept.textures.end());
    Resources::OwnPatches(after);
  }

  void PutName(const Names::Name8& name) {
    IO::PutText(std::span<const char>(reinterpret_cast<const char*>(name.data()), name.size()));
  }

  void PutWhere(std::size_t pass) {
    if (!options.where || options.quiet) return;
    for (const Hit& h : hits) {
      if (h.pass != pass || (!options.whereAll && !h.leftAlone)) continue;
      // A match in an entry's bytes shows where it lies in them.
      const std::string at = h.field == "data" ? " at " + Report::Hex(h.offset) : "";
      std::string line = "  " + Shown(h.entry) + ", " + h.field + at + (h.leftAlone ? " (left alone)" : "");
      IO::PutText(std::string_view(line));
      IO::PutLineEnd();
    }
  }

  void Go();
};

std::string NameText(const Names::Name8& name) {
  return std::string(reinterpret_cast<const char*>(name.data()), strnlen(reinterpret_cast<const char*>(name.data()), 8));
}

void Runner::Go() {
  const std::vector<Stream::Pass>& passes = *request.pairs;
  const std::uint64_t size = request.before.size;
  for (const Stream::Pass& p : passes) {
    oldNames.push_back(NameText(p.from));
    newNames.push_back(NameText(p.to));
    keys.push_back(Names::EngineKey(p.from.data()));
  }
  for (std::size_t i = 0; i < passes.size(); ++i) {
    pairs.push_back({oldNames[i], newNames[i]});
    folded.insert(Text::Folded(oldNames[i]));
  }
  counts.assign(passes.size(), 0);
  warnings.assign(passes.size(), {});
  outside.assign(passes.size(), {});
  blind = !options.fieldsOnly;

  // The structure first: nothing reads an archive that could deceive it.
  std::string problem;
  switch (Directory::Check(size, [&](std::uint64_t at, std::span<std::uint8_t> bytes) {
            return at <= size && bytes.size() <= size - at && Files::ReadFully(original, at, bytes);
          }, summary, problem)) {
    case Directory::Outcome::sound: break;
    case Directory::Outcome::refused: Refuse(problem);
    case Directory::Outcome::unread: FailReading();
  }
  if (!options.dryRun) {
    Replacement::Begin(result, request.target);
    if (result.status != Files::FileStatus::ok) Fail(request.target, Files::ReasonText(result));
  }
  zip.emplace(original, summary);

  if (!options.fieldsOnly)
    Warn("in an archive the rename takes only name fields (entry names, the names in its text lumps and the name "
         "fields of its WADs), as --fields-only does; matches outside any name field, in the bytes of other "
         "entries, are left alone",
         false);
  partKnown.assign(summary.entries, false);
  // With threads to spare, the run inflates the embedded WADs and text
  // lumps ahead of the one in turn, deflates their new contents, and (a
  // blind run) scans the other entries.
  const std::size_t threads = !passes.empty() ? Workers::Begin(Workers::Available()) : 0;
  if (threads > 0) {
    crewBegun = true;
    ahead.resize(aheadPerThread * threads);
    scanners.resize(threads + 1);
  }
  for (std::uint64_t i = 0; i < summary.entries; ++i) {
    Ahead* a = InTurn(i);
    // Copied, not moved: the entry's job may still be reading it.
    const Zip::Info info = a != nullptr ? a->info : zip->Entry(i);
    if (original.status != Files::FileStatus::ok) FailReading();
    if (!ArchiveResources::NeedsBytes(info.name, false)) partKnown[i] = true;
    const Entries::Place place = a != nullptr ? std::move(a->place) : Entries::Classify(info.name);
    if (!info.readable)
      Refuse(Shown(info.name) + " is compressed with method " + std::to_string(info.method) +
             ", which this tool cannot read");
    if (passes.empty()) continue;
    const std::size_t hitsBefore = hits.size();
    if (ScansAhead(place)) ScanInTurn(i, info.name, a);
    switch (place.role) {
      case Entries::Role::other: break;
      case Entries::Role::spaced: RenameEntry(i, info.name, place); break;
      case Entries::Role::text: RenameText(i, info.name, place); break;
      case Entries::Role::wad: RenameWad(i, info.name); break;
      case Entries::Role::binary: RenameBinary(i, info.name, place); break;
    }
    // An entry's hits in the order of its bytes, its name first.
    std::stable_sort(hits.begin() + static_cast<std::ptrdiff_t>(hitsBefore), hits.end(),
                     [](const Hit& a, const Hit& b) { return a.offset < b.offset; });
  }
  InTurn(summary.entries);
  while (!deflations.empty()) TakeDeflation();
  EndCrew();
  ReadParts();
  FindSharedNames();
  for (const Renaming& r : renamed) {
    if (options.dryRun) continue;
    zip->Rename(r.index, r.to);
  }
  anyChange = anyChange || !renamed.empty();

  // The pairs' lines, as the WAD run writes them.
  for (std::size_t i = 0; i < passes.size(); ++i) {
    if (!options.quiet) {
      IO::PutText(std::string_view("Replacing: "));
      PutName(passes[i].from);
      IO::PutText(std::string_view(" with: "));
      PutName(passes[i].to);
      IO::PutRepeated('.', counts[i]);
      IO::PutLineEnd();
    }
    replaced += counts[i];
    PutWhere(i);
    const bool nowhere = outside[i].count == 0 &&
                         std::none_of(hits.begin(), hits.end(), [i](const Hit& h) { return h.pass == i; });
    if (nowhere)
      warnings[i].insert(warnings[i].begin(), Names::Shown(passes[i].from) + " (line " +
                                                  std::to_string((*request.lines)[i]) + " of " +
                                                  Names::PrintableFile(request.listName) + ") is found nowhere");
    for (const std::string& w : warnings[i]) Warn(w, true, true);
    std::vector<std::string> told = warnings[i];
    if (const Runner::Loose& o = outside[i]; o.count > 0) {
      // Worded as the WAD run tells its replacements outside a name field; here nothing is replaced.
      const std::string from = Names::Shown(passes[i].from);
      const std::string which = o.count == 1 ? "the match of " + from + " lies"
                                             : std::to_string(o.count) + " matches of " + from + " lie";
      told.push_back(which + " outside any name field, the first at " + Report::Hex(o.offset) + " (" + o.place +
                     "); an archive is renamed by its name fields only, so they are left alone; --where shows them");
      Warn(told.back(), false, true);
    }
    if (options.json) {
      Json::PairReport pair{(*request.lines)[i], Bytes(passes[i].from), Bytes(passes[i].to), {}, told};
      for (const Hit& h : hits)
        if (h.pass == i) pair.hits.push_back({h.offset, h.leftAlone, h.entry, h.kind, {}, h.field == h.kind ? "" : h.field});
      report.Pair(pair);
    }
  }
  CheckResult();
  if (options.strict && renameWarnings > 0) {
    std::string count = std::to_string(renameWarnings) + (renameWarnings == 1 ? " warning" : " warnings");
    if (options.dryRun) Fail(request.original, "--strict, and " + count + " about what the rename brings in");
    Fail(request.target, "not written: --strict, and " + count + " about what the rename brings in");
  }

  if (!options.dryRun) {
    // An archive that nothing changes is copied byte for byte.
    if (anyChange) {
      if (!zip->Write(result, problem)) {
        if (result.status != Files::FileStatus::ok) Fail(request.target, Files::ReasonText(result));
        if (original.status != Files::FileStatus::ok) FailReading();
        if (changed.status != Files::FileStatus::ok) Fail("scratch file for the archive's entries", Files::ReasonText(changed));
        Refuse("it cannot be written: " + problem);
      }
    } else {
      std::uint64_t copied = 0;
      Files::CopyAt(original, result, 0, size, copied);
      if (result.status != Files::FileStatus::ok) Fail(request.target, Files::ReasonText(result));
      if (original.status != Files::FileStatus::ok || copied != size) FailReading();
    }
    Files::FileInfo after;
    Files::Inspect(original, after);
    if (original.status != Files::FileStatus::ok) FailReading();
    if (after != request.before) Fail(request.original, changedText);
    Replacement::Finish(result);
    if (result.status != Files::FileStatus::ok) Fail(request.target, Files::ReasonText(result));
  }

  if (options.json) {
    report.Finish(TailNow());
  } else {
    if (request.dialogue) IO::PutLineEnd();
    IO::PutText(std::string_view(options.dryRun ? "Would replace " : "Replaced "));
    IO::PutInt(static_cast<std::int64_t>(replaced), 0);
    IO::PutText(std::string_view(options.dryRun ? " Strings (--dry-run: nothing written)." : " Strings."));
    if (!request.dialogue) IO::PutLineEnd();
  }
  if (IO::OutputFailed()) Fail("standard output", std::strerror(IO::OutputError()));
  if (!options.dryRun) {
    RunTime::HoldEndingSignals();
    Replacement::Commit(result);
    if (result.status != Files::FileStatus::ok) Fail(request.target, Files::ReasonText(result));
  }
  if (options.json) report.Commit(!options.dryRun);
}

}  // namespace

[[noreturn]] void Run(const Options::Settings& options, const Request& request) {
  RunTime::CheckStack(64);
  Runner runner(options, request);
  if (options.json)
    runner.report.Begin({std::string(request.original), std::string(request.target), std::string(request.listName),
                         options.dryRun, options.strict, false});
  runner.Go();
  RunTime::Halt(RunTime::exitSuccess);
}

}  // namespace ArchiveRun
