// libzip driven through sources of the file layer.
//
// libzip copies an entry it is not asked to change as its compressed bytes
// and writes its local header and directory entry again from what it read
// (times, extra fields, comment and order kept); Write asks for the whole
// archive only when something changed.
#include "archive/Zip.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Zip {

namespace {

constexpr std::size_t bufferBytes = std::size_t{1} << 20;

// What a source of libzip reads (bytes [start, start + length) of a File)
// and, for the archive itself, where it writes (a File from position 0).
struct Source {
  Files::File* file = nullptr;
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  std::uint64_t position = 0;
  std::vector<std::uint8_t> ahead;  // read ahead from aheadAt: libzip reads a few KiB at a time
  std::uint64_t aheadAt = 0;
  Files::File* target = nullptr;
  std::uint64_t writePosition = 0;
  std::uint64_t written = 0;        // the end of what was written
  std::vector<std::uint8_t> pending;  // writes not yet made, from pendingAt
  std::uint64_t pendingAt = 0;
  zip_error_t error{};
};

bool Flush(Source& s) {
  for (std::size_t done = 0; done < s.pending.size();) {
    const std::size_t n = std::min(s.pending.size() - done, Files::maxRawTransfer);
    Files::WriteAt(*s.target, s.pendingAt + done, std::span<const std::uint8_t>(s.pending.data() + done, n));
    if (s.target->status != Files::FileStatus::ok) {
      zip_error_set(&s.error, ZIP_ER_WRITE, s.target->sysError);
      return false;
    }
    done += n;
  }
  s.pending.clear();
  return true;
}

zip_int64_t Read(Source& s, std::uint8_t* data, std::uint64_t size) {
  const std::uint64_t n = std::min(size, s.length - std::min(s.position, s.length));
  std::uint64_t done = 0;
  while (done < n) {
    const std::uint64_t at = s.position + done;
    if (at < s.aheadAt || at >= s.aheadAt + s.ahead.size()) {
      s.ahead.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bufferBytes, s.length - at)));
      s.aheadAt = at;
      if (!Files::ReadFully(*s.file, s.start + at, s.ahead)) {
        s.ahead.clear();
        zip_error_set(&s.error, ZIP_ER_READ, s.file->sysError);
        return -1;
      }
    }
    const std::uint64_t from = at - s.aheadAt;
    const std::uint64_t k = std::min<std::uint64_t>(n - done, s.ahead.size() - from);
    std::memcpy(data + done, s.ahead.data() + from, static_cast<std::size_t>(k));
    done += k;
  }
  s.position += n;
  return static_cast<zip_int64_t>(n);
}

zip_int64_t Write(Source& s, const std::uint8_t* data, std::uint64_t size) {
  if (!s.pending.empty() && s.writePosition != s.pendingAt + s.pending.size() && !Flush(s)) return -1;
  if (s.pending.empty()) s.pendingAt = s.writePosition;
  s.pending.insert(s.pending.end(), data, data + size);
  s.writePosition += size;
  s.written = std::max(s.written, s.writePosition);
  if (s.pending.size() >= bufferBytes && !Flush(s)) return -1;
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
      s.writePosition = s.written = 0;
      s.pending.clear();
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
      return Flush(s) ? 0 : -1;
    case ZIP_SOURCE_ROLLBACK_WRITE:
      s.pending.clear();
      return 0;
    case ZIP_SOURCE_REMOVE:
      return 0;  // an empty result is still written as an archive by the caller's rules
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

bool Archive::Open(Files::File& original, std::uint64_t size, Files::File* target, std::string& problem) {
  zip_error_t error;
  zip_error_init(&error);
  Source* s = new Source;
  s->file = &original;
  s->length = size;
  s->target = target;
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

bool Archive::Replace(std::uint64_t index, Files::File& from, std::uint64_t start, std::uint64_t length,
                      std::string& problem) {
  zip_stat_t st;
  if (zip_stat_index(state->archive, index, 0, &st) != 0) {
    problem = Said(zip_get_error(state->archive));
    return false;
  }
  Source* s = new Source;
  s->file = &from;
  s->start = start;
  s->length = length;
  zip_source_t* source = Make(s, zip_get_error(state->archive));
  if (source == nullptr) {
    problem = Said(zip_get_error(state->archive));
    return false;
  }
  if (zip_file_replace(state->archive, index, source, 0) != 0) {
    zip_source_free(source);
    problem = Said(zip_get_error(state->archive));
    return false;
  }
  const zip_int32_t method = st.comp_method == ZIP_CM_STORE ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  if (zip_set_file_compression(state->archive, index, method, 0) != 0 ||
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
