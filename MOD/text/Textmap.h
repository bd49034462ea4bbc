// SPDX-License-Identifier: GPL-2.0-or-later
// The grammar of a UDMF map's TEXTMAP.
#pragma once

#include "text/Lexer.h"

namespace Text {

// UDMF: `key = value;` at the top and in blocks `name { key = value; ... }`.
// The texture keys of sidedef and sector blocks hold names; each kind of
// block is numbered from 0 in the order of the lump.
bool ReadTextmap(Lexer& lx, const FieldSink& emit, Problem& problem);

}  // namespace Text
