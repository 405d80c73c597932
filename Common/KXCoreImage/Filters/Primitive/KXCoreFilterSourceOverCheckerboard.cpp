/*
 * Composites input 0 over a two-coloured checkerboard. The checker size and colours reach the
 * kernel by the uniform names in the definition, and the CPU run passes the same parameters as
 * arguments. Both paths take the pattern's origin from the input's extent.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOverCheckerboard.h"

#include "Platform/Effects/KXEffectsPrimitive.h"

const KXFilterDefinition KXCoreFilterSourceOverCheckerboard::kDefinition {
    .className = "KXCoreFilterSourceOverCheckerboard",
    .displayName = "SourceOverCheckerboard",
    .params = {
        // The attributes list two entries that name no parameter, so that nothing can set or reset them.
        floatParam(nullptr, "Amount", {.initial = 1, .min = 0, .max = 1}),
        typedParam<_KXVec3F>(nullptr, "SourceOverCheckerboard Color", "KXSourceOverCheckerboardColor", {}),
        hiddenParam(kKXSourceOverCheckerboardCheckerSize, 8.0f, "uCheckerSize"),
        hiddenParam(kKXSourceOverCheckerboardCheckerColor1, _KXVec3F {1, 1, 1}, "uCheckerColor1"),
        hiddenParam(kKXSourceOverCheckerboardCheckerColor2, _KXVec3F {0.8f, 0.8f, 0.8f}, "uCheckerColor2"),
    },
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(SourceOverCheckerboard_frag),
};

std::string KXCoreFilterSourceOverCheckerboard::description() const
{
    const _KXRectF extent = inputExtent();
    return KXUtilsFormat("SOURCE OVER CHECKERBOARD filter<%p, aboveImage<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>",
                         this, inputImage(), extent.x, extent.y, extent.width, extent.height);
}

void KXCoreFilterSourceOverCheckerboard::setUniforms(KXFilterUniforms& uniforms) const
{
    // This is the one uniform that comes from no parameter, so it is set by hand; an image that
    // moves takes its squares along.
    uniforms.set("uOrigin", inputExtent().origin());
}

int KXCoreFilterSourceOverCheckerboard::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    // The origin must match the one in setUniforms(), or the squares would shift between a CPU and
    // a GPU render.
    return KX_LOGGED(KXEffectsSourceOverCheckerboard(inputPixels(), destination, &integerRect, checkerSize(),
                                                     checkerColor1(), checkerColor2(), inputExtent().origin()));
}
