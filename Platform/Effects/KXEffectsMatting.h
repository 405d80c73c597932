#pragma once

#include "Platform/Core/KXImage.h"

#include <vector>

// Trimaps for matting models: a mask's sure background (0), sure selection (1) and, in between, the band of unknown
// pixels (a half) that a matting model decides. Masks and trimaps are single-plane 16-bit images of the same bounds.

/// The value of an unknown trimap pixel.
constexpr uint16_t kKXMattingTrimapUnknown = 32767;

/// Whether a trimap value, as a float of 0 to 1, lies in the unknown band: strictly between a third and two thirds, the
/// bounds of the class that a matting model is shown.
bool KXEffectsTrimapIsUnknown(float value);

/// Marks as unknown, in the trimap, the square of side 2 `reach` around every 2 x 2 block of the mask whose values
/// differ: the pixels (x, y) with j - reach <= y < j + reach and i - reach <= x < i + reach for the block at (i, j).
int KXEffectsMarkTrimapBand(const __KXImage* mask, __KXImage* trimap, int reach);

/// Builds the trimap of a mask by itself: the trimap (which the caller makes, of the mask's bounds) receives the mask
/// with its band of unknown pixels, reaching min(width, height) x `unknownSize` pixels from each edge of the selection,
/// and `tiles` the 512-pixel tiles of the mask, row by row, that hold some of the band, relative to the mask's top
/// left. The image, of the mask's size, is the photo that the mask selects from. `threads` of 0 or less uses every
/// core.
int KXEffectsAutomagicTrimap(const __KXImage* image, const __KXImage* mask, float unknownSize, __KXImage* trimap,
                             int threads, __KXProgress* progress, std::vector<_KXRect>& tiles);

/// Merges a matting result into the mask it refines: over `rect`, the destination keeps its pixels where the trimap
/// is unknown and takes the mask's elsewhere. The destination may be the result itself.
int KXEffectsApplyMaskToMaskWithTrimap(const __KXImage* mask, const __KXImage* trimap, __KXImage* destination,
                                       const _KXRect* rect);

/// Whether no pixel of the mask's first channel over `rect` is above `threshold`; sets `empty`.
int KXEffectsIsMaskEmpty(const __KXImage* mask, _KXRect rect, float threshold, bool& empty);
