// SPDX-License-Identifier: GPL-2.0-or-later
// A zip archive read and rewritten with libzip, which reaches no file by
// itself: its sources are the run-time file layer's Files, the original
// read with positioned reads and the result written into the new file's
// temporary file, so the atomic replacement stays the one way a result
// appears. Entries that no change touches are copied as their compressed
// bytes; a replaced entry is compressed again, with a CRC of its new bytes.
#pragma once

#include <cstdint>
#include <memory>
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
  std::uint16_t method = 0;
  bool readable = false;      // libzip can inflate its method
};

struct State;  // libzip's archive and the sources' positions

class Archive {
 public:
  Archive();
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Opens the archive of `size` bytes in `original`; with `target`, writes
  // go there on Write (a File open for writing at position 0), and the
  // stored data of the entries that `data` tells of (it must outlive the
  // Archive) is copied inside the system. False: `problem` says why (a read
  // that failed leaves original's status).
  bool Open(Files::File& original, std::uint64_t size, Files::File* target, const std::vector<Directory::Data>* data,
            std::string& problem);

  std::uint64_t Count() const;
  Info Entry(std::uint64_t index) const;

  // Inflates the entry into `into` from position 0, at most its declared
  // size: `got` its bytes. False: problem says why (a wrong CRC, a size
  // that lies, a failed read or write).
  bool Inflate(std::uint64_t index, Files::File& into, std::uint64_t& got, std::string& problem);

  // Gives the entry a new name (its data copied as it is).
  bool Rename(std::uint64_t index, std::string_view name, std::string& problem);

  // Gives the entry new content: bytes [start, start + length) of `from`,
  // deflated unless the entry was stored; its time is kept. The deflated
  // bytes are written to `from` at `end`, which moves past them; `from`
  // must stay open until Write.
  bool Replace(std::uint64_t index, Files::File& from, std::uint64_t start, std::uint64_t length, std::uint64_t& end,
               std::string& problem);

  // Writes the whole archive with its changes to the target; after it the
  // archive is closed. False: problem says why.
  bool Write(std::string& problem);

 private:
  std::unique_ptr<State> state;
};

}  // namespace Zip
