/*
 * Defines a shadow adjustment that runs as a GPU kernel or directly on pixels. The tonal width
 * reaches the kernel through its parameter's uniform name, while the contrast goes through
 * setUniforms() as curve coefficients. The CPU path hands both raw values to the effects library.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterAdjustShadows.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsTone.h"

const KXFilterDefinition KXCoreFilterAdjustShadows::kDefinition {
    .className = "KXCoreFilterAdjustShadows",
    .displayName = "Adjust Shadows",
    .name = "KXCoreFilterAdjustShadows",
    .title = "ADJUST SHADOWS",
    .params = {
        floatParam(kKXAdjustShadowsContrast, "Contrast", {.initial = 0.1f, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXAdjustShadowsTonalWidth, "Tonal Width",
                   {.initial = 1, .identity = 0, .min = 0, .max = 1, .uniform = "uTonalWidth"}),
    },
    .fragment = KX_KERNEL(AdjustShadows_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterAdjustShadows);

std::string KXCoreFilterAdjustShadows::description() const
{
    return describe(KXUtilsFormat("contrast:%.2f, tonal width:%.2f", contrast(), tonalWidth()));
}

void KXCoreFilterAdjustShadows::setUniforms(KXFilterUniforms& uniforms) const
{
    const float c = contrast();
    const float w = tonalWidth();
    // Contrasts of opposite sign give reciprocal factors: 1 gives 2 and -1 gives 1/2.
    const float k = c >= 0 ? 1 + c : 1 / (1 - c);
    // Coefficients of a*m*m + b*m + k. Contrast 0.5 and width 0.5 give (2, -2, 1.5): 1.5 at black,
    // 1.125 at m = 0.25 and 1 at m = 0.5. A width of 0 would divide by zero; isIdentity() reports
    // that setting as identity.
    uniforms.set("uContrast", _KXVec3F {(k - 1) / (w * w), 2 * (1 - k) / w, k});
}

int KXCoreFilterAdjustShadows::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsAdjustShadows(inputPixels(), destination, &integerRect, contrast(), tonalWidth()));
}
