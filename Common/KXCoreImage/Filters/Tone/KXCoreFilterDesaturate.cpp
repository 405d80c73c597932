/*
 * Turns an image grey in one kernel pass and, in modes other than 'norm', follows it with a second
 * pass by mBlend. kernelAmount feeds both the kernel's uniform and applyToCPUImage, so the two
 * paths ask for the same mix. outputImage decides whether the second pass is needed.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterDesaturate.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Platform/Effects/KXEffectsColor.h"

namespace {

constexpr uint32_t kNormal = KXEffectsFourCC("norm");

} // namespace

const KXFilterDefinition KXCoreFilterDesaturate::kDefinition {
    .className = "KXCoreFilterDesaturate",
    .displayName = "Desaturate",
    .title = "DESATURATE",
    .params = {
        floatParam(kKXDesaturateAmount, "Amount", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        typedParam<int>(kKXDesaturateBlendMode, "Blend Mode", "KXBlendMode", {}),
    },
    .fragment = KX_KERNEL(Desaturate_frag),
};

KX_REGISTER_FILTER(KXCoreFilterDesaturate);

KXCoreFilterDesaturate::KXCoreFilterDesaturate()
{
    // The blend mode parameter is defined without an initial value, so the constructor supplies
    // it.
    setBlendMode(kNormal);
}

float KXCoreFilterDesaturate::kernelAmount() const
{
    return blendMode() == kNormal ? amount() : 1.0f;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterDesaturate::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    // Written as a negation so that NaN, like 0 and negative amounts, gives the input back.
    if (!(amount() > 0))
        return input;
    // The blend filter is made at first need and kept for later calls; 'norm' does without it.
    if (blendMode() != kNormal && !mBlend) {
        mBlend = KXMakeShared<KXCoreFilterBlend>();
    }
    KXSharedPtrCpp<KXCoreImage> gray = KXCoreFilter::outputImage();
    if (blendMode() == kNormal || !gray)
        return gray;
    mBlend->setBlendMode(KXBlendMode(blendMode()));
    mBlend->setAmount(amount());
    mBlend->setInputBelowImage(input.get());
    mBlend->setInputAboveImage(gray.get());
    return mBlend->outputImage();
}

std::string KXCoreFilterDesaturate::description() const
{
    // This one text has no separator before its input.
    const _KXRectF extent = inputExtent();
    return KXUtilsFormat("DESATURATE filter<%p, amount:%.2f, blend mode:%d inputImage:<%p, extent:(l:%.2f t:%.2f "
                         "w:%.2f h:%.2f)>>",
                         this, amount(), int(blendMode()), inputImage(), extent.x, extent.y, extent.width,
                         extent.height);
}

int KXCoreFilterDesaturate::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    KX_REQUIRE(inputPixels(), kKXErrUnexpected);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    // The effect gets 'norm' even when another mode is set: that blend is mBlend's work, and
    // kernelAmount is then 1.
    return KX_LOGGED(KXEffectsDesaturate(inputPixels(), destination, &integerRect, kNormal, kernelAmount()));
}
