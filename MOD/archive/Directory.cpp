// SPDX-License-Identifier: GPL-2.0-or-later
// The zip archive's structure, checked field by field.
#include "archive/Directory.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "archive/Entries.h"
#include "names/Names.h"

namespace Directory {

namespace {

// Follows a zip archive from the end record near its end, through the central directory, to the
// local header and data of each entry, and stops at the first contradiction. Check drives this:
// Cursor hands it the directory's records in order, Parse decodes them, and Headers and
// DescriptorSize fetch what the data area says about the same entry. The test for shared bytes
// comes last, as it needs the extent of every entry. Bytes come through the caller's ReadBytes,
// and a failed read ends as unread, apart from a refusal with its reason.
constexpr std::uint64_t endSize = 22;         // the end record without its comment
constexpr std::uint64_t locatorSize = 20;     // the zip64 end record's locator
constexpr std::uint64_t end64Size = 56;       // the zip64 end record without its extensible data
constexpr std::uint64_t centralSize = 46;     // a central directory entry without its names
constexpr std::uint64_t localSize = 30;       // a local header without its names
constexpr std::uint64_t commentLimit = 65535;
constexpr std::uint32_t more = 0xFFFFFFFFu;   // a 32-bit field whose value is in the zip64 extra field
constexpr std::uint16_t encrypted = 0x0001, strongEncryption = 0x0040, descriptor = descriptorFlag;
// Added to the ratio's limit so that very short streams are not refused: 2 packed bytes may claim
// up to 2 * 1032 + 64 = 2128.
constexpr std::uint64_t inflateSlack = 64;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// The upper half is widened before the shift, as a 16-bit value would be promoted to a signed int
// and could be shifted into its sign bit.
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | (static_cast<std::uint32_t>(Le16(p + 2)) << 16); }
std::uint64_t Le64(const std::uint8_t* p) { return Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32); }

bool Is(const std::uint8_t* p, std::uint8_t a, std::uint8_t b) { return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b; }

// The central directory read in order, a buffer at a time.
struct Cursor {
  const ReadBytes& read;
  std::uint64_t position;
  std::uint64_t end;
  std::vector<std::uint8_t> buffer;
  std::uint64_t bufferAt = 0;
  bool failed = false;

  // The next n bytes, or nullptr when the directory ends first or a read failed.
  const std::uint8_t* Take(std::size_t n) {
    // position never passes end, so the subtraction cannot wrap, while position + n could go past
    // the directory.
    if (n > end - position) return nullptr;
    if (position < bufferAt || position + n > bufferAt + buffer.size()) {
      // The refill starts at position, not at the old buffer's end, so a record that straddled the
      // two lies in one piece. It asks for 64 KiB, more when n is larger, and less when the
      // directory ends sooner.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(end - position, std::max<std::size_t>(n, 65536)));
      buffer.resize(want);
      bufferAt = position;
      if (!read(position, buffer)) {
        // Both failures give nullptr; this flag lets Check answer unread for a failed read and
        // refused for a directory that ends too early.
        failed = true;
        return nullptr;
      }
    }
    // The pointer holds until a later Take refills the buffer.
    const std::uint8_t* p = buffer.data() + (position - bufferAt);
    position += n;
    return p;
  }
};

// The local headers, read a block at a time: the headers of small entries
// lie close together, and one read serves many.
struct Headers {
  const ReadBytes& read;
  std::uint64_t end;  // the data's end: no header reaches past it
  std::vector<std::uint8_t> block;
  std::uint64_t blockAt = 0;

  // The n bytes at `at` (at + n <= end), or nullptr when a read failed.
  const std::uint8_t* Get(std::uint64_t at, std::size_t n) {
    if (at < blockAt || at + n > blockAt + block.size()) {
      // Reads up to 4096 bytes beyond the header asked for, cut at the data's end. The subtraction
      // relies on the caller having checked that at + n <= end.
      block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(end - at, n + 4096)));
      blockAt = at;
      if (!read(at, block)) return nullptr;
    }
    return block.data() + (at - blockAt);
  }
};

// Cannot be mistaken for a size: DescriptorSize otherwise answers 0, 12, 16, 20 or 24.
constexpr std::uint64_t unreadable = UINT64_MAX;

// The size of the data descriptor at `at` that tells this CRC and these
// sizes (with or without its signature, with 4- or 8-byte sizes), 0 when
// none does; unreadable when a read failed.
std::uint64_t DescriptorSize(const ReadBytes& read, std::uint64_t at, std::uint64_t limit, std::uint32_t crc,
                             std::uint64_t packed, std::uint64_t plain) {
  std::array<std::uint8_t, 24> d{};
  // Near the directory fewer than 24 bytes may be left; n then keeps the tests below from matching
  // a form that would run into it.
  const std::uint64_t n = std::min<std::uint64_t>(d.size(), limit - at);
  if (!read(at, std::span<std::uint8_t>(d.data(), static_cast<std::size_t>(n)))) return unreadable;
  // The form with a signature is tried first, then the one without, which also covers a CRC that
  // happens to look like the signature.
  for (const std::uint64_t signature : {4u, 0u}) {
    if (signature != 0 && !Is(d.data(), 7, 8)) continue;
    const std::uint8_t* p = d.data() + signature;
    // The sizes are compared at full width, so an entry of 4 GiB or more can match only the 8-byte
    // form on the next line.
    if (signature + 12 <= n && Le32(p) == crc && Le32(p + 4) == packed && Le32(p + 8) == plain) return signature + 12;
    if (signature + 20 <= n && Le32(p) == crc && Le64(p + 4) == packed && Le64(p + 12) == plain) return signature + 20;
  }
  return 0;
}

std::string Named(std::uint64_t index, std::string_view name) {
  return "entry " + std::to_string(index + 1) + " (" + Names::Printable(name.data(), name.size()) + ")";
}

}  // namespace

// Nothing is checked here: h must hold 46 bytes, and names as many as the three sizes at h + 28, h
// + 30 and h + 32 add up to. Check gets both from Cursor::Take.
Record Parse(const std::uint8_t* h, const std::uint8_t* names) {
  Record r;
  r.madeBy = Le16(h + 4);
  r.needed = Le16(h + 6);
  r.flags = Le16(h + 8);
  r.method = Le16(h + 10);
  r.time = Le16(h + 12);
  r.date = Le16(h + 14);
  r.crc = Le32(h + 16);
  r.packed = Le32(h + 20);
  r.plain = Le32(h + 24);
  r.nameSize = Le16(h + 28);
  r.extraSize = Le16(h + 30);
  r.commentSize = Le16(h + 32);
  r.disk = Le16(h + 34);
  r.internal = Le16(h + 36);
  r.external = Le32(h + 38);
  r.offset = Le32(h + 42);
  // The zip64 extra field holds, in this order, each value its 32-bit field marks.
  for (const std::uint8_t *x = names + r.nameSize, *xEnd = x + r.extraSize; xEnd - x >= 4;) {
    const std::uint16_t id = Le16(x), length = Le16(x + 2);
    // A block that claims more than is left ends the walk, and the fields keep what they have.
    // With 10 bytes left and a length of 8, only 6 follow the block's head, so it stops.
    if (static_cast<std::size_t>(xEnd - x - 4) < length) break;
    if (id == zip64Extra) {
      const std::uint8_t* v = x + 4;
      std::size_t left = length;
      auto next = [&](std::uint64_t& field, std::size_t bytes) {
        // A value that is missing leaves the marker in the field, and Check then judges the marker
        // as if it were the number.
        if (left < bytes) return;
        field = bytes == 8 ? Le64(v) : Le32(v);
        v += bytes;
        left -= bytes;
      };
      // An unmarked field takes no bytes. If plain and offset are marked but packed is not, the
      // first 8 bytes go to plain and the next 8 to offset.
      if (r.plain == more) next(r.plain, 8);
      if (r.packed == more) next(r.packed, 8);
      if (r.offset == more) next(r.offset, 8);
      if (r.disk == 0xFFFF) next(r.disk, 4);
    }
    x += 4 + length;
  }
  return r;
}

Outcome Check(std::uint64_t size, const ReadBytes& read, Summary& summary, std::string& problem) {
  // The summary is filled while the checks run, so places and zip64 may already be set when the
  // archive is refused; it counts only with Outcome::sound.
  summary = {};
  auto refuse = [&](std::string why) {
    problem = std::move(why);
    return Outcome::refused;
  };
  constexpr std::string_view split = "a split (multi-part) archive, which cannot be rewritten as one; join its parts first (zip -s 0)";
  // Comes before any read: it makes the 4 bytes at the start available and keeps tail - endSize
  // below from wrapping.
  if (size < endSize) return refuse("too short for a zip archive: it has no end record");
  std::uint8_t first[4];
  if (!read(0, first)) return Outcome::unread;
  if (Is(first, 7, 8)) return refuse(std::string(split));
  // The end record: the last one whose comment fits in the file.
  const std::uint64_t tail = std::min<std::uint64_t>(size, endSize + commentLimit);
  std::vector<std::uint8_t> last(static_cast<std::size_t>(tail));
  if (!read(size - tail, last)) return Outcome::unread;
  // One above the last possible place, because the loop lowers `at` before its body runs. For a
  // file of 22 bytes `at` starts at 1 and the body looks at 0.
  std::uint64_t at = tail - endSize + 1;
  bool found = false;
  while (at-- > 0) {
    const std::uint8_t* p = last.data() + at;
    if (Is(p, 5, 6) && endSize + Le16(p + 20) <= tail - at) {
      found = true;
      break;
    }
  }
  if (!found) return refuse("no end record of a zip archive: the archive is cut short or damaged");
  const std::uint8_t* e = last.data() + at;
  // Turns the place in the tail into a place in the file: with size 100000 the tail is 65557
  // bytes, and at = 65535 gives 34443 + 65535 = 99978.
  const std::uint64_t endAt = size - tail + at;
  std::uint64_t count = Le16(e + 10), directorySize = Le32(e + 12), directoryAt = Le32(e + 16);
  std::uint64_t directoryEnd = endAt;
  if (Le16(e + 4) != 0 || Le16(e + 6) != 0 || Le16(e + 8) != Le16(e + 10))
    return refuse(std::string(split));
  if (endAt >= locatorSize && at >= locatorSize && Is(e - locatorSize, 6, 7)) {
    const std::uint8_t* l = e - locatorSize;
    const std::uint64_t end64At = Le64(l + 8);
    if (Le32(l + 4) != 0 || Le32(l + 16) > 1)
      return refuse(std::string(split));
    // The first test keeps the second from wrapping. With the locator at 1000, the 56-byte record
    // may start at 944 at the latest.
    if (end64At > endAt - locatorSize || endAt - locatorSize - end64At < end64Size)
      return refuse("its zip64 end record lies outside the file");
    std::uint8_t r[end64Size];
    if (!read(end64At, r)) return Outcome::unread;
    if (!Is(r, 6, 6)) return refuse("its zip64 end record is damaged");
    if (Le32(r + 16) != 0 || Le32(r + 20) != 0 || Le64(r + 24) != Le64(r + 32))
      return refuse(std::string(split));
    count = Le64(r + 32);
    directorySize = Le64(r + 40);
    directoryAt = Le64(r + 48);
    // The directory now has to end where the zip64 end record begins, not at the plain end record.
    directoryEnd = end64At;
    summary.zip64 = true;
  }
  // The directory must fill the room up to the end record exactly: from 1000 to 1092 its size has
  // to be 92.
  if (directoryAt > directoryEnd || directorySize != directoryEnd - directoryAt)
    return refuse("its central directory does not lie where its end record says");
  // The count comes from the file, so it is bounded before the reserves below use it. A directory
  // of 92 bytes can hold 92 / 46 = 2 entries.
  if (count > directorySize / centralSize)
    return refuse("its end record counts " + std::to_string(count) + " entries, more than its central directory can hold");

  struct Span {
    std::uint64_t header, end;
    bool operator<(const Span& other) const { return header < other.header; }
  };
  std::vector<Span> spans;  // each entry's local header, data and descriptor
  spans.reserve(static_cast<std::size_t>(count));
  summary.places.reserve(static_cast<std::size_t>(count));
  Cursor c{read, directoryAt, directoryEnd, {}};
  Headers headers{read, directoryAt, {}};
  for (std::uint64_t i = 0; i < count; ++i) {
    // Noted before Take, which moves position past the record.
    const std::uint64_t recordAt = c.position;
    const std::uint8_t* h = c.Take(centralSize);
    if (h == nullptr || !Is(h, 1, 2)) {
      if (c.failed) return Outcome::unread;
      return refuse("its central directory is damaged at entry " + std::to_string(i + 1));
    }
    const std::size_t nameSize = Le16(h + 28), extraSize = Le16(h + 30), commentSize = Le16(h + 32);
    std::array<std::uint8_t, centralSize> fixed;
    std::copy_n(h, centralSize, fixed.begin());  // the names' read may move the buffer
    // The sizes are 16-bit, so this asks for 196605 bytes at most. A sum of 0 still gives a
    // pointer that is not null, as the fixed part has just filled the buffer.
    const std::uint8_t* names = c.Take(nameSize + extraSize + commentSize);
    if (names == nullptr) {
      if (c.failed) return Outcome::unread;
      return refuse("its central directory is damaged at entry " + std::to_string(i + 1));
    }
    const Record r = Parse(fixed.data(), names);
    const std::string name(reinterpret_cast<const char*>(names), nameSize);
    const std::uint16_t flags = r.flags, method = r.method;
    const std::uint32_t crc = r.crc;
    const std::uint64_t packed = r.packed, plain = r.plain, offset = r.offset, disk = r.disk;
    // The entry as a refusal names it, made only for one.
    const auto who = [&] { return Named(i, name); };
    if (disk != 0)
      return refuse(std::string(split));
    if ((flags & (encrypted | strongEncryption)) != 0)
      return refuse(who() + " is encrypted, and an encrypted entry cannot be read to rename it");
    if (std::string_view why = Entries::Unsafe(name); !why.empty())
      return refuse(who() + " has " + std::string(why) + "; entry names are data, never paths, and this one is refused");
    if (method == 0 && packed != plain)
      return refuse(who() + " is stored, yet its sizes differ (" + std::to_string(packed) + " and " +
                    std::to_string(plain) + " bytes): a declared size lies");
    // The division comes first because packed may be any 64-bit value here, and packed *
    // inflateRatio could overflow and slip under the limit.
    if (method != 0 && (packed > (UINT64_MAX - inflateSlack) / inflateRatio || plain > packed * inflateRatio + inflateSlack))
      return refuse(who() + " claims to inflate " + std::to_string(packed) + " bytes to " + std::to_string(plain) +
                    ", more than any compressed data gives: a zip bomb");
    // The local header, whose name and sizes must agree with the directory's.
    if (offset > directoryAt || directoryAt - offset < localSize)
      return refuse(who() + " points outside the archive's data");
    // Gives Headers::Get its precondition. With directoryAt at 100 and a name of 5 bytes, offset
    // may be 65 at most.
    if (directoryAt - offset < localSize + nameSize) return refuse(who() + " points outside the archive's data");
    const std::uint8_t* localHeader = headers.Get(offset, localSize + nameSize);
    if (localHeader == nullptr) return Outcome::unread;
    const std::span<const std::uint8_t> local(localHeader, localSize + nameSize);
    if (!Is(local.data(), 3, 4)) return refuse(who() + " points to no local header: the archive is damaged");
    // Uses the local header's own name and extra sizes, since its extra field may differ in length
    // from the directory's. At offset 0, a 5-byte name and 28 extra bytes put the data at 63.
    const std::uint64_t dataAt = offset + localSize + Le16(local.data() + 26) + Le16(local.data() + 28);
    // The sizes are compared first, so the comparison of the names stays within the bytes that
    // were fetched.
    if (Le16(local.data() + 26) != nameSize || !std::equal(name.begin(), name.end(), local.begin() + localSize))
      return refuse(who() + " has another name in its local header: an archive that shows two faces");
    if (Le16(local.data() + 8) != method)
      return refuse(who() + " has another compression method in its local header: the archive is damaged");
    // Without the descriptor bit the local header must tell the CRC and sizes itself; a size
    // holding the zip64 marker is let through. With the bit set, the descriptor after the data is
    // compared instead.
    if ((Le16(local.data() + 6) & descriptor) == 0) {
      const std::uint32_t localPacked = Le32(local.data() + 18), localPlain = Le32(local.data() + 22);
      if (Le32(local.data() + 14) != crc || (localPacked != more && localPacked != packed) ||
          (localPlain != more && localPlain != plain))
        return refuse(who() + " has other sizes or another CRC in its local header: a declared size lies");
    }
    // dataAt comes from sizes in the local header and may lie past the directory, so it is tested
    // before the subtraction.
    if (dataAt > directoryAt || packed > directoryAt - dataAt)
      return refuse(who() + " has data that runs past the archive's data into its directory or past its end");
    std::uint64_t after = dataAt + packed;
    if ((Le16(local.data() + 6) & descriptor) != 0) {
      const std::uint64_t size = DescriptorSize(read, after, directoryAt, crc, packed, plain);
      if (size == unreadable) return Outcome::unread;
      if (size == 0)
        return refuse(who() + " has a data descriptor with other sizes or another CRC than its directory entry, "
                            "or none: a declared size lies");
      after += size;
    }
    spans.push_back({offset, after});
    summary.places.push_back({recordAt, offset, dataAt, after});
  }
  // The loop has read exactly count records; stopping short of the directory's end means that
  // uncounted bytes remain.
  if (c.position != directoryEnd)
    return refuse("its central directory holds more than the " + std::to_string(count) + " entries its end record counts");
  // Once sorted by header, comparing neighbours is enough. Extents that touch pass, as 0 to 120
  // and 120 to 300 do; one starting at 100 would be refused. Gaps are allowed.
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i)
    if (spans[i].header < spans[i - 1].end)
      return refuse("two of its entries share bytes (at offset " + std::to_string(spans[i].header) +
                    "): an archive built to deceive");
  summary.entries = count;
  summary.directoryAt = directoryAt;
  summary.directoryEnd = directoryEnd;
  // The search for the end record accepted it only if this comment fits in the file, so commentAt
  // + commentSize does not pass size.
  summary.commentAt = endAt + endSize;
  summary.commentSize = Le16(e + 20);
  return Outcome::sound;
}

}  // namespace Directory
