// SPDX-License-Identifier: GPL-2.0-or-later
// File access, the part every system shares: the list of live channels and
// the common test, the 256-byte buffer of the buffered transfers, and the
// operations made of the system's two transfers (ReadOnce, WriteOnce).
#include "Files.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "FileReasons.h"
#include "FilesInternal.h"
#include "Storage.h"

namespace Files {

using namespace Internal;

namespace {

constexpr std::uint16_t markerWordA = 0x7F1E;
constexpr std::uint16_t markerWordB = 0xC4A9;

using Characters::carriageReturn;
using Characters::ctrlZ;
using Characters::lineFeed;

bool started = false;

// Every channel this layer made and has not released. The common test looks a
// reference up here before it reads the channel, so a stray or stale
// reference is never followed.
FileChannel* liveChannels = nullptr;

std::size_t Clamp(std::size_t n) { return n < maxRawTransfer ? n : maxRawTransfer; }

}  // namespace

namespace Internal {

void Refuse(File& f, int error) {
  f.status = StatusOfError(error);
  f.sysError = error;
}

void Succeed(File& f) {
  f.status = FileStatus::ok;
  f.sysError = 0;
}

bool IsLive(const FileChannel* c) {
  if (c == nullptr) return false;
  for (const FileChannel* p = liveChannels; p != nullptr; p = p->next)
    if (p == c) return p->markerA == markerWordA && p->markerB == markerWordB;
  return false;
}

// The common test: a File whose channel is not one of this layer's is not open.
bool CheckOpen(File& f) {
  if (IsLive(f.channel)) return true;
  f.status = FileStatus::notOpen;
  f.sysError = 0;
  return false;
}

FileChannel* Enlist(File& f, std::size_t size, bool created) {
  auto* c = static_cast<FileChannel*>(Storage::Allocate(size));
  c->markerA = markerWordA;
  c->mode = ChannelMode::none;
  c->buffer = nullptr;
  c->bufPos = 0;
  c->bufCount = 0;
  c->next = liveChannels;
  c->markerB = markerWordB;
  liveChannels = c;
  f.channel = c;
  f.endReached = created;
  f.created = created;
  Succeed(f);
  return c;
}

void Unlist(const File& f) {
  const FileChannel* c = f.channel;
  for (FileChannel** p = &liveChannels; *p != nullptr; p = &(*p)->next) {
    if (*p == c) {
      *p = c->next;
      break;
    }
  }
}

void Discard(File& f) {
  FileChannel* c = f.channel;
  if (c->buffer != nullptr) Storage::Release(c->buffer);
  c->markerA = 0;
  c->markerB = 0;
  Storage::Release(c);
  f.channel = nullptr;
}

// Writes out the first bufPos bytes of a writing buffer. The bytes a short
// write took leave the buffer, so that no byte reaches the file twice when the
// rest is written later. Returns whether the buffer is now empty.
bool Flush(File& f) {
  FileChannel* c = f.channel;
  WriteOnce(f, c->buffer, c->bufPos);
  if (f.status == FileStatus::shortWrite && f.moved > 0) {
    std::memmove(c->buffer, c->buffer + f.moved, c->bufPos - f.moved);
    c->bufPos = static_cast<std::uint16_t>(c->bufPos - f.moved);
  }
  if (f.status != FileStatus::ok) return false;
  c->bufPos = 0;
  return true;
}

bool StartCopy(File& from, File& to, std::uint64_t position, std::uint64_t length, std::uint64_t& copied) {
  copied = 0;
  if (!CheckOpen(from)) return false;
  if (!CheckOpen(to)) return false;
  if (position > static_cast<std::uint64_t>(INT64_MAX) || length > static_cast<std::uint64_t>(INT64_MAX) - position) {
    Refuse(to, EINVAL);
    return false;
  }
  return true;
}

}  // namespace Internal

namespace {

// The mode test of the buffered operations; a first use obtains the buffer.
bool FixMode(File& f, ChannelMode wanted) {
  FileChannel* c = f.channel;
  if (c->mode != ChannelMode::none && c->mode != wanted) {
    f.status = FileStatus::wrongUse;
    f.sysError = 0;
    return false;
  }
  if (c->buffer == nullptr) c->buffer = static_cast<std::uint8_t*>(Storage::Allocate(bufferSize));
  c->mode = wanted;
  return true;
}

// Succeeds when at least one byte came. An empty refill sets the end flag; a
// refused one changes neither the buffer state nor the end flag.
bool Refill(File& f) {
  FileChannel* c = f.channel;
  long got = ReadOnce(f, c->buffer, bufferSize);
  if (got < 0) return false;
  c->bufCount = static_cast<std::uint16_t>(got);
  c->bufPos = 0;
  f.endReached = got == 0;
  return got > 0;
}

// Reading starts with the mode test and refuses a read past the end.
bool StartReading(File& f) {
  if (!CheckOpen(f) || !FixMode(f, ChannelMode::reading)) return false;
  if (f.endReached) {
    f.status = FileStatus::wrongUse;
    f.sysError = 0;
    return false;
  }
  return true;
}

// Stores one byte, writing the buffer out first when it is full.
bool StoreByte(File& f, std::uint8_t b) {
  FileChannel* c = f.channel;
  if (c->bufPos == bufferSize && !Flush(f)) return false;
  c->buffer[c->bufPos++] = b;
  return true;
}

}  // namespace

void StartUp() {
  if (started) return;
  started = true;
}

void CloseFile(File& f) {
  if (!CheckOpen(f)) return;
  FileChannel* c = f.channel;
  if (c->mode == ChannelMode::writing && c->bufPos > 0 && !Flush(f)) return;
  int error = Detach(f);
  if (error != 0)
    Refuse(f, error);
  else
    Succeed(f);
}

bool AtEnd(const File& f) { return f.endReached; }

void ReadRaw(File& f, std::span<std::uint8_t> data) {
  if (!CheckOpen(f)) return;
  std::size_t n = Clamp(data.size());
  long got = ReadOnce(f, data.data(), n);
  if (got >= 0 && static_cast<std::size_t>(got) < n) f.endReached = true;
}

void WriteRaw(File& f, std::span<const std::uint8_t> data) {
  if (!CheckOpen(f)) return;
  WriteOnce(f, data.data(), Clamp(data.size()));
}

void ReadAt(File& f, std::uint64_t position, std::span<std::uint8_t> data) {
  if (!CheckOpen(f)) return;
  if (position > static_cast<std::uint64_t>(INT64_MAX)) {
    Refuse(f, EINVAL);
    return;
  }
  ReadOnce(f, data.data(), Clamp(data.size()), static_cast<std::int64_t>(position));
}

void WriteAt(File& f, std::uint64_t position, std::span<const std::uint8_t> data) {
  if (!CheckOpen(f)) return;
  if (position > static_cast<std::uint64_t>(INT64_MAX)) {
    Refuse(f, EINVAL);
    return;
  }
  WriteOnce(f, data.data(), Clamp(data.size()), static_cast<std::int64_t>(position));
}

namespace {

// Positioned reads until `data` is full, the file ends (FALSE, status ok)
// or a read fails (FALSE, f's status says why); f is known to be open.
bool ReadAllAt(File& f, std::uint64_t position, std::span<std::uint8_t> data) {
  for (std::size_t done = 0; done < data.size(); done += f.moved) {
    if (position + done > static_cast<std::uint64_t>(INT64_MAX)) {
      Refuse(f, EINVAL);
      return false;
    }
    if (ReadOnce(f, data.data() + done, Clamp(data.size() - done), static_cast<std::int64_t>(position + done)) < 0 ||
        f.moved == 0)
      return false;
  }
  return true;
}

}  // namespace

bool ReadShared(const File& f, std::uint64_t position, std::span<std::uint8_t> data, FileStatus& status, int& sysError) {
  // A copy of the record reads through the same handle: no other thread
  // sees its outcome, and the list of channels, which opening and closing
  // change, is not walked.
  File view = f;
  status = FileStatus::ok;
  sysError = 0;
  if (f.channel == nullptr) return status = FileStatus::notOpen, false;
  Succeed(view);
  const bool full = ReadAllAt(view, position, data);
  status = view.status;
  sysError = view.sysError;
  return full;
}

bool ReadFully(File& f, std::uint64_t position, std::span<std::uint8_t> data) {
  return CheckOpen(f) && ReadAllAt(f, position, data);
}

bool WriteFully(File& f, std::uint64_t position, std::span<const std::uint8_t> data) {
  for (std::size_t done = 0; done < data.size(); done += Clamp(data.size() - done)) {
    WriteAt(f, position + done, data.subspan(done));
    if (f.status != FileStatus::ok) return false;
  }
  return true;
}

void GetWord(File& f, std::uint16_t& w) {
  w = 0;
  if (!StartReading(f)) return;
  FileChannel* c = f.channel;
  if (c->bufPos == c->bufCount && !Refill(f)) return;
  std::uint16_t low = c->buffer[c->bufPos++];
  // A low byte with no high byte after it is dropped: no word is made of it.
  if (c->bufPos == c->bufCount && !Refill(f)) return;
  std::uint16_t high = c->buffer[c->bufPos++];
  w = static_cast<std::uint16_t>(low + 256 * high);
  Succeed(f);
}

void PutWord(File& f, std::uint16_t w) {
  if (!CheckOpen(f) || !FixMode(f, ChannelMode::writing)) return;
  if (!StoreByte(f, static_cast<std::uint8_t>(w & 0xFF))) return;
  if (!StoreByte(f, static_cast<std::uint8_t>(w >> 8))) {
    // A refused word stores none of its bytes, so the caller may put it again.
    --f.channel->bufPos;
    return;
  }
  Succeed(f);
}

void GetChar(File& f, char& ch) {
  ch = '\0';
  if (!StartReading(f)) return;
  FileChannel* c = f.channel;
  if (c->bufPos == c->bufCount && !Refill(f)) return;
  ch = static_cast<char>(c->buffer[c->bufPos++]);
  switch (ch) {
    case carriageReturn:
      ch = endOfLine;
      // CR LF is one line end also when the buffer ends between the two.
      if (c->bufPos < c->bufCount || Refill(f))
        if (c->buffer[c->bufPos] == lineFeed) ++c->bufPos;
      // The end that the look-ahead found is reported by the next call.
      f.endReached = false;
      break;
    case lineFeed:
      ch = endOfLine;
      break;
    case ctrlZ:
      ch = '\0';
      f.endReached = true;
      break;
    default:
      break;
  }
  Succeed(f);
}


}  // namespace Files
