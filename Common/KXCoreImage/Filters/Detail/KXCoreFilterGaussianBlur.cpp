/*
 * Splits a Gaussian blur into a horizontal and a vertical pass, which costs far less than one
 * square kernel. `outputImage` shrinks the picture first if the radius is large, blurs it across
 * and then down, enlarges it again and, where needed, blends it over the input. The inner filters
 * carry no settings of their own from call to call: each is given its input and values again
 * before it is used.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur1D.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Effects/KXEffectsBlur.h"

namespace {

/// The largest radius that a pass blurs with; larger blurs run on a reduced copy.
constexpr float kLargestPassRadius = 25;

} // namespace

const KXFilterDefinition KXCoreFilterGaussianBlur::kDefinition {
    .className = "KXCoreFilterGaussianBlur",
    .displayName = "Gaussian Blur",
    .name = "GaussianBlur",
    .params = {
        floatParam(kKXGaussianBlurRadius, "Radius", {.initial = 30, .identity = 0, .min = 1, .max = 100}),
        floatParam(kKXGaussianBlurAmount, "Amount", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
        typedParam<int>(kKXGaussianBlurBlendMode, "Blend Mode", "KXBlendMode", {}),
    },
};

KX_REGISTER_FILTER(KXCoreFilterGaussianBlur);

KXCoreFilterGaussianBlur::KXCoreFilterGaussianBlur(bool gray)
    : mGray(gray)
{
    setNameUTF8(gray ? "GaussianBlurGray" : "GaussianBlur");
    // The definition gives the blend mode no initial value, so it is set here.
    setBlendMode(kKXBlendModeNormal);
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
}

KXCoreFilterGaussianBlur::~KXCoreFilterGaussianBlur() = default;

KXSharedPtrCpp<KXCoreFilter> KXCoreFilterGaussianBlur::makeCopy() const
{
    // The grey choice is fixed at construction and isn't a parameter, so it has to be passed to
    // the constructor; `copy` then brings over the rest.
    KXSharedPtrCpp<KXCoreFilter> duplicate = KXMakeShared<KXCoreFilterGaussianBlur>(mGray);
    duplicate->copy(this);
    return duplicate;
}

/// The blur describes itself by no text: asking for one is a call that should not happen, and is logged.
std::string KXCoreFilterGaussianBlur::description() const
{
    KXLogEvent(kKXErrUnexpected, "Common/KXCoreImage/KXCoreFilterGaussianBlur", __LINE__);
    return {};
}

_KXRectF KXCoreFilterGaussianBlur::roiForRect(int, _KXRectF rect) const
{
    const float reach = float(KXEffectsGaussianReach(radius()));
    // The rect is cut to the input first and grown afterwards, so the region can pass the input's
    // edge. With an input from 0 to 100, a rect from 90 to 120 and a reach of 10, it runs from 80
    // to 110.
    return KXRectFInset(KXRectFIntersect(rect, inputExtent(0)), -reach, -reach);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterGaussianBlur::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input)
        return nullptr;
    const float r = radius();
    const float a = amount();
    const KXBlendMode mode = blendMode();
    KXSharedPtrCpp<KXCoreImage> blurred = input;
    if (r > 0 && a > 0) {
        // A radius of 100 gives a scale of 0.25: the passes blur a quarter-size copy with radius
        // 25, and the result is enlarged 4 times. A radius of 10 gives a scale of 1 and no
        // reduction.
        const float scale = std::min(1.0f, kLargestPassRadius / r);
        const auto enlarge = float(1.0 / double(scale));
        if (!mScaler)
            mScaler = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
        if (!mAcross)
            mAcross = KXMakeShared<KXCoreFilterGaussianBlur1D>(mGray);
        if (!mDown)
            mDown = KXMakeShared<KXCoreFilterGaussianBlur1D>(mGray);
        if (!mScaler || !mAcross || !mDown) {
            KX_LOGGED(kKXErrUnexpected);
            return nullptr;
        }
        // This one answer decides both the shrinking and the enlarging, so that the two stay
        // paired.
        const bool reduce = KXCoreFilterBilinearScaleTransform::willDownsample(scale);
        KXSharedPtrCpp<KXCoreImage> source = input;
        if (reduce) {
            mScaler->setInputImage(input.get());
            mScaler->setScale(scale);
            source = mScaler->outputImage();
        }
        // The sampler settings are passed on at each call, because a subclass or a caller can
        // change them after the passes were made.
        for (KXCoreFilterGaussianBlur1D* pass : {mAcross.get(), mDown.get()}) {
            pass->setSamplerAddressMode(samplerAddressMode());
            pass->setSamplerBorderColor(samplerBorderColor());
            pass->setRadius(r * scale);
        }
        mAcross->setBlurDirection(KXCoreFilterGaussianBlur1D::kHorizontal);
        mAcross->setInputImage(source.get());
        const KXSharedPtrCpp<KXCoreImage> across = mAcross->outputImage();
        if (!across) {
            KX_LOGGED(kKXErrUnexpected);
            return nullptr;
        }
        // The second pass blurs the output of the first, which is already wider than the source by
        // the reach on either side.
        mDown->setBlurDirection(KXCoreFilterGaussianBlur1D::kVertical);
        mDown->setInputImage(across.get());
        blurred = mDown->outputImage();
        if (blurred && reduce) {
            // The scaler that shrank the source is used a second time, now with the inverse scale.
            mScaler->setInputImage(blurred.get());
            mScaler->setScale(enlarge);
            blurred = mScaler->outputImage();
        }
        if (!blurred) {
            KX_LOGGED(kKXErrUnexpected);
            return nullptr;
        }
    }
    // In the normal mode an unblurred picture or a full amount needs no blend. Any other mode goes
    // on to the blend even at radius 0, where the input is blended with itself.
    if (mode == kKXBlendModeNormal && (blurred == input || a >= 1))
        return blurred;
    if (!mBlend)
        mBlend = KXMakeShared<KXCoreFilterBlend>();
    mBlend->setInputBelowImage(input.get());
    mBlend->setAmount(a);
    mBlend->setBlendMode(mode);
    mBlend->setInputAboveImage(blurred.get());
    return mBlend->outputImage();
}
