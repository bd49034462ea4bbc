// SPDX-License-Identifier: GPL-2.0-or-later
// Zip archives built and read back with libzip, independently of the tool:
// Make writes an archive of entries (stored or deflated, a fixed time, a
// comment), Read gives every entry as stored (its compressed bytes, CRC,
// method, sizes, time) and inflated, after libzip's consistency checks.
#pragma once

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <functional>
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

// An archive too large to hold, entry by entry: its records as libzip reads
// them (with its consistency checks), and an entry's bytes a block at a time.
class Stream {
 public:
  explicit Stream(const std::string& path) {
    int error = 0;
    z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  }
  ~Stream() {
    if (z != nullptr) zip_discard(z);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  bool Opened() const { return z != nullptr; }
  std::uint64_t Count() const { return static_cast<std::uint64_t>(zip_get_num_entries(z, 0)); }
  std::string Comment() const {
    int length = 0;
    const char* c = zip_get_archive_comment(z, &length, ZIP_FL_ENC_RAW);
    return c != nullptr ? std::string(c, static_cast<std::size_t>(length)) : std::string();
  }
  // The entry's record, its bytes left out.
  Entry Record(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, ZIP_FL_ENC_RAW, &st) != 0) return {};
    return {st.name, st.comp_method, st.crc, st.size, st.comp_size, st.mtime, {}, {}, true};
  }
  // Hands the entry's bytes (as stored with `raw`, else inflated, their CRC
  // checked at the end) to `block` in order; false when libzip finds a fault.
  bool Read(std::uint64_t index, bool raw, const std::function<void(const char*, std::size_t)>& block) const {
    zip_file_t* f = zip_fopen_index(z, index, raw ? ZIP_FL_COMPRESSED : 0);
    if (f == nullptr) return false;
    std::vector<char> buffer(std::size_t{1} << 20);
    zip_int64_t n;
    while ((n = zip_fread(f, buffer.data(), buffer.size())) > 0) block(buffer.data(), static_cast<std::size_t>(n));
    zip_fclose(f);
    return n == 0;
  }
  // The entry's bytes whole (for the small ones).
  bool ReadAll(std::uint64_t index, bool raw, Bytes& bytes) const {
    bytes.clear();
    return Read(index, raw, [&](const char* p, std::size_t n) { bytes.append(p, n); });
  }

 private:
  zip_t* z = nullptr;
};

}  // namespace zip_reference
