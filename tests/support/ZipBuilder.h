// SPDX-License-Identifier: GPL-2.0-or-later
// Zip archives built byte by byte for the tests: local headers, the central
// directory and its end record, each field settable, so that a test can make
// the sound archive and every hostile one (a size that lies, an offset
// outside the file, entries that overlap, an encrypted flag).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zip_builder {

using Bytes = std::string;

inline std::uint32_t Crc32(const Bytes& data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

inline Bytes Le16(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
inline Bytes Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// One entry: its name and stored bytes (already compressed when method is
// not 0); every header field that a test may want wrong can be set.
struct Entry {
  Bytes name;
  Bytes data;                             // the bytes stored in the archive
  std::uint16_t method = 0;               // 0 stored, 8 deflated
  std::optional<Bytes> plain{};           // the inflated bytes, for the CRC and size of a compressed entry
  std::uint16_t flags = 0;                // bit 0: encrypted
  std::uint16_t time = 0x6000, date = 0x5A21;
  Bytes extra{};
  std::optional<std::uint32_t> crc{}, size{}, compressedSize{}, offset{};
  std::optional<Bytes> localName{};       // another name in the local header than in the directory
  std::optional<Bytes> descriptor{};      // bytes after the data (a data descriptor; set flag 8 for one)
  std::optional<Bytes> localSizes{};      // the local header's CRC and sizes (12 bytes), as a streaming writer leaves them
};

struct Archive {
  std::vector<Entry> entries;
  Bytes comment{};
  std::optional<std::uint16_t> count{};      // the end record's entry count
  std::optional<std::uint32_t> directoryAt{};
  std::uint16_t disk = 0;                    // the end record's disk number (a split archive's last part)
};

inline Bytes Build(const Archive& a) {
  Bytes out, directory;
  for (const Entry& e : a.entries) {
    const Bytes& plain = e.plain ? *e.plain : e.data;
    const std::uint32_t crc = e.crc.value_or(Crc32(plain));
    const std::uint32_t size = e.size.value_or(static_cast<std::uint32_t>(plain.size()));
    const std::uint32_t packed = e.compressedSize.value_or(static_cast<std::uint32_t>(e.data.size()));
    const std::uint32_t at = e.offset.value_or(static_cast<std::uint32_t>(out.size()));
    auto common = [&](const Bytes& name, const Bytes& sizes) {
      return Le16(e.flags) + Le16(e.method) + Le16(e.time) + Le16(e.date) + sizes +
             Le16(static_cast<std::uint32_t>(name.size())) + Le16(static_cast<std::uint32_t>(e.extra.size()));
    };
    const Bytes sizes = Le32(crc) + Le32(packed) + Le32(size);
    const Bytes& localName = e.localName ? *e.localName : e.name;
    if (!e.offset)
      out += "PK\x03\x04" + Le16(20) + common(localName, e.localSizes.value_or(sizes)) + localName + e.extra + e.data +
             e.descriptor.value_or("");
    directory += "PK\x01\x02" + Le16(20) + Le16(20) + common(e.name, sizes) + Le16(0) + Le16(0) + Le16(0) + Le32(0) +
                 Le32(at) + e.name + e.extra;
  }
  const std::uint32_t directoryAt = a.directoryAt.value_or(static_cast<std::uint32_t>(out.size()));
  const std::uint16_t count = a.count.value_or(static_cast<std::uint16_t>(a.entries.size()));
  out += directory;
  out += "PK\x05\x06" + Le16(a.disk) + Le16(a.disk) + Le16(count) + Le16(count) +
         Le32(static_cast<std::uint32_t>(directory.size())) + Le32(directoryAt) +
         Le16(static_cast<std::uint32_t>(a.comment.size())) + a.comment;
  return out;
}

inline Bytes Le64(std::uint64_t v) { return Le32(static_cast<std::uint32_t>(v)) + Le32(static_cast<std::uint32_t>(v >> 32)); }

// One entry of an archive written straight to a file: its stored bytes, or
// instead `zeros` stored zero bytes, which the file gets as a hole (the
// file system reads zeros there), so that an entry of gigabytes takes
// neither the test's memory nor, where the file system keeps holes, disk.
struct Streamed {
  Bytes name{};
  Bytes data{};               // as stored (compressed when method is 8)
  std::uint16_t method = 0;
  std::uint32_t crc = 0;      // of the inflated bytes
  std::uint64_t size = 0;     // inflated
  std::uint64_t zeros = 0;    // > 0: a stored entry of this many zero bytes, and no data
};

// Where WriteStreamed put the parts of the archive.
struct Layout {
  std::vector<std::uint64_t> headers, records;  // each entry's local header and central record
  std::uint64_t end64 = 0, size = 0;            // the zip64 end record; the whole file
};

// Writes the archive to path with the zip64 values each size and offset of
// 4 GiB or more needs (in the local header too, as the format asks of
// sizes), the zip64 end record and its locator always, and the comment.
// False when the file cannot be written.
inline bool WriteStreamed(const std::string& path, const std::vector<Streamed>& entries, const Bytes& comment,
                          Layout& layout) {
  constexpr std::uint64_t more = 0xFFFFFFFFu;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::uint64_t at = 0;
  auto put = [&](const Bytes& b) {
    out.write(b.data(), static_cast<std::streamsize>(b.size()));
    at += b.size();
  };
  auto field = [&](std::uint64_t v) { return Le32(static_cast<std::uint32_t>(v >= more ? more : v)); };
  layout = {};
  Bytes directory;
  for (const Streamed& e : entries) {
    const std::uint64_t packed = e.zeros > 0 ? e.zeros : e.data.size(), size = e.zeros > 0 ? e.zeros : e.size;
    const std::uint16_t method = e.zeros > 0 ? 0 : e.method;
    const bool bigSizes = packed >= more || size >= more;
    const Bytes localExtra = bigSizes ? Le16(1) + Le16(16) + Le64(size) + Le64(packed) : "";
    Bytes centralExtra;
    for (std::uint64_t v : {size, packed, at})
      if (v >= more) centralExtra += Le64(v);
    if (!centralExtra.empty()) centralExtra = Le16(1) + Le16(static_cast<std::uint32_t>(centralExtra.size())) + centralExtra;
    const std::uint16_t needed = bigSizes || at >= more ? 45 : 20;
    auto common = [&](const Bytes& extra) {
      return Le16(0) + Le16(method) + Le16(0x6000) + Le16(0x5A21) + Le32(e.crc) + field(packed) + field(size) +
             Le16(static_cast<std::uint32_t>(e.name.size())) + Le16(static_cast<std::uint32_t>(extra.size()));
    };
    layout.headers.push_back(at);
    layout.records.push_back(directory.size());
    directory += "PK\x01\x02" + Le16(45) + Le16(needed) + common(centralExtra) + Le16(0) + Le16(0) + Le16(0) + Le32(0) +
                 field(at) + e.name + centralExtra;
    put("PK\x03\x04" + Le16(needed) + common(localExtra) + e.name + localExtra);
    if (e.zeros > 0) {
      at += e.zeros;
      out.seekp(static_cast<std::streamoff>(at));
    } else {
      put(e.data);
    }
  }
  const std::uint64_t directoryAt = at;
  for (std::uint64_t& r : layout.records) r += directoryAt;
  put(directory);
  layout.end64 = at;
  const std::uint64_t count = entries.size();
  put("PK\x06\x06" + Le64(44) + Le16(45) + Le16(45) + Le32(0) + Le32(0) + Le64(count) + Le64(count) +
      Le64(directory.size()) + Le64(directoryAt));
  put("PK\x06\x07" + Le32(0) + Le64(layout.end64) + Le32(1));
  put("PK\x05\x06" + Le16(0) + Le16(0) + Le16(static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFF))) +
      Le16(static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFF))) + field(directory.size()) + field(directoryAt) +
      Le16(static_cast<std::uint32_t>(comment.size())) + comment);
  layout.size = at;
  out.close();
  return !out.fail();
}

}  // namespace zip_builder
