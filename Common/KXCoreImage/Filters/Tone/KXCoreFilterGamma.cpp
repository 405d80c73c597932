/*
 * Holds two filters that work on each colour channel by itself: a power curve and an inversion.
 * Each pairs a kernel with a CPU effect for the same operation, and the gamma filter hands its
 * exponent unchanged to both.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsTone.h"

// The parameter names its own uniform, so the class has no setUniforms. The initial exponent takes
// a channel of 0.5 to about 0.73, while 1 leaves it alone.
const KXFilterDefinition KXCoreFilterGamma::kDefinition {
    .className = "KXCoreFilterGamma",
    .displayName = "Gamma",
    .title = "GAMMA",
    .params = {floatParam(kKXGammaAmount, "Amount",
                          {.initial = 0.45454545f, .identity = 1, .min = 0, .max = 3, .uniform = "uGamma"})},
    .fragment = KX_KERNEL(Gamma_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterGamma);

std::string KXCoreFilterGamma::description() const
{
    return describe(KXUtilsFormat("gamma:%.2f", gamma()));
}

int KXCoreFilterGamma::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Missing input is returned as a plain error here, whereas the inversion below makes it a
    // requirement.
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsGamma(inputPixels(), destination, &integerRect, gamma()));
}

const KXFilterDefinition KXCoreFilterInvert::kDefinition {
    .className = "KXCoreFilterInvert",
    .displayName = "Invert",
    .title = "IDENTITY", // Logs name it as the identity filter that it was made from.
    .fragment = KX_KERNEL(Invert_frag),
};

KX_REGISTER_FILTER(KXCoreFilterInvert);

std::string KXCoreFilterInvert::description() const
{
    return describe();
}

int KXCoreFilterInvert::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    KX_REQUIRE(inputPixels(), kKXErrUnexpected);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsInvert(inputPixels(), destination, &integerRect));
}
