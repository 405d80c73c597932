#pragma once

#include "Platform/Core/KXImage.h"

/// Recolours `rect` through a colour table of `dimension`³ entries of red, green, blue and a fourth float, blue varying
/// fastest, by trilinear interpolation between lattice points. Alpha is kept. Returns a status.
int KXEffectsColorLookup(const __KXImage* source, __KXImage* destination, const _KXRect* rect, const float* entries,
                         int dimension);
