/*
 * Defines two filters of one amount each, one for saturation and one for vibrance, built alike.
 * Each has a kernel that reads the amount as a uniform and a CPU path that passes it to an effects
 * function. The two paths are separate code, so a change to the look has to be made in both.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSaturation.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsColor.h"

// The initial amount is also the identity, so a new filter changes nothing until an amount is set.
const KXFilterDefinition KXCoreFilterSaturation::kDefinition {
    .className = "KXCoreFilterSaturation",
    .displayName = "Saturation",
    .title = "SATURATION",
    .params = {floatParam(kKXSaturationAmount, "Amount",
                          {.initial = 0, .identity = 0, .min = -1, .max = 1, .uniform = "uSaturationAmount"})},
    .fragment = KX_KERNEL(Saturation_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterSaturation);

std::string KXCoreFilterSaturation::description() const
{
    return describe(KXUtilsFormat("amount:%.2f", amount()));
}

int KXCoreFilterSaturation::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    // The effects function also handles hue and brightness; both are passed as 0 so that only
    // saturation changes.
    return KX_LOGGED(KXEffectsHueSaturationBrightness(inputPixels(), destination, &integerRect, 0, amount(), 0));
}

const KXFilterDefinition KXCoreFilterVibrance::kDefinition {
    .className = "KXCoreFilterVibrance",
    .displayName = "Vibrance",
    .title = "VIBRANCE",
    .params = {floatParam(kKXVibranceAmount, "Amount",
                          {.initial = 0, .identity = 0, .min = -1, .max = 1, .uniform = "uVibranceAmount"})},
    .fragment = KX_KERNEL(Vibrance_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterVibrance);

std::string KXCoreFilterVibrance::description() const
{
    return describe(KXUtilsFormat("amount:%.2f", amount()));
}

int KXCoreFilterVibrance::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    // The effects function takes a whole-pixel rectangle by pointer, so the converted copy has to
    // last for the call.
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsVibrance(inputPixels(), destination, &integerRect, amount()));
}
