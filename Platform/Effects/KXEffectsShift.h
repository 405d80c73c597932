#pragma once

#include "Platform/Core/KXImage.h"

// Mask operations of shift-based filling.

/// Writes into `rect` of `destination` a two-valued mask of the first plane of `mask`: full scale where the sample,
/// as a fraction of full scale, lies above `threshold`, and 0 elsewhere. The destination's other planes get the same
/// value. Both images have 8-bit or 16-bit samples; `rect` must lie inside both.
int KXEffectsBinaryMask2(const __KXImage* mask, __KXImage* destination, float threshold, const _KXRect* rect);

/// The smallest rectangle that holds every pixel of `mask` whose first sample isn't 0; empty when there is none.
int KXEffectsFindMaskBounds(const __KXImage* mask, _KXRect* bounds);
