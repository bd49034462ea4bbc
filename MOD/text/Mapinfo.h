// SPDX-License-Identifier: GPL-2.0-or-later
// The grammar of MAPINFO and ZMAPINFO, as far as they name textures: the skies.
#pragma once

#include "text/Lexer.h"

namespace Text {

// MAPINFO and ZMAPINFO: `sky1 = "NAME"` (or `sky1 = NAME, 0`, or the old
// `sky1 NAME 0` on a line of its own), wherever a key may stand: not as the
// value of another key.
bool ReadMapinfo(Lexer& lx, const FieldSink& emit, Problem& problem);

}  // namespace Text
