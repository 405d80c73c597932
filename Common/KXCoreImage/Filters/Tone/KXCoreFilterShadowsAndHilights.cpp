/*
 * Adjusts dark and light tones separately, guided by a blurred grey map of the photo. outputImage
 * makes the map with a blur filter that it keeps, stores it as input 1 and then lets the base
 * class draw. Both the kernel and applyToCPUImage work from the photo and that map, so outputImage
 * has to store the map before either can run.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterShadowsAndHilights.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Platform/Effects/KXEffectsTone.h"

namespace {

/// The blur's radius as a share of the shorter side.
constexpr float kBlurShare = 0.015f;

} // namespace

const KXFilterDefinition KXCoreFilterShadowsAndHilights::kDefinition {
    .className = "KXCoreFilterShadowsAndHilights",
    .displayName = "Shadows and Hilights",
    .name = "ShadowsAndHilights",
    .title = "SHADOWS AND HILIGHTS",
    .params = {
        floatParam(kKXShadowStrength, "Shadow Strength",
                   {.initial = 0, .identity = 0, .min = -1, .max = 1, .uniform = "uShadowStrength"}),
        floatParam(kKXHilightStrength, "Hilight Strength",
                   {.initial = 0, .identity = 0, .min = -1, .max = 1, .uniform = "uHilightStrength"}),
    },
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(ShadowsAndHilights_frag),
};

KX_REGISTER_FILTER(KXCoreFilterShadowsAndHilights);

KXCoreFilterShadowsAndHilights::KXCoreFilterShadowsAndHilights() = default;
KXCoreFilterShadowsAndHilights::~KXCoreFilterShadowsAndHilights() = default;

KXSharedPtrCpp<KXCoreImage> KXCoreFilterShadowsAndHilights::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    // With both strengths at zero the input itself is returned and no blur is made.
    if (!input || (shadowStrength() == 0 && hilightStrength() == 0))
        return input;
    // The blur filter is kept because its input records which photo the map belongs to. Changing
    // only a strength therefore doesn't blur again.
    if (!mBlur)
        mBlur = KXMakeShared<KXCoreFilterGaussianBlurGray>();
    // The map of the same input is made once.
    if (mBlur->inputImage() != input.get()) {
        const _KXRectF extent = input->extent();
        mBlur->setInputImage(input.get());
        // Tying the radius to the shorter side keeps the effect alike at different sizes: 4000 by
        // 3000 gives 45, and 400 by 300 gives 4.5.
        mBlur->setRadius(std::min(extent.width, extent.height) * kBlurShare);
        const KXSharedPtrCpp<KXCoreImage> map = mBlur->outputImage();
        setInputImageAtIndex(1, map.get());
    }
    return KXCoreFilter::outputImage();
}

std::string KXCoreFilterShadowsAndHilights::description() const
{
    return describe(KXUtilsFormat("shadowStrength:%.2f, hilightStrength:%.2f", shadowStrength(), hilightStrength()));
}

int KXCoreFilterShadowsAndHilights::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels(0) || !inputPixels(1))
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    // The destination stands between the two sources in this call: photo, destination, then map.
    return KX_LOGGED(KXEffectsShadowsAndHilitesWithBlurred(inputPixels(0), destination, inputPixels(1), &integerRect,
                                                           shadowStrength(), hilightStrength()));
}
