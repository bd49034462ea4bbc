// SPDX-License-Identifier: GPL-2.0-or-later
// The report of a run as one JSON document, for scripts (--json), and the
// table of --clashes as another. Both are a contract: each says what it is
// ("format": "tolvek-report", "tolvek-clashes" or "tolvek-merge", and the format's
// "version"), names the tool's version, and has a JSON Schema that ships
// with the tool (share/schema/). Every document ends with "ok": true, or,
// when the run fails, "ok": false, the error and the exit code.
//
// The report is written as the run goes: its head, then each pair as the
// run is done with it, then the checks, the warnings and the counts; so its
// memory does not grow with the number of pairs. Names and file names are
// written losslessly, one way in every field: bytes that are valid UTF-8 as
// a JSON string, any others as {"bytes": "<base64>"}. Values are escaped by
// a JSON library, never by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/Checks.h"
#include "clashes/Clashes.h"
#include "front/Report.h"

namespace Json {

// The format version of both documents: raised when a field changes its
// meaning or goes; new fields may come within a version.
inline constexpr int formatVersion = 1;

// Where the document's text goes, piece by piece.
using Sink = std::function<void(std::string_view)>;

// A name or a file name as the document writes it (JSON text): a string when
// the bytes are valid UTF-8, else {"bytes": "<base64 of the bytes>"}.
std::string NameText(std::string_view bytes);

struct PairReport {
  std::int64_t line = 0;        // where its entry begins in the list
  std::string from, to;         // the names' bytes, up to their NUL padding
  std::vector<Report::Hit> hits;  // holders with their names' bytes
  std::vector<std::string> warnings;  // those the pass gave
};

struct Warning {
  std::string file;  // its bytes
  std::string text;
  bool aboutRename = true;  // counts against the rename (--strict fails on it)
};

// What the head of the report says.
struct Head {
  std::string original, target, list;  // bytes; target "" with --dry-run and no NEW
  bool dryRun = false;
  bool strict = false;
  bool isWad = false;
};

// What the report ends with, besides the pairs: filled as the run goes.
struct Tail {
  std::vector<Checks::Problem> checks;
  // Problems of the original that no check could settle: names it uses and
  // defines nowhere, with no --base to tell (a map-only pwad's textures).
  std::uint64_t uncheckedInOriginal = 0;
  std::vector<Warning> warnings;  // those of no pair, in the order of standard error
  std::int64_t renameWarnings = 0;  // of every warning, those about what the rename brings in
  std::int64_t replaced = 0;
};

// Why a run failed: the file and the reason of its message on standard error.
struct Failure {
  std::string file;  // bytes; "" for a wrong usage, which concerns no file
  std::string reason;
  int exitCode = 1;
};

// The report of a rename run, written to sink as the run goes. Begin, then
// Pair for each pair in list order, then either Finish and Commit, or Fail
// at any point (also before Begin). Pieces are handed to sink at most
// chunkSize bytes or one hit past it at a time.
class ReportWriter {
 public:
  explicit ReportWriter(Sink sink, std::size_t chunkSize = 1 << 16);

  void Begin(const Head& head);
  void Pair(const PairReport& pair);
  // Everything but the last fields: for the driver to check that standard
  // output took it before the new pwad is put in place.
  void Finish(const Tail& tail);
  // The end of a run that succeeded: whether the new pwad was written, and "ok": true.
  void Commit(bool written);
  // The end of a run that failed, wherever it stands; tail as far as it got.
  void Fail(const Tail& tail, const Failure& failure);
  // Whether the document is complete.
  bool Ended() const { return stage == Stage::ended; }

 private:
  enum class Stage { none, head, pairs, tail, ended };
  void Put(std::string_view text);
  void Flush();
  void OpenPairs();
  void PutTail(const Tail& tail);

  Sink sink;
  std::size_t chunkSize;
  std::string buffer;
  Stage stage = Stage::none;
  bool firstPair = true;
};

// The whole --clashes document as JSON text, ending with a line feed: the
// pwad, the bases, each clash (its name, kind, how it differs, and the
// proposal, or null and the reason for none), the list's entries, and the
// warnings (the text lumps the search went on without), each with its file.
std::string ClashText(const Clashes::Result& result, const std::string& pwad, const std::vector<std::string>& bases,
                      const std::vector<Warning>& warnings);

// What a --merge run tells: the inputs, the names they define otherwise
// (refused, or with --take-later taken from the later pwad), what the merged
// pwad holds, the checks of it and the warnings. Filled as the run goes.
struct MergeDefinition {
  std::string name;  // its bytes, up to their NUL padding
  std::string kind;  // "lump", "flat", "patch", "sprite", "TX_START texture", "map", "texture"
  std::string earlier, later;  // the pwads that define it, by their file names
};
struct Merged {
  std::string target;
  std::vector<std::string> pwads, bases;
  bool dryRun = false, strict = false, takeLater = false;
  std::vector<MergeDefinition> clashes;
  std::uint64_t lumps = 0, textures = 0, patchNames = 0, storedOnce = 0, size = 0;
  std::vector<Checks::Problem> checks;
  std::vector<Warning> warnings;
  bool written = false;
};

// The whole --merge document ("tolvek-merge") as JSON text, ending with a
// line feed; with a failure, "ok": false and the error.
std::string MergeText(const Merged& merged, const Failure* failure = nullptr);

// One pwad of a --clashes run over several: its file name, where its list
// is written ("" when it is not), its clashes and list.
struct Pack {
  std::string pwad;
  std::string listFile;
  const Clashes::Result* result = nullptr;
};

// The --clashes document of a run over several pwads, ending with a line
// feed: for each pwad, in the order given, its name, its list's file, its
// clashes and its list's entries as ClashText gives them; then the bases
// and the warnings.
std::string PacksText(const std::vector<Pack>& packs, const std::vector<std::string>& bases,
                      const std::vector<Warning>& warnings);

// The document of a run that failed before its document could begin: of
// the report ("tolvek-report") or of --clashes ("tolvek-clashes").
std::string FailureText(std::string_view format, const Failure& failure);

}  // namespace Json
