/*
 * Sharpens a picture in two steps: a box blur of its own makes a softened copy, and this filter's
 * kernel or CPU routine then combines picture and copy by the amount. `outputImage` has to run
 * first, because it stores the blurred copy as input 1, which the output extent and the CPU path
 * both read.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSharpenHighPass.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterBoxBlur.h"
#include "Platform/Effects/KXEffectsDetail.h"

const KXFilterDefinition KXCoreFilterSharpenHighPass::kDefinition {
    .className = "KXCoreFilterSharpenHighPass",
    .displayName = "Sharpen High Pass",
    .name = "KXCoreFilterSharpenHighPass",
    .params = {
        intParam(kKXSharpenHighPassRadius, "Radius",
                 {.initial = kDefaultRadius, .identity = 0, .min = 0, .max = kMaximumRadius}),
        floatParam(kKXSharpenHighPassAmount, "Amount",
                   {.initial = kDefaultAmount, .identity = 0, .min = 0, .max = 1, .uniform = "uAmount"}),
    },
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(SharpenHighPass_frag),
};

KX_REGISTER_FILTER(KXCoreFilterSharpenHighPass);

// The header only forward declares the box blur, so the constructor and destructor are defined
// here, where its type is complete.
KXCoreFilterSharpenHighPass::KXCoreFilterSharpenHighPass() = default;
KXCoreFilterSharpenHighPass::~KXCoreFilterSharpenHighPass() = default;

std::string KXCoreFilterSharpenHighPass::description() const
{
    const _KXRectF e0 = inputExtent(0);
    const _KXRectF e1 = inputExtent(1);
    return KXUtilsFormat("SHARPEN HIGH PASS filter<%p, radius:%d, amount:%.2f inputImage0:<%p, extent:(l:%.2f t:%.2f "
                         "w:%.2f h:%.2f)> inputImage1:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), radius(), double(amount()),
                         static_cast<const void*>(inputImageAtIndex(0)), double(e0.x), double(e0.y), double(e0.width),
                         double(e0.height), static_cast<const void*>(inputImageAtIndex(1)), double(e1.x), double(e1.y),
                         double(e1.width), double(e1.height));
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterSharpenHighPass::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    // With no amount or no radius there is nothing to sharpen, so the input itself is returned and
    // no blur is made.
    if (!input || amount() <= 0 || radius() <= 0)
        return input;
    if (!mBlur)
        mBlur = KXMakeShared<KXCoreFilterBoxBlur>();
    // The blur object is kept between calls, so its input, scale factor and radius are set afresh
    // each time. Without the scale factor, the blur wouldn't follow a preview at another scale.
    mBlur->setInputImage(input.get());
    mBlur->setScaleFactor(scaleFactor());
    // The cast can't wrap, since a radius of 0 or less has already returned above.
    mBlur->setRadius(unsigned(radius()));
    const KXSharedPtrCpp<KXCoreImage> blurred = mBlur->outputImage();
    // A failed blur gives null, not the unsharpened picture, so the caller can tell it from the
    // early return above.
    if (!blurred) {
        KX_LOGGED(kKXErrUnexpected);
        return nullptr;
    }
    // This must come before the image is made: `outputExtent` intersects the extents of inputs 0
    // and 1, so it needs the blurred copy in place.
    setInputImageAtIndex(1, blurred.get());
    return KXCoreImage::imageFromKXCoreFilter(this, outputExtent());
}

int KXCoreFilterSharpenHighPass::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Input 1 is the copy that `outputImage` stored; the blur isn't made again here, so missing
    // pixels on either input end the call with an error.
    if (!inputPixels(0) || !inputPixels(1))
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsSharpenHighPassWithBlurred(inputPixels(0), destination, inputPixels(1), &integerRect,
                                                         nullptr, amount()));
}
