#pragma once

#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Platform/Effects/KXEffectsDriver.h"

// The CPU twins of the mask kernels. Like every effect, these write `rect` of the destination and nothing else, and
// return a status.

/// Two masks combined channel by channel: `kKXBlendModeMaskMin` gives max(m1, 1 − o1) × max(m2, 1 − o2),
/// `kKXBlendModeMaskMax` the screen of min(m1, o1) and min(m2, o2), `kKXBlendModeAdd` m1 × o1 + m2 × o2, unclamped as
/// the kernel's. Outside its bounds a mask reads as the operation's neutral value. Any other mode is a bad parameter.
int KXEffectsBlendMasks(const __KXImage* mask1, const __KXImage* mask2, __KXImage* destination, _KXRect rect,
                        KXBlendMode mode, float opacity1, float opacity2, __KXProgress* progress = nullptr);
