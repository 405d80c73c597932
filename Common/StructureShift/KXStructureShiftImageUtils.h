#pragma once

#include "Platform/Core/KXImage.h"

// The images that structure-shift inpainting moves between full size, processing bounds and working resolution. Each
// operation leaves a new image in `out`, releasing what it held, and leaves `out` alone when it fails.

/// A copy of `rect`, which must lie inside the image, moved to the origin.
int KXStructureShiftCropImage(__KXImage* image, _KXRect rect, KXImagePtr& out);
/// A mask of `rect`'s size at the origin: the mask's pixels where `rect` meets its bounds, and 0 elsewhere.
int KXStructureShiftCropMaskPadded(__KXImage* mask, _KXRect rect, KXImagePtr& out);
/// The mask thresholded to non-zero inside the hole and 0 elsewhere, over `region`, keeping `region`'s position.
int KXStructureShiftBuildHoleMask(__KXImage* mask, const KXImageCreateParams& maskParams, _KXRect region,
                                  float threshold, KXImagePtr& out);
int KXStructureShiftCopyImage(__KXImage* image, KXImagePtr& out);
/// A new image of the same parameters; its pixels are not copied.
int KXStructureShiftCreateBlankLike(__KXImage* image, KXImagePtr& out);
/// A blank image like the source with the whole source copied in.
int KXStructureShiftDuplicateImage(__KXImage* image, KXImagePtr& out);
/// A copy of `base` with `patch`, of `rect`'s size, written at `rect`.
int KXStructureShiftPasteIntoCopy(__KXImage* base, __KXImage* patch, _KXRect rect, KXImagePtr& out);
/// A zeroed label map over the image's bounds for `labelCount` labels (1 to 65535): 8-bit below 256 labels.
int KXStructureShiftCreateLabelMap(__KXImage* image, int labelCount, KXImagePtr& out);

/// 8 or 16 bits, RGB, and 3 planes without alpha or 4 with it.
bool KXStructureShiftIsColorImageFormat(const KXImageCreateParams& params);
/// The test that every stage applies to its image and mask.
bool KXStructureShiftIsValidImageAndMask(__KXImage* image, __KXImage* mask);
