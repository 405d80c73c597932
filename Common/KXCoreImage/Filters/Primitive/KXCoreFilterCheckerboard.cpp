/*
 * Fills a rectangle with two alternating colours, through a fragment kernel on the GPU or
 * KXEffectsCheckerboard on the CPU. Both paths take the square size and the colours from the same
 * parameters. The definition names a uniform for each colour but none for the size, which
 * setUniforms() passes on itself.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterCheckerboard.h"

#include "Platform/Effects/KXEffectsPrimitive.h"

const KXFilterDefinition KXCoreFilterCheckerboard::kDefinition {
    .className = "KXCoreFilterCheckerboard",
    .displayName = "Checkerboard",
    .params = {
        typedParam<_KXRectF>(kKXCheckerboardExtent, "Extent", "KXRectF", {}),
        // The attributes give whole numbers here.
        typedParam<int>(kKXCheckerboardCheckerSize, "Checker Size", "float", {.initial = 8, .min = 1, .max = 200}),
        typedParam<_KXVec3F>(kKXCheckerboardCheckerColor1, "Checker Color 1", "KXVec3F",
                             {.initial = _KXVec3F {1, 1, 1}, .min = _KXVec3F {}, .max = _KXVec3F {1, 1, 1},
                              .uniform = "uCheckerColor1"}),
        typedParam<_KXVec3F>(kKXCheckerboardCheckerColor2, "Checker Color 2", "KXVec3F",
                             {.initial = _KXVec3F {0.8f, 0.8f, 0.8f}, .min = _KXVec3F {}, .max = _KXVec3F {1, 1, 1},
                              .uniform = "uCheckerColor2"}),
    },
    .vertex = KX_KERNEL(Position_vert),
    .fragment = KX_KERNEL(Checkerboard_frag),
};

KXCoreFilterCheckerboard::KXCoreFilterCheckerboard()
{
    // The definition states no initial extent, so it is set here; the board stays unbounded until
    // setExtent() narrows it.
    setExtent(kKXRectFInfinite);
    // Repeats the initial value in the definition, so change the two together.
    setCheckerSize(8);
}

std::string KXCoreFilterCheckerboard::description() const
{
    return KXUtilsFormat("CHECKERBOARD filter<%p, no inputs, infinite extent", this);
}

int KXCoreFilterCheckerboard::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // The CPU effect takes whole pixels, so the float rectangle is converted first.
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsCheckerboard(destination, &integerRect, checkerSize(), checkerColor1(), checkerColor2()));
}
