/*
 * Builds a worn look by passing one image through up to five stages, each reading what the one
 * before it gave. The first stage is this filter's own kernel or CPU pass, for brightness and
 * saturation; the rest are inner filters that are made when first needed and then kept. Because
 * they are kept, their settings are written again on each output that uses them. With all stages
 * skipped the input image itself is returned.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterGrunge.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDetail.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterGlow.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterDesaturate.h"
#include "Platform/Effects/KXEffectsColorMath.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsDriver.h"

#include <cmath>

const KXFilterDefinition KXCoreFilterGrunge::kDefinition {
    .className = "KXCoreFilterGrunge",
    .displayName = "Grunge",
    .name = "KXCoreFilterGrunge",
    .title = "Grunge",
    .params = {
        floatParam(kKXGrungeAmount, "Amount", {.initial = 0.5f, .identity = 0.5f, .min = 0, .max = 1}),
        floatParam(kKXGrungeBrightness, "Brightness", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXGrungeSaturation, "Saturation", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXGrungeDetail, "Detail", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXGrungeGlowAmount, "Glow Amount", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        intParam(kKXGrungeGlowStyle, "Glow Style", {.initial = 0, .identity = 0, .min = 0, .max = 7}),
        floatParam(kKXGrungeGrainAmount, "Grain Amount", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXGrungeGrainSize, "Grain Size", {.initial = 1, .identity = 1, .min = 0.5f, .max = 2}),
    },
    .fragment = KX_KERNEL(Grunge_frag),
};

KX_REGISTER_FILTER(KXCoreFilterGrunge);

// Defaulted here, where the inner filters' types are complete; the header only forward-declares
// them.
KXCoreFilterGrunge::KXCoreFilterGrunge() = default;
KXCoreFilterGrunge::~KXCoreFilterGrunge() = default;

KXSharedPtrCpp<KXCoreImage> KXCoreFilterGrunge::outputImage()
{
    const KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input)
        return nullptr;
    const _KXRectF e = input->extent();
    // Measured once on the photo, so the glow's radius doesn't depend on what the earlier stages
    // do to the extent.
    const float shorter = std::fmin(e.width, e.height);
    KXSharedPtrCpp<KXCoreImage> current = input;

    // This filter is itself the drawing stage here, reading its own input. It has to come first,
    // since its input is the photo and not the result of another stage.
    if (brightness() != 0 || saturation() != 0)
        current = KXCoreImage::imageFromKXCoreFilter(this, e);
    // The initial amount is 0.5, so a new filter already runs this stage.
    if (amount() > 0) {
        if (!mDesaturate)
            mDesaturate = KXMakeShared<KXCoreFilterDesaturate>();
        mDesaturate->setAmount(amount());
        mDesaturate->setBlendMode(kKXBlendModeMultiply);
        mDesaturate->setInputImage(current.get());
        current = mDesaturate->outputImage();
    }
    // Detail ranges from -1 to 1 and a negative value has an effect of its own, hence the test
    // against 0 and not for above 0 as with the other amounts.
    if (detail() != 0) {
        if (!mDetail)
            mDetail = KXMakeShared<KXCoreFilterDetail>();
        mDetail->setAmount(detail());
        mDetail->setInputImage(current.get());
        current = mDetail->outputImage();
    }
    if (glowAmount() > 0) {
        if (!mGlow)
            mGlow = KXMakeShared<KXCoreFilterGlow>();
        // Warmth, saturation and the mode override are left at their initial 0, so the glow hands
        // back its blur's blend without a warming pass, and the style alone picks the mode. For a
        // photo of 1000 x 750 the radius is 750 x 0.03 = 22.5, cut to 22.
        mGlow->setAmount(glowAmount());
        mGlow->setStyle(glowStyle());
        // In pixels of the image as it renders: the share of its side already follows the render's scale.
        mGlow->setRadius(int(shorter * kGlowRadiusShare));
        mGlow->setInputImage(current.get());
        current = mGlow->outputImage();
    }
    if (grainAmount() > 0) {
        if (!mGrain)
            mGrain = KXMakeShared<KXCoreFilterFilmGrain>(1.0f);
        // Unlike the glow's radius, the grain size is not derived from the image, so the grain
        // needs the render's scale factor.
        mGrain->setScaleFactor(scaleFactor());
        mGrain->setGrainAmount(grainAmount());
        mGrain->setGrainSize(grainSize());
        mGrain->setInputImage(current.get());
        current = mGrain->outputImage();
    }
    return current;
}

std::string KXCoreFilterGrunge::description() const
{
    const _KXRectF e = inputExtent(0);
    return KXUtilsFormat("Grunge filter<%p, amount:%.2f, brightness:%.2f, saturation:%.2f, detail:%.2f, "
                         "glowAmount:%.2f, glowStyle:%d, grainAmount:%.2f, grainSize:%.2f, inputImage:<%p, "
                         "extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, amount(), brightness(), saturation(), detail(), glowAmount(), glowStyle(), grainAmount(),
                         grainSize(), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

// The parameter table names no uniforms for these two, so they are set by hand. The other
// parameters belong to the inner filters and don't reach this kernel.
void KXCoreFilterGrunge::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("u_brightness", brightness());
    uniforms.set("u_saturation", saturation());
}

// The CPU form of the first stage only; the inner filters render themselves.
int KXCoreFilterGrunge::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels(0))
        return kKXErrGeneric;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    const float b = brightness();
    const float s = saturation();
    if (b == 0 && s == 0) {
        // Nothing to do is no failure, even when the destination is the input itself.
        if (inputPixels(0) == destination)
            return kKXNoError;
        return KX_LOGGED(KXEffectsCopyImage(inputPixels(0), destination, &area));
    }
    // Brightness goes first and saturation works on the brightened colour; swapping them can
    // change the result. Alpha is carried over untouched.
    return KX_LOGGED(KXEffectsMapPixels(
        destination, area, nullptr,
        [&](KXPixel p) { return KXPixel(KXColorMath::Saturation(KXColorMath::Brightness(glm::vec3(p), b), s), p.a); },
        inputPixels(0)));
}
