/*
 * Relights a photo by depth, with separate brightness and temperature for near and far. Slot 0
 * holds the image and slot 1 the depth mask, which outputImage first softens with a blur stage the
 * filter holds and then puts back in the slot. The GPU uniforms and the CPU parameters are filled
 * from the same getters and the same computed exponent, so both paths shape the depth alike. The
 * CPU path does no blurring and works on whatever mask is in slot 1.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDepthLighting.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterStage.h"
#include "Platform/Effects/KXEffectsLooks.h"

#include <cmath>

// The order of the inputs matches the slot numbers used below: image 0, mask 1. The parameters all
// start at their identity values, yet outputImage has no shortcut for that and still builds the
// pass.
const KXFilterDefinition KXCoreFilterDepthLighting::kDefinition {
    .className = "KXCoreFilterDepthLighting",
    .displayName = "Depth Lighting",
    .name = "KXCoreFilterDepthLighting",
    .params =
        {
            floatParam(kKXDepthLightingTransition, "Transition", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXDepthLightingDepthAdjustment, "Depth Adjustment",
                       {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXDepthLightingNearBrightness, "Near Brightness",
                       {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXDepthLightingFarBrightness, "Far Brightness",
                       {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXDepthLightingNearTemp, "Near Temp", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXDepthLightingFarTemp, "Far Temp", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        },
    .inputs = {"the image", "the depth mask"},
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(DepthLighting_frag),
};

KX_REGISTER_FILTER(KXCoreFilterDepthLighting);

KXCoreFilterDepthLighting::KXCoreFilterDepthLighting(float cpuScale)
    : mCpuScale(cpuScale)
{
}

// The scale is a constructor argument that copy doesn't transfer, so the duplicate has to be
// constructed with it first. The blur stage isn't passed on either; a duplicate that makes outputs
// gets its own.
KXSharedPtrCpp<KXCoreFilter> KXCoreFilterDepthLighting::makeCopy() const
{
    auto duplicate = KXMakeShared<KXCoreFilterDepthLighting>(mCpuScale);
    duplicate->copy(this);
    return duplicate;
}

void KXCoreFilterDepthLighting::setDepthMaskImage(KXCoreImage* mask)
{
    setInputImageAtIndex(1, mask);
}

// Turns the slider into the exponent that sends the depth (1 - 0.9a) / 2 to one half. At 0 that
// depth is 0.5 and the exponent is 1, which changes nothing. At 0.5 it is 0.275 and the exponent
// about 0.54; at 1 it is 0.05 and about 0.23; at -1 it is 0.95 and about 13.5.
float KXCoreFilterDepthLighting::adjustedDepthAdjustmentValue() const
{
    // Beyond ±1, or not a number, the logarithm's argument would leave (0, 1) and the exponent run away.
    const float value = depthAdjustment();
    // Infinity is treated like NaN and becomes 0, the neutral setting, rather than being clamped
    // to an end of the range. The 0.9 keeps the logarithm's argument between 0.05 and 0.95, away
    // from 0 and from 1, where the division would fail.
    const double adjustment = std::isfinite(value) ? std::clamp(double(value), -1.0, 1.0) : 0.0;
    return float(-1 / std::log2((1 - 0.9 * adjustment) * 0.5));
}

void KXCoreFilterDepthLighting::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        // A plain field outside the parameter store, so it has to be copied by hand.
        mVisualizeDepth = source->mVisualizeDepth;
    }
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterDepthLighting::outputImage()
{
    if (!inputImage()) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    KXCoreFilterGaussianBlur* blur = KXHeldStage(mBlur, false);
    if (!blur) {
        KX_LOGGED(kKXErrUnexpected);
        return nullptr;
    }
    // The blurred mask replaces the one that was set, so the owner sets the mask again before each output.
    blur->setRadius(transition() * 100);
    // A transition of 0.25 gives a radius of 25, and the full range runs from 0 to 100.
    blur->setInputImage(inputImageAtIndex(1));
    blur->setScaleFactor(scaleFactor());
    const KXSharedPtrCpp<KXCoreImage> blurred = blur->outputImage();
    setInputImageAtIndex(1, blurred.get());
    // Built only after the slot holds the blurred mask, and sized by the photo, so a blur that
    // changes the mask's extent can't change the output's.
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

std::string KXCoreFilterDepthLighting::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("DEPTH LIGHTING filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

KXCoreImageDesc KXCoreFilterDepthLighting::outputImageDesc() const
{
    return inputRootDesc();
}

// Photo and mask share the same settings: nearest sampling, with edge pixels repeated outside the
// image. A higher slot returns success with the sampler untouched, and before the null check.
int KXCoreFilterDepthLighting::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    if (index > 1)
        return kKXNoError;
    KX_REQUIRE(sampler, kKXErrBadParam);
    sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->magFilter = KXGPUSamplerDesc::Filter::Nearest;
    sampler->minFilter = KXGPUSamplerDesc::Filter::Nearest;
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

void KXCoreFilterDepthLighting::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uVisualizeDepth", mVisualizeDepth);
    uniforms.set("uDepthAdjustment", adjustedDepthAdjustmentValue());
    uniforms.set("uNearBrightness", nearBrightness());
    uniforms.set("uFarBrightness", farBrightness());
    uniforms.set("uNearTemp", nearTemp());
    uniforms.set("uFarTemp", farTemp());
}

// Needs pixels in both slots and fails with kKXErrGeneric if either is absent.
int KXCoreFilterDepthLighting::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels(0) || !inputPixels(1))
        return kKXErrGeneric;
    const KXEffectsDepthLightingParams params {
        .exponent = adjustedDepthAdjustmentValue(),
        .nearBrightness = nearBrightness(),
        .farBrightness = farBrightness(),
        .nearTemp = nearTemp(),
        .farTemp = farTemp(),
        .visualize = mVisualizeDepth,
    };
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KXEffectsDepthLighting(inputPixels(0), destination, inputPixels(1), &integerRect, params, nullptr);
}
