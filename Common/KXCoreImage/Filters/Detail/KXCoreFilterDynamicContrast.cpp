/*
 * Builds its result by handing the picture from one tone or detail filter to the next.
 * `outputImage` replaces its working image with the output of each stage that has something to do,
 * so a later stage works on what the earlier ones made. The stages are kept between calls, and
 * their amounts are written again each time they run.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDynamicContrast.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterStage.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterClarityProgressive.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhitePoints.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSaturation.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterShadowsAndHilights.h"

namespace {

// The value passed in serves as both the initial and the identity value; the range of -1 to 1 is
// common to all the amounts.
KXFilterParam amountParam(CFStringRef key, const char* displayName, float initial)
{
    return floatParam(key, displayName, {.initial = initial, .identity = initial, .min = -1, .max = 1});
}

} // namespace

const KXFilterDefinition KXCoreFilterDynamicContrast::kDefinition {
    .className = "KXCoreFilterDynamicContrast",
    .displayName = "Dynamic Contrast",
    .name = "KXCoreFilterDynamicContrast",
    .params = {
        amountParam(kKXDynamicContrastSmall, "Small", 0),
        amountParam(kKXDynamicContrastMedium, "Medium", 0.15f),
        amountParam(kKXDynamicContrastLarge, "Large", 0.2f),
        amountParam(kKXDynamicContrastShadows, "Shadows", 0),
        amountParam(kKXDynamicContrastHilites, "Highlights", 0),
        amountParam(kKXDynamicContrastWhites, "Whites", 0),
        amountParam(kKXDynamicContrastBlacks, "Blacks", 0),
        amountParam(kKXDynamicContrastVibrance, "Vibrance", 0),
    },
};

KX_REGISTER_FILTER(KXCoreFilterDynamicContrast);

// The stages start out empty. Both functions are defined here, where the stage types are complete.
KXCoreFilterDynamicContrast::KXCoreFilterDynamicContrast() = default;
KXCoreFilterDynamicContrast::~KXCoreFilterDynamicContrast() = default;

std::string KXCoreFilterDynamicContrast::description() const
{
    // The extent shown is the input's, not that of the finished chain.
    const _KXRectF extent = inputExtent(0);
    return KXUtilsFormat("DynamicContrast filter<%p, small:%.2f, medium:%.2f, large:%.2f, shadows:%.2f, hilites:%.2f, "
                         "whites:%.2f, blacks:%.2f, vibrance:%.2f, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f "
                         "h:%.2f)>>",
                         static_cast<const void*>(this), double(ssmall()), double(medium()), double(large()),
                         double(shadows()), double(hilites()), double(whites()), double(blacks()), double(vibrance()),
                         static_cast<const void*>(inputImage()), double(extent.x), double(extent.y),
                         double(extent.width), double(extent.height));
}

// With the initial values, medium 0.15 and large 0.2, only the clarity stage runs. With all eight
// amounts at 0, the input itself is returned. The tests are for exactly 0, so negative amounts run
// their stages too.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterDynamicContrast::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> image = inputImageAtIndexShared(0);
    if (!image)
        return nullptr;
    // One amount other than 0 is enough to run the stage, but both are passed on. With whites 0
    // and blacks 0.3, setting the whites clears a value left from an earlier call.
    if (whites() != 0 || blacks() != 0)
        image = KXRunStage(mPoints, image, [&](KXCoreFilterBlackAndWhitePoints& stage) {
            stage.setParamFloat(kKXBlackAndWhitePointsBlacks, blacks());
            stage.setParamFloat(kKXBlackAndWhitePointsWhites, whites());
        });
    if (ssmall() != 0 || medium() != 0 || large() != 0)
        image = KXRunStage(mClarity, image, [&](KXCoreFilterClarityProgressive2Pass& stage) {
            stage.setSsmall(ssmall());
            stage.setMedium(medium());
            stage.setLarge(large());
        });
    // This comes after the clarity, so shadows and highlights are adjusted on the picture with its
    // local contrast already changed.
    if (shadows() != 0 || hilites() != 0)
        image = KXRunStage(mShadowsAndHilights, image, [&](KXCoreFilterShadowsAndHilights& stage) {
            stage.setShadowStrength(shadows());
            stage.setHilightStrength(hilites());
        });
    if (vibrance() != 0)
        image = KXRunStage(mVibrance, image, [&](KXCoreFilterVibrance& stage) { stage.setAmount(vibrance()); });
    return image;
}
