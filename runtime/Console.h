// SPDX-License-Identifier: GPL-2.0-or-later
// The standard streams as the system gives them: what the console layer
// (IO.cpp) is built on, one implementation per system. Not for the tool's
// module.
#pragma once

#include <cstddef>

namespace IO::Console {

enum class Stream { output, error };

// A standard stream that is closed would hand its number or handle to the
// next file opened, and the dialogue would be written into that file: each
// one closed is opened on the null device. TRUE when standard output was
// closed (its output then counts as failed).
bool ReopenClosedStreams();

// One write of up to n bytes: the bytes taken, or -1 with the errno value
// of the refusal in `error`. An interrupted request is made again.
long Write(Stream stream, const char* bytes, std::size_t n, int& error);

// One read of up to n bytes of standard input: the bytes got, 0 at its end
// or when it is refused.
long Read(unsigned char* bytes, std::size_t n);

}  // namespace IO::Console
