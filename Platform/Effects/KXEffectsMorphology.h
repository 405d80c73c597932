#pragma once

#include "Platform/Core/KXImage.h"

// Morphology of masks. Each writes `rect` of the destination and nothing else, and returns a status.

/// Each pixel becomes the maximum (dilation) or the minimum (erosion) of the source's first channel over the disc of
/// `radius` around it: the offsets (dx, dy) with dx² + dy² ≤ radius². The source's edge repeats outward. The value
/// goes to every colour channel, and alpha becomes opaque.
int KXEffectsDilateErode(const __KXImage* source, __KXImage* destination, const _KXRect* rect, int radius, bool erode,
                         __KXProgress* progress = nullptr);
