#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDebayer.h"

const KXFilterDefinition KXCoreFilterRAWDebayer::kDefinition {
    .className = "KXCoreFilterRAWDebayer",
    .displayName = "RAWDebayer",
    .title = "RAWDebayer",
    .fragment = KX_KERNEL(RawDebayerBayer_frag),
};

std::string KXCoreFilterRAWDebayer::name() const
{
    return isBayerLayout() ? "RAWDebayer" : "RAWDebayer-XTrans";
}

_KXRectF KXCoreFilterRAWDebayer::roiForRect(int, _KXRectF rect) const
{
    // The kernel's reach, and a period of the pattern more for the sites that are folded back at the picture's edges.
    const float reach = isBayerLayout() ? 5 : 9;
    return KXRectFInset(rect, -reach, -reach);
}

const KXKernel* KXCoreFilterRAWDebayer::fragmentKernel() const
{
    return isBayerLayout() ? KX_KERNEL(RawDebayerBayer_frag) : KX_KERNEL(RawDebayerXTrans_frag);
}
