/*
 * Gives a photo a sunny look in up to three steps, each fed with the result of the one before: a
 * colour grade, a soft-light lift and a screened glow. The grade is this filter's own drawing, by
 * the kernel with `setUniforms` or on the CPU with `applyToCPUImage`, while `outputImage` chains
 * blur and blend filters for the other two. Steps whose settings are neutral are left out. A
 * variant class shares all this and differs in its initial amount and in how it is copied.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSunshine.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterStage.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsLooks.h"
#include "Platform/Effects/KXEffectsTone.h"

#include <array>

const KXFilterDefinition KXCoreFilterSunshine::kDefinition {
    .className = "KXCoreFilterSunshine",
    .displayName = "Sunshine",
    .name = "Sunshine",
    .params =
        {
            floatParam(kKXSunshineAmount, "Amount", {.initial = 0.5f, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXSunshineWarmth, "Warmth", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXSunshineSaturation, "Saturation", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXSunshineGlow, "Glow", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXSunshineFade, "Fade", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        },
    .fragment = KX_KERNEL(Sunshine_frag),
};

KX_REGISTER_FILTER(KXCoreFilterSunshine);

// The variant is a sunshine filter to archives and logs: its attributes name the class it varies.
const KXFilterDefinition KXCoreFilterSunshineDefaultNone::kDefinition {
    .className = "KXCoreFilterSunshine",
    .displayName = "Sunshine",
    .name = "Sunshine",
    .params =
        {
            floatParam(kKXSunshineAmount, "Amount", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXSunshineWarmth, "Warmth", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXSunshineSaturation, "Saturation", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXSunshineGlow, "Glow", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXSunshineFade, "Fade", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        },
    .fragment = KX_KERNEL(Sunshine_frag),
};

// Registered under a name of its own, since the class name in its definition is the plain
// filter's.
KX_REGISTER_FILTER_AS(KXCoreFilterSunshineDefaultNone, "KXCoreFilterSunshineDefaultNone");

// Lets a variant bring its own parameter table, and with it other initial values.
KXCoreFilterSunshine::KXCoreFilterSunshine(const KXFilterDefinition& definition)
{
    adoptDefinition(definition);
}

KXSharedPtrCpp<KXCoreFilter> KXCoreFilterSunshineDefaultNone::makeCopy() const
{
    // A copy is a sunshine filter, with the variant's settings.
    auto duplicate = KXMakeShared<KXCoreFilterSunshine>();
    // Without this the duplicate would keep the plain filter's initial amount of 0.5 instead of
    // the variant's value.
    duplicate->copy(this);
    return duplicate;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterSunshine::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> current = inputImageAtIndexShared(0);
    if (!current) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    // Measured once on the input, so the lift and the glow blur by the same radius: 90 pixels for
    // 4000 by 3000, 22.5 for a preview of 1000 by 750.
    const _KXRectF e = current->extent();
    // 3 % of the shorter side at the current scale, so previews blur with proportionally fewer pixels.
    const float radius = std::min(e.width, e.height) * 0.03f;
    const auto blurred = [&](KXCoreFilterGaussianBlur& blur, const KXSharedPtrCpp<KXCoreImage>& image) {
        blur.setRadius(radius);
        blur.setInputImage(image.get());
        return blur.outputImage();
    };
    const auto blend = [&](KXCoreFilterBlend& layer, KXBlendMode mode, float amount,
                           const KXSharedPtrCpp<KXCoreImage>& below, const KXSharedPtrCpp<KXCoreImage>& above) {
        layer.setBlendMode(mode);
        layer.setAmount(amount);
        layer.setInputBelowImage(below.get());
        layer.setInputAboveImage(above.get());
        return layer.outputImage();
    };
    // Warmth and saturation also act below 0, so the test is for anything but 0, not for a
    // positive value.
    const auto acts = [](float value) { return !(value == 0); };
    if (acts(warmth()) || acts(saturation()) || acts(fade()))
        current = KXCoreImage::imageFromKXCoreFilter(this, e);
    if (amount() > 0) {
        // A stage that can't be had leaves the later pointers null, so checking the last one
        // covers all three. The glow has its own stages: reusing these would change the inputs of
        // filters whose result the glow builds on.
        KXCoreFilterGaussianBlur* blur = KXHeldStage(mLiftBlur, false);
        KXCoreFilterBlend* screen = blur ? KXHeldStage(mLiftScreen) : nullptr;
        KXCoreFilterBlend* softLight = screen ? KXHeldStage(mLiftSoftLight) : nullptr;
        if (!softLight) {
            KX_LOGGED(kKXErrUnexpected);
            // A failed step doesn't lose the photo: what the earlier steps made is returned.
            return current;
        }
        // Screening the photo with its own blur brightens it, 0.5 with 0.5 giving 0.75. That
        // picture is then the soft light's upper layer, and the amount sets its strength.
        const KXSharedPtrCpp<KXCoreImage> screened
            = blend(*screen, kKXBlendModeScreen, 1, current, blurred(*blur, current));
        current = blend(*softLight, kKXBlendModeSoftLight, amount(), current, screened);
    }
    if (glow() > 0) {
        KXCoreFilterGaussianBlur* blur = KXHeldStage(mGlowBlur, false);
        KXCoreFilterBlend* screen = blur ? KXHeldStage(mGlowScreen) : nullptr;
        if (!screen) {
            KX_LOGGED(kKXErrUnexpected);
            return current;
        }
        // The blur is taken from the lifted photo, so the glow grows with the lift.
        current = blend(*screen, kKXBlendModeScreen, glow(), current, blurred(*blur, current));
    }
    return current;
}

std::string KXCoreFilterSunshine::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("SUNSHINE filter<%p, amount:%.2f, warmth:%.2f, saturation:%.2f, glow:%.2f, inputImage:<%p, "
                         "extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, amount(), warmth(), saturation(), glow(), static_cast<void*>(inputImage()), e.x, e.y,
                         e.width, e.height);
}

int KXCoreFilterSunshine::loadInfo(CFDictionaryRef info)
{
    // The base has to load first, as the check below looks at what it left: settings without a
    // fade get 0, which changes nothing.
    KX_TRY(KXCoreFilter::loadInfo(info));
    if (!hasParam(kKXSunshineFade))
        setFade(0);
    return kKXNoError;
}

int KXCoreFilterSunshine::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    // The index doesn't matter: every input is read at the nearest texel, without mixing
    // neighbours. Clamping repeats the edge pixels, so the border colour never shows.
    KX_REQUIRE(sampler, kKXErrBadParam);
    sampler->magFilter = KXGPUSamplerDesc::Filter::Nearest;
    sampler->minFilter = KXGPUSamplerDesc::Filter::Nearest;
    sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

void KXCoreFilterSunshine::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uWarmth", warmth());
    uniforms.set("uSaturation", saturation());
    uniforms.set("uFade", fade());
    // Scales the faded range back so that white stays 1: a fade of 0.25 gives 0.8, and black ends
    // at 0.25 * 0.8 = 0.2. It must match the black and white points in `applyToCPUImage`.
    uniforms.set("uSlope", 1 / (1 + fade()));
}

// Does the grade alone; the lift and the glow are separate filters chained in `outputImage`.
int KXCoreFilterSunshine::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    const _KXRect r = KXRectFToKXRectISQ(rect);
    // The fade lifts black towards white, as the kernel's first step does; the lifted pixels are then the source.
    if (const float f = fade(); f != 0) {
        const std::array<float, 4> black {-f, -f, -f, -f};
        const std::array<float, 4> white {1, 1, 1, 1};
        KX_TRY(KXEffectsBlackAndWhitePointsApply(source, destination, &r, black, white));
        source = destination;
    }
    // After a fade the destination already holds the result. Without one nothing has been written
    // yet, so the pixels still have to be copied.
    if (warmth() == 0 && saturation() == 0)
        return source == destination ? kKXNoError : KX_LOGGED(KXEffectsCopyImage(source, destination, &r));
    // Works in place when a fade came first. The 0 between warmth and saturation is the tint,
    // which this filter leaves neutral.
    return KX_LOGGED(KXEffectsTemperatureTintAndSaturation(source, destination, &r, warmth(), 0, saturation()));
}
