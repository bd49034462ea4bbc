// SPDX-License-Identifier: GPL-2.0-or-later
// Copies between different positions of two files.
#include "Ranges.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Channel.h"

namespace Files {

namespace {

// One request stays at 1 GiB, which fits ssize_t even where that has 32 bits; 2.5 GiB takes at
// least three requests.
constexpr std::uint64_t maxRequest = std::uint64_t{1} << 30;
constexpr std::size_t bufferBytes = 1 << 16;

bool BySystem(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM ||
         error == ETXTBSY;
}

}  // namespace

// Tries copy_file_range first and, once that is refused as unsuitable, uses the buffer for the
// rest of the call. Both ways work out their positions from copied, so the change loses and
// repeats nothing.
void CopyBetween(File& from, std::uint64_t fromPosition, File& to, std::uint64_t toPosition, std::uint64_t length,
                 std::uint64_t& copied) {
  copied = 0;
  if (!Internal::CheckOpen(from) || !Internal::CheckOpen(to)) return;
  const int in = Internal::HandleOf(from), out = Internal::HandleOf(to);
  bool system = true;
  std::vector<std::uint8_t> buffer;
  while (copied < length) {
    const std::uint64_t want = std::min(length - copied, maxRequest);
    if (system) {
      // Explicit offsets leave the descriptors' own file positions unmoved; a short copy goes on
      // from the new copied.
      off_t inAt = static_cast<off_t>(fromPosition + copied), outAt = static_cast<off_t>(toPosition + copied);
      const ssize_t n = ::copy_file_range(in, &inAt, out, &outAt, static_cast<std::size_t>(want), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && BySystem(errno)) {
        system = false;  // other file systems, older kernels: through the buffer
        continue;
      }
      // One call both reads and writes, so its errors are all put down to the target.
      if (n < 0) return Internal::Refuse(to, errno);
      if (n == 0) break;  // the source ended early
      copied += static_cast<std::uint64_t>(n);
      continue;
    }
    buffer.resize(bufferBytes);
    // With 100000 bytes left, the chunks are at most 65536 and then 34464.
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(want, buffer.size()));
    ssize_t n;
    do {
      n = ::pread(in, buffer.data(), chunk, static_cast<off_t>(fromPosition + copied));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Internal::Refuse(from, errno);
    if (n == 0) break;
    for (ssize_t put = 0; put < n;) {
      const ssize_t w = ::pwrite(out, buffer.data() + put, static_cast<std::size_t>(n - put),
                                 static_cast<off_t>(toPosition + copied) + put);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Internal::Refuse(to, errno);
      if (w == 0) {
        to.status = FileStatus::shortWrite;
        return;
      }
      put += w;
    }
    // Counted only once the whole piece is written: after a failed write the target may hold more
    // than copied tells.
    copied += static_cast<std::uint64_t>(n);
  }
  // An early end of the source also succeeds; only copied < length shows it.
  Internal::Succeed(to);
}

}  // namespace Files
