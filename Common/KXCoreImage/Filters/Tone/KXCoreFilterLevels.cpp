/*
 * Remaps tones by a black, a middle and a white level. The kernel gets a curve worked out
 * beforehand in setUniforms, while the CPU effect gets the three levels themselves. A change to
 * the curve must therefore reach both paths, or their results drift apart.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterLevels.h"

#include "Platform/Effects/KXEffectsTone.h"

const KXFilterDefinition KXCoreFilterLevels::kDefinition {
    .className = "KXCoreFilterLevels",
    .displayName = "Levels",
    .name = "KXCoreFilterLevels",
    .title = "Levels",
    .params = {
        floatParam(kKXLevelsBlack, "Black", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXLevelsMidPt, "MidPt", {.initial = 0.5f, .identity = 0.5f, .min = 0, .max = 1}),
        floatParam(kKXLevelsWhite, "White", {.initial = 1, .identity = 1, .min = 0, .max = 1}),
    },
    .fragment = KX_KERNEL(Levels_frag),
    .inputAtIdentity = true,
};

std::string KXCoreFilterLevels::description() const
{
    return describe(KXUtilsFormat("black:%.2f, midPt:%.2f, white:%.2f", black(), midPt(), white()));
}

void KXCoreFilterLevels::setUniforms(KXFilterUniforms& uniforms) const
{
    // The slope and exponent are worked out once per set of uniforms, not per pixel. With black 0
    // and white 1, a mid level of 0.25 calls for a power of 0.5, since the square root of 0.25 is
    // 0.5.
    const KXEffectsLevelsCurve curve = KXEffectsGetLevelsCurve(black(), midPt(), white());
    uniforms.set("uBlack", black());
    uniforms.set("uSlope", curve.slope);
    uniforms.set("uAlpha", curve.exponent);
}

int KXCoreFilterLevels::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsLevels(inputPixels(), destination, &integerRect, black(), midPt(), white()));
}
