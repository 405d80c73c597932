/*
 * Lays input 0 over a solid colour, with the amount as the picture's opacity. Amount and colour
 * reach the kernel by the uniform names in the definition, and the CPU run passes the same two
 * values. The extent works through outputExtent() alone, where the infinite rectangle stands for
 * the input's own extent.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOverSpot.h"

#include "Platform/Effects/KXEffectsPrimitive.h"

const KXFilterDefinition KXCoreFilterSourceOverSpot::kDefinition {
    .className = "KXCoreFilterSourceOverSpot",
    .displayName = "SourceOverSpot",
    .params = {
        floatParam(kKXSourceOverSpotAmount, "Amount", {.initial = 1, .min = 0, .max = 1, .uniform = "uAboveImageOpacity"}),
        typedParam<_KXVec4F>(kKXSourceOverSpotColor, "SourceOverSpot Color", "KXSourceOverSpotColor",
                             {.uniform = "uBelowColor"}),
        typedParam<_KXRectF>(kKXSourceOverSpotExtent, "Extent", "KXRectF",
                             {.initial = kKXRectFInfinite, .identity = kKXRectFInfinite, .min = _KXRectF {},
                              .max = kKXRectFInfinite}),
    },
    .fragment = KX_KERNEL(SourceOverSpot_frag),
};

KXCoreFilterSourceOverSpot::KXCoreFilterSourceOverSpot()
{
    // The definition gives the colour no initial value, so the white start is set here.
    setBelowColor({1, 1, 1, 1});
}

CFMutableDictionaryPtr KXCoreFilterSourceOverSpot::attributes() const
{
    const CFMutableDictionaryPtr attributes = KXCoreFilter::attributes();
    const CFArrayRef entries = attributes->get<CFArrayRef>(kKXFilterParams);
    // The list and the entry are read through immutable references, so both are copied before the
    // change: first the array, then the one dictionary that names the colour. The other entries go
    // over as they are.
    const CFMutableArrayPtr changed = entries->copy();
    for (CFIndex index = 0; index < changed->count(); ++index) {
        const CFDictionaryRef entry = changed->get<CFDictionaryRef>(index);
        if (CFEqual(entry->value(kKXFilterParameterName), kKXSourceOverSpotColor)) {
            const CFMutableDictionaryPtr withDefault = entry->copy();
            withDefault->set(kKXFilterParameterDefault, belowColor());
            changed->set(index, withDefault);
        }
    }
    attributes->set(kKXFilterParams, changed);
    return attributes;
}

std::string KXCoreFilterSourceOverSpot::description() const
{
    const _KXRectF extent = inputExtent();
    const _KXVec4F color = belowColor();
    return KXUtilsFormat("SOURCE OVER SPOT filter<%p, aboveImage<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>, "
                         "color<r:%.2f g:%.2f b:%.2f a:%f)>>",
                         this, inputImage(), extent.x, extent.y, extent.width, extent.height, color.x, color.y, color.z,
                         color.w);
}

int KXCoreFilterSourceOverSpot::loadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreFilter::loadInfo(info));
    // The check has to follow the base class's load, which brings in the archive's parameters.
    // Without an extent of its own, the output then follows the input.
    if (!hasParam(kKXSourceOverSpotExtent))
        setExtent(kKXRectFInfinite);
    return kKXNoError;
}

_KXRectF KXCoreFilterSourceOverSpot::outputExtent() const
{
    // An extent of (0, 0, 500, 500) around a 300 × 300 input gives a 500 × 500 output; the
    // infinite one gives 300 × 300.
    return extent() == kKXRectFInfinite ? inputExtent() : extent();
}

int KXCoreFilterSourceOverSpot::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsSourceOverSpot(inputPixels(), destination, &integerRect, belowColor(), amount()));
}
