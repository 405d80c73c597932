/*
 * Turns an already denoised picture upright and sharpens it, by passing it through two inner
 * filters that are made in the constructor and set up again on each call of `outputImage`. The
 * turn needs the orientation and the full-size bounds, so both must be set before the output is
 * asked for. Loading settings also translates older keys into the present amounts.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDenoiseAI.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterMicroSharpening.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterTransform.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"

namespace {

// Keys of older settings, used only by `loadInfo`. The amount is converted; the detail and the
// threshold are dropped.
constexpr CFStringRef kSharpenAmount = CFSTR("SharpenAmount");
constexpr CFStringRef kSharpenDetail = CFSTR("SharpenDetail");
constexpr CFStringRef kSharpenThreshold = CFSTR("SharpenThreshold");

} // namespace

const KXFilterDefinition KXCoreFilterDenoiseAI::kDefinition {
    .className = "KXCoreFilterDenoiseAI",
    .displayName = "Denoise AI",
    .name = "DenoiseAI",
    .params = {
        floatParam(kKXDenoiseAILumaAmount, "Luminance", {.initial = 1, .min = 0, .max = 1}),
        floatParam(kKXDenoiseAIColorAmount, "Color", {.initial = 1, .min = 0, .max = 1}),
        floatParam(kKXDenoiseAIDetailAmount, "Detail", {.initial = 0.5f, .min = 0, .max = 1}),
        floatParam(kKXDenoiseAIDeblurAmount, "Deblur Amount", {.initial = 1, .min = 0, .max = 1}),
        floatParam(kKXDenoiseAIMicroSharpenAmount, "Micro Sharpen Amount", {.initial = 1, .min = 0, .max = 5}),
    },
};

KX_REGISTER_FILTER(KXCoreFilterDenoiseAI);

KXCoreFilterDenoiseAI::KXCoreFilterDenoiseAI()
    : mTransform(KXMakeShared<KXCoreFilterTransform>())
    , mSharpening(KXMakeShared<KXCoreFilterMicroSharpening>())
{
}

KXCoreFilterDenoiseAI::~KXCoreFilterDenoiseAI() = default;

// The orientation and the bounds are plain members rather than parameters, so they are copied by
// hand. The inner filters stay the copy's own.
void KXCoreFilterDenoiseAI::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mOrientation = source->mOrientation;
        mSourceBoundsAt100 = source->mSourceBoundsAt100;
    }
}

int KXCoreFilterDenoiseAI::loadInfo(CFDictionaryRef info)
{
    // The base class loads first, since the checks below ask which keys have arrived. They run
    // whatever the status is, and the status is handed back unchanged.
    const int status = KXCoreFilter::loadInfo(info);
    if (!hasParam(kKXDenoiseAIDeblurAmount))
        setDeblurAmount(0);
    // The old amount is read before its key is removed. An amount of 0.4 becomes 0.6 and replaces
    // any micro-sharpening amount loaded beside it.
    if (hasParam(kSharpenAmount)) {
        const float sharpen = paramFloat(kSharpenAmount);
        for (const CFStringRef key : {kSharpenAmount, kSharpenDetail, kSharpenThreshold})
            parameters()->remove(key);
        setMicroSharpenAmount(sharpen * 1.5f);
    }
    return status;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterDenoiseAI::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input)
        return nullptr;
    if (!mTransform || !mSharpening) {
        KX_LOGGED(kKXErrUnexpected);
        return nullptr;
    }
    const float scale = scaleFactor();
    KXSharedPtrCpp<KXCoreImage> upright = input;
    if (mOrientation != kKXMetaDataOrientationNormal) {
        // The bounds are kept at full size and must match the scaled input: 6000 by 4000 at a
        // scale of 0.5 gives 3000 by 2000.
        const _KXRectF bounds = KXRectFScaleD(mSourceBoundsAt100, double(scale));
        const KXMetaDataOrientation turned = KXMetaDataCalculateOrientation(
            kKXMetaDataOrientationNormal, KXMetaDataCalcRotateDirection(mOrientation, kKXMetaDataOrientationNormal));
        KXCoreRotateParams rotation;
        rotation.initializeAboutRawOrigin(turned, bounds);
        mTransform->setTransform(rotation.matrix.inverted());
        mTransform->setInputImage(input.get());
        upright = mTransform->outputImage();
        if (!upright)
            return nullptr;
    }
    // A picture that is already upright skips the transform and arrives here as the input itself.
    mSharpening->setInputImage(upright.get());
    mSharpening->setScaleFactor(scale);
    mSharpening->setAmount(microSharpenAmount());
    return mSharpening->outputImage();
}

KXCoreImageDesc KXCoreFilterDenoiseAI::outputImageDesc() const
{
    // Only the pixel and storage formats follow the input's root; without an input or a root
    // description, the default description is returned.
    KXCoreImageDesc desc;
    const KXCoreImage* input = inputImage();
    if (const KXCoreImageDesc* offered = input ? input->rootDesc() : nullptr) {
        desc.setPixelFormat(offered->pixelFormat());
        desc.setStorageFormat(offered->storageFormat());
    }
    return desc;
}
