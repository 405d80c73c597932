/*
 * Changes fine detail by comparing the picture with a smoothed grey copy of itself. `outputImage`
 * makes that copy with a surface blur and then a Gaussian, stores it as input 1 and returns an
 * image drawn by this filter. The drawing, by the kernel or by `applyToCPUImage`, therefore needs
 * both inputs in place.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDetail.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSurfaceBlur.h"
#include "Platform/Effects/KXEffectsDetail.h"

namespace {

/// The surface blur's radius as a share of the shorter side.
constexpr float kSurfaceShare = 0.02f;

} // namespace

const KXFilterDefinition KXCoreFilterDetail::kDefinition {
    .className = "KXCoreFilterDetail",
    .displayName = "Detail",
    .name = "Detail",
    .params
    = {floatParam(kKXDetailAmount, "Amount", {.initial = 0, .identity = 0, .min = -1, .max = 1, .uniform = "uAmount"})},
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(Detail_frag),
};

KX_REGISTER_FILTER(KXCoreFilterDetail);

KXCoreFilterDetail::KXCoreFilterDetail() = default;
KXCoreFilterDetail::~KXCoreFilterDetail() = default;

// Input 1 is filled in by `outputImage`, so a description taken earlier shows whatever was there
// before.
std::string KXCoreFilterDetail::description() const
{
    const _KXRectF e0 = inputExtent(0);
    const _KXRectF e1 = inputExtent(1);
    return KXUtilsFormat("DETAIL filter<%p, amount:%.2f, inputImage1:<%p, extent:(%.2f %.2f %.2f %.2f)> "
                         "inputImage2:<%p, extent:(%.2f %.2f %.2f %.2f)>>",
                         static_cast<const void*>(this), double(amount()),
                         static_cast<const void*>(inputImageAtIndex(0)), double(e0.x), double(e0.y), double(e0.width),
                         double(e0.height), static_cast<const void*>(inputImageAtIndex(1)), double(e1.x), double(e1.y),
                         double(e1.width), double(e1.height));
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterDetail::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    // An amount close to 0, such as 0.005, counts as none, and the input is returned without
    // making any blur.
    if (!input || KXFloatsEqual(amount(), 0, 0.01f))
        return input;
    if (!mSurfaceBlur)
        mSurfaceBlur = KXMakeShared<KXCoreFilterSurfaceBlur2PassGray>();
    // The colour variant is enough here, because the surface blur before it already gives a grey
    // picture.
    if (!mBlur)
        mBlur = KXMakeShared<KXCoreFilterGaussianBlur>(false);
    if (!mSurfaceBlur || !mBlur) {
        KX_LOGGED(kKXErrUnexpected);
        return nullptr;
    }
    const _KXRectF extent = input->extent();
    mSurfaceBlur->setInputImage(input.get());
    // The radius follows the picture's size and is cut to a whole number: a shorter side of 3000
    // gives 60, and so does 3040, while 40 gives 0.
    mSurfaceBlur->setRadius(int(kSurfaceShare * std::min(extent.width, extent.height)));
    mSurfaceBlur->setThreshold(0.1f);
    mSurfaceBlur->setQuality(0.5f);
    const KXSharedPtrCpp<KXCoreImage> smoothed = mSurfaceBlur->outputImage();
    mBlur->setRadius(1.5f);
    mBlur->setInputImage(smoothed.get());
    setInputImageAtIndex(0, input.get());
    const KXSharedPtrCpp<KXCoreImage> gray = mBlur->outputImage();
    // This must come before `outputExtent`, which intersects the extents of both inputs.
    setInputImageAtIndex(1, gray.get());
    return KXCoreImage::imageFromKXCoreFilter(this, outputExtent());
}

int KXCoreFilterDetail::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // The effect needs the picture and its smoothed copy, so a tile that lacks either one fails.
    if (!inputPixels(0) || !inputPixels(1))
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(
        KXEffectsDetailWithMask(inputPixels(0), destination, inputPixels(1), &integerRect, nullptr, amount()));
}
