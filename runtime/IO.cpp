// SPDX-License-Identifier: GPL-2.0-or-later
// Console dialogue: unbuffered output on standard output, messages on
// standard error, and the read-ahead buffer on standard input; the streams
// themselves are the system's (Console.h).
#include "IO.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "Console.h"

namespace IO {

namespace {

using Characters::carriageReturn;
using Characters::ctrlZ;
using Characters::lineFeed;
constexpr char blank = ' ';

// What ReadChar delivers for end of input (a character is 0 to 255).
constexpr int endOfInput = -1;

bool started = false;
std::string_view lineEnd = "\r\n";

// errno of the first failed write to standard output, 0 while none failed.
int outputError = 0;

// The read-ahead buffer: bytes one read brought in that no GetText has
// taken yet stay here for the next one.
constexpr std::size_t inSize = 256;
unsigned char inBuf[inSize];
std::size_t inCount = 0;
std::size_t inPos = 0;

// Hands all n bytes to the system before it returns. After a failure the
// output is lost anyway, so later writes are skipped rather than retried.
void WriteOut(const char* bytes, std::size_t n) {
  if (outputError != 0) return;
  while (n > 0) {
    int error = 0;
    long done = Console::Write(Console::Stream::output, bytes, n, error);
    if (done < 0) {
      outputError = error;
      return;
    }
    if (done == 0) {  // no progress and no errno: stop instead of spinning
      outputError = EIO;
      return;
    }
    bytes += done;
    n -= static_cast<std::size_t>(done);
  }
}

// Gathers the bytes of one operation, so that a short text goes out in one
// write and a long one in blocks of its size.
struct Pending {
  char bytes[4096];
  std::size_t used = 0;

  void Flush() {
    WriteOut(bytes, used);
    used = 0;
  }
  void Add(char ch) {
    if (used == sizeof bytes) Flush();
    bytes[used++] = ch;
  }
  // ch as PutChar writes it.
  void AddChar(char ch) {
    if (ch != endOfLine) {
      Add(ch);
      return;
    }
    for (char b : lineEnd) Add(b);
  }
};

// Makes a byte ready in inBuf[inPos]; false at end of input. Zero bytes or a
// failed read leave the buffer empty, so the next request asks the system
// again (a terminal may deliver more after Ctrl-D).
bool Fill() {
  if (inPos < inCount) return true;
  inPos = 0;
  inCount = 0;
  long got = Console::Read(inBuf, inSize);
  if (got <= 0) return false;
  inCount = static_cast<std::size_t>(got);
  return true;
}

// The next input character: CR LF as endOfLine, 0 to 255 otherwise, or
// endOfInput. Ctrl-Z is consumed and counts as end of input; the bytes after
// it stay for later reads.
int ReadChar() {
  if (!Fill()) return endOfInput;
  unsigned char b = inBuf[inPos++];
  if (b == ctrlZ) return endOfInput;
  if (b != carriageReturn) return b;
  // A CR at the very end of the input ends it; a CR before any byte other
  // than LF is delivered alone and that byte stays unread.
  if (!Fill()) return endOfInput;
  if (inBuf[inPos] == lineFeed) {
    ++inPos;
    return endOfLine;
  }
  return carriageReturn;
}

}  // namespace

void StartUp() {
  if (started) return;
  started = true;
  inCount = 0;
  inPos = 0;
  // A closed standard output counts as failed, as a write to it would have.
  if (Console::ReopenClosedStreams()) outputError = EBADF;
}

void UseLineFeeds(bool lineFeedsOnly) { lineEnd = lineFeedsOnly ? "\n" : "\r\n"; }

void PutChar(char ch) {
  if (ch == endOfLine) {
    WriteOut(lineEnd.data(), lineEnd.size());
  } else {
    WriteOut(&ch, 1);
  }
}

void PutText(std::span<const char> text) {
  if (text.empty()) return;  // memchr wants a real pointer, even for 0 bytes
  const void* nul = std::memchr(text.data(), 0, text.size());
  std::size_t length =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()) : text.size();
  if (std::memchr(text.data(), endOfLine, length) == nullptr) {
    WriteOut(text.data(), length);
    return;
  }
  Pending out;
  for (std::size_t i = 0; i < length; ++i) out.AddChar(text[i]);
  out.Flush();
}

void PutText(std::string_view text) { PutText(std::span<const char>(text.data(), text.size())); }

void PutLineEnd() { PutChar(endOfLine); }

void PutInt(std::int64_t value, std::uint16_t width) {
  // The magnitude in unsigned arithmetic, so that INT64_MIN needs no special case.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char digits[24];
  std::size_t first = sizeof digits;
  do {
    digits[--first] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--first] = '-';
  std::size_t length = sizeof digits - first;

  Pending out;
  for (std::size_t pad = length; pad < width; ++pad) out.Add(blank);
  for (std::size_t i = first; i < sizeof digits; ++i) out.Add(digits[i]);
  out.Flush();
}

void PutRepeated(char ch, std::uint64_t count) {
  if (count == 0 || outputError != 0) return;
  // One block of 64 KiB holds whole copies of ch's bytes (two for CR LF).
  static char block[64 * 1024];
  std::string_view unit = ch == endOfLine ? lineEnd : std::string_view(&ch, 1);
  const std::uint64_t perBlock = sizeof block / unit.size();
  const std::uint64_t filled = count < perBlock ? count : perBlock;
  for (std::uint64_t i = 0; i < filled; ++i) std::memcpy(block + i * unit.size(), unit.data(), unit.size());
  while (count > 0 && outputError == 0) {
    std::uint64_t now = count < filled ? count : filled;
    WriteOut(block, static_cast<std::size_t>(now * unit.size()));
    count -= now;
  }
}

void GetText(std::span<char> buf) {
  // No room for even one character: nothing to read into.
  if (buf.empty()) return;
  std::size_t n = 0;
  for (;;) {
    int ch = ReadChar();
    if (ch == endOfInput) break;
    // Only blanks before the word are skipped; a line end or a tab there
    // still ends it, empty.
    if (ch == blank) {
      if (n == 0) continue;
      break;
    }
    if (ch < blank) break;
    buf[n++] = static_cast<char>(ch);
    if (n == buf.size()) {
      // A full buffer takes no NUL; the character after the word is dropped,
      // whatever it is.
      (void)ReadChar();
      break;
    }
  }
  std::memset(buf.data() + n, 0, buf.size() - n);
}

void DropInput() {
  inCount = 0;
  inPos = 0;
}

void PutMessage(std::string_view text) {
  // Short messages are built on the stack, so one still goes out when the heap
  // is exhausted.
  char local[512];
  std::string heap;
  char* line = local;
  if (text.size() + 1 > sizeof local) {
    heap.resize(text.size() + 1);
    line = heap.data();
  }
  if (!text.empty()) std::memcpy(line, text.data(), text.size());
  line[text.size()] = '\n';
  std::size_t left = text.size() + 1;
  while (left > 0) {
    int error = 0;
    long done = Console::Write(Console::Stream::error, line, left, error);
    if (done <= 0) return;  // nowhere else to report it
    line += done;
    left -= static_cast<std::size_t>(done);
  }
}

bool OutputFailed() { return outputError != 0; }

int OutputError() { return outputError; }

}  // namespace IO
