// SPDX-License-Identifier: GPL-2.0-or-later
// An index check written in a header and always inlined, as a header's
// helper is: its code then stands in the caller's unit, under this file's lines.
#pragma once

#include "RunTime.h"

__attribute__((always_inline)) inline void ProbeCheckIndex(int index, int size) {
  if (index < 0 || index >= size) RunTime::RaiseRangeError();
}
