/*
 * Combines the photo with two Gaussian blurs of it. `outputImage` makes the blurs, stores them as
 * inputs 1 and 2 of this same filter and returns an image backed by the filter; the kernel or
 * `applyToCPUImage` then works from the three inputs. The CPU path therefore needs `outputImage`
 * to have run first with an amount above 0.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRemoveBlemishes.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPortraitEnhancerBase.h"
#include "Platform/Effects/KXEffectsPortrait.h"

const KXFilterDefinition KXCoreFilterRemoveBlemishes::kDefinition {
    .className = "KXCoreFilterRemoveBlemishes",
    .displayName = "Remove Blemishes",
    .name = "RemoveBlemishes",
    .title = "REMOVE BLEMISHES",
    .params = {floatParam(kKXRemoveBlemishesAmount, "Amount",
                          {.initial = 1, .identity = 0, .min = 0, .max = 1, .uniform = "uAmount"})},
    .vertex = KX_KERNEL(ThreeInputs_vert),
    .fragment = KX_KERNEL(RemoveBlemishes_frag),
};

KX_REGISTER_FILTER(KXCoreFilterRemoveBlemishes);

void KXCoreFilterRemoveBlemishes::copy(const KXCoreFilter* from)
{
    // The face width is a plain member and not a parameter, so it is carried over by hand here.
    if (const auto* source = copyBase(from))
        mFaceWidth = source->mFaceWidth;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRemoveBlemishes::outputImage()
{
    KXCoreImage* input = inputImage();
    if (!input) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    // The negated comparison makes a NaN amount count as off too. The photo is returned before any
    // blur is made.
    if (!(amount() > 0))
        return inputImageAtIndexShared(0);
    // Without a face's width both blurs keep the picture as it is, and so does the kernel.
    noteMissing(faceWidth() > 0 ? nullptr : "a face's width, which comes from face detection");
    // The wide blur finds what is darker than its surroundings, the narrow one the texture to keep.
    for (const auto& [index, share] : {std::pair {1, 0.006f}, std::pair {2, 0.0012f}}) {
        KXCoreFilterGaussianBlur blur(false);
        blur.setInputImage(input);
        blur.setScaleFactor(scaleFactor());
        // The width is cut to whole pixels before the share is taken: 1000.7 gives radii of 6 and
        // 1.2, and 0.9 counts as no face at all.
        blur.setRadius(float(faceWidth()) * share);
        const KXSharedPtrCpp<KXCoreImage> blurred = blur.outputImage();
        setInputImageAtIndex(index, blurred.get());
    }
    return KXCoreImage::imageFromKXCoreFilter(this, input->extent());
}

KXCoreImage* KXCoreFilterRemoveBlemishes::inputImageAtIndexForRender(int index, KXGPUDeviceType) const
{
    return KXCoreFilterInputOrFirst(*this, index);
}

std::string KXCoreFilterRemoveBlemishes::description() const
{
    return describe(KXUtilsFormat("face width:%d, amount:%.2f", faceWidth(), amount()));
}

int KXCoreFilterRemoveBlemishes::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Without the photo or its two blurs nothing is drawn, and a destination left unwritten is no success.
    __KXImage* source = inputPixels(0);
    // Each blur's presence is tested before its pixels are asked for, so an absent one ends in the
    // check below.
    __KXImage* wide = inputImageAtIndex(1) ? inputPixels(1) : nullptr;
    __KXImage* narrow = inputImageAtIndex(2) ? inputPixels(2) : nullptr;
    if (!source || !wide || !narrow)
        return KX_LOGGED(kKXErrNoObject);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsRemoveBlemishes(source, wide, narrow, destination, &integerRect, amount()));
}
