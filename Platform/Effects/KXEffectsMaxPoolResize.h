#pragma once

#include "Platform/Core/KXImage.h"

/// Reduces a mask to the size of `destination`: a destination pixel takes the largest first sample of the source
/// pixels that map to it by nearest neighbour, so enlarging the result again by nearest neighbour (column
/// min(x * small width / width, small width - 1), and the same for rows) covers every non-zero source pixel. All planes
/// of the destination get that value. Both images have 8-bit or 16-bit samples; values are rescaled between depths.
int KXEffectsMaxPoolResize(const __KXImage* source, __KXImage* destination);
