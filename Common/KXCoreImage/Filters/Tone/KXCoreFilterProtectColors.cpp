/*
 * Mixes two images by a weight that holds back the second one in dark tones, light tones and flesh
 * colours. outputImage returns input 1 unchanged when no amount is above zero, and otherwise
 * leaves the work to the base class. The kernel gets its numbers from setUniforms, while
 * applyToCPUImage hands the same three amounts to the effects library. Both paths use the same
 * flesh colour table, so a change to one has to be matched in the other.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterProtectColors.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsColor.h"

#include <array>

namespace {

/// Half the width of the ramps at the dark and light ends.
constexpr float kRampHalfWidth = 0.075f;

std::vector<KXFilterParam> protectParams()
{
    std::vector<KXFilterParam> params;
    KXCoreFilterProtectColors::addParams(params);
    return params;
}

} // namespace

const KXFilterDefinition KXCoreFilterProtectColors::kDefinition {
    .className = "KXCoreFilterProtectColors",
    .displayName = "Protect Colors",
    .name = "ProtectColors",
    .title = "Protect Colors",
    .params = protectParams(),
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(ProtectColors_frag),
};

KX_REGISTER_FILTER(KXCoreFilterProtectColors);

void KXCoreFilterProtectColors::addParams(std::vector<KXFilterParam>& params)
{
    // The two tone amounts name no uniform because setUniforms folds them into uLumaRange; the
    // skin amount goes to the kernel under its own.
    params.push_back(floatParam(kKXProtectColorsProtectDarks, "Protect Darks",
                                {.initial = 0, .identity = 0, .min = 0, .max = 0.25f}));
    params.push_back(floatParam(kKXProtectColorsProtectLites, "Protect Lights",
                                {.initial = 0, .identity = 0, .min = 0, .max = 0.25f}));
    params.push_back(floatParam(kKXProtectColorsProtectSkin, "Protect Skin",
                                {.initial = 0, .identity = 0, .min = 0, .max = 1, .uniform = "uProtectSkin"}));
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterProtectColors::outputImage()
{
    if (protectDarks() <= 0 && protectLites() <= 0 && protectSkin() <= 0)
        return inputImageAtIndexShared(1);
    return KXCoreFilter::outputImage();
}

std::string KXCoreFilterProtectColors::description() const
{
    const _KXRectF below = inputExtent(0);
    const _KXRectF above = inputExtent(1);
    return KXUtilsFormat(
        "Protect Colors filter<%p, darks:%.2f, lites:%.2f, skin:%.2f inputImage0:<%p, "
        "extent:(l:%.2f t:%.2f w:%.2f h:%.2f)> inputImage1:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
        this, protectDarks(), protectLites(), protectSkin(), inputImageAtIndex(0), below.x, below.y, below.width,
        below.height, inputImageAtIndex(1), above.x, above.y, above.width, above.height);
}

void KXCoreFilterProtectColors::setUniforms(KXFilterUniforms& uniforms) const
{
    // A ramp centred on 0 would still hold back the darkest tones, so an unused amount moves it to
    // -1, out of reach of any luma from 0 to 1. An amount of 0.25 gives a ramp from 0.175 to
    // 0.325.
    const float dark = protectDarks() > 0 ? protectDarks() : -1.0f;
    // The same at the light end: 0.25 puts the centre at 0.75 and the ramp from 0.675 to 0.825,
    // while 0 moves it up to 2.
    const float light = 1 - protectLites() < 1 ? 1 - protectLites() : 2.0f;
    uniforms.set("uLumaRange", _KXVec4F {dark - kRampHalfWidth, dark + kRampHalfWidth, light - kRampHalfWidth,
                                         light + kRampHalfWidth});
    std::array<float, 6> box {};
    KXEffectsGetFleshColorTable(kKXEffectsFleshColorTable, box);
    // The table is read as three pairs of bounds, and the midpoint of each is the flesh colour.
    // The last two are shifted by 0.5 so that a neutral 0.5 becomes 0.
    uniforms.set("uFleshColor",
                 _KXVec3F {(box[0] + box[1]) * 0.5f, (box[2] + box[3]) * 0.5f - 0.5f, (box[4] + box[5]) * 0.5f - 0.5f});
    // One over the full width of each pair, so a pixel on a bound is 0.5 away from the centre once
    // scaled. The bounds of a pair must differ.
    uniforms.set("uApplyToFleshColorsInvTolerance",
                 _KXVec3F {1 / (box[1] - box[0]), 1 / (box[3] - box[2]), 1 / (box[5] - box[4])});
}

int KXCoreFilterProtectColors::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels(0) || !inputPixels(1))
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsProtectColors(inputPixels(0), inputPixels(1), destination, &integerRect, protectDarks(),
                                            protectLites(), protectSkin(), kKXEffectsFleshColorTable));
}
