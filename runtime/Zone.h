// SPDX-License-Identifier: GPL-2.0-or-later
// The local time zone, read once. libzip turns each archive entry's DOS
// time into calendar time through mktime, which, with no TZ in the
// environment, looks at the zone file again on every call: one look per
// entry of an archive.
#pragma once

namespace Zone {

// Reads the zone once and keeps it for the rest of the run: with no TZ
// set, TZ names the system's zone file, the zone every call used anyway.
void KeepLocalZone();

}  // namespace Zone
