// SPDX-License-Identifier: GPL-2.0-or-later
// The kind of a file by its signature.
#include "archive/Container.h"

#include <algorithm>
#include <array>

namespace Container {

namespace {

// Tells what a file is from its first bytes and words the refusal for a kind that cannot be taken.
// The caller reads the bytes and passes them to KindOf; the Kind it answers goes to one of the two
// refusal functions, where an empty text means the file may go on. No state is kept, and the texts
// are literals, so the views stay valid.
constexpr std::array<std::uint8_t, 4> localEntry = {'P', 'K', 3, 4};
constexpr std::array<std::uint8_t, 4> centralEntry = {'P', 'K', 1, 2};
constexpr std::array<std::uint8_t, 4> endRecord = {'P', 'K', 5, 6};
constexpr std::array<std::uint8_t, 4> splitMarker = {'P', 'K', 7, 8};
constexpr std::array<std::uint8_t, 6> sevenZip = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

template <std::size_t N>
bool StartsWith(std::span<const std::uint8_t> head, const std::array<std::uint8_t, N>& signature) {
  // The size is tested first because std::equal reads N bytes of head: a file of three bytes, 'P',
  // 'K', 3, is `other`.
  return head.size() >= N && std::equal(signature.begin(), signature.end(), head.begin());
}

}  // namespace

Kind KindOf(std::span<const std::uint8_t> head) {
  if (StartsWith(head, localEntry) || StartsWith(head, centralEntry) || StartsWith(head, endRecord) ||
      StartsWith(head, splitMarker))
    return Kind::zip;
  // This signature needs all six bytes, while four are enough for a zip.
  if (StartsWith(head, sevenZip)) return Kind::sevenZip;
  return Kind::other;
}

std::string_view BaseRefusal(Kind kind) {
  switch (kind) {
    case Kind::other: break;
    case Kind::zip:
      return "a zip archive (PK3), which this build of the tool cannot read as a --base; give the WADs it is loaded "
             "with instead";
    case Kind::sevenZip:
      return "a 7z archive (PK7), which is not supported, and --base reads only WADs and zip archives (PK3); give the "
             "WADs it is loaded with instead";
  }
  // Reached by `other` alone. A kind added to the enum without a case here would also end up with
  // the empty text and pass as accepted.
  return {};
}

std::string_view OriginalRefusal(Kind kind) {
  switch (kind) {
    case Kind::other: break;
    case Kind::zip:
#ifndef TOLVEK_ARCHIVES
      // A build without archives (TOLVEK_ARCHIVES off) refuses an archive
      // rather than rename its compressed bytes.
      return "a zip archive (PK3), which this build of the tool cannot rename; nothing is written (use the "
             "Linux build, or unpack the archive and rename its WADs)";
#else
      break;
#endif
    case Kind::sevenZip:
      return "a 7z archive (PK7), which is not supported; nothing is written (unpack it, or pack it as a zip "
             "archive)";
  }
  return {};
}

}  // namespace Container
