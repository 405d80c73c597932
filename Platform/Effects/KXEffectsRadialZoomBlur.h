#pragma once

#include "Platform/Effects/KXEffectsDriver.h"

/// The twin of the radial zoom blur kernel: each pixel's average of `steps` jittered samples along its path away from
/// `center` (fractions of `layout`, the whole input's extent), weighted by alpha and the mask's first channel, mixed in
/// by `amount` times the mask. `angle` is the path's turn in radians, `zoom` its radial length as a share of the
/// distance from the centre. The mask may be null. Alpha stays.
int KXEffectsRadialZoomBlur(const __KXImage* source, __KXImage* destination, const __KXImage* mask, const _KXRect* rect,
                            float amount, float angle, float zoom, _KXPointF center, int steps, _KXRectF layout,
                            __KXProgress* progress = nullptr);

/// The part of the source that the samples of `rect` can reach, with a few pixels to spare.
_KXRectF KXEffectsRadialZoomBlurGetSourceRect(_KXRectF layout, _KXRectF rect, float angle, float zoom,
                                              _KXPointF center);
