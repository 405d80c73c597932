/*
 * Turns the flare's parameters into kernel uniforms for the GPU or a KXEffectsLensFlareParams for
 * the CPU. Both paths take the image size from fitRect, so that sun and camera positions, held as
 * fractions, refer to the whole filtered image even when a single tile is drawn. A new parameter
 * has to be added to the definition, to setUniforms and to applyToCPUImage, or the two paths will
 * draw different pictures.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensFlare.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsLooks.h"

// The limits here describe the parameters; the setters and getters in the class do not clamp to
// them. Both positions run from 0 to 1 on each axis, whatever the image's proportions.
const KXFilterDefinition KXCoreFilterLensFlare::kDefinition {
    .className = "KXCoreFilterLensFlare",
    .displayName = "LensFlare",
    .name = "LensFlare",
    .params =
        {
            floatParam(kKXLensFlareAmount1, "Lobe Count", {.initial = 11, .min = 0, .max = 50}),
            floatParam(kKXLensFlareAmount2, "Lobe Height", {.initial = 45, .min = 0, .max = 50}),
            floatParam(kKXLensFlareAmount3, "Lobe Shape 1", {.initial = 18, .min = -20, .max = 20}),
            floatParam(kKXLensFlareAmount4, "Lobe Shape 2", {.initial = 18, .min = -20, .max = 20}),
            intParam(kKXLensFlareStyle, "Style", {.initial = kKXLensFlareStyleLensFlare, .min = 0, .max = 1}),
            boolParam(kKXLensFlareShowEffectOnly, "Show Effect Only", {.initial = false}),
            typedParam<_KXVec2F>(kKXLensFlareSunPosition, "Sun Position", "float",
                                 {.initial = _KXVec2F {0.2545f, 0.2324f}, .min = _KXVec2F {0, 0},
                                  .max = _KXVec2F {1, 1}}),
            typedParam<_KXVec2F>(kKXLensFlareCameraPosition, "Camera Position", "float",
                                 {.initial = _KXVec2F {0.9134f, 0.793f}, .min = _KXVec2F {0, 0},
                                  .max = _KXVec2F {1, 1}}),
            floatParam(kKXLensFlareEffectSize, "Effect Size", {.initial = 0.9f, .min = 0, .max = 1}),
            floatParam(kKXLensFlareIntensity, "Intensity/Feather", {.initial = 0.2f, .min = 0, .max = 1}),
            floatParam(kKXLensFlareBloomAmount, "Bloom", {.initial = 0.2f, .min = 0, .max = 1}),
            floatParam(kKXLensFlareShadowFadeAmount, "Shadow Fade", {.initial = 0.2f, .min = 0, .max = 1}),
            boolParam(kKXLensFlareShowRings, "Show Rings", {.initial = true}),
        },
    .vertex = KX_KERNEL(LensFlare_vert),
    .fragment = KX_KERNEL(LensFlare_frag),
};

KX_REGISTER_FILTER(KXCoreFilterLensFlare);

// Shared by the GPU and CPU paths, so that they agree on the size that the fractions refer to.
_KXRectF KXCoreFilterLensFlare::fitRect() const
{
    // A filter drawn outside a stack has no filtered rectangle; its input's extent stands in, or every place would be
    // divided by a size of 0.
    const _KXRectF fit = filteredImageRect();
    // With a filtered rectangle of 800 by 600 and an input tile of 256 by 256, the result is 800
    // by 600; the tile's size counts only when the first is empty.
    return KXRectFEmpty(fit) ? inputExtent() : fit;
}

std::string KXCoreFilterLensFlare::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("LENS FLARE filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

void KXCoreFilterLensFlare::setUniforms(KXFilterUniforms& uniforms) const
{
    const _KXRectF fit = fitRect();
    // The vertex stage has uniforms of its own, so the size is set there as well as for the
    // fragment stage below.
    uniforms.vertexStage().set("uImageSize", _KXVec2F {fit.width, fit.height});
    uniforms.set("uAmount1", amount1());
    // The kernel reads only the first lobe amount.
    uniforms.set("uAmount2", 50 - amount2());
    uniforms.set("uAmount3", amount3());
    uniforms.set("uAmount4", amount4());
    uniforms.set("uImageSize", _KXVec2F {fit.width, fit.height});
    uniforms.set("uStyle", int(style()));
    // Switches go to the kernel as the integers 0 and 1.
    uniforms.set("uShowEffectOnly", showEffectOnly() ? 1 : 0);
    uniforms.set("uSunPos", sunPosition());
    uniforms.set("uCameraPos", cameraPosition());
    uniforms.set("uSize", effectSize());
    uniforms.set("uIntensity", intensity());
    uniforms.set("uBloomAmount", bloomAmount());
    uniforms.set("uShadowFadeAmount", shadowFadeAmount());
    uniforms.set("uShowRings", showRings() ? 1 : 0);
}

// Needs the input's pixels in memory and gives up with an error before it reads any parameter if
// there are none.
int KXCoreFilterLensFlare::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    // The numbered amounts get their meaning here: 1 is the lobe count, 2 the lobe height, 3 and 4
    // the lobe shape.
    const KXEffectsLensFlareParams params {
        .fitRect = fitRect(),
        .style = int(style()),
        .lobes = amount1(),
        .lobeHeight = amount2(),
        .lobeShape1 = amount3(),
        .lobeShape2 = amount4(),
        .sun = {sunPosition().x, sunPosition().y},
        .camera = {cameraPosition().x, cameraPosition().y},
        .size = effectSize(),
        .intensity = intensity(),
        .bloom = bloomAmount(),
        .shadowFade = shadowFadeAmount(),
        .rings = showRings(),
        .effectOnly = showEffectOnly(),
    };
    // Only this rectangle is asked for, while fitRect in the parameters still describes the whole
    // image, so the flare does not move from tile to tile.
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KXEffectsLensFlare(inputPixels(), destination, &integerRect, params, nullptr);
}
