// SPDX-License-Identifier: GPL-2.0-or-later
// What the file layer shares with its other units (the replacement, the copy,
// the reading ahead) and with no one else: the part of an open channel that
// every system keeps alike, and the steps every operation is made of. Each
// system derives its own channel from FileChannel with the system's handle
// (Channel.h in its folder) and supplies the two transfers below. Not for the
// tool's module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "Files.h"

namespace Files {

enum class ChannelMode : std::uint8_t { none = 0, reading = 1, writing = 2 };

struct FileChannel {
  std::uint16_t markerA;
  ChannelMode mode;
  std::uint8_t* buffer;  // absent until the first buffered operation
  std::uint16_t bufPos;
  std::uint16_t bufCount;
  FileChannel* next;  // the list of live channels
  std::uint16_t markerB;
};

namespace Internal {

// The outcome of an operation: refused for errno `error`, or ok.
void Refuse(File& f, int error);
void Succeed(File& f);

// Whether c is a channel of this layer that has not been released.
bool IsLive(const FileChannel* c);

// The common test: TRUE when f is open; otherwise notOpen.
bool CheckOpen(File& f);

// Makes a new channel of `size` bytes (the system's channel, derived from
// FileChannel) f's open channel, with no buffer yet, and the operation a
// success; the system's part then stores its handle there. A file the layer
// created has nothing to read: its end is reached.
FileChannel* Enlist(File& f, std::size_t size, bool created);

// Takes f's channel off the list of live channels, so that no operation
// reaches it any more; the system's part then closes its handle and calls
// Discard.
void Unlist(const File& f);

// Releases f's channel and its buffer; f is not open afterwards.
void Discard(File& f);

// Releases f's channel and closes its handle without writing anything.
// Returns the errno of a refused close, 0 otherwise.
int Detach(File& f);

// The tests before a copy between two Files: copied is 0, and TRUE when both
// are open and the bytes [position, position + length) lie within reach.
bool StartCopy(File& from, File& to, std::uint64_t position, std::uint64_t length, std::uint64_t& copied);

// Writes out the first bufPos bytes of a writing buffer; TRUE when it is empty.
bool Flush(File& f);

constexpr std::int64_t atPosition = -1;  // a request at the File's own position

// The system's transfers. One read request, at `position` or at the File's
// position (which it then moves on); on success sets moved and returns the
// count, else -1 with the refusal recorded.
long ReadOnce(File& f, std::uint8_t* data, std::size_t n, std::int64_t position = atPosition);

// One write request, at `position` or at the File's position: moved, ok or
// shortWrite, or the code of the refusal.
void WriteOnce(File& f, const std::uint8_t* data, std::size_t n, std::int64_t position = atPosition);

// Where the blocks of a reading ahead lie: block n is the `transfer` bytes
// at position + n * transfer (fewer at `end`, where the bytes asked for
// end), read with up to `lead` bytes before it.
struct AheadPlan {
  std::uint64_t position = 0;
  std::uint64_t end = 0;
  std::size_t lead = 0;
  std::size_t transfer = 0;
};

// The plan for reading `length` bytes at `position` into `blocks`; FALSE
// when the blocks cannot take them: blocks of different sizes, or no room
// in them beyond the lead.
bool PlanReading(std::uint64_t position, std::uint64_t length, std::size_t lead, std::span<const AheadBlock> blocks,
                 AheadPlan& plan);

// One transfer of a reading ahead: the bytes read at `at` into `into`, or
// -1 with b's status and sysError telling the refusal.
using BlockRead = long (*)(void* source, std::uint64_t at, std::span<std::uint8_t> into, AheadBlock& b);

// Reads block n of the plan into b through `read`, and tells whether it is
// the last one.
void ReadBlock(const AheadPlan& plan, std::uint64_t n, AheadBlock& b, BlockRead read, void* source);

}  // namespace Internal
}  // namespace Files
