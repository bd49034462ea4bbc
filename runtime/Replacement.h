// SPDX-License-Identifier: GPL-2.0-or-later
// The safe replacement of a file: the new content goes to a temporary file
// beside the file it replaces, which takes that file's place by one rename
// only when the content is complete. So the file under the target name is at
// every moment either the old one or the complete new one.
#pragma once

#include <span>

#include "Files.h"

namespace Replacement {

// How many replacements may be in progress at once: enough for the lists of
// one --clashes run over many packs, all written before any takes its place.
inline constexpr int maxInProgress = 64;

// Starts the replacement of the file that `targetName` names: a temporary
// file in the directory of that file (after following symbolic links), open
// in f as a created file. It has no name until the commit where the file
// system allows that, so that a killed run leaves nothing behind; elsewhere
// it is ".NAME.XXXXXX.tolvek-tmp" from the start. It is made 0600, then
// gets the permissions, the owner and the group of the file it replaces, or
// 0666 less the umask. A target that is a directory, a device or a FIFO is
// refused with `failed`; one that the user could not open for writing, with
// `denied` (EACCES), as OpenFile refuses it; one whose owner or group the
// temporary file cannot take (only root may give a file away), with
// `ownerNotKept`. A failure creates nothing and changes only f's status and
// sysError; a File with a replacement in progress gives wrongUse, and more
// than maxInProgress at once noHandles.
void Begin(Files::File& f, std::span<const char> targetName);

// Writes out f's buffer and closes f: the temporary file is complete and
// waits for Commit (or for RemoveTemporaries). f must still be open. On
// failure (also notOpen) the temporary file is removed, f is not open and the
// target is untouched.
void Finish(Files::File& f);

// Renames f's complete temporary file over the target (an f still open is
// finished first; one without a name is first linked in under its temporary
// name). No sync: writing the page cache to disk is left to the
// system. A target that another program holds open, which the system cannot
// replace while it is held (Windows), is tried again for a moment, then
// refused with EBUSY. On failure (also notOpen) the temporary file is
// removed, f is not open and the target is untouched.
void Commit(Files::File& f);

// Closes f without writing its buffer and removes its temporary file. A File
// with no replacement in progress: notOpen.
void Abandon(Files::File& f);

// Removes every temporary file of a replacement not yet committed.
// Async-signal-safe: fit for a termination procedure run from a signal handler.
void RemoveTemporaries();

}  // namespace Replacement
