/*
 * Builds a blurred grey map of the input with a blur filter it owns, then combines image and map
 * in a second pass. outputImage() sets up the blur, makes its output input 1 and only then lets
 * the base class build the node; applyToCPUImage() expects both inputs to have pixels by that
 * time.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterCompression.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSurfaceBlur.h"
#include "Platform/Effects/KXEffectsTone.h"

namespace {

/// The blur's radius as a share of the shorter side.
constexpr float kBlurShare = 0.1f;
constexpr float kBlurThreshold = 0.125f;

} // namespace

const KXFilterDefinition KXCoreFilterCompression::kDefinition {
    .className = "KXCoreFilterCompression",
    .displayName = "Compression",
    .name = "Compression",
    .title = "COMPRESSION",
    .params = {
        floatParam(kKXCompressionAmount, "Amount",
                   {.initial = 1, .identity = 0, .min = 0, .max = 2, .uniform = "uAmount"}),
        floatParam(kKXCompressionQuality, "Quality", {.initial = 0.25f, .identity = 0, .min = 0.01f, .max = 0.25f}),
    },
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(Compression_frag),
};

KX_REGISTER_FILTER(KXCoreFilterCompression);

// Constructor and destructor are defined here, where the blur's class is complete; the header only
// forward-declares it.
KXCoreFilterCompression::KXCoreFilterCompression() = default;
KXCoreFilterCompression::~KXCoreFilterCompression() = default;

KXSharedPtrCpp<KXCoreImage> KXCoreFilterCompression::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    // Written as a negation so that a NaN amount also returns the input unchanged.
    if (!input || !(amount() > 0))
        return input;
    const _KXRectF extent = input->extent();
    // Adding 0.5 before truncating rounds to the nearest integer: a 4000 by 3000 image gives a
    // radius of 300, and a shorter side of 4 gives 0.
    const int radius = int(double(std::min(extent.width, extent.height) * kBlurShare) + 0.5);
    if (!mBlur) {
        // The blur is made on first use and kept. Its grey mode never changes, so it is set once,
        // while input, radius, threshold and quality are set again on each call.
        mBlur = KXMakeShared<KXCoreFilterSurfaceBlur2PassGray>();
        mBlur->setGrayScaleMode(1);
    }
    mBlur->setInputImage(input.get());
    mBlur->setRadius(radius);
    mBlur->setThreshold(kBlurThreshold);
    mBlur->setQuality(quality());
    const KXSharedPtrCpp<KXCoreImage> map = mBlur->outputImage();
    setInputImageAtIndex(1, map.get());
    return KXCoreFilter::outputImage();
}

std::string KXCoreFilterCompression::description() const
{
    return describe(KXUtilsFormat("amount:%.2f", amount()));
}

int KXCoreFilterCompression::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    // Image and map share these settings, so the index is ignored.
    sampler->magFilter = sampler->minFilter = KXGPUSamplerDesc::Filter::Nearest;
    sampler->addressModeU = sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

int KXCoreFilterCompression::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Without the map there is no mask to compute, so a missing input 1 fails just as a missing
    // image does.
    if (!inputPixels(0) || !inputPixels(1))
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsCompressionWithMap(inputPixels(0), destination, inputPixels(1), &integerRect, amount()));
}
