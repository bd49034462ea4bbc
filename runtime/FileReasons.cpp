// SPDX-License-Identifier: GPL-2.0-or-later
// The status codes of errno values and the reasons of the statuses, the same
// on every system (a system's own error codes are first told as errno values).
#include "FileReasons.h"

#include <cerrno>

namespace Files {

FileStatus StatusOfError(int sysError) {
  switch (sysError) {
    case ENOENT: return FileStatus::noFile;
    case ENOTDIR: return FileStatus::noPath;
    case EACCES:
    case EPERM:
    case EROFS: return FileStatus::denied;
    case EMFILE:
    case ENFILE: return FileStatus::noHandles;
    case EBADF: return FileStatus::notOpen;
    default: return FileStatus::failed;
  }
}

namespace Internal {

const char* StatusText(FileStatus status) {
  switch (status) {
    case FileStatus::ok: return "no error";
    // The one refusal of `failed` that carries no system reason.
    case FileStatus::failed: return "not a regular file";
    case FileStatus::wrongUse: return "read past the end or in the wrong mode";
    case FileStatus::noPath: return "no such directory";
    case FileStatus::noFile: return "no such file";
    case FileStatus::notOpen: return "not open";
    case FileStatus::noHandles: return "no free handle";
    case FileStatus::shortWrite: return "wrote fewer bytes than asked; is the disk full?";
    case FileStatus::denied: return "permission denied";
    case FileStatus::ownerNotKept:
      return "its owner or group cannot be kept, since only root may give a file away; nothing was changed";
  }
  return "unknown failure";
}

}  // namespace Internal
}  // namespace Files
