/*
 * Draws a decal over a picture, with a fragment kernel on the GPU and KXEffectsDecal on the CPU;
 * input 0 is the decal and input 1 the picture below. The CPU path fails if either has no pixels.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterDecal.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsPrimitive.h"

const KXFilterDefinition KXCoreFilterDecal::kDefinition {
    .className = "KXCoreFilterDecal",
    .displayName = "Decal",
    .title = "DECAL",
    .inputs = {"the decal", "the picture below"},
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(Decal_frag),
};

KX_REGISTER_FILTER(KXCoreFilterDecal);

int KXCoreFilterDecal::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    // Both inputs get the same settings, so the index isn't needed.
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    return kKXNoError;
}

int KXCoreFilterDecal::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    KX_REQUIRE(inputPixels(0) && inputPixels(1), kKXErrNotFound);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsDecal(inputPixels(0), inputPixels(1), destination, &integerRect));
}
