#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWHotPixel.h"

const KXFilterDefinition KXCoreFilterRAWHotPixel::kDefinition {
    .className = "KXCoreFilterRAWHotPixel",
    .displayName = "RAWHotPixel",
    .title = "RAWHotPixel",
    .fragment = KX_KERNEL(RawHotPixelBayer_frag),
};

std::string KXCoreFilterRAWHotPixel::name() const
{
    return isBayerLayout() ? "RAWHotPixel" : "RAWHotPixel-XTrans";
}

_KXRectF KXCoreFilterRAWHotPixel::roiForRect(int, _KXRectF rect) const
{
    // The kernel's reach, and a period of the pattern more for the sites that are folded back at the picture's edges.
    const float reach = isBayerLayout() ? 4 : 8;
    return KXRectFInset(rect, -reach, -reach);
}

const KXKernel* KXCoreFilterRAWHotPixel::fragmentKernel() const
{
    return isBayerLayout() ? KX_KERNEL(RawHotPixelBayer_frag) : KX_KERNEL(RawHotPixelXTrans_frag);
}
