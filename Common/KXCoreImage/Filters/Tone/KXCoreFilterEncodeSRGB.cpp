/*
 * Supplies sRGB encoding as a filter without parameters, by a kernel or, in applyToCPUImage, by an
 * effect on pixels in memory.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterEncodeSRGB.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsTone.h"

const KXFilterDefinition KXCoreFilterEncodeSRGB::kDefinition {
    .className = "KXCoreFilterEncodeSRGB",
    .displayName = "Encode sRGB",
    .title = "ENCODE SRGB",
    .fragment = KX_KERNEL(EncodeSRGB_frag),
};

KX_REGISTER_FILTER(KXCoreFilterEncodeSRGB);

std::string KXCoreFilterEncodeSRGB::description() const
{
    return describe();
}

int KXCoreFilterEncodeSRGB::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    KX_REQUIRE(inputPixels(), kKXErrUnexpected);
    // The effect takes whole pixels, so the float rectangle is converted first; input pixels must
    // be there by then.
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsEncodeSRGB(inputPixels(), destination, &integerRect));
}
