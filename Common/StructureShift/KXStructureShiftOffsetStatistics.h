#pragma once

#include "Common/StructureShift/KXStructureShiftLabel.h"
#include "Platform/Core/KXGeometry.h"

#include <vector>

struct __KXImage;

/// The histogram of the offsets of a nearest-neighbour field and the dominant offsets found in it. For a field of W by
/// H pixels the histogram holds every possible offset: (2W - 1) by (2H - 1) bins, row-major, the bin of (dx, dy) at
/// column dx - minDx and row dy - minDy.
struct KXStructureShiftOffsetStatistics {
    int32_t minDx = 0;
    int32_t minDy = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> histogram;
    std::vector<float> smoothed;
    KXStructureShiftLabelList offsets; ///< Strongest first; `index` is the position in this list.
};

/// The bins that received a vote: columns minX to maxX and rows minY to maxY, each max one past the last. With no vote,
/// min is the histogram's size and max 0.
struct KXStructureShiftOffsetBounds {
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t maxX = 0;
    int32_t maxY = 0;
};

/// Counts, into `statistics.histogram`, the offset of every known pixel (first mask sample 0) of `rect` of the field
/// that has a match whose target lies inside the field, and sets `bounds` to the occupied bins. The mask has 8-bit or
/// 16-bit samples and `maskPlanes` planes. The field holds dx + 32768 and dy + 32768 in two 16-bit planes; 0, 0 is no
/// match.
int KXStructureShiftAccumulateOffsetHistogram(__KXImage* field, __KXImage* mask, const _KXRect& rect, int maskPlanes,
                                              KXStructureShiftOffsetStatistics& statistics,
                                              KXStructureShiftOffsetBounds& bounds);

/// Finds the dominant offsets of a field: the histogram of the known pixels' offsets is smoothed by a Gaussian of
/// `blurRadius` and `sigma`, its local maxima within `peakSpacing` are ranked, and the strongest that lie more than
/// `peakSpacing` apart are kept, at most `maxOffsets`. Where the budget fills before every maximum is walked and holds
/// an offset that takes every hole pixel past the field or into the hole, the choice is made again from the maxima
/// that some hole pixel can take.
int KXStructureShiftComputeOffsetStatistics(__KXImage* field, __KXImage* mask, int patchSize, int blurRadius,
                                            float sigma, int peakSpacing, int maxOffsets,
                                            KXStructureShiftOffsetStatistics& statistics);
