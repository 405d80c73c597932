#pragma once

#include "Platform/Core/KXImage.h"

#include <cstdint>

/// Fills `rect` of `destination` from overlapping tiles. Each tile carries its place as its bounds and has the depth
/// and planes of the destination (8 or 16 bits); `mask` (one plane, 8 or 16 bits, at the origin, at least as large as
/// any tile) weighs a tile's pixel by the mask's pixel at the same offset from the tile's corner. A pixel becomes the
/// weighted mean of the tiles over it, rounded; where every weight is 0 the tiles count alike, and a pixel that no tile
/// covers keeps its value. Runs on up to `maxThreads` threads. Equal tiles give their values exactly.
int KXEffectsBlendTiles(__KXImage* const* tiles, int64_t tileCount, const __KXImage* mask, _KXRect rect, int maxThreads,
                        __KXImage* destination);
