/*
 * Applies black and white points, exposure and midtone contrast, on the GPU through uniforms and
 * on the CPU as up to three successive passes. Both paths derive their numbers from blackLevel(),
 * whiteLevel() and two to the power of the exposure, so a change to one path has to be matched in
 * the other.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterContrast.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsTone.h"

#include <array>

namespace {

/// How far a point of 1 moves a level.
constexpr float kPointStep = 64.0f / 255.0f;

} // namespace

const KXFilterDefinition KXCoreFilterContrast::kDefinition {
    .className = "KXCoreFilterContrast",
    .displayName = "Contrast",
    .title = "CONTRAST",
    .params = {
        floatParam(kKXContrastExposure, "Exposure", {.initial = 0, .min = -3, .max = 3}),
        floatParam(kKXContrastAmount, "Contrast", {.initial = 0, .identity = 0, .min = -1, .max = 1, .uniform = "uContrast"}),
        floatParam(kKXContrastWhitePoint, "Whites", {.initial = 0, .min = -1, .max = 1}),
        floatParam(kKXContrastBlackPoint, "Blacks", {.initial = 0, .min = -1, .max = 1}),
    },
    .fragment = KX_KERNEL(Contrast_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterContrast);

float KXCoreFilterContrast::blackLevel() const
{
    // The sign is flipped: a point of -1 raises the level to about 0.251, so more shadows turn
    // black, while 1 lowers it to about -0.251.
    return -blackPoint() * kPointStep;
}

float KXCoreFilterContrast::whiteLevel() const
{
    // A point of 1 brings the level down to about 0.749, and -1 takes it up to about 1.251.
    return 1 - whitePoint() * kPointStep;
}

bool KXCoreFilterContrast::isIdentity() const
{
    return blackPoint() == 0 && whitePoint() == 0 && exposure() == 0 && contrast() == 0;
}

std::string KXCoreFilterContrast::description() const
{
    return describe(KXUtilsFormat("contrast:%.2f, exposure:%.2f, blackPoint:%.2f, whitePoint:%.2f", contrast(),
                                  exposure(), blackPoint(), whitePoint()));
}

void KXCoreFilterContrast::setUniforms(KXFilterUniforms& uniforms) const
{
    // One stop doubles the light: 1 gives 2, and -3 gives 0.125. The contrast isn't set here
    // because its parameter names its own uniform, "uContrast".
    uniforms.set("uExposure", std::pow(2.0f, exposure()));
    uniforms.set("uBlackPoint", blackLevel());
    // Within the parameter ranges the levels never meet: at their closest, black -1 and white 1,
    // they lie 127/255 apart and the slope is about 2.008.
    uniforms.set("uBlackAndWhiteSlope", 1 / (whiteLevel() - blackLevel()));
}

int KXCoreFilterContrast::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    const __KXImage* source = inputPixels();
    const float black = blackLevel();
    const float white = whiteLevel();
    // Points of 0 give exactly these levels (a negative zero equals 0), so the pass is skipped.
    if (black != 0 || white != 1) {
        const std::array<float, 4> blacks {black, black, black, black};
        const std::array<float, 4> whites {white, white, white, white};
        KX_TRY(KXEffectsBlackAndWhitePointsApply(source, destination, &area, blacks, whites));
        // From here on the steps work in place; changing their order would change the result.
        source = destination;
    }
    if (exposure() != 0) {
        KX_TRY(KXEffectsExposure(source, destination, &area, std::pow(2.0f, exposure())));
        source = destination;
    }
    if (contrast() != 0)
        return KX_LOGGED(KXEffectsMidtoneContrast(source, destination, &area, contrast()));
    // With every setting at 0 no pass has written the destination, so the input is copied, unless
    // both are the same image.
    if (source != destination)
        return KX_LOGGED(KXEffectsCopyImage(source, destination, &area));
    return kKXNoError;
}
