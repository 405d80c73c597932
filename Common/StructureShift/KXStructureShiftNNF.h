#pragma once

#include "Platform/Core/KXGeometry.h"

struct __KXImage;
struct __KXProgress;

/// Fills `field` (the guide's bounds, two 16-bit planes) for the pixels of `region` with the offset to their
/// best-matching patch of `patchSize` in that region, as dx + 32768 and dy + 32768; offsets shorter than
/// `minimumOffset` are not considered, and pixels without a match hold 0, 0.
int KXStructureShiftBuildNNF(__KXImage* guide, _KXRect region, int patchSize, int minimumOffset, __KXProgress* progress,
                             __KXImage* field);
