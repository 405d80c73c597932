/*
 * Blurs along a straight line, with the sample steps worked out from the distance, angle and
 * quality. Distance and quality are both adjusted by the scale factor, on the GPU in the uniforms
 * and on the CPU in the call, so the two paths must change together. The optional mask is input 1,
 * and engines that can't vary their number of inputs get the picture in its place with a uniform
 * saying that there is no mask.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterMotionBlur.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Effects/KXEffectsBlur.h"

#include <cmath>
#include <numbers>

const KXFilterDefinition KXCoreFilterMotionBlur::kDefinition {
    .className = "KXCoreFilterMotionBlur",
    .displayName = "Motion Blur",
    .name = "KXCoreFilterMotionBlur",
    .title = "MOTION BLUR",
    .params = {
        floatParam(kKXMotionBlurAmount, "Amount",
                   {.initial = 1, .identity = 0, .min = 0, .max = 1, .uniform = "uAmount"}),
        intParam(kKXMotionBlurDistance, "Distance", {.initial = 50, .identity = 0, .min = 1, .max = 500}),
        intParam(kKXMotionBlurAngle, "Angle", {.initial = 0, .identity = 0, .min = -90, .max = 90}),
        floatParam(kKXMotionBlurQuality, "Render Quality", {.initial = 0.25f, .identity = 0, .min = 0, .max = 1}),
        intParam(kKXMotionBlurSmoothing, "Smoothing", {.initial = 0, .identity = 0, .min = 0, .max = 50}),
    },
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(MotionBlur_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterMotionBlur);

namespace {

float radians(int degrees)
{
    // The product is taken in double and rounded to float once.
    return float(double(degrees) * (std::numbers::pi / 180));
}

} // namespace

KXCoreFilterMotionBlur::KXCoreFilterMotionBlur()
{
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    setSamplerBorderColor({});
}

std::string KXCoreFilterMotionBlur::description() const
{
    return describe(KXUtilsFormat("amount:%.2f, distance:%d, angle:%d, quality:%.2f, smoothing:%d, ", double(amount()),
                                  distance(), angle(), double(quality()), smoothing()));
}

_KXPointF KXCoreFilterMotionBlur::blurInset() const
{
    // Samples lie on both sides of a pixel, so only half the scaled length is reached each way. A
    // distance of 50 at scale 1 and angle 0 gives 25 across and nothing down. The absolute values
    // make angles of -30 and 30 reach equally far.
    const float half = scaleFactor() * (float(distance()) * 0.5f);
    const float a = radians(angle());
    return {-std::abs(std::cos(a) * half), -std::abs(std::sin(a) * half)};
}

_KXRectF KXCoreFilterMotionBlur::roiForRect(int, _KXRectF rect) const
{
    const _KXPointF inset = blurInset();
    // The inset is negative, so it grows the rectangle: with a reach of 25 across, x from 100 to
    // 200 becomes 75 to 225, before the cut to the input. The index is ignored, so a mask is asked
    // for the same area.
    return KXRectFIntersect(KXRectFInset(rect, inset.x, inset.y), inputExtent(0));
}

int KXCoreFilterMotionBlur::inputImageCountForRender(KXGPUDeviceType engine) const
{
    // Engines with a fixed set of inputs are always told two, mask or not; the next method fills
    // the second.
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 2;
}

KXCoreImage* KXCoreFilterMotionBlur::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = inputImageAtIndex(index);
    if (!input && index == 1 && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return inputImageAtIndex(0);
    return input;
}

void KXCoreFilterMotionBlur::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXMotionBlurSteps steps
        = KXEffectsMotionBlurSteps(scaleFactor() * float(distance()), float(angle()), qualityAdjusted());
    const KXCoreImage* mask = inputImageAtIndex(1);
    // This looks at the real input 1, not at the one chosen for the render, so the picture bound
    // in place of a mask doesn't count as one.
    uniforms.set("uHasMask", mask ? 1.0f : 0.0f);
    uniforms.set("uSteps", steps.count);
    const KXCoreImage* input = inputImage();
    const _KXRectF texture = input ? input->textureExtent() : _KXRectF {0, 0, 1, 1};
    // The steps come in pixels and the kernel samples in texture fractions: a step of 2 pixels
    // over a texture 400 wide is 0.005.
    uniforms.set("uPixStep", _KXVec2F {steps.step.x / texture.width, steps.step.y / texture.height});
    // The mask's texture covers its own part of the mask, so its steps are its own.
    const _KXRectF maskTexture = mask ? mask->textureExtent() : texture;
    uniforms.set("uMaskPixStep", _KXVec2F {steps.step.x / maskTexture.width, steps.step.y / maskTexture.height});
}

int KXCoreFilterMotionBlur::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels(0))
        return kKXErrGeneric;
    const __KXImage* mask = inputImageAtIndex(1) ? inputPixels(1) : nullptr;
    const float s = scaleFactor();
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    // At scale 2 a distance of 50 is passed as 100 and a quality of 0.25 as 0.125, the same values
    // that the uniforms are worked out from.
    return KX_LOGGED(KXEffectsMotionBlurWithQuality(inputPixels(0), destination, mask, &integerRect, nullptr,
                                                    s * float(distance()), float(angle()), amount(), quality() / s));
}
