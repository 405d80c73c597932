#pragma once

#include "Platform/Core/KXImage.h"

#include <span>

/// The segment image: in each pixel the level k / N (truncated to a whole sample) of the focus map k (of N) whose mean
/// of red, green and blue is largest, ties to the lower index. A value below simplify x 0.04 in the top-left quarter of
/// the destination, x 0.01 in the bottom-right and x 0.02 elsewhere counts as 0; so does a value in the top-left
/// quadrant of `level`'s layout over the first map where the map's luma varies by less than `contrast` x 0.07 over the
/// 5 x 5 window.
int KXEffectsFocusFusionSelect(std::span<const __KXImage* const> maps, __KXImage* destination, const _KXRect* rect,
                               __KXProgress* progress, float simplify, int level, float contrast);

/// Each pixel from the source that the segment image names. In the top-left quadrant of the layout of `level` over
/// `layout` (the segment image's bounds), the labels at the matching places of the three other quadrants vote too,
/// with `neighbourWeight` against 1 for the pixel's own. With `showSegments` the labels as grey levels instead, and
/// mid grey outside that quadrant.
int KXEffectsFocusFusionComposite(const __KXImage* segments, std::span<const __KXImage* const> sources,
                                  __KXImage* destination, const _KXRect* rect, __KXProgress* progress, _KXRect layout,
                                  int level, float neighbourWeight, bool showSegments);
