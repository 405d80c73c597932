/*
 * Runs a photo through a chain of up to four filters: colour matching, desaturation, temperature
 * and saturation, then a detail step steered by the guide image. outputImage makes each filter as
 * a local object and feeds it the image of the step before. The steps after the matching are
 * skipped when their controls are neutral, and a step that yields no image ends the chain with
 * null. The colour table and its dimension are fields beside the parameters, so copy has to carry
 * them over itself.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterRestore.h"

#include "Common/KXCoreImage/Engine/KXCoreFilterJointBilateralUpsampler.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorEnhancer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterDesaturate.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterMatchColor.h"

#include <vector>

namespace {

/// The widest spatial sigma of the detail step, at no details.
constexpr float kWidestSpatialSigma = 3;
// The same at every details setting; only the spatial sigma follows the control.
constexpr float kRangeSigma = 0.03f;

} // namespace

const KXFilterDefinition KXCoreFilterRestore::kDefinition {
    .className = "KXCoreFilterRestore",
    .displayName = "Restore",
    .name = "KXCoreFilterRestore",
    .params = {
        floatParam(kKXRestoreLuminosity, "Luminosity", {.initial = 1, .identity = 1, .min = 0, .max = 1}),
        floatParam(kKXRestoreColor, "Color", {.initial = 1, .identity = 1, .min = 0, .max = 1}),
        boolParam(kKXRestoreMonochrome, "Monochrome", {.initial = false, .identity = false}),
        floatParam(kKXRestoreDetails, "Details", {.initial = 1, .identity = 1, .min = 0, .max = 1}),
        floatParam(kKXColorEnhancerTemp, "Temperature", {.initial = 0, .identity = 0, .min = -4, .max = 4}),
        floatParam(kKXColorEnhancerSaturation, "Saturation", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
    },
};

KX_REGISTER_FILTER(KXCoreFilterRestore);

// Temperature and saturation are stored under the colour enhancer's own keys. Their accessors
// stand here because the header doesn't include the enhancer's.
float KXCoreFilterRestore::temperature() const
{
    return paramFloat(kKXColorEnhancerTemp);
}

void KXCoreFilterRestore::setTemperature(float temperature)
{
    setParamFloat(kKXColorEnhancerTemp, temperature);
}

float KXCoreFilterRestore::saturation() const
{
    return paramFloat(kKXColorEnhancerSaturation);
}

void KXCoreFilterRestore::setSaturation(float saturation)
{
    setParamFloat(kKXColorEnhancerSaturation, saturation);
}

void KXCoreFilterRestore::clearGuideImage()
{
    if (inputImageCount() <= 1)
        return;
    // Every other input keeps its place; empty places left at the end go.
    std::vector<KXSharedPtrCpp<KXCoreImage>> kept;
    // The shared pointers hold the images while the inputs are cleared; without them an image
    // owned only by its input place would be lost.
    for (int i = 0; i < inputImageCount(); ++i)
        kept.push_back(i == 1 ? nullptr : inputImageAtIndexShared(i));
    clearInputImages();
    for (int i = 0; i < int(kept.size()); ++i) {
        if (kept[i])
            setInputImageAtIndex(i, kept[i].get());
    }
}

void KXCoreFilterRestore::copy(const KXCoreFilter* from)
{
    // The table is taken over only when copyBase returns a source; otherwise the one already here
    // stays.
    if (const auto* source = copyBase(from)) {
        mColorData = source->mColorData;
        mColorDataDim = source->mColorDataDim;
    }
}

void KXCoreFilterRestore::configureMatchColorFilter(KXCoreFilterMatchColor& filter) const
{
    filter.setInputImage(inputImage());
    filter.setColorData(mColorData.get());
    filter.setColorDataDim(mColorDataDim);
    // The controls say how much of the photo's own look to keep, the match filter how much to
    // replace, so the values are turned round. A luminosity of 1 gives an opacity of 0, and 0.75
    // gives 0.25.
    filter.setParamFloat(kKXMatchColorLuminosity, 1 - luminosity());
    filter.setParamFloat(kKXMatchColorColor, 1 - color());
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRestore::outputImage()
{
    if (!inputImage())
        return nullptr;
    KXCoreFilterMatchColor match;
    configureMatchColorFilter(match);
    KXSharedPtrCpp<KXCoreImage> image = match.outputImage();
    // Desaturation comes before the temperature step, so a monochrome photo can still be given a
    // warm tint; in the other order the tint would be removed again.
    if (image && monochrome()) {
        KXCoreFilterDesaturate desaturate;
        desaturate.setInputImage(image.get());
        desaturate.setAmount(1);
        desaturate.setBlendMode(kKXBlendModeNormal);
        image = desaturate.outputImage();
    }
    if (image && (temperature() != 0 || saturation() != 0)) {
        KXCoreFilterColorEnhancer enhancer;
        enhancer.setInputImage(image.get());
        enhancer.setTemp(temperature());
        enhancer.setSaturation(saturation());
        image = enhancer.outputImage();
    }
    // Needs both a guide image and details below 1. The spatial sigma grows as details fall: 0.5
    // gives 1.5, and 0 gives the full 3.
    if (image && details() < 1 && inputImageAtIndex(1)) {
        KXCoreFilterJointBilateralUpsampler upsampler;
        upsampler.setSpatialSigma((1 - details()) * kWidestSpatialSigma);
        upsampler.setRangeSigma(kRangeSigma);
        upsampler.setInputImage(image.get());
        upsampler.setGuideImage(inputImageAtIndex(1));
        upsampler.setUsePyramid(true);
        image = upsampler.outputImage();
    }
    return image;
}

int KXCoreFilterRestore::loadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreFilter::loadInfo(info));
    // Settings that hold no details value get 1, which leaves the detail step out.
    if (!hasParam(kKXRestoreDetails))
        setDetails(1);
    return kKXNoError;
}

KXCoreImageDesc KXCoreFilterRestore::outputImageDesc() const
{
    // Describes the output by the root of the input image, not by any step of the chain; without
    // an input or a root description it is a default one.
    const KXCoreImage* input = inputImage();
    const KXSharedPtrCpp<KXCoreImageDesc> desc = input ? input->rootDescCopy() : nullptr;
    return desc ? *desc : KXCoreImageDesc();
}
