/*
 * Selects between premultiplying and its inverse from a single flag, which decides the pipeline
 * name, the GPU kernel and the CPU routine alike, so the three have to change together.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterAlphaPremultiply.h"

#include "Platform/Effects/KXEffectsPrimitive.h"

const KXFilterDefinition KXCoreFilterAlphaPremultiply::kDefinition {
    .className = "KXCoreFilterAlphaPremultiply",
    .displayName = "AlphaPremultiply",
    .name = "KXCoreFilterAlphaPremultiply",
    .title = "AlphaPremultiply",
    .params = {hiddenParam(kKXAlphaPremultiplyInverse, false)},
    .fragment = KX_KERNEL(AlphaPremultiply_frag),
};

std::string KXCoreFilterAlphaPremultiply::name() const
{
    // The two directions have different programs, which mustn't share a pipeline.
    return inverse() ? "KXCoreFilterAlphaPremultiplyInv" : "KXCoreFilterAlphaPremultiply";
}

std::string KXCoreFilterAlphaPremultiply::description() const
{
    return describe(KXUtilsFormat("inverse:%d", int(inverse())));
}

// Overrides the premultiply kernel given in kDefinition when inverse is set. The choice must
// follow the same flag as name, or a pipeline could be found under the wrong name.
const KXKernel* KXCoreFilterAlphaPremultiply::fragmentKernel() const
{
    return inverse() ? KX_KERNEL(AlphaUnpremultiply_frag) : KX_KERNEL(AlphaPremultiply_frag);
}

int KXCoreFilterAlphaPremultiply::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Without input pixels this reports success and leaves the destination untouched.
    if (!inputPixels())
        return kKXNoError;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsAlphaPremultiply(inputPixels(), destination, &integerRect, inverse()));
}
