// SPDX-License-Identifier: GPL-2.0-or-later
// The local time zone, read once: the C library keeps what _tzset read
// (TZ, or the system's zone settings) for every later mktime.
#include "Zone.h"

#include <time.h>

namespace Zone {

void KeepLocalZone() { ::_tzset(); }

}  // namespace Zone
