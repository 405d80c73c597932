#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPortraitEnhancerBase.h"

#include "Common/KXCoreImage/Filters/Retouch/IKXCorePortraitMapping.h"

int KXCoreFilterPortraitEnhancerBase::loadInfo(CFDictionaryRef info)
{
    if (!info)
        return kKXNoError;
    for (const auto& [key, value] : *info)
        setParameter(key.get(), value.get());
    return kKXNoError;
}

_KXPointF KXCoreFilterPortraitEnhancerBase::bundlePointForward(IKXCorePortraitMapping* bundle, _KXPointF point)
{
    return bundle ? bundle->mapPointForward(point) : point;
}

float KXCoreFilterPortraitEnhancerBase::bundleAngleForward(IKXCorePortraitMapping* bundle, float radians)
{
    return bundle ? bundle->mapAngleForward(radians) : radians;
}

float KXCoreFilterPortraitEnhancerBase::bundleScalingForward(IKXCorePortraitMapping* bundle)
{
    return bundle ? bundle->scalingFactorForward() : 1;
}

KXCoreImage* KXCoreFilterInputOrFirst(const KXCoreFilter& filter, int index)
{
    KXCoreImage* input = filter.inputImageAtIndex(index);
    return input ? input : filter.inputImageAtIndex(0);
}
