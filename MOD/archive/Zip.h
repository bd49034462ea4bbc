// SPDX-License-Identifier: GPL-2.0-or-later
// A zip archive read and rewritten through the run-time file layer, the
// original read with positioned reads and the result written into the new
// file's temporary file, so that the atomic replacement stays the one way a
// result appears. It works from the structure Directory checked: an entry is
// read only when the run asks for its bytes. Entries that no change touches
// are copied as their stored bytes, with their headers and descriptors, in
// runs as long as the original allows; a renamed entry gets a new local
// header before its stored bytes; a replaced entry is deflated again (or
// stored, as it was) with the CRC and sizes of its new bytes. Memory: 8 bytes
// per entry while it writes, besides what Directory keeps.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"
#include "archive/Directory.h"

namespace Zip {

struct Info {
  std::string name;           // as stored, no encoding applied
  std::uint64_t size = 0;     // inflated
  std::uint64_t packed = 0;   // as stored
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  bool readable = false;      // this tool can inflate its method (stored or deflated)
};

// The blocks an entry is read and inflated through. A reader that goes
// through many entries passes the same ones each time, so that no entry
// takes memory of its own from the heap; empty ones are given the size
// Archive uses.
struct Buffers {
  std::vector<std::uint8_t> in, out;
};

using Sink = std::function<bool(std::span<const std::uint8_t> bytes)>;
// The entry's stored bytes from `at` on, all of `into`; FALSE: problem says why.
using Source = std::function<bool(std::uint64_t at, std::span<std::uint8_t> into, std::string& problem)>;

// The reading of Archive::Read, for any thread: the bytes of the entry that
// `info` tells of, whose stored bytes `source` gives, handed to `sink` a
// block at a time with the same checks of its CRC and sizes.
bool Unpack(const Info& info, const Source& source, const Sink& sink, Buffers& buffers, std::uint64_t& got,
            std::string& problem);

// The bytes [at, at + n) of an entry's new content, given in `block`
// (the source's own memory, or a buffer it reads into). FALSE: problem says why.
using Blocks = std::function<bool(std::uint64_t at, std::size_t n, std::span<const std::uint8_t>& block, std::string& problem)>;

// The packing of Archive::Replace, for any thread: `length` bytes that
// `blocks` gives, at most `blockBytes` at a time, deflated with the
// archive's settings (unless `deflating` is false: a stored entry's bytes
// stay as they are, and only their CRC is taken) and handed to `sink`
// through `out`, a buffer of any size. Nothing is flushed before the end,
// so that the deflated bytes depend only on the bytes, whatever the sizes
// of the blocks and of `out`.
bool Pack(bool deflating, std::uint64_t length, std::size_t blockBytes, const Blocks& blocks, const Sink& sink,
          std::vector<std::uint8_t>& out, std::uint32_t& crc, std::string& problem);

// The most bytes Pack can make of `length` bytes.
std::uint64_t PackedMost(std::uint64_t length);

class Archive {
 public:
  // The archive in `original` whose structure `summary` tells (a sound one;
  // both must outlive the Archive).
  Archive(Files::File& original, const Directory::Summary& summary);

  std::uint64_t Count() const { return summary.entries; }
  // The entry's record; a read that failed leaves original's status, and an empty Info.
  Info Entry(std::uint64_t index) const;
  // The entry's name alone, into `name` (its room reused: a walk over many
  // entries allocates nothing). FALSE: a read failed (original's status).
  bool Name(std::uint64_t index, std::string& name) const;
  // Gives back the blocks that reading an entry reuses, until the next read
  // takes them again: for work that reads few entries and wants the room.
  void ReleaseBuffers() const { buffers = Buffers{}; }

  // Inflates the entry into `into` from position 0, at most its declared
  // size: `got` its bytes. False: problem says why (a wrong CRC, a size
  // that lies, a failed read or write).
  bool Inflate(std::uint64_t index, Files::File& into, std::uint64_t& got, std::string& problem) const;

  // Takes the entry's bytes, as Inflate does, a block at a time; a sink that
  // returns false stops it (and says why in `problem`).
  using Sink = Zip::Sink;
  bool Read(std::uint64_t index, const Sink& sink, std::uint64_t& got, std::string& problem) const;

  // Where the entry's stored bytes lie in the original.
  std::uint64_t DataAt(std::uint64_t index) const { return summary.places[index].data; }

  // Gives the entry a new name (its data copied as it is).
  void Rename(std::uint64_t index, std::string_view name);

  // Gives the entry new content: bytes [start, start + length) of `from`,
  // deflated unless the entry was stored; its time is kept. The deflated
  // bytes are written to `from` at `end`, which moves past them; `from`
  // must stay open until Write. False: problem says why (`from`'s status
  // tells a failed read or write).
  bool Replace(std::uint64_t index, Files::File& from, std::uint64_t start, std::uint64_t length, std::uint64_t& end,
               std::string& problem);

  // Gives the entry new content that Pack deflated: bytes [at, at + packed)
  // of `from`, which inflate to `plain` bytes of CRC `crc`; as Replace otherwise.
  void Replaced(std::uint64_t index, Files::File& from, std::uint64_t at, std::uint64_t packed, std::uint64_t plain,
                std::uint32_t crc);

  // Writes the whole archive with its changes to `target` from position 0.
  // False: problem says why (a failed read or write leaves its File's status).
  bool Write(Files::File& target, std::string& problem);

 private:
  struct Fresh {
    Files::File* from = nullptr;
    std::uint64_t at = 0;      // where its stored bytes lie in `from`
    std::uint64_t packed = 0, plain = 0;
    std::uint32_t crc = 0;
  };
  // The bytes of padding that the local header of entry `index`, whose data
  // would end at `end` in the new archive, takes to keep the run of entries
  // after it at its place in a page (0: none).
  std::uint64_t Padding(std::uint64_t index, std::uint64_t end) const;
  // The record's bytes as they stand in the central directory: in the block
  // read (nullptr when a read failed), `size` of them; and a copy of them.
  const std::uint8_t* RecordAt(std::uint64_t index, std::size_t& size) const;
  bool RecordBytes(std::uint64_t index, std::vector<std::uint8_t>& bytes) const;

  Files::File& original;
  const Directory::Summary& summary;
  std::map<std::uint64_t, std::string> names;  // the renamed entries' new names
  std::map<std::uint64_t, Fresh> fresh;        // the replaced entries' new data
  mutable std::vector<std::uint8_t> block;     // the central directory, read a block at a time
  mutable Buffers buffers;                     // reused from entry to entry
  mutable std::vector<std::uint8_t> record;    // the last record Entry read
  mutable std::uint64_t blockAt = 0;
};

}  // namespace Zip
