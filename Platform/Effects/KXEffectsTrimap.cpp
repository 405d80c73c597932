/*
 * Builds masks for edge refinement one pixel at a time: one function marks the partly covered
 * pixels of a mask, the other sorts pixels into three classes from a mask and a stroke. Both check
 * the sample formats first, cut the work area to the image written, read through sampleAt as
 * fractions and write through writeAll, so 8-bit and 16-bit images can be mixed.
 */
#include "Platform/Effects/KXEffectsTrimap.h"

#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <cmath>

namespace {

/// The first sample of a pixel, from 0 to 1; 0 outside the image.
float sampleAt(const __KXImage* image, int x, int y)
{
    const _KXRect bounds = KXImageGetBounds(image);
    if (x < bounds.x || y < bounds.y || x >= bounds.x + bounds.width || y >= bounds.y + bounds.height)
        return 0;
    return KXImageGetDepth(image) == 16 ? float(image->pixel<uint16_t>(x, y)[0]) / 65535.0f
                                        : float(image->pixel<uint8_t>(x, y)[0]) / 255.0f;
}

void writeAll(__KXImage* image, int x, int y, float value)
{
    // There is no bounds check here, so callers must cut their area to the image. The value must
    // lie in 0 to 1; halves round up, so 0.5 is stored as 128 in 8 bits and 32768 in 16.
    const int planes = KXImageGetNumPlanes(image);
    for (int p = 0; p < planes; ++p) {
        if (KXImageGetDepth(image) == 16)
            image->pixel<uint16_t>(x, y)[p] = uint16_t(std::lround(value * 65535));
        else
            image->pixel<uint8_t>(x, y)[p] = uint8_t(std::lround(value * 255));
    }
}

bool supported(const __KXImage* image)
{
    // The sample helpers treat every depth but 16 as 8 bits, so this must pass before they run.
    return image && (KXImageGetDepth(image) == 8 || KXImageGetDepth(image) == 16);
}

} // namespace

int KXEffectsBinaryMask(const __KXImage* image, __KXImage* destination, const _KXRect* rect)
{
    KX_REQUIRE(supported(image) && supported(destination), kKXErrBadParam);
    const _KXRect area
        = KXRectIntersect(KXRectIntersect(*rect, KXImageGetBounds(image)), KXImageGetBounds(destination));
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x) {
            const float value = sampleAt(image, x, y);
            // Full scale divides to exactly 1, so 255 gives 0 while 254 gives full scale. Each
            // pixel is read before it is written and no neighbour is used.
            writeAll(destination, x, y, value > 0 && value < 1 ? 1.0f : 0.0f);
        }
    return kKXNoError;
}

int KXEffectsSetTrimap(const __KXImage* mask, __KXImage* trimap, const __KXImage* stroke, _KXRect strokeRect,
                       int /*flags*/)
{
    KX_REQUIRE(supported(mask) && supported(trimap) && supported(stroke), kKXErrBadParam);
    // Cut to the trimap alone: beyond the mask or the stroke, sampleAt gives 0, which counts as
    // background or as unstroked.
    const _KXRect area = KXRectIntersect(strokeRect, KXImageGetBounds(trimap));
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x) {
            float value = kKXEffectsTrimapBackground;
            // The stroke is tested first, so it overrides the mask. Elsewhere an 8-bit mask sample
            // of 128 is foreground and 127 background.
            if (sampleAt(stroke, x, y) > 0)
                value = kKXEffectsTrimapUnknown;
            else if (sampleAt(mask, x, y) >= 0.5f)
                value = kKXEffectsTrimapForeground;
            writeAll(trimap, x, y, value);
        }
    return kKXNoError;
}
