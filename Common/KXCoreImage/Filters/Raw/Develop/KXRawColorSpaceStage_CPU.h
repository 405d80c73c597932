#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Effects/KXEffectsDriver.h"
#include "Platform/Rawlix/Color/KXRawlixColorConversion.h"

/// The CPU path of the stages between camera space and sRGB: the kernel's conversion on every pixel of 8- or 16-bit
/// images of equal depth, whose destination has at least three planes and no more than the source. The progress
/// object isn't consulted: the render notices a cancel between its tiles.
template <class Stage, class Convert>
int KXRawColorSpaceStageApply(const Stage& stage, __KXImage* destination, _KXRectF rect, __KXProgress*,
                              const Convert& convert)
{
    const KXCoreImage* input = stage.inputImage();
    __KXImage* source = input ? input->rootImage() : nullptr;
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const int depth = KXImageGetDepth(destination);
    KX_REQUIRE((depth == 8 || depth == 16) && KXImageGetDepth(source) == depth, kKXErrBadParam);
    KX_REQUIRE(KXImageGetNumPlanes(destination) >= 3, kKXErrBadParam);
    KX_REQUIRE(KXImageGetNumPlanes(destination) <= KXImageGetNumPlanes(source), kKXErrBadParam);

    KXRawlixColorConversion conversion;
    KX_TRY(conversion.setup(stage.rawDataRef()));
    const bool toneCurve = stage.toneCurve();
    return KXEffectsMapPixels(
        destination, KXRectFToKXRectISQ(rect), nullptr,
        [&](KXPixel pixel) {
            const _KXVec3F c = convert(conversion, _KXVec3F {pixel.r, pixel.g, pixel.b}, toneCurve);
            return KXPixel(c.x, c.y, c.z, pixel.a);
        },
        source);
}
