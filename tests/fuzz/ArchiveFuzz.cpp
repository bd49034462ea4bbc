// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: random bytes as a zip archive -> the structure check, then,
// for an archive it finds sound, the archive layer through the file layer,
// every entry inflated, and the archive written again with its first entry
// renamed and its second one given new content. Checks that a sound archive's entry names are safe, that no entry
// inflates beyond its declared size or the bound the check put on it, and
// that a rewrite that succeeds is an archive the check finds sound, with as
// many entries: never a broken archive.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "Files.h"
#include "archive/Directory.h"
#include "archive/Entries.h"
#include "archive/Zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto read = [&](std::uint64_t at, std::span<std::uint8_t> into) {
    if (at > size || into.size() > size - at) return false;
    if (!into.empty()) std::memcpy(into.data(), data + at, into.size());
    return true;
  };
  Directory::Summary summary;
  std::string problem;
  const Directory::Outcome outcome = Directory::Check(size, read, summary, problem);
  if (outcome == Directory::Outcome::unread) __builtin_trap();  // every read lies inside the bytes
  if (outcome == Directory::Outcome::refused) {
    if (problem.empty()) __builtin_trap();
    return 0;
  }
  // The archive in a scratch file of the file layer, as the tool reads it; the files are kept between inputs.
  static Files::File archiveFile, inflated;
  if (archiveFile.channel == nullptr) {
    Files::OpenScratch(archiveFile);
    Files::OpenScratch(inflated);
  }
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = std::min(size - done, Files::maxRawTransfer);
    Files::WriteAt(archiveFile, done, std::span<const std::uint8_t>(data + done, n));
    if (archiveFile.status != Files::FileStatus::ok) __builtin_trap();
    done += n;
  }
  Zip::Archive archive(archiveFile, summary);
  for (std::uint64_t i = 0; i < archive.Count(); ++i) {
    const Zip::Info info = archive.Entry(i);
    if (!Entries::Unsafe(info.name).empty()) __builtin_trap();
    if (info.packed > size) __builtin_trap();
    if (!info.readable) continue;
    std::uint64_t got = 0;
    if (archive.Inflate(i, inflated, got, problem) && got != info.size) __builtin_trap();
    if (got > info.size || got > info.packed * Directory::inflateRatio + 64) __builtin_trap();
  }
  // The rewrite, into a new scratch file, with the stored data copied as the tool copies it.
  Files::File result;
  Files::OpenScratch(result);
  if (result.status != Files::FileStatus::ok) __builtin_trap();
  bool written = archive.Count() > 0;
  if (written) archive.Rename(0, "renamed/entry");
  std::uint64_t end = size;
  if (archive.Count() > 1)
    written = archive.Replace(1, archiveFile, 0, std::min<std::uint64_t>(size, 100), end, problem);
  written = written && archive.Write(result, problem);
  if (written) {
    Files::FileInfo info;
    Files::Inspect(result, info);
    auto readResult = [&](std::uint64_t at, std::span<std::uint8_t> into) {
      return at <= info.size && into.size() <= info.size - at && Files::ReadFully(result, at, into);
    };
    Directory::Summary again;
    if (Directory::Check(info.size, readResult, again, problem) != Directory::Outcome::sound ||
        again.entries != summary.entries)
      __builtin_trap();
  }
  Files::CloseFile(result);
  return 0;
}
