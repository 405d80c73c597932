#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterAntique.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Platform/Effects/KXEffectsLooks.h"

namespace {

constexpr _KXVec3F kShadow {12 / 255.0f, 18 / 255.0f, 43 / 255.0f};
constexpr _KXVec3F kHilite {227 / 255.0f, 221 / 255.0f, 186 / 255.0f};

glm::vec3 toVec(_KXVec3F c)
{
    return {c.x, c.y, c.z};
}

} // namespace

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

KXSharedPtrCpp<KXCoreImage> KXCoreFilterAntique::outputImage()
{
    if (!inputImage()) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    KXSharedPtrCpp<KXCoreImage> current = KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
    if (!(grainAmount() > 0) || !current)
        return current;
    KXCoreFilterFilmGrain grain(1.0f);
    grain.setScaleFactor(scaleFactor());
    grain.setGrainAmount(grainAmount());
    grain.setGrainSize(grainSize());
    grain.setInputImage(current.get());
    KXSharedPtrCpp<KXCoreImage> grained = grain.outputImage();
    return grained ? grained : current;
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
    uniforms.set("brightness", brightness());
    uniforms.set("saturation", saturation());
    uniforms.set("haze", haze());
    uniforms.set("shadowAmount", shadowAmount());
    uniforms.set("hiliteAmount", hiliteAmount());
    uniforms.set("balance", balance());
}

int KXCoreFilterAntique::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const KXEffectsAntiqueParams params {
        .brightness = brightness(),
        .saturation = saturation(),
        .haze = haze(),
        .shadowColor = toVec(shadowColor()),
        .hiliteColor = toVec(hiliteColor()),
        .shadowAmount = shadowAmount(),
        .hiliteAmount = hiliteAmount(),
        .balance = balance(),
    };
    return KX_LOGGED(KXEffectsAntique(inputPixels(), destination, KXRectFToKXRectISQ(rect), params, progress));
}
