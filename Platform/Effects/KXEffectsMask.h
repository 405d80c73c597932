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

/// A colour's (Y, Cb, Cr) with the JPEG full-range weights, the chroma centred at 0.
glm::vec3 KXEffectsColorRangeAnchor(_KXVec3F rgb);

/// The twin of the colour range kernel: the mask's colour times 1 − smoothstep(low, high, d), d the distance of the
/// colour (clamped to 0..1) from the anchor with the chroma counted twice; alpha is the colour's.
int KXEffectsColorRangeMask(const __KXImage* color, const __KXImage* mask, __KXImage* destination, _KXRect rect,
                            _KXVec3F anchor, float low, float high, __KXProgress* progress = nullptr);

/// The clipping warning: blue where the luma is below `under`, red where it is above `over`, the pixel elsewhere.
int KXEffectsClippingMask(const __KXImage* source, __KXImage* destination, _KXRect rect, float under, float over,
                          __KXProgress* progress = nullptr);
