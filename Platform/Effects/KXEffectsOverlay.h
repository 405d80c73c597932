#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"

// The CPU twins of display aids drawn over the canvas image. Each writes `rect` of the destination and returns a
// status.

/// How far below the threshold a mean still counts as meeting it: the paths add in different precisions, and a mean
/// that meets the threshold exactly, as of pixels in steps of a quarter, is marked on both.
inline constexpr float KXEffectsFocusPeakingTie = 1e-5f;

/// Marks in green (90 % of the way to opaque green) each pixel whose mean absolute difference from the 5 x 5 window
/// around it reaches `threshold` in its largest channel. The two pixels along the source's bounds stay as they are.
int KXEffectsFocusPeaking(const __KXImage* source, __KXImage* destination, _KXRect rect, __KXProgress* progress,
                          float threshold);

/// The navigator's double frame: a white rule of `lineWidth` pixels on `frame` and a rule of translucent black just
/// inside it. Beyond its bounds the source repeats its edge.
int KXEffectsNavigatorFrame(const __KXImage* source, __KXImage* destination, _KXRect rect, __KXProgress* progress,
                            _KXRectF frame, float lineWidth);
