// SPDX-License-Identifier: GPL-2.0-or-later
// Zip archives read and written field by field; zlib inflates and deflates.
#include "archive/Zip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <vector>

#include "Ranges.h"

namespace Zip {

namespace {

// Reads a zip archive's entries and writes a changed copy of it. Names and records come from the
// central directory a block at a time, and Unpack inflates or copies an entry's stored bytes while
// checking its sizes and CRC. Changes are only noted until Write: new names in one map, places of
// new data in another, so the original is left as it is and data given for an entry must stay
// readable. Write then goes through the entries in directory order, copies or rebuilds each and
// remembers its new offset, and after them puts the central directory and the end records that
// point back to those offsets.
constexpr std::size_t bufferBytes = std::size_t{1} << 20;
constexpr std::size_t localSize = 30;
// The tests against this use >=, because a real value of exactly 0xFFFFFFFF could not be told from
// the marker and has to go into the extra field too.
constexpr std::uint64_t more = 0xFFFFFFFFu;  // a 32-bit field whose value is in the zip64 extra field
constexpr std::uint16_t zip64Version = 45;
constexpr std::uint16_t stored = 0, deflated = 8;
// zlib's own default level: its output is within a percent of the best
// level's at a fraction of its time, and the same bytes give the same output.
constexpr int deflateLevel = 1;
// A copy inside the system runs fastest where its bytes keep their place in
// a page of the file: a run of unchanged entries at least this long after a
// rewritten header is kept at its offset modulo a page, the header padded
// with an extra field that readers skip (the one aligning tools use).
constexpr std::uint64_t pageBytes = 4096, alignedRun = std::uint64_t{256} << 10;
constexpr std::uint16_t alignmentExtra = 0xD935;

// Fields are put together byte by byte, low byte first, so neither the host's byte order nor the
// alignment of `p` matters.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void Put16(std::vector<std::uint8_t>& out, std::uint64_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint64_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, (v >> 16) & 0xFFFF);
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  Put32(out, v & 0xFFFFFFFFu);
  Put32(out, v >> 32);
}
// The Set functions overwrite a field inside a header that already stands in memory, where the Put
// functions append. Higher bits of `v` are dropped, so the caller checks the range first.
void Set16(std::uint8_t* p, std::uint64_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Set32(std::uint8_t* p, std::uint64_t v) {
  Set16(p, v & 0xFFFF);
  Set16(p + 2, (v >> 16) & 0xFFFF);
}

// Appends an extra field without its zip64 values, which the writer puts anew.
void AppendWithoutZip64(std::vector<std::uint8_t>& out, const std::uint8_t* x, std::size_t size) {
  // An extra field is a 2-byte id, a 2-byte length and that many bytes. With a zip64 field of 16
  // bytes and then one of 5, the first step moves `at` to 20 without copying, and the second
  // copies 9 bytes.
  std::size_t at = 0;
  while (size - at >= 4) {
    const std::size_t length = Le16(x + at + 2);
    // A length that runs past the end stops the walk before `at` moves, so `size - at` cannot wrap
    // below zero; the rest is copied as a tail.
    if (size - at - 4 < length) break;
    if (Le16(x + at) != Directory::zip64Extra) out.insert(out.end(), x + at, x + at + 4 + length);
    at += 4 + length;
  }
  out.insert(out.end(), x + at, x + size);  // a tail that is no whole field stays as it was
}

// Appends the zip64 extra field for the values that need it (all of them
// with `all`); false when none does.
bool AppendZip64(std::vector<std::uint8_t>& out, std::initializer_list<std::uint64_t> values, bool all) {
  // The values are counted first because the field's length stands before them. For a plain size
  // of 100, a packed size of 90 and an offset of 0x100000000, without `all`, the count is 1: the
  // field is 12 bytes long and holds the offset alone.
  std::size_t count = 0;
  for (std::uint64_t v : values) count += all || v >= more ? 1 : 0;
  if (count == 0) return false;
  Put16(out, Directory::zip64Extra);
  Put16(out, 8 * count);
  for (std::uint64_t v : values)
    if (all || v >= more) Put64(out, v);
  return true;
}

// What Write puts into the target: bytes of its own, gathered, and copies
// of other files' bytes made inside the system, the copies that follow
// each other made as one.
struct Output {
  // At any time at most one of `pending` and the gathered copy holds something: Bytes flushes the
  // copy first and Copy flushes the bytes first. Both end at `at`, which is how each finds its
  // place in the target, and that would fail if both were waiting.
  Files::File& target;
  std::uint64_t at = 0;                    // the end of what was put
  std::vector<std::uint8_t> pending;       // bytes not yet written, up to `at`
  Files::File* copyFrom = nullptr;
  std::uint64_t copyStart = 0, copySize = 0;  // the copy being gathered, which ends at `at`
  Files::File* failed = nullptr;           // the File whose status tells a failure

  bool FlushCopy() {
    if (copySize == 0) return true;
    std::uint64_t copied = 0;
    // `at` already counts the gathered copy, so its place in the target begins `copySize` before
    // it.
    Files::CopyBetween(*copyFrom, copyStart, target, at - copySize, copySize, copied);
    if (target.status != Files::FileStatus::ok) return failed = &target, false;
    // A copy that came out short without an error in the target is put down to the source, so that
    // the caller reports the right File.
    if (copyFrom->status != Files::FileStatus::ok || copied != copySize) return failed = copyFrom, false;
    copySize = 0;
    return true;
  }
  bool FlushBytes() {
    if (!Files::WriteFully(target, at - pending.size(), pending)) return failed = &target, false;
    pending.clear();
    return true;
  }
  // Small pieces such as directory records gather here and reach the target once a mebibyte is
  // waiting, or when a copy or Flush comes.
  bool Bytes(std::span<const std::uint8_t> bytes) {
    if (!FlushCopy()) return false;
    pending.insert(pending.end(), bytes.begin(), bytes.end());
    at += bytes.size();
    return pending.size() < bufferBytes || FlushBytes();
  }
  bool Copy(Files::File& from, std::uint64_t start, std::uint64_t size) {
    if (size == 0) return true;
    if (!FlushBytes()) return false;
    // A copy is extended only when it goes on exactly where the last one ended in the same file:
    // [100, 150) and then [150, 400) become one copy of 300 bytes. Anything else writes out the
    // gathered copy first.
    if (copySize > 0 && (copyFrom != &from || copyStart + copySize != start) && !FlushCopy()) return false;
    if (copySize == 0) {
      copyFrom = &from;
      copyStart = start;
    }
    copySize += size;
    at += size;
    return true;
  }
  bool Flush() { return FlushCopy() && FlushBytes(); }
};

}  // namespace

Archive::Archive(Files::File& o, const Directory::Summary& s) : original(o), summary(s) {}

// The pointer given back points into `block` and holds only until the next call, which may read
// another block over it. The members it changes are mutable and have no lock, so one Archive is
// not for several threads at once.
const std::uint8_t* Archive::RecordAt(std::uint64_t index, std::size_t& size) const {
  const std::uint64_t at = summary.places[index].record;
  auto get = [&](std::uint64_t from, std::size_t n) -> const std::uint8_t* {
    // Gives bytes from the block in memory if all `n` lie in it, else reads a new block that
    // begins at `from`. The block holds at least 64 KiB, or `n` bytes if that is more, but ends
    // with the directory at the latest.
    if (from < blockAt || from + n > blockAt + block.size()) {
      block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(summary.directoryEnd - from, std::max<std::size_t>(n, 65536))));
      blockAt = from;
      if (!Files::ReadFully(original, from, block)) {
        // An empty block makes the next call read again instead of taking bytes of a failed read
        // for the directory's.
        block.clear();
        return nullptr;
      }
    }
    return block.data() + (from - blockAt);
  };
  const std::uint8_t* h = get(at, Directory::recordSize);
  if (h == nullptr) return nullptr;
  // The fixed part tells the lengths of the name, the extra field and the comment that follow it,
  // so a record takes two steps: its fixed part, then the whole.
  size = Directory::recordSize + Le16(h + 28) + Le16(h + 30) + Le16(h + 32);
  // The second call may move the block, so `h` is not used after it. A record whose fixed part
  // ends the block is read again from its start, which keeps it in one piece.
  return get(at, size);
}

bool Archive::RecordBytes(std::uint64_t index, std::vector<std::uint8_t>& bytes) const {
  std::size_t size = 0;
  const std::uint8_t* whole = RecordAt(index, size);
  if (whole == nullptr) return false;
  bytes.assign(whole, whole + size);
  return true;
}

// Takes the name straight from the block, without the copy of the record and the parsing that
// Entry does. It is the name in the original, even after Rename.
bool Archive::Name(std::uint64_t index, std::string& name) const {
  std::size_t size = 0;
  const std::uint8_t* whole = RecordAt(index, size);
  if (whole == nullptr) return false;
  name.assign(reinterpret_cast<const char*>(whole + Directory::recordSize), Le16(whole + 28));
  return true;
}

Info Archive::Entry(std::uint64_t index) const {
  Info info;
  // The member's memory is used again for each record, so a walk over many entries does not
  // allocate for it each time.
  std::vector<std::uint8_t>& bytes = record;
  if (!RecordBytes(index, bytes)) return info;
  const Directory::Record r = Directory::Parse(bytes.data(), bytes.data() + Directory::recordSize);
  info.name.assign(reinterpret_cast<const char*>(bytes.data() + Directory::recordSize), r.nameSize);
  info.size = r.plain;
  info.packed = r.packed;
  info.crc = r.crc;
  info.method = r.method;
  info.readable = r.method == stored || r.method == deflated;
  return info;
}

// Read raises `got` only after the sink has returned, so inside the sink it is the offset of the
// block at hand and serves as the write position. When a late check fails, `into` already holds
// the bytes written before.
bool Archive::Inflate(std::uint64_t index, Files::File& into, std::uint64_t& got, std::string& problem) const {
  return Read(
      index,
      [&](std::span<const std::uint8_t> bytes) {
        if (Files::WriteFully(into, got, bytes)) return true;
        problem = Files::ReasonText(into);
        return false;
      },
      got, problem);
}

// The sink is handed the Archive's own buffers, so it must not start another Read or a Replace on
// the same Archive: that would overwrite the block it is looking at.
bool Archive::Read(std::uint64_t index, const Sink& sink, std::uint64_t& got, std::string& problem) const {
  got = 0;
  const Info info = Entry(index);
  // Entry tells a failed read only through the file's status; without this test an empty Info
  // would be unpacked as an empty stored entry and pass.
  if (original.status != Files::FileStatus::ok) return problem = Files::ReasonText(original), false;
  const std::uint64_t data = summary.places[index].data;
  return Unpack(
      info,
      [&](std::uint64_t at, std::span<std::uint8_t> into, std::string& why) {
        if (Files::ReadFully(original, data + at, into)) return true;
        why = Files::ReasonText(original);
        return false;
      },
      sink, buffers, got, problem);
}

// The sink gets blocks before the total size and the CRC can be checked, so a caller has to throw
// away what it took when this returns false.
bool Unpack(const Info& info, const Source& source, const Sink& sink, Buffers& buffers, std::uint64_t& got,
            std::string& problem) {
  got = 0;
  z_stream z{};
  // Negative window bits mean raw deflate, as zip stores it, with no zlib header or checksum
  // around it.
  if (info.method == deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) return problem = "zlib cannot start", false;
  std::vector<std::uint8_t>&in = buffers.in, &out = buffers.out;
  if (in.empty()) in.resize(bufferBytes);
  if (out.empty()) out.resize(bufferBytes);
  std::uint64_t read = 0;
  std::uint32_t crc = 0;
  // An empty stored entry has nothing to read and is complete at once; an empty deflate stream
  // still takes some bytes, so a deflated entry of packed size 0 ends as an error.
  bool ended = info.method == stored && info.packed == 0;
  bool ok = true;
  auto put = [&](const std::uint8_t* bytes, std::size_t n) {
    // More than the declared size is a lie, and reading on would let a bomb run.
    if (n > info.size - got) {
      problem = "it inflates to more than its declared " + std::to_string(info.size) + " bytes";
      return false;
    }
    // `got` never passes `info.size`, which keeps the subtraction above from wrapping. The sink
    // comes before the CRC and the count, so `got` counts only bytes it accepted.
    if (!sink(std::span<const std::uint8_t>(bytes, n))) return false;
    crc = static_cast<std::uint32_t>(crc32(crc, bytes, static_cast<uInt>(n)));
    got += n;
    return true;
  };
  while (ok && !ended && read < info.packed) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), info.packed - read));
    if (!source(read, std::span<std::uint8_t>(in.data(), n), problem)) {
      ok = false;
      break;
    }
    read += n;
    if (info.method == stored) {
      ok = put(in.data(), n);
      ended = read == info.packed;
      continue;
    }
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    // One block of input can fill the output many times over, so inflate is called until the input
    // is used up or the stream ends.
    while (ok && z.avail_in > 0 && !ended) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int r = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR only says that no progress was possible in this call. It is let through here,
      // and counts as damage below only if there was both input left and room for output.
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
        problem = std::string("its deflated data is damaged (") + (z.msg != nullptr ? z.msg : "zlib") + ")";
        ok = false;
        break;
      }
      ok = put(out.data(), out.size() - z.avail_out);
      ended = r == Z_STREAM_END;
      if (r == Z_BUF_ERROR && z.avail_in > 0 && z.avail_out > 0) ok = false, problem = "its deflated data is damaged";
    }
    // The stream ends where its declared compressed size ends, not before.
    if (ok && ended && (z.avail_in > 0 || read < info.packed))
      problem = "its deflated data ends before its declared " + std::to_string(info.packed) + " bytes: a declared size lies",
      ok = false;
  }
  // Output that zlib still holds once the input is all in.
  while (ok && !ended && info.method == deflated && read == info.packed) {
    // If the last input filled the output block exactly, zlib may still have bytes to give and the
    // loop above has already stopped for want of input. Calling on without input fetches them and
    // lets the end of the stream be seen.
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) break;
    ok = put(out.data(), out.size() - z.avail_out);
    ended = r == Z_STREAM_END;
    // Room left over without the end of the stream means that zlib wants more input, and there is
    // none: the stream is longer than its declared size.
    if (r == Z_OK && z.avail_out > 0) break;
  }
  // The loops leave by break rather than return, so that zlib's state is freed on each way out,
  // failures included.
  if (info.method == deflated) inflateEnd(&z);
  if (!ok) return false;
  if (!ended)
    return problem = "its deflated data runs past its declared " + std::to_string(info.packed) + " bytes: a declared size lies",
           false;
  if (got != info.size)
    return problem = "it inflates to " + std::to_string(got) + " bytes, not its declared " + std::to_string(info.size),
           false;
  if (crc != info.crc) return problem = "its bytes do not give its CRC: the archive is damaged", false;
  return true;
}

// Only noted here: Name and Entry go on giving the original name, and Write puts the new one into
// both headers. A second call for the same entry replaces the first.
void Archive::Rename(std::uint64_t index, std::string_view name) { names[index] = std::string(name); }

// `blockBytes` must be above 0, or the loop would not advance, and must fit zlib's 32-bit counts.
// For a stored entry the sink is not called at all; the caller uses the source bytes where they
// lie.
bool Pack(bool deflating, std::uint64_t length, std::size_t blockBytes, const Blocks& blocks, const Sink& sink,
          std::vector<std::uint8_t>& out, std::uint32_t& crc, std::string& problem) {
  crc = 0;
  z_stream z{};
  if (deflating && deflateInit2(&z, deflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return problem = "zlib cannot start", false;
  if (out.empty()) out.resize(bufferBytes);
  bool ok = true;
  // The second half of the condition is for a deflated entry of length 0: it needs one pass with
  // no input so that zlib writes its closing block. A stored one makes no pass and keeps CRC 0.
  for (std::uint64_t done = 0; ok && (done < length || (deflating && done == length));) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, length - done));
    std::span<const std::uint8_t> block;
    if (!blocks(done, n, block, problem)) {
      ok = false;
      break;
    }
    crc = static_cast<std::uint32_t>(crc32(crc, block.data(), static_cast<uInt>(n)));
    done += n;
    if (!deflating) continue;
    // Only the block that reaches `length` is given with Z_FINISH; finishing earlier would end the
    // stream in the middle of the content.
    const bool last = done == length;
    z.next_in = const_cast<std::uint8_t*>(block.data());
    z.avail_in = static_cast<uInt>(n);
    int r = Z_OK;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      r = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      // A Z_BUF_ERROR is no failure here: it comes when the block before filled `out` exactly and
      // nothing was left to give. The sink then gets an empty block, which it must accept.
      if (r == Z_STREAM_ERROR) {
        problem = "zlib cannot deflate it";
        ok = false;
        break;
      }
      if (!sink(std::span<const std::uint8_t>(out.data(), out.size() - z.avail_out))) {
        ok = false;
        break;
      }
    } while (z.avail_out == 0 || (last && r != Z_STREAM_END));
    if (last) break;
  }
  if (deflating) deflateEnd(&z);
  return ok;
}

std::uint64_t PackedMost(std::uint64_t length) {
  // zlib's bound, with its header and check, which raw deflate leaves out.
  if (length > std::numeric_limits<uLong>::max() / 2) return length + (length >> 10) + 64;
  // `uLong` has 32 bits on some platforms, Windows among them, so longer lengths take the estimate
  // above, where neither the cast nor zlib's sum could hold them. 4 GiB, for one, gives 4 MiB and
  // 64 bytes more.
  return compressBound(static_cast<uLong>(length));
}

// Reading and writing go on in the same file, so `end` must not lie before the end of the source
// bytes, or the deflated output could overwrite content not read yet. After a failure `end` may
// have moved, but the entry keeps the data it had.
bool Archive::Replace(std::uint64_t index, Files::File& from, std::uint64_t start, std::uint64_t length,
                      std::uint64_t& end, std::string& problem) {
  const Info info = Entry(index);
  if (original.status != Files::FileStatus::ok) return problem = Files::ReasonText(original), false;
  // Set up for a stored entry, whose new data is the source range itself, packed and plain size
  // alike; the deflated case below puts its own place and packed size over these.
  Fresh f{&from, start, length, length, 0};
  const bool deflating = info.method != stored;
  std::vector<std::uint8_t>&in = buffers.in, &out = buffers.out;
  in.resize(bufferBytes);
  out.resize(bufferBytes);
  // Kept because the sink moves `end` with each block: the packed size is the difference of the
  // two.
  const std::uint64_t at = end;
  const bool packed = Pack(
      deflating, length, in.size(),
      [&](std::uint64_t done, std::size_t n, std::span<const std::uint8_t>& block, std::string& why) {
        block = std::span<const std::uint8_t>(in.data(), n);
        if (Files::ReadFully(from, start + done, std::span<std::uint8_t>(in.data(), n))) return true;
        why = Files::ReasonText(from);
        return false;
      },
      [&](std::span<const std::uint8_t> bytes) {
        if (!Files::WriteFully(from, end, bytes)) return problem = Files::ReasonText(from), false;
        end += bytes.size();
        return true;
      },
      out, f.crc, problem);
  if (!packed) return false;
  if (deflating) {
    f.at = at;
    f.packed = end - at;
  }
  fresh[index] = f;
  return true;
}

// Nothing is checked here, and Write leaves the method field of both headers alone, so the bytes
// have to be in the method the entry already has.
void Archive::Replaced(std::uint64_t index, Files::File& from, std::uint64_t at, std::uint64_t packed,
                       std::uint64_t plain, std::uint32_t crc) {
  fresh[index] = Fresh{&from, at, packed, plain, crc};
}

// Padding makes the next unchanged run start at the same offset modulo 4096 as in the original. It
// depends on all renames and replacements, so it is asked only while Write runs.
std::uint64_t Archive::Padding(std::uint64_t index, std::uint64_t end) const {
  if (index + 1 >= summary.entries) return 0;
  // The unchanged entries up to the next changed one, copied as one run.
  std::uint64_t next = summary.entries;
  if (auto n = names.upper_bound(index); n != names.end()) next = n->first;
  if (auto f = fresh.upper_bound(index); f != fresh.end()) next = std::min(next, f->first);
  const std::uint64_t from = summary.places[index + 1].header;
  const std::uint64_t to = next < summary.entries ? summary.places[next].header : summary.directoryAt;
  // The run is empty if the next entry is itself changed, and `to` can lie before `from` if the
  // directory's order is not the file's; neither is worth padding.
  if (to < from || to - from < alignedRun) return 0;
  // The subtraction may wrap, which does no harm modulo a power of two: with `from` 5000 and `end`
  // 9000 the pad is 96, and 9096 and 5000 both leave 904 modulo 4096.
  const std::uint64_t pad = (from - end) & (pageBytes - 1);
  // An extra field takes at least 4 bytes for its id and length, so a pad of 3 becomes 4099, which
  // lands at the same place in a page.
  return pad == 0 ? 0 : pad < 4 ? pad + pageBytes : pad;
}

// The target is written as the entries are gone through, so after a failure it holds a part of an
// archive and must not be used.
bool Archive::Write(Files::File& target, std::string& problem) {
  Output out{target, 0, {}, nullptr, 0, 0, nullptr};
  std::vector<std::uint64_t> offsets(static_cast<std::size_t>(summary.entries));
  std::vector<std::uint8_t> record, header;
  auto failure = [&](Files::File* f) {
    problem = Files::ReasonText(f != nullptr ? *f : original);
    return false;
  };
  // The entries' local headers and data, in the directory's order.
  for (std::uint64_t i = 0; i < summary.entries; ++i) {
    const Directory::Place& place = summary.places[i];
    // Taken before anything of the entry is put: the directory record below has to point at the
    // start of the local header.
    offsets[i] = out.at;
    const auto name = names.find(i);
    const auto data = fresh.find(i);
    if (name == names.end() && data == fresh.end()) {
      // From the header to `after`, so whatever follows the data within that range comes along.
      // Neighbours that also lie side by side in the original merge into one copy.
      if (!out.Copy(original, place.header, place.after - place.header)) return failure(out.failed);
      continue;
    }
    header.resize(static_cast<std::size_t>(place.data - place.header));
    if (!Files::ReadFully(original, place.header, header)) return failure(&original);
    // The lengths come from the local header itself, since its extra field may differ from the one
    // in the central directory.
    const std::size_t oldName = Le16(header.data() + 26), extraSize = Le16(header.data() + 28);
    std::vector<std::uint8_t> local(header.begin(), header.begin() + localSize);
    std::vector<std::uint8_t> nameBytes(header.begin() + localSize, header.begin() + static_cast<std::ptrdiff_t>(localSize + oldName));
    if (name != names.end()) nameBytes.assign(name->second.begin(), name->second.end());
    std::vector<std::uint8_t> extra(header.begin() + static_cast<std::ptrdiff_t>(localSize + oldName),
                                    header.begin() + static_cast<std::ptrdiff_t>(localSize + oldName + extraSize));
    if (data != fresh.end()) {
      // New data: its own CRC and sizes in the header, no descriptor after it.
      const Fresh& f = data->second;
      const bool big = f.packed >= more || f.plain >= more;
      std::vector<std::uint8_t> kept;
      if (big) {
        // The zip64 field of a local header holds both sizes even if only one is too large, hence
        // `all`, and both 32-bit fields are then set to the marker below.
        AppendZip64(kept, {f.plain, f.packed}, true);
        Set16(local.data() + 4, std::max<std::uint16_t>(Le16(local.data() + 4), zip64Version));
      }
      AppendWithoutZip64(kept, extra.data(), extra.size());
      extra.swap(kept);
      // The flag says that CRC and sizes follow the data. The new data has nothing after it, so a
      // reader that saw the flag would look for them in the next header.
      Set16(local.data() + 6, Le16(local.data() + 6) & ~Directory::descriptorFlag);
      Set32(local.data() + 14, f.crc);
      Set32(local.data() + 18, big ? more : f.packed);
      Set32(local.data() + 22, big ? more : f.plain);
    }
    const std::uint64_t dataSize = data != fresh.end() ? data->second.packed : place.after - place.data;
    // The end of the data can only be foretold once the name and the other extra fields have their
    // final length, so nothing but the padding itself may change the header after this.
    const std::uint64_t pad = Padding(i, out.at + localSize + nameBytes.size() + extra.size() + dataSize);
    // Padding only makes the copy faster, so it is left out where the 16-bit length could not hold
    // it, rather than failing the archive.
    if (pad > 0 && extra.size() + pad <= 0xFFFF) {
      Put16(extra, alignmentExtra);
      // The pad counts the whole field, and 4 of its bytes are the id and the length; the resize
      // fills the rest with zeros.
      Put16(extra, pad - 4);
      extra.resize(extra.size() + static_cast<std::size_t>(pad - 4));
    }
    if (nameBytes.size() > 0xFFFF || extra.size() > 0xFFFF) return problem = "an entry's header grows too long", false;
    Set16(local.data() + 26, nameBytes.size());
    Set16(local.data() + 28, extra.size());
    local.insert(local.end(), nameBytes.begin(), nameBytes.end());
    local.insert(local.end(), extra.begin(), extra.end());
    if (!out.Bytes(local)) return failure(out.failed);
    // A renamed entry takes its old bytes up to `after`, which keeps what follows the data and
    // matches its unchanged flags; a replaced one takes only its packed bytes.
    const bool copied = data == fresh.end() ? out.Copy(original, place.data, place.after - place.data)
                                            : out.Copy(*data->second.from, data->second.at, data->second.packed);
    if (!copied) return failure(out.failed);
  }
  // The central directory: each record with its new offset, and the new
  // name, CRC and sizes of a changed entry; zip64 values where they are needed.
  const std::uint64_t directoryAt = out.at;
  std::vector<std::uint8_t> extra, next;  // reused from record to record
  for (std::uint64_t i = 0; i < summary.entries; ++i) {
    // Records are read again from the original, so fields that are not set below, such as time,
    // method and attributes, pass through unchanged.
    if (!RecordBytes(i, record)) return failure(&original);
    const Directory::Record r = Directory::Parse(record.data(), record.data() + Directory::recordSize);
    const std::uint8_t* names0 = record.data() + Directory::recordSize;
    const auto name = names.find(i);
    const auto data = fresh.find(i);
    std::uint64_t plain = r.plain, packed = r.packed;
    std::uint32_t crc = r.crc;
    std::uint16_t flags = r.flags;
    if (data != fresh.end()) {
      plain = data->second.plain;
      packed = data->second.packed;
      crc = data->second.crc;
      flags &= static_cast<std::uint16_t>(~Directory::descriptorFlag);
    }
    extra.clear();
    // Only values that need it go in, in the order plain, packed, offset. A reader tells which are
    // there by the 32-bit fields that hold the marker, so this has to agree with the std::min
    // calls below.
    const bool big = AppendZip64(extra, {plain, packed, offsets[i]}, false);
    AppendWithoutZip64(extra, names0 + r.nameSize, r.extraSize);
    const std::string_view nameText = name != names.end() ? std::string_view(name->second)
                                                         : std::string_view(reinterpret_cast<const char*>(names0), r.nameSize);
    if (nameText.size() > 0xFFFF || extra.size() > 0xFFFF) return problem = "an entry's record grows too long", false;
    next.assign(record.begin(), record.begin() + Directory::recordSize);
    if (big) Set16(next.data() + 6, std::max<std::uint16_t>(r.needed, zip64Version));
    Set16(next.data() + 8, flags);
    Set32(next.data() + 16, crc);
    Set32(next.data() + 20, std::min(packed, more));
    Set32(next.data() + 24, std::min(plain, more));
    Set16(next.data() + 28, nameText.size());
    Set16(next.data() + 30, extra.size());
    // The number of the disk the entry starts on. The zip64 field written above carries no disk
    // number, so a marker left here would send a reader looking for one.
    Set16(next.data() + 34, 0);
    Set32(next.data() + 42, std::min(offsets[i], more));
    next.insert(next.end(), nameText.begin(), nameText.end());
    next.insert(next.end(), extra.begin(), extra.end());
    const std::uint8_t* comment = names0 + r.nameSize + r.extraSize;
    next.insert(next.end(), comment, comment + r.commentSize);
    if (!out.Bytes(next)) return failure(out.failed);
  }
  const std::uint64_t directoryEnd = out.at, directorySize = directoryEnd - directoryAt, count = summary.entries;
  std::vector<std::uint8_t> end;
  // Written when a value does not fit the plain end record, and also when the original had a zip64
  // one, even if the new values are small.
  if (summary.zip64 || count >= 0xFFFF || directorySize >= more || directoryAt >= more) {
    for (std::uint8_t b : {'P', 'K', '\x06', '\x06'}) end.push_back(b);
    // The bytes of this record after the size field: 2 + 2 + 4 + 4 and four times 8 make 44.
    Put64(end, 44);
    Put16(end, zip64Version);
    Put16(end, zip64Version);
    Put32(end, 0);
    Put32(end, 0);
    Put64(end, count);
    Put64(end, count);
    Put64(end, directorySize);
    Put64(end, directoryAt);
    for (std::uint8_t b : {'P', 'K', '\x06', '\x07'}) end.push_back(b);
    Put32(end, 0);
    // The locator gives the offset of the zip64 end record, which stands right after the
    // directory, so it equals the directory's end.
    Put64(end, directoryEnd);
    Put32(end, 1);
  }
  for (std::uint8_t b : {'P', 'K', '\x05', '\x06'}) end.push_back(b);
  Put16(end, 0);
  Put16(end, 0);
  // A value that does not fit is cut to the largest the field holds, which sends the reader to the
  // zip64 record; the condition above sees to it that there is one.
  Put16(end, std::min<std::uint64_t>(count, 0xFFFF));
  Put16(end, std::min<std::uint64_t>(count, 0xFFFF));
  Put32(end, std::min(directorySize, more));
  Put32(end, std::min(directoryAt, more));
  Put16(end, summary.commentSize);
  // The archive's comment has to follow the end record directly, as its length was the last field.
  // Flush comes last, since the comment may still be only a gathered copy.
  if (!out.Bytes(end) || !out.Copy(original, summary.commentAt, summary.commentSize) || !out.Flush())
    return failure(out.failed);
  return true;
}

}  // namespace Zip
