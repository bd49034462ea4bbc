// SPDX-License-Identifier: GPL-2.0-or-later
// The copy of a file's bytes on Windows: made at once, in the caller's
// thread, when it is begun. AwaitCopy then never waits, and EndCopy gives the
// outcome; the bytes and the outcome are those a copy in a thread gives.
#include "Channel.h"

namespace Files {

using namespace Internal;

namespace {

bool begun = false;
std::uint64_t copiedBytes = 0;
FileStatus copyStatus = FileStatus::ok;
int copyError = 0;

}  // namespace

bool BeginCopy(File& from, File& to, std::uint64_t length) {
  if (begun || !CheckOpen(from) || !CheckOpen(to)) return false;
  // The outcome belongs to EndCopy; the Files keep theirs.
  const FileStatus fromStatus = from.status, toStatus = to.status;
  const int fromError = from.sysError, toError = to.sysError;
  CopyAt(from, to, 0, length, copiedBytes);
  copyStatus = to.status;
  copyError = to.sysError;
  from.status = fromStatus;
  from.sysError = fromError;
  to.status = toStatus;
  to.sysError = toError;
  begun = true;
  return true;
}

void AwaitCopy(std::uint64_t) {}

void EndCopy(File& outcome, std::uint64_t& copied) {
  copied = 0;
  Succeed(outcome);
  if (!begun) return;
  begun = false;
  copied = copiedBytes;
  outcome.status = copyStatus;
  outcome.sysError = copyError;
}

}  // namespace Files
