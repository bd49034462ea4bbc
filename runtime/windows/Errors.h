// SPDX-License-Identifier: GPL-2.0-or-later
// Windows error codes in the tool's terms: each one as the errno value whose
// reason it gives, so that a message reads the same on every system.
#pragma once

namespace Errors {

// The errno value for a Windows error code (GetLastError); EINVAL for a code
// the table does not know.
int ErrnoOf(unsigned long code);

// The reason for an errno value, in the words the tool uses on every system.
const char* TextOf(int error);

// A file another program holds open without letting others write or delete
// it: the open is retried a few times before it is refused.
bool IsHeldByAnother(unsigned long code);

}  // namespace Errors
