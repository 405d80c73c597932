#pragma once

#include "Platform/Core/KXImage.h"

/// Maps `count` points in place; 0 for success. `context` is the caller's.
using KXEffectsMapPointsFunc = int (*)(int count, _KXPointF* points, void* context);

/// Copies into the masked area of `destination` the pixels of `source` found at `offset` from it, where the offset
/// is measured after `forward` has mapped a pixel's centre and the source point is brought back by `backward`: a
/// clone over a transformed layer copies what lies at the offset on the screen. Without callbacks the offset applies
/// directly. Pixels whose source lies outside the source's bounds stay.
int KXEffectsCloneBrushChromaWithMapping(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                         const __KXImage* mask, _KXPointF offset, float opacity,
                                         KXEffectsMapPointsFunc forward, KXEffectsMapPointsFunc backward,
                                         void* context);
