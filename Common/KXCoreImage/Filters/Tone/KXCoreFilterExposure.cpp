/*
 * Scales an image's brightness by a power of two. The amount is kept in stops, and exposure()
 * turns it into the factor that both the kernel and the CPU effect receive, which keeps the two
 * paths in step.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsTone.h"

const KXFilterDefinition KXCoreFilterExposure::kDefinition {
    .className = "KXCoreFilterExposure",
    .displayName = "Exposure",
    .title = "EXPOSURE",
    .params = {floatParam(kKXExposureAmount, "Amount", {.initial = 0, .identity = 0, .min = -3, .max = 3})},
    .fragment = KX_KERNEL(Exposure_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterExposure);

std::string KXCoreFilterExposure::description() const
{
    return describe(KXUtilsFormat("amount:%.2f", amount()));
}

void KXCoreFilterExposure::setUniforms(KXFilterUniforms& uniforms) const
{
    // The uniform is named for the amount but carries the factor: 1 stop gives 2, and the limits
    // -3 and 3 give 1/8 and 8.
    uniforms.set("uAmount", exposure());
}

int KXCoreFilterExposure::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // No input pixels is a failure to report, not a fault to log.
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KXEffectsExposure(inputPixels(), destination, &integerRect, exposure());
}
