/*
 * Builds a chain of images rather than drawing: reduce, blur across, blur down, enlarge. Each
 * inner filter gets its input and settings before its output image is asked for, and that image is
 * the next one's input. One scaler serves both ends of the chain, so the reduced image has to keep
 * the settings it was made with when the scaler is set again for enlarging.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterBoxBlur.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterBoxBlur1D.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Platform/Effects/KXEffectsBlur.h"

namespace {

/// The largest radius that a pass averages over; larger blurs run on a smaller copy.
constexpr float kLargestPassRadius = 25;

} // namespace

const KXFilterDefinition KXCoreFilterBoxBlur::kDefinition {
    .className = "KXCoreFilterBoxBlur",
    .displayName = "Box Blur",
    .name = "BoxBlur",
    .params = {intParam(kKXBoxBlurRadius, "Radius", {.initial = 30, .identity = 0, .min = 1, .max = 100})},
};

KX_REGISTER_FILTER(KXCoreFilterBoxBlur);

KXCoreFilterBoxBlur::KXCoreFilterBoxBlur() = default;
KXCoreFilterBoxBlur::~KXCoreFilterBoxBlur() = default;

unsigned KXCoreFilterBoxBlur::radius() const
{
    return KXEffectsBoxBlurRadius(paramInt(kKXBoxBlurRadius), scaleFactor());
}

std::string KXCoreFilterBoxBlur::description() const
{
    KX_LOGGED(kKXErrUnexpected);
    return {};
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterBoxBlur::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    // This is the scaled radius, so a small stored one can round to 0, as 1 does at a factor of
    // 0.4; the input then comes back as it is.
    const unsigned r = radius();
    if (!input || r == 0)
        return input;
    // A radius of 10 works at half size with passes of 5; a radius of 100 works at 25 / 100 = 0.25
    // with passes of 25.
    const float scale = float(r) <= kLargestPassRadius ? 0.5f : kLargestPassRadius / float(r);
    const auto enlarge = float(1.0 / double(scale));
    if (!mScaler)
        mScaler = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
    if (!mAcross)
        mAcross = KXMakeShared<KXCoreFilterBoxBlur1D>();
    if (!mDown)
        mDown = KXMakeShared<KXCoreFilterBoxBlur1D>();
    if (!mScaler || !mAcross || !mDown) {
        KX_LOGGED(kKXErrUnexpected);
        return nullptr;
    }
    // Adding a half before the cut rounds to nearest. The smallest radius, 1, becomes 0.5 and
    // rounds up to 1, so a pass isn't left with nothing to do.
    const auto passRadius = unsigned(double(float(r) * scale) + 0.5);
    // The same answer governs the enlarging below, so the copy is enlarged exactly when it was
    // reduced.
    const bool reduce = KXCoreFilterBilinearScaleTransform::willDownsample(scale);
    KXSharedPtrCpp<KXCoreImage> source = input;
    if (reduce) {
        mScaler->setInputImage(input.get());
        mScaler->setScale(scale);
        source = mScaler->outputImage();
        if (!source) {
            KX_LOGGED(kKXErrUnexpected);
            return nullptr;
        }
    }
    mAcross->setInputImage(source.get());
    mAcross->setRadius(passRadius);
    mAcross->setBlurDirection(KXCoreFilterBoxBlur1D::kHorizontal);
    const KXSharedPtrCpp<KXCoreImage> across = mAcross->outputImage();
    if (!across) {
        KX_LOGGED(kKXErrUnexpected);
        return nullptr;
    }
    mDown->setInputImage(across.get());
    mDown->setRadius(passRadius);
    mDown->setBlurDirection(KXCoreFilterBoxBlur1D::kVertical);
    KXSharedPtrCpp<KXCoreImage> blurred = mDown->outputImage();
    if (blurred && reduce) {
        mScaler->setInputImage(blurred.get());
        mScaler->setScale(enlarge);
        blurred = mScaler->outputImage();
    }
    if (!blurred)
        KX_LOGGED(kKXErrUnexpected);
    return blurred;
}
