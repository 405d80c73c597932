/*
 * Takes the red out of eyes with a kernel on the GPU and an effect routine on the CPU, both
 * steered by the same threshold and brightness. The mask is optional on both paths: the kernel
 * learns of it through a flag, the CPU routine through a pointer that may be null.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRemoveEyeColor.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPortraitEnhancerBase.h"
#include "Platform/Effects/KXEffectsPortrait.h"

const KXFilterDefinition KXCoreFilterRemoveEyeColor::kDefinition {
    .className = "KXCoreFilterRemoveEyeColor",
    .displayName = "Remove Eye Color",
    .name = "KXCoreFilterRemoveEyeColor",
    .title = "REMOVE EYE COLOR",
    .params =
        {
            floatParam(kKXRemoveEyeColorThreshold, "Threshold",
                       {.initial = 1, .identity = 0, .min = 1, .max = 1.5f, .uniform = "uThreshold"}),
            floatParam(kKXRemoveEyeColorBrightness, "Brightness",
                       {.initial = 1, .identity = 0, .min = 0, .max = 1, .uniform = "uBrightness"}),
        },
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(RemoveEyeColor_frag),
};

KX_REGISTER_FILTER(KXCoreFilterRemoveEyeColor);

std::string KXCoreFilterRemoveEyeColor::description() const
{
    return describe(KXUtilsFormat("threshold:%.2f, brightness:%.2f", threshold(), brightness()));
}

KXCoreImage* KXCoreFilterRemoveEyeColor::inputImageAtIndexForRender(int index, KXGPUDeviceType) const
{
    return KXCoreFilterInputOrFirst(*this, index);
}

void KXCoreFilterRemoveEyeColor::setUniforms(KXFilterUniforms& uniforms) const
{
    // The render input count is 2 with or without a mask, so the kernel needs this flag to know
    // whether input 1 really holds one.
    uniforms.set("uHasMask", inputImageAtIndex(1) ? 1.0f : 0.0f);
}

int KXCoreFilterRemoveEyeColor::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    // Having no mask is a normal case and passes null on, whereas a photo without pixels has
    // already ended the call with an error.
    const __KXImage* mask = inputImageAtIndex(1) ? inputPixels(1) : nullptr;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(
        KXEffectsRemoveEyeColor(source, destination, mask, &integerRect, {0, 0}, 0, threshold(), brightness()));
}
