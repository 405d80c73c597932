/*
 * Mixes blur and sharp image with a three-input kernel on the GPU or KXEffectsLensBlurMix on the
 * CPU, which takes the inputs in slot order. On engines with a fixed set of inputs, a missing mask
 * is replaced by the blurred image to fill the slot, and uHasMask tells the kernel not to read it
 * as a mask.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensBlurPass2.h"

#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Effects/KXEffectsLensBlur.h"

const KXFilterDefinition KXCoreFilterLensBlurPass2::kDefinition {
    .className = "KXCoreFilterLensBlurPass2",
    .displayName = "Lens Blur Pass 2",
    .name = "LensBlurPass2",
    .title = "LENS BLUR PASS 2",
    .vertex = KX_KERNEL(ThreeInputs_vert),
    .fragment = KX_KERNEL(LensBlurPass2_frag),
};

std::string KXCoreFilterLensBlurPass2::description() const
{
    return describe();
}

int KXCoreFilterLensBlurPass2::inputImageCountForRender(KXGPUDeviceType engine) const
{
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 3;
}

KXCoreImage* KXCoreFilterLensBlurPass2::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = inputImageAtIndex(index);
    if (!input && index == 2 && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return inputImageAtIndex(0);
    return input;
}

void KXCoreFilterLensBlurPass2::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uHasMask", inputImageAtIndex(2) ? 1.0f : 0.0f);
    // The slope of the mask's ramp: an 8-bit mask value of 5 gives 5 / 255 * 25.5 = 0.5, and 10
    // reaches 1.
    uniforms.set("kBlendRate", 25.5f);
}

int KXCoreFilterLensBlurPass2::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels(0) || !inputPixels(1) || !inputPixels(2))
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(
        KXEffectsLensBlurMix(inputPixels(0), inputPixels(1), inputPixels(2), destination, &integerRect, nullptr));
}
