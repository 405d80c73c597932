/*
 * Sets up the hatch drawing for the GPU and the CPU from the same five amounts, a colour switch
 * and a layout rectangle. outputImage records the rectangle before the base class builds the pass,
 * copy hands it on, and both render paths read it from there and not from their current input.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterCrosshatch.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsLooks.h"

// The first four amounts are thresholds that start in falling order, so darker colours collect
// more line families. With the initial values, a colour of length 0.6 is below 1.0 and 0.75 but
// not below 0.5, and gets two of the four.
const KXFilterDefinition KXCoreFilterCrosshatch::kDefinition {
    .className = "KXCoreFilterCrosshatch",
    .displayName = "Crosshatch",
    .name = "Crosshatch",
    .title = "CROSSHATCH",
    .params =
        {
            floatParam(kKXCrosshatchAmount1, "Hilights", {.initial = 1.0f, .min = 0.1f, .max = 2.0f}),
            floatParam(kKXCrosshatchAmount2, "Midtone High", {.initial = 0.75f, .min = 0, .max = 1}),
            floatParam(kKXCrosshatchAmount3, "Midtone Low", {.initial = 0.5f, .min = 0, .max = 1}),
            floatParam(kKXCrosshatchAmount4, "Shadows", {.initial = 0.3f, .min = 0, .max = 1}),
            floatParam(kKXCrosshatchAmount5, "Density", {.initial = 5.0f, .min = 1, .max = 10}),
            boolParam(kKXCrosshatchUseCustomColors, "Use Custom Colors",
                      {.initial = false, .min = false, .max = true}),
        },
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(Crosshatch_frag),
};

KX_REGISTER_FILTER(KXCoreFilterCrosshatch);

KXSharedPtrCpp<KXCoreImage> KXCoreFilterCrosshatch::outputImage()
{
    // Must come before the base call, so that copies made for the pass already carry the full
    // extent.
    mLayout = inputExtent();
    return KXCoreFilter::outputImage();
}

void KXCoreFilterCrosshatch::copy(const KXCoreFilter* from)
{
    // Without the layout, a copy drawing one tile would place its lines from an empty rectangle
    // and they would not meet those of the next tile.
    if (const auto* source = copyBase(from))
        mLayout = source->mLayout;
}

std::string KXCoreFilterCrosshatch::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("CROSSHATCH filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

void KXCoreFilterCrosshatch::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uAmount1", amount1());
    uniforms.set("uAmount2", amount2());
    uniforms.set("uAmount3", amount3());
    uniforms.set("uAmount4", amount4());
    uniforms.set("uAmount5", amount5());
    // The switch travels to the kernel as a float, 1 for on and 0 for off.
    uniforms.set("uUseCustomColors", useCustomColors() ? 1.0f : 0.0f);
    uniforms.set("uLayout", mLayout);
}

int KXCoreFilterCrosshatch::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    KX_REQUIRE(inputPixels(), kKXErrNoObject);
    // Mirrors setUniforms value for value; a setting added to one has to reach the other for the
    // two renders to agree.
    const KXEffectsCrosshatchParams params {
        .thresholds = {amount1(), amount2(), amount3(), amount4()},
        .density = amount5(),
        .blackLines = useCustomColors(),
        .layout = mLayout,
    };
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsCrosshatch(inputPixels(), destination, &integerRect, params, progress));
}
