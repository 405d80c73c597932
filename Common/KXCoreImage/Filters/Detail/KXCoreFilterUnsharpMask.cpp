/*
 * Sharpens an image against a Gaussian blur of itself. `outputImage` has to run first: it blurs
 * input 0, stores the result as input 1 and returns a node over this filter. The uniforms and the
 * CPU path then work from the same parameters, and the CPU path reads both inputs. The threshold
 * is kept in 8-bit levels and divided by 255 wherever it is used against pixels.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterUnsharpMask.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Platform/Effects/KXEffectsDetail.h"

const KXFilterDefinition KXCoreFilterUnsharpMask::kDefinition {
    .className = "KXCoreFilterUnsharpMask",
    .displayName = "Unsharp Mask",
    .name = "UnsharpMask",
    .title = "UNSHARP MASK",
    .params = {
        floatParam(kKXUnsharpMaskRadius, "Radius", {.initial = 1, .identity = 0, .min = 0.1f, .max = 60}),
        floatParam(kKXUnsharpMaskStrength, "Strength",
                   {.initial = 1.5f, .identity = 0, .min = 0, .max = 5, .uniform = "uAmount"}),
        floatParam(kKXUnsharpMaskThreshold, "Threshold", {.initial = 4, .identity = 0, .min = 0, .max = 64}),
    },
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(UnsharpMask_frag),
};

KX_REGISTER_FILTER(KXCoreFilterUnsharpMask);

KXCoreFilterUnsharpMask::KXCoreFilterUnsharpMask() = default;
KXCoreFilterUnsharpMask::~KXCoreFilterUnsharpMask() = default;

std::string KXCoreFilterUnsharpMask::description() const
{
    return describe(KXUtilsFormat("radius:%.2f, strength:%.2f, threshold:%.2f, scaled threshold:%.2f, ",
                                  double(radius()), double(strength()), double(threshold()),
                                  double(threshold() / 255)));
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterUnsharpMask::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    // Settings that change nothing hand back the input itself, or null when there is none. A
    // threshold of 255 scales to 1, which no difference between two values from 0 to 1 exceeds.
    if (!input || radius() <= 0 || strength() <= 0 || threshold() / 255 >= 1)
        return input;
    // Made on first use and kept, so later calls only give it new settings.
    if (!mBlur)
        mBlur = KXMakeShared<KXCoreFilterGaussianBlur>(false);
    mBlur->setInputImage(input.get());
    mBlur->setScaleFactor(scaleFactor());
    mBlur->setRadius(radius());
    const KXSharedPtrCpp<KXCoreImage> blurred = mBlur->outputImage();
    if (!blurred) {
        KX_LOGGED(kKXErrUnexpected);
        return nullptr;
    }
    setInputImageAtIndex(1, blurred.get());
    // The extent is the input's, not the blur's, so sharpening never changes the image's bounds.
    return KXCoreImage::imageFromKXCoreFilter(this, input->extent());
}

void KXCoreFilterUnsharpMask::setUniforms(KXFilterUniforms& uniforms) const
{
    // Set by hand because it needs the division: the initial 4 goes out as about 0.0157. The
    // strength needs none, so the definition names its uniform.
    uniforms.set("uThreshold", threshold() / 255);
}

int KXCoreFilterUnsharpMask::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels(0) || !inputPixels(1))
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsUnsharpMaskWithBlurred(inputPixels(0), destination, inputPixels(1), &integerRect, nullptr,
                                                     strength(), threshold() / 255));
}
