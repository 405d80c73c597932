#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterMix.h"

#include "Platform/Effects/KXEffectsPrimitive.h"

const KXFilterDefinition KXCoreFilterMix::kDefinition {
    .className = "KXCoreFilterMix",
    .displayName = "Mix",
    .name = "MixFilter",
    .title = "MIX",
    .params = {hiddenParam(kKXMixAmount, 0.0f, "uMixValue")},
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(Mix_frag),
};

void KXCoreFilterMix::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("hasCustomBorderColor", isCustomSamplerBorderColor(samplerBorderColor()));
    uniforms.set("customBorderColor", samplerBorderColor());
}

int KXCoreFilterMix::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    // Without both inputs' pixels the filter does what any filter does on the CPU: it passes input 0 through.
    if (!inputPixels(0) || !inputPixels(1))
        return KXCoreFilter::applyToCPUImage(destination, rect, progress);
    // Without a custom colour the sampler's border is transparent black, as the base sampler settings give it.
    const _KXVec4F border = isCustomSamplerBorderColor(samplerBorderColor()) ? samplerBorderColor() : _KXVec4F {};
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsMix(KXEffectsInput(inputPixels(0), border), KXEffectsInput(inputPixels(1), border),
                                  destination, &integerRect, mixValue()));
}
