// SPDX-License-Identifier: GPL-2.0-or-later
// The steps of the replacement that every system takes alike.
#include "Replacement.h"

#include "ReplacementInternal.h"

namespace Replacement {

using namespace Internal;

void Commit(Files::File& f) {
  const Stage stage = StageOf(f);
  if (stage == Stage::none) {
    f.status = Files::FileStatus::notOpen;
    f.sysError = 0;
    return;
  }
  if (stage == Stage::open) {
    Finish(f);
    if (f.status != Files::FileStatus::ok) return;
  }
  PutInPlace(f);
}

}  // namespace Replacement
