// SPDX-License-Identifier: GPL-2.0-or-later
// Console dialogue: the tool's standard output, standard input and messages.
//
// Output is unbuffered: every byte has reached the system when an operation
// returns, so the dialogue, the messages on standard error and the run-time
// error report appear in program order. Input is read in blocks of up to 256
// bytes into a read-ahead buffer that carries what one answer left over to the
// next. Kept on purpose: a failed write is not reported by the operation; the
// dialogue goes on (OutputFailed tells the driver afterwards).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "Characters.h"

namespace IO {

using Characters::endOfLine;  // written as the line end; what GetText reads for CR LF

// Starts the layer once: empties the read-ahead buffer. Later calls return at once.
void StartUp();

// The line end that PutLineEnd and character 30 write: CR LF for the
// dialogue (the default), LF alone for the command line.
void UseLineFeeds(bool lineFeedsOnly);

// Writes ch; character 30 is written as the line end.
void PutChar(char ch);

// Writes the text up to its first NUL, or all of it when it holds none.
void PutText(std::span<const char> text);
void PutText(std::string_view text);

// Writes the line end.
void PutLineEnd();

// Writes value in decimal ("-" for a negative one, no "+"), right-aligned in
// at least width columns; a smaller width never cuts the number.
void PutInt(std::int64_t value, std::uint16_t width);

// Writes ch count times, in as few system requests as it can.
void PutRepeated(char ch, std::uint64_t count);

// Reads one blank-delimited word into buf and fills the rest of buf with NUL.
// Leading blanks are skipped; any other character below 32 ends the word (also
// before its first character). A word that fills buf leaves no NUL; the
// character after it is read and dropped. CR LF counts as one character, and
// end of input or Ctrl-Z ends the word. An empty buf reads nothing.
void GetText(std::span<char> buf);

// Empties the read-ahead buffer, so the next GetText asks the system afresh.
// For a test or fuzzer that puts new input on standard input between calls;
// the tool itself never needs it.
void DropInput();

// Writes text and a line feed to standard error, in one system request.
void PutMessage(std::string_view text);

// TRUE once a write to standard output has failed; errno of the first failure.
bool OutputFailed();
int OutputError();

}  // namespace IO
