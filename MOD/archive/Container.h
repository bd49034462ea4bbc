// SPDX-License-Identifier: GPL-2.0-or-later
// What kind of file the original or a base is, by the signature at its
// start: a WAD is read by the WAD code, a zip archive (a PK3) by the archive
// code, and a 7z container is told apart so that it is refused by name
// rather than renamed as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Container {

enum class Kind { other, zip, sevenZip };

// The bytes at the start of a file that decide its kind.
inline constexpr std::size_t signatureSize = 6;

// The kind of a file whose first bytes (up to signatureSize, fewer for a
// shorter file) are `head`. A zip archive starts with a local entry header,
// or, when it holds no entry data, with its central directory or its end
// record; a split archive's first part starts with the split marker.
Kind KindOf(std::span<const std::uint8_t> head);

// Why a file of this kind cannot be a --base (a zip archive: in a build
// without archives): empty for `other`.
std::string_view BaseRefusal(Kind kind);

// Why the rename refuses an original of this kind; empty when it renames it.
std::string_view OriginalRefusal(Kind kind);

}  // namespace Container
