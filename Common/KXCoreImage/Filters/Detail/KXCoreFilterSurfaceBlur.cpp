/*
 * Smooths a picture within a radius while a threshold limits which differences are blurred, in a
 * colour version, a grey version and a two-pass grey version. `outputImage` returns the input when
 * there is nothing to do, and at reduced quality wraps the blur between scaling down and scaling
 * up. The grey classes derive from the colour one and reuse its parameters, adding weights that
 * turn colour into grey. In the two-pass class, one filter object blurs across and a copy of it
 * blurs down; input 0 holds the picture and input 1 the image being blurred. Each class has a GPU
 * path through uniforms and a matching CPU path.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSurfaceBlur.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Platform/Effects/KXEffectsBlur.h"
#include "Platform/Effects/KXEffectsDriver.h"
#include "Platform/Effects/KXEffectsTone.h"

namespace {

// The weights are the Rec. 601 luma coefficients. They add up to 1, so white stays white and a
// grey pixel keeps its value.
constexpr _KXVec3F kLumaWeights {0.299f, 0.587f, 0.114f};
constexpr _KXVec3F kMeanWeights {1 / 3.0f, 1 / 3.0f, 1 / 3.0f};

} // namespace

const KXFilterDefinition KXCoreFilterSurfaceBlur::kDefinition {
    .className = "KXCoreFilterSurfaceBlur",
    .displayName = "Surface Blur",
    .name = "SurfaceBlur",
    .params = {
        intParam(kKXSurfaceBlurRadius, "Radius", {.initial = 15, .identity = 0, .min = 1, .max = 50}),
        floatParam(kKXSurfaceBlurThreshold, "Threshold", {.initial = 0.1f, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXSurfaceBlurAmount, "Amount", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXSurfaceBlurQuality, "Quality", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
    },
    .fragment = KX_KERNEL(SurfaceBlur_frag),
};

KX_REGISTER_FILTER(KXCoreFilterSurfaceBlur);

// The scale is used by this class's CPU path alone; the uniforms don't carry it.
KXCoreFilterSurfaceBlur::KXCoreFilterSurfaceBlur(float cpuScale)
    : mCPUScale(cpuScale)
{
}

KXCoreFilterSurfaceBlur::~KXCoreFilterSurfaceBlur() = default;

KXSharedPtrCpp<KXCoreFilter> KXCoreFilterSurfaceBlur::makeCopy() const
{
    // The CPU scale is a constructor argument, so it is handed to the duplicate here, before
    // `copy` takes over the rest.
    KXSharedPtrCpp<KXCoreFilter> duplicate = KXMakeShared<KXCoreFilterSurfaceBlur>(mCPUScale);
    duplicate->copy(this);
    return duplicate;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterSurfaceBlur::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    // The threshold is tested as not above 0, which also catches NaN. The uniforms divide by it,
    // so a 0 that got past this point would give an infinite tolerance.
    if (!input || scaledRadius() == 0 || amount() == 0 || !(threshold() > 0))
        return input;
    const float q = quality();
    // At a quality that needs no reduction, the scaling filters from an earlier call are released
    // and the blur is made directly.
    if (!KXCoreFilterBilinearScaleTransform::willDownsample(q)) {
        setScaleDownFilter(nullptr);
        setScaleUpFilter(nullptr);
        return createImage();
    }
    // Scaling filters that are already set are kept and reused; their inputs and scales are
    // renewed below on each call.
    if (!mScaleDown)
        setScaleDownFilter(KXMakeShared<KXCoreFilterBilinearScaleTransform>().get());
    if (!mScaleUp)
        setScaleUpFilter(KXMakeShared<KXCoreFilterBilinearScaleTransform>().get());
    if (!mScaleDown || !mScaleUp) {
        KX_LOGGED(kKXErrUnexpected);
        return nullptr;
    }
    mScaleDown->setInputImage(input.get());
    // At quality 0.5 a picture 400 wide is reduced to 200, blurred at that size and then enlarged
    // by 1 / 0.5 = 2, back to the original scale.
    mScaleDown->setScale(q);
    const KXSharedPtrCpp<KXCoreImage> reduced = mScaleDown->outputImage();
    if (!reduced)
        return nullptr;
    // The nodes blur the reduced copy, and the filter keeps its own input, so that asking again gives the same
    // picture rather than reducing the reduced copy once more.
    setInputImage(reduced.get());
    const KXSharedPtrCpp<KXCoreImage> blurred = createImage();
    // The input is put back before the result is checked, so that a failed blur doesn't leave the
    // reduced copy behind as this filter's input.
    setInputImage(input.get());
    if (!blurred)
        return nullptr;
    mScaleUp->setInputImage(blurred.get());
    mScaleUp->setScale(float(1.0 / double(q)));
    return mScaleUp->outputImage();
}

void KXCoreFilterSurfaceBlur::setScaleDownFilter(KXCoreFilterBilinearScaleTransform* filter)
{
    // `retain` takes a share of the ownership, so the filter outlives the temporary pointer it was
    // passed from. Null releases the one held before.
    mScaleDown = KXSharedPtrCpp<KXCoreFilterBilinearScaleTransform>::retain(filter);
}

void KXCoreFilterSurfaceBlur::setScaleUpFilter(KXCoreFilterBilinearScaleTransform* filter)
{
    mScaleUp = KXSharedPtrCpp<KXCoreFilterBilinearScaleTransform>::retain(filter);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterSurfaceBlur::createImage()
{
    // The blur spreads past the picture's border, so the output grows by the radius on each side:
    // 100 x 100 with a scaled radius of 5 becomes 110 x 110.
    const float r = float(scaledRadius());
    return KXCoreImage::imageFromKXCoreFilter(this, KXRectFInset(inputExtent(0), -r, -r));
}

std::string KXCoreFilterSurfaceBlur::description() const
{
    const _KXRectF extent = inputExtent();
    return KXUtilsFormat("%s filter<%p, radius:%d, threshold:%.2f, amount:%.2f, quality:%.2f, inputImage:<%p, "
                         "extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         title(), this, radius(), threshold(), amount(), quality(), inputImage(), extent.x, extent.y,
                         extent.width, extent.height);
}

std::string KXCoreFilterSurfaceBlur::graphvizInfo() const
{
    return KXUtilsFormat("radius: %d\nthreshold: %f\nquality: %f\n", radius(), threshold(), quality());
}

_KXRectF KXCoreFilterSurfaceBlur::roiForRect(int, _KXRectF rect) const
{
    // Pixels are needed up to one radius around the drawn area, but no further than the input
    // goes. The output is larger than the input, so samples in its margin rely on the sampler
    // repeating the edge.
    const float r = float(scaledRadius());
    return KXRectFIntersect(KXRectFInset(rect, -r, -r), inputExtent(0));
}

int KXCoreFilterSurfaceBlur::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    // The index is ignored, so the second input of the two-pass filter is sampled in the same way
    // as the first.
    sampler->magFilter = sampler->minFilter = KXGPUSamplerDesc::Filter::Linear;
    sampler->addressModeU = sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    return kKXNoError;
}

void KXCoreFilterSurfaceBlur::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXCoreImage* input = inputImage();
    const _KXRectF texture = input ? input->textureExtent() : _KXRectF {0, 0, 1, 1};
    uniforms.set("uPixelStep", _KXVec2F {float(1.0 / double(texture.width)), float(1.0 / double(texture.height))});
    uniforms.set("uRadius", scaledRadius());
    // The kernel gets the reciprocal of the threshold: 0.1 becomes 10. This depends on
    // `outputImage` having turned away thresholds that aren't above 0.
    uniforms.set("uTolerance", 1 / threshold());
    uniforms.set("uAmount", amount());
}

int KXCoreFilterSurfaceBlur::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsSurfaceBlurWithOffsetAndScale(inputPixels(), destination, &integerRect, scaledRadius(),
                                                            threshold(), amount(), KXPointMake(0, 0), cpuScale()));
}

KXCoreFilterSurfaceBlurGray::KXCoreFilterSurfaceBlurGray()
{
    setNameUTF8("SurfaceBlurGray");
    setGrayScaleMode(0);
}

KXSharedPtrCpp<KXCoreFilter> KXCoreFilterSurfaceBlurGray::makeCopy() const
{
    KXSharedPtrCpp<KXCoreFilter> duplicate = KXMakeShared<KXCoreFilterSurfaceBlurGray>();
    duplicate->copy(this);
    return duplicate;
}

std::optional<_KXVec3F> KXCoreFilterSurfaceBlurGray::lumaWeights() const
{
    // Mode 0 weighs the channels by luma and mode 1 takes their mean. Other modes have no weights,
    // and each caller must decide what that means: the uniforms are left unset, and the two-pass
    // CPU path uses zeros.
    switch (grayScaleMode()) {
    case 0: return kLumaWeights;
    case 1: return kMeanWeights;
    default: return std::nullopt;
    }
}

const KXKernel* KXCoreFilterSurfaceBlurGray::fragmentKernel() const
{
    return KX_KERNEL(SurfaceBlurGray_frag);
}

void KXCoreFilterSurfaceBlurGray::setUniforms(KXFilterUniforms& uniforms) const
{
    // The base sets the step, radius, tolerance and amount that the grey kernel shares with the
    // colour one; just the weights are added here.
    KXCoreFilterSurfaceBlur::setUniforms(uniforms);
    if (const auto weights = lumaWeights())
        uniforms.set("uRGB2Luma", *weights);
}

// Converts the needed region to a grey scratch image, blurs that in place, spreads the grey over
// the destination's channels and finally restores the picture's alpha.
int KXCoreFilterSurfaceBlurGray::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    // A mode without weights makes black, as a kernel that reads no weights does.
    const int mode = grayScaleMode();
    const int conversion = mode == 0 ? kKXEffectsImageModeToLumaGray
                         : mode == 1 ? kKXEffectsImageModeToMeanGray
                                     : kKXEffectsImageModeToUnweightedGray;
    const int radius = scaledRadius();
    const _KXRect area = KXRectFToKXRectISQ(rect);
    // The blur reads up to one radius outside the area, so the scratch image must cover that
    // margin as well: a 100 x 100 area with radius 5 needs 110 x 110.
    const _KXRect grown = KXRectOutset(area, radius);
    // The shared pointer owns the scratch image, so it is released on every way out of the method.
    KXSharedPtrC<__KXImage> gray;
    // The scratch image has the source's depth, so going through grey doesn't reduce a deeper
    // picture to 8 bits.
    KX_TRY(KXImageCreateWithParams2(grown, KXImageGetDepth(source), 1, kKXColorSpaceTypeGray, 0,
                                    kKXImageDataSourceMemory, gray.out()));
    KX_TRY(KXEffectsConvertImageMode(source, gray.get(), &grown, conversion));
    // Source and destination are the same image, but the rectangle is the inner area: the margin
    // is there to be read and not to be blurred itself.
    KX_TRY(KXEffectsSurfaceBlur(gray.get(), gray.get(), &area, radius, threshold(), amount()));
    KX_TRY(KXEffectsConvertImageMode(gray.get(), destination, &area, kKXEffectsImageModeFromGray));
    // The grey goes back into the colour channels; alpha is the picture's, its edge repeated, as the kernel keeps it.
    return KX_LOGGED(KXEffectsMapPixels(
        destination, area, nullptr, [](KXPixel out, KXPixel in) { return KXPixel(glm::vec3(out), in.a); }, destination,
        KXEffectsInput::clampedToEdge(source)));
}

KXSharedPtrCpp<KXCoreFilter> KXCoreFilterSurfaceBlur2PassGray::makeCopy() const
{
    KXSharedPtrCpp<KXCoreFilter> duplicate = KXMakeShared<KXCoreFilterSurfaceBlur2PassGray>();
    duplicate->copy(this);
    return duplicate;
}

void KXCoreFilterSurfaceBlur2PassGray::copy(const KXCoreFilter* from)
{
    // The flag that tells the passes apart is a plain member and is taken over here. A source of
    // another type is logged as an error, after the base part has already been copied, and the
    // flag then stays as it was.
    KXCoreFilter::copy(from);
    if (const auto* source = dynamic_cast<const KXCoreFilterSurfaceBlur2PassGray*>(from))
        mSecondPass = source->mSecondPass;
    else
        KX_LOGGED(kKXErrBadParam);
}

// Makes the horizontal pass from this filter, then a copy marked as the second pass that reads the
// first one's image. The call on the copy ends the recursion, since a second pass returns its
// image at once.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterSurfaceBlur2PassGray::createImage()
{
    const float r = float(scaledRadius());
    // In the first pass the picture serves as both inputs: its pixels are the centres and also
    // what is blurred.
    if (!mSecondPass)
        setInputImageAtIndex(1, inputImage());
    // Each pass grows input 0's extent in its own direction only. For a 100 x 100 picture and a
    // radius of 5, the first pass draws 110 x 100 and the second 100 x 110.
    const _KXRectF extent = KXRectFInset(inputExtent(0), mSecondPass ? 0 : -r, mSecondPass ? -r : 0);
    KXSharedPtrCpp<KXCoreImage> pass = KXCoreImage::imageFromKXCoreFilter(this, extent);
    if (mSecondPass || !pass)
        return pass;
    const KXSharedPtrCpp<KXCoreFilter> copy = makeCopy();
    auto* second = static_cast<KXCoreFilterSurfaceBlur2PassGray*>(copy.get());
    // The flag is set on the copy and not on this object, which therefore remains a first pass and
    // can be asked for its image again.
    second->mSecondPass = true;
    second->setInputImageAtIndex(1, pass.get());
    return second->createImage();
}

_KXRectF KXCoreFilterSurfaceBlur2PassGray::roiForRect(int index, _KXRectF rect) const
{
    // The centres are read where the pass draws; only the blurred input is read around them.
    if (index != 1)
        return rect;
    const float r = float(scaledRadius());
    return KXRectFIntersect(KXRectFInset(rect, mSecondPass ? 0 : -r, mSecondPass ? -r : 0), inputExtent(1));
}

const KXKernel* KXCoreFilterSurfaceBlur2PassGray::vertexKernel() const
{
    return KX_KERNEL(TwoInputs_vert);
}

const KXKernel* KXCoreFilterSurfaceBlur2PassGray::fragmentKernel() const
{
    return KX_KERNEL(SurfaceBlur2PassGray_frag);
}

void KXCoreFilterSurfaceBlur2PassGray::setUniforms(KXFilterUniforms& uniforms) const
{
    // The base runs first, because the step, tolerance and amount it sets are replaced below as
    // each pass needs.
    KXCoreFilterSurfaceBlurGray::setUniforms(uniforms);
    // The step is of the texture that a pass reads, which in a tile is only part of the image.
    const KXCoreImage* blurred = inputImageAtIndex(1);
    const _KXRectF texture = blurred ? blurred->textureExtent() : _KXRectF {0, 0, 1, 1};
    if (!mSecondPass) {
        uniforms.set("uPixelStep", _KXVec2F {float(1.0 / double(texture.width)), 0});
        // The first pass blurs in full, and the user's amount, set by the base, takes effect in
        // the second. Applied in both, an amount of 0.5 would be mixed in twice.
        uniforms.set("uAmount", 1.0f);
        uniforms.set("uTolerance", 1 / threshold());
    } else {
        uniforms.set("uPixelStep", _KXVec2F {0, float(1.0 / double(texture.height))});
        // The second pass tolerates a quarter of the difference: with a threshold of 0.2 the
        // tolerance is 5 in the first pass and 1 / 0.05 = 20 here.
        uniforms.set("uTolerance", 1 / (0.25f * threshold()));
    }
}

int KXCoreFilterSurfaceBlur2PassGray::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels(0) || !inputPixels(1))
        return kKXErrGeneric;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    // These are the thresholds whose reciprocals the kernels get, so the quarter here and the one
    // in `setUniforms` must change together.
    const float t = mSecondPass ? 0.25f * threshold() : threshold();
    // The grey is weighed as the kernels weigh it, so that both paths give one picture in every mode.
    const _KXVec3F w = lumaWeights().value_or(_KXVec3F {0, 0, 0});
    const glm::vec3 weights(w.x, w.y, w.z);
    // The first pass reads just the image to blur and takes no amount, which matches the `uAmount`
    // of 1 on the GPU. The second also needs input 0, for the centres.
    if (!mSecondPass)
        return KX_LOGGED(
            KXEffectsSurfaceBlurGrayFirstPass(inputPixels(1), destination, &area, scaledRadius(), t, weights));
    return KX_LOGGED(KXEffectsSurfaceBlurGraySecondPass(inputPixels(0), inputPixels(1), destination, &area,
                                                        scaledRadius(), t, amount(), weights));
}
