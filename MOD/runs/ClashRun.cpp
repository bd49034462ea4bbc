// SPDX-License-Identifier: GPL-2.0-or-later
// The run of --clashes: the WADs read, the clashes found, the list written.
#include "runs/ClashRun.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/Container.h"
#include "clashes/Clashes.h"
#include "clashes/Proposals.h"
#include "Files.h"
#include "IO.h"
#include "front/Json.h"
#include "names/Names.h"
#include "Replacement.h"
#include "runs/Bases.h"
#ifdef TOLVEK_ARCHIVES
#include "runs/ArchiveResources.h"
#endif
#include "RunTime.h"

namespace ClashRun {
namespace {

// "tolvek: FILE: text" on standard error, the file name's odd bytes escaped.
[[gnu::noinline]] void Message(std::string_view file, std::string_view text) {
  RunTime::CheckStack(64);
  IO::PutMessage(Names::MessageLine(file, text));
}

bool jsonWanted = false;  // --json, and its document not yet written

[[noreturn, gnu::noinline]] void Fail(std::string_view file, std::string_view reason) {
  RunTime::CheckStack(64);
  Message(file, reason);
  if (jsonWanted)
    IO::PutText(std::string_view(
        Json::FailureText("tolvek-clashes", {std::string(file), std::string(reason), RunTime::exitFailure})));
  RunTime::Halt(RunTime::exitFailure);
}

// Whether a list may be written to `name`: never over an existing file
// unless --force says so, nor ever over a WAD just read.
[[gnu::noinline]] void CheckListFile(const Options::Settings& options, const std::string& name,
                                     const std::vector<Files::FileInfo>& inputs) {
  RunTime::CheckStack(64);
  std::span<const char> path(name.data(), name.size());
  Files::File probe;
  Files::OpenForReading(probe, path);
  const bool exists = probe.status == Files::FileStatus::ok || probe.status == Files::FileStatus::denied;
  if (probe.status == Files::FileStatus::ok) {
    Files::FileInfo info;
    Files::Inspect(probe, info);
    Files::CloseFile(probe);
    for (const Files::FileInfo& input : inputs)
      if (info.device == input.device && info.inode == input.inode)
        Fail(name, "is one of the WADs compared; give the list another name");
  }
  // A file that cannot be read is none of the WADs, which were all read.
  if (exists && !options.force) Fail(name, "exists already; give --force to write the list over it, or another name");
}

// The lists to their files, each complete or not there, and none there
// before all are written: each goes to its temporary file first, and the
// temporaries take their names only then. The renames are steps of their
// own: one that fails after the first names the lists already in place.
[[gnu::noinline]] void WriteListFiles(const std::vector<std::string>& names, const std::vector<std::string>& lists) {
  RunTime::CheckStack(64);
  std::vector<Files::File> outs(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) {
    Files::File& out = outs[k];
    const std::string& list = lists[k];
    Replacement::Begin(out, std::span<const char>(names[k].data(), names[k].size()));
    if (out.status != Files::FileStatus::ok) Fail(names[k], Files::ReasonText(out));
    if (!Files::WriteFully(out, 0, std::span(reinterpret_cast<const std::uint8_t*>(list.data()), list.size())))
      Fail(names[k], Files::ReasonText(out));
    Replacement::Finish(out);
    if (out.status != Files::FileStatus::ok) Fail(names[k], Files::ReasonText(out));
  }
  std::string placed;
  for (std::size_t k = 0; k < names.size(); ++k) {
    Replacement::Commit(outs[k]);
    if (outs[k].status != Files::FileStatus::ok)
      Fail(names[k], std::string(Files::ReasonText(outs[k])) +
                         (placed.empty() ? "" : "; these lists are in place already: " + placed));
    placed += (placed.empty() ? "" : ", ") + Names::PrintableFile(names[k]);
  }
}

// Where the list of `pwad` goes in `folder`: the pwad's file name with its
// extension replaced by ".dat" (packa.wad gives FOLDER/packa.dat).
[[gnu::noinline]] std::string ListPath(const std::string& folder, const std::string& pwad) {
  RunTime::CheckStack(64);
  const std::size_t slash = pwad.find_last_of("/\\");
  std::string stem = pwad.substr(slash == std::string::npos ? 0 : slash + 1);
  // A leading dot starts a hidden file's name, no extension.
  if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  const bool separated = folder.empty() || folder.back() == '/' || folder.back() == '\\';
  return folder + (separated ? "" : "/") + stem + ".dat";
}

// Names that differ only in the case of their letters, which some systems take for one file.
[[gnu::noinline]] bool SameFileName(const std::string& a, const std::string& b) {
  RunTime::CheckStack(64);
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The folder of the lists of several pwads: it must be there; the tool makes none.
[[gnu::noinline]] void CheckListFolder(const std::string& folder) {
  RunTime::CheckStack(64);
  Files::File probe;
  Files::OpenForReading(probe, std::span<const char>(folder.data(), folder.size()));
  if (probe.status == Files::FileStatus::ok) {
    Files::CloseFile(probe);
    Fail(folder, "is a file, not a folder: with several pwads, -l names the folder their lists go into");
  }
  if (probe.status == Files::FileStatus::noFile || probe.status == Files::FileStatus::noPath)
    Fail(folder, "no such folder: make it first (mkdir), or give -l the folder for the lists");
}

}  // namespace

[[noreturn, gnu::noinline]] void Run(const Options::Settings& options) {
  RunTime::CheckStack(64);
  IO::UseLineFeeds(true);
  jsonWanted = options.json;
  std::vector<std::string> names = options.bases;
  names.insert(names.end(), options.files.begin(), options.files.end());
  const std::size_t baseCount = options.bases.size(), pwadCount = options.files.size();
  std::vector<Files::File> files(names.size());
  std::vector<Files::FileInfo> infos(names.size());
  std::vector<Clashes::Source> sources(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    Files::OpenForReading(files[k], std::span<const char>(name.data(), name.size()));
    if (files[k].status != Files::FileStatus::ok) Fail(name, Files::ReasonText(files[k]));
    Files::Inspect(files[k], infos[k]);
    if (files[k].status != Files::FileStatus::ok) Fail(name, Files::ReasonText(files[k]));
    sources[k].label = name;
#ifdef TOLVEK_ARCHIVES
    Container::Kind kind = Container::Kind::other;
    if (Bases::KindOfFile(files[k], infos[k].size, kind) && kind == Container::Kind::zip) {
      std::string problem;
      if (!ArchiveResources::ReadClashSource(files[k], infos[k].size, k >= baseCount, sources[k], problem))
        Fail(name, !problem.empty() ? problem
                   : files[k].status == Files::FileStatus::ok ? "changed while it was being read"
                                                              : Files::ReasonText(files[k]));
      continue;
    }
#endif
    if (!Clashes::Read(files[k], infos[k].size, k >= baseCount, sources[k]))
      Fail(name, files[k].status == Files::FileStatus::ok ? "changed while it was being read" : Files::ReasonText(files[k]));
    if (!sources[k].defs.isWad) Fail(name, "not a WAD: no IWAD or PWAD header, or a directory that does not fit in the file");
  }
  // The files stay open: the comparison of lumps reads their bytes again.
  std::vector<Json::Warning> warnings;
  for (std::size_t k = 0; k < names.size(); ++k)
    for (const std::string& problem : sources[k].problems) {
      Message(names[k], "warning: " + problem);
      warnings.push_back({names[k], problem, false});
    }
  const Wad::ClassSet kept = options.onlyClasses;
  auto keeps = [kept](Wad::NameClass c) { return kept.Empty() || kept.Has(c); };
  const std::vector<Clashes::Result> results =
      Clashes::FindAll(std::span<const Clashes::Source>(sources.data() + baseCount, pwadCount),
                       std::span<const Clashes::Source>(sources.data(), baseCount), keeps);

  // Where each list goes ("": standard output, or only the JSON document).
  const bool toFile = options.listGiven && options.listName != "-";
  std::vector<std::string> listFiles(pwadCount);
  if (toFile)
    for (std::size_t k = 0; k < pwadCount; ++k)
      listFiles[k] = pwadCount == 1 ? options.listName : ListPath(options.listName, options.files[k]);
  for (std::size_t k = 0; toFile && k < pwadCount; ++k)
    for (std::size_t j = 0; j < k; ++j)
      if (SameFileName(listFiles[j], listFiles[k]))
        Fail(options.files[k], "gives the list the same name as " + options.files[j] + " (" + listFiles[k] +
                                   "): rename one of them, or make their lists in two runs");

  std::vector<std::size_t> proposed(pwadCount, 0);
  for (std::size_t k = 0; k < pwadCount; ++k)
    for (const Clashes::Clash& c : results[k].clashes) {
      if (!c.proposal.empty()) {
        ++proposed[k];
        continue;
      }
      Message(options.files[k], Names::Printable(c.name.data(), c.name.size()) + " (" +
                                    std::string(Clashes::KindText(c.kind)) + ") is not proposed: " + c.reason);
    }
  // Every list is known to have its place before the first is written.
  if (toFile && pwadCount > 1) CheckListFolder(options.listName);
  for (const std::string& listFile : listFiles)
    if (!listFile.empty()) CheckListFile(options, listFile, infos);
  if (toFile) {
    if (pwadCount > static_cast<std::size_t>(Replacement::maxInProgress))
      Fail(options.listName, std::to_string(pwadCount) + " lists are more than the " +
                                 std::to_string(Replacement::maxInProgress) +
                                 " that one run writes together; compare the packs in two runs");
    std::vector<std::string> lists;
    for (const Clashes::Result& result : results) lists.push_back(Clashes::ListText(result));
    WriteListFiles(listFiles, lists);
  }
  if (options.json) {
    jsonWanted = false;
    if (pwadCount == 1) {
      IO::PutText(std::string_view(Json::ClashText(results[0], options.files[0], options.bases, warnings)));
    } else {
      std::vector<Json::Pack> packs;
      for (std::size_t k = 0; k < pwadCount; ++k) packs.push_back({options.files[k], listFiles[k], &results[k]});
      IO::PutText(std::string_view(Json::PacksText(packs, options.bases, warnings)));
    }
  }
  else if (!toFile) IO::PutText(std::string_view(Clashes::ListText(results[0])));
  if (IO::OutputFailed()) Fail("standard output", std::strerror(IO::OutputError()));
  // The summary stays under -q, which leaves out only the pair lines of a rename.
  for (std::size_t k = 0; k < pwadCount; ++k) {
    std::size_t n = results[k].clashes.size();
    std::string summary = std::to_string(n) + (n == 1 ? " clash" : " clashes") +
                          (k == 0 ? " with the bases: " : " with the bases and the pwads before it: ") +
                          std::to_string(proposed[k]) + " proposed, " + std::to_string(n - proposed[k]) + " not";
    if (!listFiles[k].empty()) summary += "; the list is in " + Names::PrintableFile(listFiles[k]);
    Message(options.files[k], summary);
  }
  RunTime::Halt(RunTime::exitSuccess);
}

}  // namespace ClashRun
