/*
 * Stretches tones linearly between a black level and a white level, both worked out from the two
 * parameters. The GPU path gives the kernel the black level and a slope, while the CPU path gives
 * the platform effect both levels. Both paths start from blackLevel() and whiteLevel(), so a
 * change there reaches both.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhitePoints.h"

#include "Platform/Effects/KXEffectsTone.h"

#include <array>

namespace {

/// How far a point of 1 moves a level.
constexpr float kPointStep = 64.0f / 255.0f;

} // namespace

const KXFilterDefinition KXCoreFilterBlackAndWhitePoints::kDefinition {
    .className = "KXCoreFilterBlackAndWhitePoints",
    .displayName = "Whites and Blacks",
    .name = "KXCoreFilterBlackAndWhitePoints",
    .title = "BlackAndWhitePoints",
    .params = {
        floatParam(kKXBlackAndWhitePointsBlacks, "Blacks", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXBlackAndWhitePointsWhites, "Whites", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
    },
    .fragment = KX_KERNEL(BlackAndWhitePoints_frag),
    .inputAtIdentity = true,
};

float KXCoreFilterBlackAndWhitePoints::blackLevel() const
{
    // Blacks of 1 put this level at about -0.25, so an input of 0 comes out at about 0.2 when
    // whites are 0.
    return -blacks() * kPointStep;
}

float KXCoreFilterBlackAndWhitePoints::whiteLevel() const
{
    return 1 - whites() * kPointStep;
}

std::string KXCoreFilterBlackAndWhitePoints::description() const
{
    return describe(KXUtilsFormat("blacks:%.2f, whites:%.2f", blacks(), whites()));
}

void KXCoreFilterBlackAndWhitePoints::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uBlacks", blackLevel());
    // Within the parameters' ranges the divisor stays above 0: whites of 1 with blacks of -1 give
    // levels of about 0.75 and 0.25, and a slope of about 2.
    uniforms.set("uSlope", 1 / (whiteLevel() - blackLevel()));
}

int KXCoreFilterBlackAndWhitePoints::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const float black = blackLevel();
    const float white = whiteLevel();
    const std::array<float, 4> blackLevels {black, black, black, black};
    const std::array<float, 4> whiteLevels {white, white, white, white};
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(
        KXEffectsBlackAndWhitePointsApply(inputPixels(), destination, &integerRect, blackLevels, whiteLevels));
}
