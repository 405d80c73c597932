#pragma once

#include "Platform/Core/KXImage.h"

// Sharpening and detail. Each writes `rect` of the destination and returns a status.

/// Moves each colour channel of the source away from the blurred image's by `strength` times the part of the
/// difference beyond `threshold`, and clamps to 0 ... 1. Alpha is the source's.
int KXEffectsUnsharpMaskWithBlurred(const __KXImage* source, __KXImage* destination, const __KXImage* blurred,
                                    _KXRect rect, __KXProgress* progress, float strength, float threshold);
