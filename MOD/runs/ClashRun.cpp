// SPDX-License-Identifier: GPL-2.0-or-later
// The run of --clashes: the WADs read, the clashes found, the list written.
#include "runs/ClashRun.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clashes/Clashes.h"
#include "clashes/Proposals.h"
#include "Files.h"
#include "IO.h"
#include "front/Json.h"
#include "names/Names.h"
#include "Replacement.h"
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

// The list to the -l FILE: complete or not there, and never over an existing
// file unless --force says so, nor ever over a WAD just read.
[[gnu::noinline]] void WriteListFile(const Options::Settings& options, const std::string& list,
                                     const std::vector<Files::FileInfo>& inputs) {
  RunTime::CheckStack(64);
  const std::string& name = options.listName;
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
  Files::File out;
  Replacement::Begin(out, path);
  if (out.status != Files::FileStatus::ok) Fail(name, Files::ReasonText(out));
  for (std::size_t done = 0; done < list.size();) {
    std::size_t n = std::min(list.size() - done, Files::maxRawTransfer);
    Files::WriteAt(out, done, std::span(reinterpret_cast<const std::uint8_t*>(list.data()) + done, n));
    if (out.status != Files::FileStatus::ok) Fail(name, Files::ReasonText(out));
    done += n;
  }
  Replacement::Commit(out);
  if (out.status != Files::FileStatus::ok) Fail(name, Files::ReasonText(out));
}

}  // namespace

[[noreturn, gnu::noinline]] void Run(const Options::Settings& options) {
  RunTime::CheckStack(64);
  IO::UseLineFeeds(true);
  jsonWanted = options.json;
  std::vector<std::string> names = options.bases;
  names.push_back(options.files[0]);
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
    if (!Clashes::Read(files[k], infos[k].size, k + 1 == names.size(), sources[k]))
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
  const std::string& pwad = names.back();
  Clashes::Result result =
      Clashes::Find(sources.back(), std::span<const Clashes::Source>(sources.data(), sources.size() - 1), keeps);
  std::size_t proposed = 0;
  for (const Clashes::Clash& c : result.clashes) {
    if (!c.proposal.empty()) {
      ++proposed;
      continue;
    }
    Message(pwad, Names::Printable(c.name.data(), c.name.size()) + " (" + std::string(Clashes::KindText(c.kind)) +
                      ") is not proposed: " + c.reason);
  }
  const bool toFile = options.listGiven && options.listName != "-";
  std::string list = Clashes::ListText(result);
  if (toFile) WriteListFile(options, list, infos);
  if (options.json) {
    jsonWanted = false;
    IO::PutText(std::string_view(Json::ClashText(result, pwad, options.bases, warnings)));
  }
  else if (!toFile) IO::PutText(std::string_view(list));
  if (IO::OutputFailed()) Fail("standard output", std::strerror(IO::OutputError()));
  if (!options.quiet) {
    std::size_t n = result.clashes.size();
    std::string summary = std::to_string(n) + (n == 1 ? " clash" : " clashes") + " with the bases: " +
                          std::to_string(proposed) + " proposed, " + std::to_string(n - proposed) + " not";
    if (toFile) summary += "; the list is in " + Names::PrintableFile(options.listName);
    Message(pwad, summary);
  }
  RunTime::Halt(RunTime::exitSuccess);
}

}  // namespace ClashRun
