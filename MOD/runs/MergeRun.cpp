// SPDX-License-Identifier: GPL-2.0-or-later
// The run of --merge: the pwads read, composed, checked and written.
#include "runs/MergeRun.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"
#include "IO.h"
#include "Replacement.h"
#include "RunTime.h"
#include "checks/Checks.h"
#include "checks/Resources.h"
#include "front/Json.h"
#include "names/Names.h"
#include "runs/Bases.h"
#include "wad/Merge.h"
#include "wad/Wad.h"

namespace MergeRun {
namespace {

constexpr std::string_view changedText = "changed while it was being read";
constexpr std::size_t namesShown = 20;  // a list of names in a message stops after these

[[gnu::noinline]] void Message(std::string_view file, std::string_view text) {
  RunTime::CheckStack(64);
  IO::PutMessage(Names::MessageLine(file, text));
}

bool jsonWanted = false;  // --json, and its document not yet written
Json::Merged document;
Files::File output;  // the merged pwad: the replacement's temporary file, or a scratch file with --dry-run
bool replacing = false;  // output is the replacement's temporary file, not yet in place

[[noreturn, gnu::noinline]] void Fail(std::string_view file, std::string_view reason) {
  RunTime::CheckStack(64);
  Message(file, reason);
  if (replacing) Replacement::Abandon(output);
  if (jsonWanted) {
    Json::Failure failure{std::string(file), std::string(reason), RunTime::exitFailure};
    IO::PutText(std::string_view(Json::MergeText(document, &failure)));
  }
  RunTime::Halt(RunTime::exitFailure);
}

void Warn(std::string_view file, const std::string& text) {
  Message(file, "warning: " + text);
  document.warnings.push_back({std::string(file), text, true});
}

std::string Shown(const Merge::Name& name) { return Names::Printable(name.data(), strnlen(name.data(), name.size())); }

// "A (texture), B (map)", the first few of them, for a message.
std::string NameList(const std::vector<const Merge::Clash*>& clashes) {
  std::string text;
  for (std::size_t k = 0; k < clashes.size() && k < namesShown; ++k)
    text += (k == 0 ? "" : ", ") + Shown(clashes[k]->name) + " (" + std::string(Merge::KindText(clashes[k]->kind)) + ")";
  if (clashes.size() > namesShown) text += " and " + std::to_string(clashes.size() - namesShown) + " more";
  return text;
}

// One pwad read whole: its bytes and its lumps, which borrow them.
struct Input {
  std::vector<std::uint8_t> bytes;
  std::vector<Merge::Lump> lumps;
  Files::FileInfo info;
};

[[gnu::noinline]] void ReadInput(const std::string& name, std::span<const char> target, bool dryRun, Input& in) {
  RunTime::CheckStack(64);
  Files::File f;
  Files::OpenForReading(f, std::span<const char>(name.data(), name.size()));
  if (f.status != Files::FileStatus::ok) Fail(name, Files::ReasonText(f));
  Files::Inspect(f, in.info);
  if (f.status != Files::FileStatus::ok) Fail(name, Files::ReasonText(f));
  // The merged pwad would take an input's place: refused before anything is written.
  if (!dryRun && Files::IsFile(in.info, target))
    Fail(std::string_view(target.data(), target.size()), "is one of the pwads to merge; give the merged pwad another name");
  Wad::Layout layout;
  if (!Wad::Read(f, in.info.size, layout)) {
    if (f.status != Files::FileStatus::ok) Fail(name, Files::ReasonText(f));
    Fail(name, "not a WAD (no IWAD or PWAD header, or a directory that does not fit), so it cannot be merged");
  }
  in.bytes.resize(static_cast<std::size_t>(in.info.size));
  if (!Files::ReadFully(f, 0, std::span<std::uint8_t>(in.bytes.data(), in.bytes.size())))
    Fail(name, f.status == Files::FileStatus::ok ? changedText : Files::ReasonText(f));
  Files::CloseFile(f);
  for (const Wad::Entry& e : layout.entries)
    in.lumps.push_back({e.name, Merge::Bytes(in.bytes.data() + e.start, static_cast<std::size_t>(e.end - e.start))});
}

// The names that two pwads define otherwise, told by the later pwad: a
// refusal without --take-later, otherwise what the later one's definitions replace.
[[gnu::noinline]] void TellClashes(const Options::Settings& options, const Merge::Plan& plan) {
  RunTime::CheckStack(64);
  const std::vector<std::string>& names = options.files;
  for (const Merge::Clash& c : plan.clashes)
    document.clashes.push_back({std::string(c.name.data(), strnlen(c.name.data(), c.name.size())),
                                std::string(Merge::KindText(c.kind)), names[c.earlier], names[c.later]});
  for (std::size_t later = 0; later < names.size(); ++later)
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      std::vector<const Merge::Clash*> these;
      for (const Merge::Clash& c : plan.clashes)
        if (c.earlier == earlier && c.later == later) these.push_back(&c);
      if (these.empty()) continue;
      const std::string list = NameList(these);
      if (options.takeLater)
        Warn(names[later], "--take-later: its definitions replace those of " + names[earlier] + ": " + list);
      else
        Message(names[later], "defines otherwise what " + names[earlier] + " defines: " + list);
    }
  if (plan.clashes.empty() || options.takeLater) return;
  const std::size_t n = plan.clashes.size();
  Fail(options.merge, "not merged: " + std::to_string(n) + (n == 1 ? " name is" : " names are") +
                          " defined otherwise by two pwads; give them new names first (tolvek --clashes), "
                          "or --take-later to take the later pwad's definitions");
}

// The checks of the merged pwad as engines make them at load and at level
// start, with the --base WADs loaded before it. Every problem counts against
// the merge: the merged pwad is a new one, with no original to compare with.
[[gnu::noinline]] std::uint64_t CheckMerged(const Options::Settings& options, std::uint64_t size) {
  RunTime::CheckStack(64);
  std::vector<std::unique_ptr<Files::File>> baseFiles;
  std::vector<Checks::Base> bases;
  Bases::Refusal refusal;
  if (!Bases::Read(options.bases, baseFiles, bases, refusal)) Fail(refusal.file, refusal.reason);
  Wad::Layout layout;
  if (!Wad::Read(output, size, layout)) Fail(options.merge, Files::ReasonText(output));
  Resources::ReadBytes merged = Resources::FileBytes(output, size);
  Resources::Definitions defs, none;
  if (!Resources::Read(layout, merged, merged, false, defs)) Fail(options.merge, Files::ReasonText(output));
  none.isWad = true;
  Checks::Outcome outcome = Checks::Run(defs, none, bases, [&](const Resources::Lump& lump) {
    return Resources::LumpContent(layout, merged, lump);
  });
  for (const Checks::Problem& p : outcome.problems) Warn(options.merge, p.text);
  document.checks = outcome.problems;
  return Checks::CountNew(outcome);
}

}  // namespace

[[noreturn, gnu::noinline]] void Run(const Options::Settings& options) {
  RunTime::CheckStack(64);
  IO::UseLineFeeds(true);
  jsonWanted = options.json;
  const std::string& target = options.merge;
  const std::span<const char> targetName(target.data(), target.size());
  document.target = target;
  document.pwads = options.files;
  document.bases = options.bases;
  document.dryRun = options.dryRun;
  document.strict = options.strict;
  document.takeLater = options.takeLater;

  std::vector<Input> inputs(options.files.size());
  for (std::size_t k = 0; k < inputs.size(); ++k) ReadInput(options.files[k], targetName, options.dryRun, inputs[k]);
  std::vector<std::vector<Merge::Lump>> lumps;
  for (const Input& in : inputs) lumps.push_back(in.lumps);
  Merge::Plan plan = Merge::Compose(lumps, options.takeLater);
  if (!plan.problem.empty()) Fail(options.files[plan.problemInput], plan.problem + "; it cannot be merged");
  TellClashes(options, plan);
  std::vector<std::uint8_t> image;
  if (!Merge::Image(plan, image)) Fail(target, "not merged: the merged pwad would pass the 2 GiB that a WAD can hold");
  document.lumps = plan.entries.size();
  document.textures = plan.textures;
  document.patchNames = plan.patchNames;
  document.storedOnce = plan.storedOnce;
  document.size = image.size();

  // The merged pwad is checked where it is written; a dry run writes it to a
  // scratch file, gone when the run ends.
  if (options.dryRun) Files::OpenScratch(output);
  else Replacement::Begin(output, targetName);
  if (output.status != Files::FileStatus::ok) Fail(target, Files::ReasonText(output));
  replacing = !options.dryRun;
  if (!Files::WriteFully(output, 0, image)) Fail(target, Files::ReasonText(output));
  const std::uint64_t counted = CheckMerged(options, image.size());
  if (options.strict && counted != 0) {
    std::string count = std::to_string(counted) + (counted == 1 ? " warning" : " warnings");
    Fail(target, (options.dryRun ? "--strict, and " : "not written: --strict, and ") + count + " about the merged pwad");
  }
  if (options.dryRun) {
    Files::CloseFile(output);
  } else {
    // The complete merged pwad takes its place: the run's one change.
    RunTime::HoldEndingSignals();
    Replacement::Commit(output);
    replacing = false;
    if (output.status != Files::FileStatus::ok) Fail(target, Files::ReasonText(output));
    document.written = true;
  }
  const std::size_t n = inputs.size();
  std::string summary = std::string(options.dryRun ? "Would merge " : "Merged ") + std::to_string(n) + " pwads into " +
                        Names::Printable(target.data(), target.size()) + ": " + std::to_string(plan.entries.size()) +
                        " lumps, " + std::to_string(plan.textures) + " textures, " + std::to_string(plan.patchNames) +
                        " patch names, " + std::to_string(plan.storedOnce) + " held alike stored once" +
                        (options.dryRun ? " (--dry-run: nothing written).\n" : ".\n");
  jsonWanted = false;
  if (options.json) IO::PutText(std::string_view(Json::MergeText(document)));
  else IO::PutText(std::string_view(summary));
  if (IO::OutputFailed()) Message("standard output", std::strerror(IO::OutputError()));
  RunTime::Halt(IO::OutputFailed() ? RunTime::exitFailure : RunTime::exitSuccess);
}

}  // namespace MergeRun
