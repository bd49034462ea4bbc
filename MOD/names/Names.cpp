// SPDX-License-Identifier: GPL-2.0-or-later
// How a message shows a name.
#include "names/Names.h"

#include "Files.h"
#include "RunTime.h"

namespace Names {

namespace {

// A backslash that separates folders stays single when keepSeparators.
std::string Escaped(const void* bytes, std::size_t size, bool keepSeparators) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    // Unsigned, so that a byte from 0x80 up gives c >> 4 between 8 and 15; a negative value would
    // index outside hex.
    unsigned char c = p[i];
    switch (c) {
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      case '\0': text += "\\0"; break;
      // Doubled, so that a backslash followed by n in a name does not read as an escaped newline.
      case '\\': text += keepSeparators && Files::SeparatesFolders('\\') ? "\\" : "\\\\"; break;
      default:
        if (c >= 32 && c < 127) {
          text += static_cast<char>(c);
        } else {
          text += "\\x";
          // High digit first: 0x9C shows as \x9C, and 127, just past the printable range, as \x7F.
          text += hex[c >> 4];
          text += hex[c & 15];
        }
    }
  }
  return text;
}

}  // namespace

[[gnu::noinline]] std::string Printable(const void* bytes, std::size_t size) {
  RunTime::CheckStack(64);
  return Escaped(bytes, size, false);
}

[[gnu::noinline]] std::string PrintableFile(std::string_view file) {
  RunTime::CheckStack(64);
  return Escaped(file.data(), file.size(), true);
}

[[gnu::noinline]] std::string Shown(const Name8& name) {
  RunTime::CheckStack(64);
  // A name of all 8 characters has no NUL, so the search for one is bounded by the array's size.
  return Printable(name.data(), strnlen(reinterpret_cast<const char*>(name.data()), name.size()));
}

[[gnu::noinline]] std::string MessageLine(std::string_view file, std::string_view text) {
  RunTime::CheckStack(64);
  // Only the file name is escaped here; text goes in as it is, so names inside it must already be
  // escaped.
  return "tolvek: " + PrintableFile(file) + ": " + std::string(text);
}

}  // namespace Names
