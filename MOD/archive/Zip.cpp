// SPDX-License-Identifier: GPL-2.0-or-later
// libzip driven through sources of the file layer.
//
// libzip copies an entry it is not asked to change as its compressed bytes
// and writes its local header and directory entry again from what it read
// (times, extra fields, comment and order kept); Write asks for the whole
// archive only when something changed.
#include "archive/Zip.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <vector>

#include "Ranges.h"

namespace Zip {

namespace {

constexpr std::size_t bufferBytes = std::size_t{1} << 20;

// What a source of libzip reads (bytes [start, start + length) of a File)
// and, for the archive itself, where it writes (a File from position 0).
//
// While libzip writes the archive, it copies an unchanged entry's stored
// data by reading it from this source and writing the same buffer back at
// once. Such a read, one that starts where an entry's data starts or goes
// on where the last one ended inside it, is not made: the write that hands
// back the same buffer becomes a copy inside the system, and copies that
// follow each other are made as one. Anything else between the two ends
// the write with an error, so that no buffer left unread is ever written.
// The local headers libzip writes again between the entries' data join the
// copy where they are the original's bytes.
struct Source {
  Files::File* file = nullptr;
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  std::uint64_t position = 0;
  std::vector<std::uint8_t> near;     // small reads are served from a block read here, from nearAt
  std::uint64_t nearAt = 0;
  Files::File* target = nullptr;
  std::uint64_t targetStart = 0;      // where position 0 of what libzip writes lies in the target
  std::uint64_t writePosition = 0;
  std::uint64_t written = 0;          // the end of what was written
  std::vector<std::uint8_t> pending;  // writes not yet made, from pendingAt
  std::uint64_t pendingAt = 0;
  const std::vector<Directory::Data>* data = nullptr;  // where the entries' stored data lies
  bool writing = false;
  const std::uint8_t* unread = nullptr;  // the buffer of a read not made, waiting for its write
  std::uint64_t unreadFrom = 0, unreadSize = 0;
  std::uint64_t dataNext = 0, dataEnd = 0;  // the entry data being copied: where the next read goes on
  std::uint64_t copyFrom = 0, copyTo = 0, copySize = 0;  // the copy being gathered
  // Bytes deflated already: their inflated size and CRC, which libzip takes
  // as they are instead of compressing the bytes again.
  bool deflated = false;
  std::uint64_t plainSize = 0;
  std::uint32_t crc = 0;
  zip_error_t error{};
};

bool Fault(Source& s, int code, int system = 0) {
  zip_error_set(&s.error, code, system);
  return false;
}

bool FlushCopy(Source& s) {
  if (s.copySize == 0) return true;
  std::uint64_t copied = 0;
  Files::CopyBetween(*s.file, s.start + s.copyFrom, *s.target, s.targetStart + s.copyTo, s.copySize, copied);
  if (s.target->status != Files::FileStatus::ok) return Fault(s, ZIP_ER_WRITE, s.target->sysError);
  if (s.file->status != Files::FileStatus::ok || copied != s.copySize) return Fault(s, ZIP_ER_READ, s.file->sysError);
  s.copySize = 0;
  return true;
}

bool FlushWrites(Source& s) {
  for (std::size_t done = 0; done < s.pending.size();) {
    const std::size_t n = std::min(s.pending.size() - done, Files::maxRawTransfer);
    Files::WriteAt(*s.target, s.targetStart + s.pendingAt + done, std::span<const std::uint8_t>(s.pending.data() + done, n));
    if (s.target->status != Files::FileStatus::ok) return Fault(s, ZIP_ER_WRITE, s.target->sysError);
    done += n;
  }
  s.pending.clear();
  return true;
}

bool Flush(Source& s) { return FlushCopy(s) && FlushWrites(s); }

// Whether a read of n bytes at `at` is the copy of an entry's stored data.
bool CopiesData(Source& s, std::uint64_t at, std::uint64_t n) {
  if (!s.writing || s.data == nullptr || n == 0) return false;
  if (at != s.dataNext || at >= s.dataEnd) {
    auto it = std::lower_bound(s.data->begin(), s.data->end(), at,
                               [](const Directory::Data& d, std::uint64_t p) { return d.start < p; });
    if (it == s.data->end() || it->start != at) return false;
    s.dataEnd = it->end;
  }
  return n <= s.dataEnd - at;
}

constexpr std::size_t smallRead = 4096, nearBytes = 8192;

// Bytes [at, at + n) of the source: a small read (a local header, an extra
// field) from the block around it, which serves the headers that follow.
bool ReadNear(Source& s, std::uint64_t at, std::uint8_t* data, std::size_t n) {
  if (n > smallRead) return Files::ReadFully(*s.file, s.start + at, std::span<std::uint8_t>(data, n));
  if (at < s.nearAt || at + n > s.nearAt + s.near.size()) {
    s.near.resize(static_cast<std::size_t>(std::min<std::uint64_t>(nearBytes, s.length - at)));
    s.nearAt = at;
    if (!Files::ReadFully(*s.file, s.start + at, s.near)) {
      s.near.clear();
      return false;
    }
  }
  std::copy_n(s.near.begin() + static_cast<std::ptrdiff_t>(at - s.nearAt), n, data);
  return true;
}

zip_int64_t Read(Source& s, std::uint8_t* data, std::uint64_t size) {
  if (s.unread != nullptr) return Fault(s, ZIP_ER_INTERNAL), -1;
  const std::uint64_t n = std::min(size, s.length - std::min(s.position, s.length));
  if (CopiesData(s, s.position, n)) {
    s.unread = data;
    s.unreadFrom = s.position;
    s.unreadSize = n;
    s.dataNext = s.position + n;
  } else if (n > 0 && !ReadNear(s, s.position, data, static_cast<std::size_t>(n))) {
    return Fault(s, ZIP_ER_READ, s.file->sysError), -1;
  }
  s.position += n;
  return static_cast<zip_int64_t>(n);
}

// Whether a small write that goes on where the copy being gathered ends
// holds the original's bytes that follow the copied ones: the local header
// of the next unchanged entry, written as it was. The copy then takes it too,
// so that a run of unchanged entries is one copy.
bool SameAsOriginal(Source& s, const std::uint8_t* data, std::uint64_t size) {
  std::array<std::uint8_t, 4096> original;
  if (s.copySize == 0 || size > original.size() || s.writePosition != s.copyTo + s.copySize) return false;
  const std::uint64_t at = s.copyFrom + s.copySize;
  if (size > s.length - std::min(at, s.length)) return false;
  return ReadNear(s, at, original.data(), static_cast<std::size_t>(size)) &&
         std::equal(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(size), data);
}

zip_int64_t Write(Source& s, const std::uint8_t* data, std::uint64_t size) {
  if (s.unread != nullptr) {
    if (data != s.unread || size != s.unreadSize) return Fault(s, ZIP_ER_INTERNAL), -1;
    s.unread = nullptr;
    if (s.copySize > 0 && (s.copyFrom + s.copySize != s.unreadFrom || s.copyTo + s.copySize != s.writePosition) &&
        !FlushCopy(s))
      return -1;
    if (!FlushWrites(s)) return -1;
    if (s.copySize == 0) {
      s.copyFrom = s.unreadFrom;
      s.copyTo = s.writePosition;
    }
    s.copySize += size;
  } else if (SameAsOriginal(s, data, size)) {
    s.copySize += size;
  } else {
    if (!FlushCopy(s)) return -1;
    if (!s.pending.empty() && s.writePosition != s.pendingAt + s.pending.size() && !FlushWrites(s)) return -1;
    if (s.pending.empty()) s.pendingAt = s.writePosition;
    s.pending.insert(s.pending.end(), data, data + size);
    if (s.pending.size() >= bufferBytes && !FlushWrites(s)) return -1;
  }
  s.writePosition += size;
  s.written = std::max(s.written, s.writePosition);
  return static_cast<zip_int64_t>(size);
}

zip_int64_t Seek(Source& s, std::uint64_t& position, std::uint64_t end, void* data, std::uint64_t length) {
  const zip_int64_t to = zip_source_seek_compute_offset(position, end, data, length, &s.error);
  if (to < 0) return -1;
  position = static_cast<std::uint64_t>(to);
  return 0;
}

zip_int64_t Callback(void* context, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  Source& s = *static_cast<Source*>(context);
  // A read not made is written back at once, or the write fails.
  if (s.unread != nullptr && command != ZIP_SOURCE_WRITE && command != ZIP_SOURCE_ERROR && command != ZIP_SOURCE_FREE) {
    s.unread = nullptr;
    s.writing = false;
    return Fault(s, ZIP_ER_INTERNAL), -1;
  }
  switch (command) {
    case ZIP_SOURCE_OPEN:
      s.position = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return Read(s, static_cast<std::uint8_t*>(data), length);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &s.error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = s.length;
      st->valid |= ZIP_STAT_SIZE;
      if (s.deflated) {
        st->comp_size = s.length;
        st->size = s.plainSize;
        st->crc = s.crc;
        st->comp_method = ZIP_CM_DEFLATE;
        st->valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
      }
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s.error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s.error);
      delete &s;
      return 0;
    case ZIP_SOURCE_SEEK:
      return Seek(s, s.position, s.length, data, length);
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s.position);
    case ZIP_SOURCE_SUPPORTS:
      return s.target != nullptr ? ZIP_SOURCE_SUPPORTS_WRITABLE : ZIP_SOURCE_SUPPORTS_SEEKABLE;
    case ZIP_SOURCE_BEGIN_WRITE:
      s.writePosition = s.written = s.copySize = 0;
      s.pending.clear();
      s.writing = true;
      return 0;
    case ZIP_SOURCE_WRITE:
      return Write(s, static_cast<const std::uint8_t*>(data), length);
    case ZIP_SOURCE_SEEK_WRITE:
      if (!Flush(s)) return -1;
      return Seek(s, s.writePosition, s.written, data, length);
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(s.writePosition);
    case ZIP_SOURCE_COMMIT_WRITE:
      // The file layer's replacement puts the result in place, after the run's checks.
      s.writing = false;
      return Flush(s) ? 0 : -1;
    case ZIP_SOURCE_ROLLBACK_WRITE:
      s.writing = false;
      s.pending.clear();
      s.copySize = 0;
      return 0;
    case ZIP_SOURCE_REMOVE:
      return 0;  // an archive left with no entry is still written, by the caller's rules
    default:
      zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_source_t* Make(Source* s, zip_error_t* error) {
  zip_error_init(&s->error);
  zip_source_t* source = zip_source_function_create(Callback, s, error);
  if (source == nullptr) {
    zip_error_fini(&s->error);
    delete s;
  }
  return source;
}

std::string Said(zip_error_t* error) { return zip_error_strerror(error); }

}  // namespace

struct State {
  zip_t* archive = nullptr;
};

Archive::Archive() : state(std::make_unique<State>()) {}

Archive::~Archive() {
  if (state->archive != nullptr) zip_discard(state->archive);
}

bool Archive::Open(Files::File& original, std::uint64_t size, Files::File* target,
                   const std::vector<Directory::Data>* data, std::string& problem) {
  zip_error_t error;
  zip_error_init(&error);
  Source* s = new Source;
  s->file = &original;
  s->length = size;
  s->target = target;
  s->data = data;
  zip_source_t* source = Make(s, &error);
  if (source != nullptr) {
    state->archive = zip_open_from_source(source, 0, &error);
    if (state->archive == nullptr) zip_source_free(source);
  }
  if (state->archive == nullptr) problem = Said(&error);
  zip_error_fini(&error);
  return state->archive != nullptr;
}

std::uint64_t Archive::Count() const {
  const zip_int64_t n = zip_get_num_entries(state->archive, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Info Archive::Entry(std::uint64_t index) const {
  Info info;
  zip_stat_t st;
  if (zip_stat_index(state->archive, index, ZIP_FL_ENC_RAW, &st) != 0) return info;
  if ((st.valid & ZIP_STAT_NAME) != 0) info.name = st.name;
  info.size = st.size;
  info.packed = st.comp_size;
  info.method = st.comp_method;
  info.readable = zip_compression_method_supported(st.comp_method, 0) != 0;
  return info;
}

bool Archive::Inflate(std::uint64_t index, Files::File& into, std::uint64_t& got, std::string& problem) {
  got = 0;
  zip_stat_t st;
  if (zip_stat_index(state->archive, index, 0, &st) != 0) {
    problem = Said(zip_get_error(state->archive));
    return false;
  }
  zip_file_t* f = zip_fopen_index(state->archive, index, 0);
  if (f == nullptr) {
    problem = Said(zip_get_error(state->archive));
    return false;
  }
  std::vector<std::uint8_t> block(Files::maxRawTransfer);
  bool ok = true;
  while (true) {
    const zip_int64_t n = zip_fread(f, block.data(), block.size());
    if (n < 0) {
      problem = Said(zip_file_get_error(f));
      ok = false;
      break;
    }
    if (n == 0) break;
    // More than the declared size is a lie, and reading on would let a bomb run.
    if (static_cast<std::uint64_t>(n) > st.size - got) {
      problem = "it inflates to more than its declared " + std::to_string(st.size) + " bytes";
      ok = false;
      break;
    }
    Files::WriteAt(into, got, std::span<const std::uint8_t>(block.data(), static_cast<std::size_t>(n)));
    if (into.status != Files::FileStatus::ok) {
      problem = Files::ReasonText(into);
      ok = false;
      break;
    }
    got += static_cast<std::uint64_t>(n);
  }
  zip_fclose(f);
  if (ok && got != st.size) {
    problem = "it inflates to " + std::to_string(got) + " bytes, not its declared " + std::to_string(st.size);
    ok = false;
  }
  return ok;
}

bool Archive::Rename(std::uint64_t index, std::string_view name, std::string& problem) {
  const std::string text(name);
  if (zip_file_rename(state->archive, index, text.c_str(), ZIP_FL_ENC_RAW) == 0) return true;
  problem = Said(zip_get_error(state->archive));
  return false;
}

namespace {

// The level new data is deflated at: zlib's own default, whose output is
// within a percent of the best level's at a fraction of its time.
constexpr zip_uint32_t deflateLevel = 6;

zip_source_t* RegionSource(Files::File& file, std::uint64_t start, std::uint64_t length, zip_error_t* error) {
  Source* s = new Source;
  s->file = &file;
  s->start = start;
  s->length = length;
  return Make(s, error);
}

// Deflates bytes [start, start + length) of `from` into an archive of one
// entry that libzip writes to `into` at `at`: where its deflated data lies
// there, with the size and CRC of the bytes. `at` moves past the archive.
bool Deflate(Files::File& from, std::uint64_t start, std::uint64_t length, Files::File& into, std::uint64_t& at,
             std::uint64_t& dataAt, zip_stat_t& st, std::string& problem) {
  zip_error_t error;
  zip_error_init(&error);
  Source* s = new Source;
  s->file = &into;
  s->target = &into;
  s->targetStart = at;
  zip_source_t* archiveSource = Make(s, &error);
  zip_t* one = archiveSource == nullptr ? nullptr : zip_open_from_source(archiveSource, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (one == nullptr) {
    if (archiveSource != nullptr) zip_source_free(archiveSource);
    problem = Said(&error);
    zip_error_fini(&error);
    return false;
  }
  zip_error_fini(&error);
  zip_source_keep(archiveSource);  // read back below, once libzip has written it
  zip_source_t* data = RegionSource(from, start, length, zip_get_error(one));
  bool ok = data != nullptr && zip_file_add(one, "-", data, ZIP_FL_ENC_RAW) == 0;
  if (!ok && data != nullptr) zip_source_free(data);
  ok = ok && zip_set_file_compression(one, 0, ZIP_CM_DEFLATE, deflateLevel) == 0;
  if (ok && zip_close(one) == 0) {
    one = nullptr;
  } else {
    problem = Said(zip_get_error(one));
    zip_discard(one);
    zip_source_free(archiveSource);
    return false;
  }
  const std::uint64_t size = s->written;
  zip_source_free(archiveSource);
  // Read back: the entry's sizes and CRC from its directory, where its data starts from its local header.
  s = new Source;
  s->file = &into;
  s->start = at;
  s->length = size;
  zip_error_init(&error);
  zip_source_t* readSource = Make(s, &error);
  zip_t* back = readSource == nullptr ? nullptr : zip_open_from_source(readSource, ZIP_RDONLY, &error);
  std::array<std::uint8_t, 30> local{};
  ok = back != nullptr && zip_stat_index(back, 0, 0, &st) == 0 && Files::ReadFully(into, at, local);
  if (back != nullptr) zip_discard(back);
  else if (readSource != nullptr) zip_source_free(readSource);
  if (!ok) {
    problem = into.status != Files::FileStatus::ok ? Files::ReasonText(into) : Said(&error);
    zip_error_fini(&error);
    return false;
  }
  zip_error_fini(&error);
  dataAt = at + local.size() + (local[26] | (local[27] << 8)) + (local[28] | (local[29] << 8));
  at += size;
  return true;
}

}  // namespace

bool Archive::Replace(std::uint64_t index, Files::File& from, std::uint64_t start, std::uint64_t length,
                      std::uint64_t& end, std::string& problem) {
  zip_stat_t st;
  if (zip_stat_index(state->archive, index, 0, &st) != 0) {
    problem = Said(zip_get_error(state->archive));
    return false;
  }
  zip_source_t* source = nullptr;
  if (st.comp_method == ZIP_CM_STORE) {
    source = RegionSource(from, start, length, zip_get_error(state->archive));
  } else {
    // libzip would deflate at its best level, many times slower for a percent.
    std::uint64_t dataAt = 0;
    zip_stat_t packed;
    if (!Deflate(from, start, length, from, end, dataAt, packed, problem)) return false;
    Source* s = new Source;
    s->file = &from;
    s->start = dataAt;
    s->length = packed.comp_size;
    s->deflated = true;
    s->plainSize = packed.size;
    s->crc = packed.crc;
    source = Make(s, zip_get_error(state->archive));
  }
  if (source == nullptr) {
    problem = Said(zip_get_error(state->archive));
    return false;
  }
  if (zip_file_replace(state->archive, index, source, 0) != 0) {
    zip_source_free(source);
    problem = Said(zip_get_error(state->archive));
    return false;
  }
  if ((st.comp_method == ZIP_CM_STORE && zip_set_file_compression(state->archive, index, ZIP_CM_STORE, 0) != 0) ||
      zip_file_set_mtime(state->archive, index, st.mtime, 0) != 0) {
    problem = Said(zip_get_error(state->archive));
    return false;
  }
  return true;
}

bool Archive::Write(std::string& problem) {
  if (zip_close(state->archive) == 0) {
    state->archive = nullptr;
    return true;
  }
  problem = Said(zip_get_error(state->archive));
  return false;
}

}  // namespace Zip
