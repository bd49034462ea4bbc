// SPDX-License-Identifier: GPL-2.0-or-later
// The grammar of ANIMDEFS.
#pragma once

#include "text/Lexer.h"

namespace Text {

// ANIMDEFS: `flat|texture [optional] NAME` and then `range NAME2` or frames
// `pic NAME|N`; `switch [GAME [N]] NAME on [sound S] pic NAME2 ... off ...`;
// `warp|warp2 flat|texture NAME`; `cameratexture`, `canvastexture`,
// `skyoffset` and `animateddoor` NAME. A number after pic or range counts
// frames from the first name; sound names are not texture names.
bool ReadAnimdefs(Lexer& lx, const FieldSink& emit, Problem& problem);

}  // namespace Text
