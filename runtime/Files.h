// SPDX-License-Identifier: GPL-2.0-or-later
// File access: the tool's only way to files. The safe replacement of the
// new pwad (Replacement.h) is built on it.
//
// A File is a plain record that its owner declares and passes by reference.
// Every operation records its outcome in `status` (and the system's reason in
// `sysError`) and returns; none raises or stops the program, except when the
// memory for a channel or a buffer cannot be had ("Out of storage").
// Kept on purpose: a File starts not open with its end flag TRUE, so a loop
// that tests only AtEnd ends at once on a File whose first open failed.
//
// The layer's contract is whole: OpenFile, WriteRaw, GetWord and PutWord
// belong to it, although the tool itself opens its files through
// OpenForReading, OpenSequential, OpenScratch and the replacement, and moves
// bytes by positioned transfers. They are kept on purpose, with their tests:
// the layer offers every way of opening, reading and writing a File, not only
// the ones today's runs need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "Characters.h"

namespace Files {

enum class FileStatus : std::uint8_t {
  ok = 0,               // succeeded; also after a read that found the end of the file
  failed = 1,           // refused for a reason no other code names
  wrongUse = 3,         // buffered read on a writing File (or the reverse), or a read past the end
  noPath = 4,           // a directory named in the file name does not exist
  noFile = 5,           // no file of that name exists
  notOpen = 6,          // the File is not open, or the system calls its handle invalid
  noHandles = 7,        // no free handle
  shortWrite = 8,       // the system took fewer bytes than were written (medium full)
  denied = 11,          // the access asked for is denied
  ownerNotKept = 12,    // a replacement could not take the owner or group of the file it replaces
};

struct FileChannel;  // the open state; only the file layer knows its layout

struct File {
  FileStatus status = FileStatus::ok;  // outcome of the last operation
  bool endReached = true;              // what AtEnd answers
  bool created = false;                // the last successful OpenFile created the file
  std::uint32_t moved = 0;             // bytes moved by the last raw transfer
  FileChannel* channel = nullptr;      // absent while the File is not open
  int sysError = 0;                    // the system's reason for the last refusal, 0 if none
};

using Characters::endOfLine;                     // what GetChar delivers for CR LF, CR or LF
inline constexpr std::size_t bufferSize = 256;   // bytes per buffered system request
inline constexpr std::size_t maxRawTransfer = 65535;

// Starts the layer once; later calls return at once.
void StartUp();

// The status code for a refusal with this errno value. Pure; ENOENT maps to
// noFile (OpenFile tells a missing directory, noPath, apart by itself).
FileStatus StatusOfError(int sysError);

// A text for the reason of the File's last refusal, fit for "tolvek: FILE: reason":
// the system's text for sysError when there is one (for a file too large
// under a file size limit, with the limit), else one per status (`failed`
// without a system reason is "not a regular file").
const char* ReasonText(const File& f);

// Of the layer's whole contract, kept although no run of the tool uses it.
// Opens the named file for reading and writing at position 0, never
// truncating it. The name ends at its first NUL or at the end of the span.
// Only when no such file exists (noFile) and createFlag is TRUE is a new empty
// file created (endReached TRUE, created TRUE). A failed open changes only
// status and sysError.
void OpenFile(File& f, std::span<const char> name, bool createFlag);

// Opens an existing regular file for reading only, as OpenFile does
// otherwise. A directory, FIFO or device is refused with `failed`.
void OpenForReading(File& f, std::span<const char> name);

// Opens a file to be read once from its start to its end (the replacement
// list): a regular file, or a pipe, FIFO or terminal whose bytes come only
// once; a FIFO is waited on until a writer opens it. The name "-" is the
// process's standard input. A directory is refused (EISDIR); otherwise as
// OpenForReading.
void OpenSequential(File& f, std::span<const char> name);

// Opens a new empty file without a name, for reading and writing, in the
// folder for temporary files ($TMPDIR, or /tmp): it is gone once closed or
// when the process ends, so nothing of it is ever left behind. A failed
// open changes only status and sysError.
void OpenScratch(File& f);

// The folder OpenScratch makes its file in.
const char* ScratchFolder();

// Whether the byte separates folders in a file name on this system: '/',
// and on Windows also '\', which no name of a file or folder there holds.
bool SeparatesFolders(char c);

// Writes out a writing buffer, then closes. A File that is not open: notOpen.
// A refused final write leaves the File open. endReached is kept.
void CloseFile(File& f);

// The end flag. No system request, no test of the File.
bool AtEnd(const File& f);

// One system read of up to data.size() bytes at the File's position (at most
// maxRawTransfer). moved = bytes got; fewer than asked sets endReached. Bytes
// of data beyond those got keep their values. A refusal leaves data, moved
// and endReached unchanged.
void ReadRaw(File& f, std::span<std::uint8_t> data);

// Of the layer's whole contract, kept although no run of the tool uses it.
// One system write of data at the File's position (at most maxRawTransfer).
// moved = bytes taken; fewer than asked gives shortWrite (with sysError
// EFBIG when the file size limit cut it short).
void WriteRaw(File& f, std::span<const std::uint8_t> data);

// Positioned transfers that leave the File's position alone; otherwise as
// ReadRaw and WriteRaw, but they neither set nor read endReached.
void ReadAt(File& f, std::uint64_t position, std::span<std::uint8_t> data);
void WriteAt(File& f, std::uint64_t position, std::span<const std::uint8_t> data);

// Reads all of data at `position`, in as many ReadAt requests as it takes.
// FALSE when a read was refused (status says why) or the file ended first
// (status ok, moved 0): a file that holds fewer bytes than it did.
bool ReadFully(File& f, std::uint64_t position, std::span<std::uint8_t> data);

// Writes all of data at `position`, in as many WriteAt requests as it takes.
// FALSE when a write was refused or came short (status says why).
bool WriteFully(File& f, std::uint64_t position, std::span<const std::uint8_t> data);

// ReadFully for any thread while `f` stays open: the File and the layer's
// records are left alone, the outcome given in `status` and `sysError`
// instead (FALSE with status ok: the file ended first). The owner must not
// close `f` while another thread may read it so.
bool ReadShared(const File& f, std::uint64_t position, std::span<std::uint8_t> data, FileStatus& status, int& sysError);

// Copies `length` bytes at `position` of `from` to the same position of
// `to`, inside the system where it can; the Files' positions are left alone.
// `copied` tells how many came (fewer only when the source ended early); a
// refusal is recorded in to's status (and in from's, when reading failed).
void CopyAt(File& from, File& to, std::uint64_t position, std::uint64_t length, std::uint64_t& copied);

// Begins copying bytes [0, length) of `from` to the same places of `to` in a
// thread of its own, so that the copy runs while the caller works; one copy
// at a time. FALSE when no thread could be had: nothing was begun.
bool BeginCopy(File& from, File& to, std::uint64_t length);

// Waits until the copy has passed `position` (or has ended): bytes of `to`
// before it may then be written without the copy writing over them.
void AwaitCopy(std::uint64_t position);

// Waits for the copy's end. As CopyAt: `copied` tells how many bytes came
// (fewer only when the source ended early or a refusal stopped it), and a
// refusal is recorded in outcome's status, ok otherwise (outcome need not
// be open). Without a copy begun, copied is 0.
void EndCopy(File& outcome, std::uint64_t& copied);

// Reading ahead: threads of the process read `length` bytes of `from` at
// `position` (fewer where the file ends first), one raw transfer at a time
// into the caller's blocks in turn, each with up to `lead` bytes before it,
// and call `work` on each block in the thread that read it, so that the
// reading and that work overlap the caller's own and each other. Every block
// but the last holds as many bytes as a buffer holds beyond the lead (or a
// raw transfer). `work` touches only what the caller leaves to it and what
// belongs to its block. One reading at a time; the File's position is left
// alone and the File is not to be used until EndReading.
struct AheadBlock {
  std::span<std::uint8_t> buffer;  // the caller's, for the lead and the bytes; all of one size
  std::size_t lead = 0;            // bytes before the block read into it (fewer than asked at the start)
  std::size_t size = 0;            // the block's bytes, after them
  bool last = false;               // the bytes asked for, or the file, ended here, or the read was refused
  FileStatus status = FileStatus::ok;  // the read's outcome, as a File's
  int sysError = 0;
};
// `offset`: the block's bytes lie that far from `position`.
using AheadWork = void (*)(void* context, std::size_t block, std::uint64_t offset, std::span<const std::uint8_t> before,
                           std::span<const std::uint8_t> bytes);

// `threads`: how many threads to read with, at most (fewer where the
// processors are fewer). FALSE when no threads could be had (or `from` is
// not open, or the blocks are not of one size larger than the lead): nothing
// began.
bool BeginReading(File& from, std::uint64_t position, std::uint64_t length, std::size_t lead,
                  std::span<AheadBlock> blocks, AheadWork work, void* context, std::size_t threads = 2);

// Waits for the next block in turn to be read and worked; its index, or
// SIZE_MAX when the reading has ended without another (after the block
// marked last, or once it was stopped), or when the caller holds every block.
// The caller may hold several blocks at once, and gives them back in turn.
std::size_t NextRead();

// The caller is done with `block`, the first of the blocks NextRead gave it
// that it still holds: it may be read into again. FALSE, and nothing given
// back, for any other block.
bool DoneWith(std::size_t block);

// Stops the reading after the blocks under way and waits for the threads;
// closing the File also does.
void EndReading();

// Of the layer's whole contract, kept although no run of the tool uses it.
// Buffered 16-bit words, low byte first; 256 bytes per system request. No
// GetWord delivers the last byte of a file of odd length. A PutWord that does
// not end ok stored neither byte of its word, and bytes a short write took
// are not written again, so putting the word again loses and repeats nothing.
void GetWord(File& f, std::uint16_t& w);
void PutWord(File& f, std::uint16_t w);

// Buffered text: CR LF, a lone CR and a lone LF each give endOfLine; Ctrl-Z
// gives NUL and ends the file; at the end, NUL with endReached TRUE.
void GetChar(File& f, char& ch);

// What the system says of an open File. Two equal records are the same file
// unchanged: a rewrite that puts the modification time back still moves the
// change time, which no user may set.
struct FileInfo {
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // last modification, in ns since the epoch
  std::int64_t changedNs = 0;   // last change of the content or the inode, in ns since the epoch
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileInfo&, const FileInfo&) = default;
};
void Inspect(File& f, FileInfo& info);

// Whether the name leads, through any links, to the file `info` tells of
// (the same device and inode). FALSE also when no file of that name can be
// reached.
bool IsFile(const FileInfo& info, std::span<const char> name);

}  // namespace Files
