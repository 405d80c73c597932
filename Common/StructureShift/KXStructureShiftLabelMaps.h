#pragma once

#include "Common/StructureShift/KXStructureShiftLabel.h"
#include "Platform/Core/KXGeometry.h"

#include <vector>

struct __KXImage;

// Pixel kernels over label maps: single-plane images of 8-bit or 16-bit samples where 0 is no label and v is entry
// v - 1 of the label list. A pixel is in the hole when the first sample of its mask pixel isn't 0. Coordinates count
// from the top-left corner of each image's bounds. Each entry picks its instance from the sample widths of the images
// and gives kKXErrBadFormat for widths other than 8 and 16 bits. Codes are returned, not logged: the caller logs.

/// Resamples `source` by nearest neighbour onto `destination` of any size, turning label k + 1 into remap[k] + 1.
/// kKXErrBadParam at the first label without a non-negative entry, or one whose new value doesn't fit a sample.
int KXStructureShiftUpsampleLabelMap(__KXImage* source, const std::vector<int32_t>& remap, __KXImage* destination);

/// Sets `band` to one byte per mask pixel: 1 for the hole pixels within `radius` (at most 254) 4-connected steps,
/// through the hole, of a seam, and 0 elsewhere. A seam pixel is a hole pixel without a label, or one that touches
/// the border, a known pixel or another label.
int KXStructureShiftMarkSeamBand(__KXImage* mask, __KXImage* labels, int32_t radius, std::vector<uint8_t>* band);
inline int KXStructureShiftComputeRefineBand(__KXImage* mask, __KXImage* labels, int steps, std::vector<uint8_t>& band)
{
    return KXStructureShiftMarkSeamBand(mask, labels, steps, &band);
}

/// Copies into every hole pixel of `output` (a copy of the image) the first three samples of the pixel its label's
/// shift points to. Every hole pixel must have a label of the list whose source lies inside the image and, for a
/// shift other than (0, 0), outside the hole; the first that doesn't gives kKXErrBadParam.
int KXStructureShiftComposeMontage(__KXImage* image, __KXImage* mask, const KXStructureShiftLabelList& shifts,
                                   __KXImage* labels, __KXImage* output);
inline int KXStructureShiftCopyLabelSources(__KXImage* target, __KXImage* mask, const KXStructureShiftLabelList& labels,
                                            __KXImage* labelMap, __KXImage* destination)
{
    return KXStructureShiftComposeMontage(target, mask, labels, labelMap, destination);
}

/// Whether KXStructureShiftComposeMontage would accept the labelling. False for unsupported widths as well.
bool KXStructureShiftCheckLabelMap(__KXImage* mask, const KXStructureShiftLabelList& shifts, __KXImage* labels);

/// The montage from a label map of another size: each hole pixel reads its label at the nearest map pixel, and the
/// shift, scaled by the ratio of the sizes and rounded half away from zero, is copied where its source lies inside
/// the image and is known (or the shift is zero). Pixels without a usable label stay as they are; a label beyond
/// the list is kKXErrBadParam.
int KXStructureShiftComposeScaledMontage(__KXImage* image, __KXImage* mask, const std::vector<_KXPoint>& shifts,
                                         __KXImage* labels, __KXImage* output);
