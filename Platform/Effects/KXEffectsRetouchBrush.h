#pragma once

#include "Platform/Core/KXImage.h"

// The brushes of the small retouch filters. Each works in place on `destination`, which already holds the source's
// pixels, over `rect` of it, through the first plane of `mask` (0 outside its bounds) times `opacity`.
// Alpha stays as the destination has it.

/// Copies the source's pixels from `offset` away (source position = position + offset) into the masked area. A pixel
/// whose source lies outside the source's bounds stays.
int KXEffectsCloneBrushChroma(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                              const __KXImage* mask, _KXPointF offset, float opacity);

/// Covers blemishes in the masked area with the skin around them: each masked pixel takes the mean of the source on a
/// ring of `textureSize` pixels about it (sixteen directions), counting only ring pixels outside the mask, or all of
/// them where the whole ring is masked. The source must reach `textureSize` pixels beyond the destination for tiles to
/// agree.
int KXEffectsBlemishBrush(const __KXImage* source, __KXImage* destination, const _KXRect* rect, const __KXImage* mask,
                          int textureSize, float opacity);
