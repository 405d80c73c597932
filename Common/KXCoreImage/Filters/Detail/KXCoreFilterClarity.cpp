/*
 * Puts a grey blur in front of its own node: `outputImage` blurs input 0, stores the result as
 * input 1 and returns an image that this filter draws from both. The GPU kernel and the CPU
 * routine work on that pair, so `outputImage` has to run before either can draw.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterClarity.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Platform/Effects/KXEffectsDetail.h"

namespace {

/// The blur's radius as a share of the shorter side.
constexpr float kBlurShare = 0.02f;

} // namespace

const KXFilterDefinition KXCoreFilterClarity::kDefinition {
    .className = "KXCoreFilterClarity",
    .displayName = "Clarity",
    .name = "Clarity",
    .title = "CLARITY",
    .params = {floatParam(kKXClarityAmount, "Amount",
                          {.initial = kDefaultAmount,
                           .identity = 0,
                           .min = kMinimumAmount,
                           .max = kMaximumAmount,
                           .uniform = "uAmount"})},
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(Clarity_frag),
};

KX_REGISTER_FILTER(KXCoreFilterClarity);

KXCoreFilterClarity::KXCoreFilterClarity() = default;
KXCoreFilterClarity::~KXCoreFilterClarity() = default;

std::string KXCoreFilterClarity::description() const
{
    return describe(KXUtilsFormat("amount:%.2f, ", double(amount())));
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterClarity::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input)
        return nullptr;
    const _KXRectF extent = input->extent();
    // Tying the radius to the picture's size keeps the look alike at different resolutions: 4000
    // by 3000 gives 0.02 * 3000 = 60.
    const float radius = kBlurShare * std::min(extent.width, extent.height);
    // With no effect to apply, or an empty picture, the input is returned before a blur is made or
    // input 1 is touched.
    if (amount() <= 0 || radius <= 0)
        return input;
    if (!mBlur)
        mBlur = KXMakeShared<KXCoreFilterGaussianBlurGray>();
    mBlur->setRadius(radius);
    mBlur->setInputImage(input.get());
    const KXSharedPtrCpp<KXCoreImage> blurred = mBlur->outputImage();
    setInputImageAtIndex(1, blurred.get());
    // Using the input's extent keeps the output at the picture's size, whatever the extent of the
    // blurred image.
    return KXCoreImage::imageFromKXCoreFilter(this, extent);
}

int KXCoreFilterClarity::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels(0) || !inputPixels(1))
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(
        KXEffectsClarityWithBlurred(inputPixels(0), destination, inputPixels(1), &integerRect, nullptr, amount()));
}
