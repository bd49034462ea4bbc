// Fuzz target: random bytes as a zip archive -> the structure check, then,
// for an archive it finds sound, libzip through the file layer's sources,
// every entry inflated. Checks that a sound archive's entry names are safe,
// that every entry it passed lies inside the file, and that no entry
// inflates beyond its declared size or the bound the check put on it.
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
  Zip::Archive archive;
  if (!archive.Open(archiveFile, size, nullptr, nullptr, problem)) return 0;
  for (std::uint64_t i = 0; i < archive.Count(); ++i) {
    const Zip::Info info = archive.Entry(i);
    if (archive.Count() == summary.entries && !Entries::Unsafe(info.name).empty()) __builtin_trap();
    if (info.packed > size) __builtin_trap();
    if (!info.readable) continue;
    std::uint64_t got = 0;
    if (archive.Inflate(i, inflated, got, problem) && got != info.size) __builtin_trap();
    if (got > info.size || got > info.packed * Directory::inflateRatio + 64) __builtin_trap();
  }
  return 0;
}
