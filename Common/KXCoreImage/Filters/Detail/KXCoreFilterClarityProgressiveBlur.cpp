/*
 * Blurs by the radius into one channel of the maps, with input 0 as the guide and input 1 as the
 * maps filled so far. In one-pass mode the node draws everything itself. In two-pass mode the
 * filter draws the across pass, and a copy of it turned vertical draws the down pass from that
 * result. The mode and the vertical flag together pick the kernel, the name, the input regions,
 * the sample step and the CPU pass, so these have to change together.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterClarityProgressiveBlur.h"

#include "Platform/Effects/KXEffectsDetail.h"

const KXFilterDefinition KXCoreFilterClarityProgressiveBlur::kDefinition {
    .className = "KXCoreFilterClarityProgressiveBlur",
    .displayName = "Clarity Progressive Blur",
    .name = "ClarityProgressiveBlur",
    .title = "CLARITY PROGRESSIVE BLUR",
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(ClarityProgressiveBlur_frag),
};

KXCoreFilterClarityProgressiveBlur::KXCoreFilterClarityProgressiveBlur(bool twoPass)
    : mTwoPass(twoPass)
{
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    setSamplerBorderColor({});
}

KXSharedPtrCpp<KXCoreFilter> KXCoreFilterClarityProgressiveBlur::makeCopy() const
{
    // The constructor takes the mode, so the copy is made here by hand and then filled with the
    // rest of the state.
    KXSharedPtrCpp<KXCoreFilter> duplicate = KXMakeShared<KXCoreFilterClarityProgressiveBlur>(mTwoPass);
    duplicate->copy(this);
    return duplicate;
}

void KXCoreFilterClarityProgressiveBlur::copy(const KXCoreFilter* from)
{
    // When `copyBase` yields no source, this filter's own fields stay as they were.
    if (const auto* source = copyBase(from)) {
        mChannel = source->mChannel;
        mSampleStep = source->mSampleStep;
        mRadius = source->mRadius;
        mTwoPass = source->mTwoPass;
        mVertical = source->mVertical;
    }
}

std::string KXCoreFilterClarityProgressiveBlur::name() const
{
    const std::string base = KXCoreFilter::name();
    return mTwoPass ? base + "2Pass" + (mVertical ? "Vertical" : "Horizontal") : base;
}

std::string KXCoreFilterClarityProgressiveBlur::description() const
{
    return describe();
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterClarityProgressiveBlur::outputImage()
{
    // The extent is the guide's, so the blur doesn't grow the picture.
    KXSharedPtrCpp<KXCoreImage> across = KXCoreImage::imageFromKXCoreFilter(this, inputExtent(0));
    // The vertical test also ends the recursion: the copy's own call to `outputImage` at the end
    // returns here.
    if (!mTwoPass || mVertical || !across)
        return across;
    // Turning a copy vertical leaves this filter as the across pass, with the inputs it was given,
    // ready for another call.
    const KXSharedPtrCpp<KXCoreFilter> copy = makeCopy();
    auto* down = dynamic_cast<KXCoreFilterClarityProgressiveBlur*>(copy.get());
    if (!down) {
        KX_LOGGED(kKXErrUnexpected);
        return nullptr;
    }
    down->mVertical = true;
    // Just the maps are replaced; the guide has to have come over with the copy.
    down->setInputImageAtIndex(1, across.get());
    return down->outputImage();
}

_KXRectF KXCoreFilterClarityProgressiveBlur::roiForRect(int index, _KXRectF rect) const
{
    // The guide is needed a full radius around in every mode. The maps need a margin in the down
    // pass alone, and along y alone, since there they hold the across result that is being
    // blurred.
    if (index == 0)
        rect = KXRectFInset(rect, -mRadius, -mRadius);
    else if (index == 1 && mTwoPass && mVertical)
        rect = KXRectFInset(rect, 0, -mRadius);
    return KXRectFIntersect(rect, inputExtent(index));
}

KXCoreImageDesc KXCoreFilterClarityProgressiveBlur::outputImageDesc() const
{
    const KXCoreImage* input = inputImage();
    const KXCoreImageDesc* desc = input ? input->rootDesc() : nullptr;
    return desc ? KXCoreImageDesc(*desc) : KXCoreFilter::outputImageDesc();
}

const KXKernel* KXCoreFilterClarityProgressiveBlur::fragmentKernel() const
{
    // The definition names the one-pass kernel, so the two-pass mode depends on this override to
    // draw with its own.
    if (!mTwoPass)
        return KX_KERNEL(ClarityProgressiveBlur_frag);
    return mVertical ? KX_KERNEL(ClarityProgressiveBlurVertical_frag)
                     : KX_KERNEL(ClarityProgressiveBlurHorizontal_frag);
}

void KXCoreFilterClarityProgressiveBlur::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uChannel", mChannel);
    // The radius is counted in steps, and the step below grows by the same factor, so the distance
    // covered stays the same: a radius of 60 with a step of 1.5 is 40 steps of 1.5 texels.
    uniforms.set("uRadius", mRadius / mSampleStep);
    // The two passes step by the maps' texel; the one pass by the guide's.
    const _KXPointF step = pixelStepForImageAtIndex(mTwoPass ? 1 : 0);
    _KXVec2F pixStep {step.x * mSampleStep, step.y * mSampleStep};
    // Clears the axis that the pass doesn't blur: x for the down pass, y for the across pass. The
    // one-pass grid needs both.
    if (mTwoPass)
        (mVertical ? pixStep.x : pixStep.y) = 0;
    uniforms.set("uPixStep", pixStep);
}

int KXCoreFilterClarityProgressiveBlur::applyToCPUImage(__KXImage* destination, _KXRectF rect,
                                                        __KXProgress* progress) const
{
    if (!inputPixels(0) || !inputPixels(1))
        return kKXErrGeneric;
    // The blur goes into one of the first three channels of the maps' copy.
    if (mChannel < 0 || mChannel > 2 || !destination || inputPixels(1)->planes() < 3 || destination->planes() < 3)
        return KX_LOGGED(kKXErrBadParam);
    // Every mode draws on the CPU as its kernel does, the one-pass grid included.
    const KXEffectsEdgeAwarePass pass = !mTwoPass ? KXEffectsEdgeAwarePass::Grid
                                      : mVertical ? KXEffectsEdgeAwarePass::Down
                                                  : KXEffectsEdgeAwarePass::Across;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    // The radius is divided by the step just as in `setUniforms`; changing one without the other
    // would make the CPU and GPU blurs differ in width.
    return KX_LOGGED(KXEffectsEdgeAwareBlur(inputPixels(0), inputPixels(1), destination, &integerRect, progress, pass,
                                            mRadius / mSampleStep, mSampleStep, mChannel));
}
