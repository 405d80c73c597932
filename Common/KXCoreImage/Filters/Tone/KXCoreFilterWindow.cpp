/*
 * Describes the two levels as parameters and feeds them to both renderers: setUniforms passes them
 * to the fragment kernel, and applyToCPUImage passes them to the CPU effect.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterWindow.h"

#include "Platform/Effects/KXEffectsTone.h"

const KXFilterDefinition KXCoreFilterWindow::kDefinition {
    .className = "KXCoreFilterWindow",
    .displayName = "Window",
    .name = "KXCoreFilterWindow",
    .title = "Window",
    .params = {
        floatParam(kKXWindowBlack, "Black", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXWindowWhite, "White", {.initial = 1, .identity = 1, .min = 0, .max = 1}),
    },
    .fragment = KX_KERNEL(Window_frag),
    .inputAtIdentity = true,
};

std::string KXCoreFilterWindow::description() const
{
    return describe(KXUtilsFormat("black:%.2f, white:%.2f", black(), white()));
}

void KXCoreFilterWindow::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uBlack", black());
    uniforms.set("uWhite", white());
    // The kernel also gets the outer ends of the fades, held within 0 to 1: black 0.05 gives 0
    // rather than -0.05, and white 0.7 gives 0.8.
    uniforms.set("uBlackMin", std::fmax(0.0f, black() - 0.1f));
    uniforms.set("uWhiteMax", std::fmin(1.0f, white() + 0.1f));
}

int KXCoreFilterWindow::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsWindow(inputPixels(), destination, &integerRect, black(), white()));
}
