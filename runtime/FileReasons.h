// SPDX-License-Identifier: GPL-2.0-or-later
// What the file layer of every system says of its outcomes: the status of
// an errno value and the reason of a status without a system reason. Not
// for the tool's module.
#pragma once

#include "Files.h"

namespace Files::Internal {

// The reason of a refusal that carries no system reason (sysError 0).
const char* StatusText(FileStatus status);

}  // namespace Files::Internal
