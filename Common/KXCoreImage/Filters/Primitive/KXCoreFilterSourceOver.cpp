/*
 * Blends input 1 over input 0, through a two-input kernel on the GPU and with the normal blend
 * mode on the CPU.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOver.h"

#include "Platform/Effects/KXEffectsBlend.h"

const KXFilterDefinition KXCoreFilterSourceOver::kDefinition {
    .className = "KXCoreFilterSourceOver",
    .displayName = "SourceOver",
    .name = "SourceOverFilter",
    .title = "SOURCEOVER",
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(SourceOver_frag),
};

int KXCoreFilterSourceOver::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* above = inputPixels(1);
    const __KXImage* below = inputPixels(0);
    // Either picture may lack pixels, and the blend needs both, so the run stops before touching
    // the destination.
    KX_REQUIRE(above && below, kKXErrUnexpected);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsBlendImages(above, below, destination, &integerRect, kKXBlendModeNormal));
}
