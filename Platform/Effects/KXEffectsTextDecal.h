#pragma once

#include "Platform/Core/KXImage.h"

#include <span>

/// Stamps 3 x 7 bitmap glyphs (21-bit codes, bit 20 the top left pixel) in a row from `topLeft`, each cell `cellSize`
/// pixels and one glyph column apart, onto the source: lit pixels add one to each colour channel, and the result is
/// opaque. The CPU twin of the text decal's kernel. The source may be the destination.
int KXEffectsTextDecal(const __KXImage* source, __KXImage* destination, const _KXRect* rect, std::span<const int> codes,
                       _KXPointF topLeft, _KXPointF cellSize);
