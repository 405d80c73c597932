#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGradientSmooth.h"

const KXFilterDefinition KXCoreFilterRAWGradientSmooth::kDefinition {
    .className = "KXCoreFilterRAWGradientSmooth",
    .displayName = "RAWGradientSmooth",
    .title = "RAWGradientSmooth",
    .fragment = KX_KERNEL(RawGradientSmoothBayer_frag),
};

std::string KXCoreFilterRAWGradientSmooth::name() const
{
    return isBayerLayout() ? "RAWGradientSmooth" : "RAWGradientSmooth-XTrans";
}

_KXRectF KXCoreFilterRAWGradientSmooth::roiForRect(int, _KXRectF rect) const
{
    // The kernel's reach, and a period of the pattern more for the sites that are folded back at the picture's edges.
    const float reach = isBayerLayout() ? 3 : 7;
    return KXRectFInset(rect, -reach, -reach);
}

const KXKernel* KXCoreFilterRAWGradientSmooth::fragmentKernel() const
{
    return isBayerLayout() ? KX_KERNEL(RawGradientSmoothBayer_frag) : KX_KERNEL(RawGradientSmoothXTrans_frag);
}
