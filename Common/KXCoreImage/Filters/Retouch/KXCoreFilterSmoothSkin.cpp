/*
 * Smooths skin in up to two passes, each built on its own surface blur. The first blurs the photo
 * into a median image, sets that as input 1 and lets this filter's kernel or `applyToCPUImage`
 * merge the two; the second blurs the outcome of the first and needs no kernel of this filter.
 * `outputImage` chains them through the local `image`, which holds the best picture so far. A pass
 * whose amount is 0 is left out, and with both at 0 the photo itself is returned.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSmoothSkin.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSurfaceBlur.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPortraitEnhancerBase.h"
#include "Platform/Effects/KXEffectsPortrait.h"

namespace {

/// A channel that differs from the median by 15 levels of 255 or more is a blemish.
constexpr float kBlemishThreshold = 15 / 255.0f;

} // namespace

const KXFilterDefinition KXCoreFilterSmoothSkin::kDefinition {
    .className = "KXCoreFilterSmoothSkin",
    .displayName = "Smooth Skin",
    .name = "SmoothSkin",
    .title = "SMOOTH SKIN",
    .params =
        {
            intParam(kKXSmoothSkinFaceWidth, "FaceWidth", {.initial = 1348, .identity = 0, .min = 0, .max = 2000}),
            floatParam(kKXSmoothSkinBlemishes, "Blemishes", {.initial = 0.5f, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXSmoothSkinSmoothing, "Smoothing", {.initial = 0.2f, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXSmoothSkinBlemishesQuality, "Blemishes Quality",
                       {.initial = 0.25f, .identity = 0, .min = 0.01f, .max = 1}),
            floatParam(kKXSmoothSkinSmoothingQuality, "Smooting Quality",
                       {.initial = 0.25f, .identity = 0, .min = 0.01f, .max = 1}),
        },
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(SmoothSkin_frag),
};

KX_REGISTER_FILTER(KXCoreFilterSmoothSkin);

KXCoreFilterSmoothSkin::KXCoreFilterSmoothSkin() = default;
KXCoreFilterSmoothSkin::~KXCoreFilterSmoothSkin() = default;

KXSharedPtrCpp<KXCoreImage> KXCoreFilterSmoothSkin::outputImage()
{
    KXCoreImage* input = inputImage();
    if (!input) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    const _KXRectF extent = input->extent();
    const float width = float(faceWidth());
    KXSharedPtrCpp<KXCoreImage> image = inputImageAtIndexShared(0);
    if (blemishes() > 0) {
        if (!mBlemishBlur)
            mBlemishBlur = KXMakeShared<KXCoreFilterSurfaceBlur>(1);
        // About 8/273 of the face width.
        mBlemishBlur->setScaleFactor(scaleFactor());
        // The radius is cut to a whole number: the initial face width of 1348 gives 39.5, so 39.
        // Widths below 35 end up at radius 0.
        mBlemishBlur->setRadius(int(width * 0.029304029f));
        mBlemishBlur->setThreshold(0.2f);
        // The blemish amount is used twice, here for the blur and again as `uAmount` when the
        // kernel merges the median.
        mBlemishBlur->setAmount(blemishes());
        mBlemishBlur->setQuality(blemishesQuality());
        mBlemishBlur->setInputImage(image.get());
        const KXSharedPtrCpp<KXCoreImage> median = mBlemishBlur->outputImage();
        // A failed median also skips the smoothing pass: the caller gets the untouched photo, not
        // null.
        if (!median) {
            KX_LOGGED(kKXErrUnexpected);
            return image;
        }
        // Input 1 has to be set before the image is made from this filter, since the merge reads
        // the median from there.
        setInputImageAtIndex(1, median.get());
        image = KXCoreImage::imageFromKXCoreFilter(this, extent);
    }
    if (smoothing() > 0) {
        if (!mSmoothingBlur)
            mSmoothingBlur = KXMakeShared<KXCoreFilterSurfaceBlur>(1);
        // About 10/273 of the face width, and a threshold of 25 levels of 255.
        mSmoothingBlur->setScaleFactor(scaleFactor());
        // The wider share gives this pass a larger radius than the blemish pass: 1348 gives 49.4,
        // so 49.
        mSmoothingBlur->setRadius(int(width * 0.03663004f));
        mSmoothingBlur->setThreshold(0.0980392f);
        mSmoothingBlur->setAmount(smoothing());
        mSmoothingBlur->setQuality(smoothingQuality());
        // This is the cleaned picture if the first pass ran, otherwise the photo, so blemishes are
        // gone before the smoothing could spread them.
        mSmoothingBlur->setInputImage(image.get());
        KXSharedPtrCpp<KXCoreImage> smoothed = mSmoothingBlur->outputImage();
        // On failure the result of the first pass is kept, so the blemish removal isn't lost with
        // the smoothing.
        if (!smoothed) {
            KX_LOGGED(kKXErrUnexpected);
            return image;
        }
        image = std::move(smoothed);
    }
    return image;
}

KXCoreImage* KXCoreFilterSmoothSkin::inputImageAtIndexForRender(int index, KXGPUDeviceType) const
{
    return KXCoreFilterInputOrFirst(*this, index);
}

int KXCoreFilterSmoothSkin::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    // Both inputs get the same sampler. Clamping makes reads beyond the border repeat the edge
    // pixels, so no foreign colour comes in at the rim.
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    return kKXNoError;
}

std::string KXCoreFilterSmoothSkin::description() const
{
    return describe(
        KXUtilsFormat("face width:%d, blemishes:%.2f, smoothing:%.2f, blemishes quality:%.2f, smoothing quality:%.2f",
                      faceWidth(), blemishes(), smoothing(), blemishesQuality(), smoothingQuality()));
}

void KXCoreFilterSmoothSkin::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uAmount", blemishes());
    // The CPU path passes the same constant, so a change to it reaches both paths. It is separate
    // from the 0.2 that the blemish blur uses as its own threshold.
    uniforms.set("uThreshold", kBlemishThreshold);
}

int KXCoreFilterSmoothSkin::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    __KXImage* source = inputPixels(0);
    // The median exists once `outputImage` has run with blemishes above 0; without it there is
    // nothing to compare the photo with, and the call fails before writing to the destination.
    __KXImage* median = inputImageAtIndex(1) ? inputPixels(1) : nullptr;
    if (!source || !median)
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsSmoothSkin(source, median, destination, &integerRect, blemishes(), kBlemishThreshold));
}
