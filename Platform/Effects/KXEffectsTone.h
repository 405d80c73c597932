#pragma once

#include "Platform/Core/KXImage.h"

// Adjustments of tone. Each writes `rect` of the destination from the same place in the source, and keeps alpha.

/// `exposure` is a linear factor. Hues are kept.
int KXEffectsExposure(const __KXImage* source, __KXImage* destination, _KXRect rect, float exposure);
