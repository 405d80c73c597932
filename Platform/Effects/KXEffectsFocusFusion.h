#pragma once

#include "Platform/Core/KXImage.h"

/// White where `segments` names source `maskIndex` of `count`, black elsewhere; alpha 1.
int KXEffectsFocusFusionMask(const __KXImage* segments, __KXImage* destination, _KXRect rect, __KXProgress* progress,
                             int count, int maskIndex);
