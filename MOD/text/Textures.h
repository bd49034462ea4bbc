// SPDX-License-Identifier: GPL-2.0-or-later
// The grammar of TEXTURES: its definitions and the pieces they are made of.
#pragma once

#include "text/Lexer.h"

namespace Text {

// TEXTURES: `Texture NAME, width, height { Patch NAME, x, y [{ ... }] ... }`
// (also WallTexture, Flat, Sprite, Graphic, each optionally "optional");
// inside a definition, Patch, Graphic and Sprite name the pieces it is made
// of. Other words at the top (`#include`, `define`...) and their blocks are
// passed over, but a piece keyword at the first level of such a block still
// names a patch.
bool ReadTextures(Lexer& lx, const FieldSink& emit, const DefinitionSink& define, Problem& problem);

}  // namespace Text
