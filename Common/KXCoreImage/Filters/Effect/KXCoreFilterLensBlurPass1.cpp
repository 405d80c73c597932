/*
 * Runs the gather on the GPU through a fragment kernel and uniforms, or on the CPU through
 * KXEffectsLensBlurApply. Both depend on the shared lens blur object, which must be set first:
 * without it the CPU path fails and the GPU path gets a radius of 0. Where an engine needs a fixed
 * set of inputs, the image fills an empty mask slot and uHasMask tells the kernel to ignore it.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensBlurPass1.h"

#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"

const KXFilterDefinition KXCoreFilterLensBlurPass1::kDefinition {
    .className = "KXCoreFilterLensBlurPass1",
    .displayName = "Lens Blur Pass 1",
    .name = "LensBlurPass1",
    .title = "LENS BLUR PASS 1",
    .vertex = KX_KERNEL(ThreeInputs_vert),
    .fragment = KX_KERNEL(LensBlurPass1_frag),
};

void KXCoreFilterLensBlurPass1::copy(const KXCoreFilter* from)
{
    // The lens blur object is a member, not a parameter or input, so it is handed over here; the
    // copy shares it.
    if (const auto* source = copyBase(from))
        mBlur = source->mBlur;
}

std::string KXCoreFilterLensBlurPass1::description() const
{
    return describe();
}

KXCoreImageDesc KXCoreFilterLensBlurPass1::outputImageDesc() const
{
    return inputRootDesc();
}

_KXRectF KXCoreFilterLensBlurPass1::roiForRect(int index, _KXRectF rect) const
{
    // The table is looked up by offset within the aperture, not by place in the image, so its
    // rectangle is not grown.
    if (index != 0 && index != 2)
        return rect;
    const float n = mBlur ? float(mBlur->n) : 0;
    // A pixel gathers from up to n pixels away. With n = 8, a 100 by 100 tile at the corner (0, 0)
    // of a larger input needs 108 by 108, as the part outside the image is cut off.
    return KXRectFIntersect(KXRectFOutset(rect, n), inputExtent(index));
}

int KXCoreFilterLensBlurPass1::inputImageCountForRender(KXGPUDeviceType engine) const
{
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 3;
}

KXCoreImage* KXCoreFilterLensBlurPass1::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = inputImageAtIndex(index);
    if (!input && index == 2 && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return inputImageAtIndex(0);
    return input;
}

int KXCoreFilterLensBlurPass1::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    if (index > 2)
        return kKXNoError;
    KX_REQUIRE(sampler, kKXErrBadParam);
    // Nearest reads table entries as stored, where linear filtering would blend neighbouring ones.
    // The table has depth, so W is clamped too.
    if (index == 1) {
        sampler->magFilter = sampler->minFilter = KXGPUSamplerDesc::Filter::Nearest;
        sampler->addressModeU = sampler->addressModeV = sampler->addressModeW
            = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    } else if (index == 0 || index == 2) {
        sampler->magFilter = sampler->minFilter = KXGPUSamplerDesc::Filter::Linear;
        sampler->addressModeU = sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
        sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    }
    return kKXNoError;
}

void KXCoreFilterLensBlurPass1::setUniforms(KXFilterUniforms& uniforms) const
{
    const int n = mBlur ? mBlur->n : 0;
    const float w = mBlur ? float(mBlur->w) : 1;
    const float h = float(2 * n + 1);
    const _KXPointF step = pixelStepForImageAtIndex(0);
    const bool hasMask = inputImageAtIndex(2) != nullptr;
    const float gamma = KXEffectsLensBlurGetHiliteBoost(mBlur.get()) + 1;
    uniforms.set("uPixStep", _KXVec2F {step.x, step.y});
    // The half texel aims at the middle of the central entry: with n = 3 the table is 7 high and
    // the centre is 3.5 / 7 = 0.5.
    uniforms.set("uTableCenter", _KXVec2F {(float(n) + 0.5f) / w, (float(n) + 0.5f) / h});
    uniforms.set("uTableStep", _KXVec2F {1 / w, 1 / h});
    uniforms.set("uRadius", float(n));
    // A boost of 0 gives a gamma of 1, which makes the power mean a plain mean.
    uniforms.set("uGamma", gamma);
    uniforms.set("uInvGamma", 1 / gamma);
    uniforms.set("uHasMask", hasMask ? 1.0f : 0.0f);
}

int KXCoreFilterLensBlurPass1::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels(0) || !mBlur)
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsLensBlurApply(inputPixels(0), destination,
                                            inputImageAtIndex(2) ? inputPixels(2) : nullptr, &integerRect, mBlur.get(),
                                            nullptr));
}
