// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's driver: the run, the replacement list and the per-pair step.
//
// The run: the banner and the two prompts (or the names from the command
// line), the whole list read and checked before any work, one sweep over the
// original pwad that works every pair's pass in list order and writes the
// result as it goes, under a temporary name that replaces the new pwad only
// when everything succeeded; then each pair's line with its dots, as a pass
// after pass over the file would have shown them.
#include "Tolvek.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "archive/Container.h"
#include "checks/Checks.h"
#include "checks/Gathering.h"
#ifdef TOLVEK_ARCHIVES
#include "runs/ArchiveResources.h"
#include "runs/ArchiveRun.h"
#endif
#include "runs/Bases.h"
#include "runs/ClashRun.h"
#include "runs/MergeRun.h"
#include "IO.h"
#include "front/Console.h"
#include "front/Json.h"
#include "front/Options.h"
#include "wad/Merge.h"
#include "wad/Relayout.h"
#include "Replacement.h"
#include "checks/Resources.h"
#include "engine/Result.h"
#include "RunTime.h"
#include "engine/Stream.h"
#include "engine/Sweep.h"
#include "engine/Trailing.h"
#include "text/WadText.h"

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
std::int64_t replaceCount = 0;
std::int64_t listLine = 1;
ListProblem listProblem;
bool newNameEmpty = false;

namespace {

constexpr std::string_view banner = "--------------->Morvelquastendibrax 1.0<------------------";
constexpr std::string_view firstPrompt = "   1.What is name of the original pwad? ---->";
constexpr std::string_view secondPrompt = "          2.What is the name for the new pwad? ---->";
constexpr std::string_view copyMessage = "----> Making copy of file...";
constexpr std::string_view changedText = "changed while it was being read";
constexpr std::uint64_t reservedPairs = std::uint64_t{1} << 26;
constexpr std::uint64_t shownNowhere = 100;  // old names found nowhere that are warned of one by one


Options::Settings options;
bool dialogue = true;
std::vector<Stream::Pass> pairs;   // the list's pairs, in list order, until the engine takes them
std::vector<std::int64_t> lines;   // where each pair's entry begins in the list
Stream::Engine engine;
Report::WadReport report;
std::vector<Checks::Base> bases;  // the --base WADs, in load order
std::vector<Wad::Layout> baseLayouts;       // their structures, for reading their texture lumps again
std::vector<Relayout::Piece> keptTextures;  // texture lumps of the result with the bases' definitions kept
Checks::Outcome checks;            // the checks of the result
std::int64_t renameWarnings = 0;   // warnings about what the rename brings in (--strict fails on them)
WadText::TextNames textNames;      // the names of the original's text lumps
// With --json: the report, written to standard output as the run goes, and
// what its end will say.
Json::ReportWriter jsonReport([](std::string_view text) { IO::PutText(text); });
Json::Tail jsonTail;

Result::Output output;  // where the sweep writes the result
// Whether the sweep writes the result: to the new pwad's temporary file, or
// in a dry run of a WAD the changed blocks to a scratch file for the checks.
bool keepResult = false;
Files::File scratchFile;  // the changed blocks, when the sweep keeps only those
bool relaid = false;       // names in text change the layout: the result is written after the checks

[[gnu::noinline]] std::string_view NameOf(const FileName& name) {
  RunTime::CheckStack(64);
  return std::string_view(name.data(), strnlen(name.data(), name.size()));
}

// "tolvek: FILE: text" on standard error, the file name's odd bytes escaped.
[[gnu::noinline]] void Message(std::string_view file, std::string_view text) {
  RunTime::CheckStack(64);
  IO::PutMessage(Names::MessageLine(file, text));
}

// What the report ends with, its counts as they stand.
const Json::Tail& JsonTail() {
  jsonTail.renameWarnings = renameWarnings;
  jsonTail.replaced = replaceCount;
  return jsonTail;
}

// Reports a failure and ends the run. The new pwad's temporary file goes with
// the termination procedures.
[[noreturn, gnu::noinline]] void Fail(std::string_view file, std::string_view reason) {
  RunTime::CheckStack(64);
  Message(file, reason);
  // Closing the original stops and joins the threads that read or copy it.
  Files::CloseFile(readFile);
  // The report ends as a failure, so that a script cannot take it for a success.
  if (options.json) jsonReport.Fail(JsonTail(), {std::string(file), std::string(reason), RunTime::exitFailure});
  RunTime::Halt(RunTime::exitFailure);
}

// A warning on standard error; with --json also in the report's warnings,
// unless it is a pair's, which its pair holds.
[[gnu::noinline]] void Warn(std::string_view file, std::string_view text, bool aboutRename = false,
                            bool ofPair = false) {
  RunTime::CheckStack(64);
  Message(file, "warning: " + std::string(text));
  if (options.json && !ofPair) jsonTail.warnings.push_back({std::string(file), std::string(text), aboutRename});
}

// A warning about what the rename brings in: --strict fails the run on it.
[[gnu::noinline]] void WarnOfRename(std::string_view file, std::string_view text, bool ofPair = false) {
  RunTime::CheckStack(64);
  ++renameWarnings;
  Warn(file, text, true, ofPair);
}

// A name's bytes, up to its NUL padding.
std::string BytesOf(const Name8& name) {
  return std::string(reinterpret_cast<const char*>(name.data()), strnlen(reinterpret_cast<const char*>(name.data()), name.size()));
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

// The list's name in messages: "standard input" for "-".
[[gnu::noinline]] std::string_view ListShown() {
  RunTime::CheckStack(64);
  return options.listName == "-" ? std::string_view("standard input") : std::string_view(options.listName);
}

[[gnu::noinline]] void ReadList() {
  RunTime::CheckStack(64);
  // The list is read whole before any work, so it may come from a pipe, or
  // from standard input ("-").
  std::string_view name = options.listName;
  std::string_view list = ListShown();
  Files::OpenSequential(listFile, std::span<const char>(name.data(), name.size()));
  if (listFile.status != Files::FileStatus::ok) Fail(list, Files::ReasonText(listFile));
  listLine = 1;
  std::int64_t line = listLine;
  // Room for as many entries as the list can hold (3 bytes the least each),
  // up to a limit: memory is only taken as the pairs fill it, and the pairs
  // are not copied on the way as a growing table would copy them.
  Files::FileInfo info;
  Files::Inspect(listFile, info);
  if (listFile.status == Files::FileStatus::ok) {
    std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(info.size / 3 + 1, reservedPairs));
    pairs.reserve(room);
    lines.reserve(room);
  }
  while (ReadPair(listFile, fromName, toName)) {
    pairs.push_back({fromName, toName});
    lines.push_back(line);
    if (newNameEmpty) {
      const std::string old = Names::Shown(fromName);
      WarnOfRename(list, "line " + std::to_string(line) + ": the new name of " + old + " is empty, so " + old +
                             " is renamed to \"g\"; write the new name between the \"=\" and the \".\"");
    }
    line = listLine;
  }
  const ListProblem& p = listProblem;
  // A byte-order mark that an editor put first would begin the first old name.
  static const std::uint8_t mark[3] = {0xEF, 0xBB, 0xBF};
  const bool marked = !pairs.empty() ? lines[0] == 1 && std::equal(mark, mark + 3, pairs[0].from.begin())
                                     : p.kind != ListProblem::none && p.line == 1 &&
                                           p.soFar.starts_with(Names::Printable(mark, sizeof mark));
  if (marked)
    Fail(list, "line 1: the list begins with a UTF-8 byte-order mark (the bytes EF BB BF, which some Windows "
               "editors write first); save the list without it (as \"UTF-8\", not \"UTF-8 with BOM\")");
  std::string where = "line " + std::to_string(p.line) + ": ";
  switch (p.kind) {
    case ListProblem::none: break;
    case ListProblem::oldNameTooLong:
      Fail(list, where + "the old name is longer than 8 characters: \"" + p.soFar + "\"...");
    case ListProblem::newNameTooLong:
      Fail(list, where + "the new name is longer than 8 characters: \"" + p.soFar + "\"...");
    case ListProblem::noEquals:
      Fail(list, where + "no '=' before the line end: \"" + p.soFar + "\"; write each entry as OLD=NEW. and a line end");
    case ListProblem::noDot:
      Fail(list, where + "no '.' before the line end: \"" + p.soFar + "\"; write each entry as OLD=NEW. and a line end");
    case ListProblem::emptyLine:
      Fail(list, where + "an empty line, which runs into the entry \"" + p.soFar + "\" of line " +
                     std::to_string(p.nextLine) + " (its line end would begin the old name); remove the empty line");
    case ListProblem::readRefused:
      Fail(list, std::strerror(p.sysError));
    case ListProblem::noSeparator:
      WarnOfRename(list, where + "nothing follows the \".\" of the last entry, so it is not applied; end the list with a line end");
      break;
    case ListProblem::cutShort:
      WarnOfRename(list, where + "the end of the list cuts the last entry short; it is not applied");
      break;
  }
  Files::CloseFile(listFile);
}

// A read of the original that failed: the system's reason, or, when the read
// came short, a file that changed between the reads.
[[noreturn, gnu::noinline]] void FailReading() {
  RunTime::CheckStack(64);
  Fail(NameOf(sourceName), readFile.status == Files::FileStatus::ok ? changedText : Files::ReasonText(readFile));
}

[[gnu::noinline]] bool AcceptField(void*, std::uint32_t, std::uint64_t position) {
  RunTime::CheckStack(64);
  return report.AcceptField(position);
}

[[gnu::noinline]] void Found(void*, std::uint32_t pass, std::uint64_t position, bool replaced) {
  RunTime::CheckStack(64);
  report.Found(pass, position, replaced);
}

// The uses of the original's map lumps, gathered in the sweep for the checks.
Resources::Gathering gathering;

// The text of a name: its characters up to the first NUL.
[[gnu::noinline]] std::string NameText(const Name8& name) {
  RunTime::CheckStack(64);
  return std::string(reinterpret_cast<const char*>(name.data()), strnlen(reinterpret_cast<const char*>(name.data()), 8));
}

// The fields that the fields mode matches by the name before their NUL,
// and the bytes the sweep gives the engine there.
std::vector<Trailing::Patch> trailing;

[[gnu::noinline]] void FindTrailing(std::uint64_t size) {
  RunTime::CheckStack(64);
  if (!options.fieldsOnly || !report.IsWad()) return;
  if (!Trailing::Find(report.Structure(), Resources::FileBytes(readFile, size), pairs,
                      [](std::uint64_t position) { return report.AcceptField(position); }, trailing))
    FailReading();
}

// The names in the original's text lumps: renamed as name fields in the
// WAD-aware modes; in blind mode, which leaves text to its 8-byte matches,
// only found, for the warnings.
[[gnu::noinline]] void FindTextNames() {
  RunTime::CheckStack(64);
  // A WAD without text lumps has no names in text: a long list costs nothing here.
  const std::vector<Wad::Entry>& entries = report.Structure().entries;
  if (std::none_of(entries.begin(), entries.end(), [](const Wad::Entry& e) {
        return Text::KindOfLump(e.name, e.map >= 0) != Text::LumpKind::none;
      })) {
    report.UseText(textNames, options.fieldsOnly);
    return;
  }
  std::vector<std::string> oldNames, newNames, problems;
  for (const Stream::Pass& p : pairs) {
    oldNames.push_back(NameText(p.from));
    newNames.push_back(NameText(p.to));
  }
  if (!WadText::Read(readFile, report.Structure(), std::vector<std::string_view>(oldNames.begin(), oldNames.end()),
                     textNames, problems))
    FailReading();
  const bool renamed = options.fieldsOnly;
  if (renamed)
    for (const std::string& problem : problems) Warn(NameOf(sourceName), problem);
  std::vector<Text::Pair> textPairs;
  for (std::size_t i = 0; i < pairs.size(); ++i) textPairs.push_back({oldNames[i], newNames[i]});
  WadText::Apply(textNames, textPairs, [&](const WadText::Found& f) {
    return renamed && textNames.lumps[f.lump].rewritable && report.KeepsClass(f.field.nameClass);
  });
  report.UseText(textNames, renamed);
}

// The scratch file refused: its folder, and what chooses it.
[[noreturn, gnu::noinline]] void FailScratch() {
  RunTime::CheckStack(64);
  Fail(Files::ScratchFolder(), std::string("scratch file for the checks: ") + Files::ReasonText(scratchFile) +
                                   " (TMPDIR chooses the folder)");
}

// A failed write of the result, or a copy that came short, ends the run.
[[gnu::noinline]] void FailOnOutput() {
  RunTime::CheckStack(64);
  switch (output.failure) {
    case Result::Failure::none: break;
    case Result::Failure::writing:
      if (output.target == &scratchFile) FailScratch();
      Fail(NameOf(targetName), Files::ReasonText(*output.target));
    case Result::Failure::originalChanged:
      Fail(NameOf(sourceName), changedText);
  }
}

// The result's last block, written before the checks read it; a failed
// write is told here.
[[gnu::noinline]] void FlushResult() {
  RunTime::CheckStack(64);
  if (!keepResult) return;
  Result::Finish(output);
  FailOnOutput();
}

// The copy of the original's unchanged bytes, which runs on while the
// checks are made: its end, and a failure of it, are told before any of
// their warnings.
[[gnu::noinline]] void CompleteResult() {
  RunTime::CheckStack(64);
  if (!keepResult) return;
  Result::Complete(output);
  FailOnOutput();
}

// The end of the result: the temporary file put in the new pwad's place,
// unless the original changed while it was read.
[[gnu::noinline]] void FinishResult(const Files::FileInfo& before) {
  RunTime::CheckStack(64);
  Files::FileInfo after;
  Files::Inspect(readFile, after);
  if (readFile.status != Files::FileStatus::ok) Fail(NameOf(sourceName), Files::ReasonText(readFile));
  if (after != before) Fail(NameOf(sourceName), changedText);
  Replacement::Finish(writeFile);
  if (writeFile.status != Files::FileStatus::ok) Fail(NameOf(targetName), Files::ReasonText(writeFile));
}

// The result when names in text were renamed: the original's layout with
// the changes the sweep made (the original's bytes and the changed blocks it
// kept), through the relayout, which puts in the new names, moves what
// follows one that changed length, and updates the directory.
[[gnu::noinline]] void WriteRelaidResult(std::uint64_t size) {
  RunTime::CheckStack(64);
  Relayout::Plan plan;
  std::string reason;
  std::vector<Relayout::Piece> pieces = WadText::Pieces(textNames);
  pieces.insert(pieces.end(), keptTextures.begin(), keptTextures.end());
  std::sort(pieces.begin(), pieces.end(), [](const Relayout::Piece& a, const Relayout::Piece& b) { return a.start < b.start; });
  if (!Relayout::Make(report.Structure(), std::move(pieces), plan, reason)) Fail(NameOf(sourceName), reason);
  std::vector<std::uint8_t> block(Result::blockSize);
  Relayout::Writer writer{&plan};
  std::uint64_t written = 0;
  auto emit = [&](std::span<const std::uint8_t> bytes) {
    Files::WriteAt(writeFile, written, bytes);
    if (writeFile.status != Files::FileStatus::ok) Fail(NameOf(targetName), Files::ReasonText(writeFile));
    written += bytes.size();
  };
  for (std::uint64_t position = 0; position < size; position += Result::blockSize) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(Result::blockSize, size - position));
    std::span<std::uint8_t> part(block.data(), n);
    if (!Result::Read(output, position, part)) FailReading();
    Relayout::Feed(writer, part, emit);
  }
}

// The complete result takes the new pwad's place: the run's last step, and
// the one change it makes. Once done, the run is done: an ending signal
// waits from just before it, and the run ends with 0, not as interrupted.
[[gnu::noinline]] void CommitResult() {
  RunTime::CheckStack(64);
  RunTime::HoldEndingSignals();
  Replacement::Commit(writeFile);
  if (writeFile.status != Files::FileStatus::ok) Fail(NameOf(targetName), Files::ReasonText(writeFile));
}

// The --base WADs: what each defines, read once before the scan. They stay
// open, for the checks to compare a lump's bytes with theirs.
std::vector<std::unique_ptr<Files::File>> baseFiles;  // each in place while the checks read it
[[gnu::noinline]] void ReadBases() {
  RunTime::CheckStack(64);
  Bases::Refusal refusal;
  if (!Bases::Read(options.bases, baseFiles, bases, refusal, &baseLayouts)) Fail(refusal.file, refusal.reason);
}

// Whether a pair's old name is a texture that a base defines: the result
// may then keep the base's definition beside the pwad's renamed one
// (Bases::KeepTextures says why), its texture lump grown through the relayout.
[[gnu::noinline]] bool MayKeepBaseTextures() {
  RunTime::CheckStack(64);
  if (!options.fieldsOnly || !report.IsWad() || !report.KeepsClass(Wad::NameClass::textures)) return false;
  std::unordered_set<Resources::Key> textures;
  for (const Checks::Base& b : bases)
    for (const Resources::Texture& t : b.defs.textures) textures.insert(t.name);
  for (const Stream::Pass& p : pairs)
    if (textures.count(Names::EngineKey(p.from.data())) != 0) return true;
  return false;
}

// The texture lumps of the result with the bases' definitions of the textures
// the rename took from them; added to `after` as well, for the checks.
[[gnu::noinline]] void KeepBaseTextures(const Wad::Layout& layout, const Resources::ReadBytes& result,
                                        const Resources::Definitions& before, Resources::Definitions& after) {
  RunTime::CheckStack(64);
  const Wad::Entry* pnames = Bases::LastEntry(layout, "PNAMES");
  const Wad::Entry* own[2] = {Bases::LastEntry(layout, "TEXTURE1"), Bases::LastEntry(layout, "TEXTURE2")};
  Bases::KeepTextures(
      bases, baseLayouts, before, after, options.fieldsOnly,
      {[&](int lump, std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& pnamesBytes) {
         const Wad::Entry* e = own[lump - 1];
         return e != nullptr && pnames != nullptr && Bases::EntryBytes(result, *e, bytes) &&
                Bases::EntryBytes(result, *pnames, pnamesBytes);
       },
       [&](int lump, std::vector<std::uint8_t>&& bytes) {
         const Wad::Entry* e = own[lump - 1];
         keptTextures.push_back({e->start, e->end, std::string(bytes.begin(), bytes.end())});
       },
       [](const std::string& text) { Warn(NameOf(sourceName), text); }});
}

// The checks of the result as engines make it, against the same checks of
// the original; the result is the original's bytes with the blocks that the
// sweep changed, as it wrote them.
[[gnu::noinline]] void CheckResult(std::uint64_t size) {
  RunTime::CheckStack(64);
  if (!report.IsWad()) return;
  const Wad::Layout& layout = report.Structure();
  Resources::ReadBytes original = Resources::FileBytes(readFile, size);
  Resources::ReadBytes result = [size](std::uint64_t position, std::span<std::uint8_t> data) {
    return position <= size && data.size() <= size - position && Result::Read(output, position, data);
  };
  Resources::Definitions before, after;
  if (!Resources::Read(layout, result, original, false, after, textNames.edits,
                       [](std::uint64_t start, std::uint64_t end) { return Result::Unchanged(output, start, end); },
                       &before, &gathering))
    FailReading();
  gathering = {};
  if (!bases.empty()) KeepBaseTextures(layout, result, before, after);
  checks = Checks::Run(after, before, bases,
                       [&](const Resources::Lump& lump) { return Resources::LumpContent(layout, result, lump); });
  if (options.json) {
    jsonTail.checks = checks.problems;
    jsonTail.uncheckedInOriginal = checks.unknownInOriginal;
  }
}

// The checks' warnings.
[[gnu::noinline]] void TellChecks() {
  RunTime::CheckStack(64);
  for (const Checks::Problem& p : checks.problems) {
    if (p.original)
      Warn(NameOf(sourceName), p.text);
    else
      WarnOfRename(NameOf(sourceName), p.text);
  }
}

// With --strict, a warning about the rename fails the run before anything is written.
[[gnu::noinline]] void ApplyStrict() {
  RunTime::CheckStack(64);
  if (!options.strict || renameWarnings == 0) return;
  std::string count = std::to_string(renameWarnings) + (renameWarnings == 1 ? " warning" : " warnings");
  if (options.dryRun)
    Fail(NameOf(sourceName), "--strict, and " + count + " about what the rename brings in");
  Fail(NameOf(targetName), "not written: --strict, and " + count + " about what the rename brings in");
}

[[gnu::noinline]] void PutName(const Name8& name) {
  RunTime::CheckStack(64);
  IO::PutText(std::span<const char>(reinterpret_cast<const char*>(name.data()), name.size()));
}

}  // namespace

[[gnu::noinline]] bool ReadPair(Files::File& list, Name8& from, Name8& to) {
  RunTime::CheckStack(16);
  static const std::uint8_t g[2] = {'g', 0};
  RunTime::AssignPadded(g, from);
  RunTime::AssignPadded(g, to);
  listProblem = ListProblem{};
  newNameEmpty = false;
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
  // The entry's characters as read, for a message about a line end in it.
  std::string entryText;
  constexpr std::size_t shownLimit = 64;
  auto keep = [&](char c) {
    if (entryText.size() <= shownLimit) entryText += c == Files::endOfLine ? '\n' : c;
  };
  auto shown = [&] {
    bool more = entryText.size() > shownLimit;
    return Names::Printable(entryText.data(), std::min(entryText.size(), shownLimit)) + (more ? "..." : "");
  };
  // Reads on, keeping the characters, to the first `stop` or line end: which
  // came first (the end of the list: 0), or -1 when a read was refused.
  auto readOn = [&](char stop) {
    while (!Files::AtEnd(list)) {
      Files::GetChar(list, ch);
      if (refused()) return -1;
      if (Files::AtEnd(list)) break;
      if (ch == stop || ch == Files::endOfLine) return static_cast<int>(ch);
      keep(ch);
    }
    return 0;
  };
  auto tooLong = [&](ListProblem::Kind kind, const Name8& name, char ninth) {
    listProblem.kind = kind;
    listProblem.line = entryLine != 0 ? entryLine : listLine;
    // A line end in the list shows as the line end it was, "\n".
    std::array<std::uint8_t, 9> read{};
    std::copy(name.begin(), name.end(), read.begin());
    read[8] = static_cast<std::uint8_t>(ninth);
    for (std::uint8_t& c : read)
      if (c == Files::endOfLine) c = '\n';
    listProblem.soFar = Names::Printable(read.data(), read.size());
  };
  // A line end before the "=" or the ".": the entry is not whole.
  auto lineEnd = [&](char stop) {
    listProblem.kind = stop == '=' ? ListProblem::noEquals : ListProblem::noDot;
    listProblem.line = entryLine != 0 ? entryLine : listLine;
    listProblem.soFar = shown();
  };

  // One name, up to `stop`: found, the end of the list, or a failure
  // (listProblem says which). Inlined, so that an index check inside names
  // its line and then ReadPair's caller, as a check in ReadPair itself would.
  enum class Reading { stopped, ended, failed };
  // A line end before anything of an entry: an empty line, which would make
  // its line end the first character of the next entry's old name. Only
  // empty lines up to the end of the list finish it.
  auto emptyLine = [&]() -> Reading {
    const std::int64_t emptyAt = listLine;
    ++listLine;
    entryText.clear();
    while (!Files::AtEnd(list)) {
      Files::GetChar(list, ch);
      if (refused()) return Reading::failed;
      if (Files::AtEnd(list)) break;
      if (ch == Files::endOfLine) {
        ++listLine;
        entryText.clear();
        continue;
      }
      keep(ch);
      if (ch == ' ' || ch == '\t' || ch == 0) continue;
      const std::int64_t entryAt = listLine;
      if (readOn(Files::endOfLine) < 0) return Reading::failed;
      listProblem.kind = ListProblem::emptyLine;
      listProblem.line = emptyAt;
      listProblem.nextLine = entryAt;
      listProblem.soFar = shown();
      return Reading::failed;
    }
    return Reading::ended;
  };
  auto readName = [&](Name8& name, char stop, ListProblem::Kind tooLongKind) __attribute__((always_inline)) {
    i = 0;
    while (!Files::AtEnd(list)) {
      Files::GetChar(list, ch);
      if (refused()) return Reading::failed;
      // The end of the list (or a Ctrl-Z) is no character of the name.
      if (Files::AtEnd(list)) break;
      if (ch == stop) return Reading::stopped;
      if (ch == Files::endOfLine) {
        if (stop == '=' && !sawContent) return emptyLine();
        lineEnd(stop);
        return Reading::failed;
      }
      if (i == TOLVEK_NAME_LIMIT) {
        // A line end before the stop tells the real mistake: a missing "=" or ".".
        const char ninth = ch;
        keep(ch);
        int next = readOn(stop);
        if (next < 0) return Reading::failed;
        if (next == Files::endOfLine) {
          lineEnd(stop);
        } else {
          tooLong(tooLongKind, name, ninth);
        }
        return Reading::failed;
      }
      name[CHECK_INDEX(i, 7)] = static_cast<std::uint8_t>(ch);
      INCREMENT16(i);
      keep(ch);
      note(ch);
    }
    return Reading::ended;
  };

  // The old name, up to the "=", then the new name, up to the ".", and the separator after it.
  Reading got = readName(from, '=', ListProblem::oldNameTooLong);
  if (got == Reading::stopped) {
    sawEquals = true;
    if (entryLine == 0) entryLine = listLine;
    keep('=');
    got = readName(to, '.', ListProblem::newNameTooLong);
    if (got == Reading::stopped) {
      sawDot = true;
      newNameEmpty = i == 0;
      Files::GetChar(list, ch);
      if (refused()) return false;
      sawSeparator = !Files::AtEnd(list);
      if (sawSeparator && ch == Files::endOfLine) ++listLine;
    }
  }
  if (got == Reading::failed) return false;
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

[[gnu::noinline]] void ReplaceName(std::size_t pass) {
  RunTime::CheckStack(10);
  // Names in text are name fields of their own, renamed whole.
  std::uint64_t taken = report.Replacements(pass);
  if (pass < textNames.taken.size()) taken += textNames.taken[pass].size();
  replaceCount += static_cast<std::int64_t>(taken);
  if (!options.quiet) IO::PutRepeated('.', taken);
}

namespace {

// Ends a run whose whole work was to write standard output (--help,
// --version): a write that failed is a failure.
[[noreturn, gnu::noinline]] void EndWithOutput() {
  RunTime::CheckStack(64);
  if (IO::OutputFailed()) Fail("standard output", std::strerror(IO::OutputError()));
  RunTime::Halt(RunTime::exitSuccess);
}

// The options; --help, --version and a wrong usage end the run here.
[[gnu::noinline]] void TakeOptions(int argc, char** argv) {
  RunTime::CheckStack(64);
  std::string problem;
  switch (Options::Parse(argc, argv, options, problem)) {
    case Options::Parsed::run: break;
    case Options::Parsed::help:
      IO::UseLineFeeds(true);
      IO::PutText(Options::UsageText());
      EndWithOutput();
    case Options::Parsed::version:
      IO::UseLineFeeds(true);
      IO::PutText(std::string_view("tolvek " TOLVEK_VERSION "\n" TOLVEK_COPYRIGHT "\n"
                                   "License GPL-2.0-or-later: GNU GPL version 2 or later "
                                   "<https://gnu.org/licenses/gpl.html>\n"
                                   "This is free software: you are free to change and redistribute it.\n"
                                   "There is NO WARRANTY, to the extent permitted by law.\n"));
      EndWithOutput();
    case Options::Parsed::usageError:
      IO::PutMessage("tolvek: " + problem + "\nTry 'tolvek --help' for more information.");
      if (options.json)
        IO::PutText(std::string_view(Json::FailureText(options.clashes ? "tolvek-clashes" : "tolvek-report",
                                                       {"", problem, RunTime::exitUsage})));
      RunTime::Halt(RunTime::exitUsage);
  }
}

// The two names: asked for in the dialogue, or taken from the command line.
[[gnu::noinline]] void TakeNames() {
  RunTime::CheckStack(64);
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
}

// "Replacing: OLD with: NEW", before the pass puts its dots.
[[gnu::noinline]] void PutPairLine(const Stream::Pass& p) {
  RunTime::CheckStack(64);
  if (options.quiet) return;
  IO::PutText(std::string_view("Replacing: "));
  PutName(p.from);
  IO::PutText(std::string_view(" with: "));
  PutName(p.to);
}

// "Replaced N Strings." and, with --where, the table of landings.
[[gnu::noinline]] void PutSummary() {
  RunTime::CheckStack(64);
  if (options.json) return jsonReport.Finish(JsonTail());
  if (dialogue) IO::PutLineEnd();
  // A dry run says what a real one would have done, and that it did not.
  IO::PutText(std::string_view(options.dryRun ? "Would replace " : "Replaced "));
  IO::PutInt(replaceCount, 0);
  IO::PutText(std::string_view(options.dryRun ? " Strings (--dry-run: nothing written)." : " Strings."));
  if (!dialogue) IO::PutLineEnd();
  if (options.where && !options.quiet) Console::PutLandings(report, dialogue);
}

}  // namespace

// The calls of ReadList, of the file layer's opening of the original and of
// ReplaceName stay here in the main body, so that a run-time error report
// behind them names the check and then this body's call, and nothing between.
[[gnu::noinline]] void Run(int argc, char** argv) {
  RunTime::StartUp();
  RunTime::AddTerminationProc(Replacement::RemoveTemporaries);
  TakeOptions(argc, argv);
  if (options.clashes) ClashRun::Run(options);
  if (!options.merge.empty()) MergeRun::Run(options);
  dialogue = options.files.empty();
  if (options.json) {
    // The document is all that standard output gets.
    options.quiet = true;
  }
  replaceCount = 0;
  TakeNames();

  // The original is only ever read, so a read-only file (an installed IWAD) will do.
  Files::OpenForReading(readFile, sourceName);
  if (readFile.status != Files::FileStatus::ok) Fail(NameOf(sourceName), Files::ReasonText(readFile));
  Files::FileInfo before;
  Files::Inspect(readFile, before);
  if (readFile.status != Files::FileStatus::ok) Fail(NameOf(sourceName), Files::ReasonText(readFile));
  // The result would take the original's place: refused before anything is written.
  if (!options.dryRun && Files::IsFile(before, targetName))
    Fail(NameOf(targetName), "is the same file as the original pwad; give the new pwad another name");
  ReadList();
  ReadBases();
  // An archive is never renamed as bytes: that would break its checksums.
  Container::Kind kind = Container::Kind::other;
  if (!Bases::KindOfFile(readFile, before.size, kind)) FailReading();
  if (!Container::OriginalRefusal(kind).empty()) Fail(NameOf(sourceName), Container::OriginalRefusal(kind));
#ifdef TOLVEK_ARCHIVES
  if (kind == Container::Kind::zip)
    ArchiveRun::Run(options, {NameOf(sourceName), NameOf(targetName), &readFile, before, &pairs, &lines, ListShown(), dialogue, &bases, &baseLayouts});
#endif
  if (!options.dryRun) {
    Replacement::Begin(writeFile, targetName);
    if (writeFile.status != Files::FileStatus::ok) Fail(NameOf(targetName), Files::ReasonText(writeFile));
  }
  // Where the sweep writes the result: the new pwad's temporary file. A run
  // that renames no name in text (only --fields-only does) writes it there
  // in every case, so the system's copy of the original begins at once.
  const bool inPlace = !options.dryRun && !options.fieldsOnly;
  if (inPlace) {
    Result::Start(output, readFile, writeFile, true, before.size);
    keepResult = true;
  }
  // The structure is read once, from the original, for the report and the warnings.
  bool where = options.where && !options.quiet;
  if (!report.ReadStructure(readFile, before.size, lines.size(), options.onlyClasses, where || options.json, where))
    FailReading();
  if (options.json)
    jsonReport.Begin({std::string(NameOf(sourceName)), std::string(NameOf(targetName)), std::string(ListShown()),
                      options.dryRun, options.strict, report.IsWad()});
  if (options.fieldsOnly && !report.IsWad())
    WarnOfRename(NameOf(sourceName), "not a WAD, so --fields-only leaves every name alone");
  FindTextNames();
  FindTrailing(before.size);
  // When names in text change the layout, and in a dry run of a WAD, the
  // sweep keeps the blocks it changes in a scratch file instead, for the
  // checks of the result and the relayout.
  // Never in place: names in text are left alone there, and a texture lump
  // that keeps a base's definition grows.
  relaid = !options.dryRun && (!textNames.edits.empty() || MayKeepBaseTextures());
  if (!options.dryRun && !relaid) {
    if (!inPlace) Result::Start(output, readFile, writeFile, true, before.size);
    keepResult = true;
  } else if (report.IsWad()) {
    Files::OpenScratch(scratchFile);
    if (scratchFile.status != Files::FileStatus::ok) FailScratch();
    Result::Start(output, readFile, scratchFile, false, before.size);
    keepResult = true;
  }
  if (report.IsWad()) Resources::PlanGathering(gathering, report.Structure());
  // The one sweep over the original: every pair's pass, and the result
  // written as far as the passes have done with it.
  Sweep::Job sweep;
  sweep.original = &readFile;
  sweep.size = before.size;
  sweep.hooks.accept = options.fieldsOnly ? AcceptField : nullptr;
  sweep.hooks.found = Found;
  sweep.output = keepResult ? &output : nullptr;
  sweep.gathering = report.IsWad() ? &gathering : nullptr;
  sweep.patches = trailing;
  if (!Sweep::Run(engine, std::move(pairs), sweep)) FailReading();

  std::uint64_t nowhere = 0;  // old names found nowhere
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Stream::Pass& p = engine.passes[i];
    PutPairLine(p);
    ReplaceName(i);
    if (!options.quiet) IO::PutLineEnd();
    if (where) Console::PutWhereLines(report, i, options.whereAll);
    Report::PairText text{p.from, p.to, lines[i], ListShown()};
    bool shown = true;  // its warnings are written
    if (report.FoundNowhere(i)) {
      // Past the first hundred, the names found nowhere are only counted.
      shown = ++nowhere <= shownNowhere;
      text.otherCase = Sweep::OtherCase(p.from);
      if (shown && text.otherCase != p.from) text.otherCaseCount = Stream::Occurrences(engine, text.otherCase);
    }
    std::vector<std::string> warnings = report.AfterPass(i, text);
    if (shown)
      for (const std::string& warning : warnings) WarnOfRename(NameOf(sourceName), warning, true);
    if (options.json) jsonReport.Pair({lines[i], BytesOf(p.from), BytesOf(p.to), report.Hits(i), warnings});
  }
  if (nowhere > shownNowhere)
    WarnOfRename(NameOf(sourceName), std::to_string(nowhere - shownNowhere) + " more old names of " +
                                         Names::PrintableFile(ListShown()) +
                                         " are found nowhere");
  report.EndPasses();
  FlushResult();
  CheckResult(before.size);
  CompleteResult();
  TellChecks();
  ApplyStrict();

  if (!options.dryRun) {
    if (relaid) WriteRelaidResult(before.size);
    FinishResult(before);
  }
  // Every write to standard output is checked before the result is put in
  // place, so that a run that fails changes nothing.
  PutSummary();
  if (IO::OutputFailed()) Fail("standard output", std::strerror(IO::OutputError()));
  if (!options.dryRun) CommitResult();
  if (options.json) jsonReport.Commit(!options.dryRun);
  RunTime::Halt(RunTime::exitSuccess);
}

}  // namespace Tolvek
