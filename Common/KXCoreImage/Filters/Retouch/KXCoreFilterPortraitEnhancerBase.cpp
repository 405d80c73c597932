/*
 * Restores a portrait filter's parameters from an archive, maps stored face geometry through a
 * bundle that may be absent, rewrites switch descriptions as numbers, and picks a render input
 * with a fallback. Apart from the archive loading, which writes the filter's parameters, the
 * helpers change no filter state and can be called in any order.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPortraitEnhancerBase.h"

#include "Common/KXCoreImage/Filters/Base/KXFilterDefinition.h"
#include "Common/KXCoreImage/Filters/Retouch/IKXCorePortraitMapping.h"

#include <algorithm>

int KXCoreFilterPortraitEnhancerBase::loadInfo(CFDictionaryRef info)
{
    // A null archive counts as success and leaves the parameters as they are.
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

CFMutableDictionaryPtr
KXCoreFilterPortraitEnhancerBase::attributesWithSwitchesAsNumbers(const KXFilterDefinition& definition,
                                                                  std::initializer_list<CFStringRef> switches)
{
    CFMutableDictionaryPtr attributes = definition.createAttributes();
    const CFMutableArrayPtr params = CFArray::make();
    for (const CFDictionaryRef entry : attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams)) {
        const CFStringRef key = entry->get<CFStringRef>(kKXFilterParameterName);
        if (std::ranges::none_of(switches, [&](CFStringRef name) { return CFEqual(key, name); })) {
            params->append(CFDictionaryPtr::retain(entry));
            continue;
        }
        // The switch is rewritten in a copy, so the entry being read keeps its booleans. A default
        // of true becomes 1.0f, and a value the entry lacks stays absent.
        CFMutableDictionaryPtr numbers = entry->copy();
        for (const CFStringRef value : {kKXFilterParameterDefault, kKXFilterParameterIdentity,
                                        kKXFilterParameterMinimum, kKXFilterParameterMaximum}) {
            if (const std::optional<bool> on = entry->find<bool>(value))
                numbers->set(value, *on ? 1.0f : 0.0f);
        }
        params->append(numbers);
    }
    attributes->set(kKXFilterParams, params);
    return attributes;
}

KXCoreImage* KXCoreFilterInputOrFirst(const KXCoreFilter& filter, int index)
{
    KXCoreImage* input = filter.inputImageAtIndex(index);
    // The result is still null when input 0 is missing too, so callers can't rely on getting an
    // image.
    return input ? input : filter.inputImageAtIndex(0);
}
