// SPDX-License-Identifier: GPL-2.0-or-later
// The one table from Windows error codes to the tool's reasons.
#include "Errors.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

namespace Errors {
namespace {

// Turns a Windows error code into an errno value, and an errno value into the words shown for it,
// by searching two constant tables from the top. The two steps are separate, so an errno value
// that never was a Windows code can be worded too. For example, ERROR_LOCK_VIOLATION becomes
// EBUSY, and EBUSY becomes the text that asks to close the file in the other program. The tables
// are never written, so the lookups share no changing state and need no set-up call.
struct Mapping {
  unsigned long code;
  int error;
};

// EBUSY stands for a file another program holds (an editor, a game, a
// virus scanner): it has a reason of its own below.
constexpr Mapping table[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},       {ERROR_PATH_NOT_FOUND, ENOENT},     {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},          {ERROR_BAD_NET_NAME, ENOENT},       {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},  {ERROR_ACCESS_DENIED, EACCES},      {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_INVALID_HANDLE, EBADF},        {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},  {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_SHARING_VIOLATION, EBUSY},     {ERROR_LOCK_VIOLATION, EBUSY},      {ERROR_USER_MAPPED_FILE, EBUSY},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},     {ERROR_DISK_FULL, ENOSPC},          {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},       {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_BUFFER_OVERFLOW, ENAMETOOLONG}, {ERROR_INVALID_NAME, ENOENT},      {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_BROKEN_PIPE, EPIPE},           {ERROR_NO_DATA, EPIPE},             {ERROR_CRC, EIO},
    {ERROR_READ_FAULT, EIO},              {ERROR_WRITE_FAULT, EIO},           {ERROR_GEN_FAILURE, EIO},
    {ERROR_NOT_READY, EIO},               {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},   {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_FILE_TOO_LARGE, EFBIG},        {ERROR_CANT_RESOLVE_FILENAME, ELOOP}, {ERROR_NEGATIVE_SEEK, EINVAL},
    {ERROR_INVALID_PARAMETER, EINVAL},    {ERROR_NOT_SUPPORTED, EOPNOTSUPP},  {ERROR_CALL_NOT_IMPLEMENTED, ENOSYS},
};

// The text is a string literal, so TextOf can hand out the pointer itself: it stays valid until
// the process ends and must not be freed.
struct Reason {
  int error;
  const char* text;
};

// The reasons of the errno values above, worded as the GNU C library words them.
constexpr Reason reasons[] = {
    {ENOENT, "No such file or directory"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EMFILE, "Too many open files"},
    {EACCES, "Permission denied"},
    {EPERM, "Operation not permitted"},
    {EROFS, "Read-only file system"},
    {EBADF, "Bad file descriptor"},
    {ENOMEM, "Cannot allocate memory"},
    {EBUSY, "Device or resource busy: another program holds the file open; close it there and try again"},
    {ENOSPC, "No space left on device"},
    {EEXIST, "File exists"},
    {ENAMETOOLONG, "File name too long"},
    {EPIPE, "Broken pipe"},
    {EIO, "Input/output error"},
    {ENOTEMPTY, "Directory not empty"},
    {EXDEV, "Invalid cross-device link"},
    {EFBIG, "File too large"},
    {ELOOP, "Too many levels of symbolic links"},
    {EINVAL, "Invalid argument"},
    {EOPNOTSUPP, "Operation not supported"},
    {ENOSYS, "Function not implemented"},
};

}  // namespace

int ErrnoOf(unsigned long code) {
  for (const Mapping& m : table)
    if (m.code == code) return m.error;
  // A code without a row, 0 included, gives the same value as ERROR_INVALID_PARAMETER, so the
  // result alone does not tell the two apart.
  return EINVAL;
}

const char* TextOf(int error) {
  for (const Reason& r : reasons)
    if (r.error == error) return r.text;
  // Unlike the table's texts, this one may lie in a buffer that a later strerror call overwrites,
  // so use or copy it before then.
  return std::strerror(error);
}

// Tests the Windows code, not the errno value: ERROR_USER_MAPPED_FILE also becomes EBUSY but gives
// false here.
bool IsHeldByAnother(unsigned long code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }

}  // namespace Errors
