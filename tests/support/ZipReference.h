// SPDX-License-Identifier: GPL-2.0-or-later
// Zip archives built and read back with libzip, independently of the tool:
// Make writes an archive of entries (stored or deflated, a fixed time, a
// comment), Read gives every entry as stored (its compressed bytes, CRC,
// method, sizes, time) and inflated, after libzip's consistency checks.
#pragma once

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace zip_reference {

using Bytes = std::string;

struct Put {
  std::string name;
  Bytes data;
  bool deflate = true;
};

inline constexpr std::time_t fixedTime = 1262347200;  // 2010-01-01, noon UTC

// Writes the archive to path; false when libzip refused.
inline bool Make(const std::string& path, const std::vector<Put>& entries, const std::string& comment = "") {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) return false;
  for (const Put& e : entries) {
    zip_source_t* s = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    const zip_int64_t i = s == nullptr ? -1 : zip_file_add(z, e.name.c_str(), s, ZIP_FL_ENC_RAW);
    if (i < 0) {
      zip_source_free(s);
      zip_discard(z);
      return false;
    }
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    zip_file_set_mtime(z, static_cast<zip_uint64_t>(i), fixedTime, 0);
  }
  if (!comment.empty()) zip_set_archive_comment(z, comment.data(), static_cast<zip_uint16_t>(comment.size()));
  return zip_close(z) == 0;
}

struct Entry {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0, packed = 0;
  std::time_t mtime = 0;
  Bytes raw;    // as stored
  Bytes plain;  // inflated, its CRC checked by libzip
  bool readable = false;
};

struct Archive {
  std::vector<Entry> entries;
  std::string comment;
};

inline Bytes ReadAll(zip_t* z, std::uint64_t index, zip_flags_t flags, bool& ok) {
  Bytes out;
  zip_file_t* f = zip_fopen_index(z, index, flags);
  if (f == nullptr) {
    ok = false;
    return out;
  }
  char block[65536];
  zip_int64_t n;
  while ((n = zip_fread(f, block, sizeof block)) > 0) out.append(block, static_cast<std::size_t>(n));
  if (n < 0) ok = false;
  zip_fclose(f);
  return out;
}

// The archive at path, or nullopt when libzip does not open it with its consistency checks.
inline std::optional<Archive> Read(const std::string& path) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (z == nullptr) return std::nullopt;
  Archive a;
  int length = 0;
  if (const char* c = zip_get_archive_comment(z, &length, ZIP_FL_ENC_RAW); c != nullptr) a.comment.assign(c, static_cast<std::size_t>(length));
  for (zip_int64_t i = 0, n = zip_get_num_entries(z, 0); i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st);
    Entry e{st.name, st.comp_method, st.crc, st.size, st.comp_size, st.mtime, {}, {}, true};
    e.raw = ReadAll(z, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED, e.readable);
    e.plain = ReadAll(z, static_cast<zip_uint64_t>(i), 0, e.readable);
    a.entries.push_back(std::move(e));
  }
  zip_discard(z);
  return a;
}

}  // namespace zip_reference
