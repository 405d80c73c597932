/*
 * Ages a photo in three steps: brightness, haze and saturation first, then a split tone that tints
 * shadows and highlights, then film grain. The first two belong to this filter, which has a
 * fragment kernel for the GPU and `applyToCPUImage` for the CPU; a change to one needs the same
 * change in the other, or screen and export drift apart. The grain is a filter of its own, which
 * `outputImage` lays over the toned node.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterAntique.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsTone.h"

namespace {

// Starting colours only, 8-bit levels brought to 0 to 1; both can be replaced through the colour
// parameters.
constexpr _KXVec3F kShadow {12 / 255.0f, 18 / 255.0f, 43 / 255.0f};
constexpr _KXVec3F kHilite {227 / 255.0f, 221 / 255.0f, 186 / 255.0f};

} // namespace

// The initial values aren't neutral: a new filter already tints shadows by 0.6 and highlights by
// 0.68 and adds full grain, while brightness, haze and saturation start at 0 and do nothing.
const KXFilterDefinition KXCoreFilterAntique::kDefinition {
    .className = "KXCoreFilterAntique",
    .displayName = "Antique",
    .name = "KXCoreFilterAntique",
    .params =
        {
            floatParam(kKXAntiqueBrightness, "Brightness", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXAntiqueHaze, "Haze", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXAntiqueSaturation, "Saturation", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXAntiqueGrainAmount, "Grain Amount", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXAntiqueGrainSize, "Grain Size", {.initial = 1.8f, .identity = 0, .min = 0.5f, .max = 2}),
            floatParam(kKXAntiqueShadowAmount, "Shadow Amount", {.initial = 0.6f, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXAntiqueHiliteAmount, "Highlight Amount",
                       {.initial = 0.68f, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXAntiqueBalance, "Balance", {.initial = 0.8f, .identity = 0, .min = 0, .max = 1}),
            typedParam<_KXVec3F>(kKXAntiqueShadowColor, "Shadow Color", "KXVec3F",
                                 {.initial = kShadow, .min = _KXVec3F {0, 0, 0}, .max = _KXVec3F {1, 1, 1},
                                  .uniform = "shadowColor"}),
            typedParam<_KXVec3F>(kKXAntiqueHiliteColor, "Highlight Color", "KXVec3F",
                                 {.initial = kHilite, .min = _KXVec3F {0, 0, 0}, .max = _KXVec3F {1, 1, 1},
                                  .uniform = "hiliteColor"}),
        },
    .fragment = KX_KERNEL(Antique_frag),
};

KX_REGISTER_FILTER(KXCoreFilterAntique);

KXCoreFilterAntique::~KXCoreFilterAntique() = default;

KXSharedPtrCpp<KXCoreImage> KXCoreFilterAntique::outputImage()
{
    if (!inputImage()) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    KXSharedPtrCpp<KXCoreImage> current = KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
    // Written as a negated comparison so that a NaN amount also skips the grain, as 0 does.
    if (!(grainAmount() > 0) || !current)
        return current;
    // The grain's amount and size go to this step alone, which is why neither `setUniforms` nor
    // the CPU path of this filter uses them.
    return KXCoreFilterFilmGrainOver(mGrain, current, scaleFactor(), grainAmount(), grainSize());
}

std::string KXCoreFilterAntique::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("ANTIQUE filter<%p, brightness:%.2f, haze:%.2f, saturation:%.2f, grainAmount:%.2f, "
                         "grainSize:%.2f, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, brightness(), haze(), saturation(), grainAmount(), grainSize(),
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

void KXCoreFilterAntique::setUniforms(KXFilterUniforms& uniforms) const
{
    // The two colours aren't set here because their parameters name their uniforms in the
    // definition.
    uniforms.set("brightness", brightness());
    uniforms.set("saturation", saturation());
    uniforms.set("haze", haze());
    uniforms.set("shadowAmount", shadowAmount());
    uniforms.set("hiliteAmount", hiliteAmount());
    uniforms.set("balance", balance());
}

// The steps chain through `source`: it starts as the input and becomes the destination once a step
// has written there. Whatever the settings, the area of the destination must be filled by the time
// this returns success.
int KXCoreFilterAntique::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputImage() || !inputPixels())
        return kKXErrGeneric;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    // Cancelling isn't an error, so that status is passed up without a log entry; any other
    // failure is logged.
    const auto logged = [](int status) { return status == kKXErrCancelled ? status : KX_LOGGED(status); };
    const __KXImage* source = inputPixels();
    // The haze goes in as the kernel mixes it: scaled down here, an exported photo would come out less hazy than the
    // one on screen.
    if (brightness() != 0 || haze() != 0 || saturation() != 0) {
        if (const int status
            = KXEffectsBrightnessHazeSaturation(source, destination, &area, brightness(), haze(), saturation()))
            return logged(status);
        // The split tone must now read the toned pixels; reading the input again would overwrite
        // this step's work. From here on the destination is both read and written.
        source = destination;
    }
    // One amount above 0 is enough to run the step; the other then goes in as it is.
    if (shadowAmount() > 0 || hiliteAmount() > 0) {
        // Weighed by `Brightness4` as the kernel weighs: the split tone filter's curve lies up to 0.1 off it.
        const _KXVec3F shadow = shadowColor();
        // Kept in locals because the effect takes both colours by address.
        const _KXVec3F hilite = hiliteColor();
        if (const int status
            = KXEffectsSplitTone(source, destination, &area, &shadow, &hilite, shadowAmount(), hiliteAmount(),
                                 balance(), kKXBlendModeNormal, kKXEffectsSplitToneWeightBrightness4))
            return logged(status);
    } else if (source != destination) {
        // Reached only when neither step ran, so the destination still lacks the picture. With a
        // brightness of 0.2 and both amounts 0, the first step has already written it, `source`
        // equals the destination and no copy is made.
        if (const int status = KXEffectsCopyImage(source, destination, &area))
            return logged(status);
    }
    return kKXNoError;
}
