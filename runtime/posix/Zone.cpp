// SPDX-License-Identifier: GPL-2.0-or-later
// The local time zone, read once.
#include "Zone.h"

#include <stdlib.h>
#include <time.h>

namespace Zone {

void KeepLocalZone() {
  // A TZ that does not change between calls is not looked up again.
  if (::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
}

}  // namespace Zone
