/*
 * Builds a toned grey image by running the input through a chain of helper filters with one kernel
 * step in the middle. The tonal steps come first, while the image still has colour, and are left
 * out at 0; the grey conversion and the split toning run on every render, and grain comes last if
 * its amount is above 0. The kernel step is drawn by a copy of this filter, whose setUniforms()
 * supplies the brightness and the two parts of the contrast. The CPU path covers that kernel step
 * alone.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhite.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterStage.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDetail.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhiteChannelMixer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhiteColorResponse.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhitePoints.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterShadowsAndHilights.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSplitTone.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsTone.h"

namespace {

// Tonal controls share one range with 0 as neutral, which is what the comparisons with 0 in
// outputImage() rely on.
KXFilterParam control(CFStringRef key, const char* displayName)
{
    return floatParam(key, displayName, {.initial = 0, .identity = 0, .min = -1, .max = 1});
}

// Colours have components from 0 to 1 and no identity value. Their effect is turned off through
// the matching amount instead.
KXFilterParam colorParam(CFStringRef key, const char* displayName, _KXVec3F initial)
{
    return typedParam<_KXVec3F>(key, displayName, "KXVec3F",
                                {.initial = initial, .min = _KXVec3F {0, 0, 0}, .max = _KXVec3F {1, 1, 1}});
}

} // namespace

// No parameter names a uniform here; setUniforms() fills in the kernel's values, because contrast
// has to be split first.
const KXFilterDefinition KXCoreFilterBlackAndWhite::kDefinition {
    .className = "KXCoreFilterBlackAndWhite",
    .displayName = "Black and White",
    .name = "KXCoreFilterBlackAndWhite",
    .params = {
        boolParam(kKXBlackAndWhiteConversion, "Color Response", {.initial = false}),
        control(kKXBlackAndWhiteBrightness, "Brightness"),
        control(kKXBlackAndWhiteContrast, "Contrast"),
        control(kKXBlackAndWhiteHilites, "Highlights"),
        control(kKXBlackAndWhiteShadows, "Shadows"),
        control(kKXBlackAndWhiteWhites, "Whites"),
        control(kKXBlackAndWhiteBlacks, "Blacks"),
        control(kKXBlackAndWhiteDetail, "Detail"),
        colorParam(kKXBlackAndWhiteHiliteColor, "Highlight Color", {0.572f, 0.58f, 0.525f}),
        colorParam(kKXBlackAndWhiteShadowColor, "Shadow Color", {0.153f, 0.188f, 0.2f}),
        floatParam(kKXBlackAndWhiteHiliteAmount, "Highlight Amount", {.initial = 0, .min = 0, .max = 1}),
        floatParam(kKXBlackAndWhiteShadowAmount, "Shadow Amount", {.initial = 0, .min = 0, .max = 1}),
        floatParam(kKXBlackAndWhiteTonerBalance, "Balance", {.initial = 0.5f, .min = 0, .max = 1}),
        boolParam(kKXBlackAndWhiteTonerPreserve, "Preserve Whites & Blacks", {.initial = false}),
        floatParam(kKXBlackAndWhiteGrainAmount, "Grain Amount", {.initial = 0, .min = 0, .max = 1}),
        floatParam(kKXBlackAndWhiteGrainSize, "Grain Size", {.initial = 1, .min = 0.5f, .max = 2}),
    },
    .fragment = KX_KERNEL(BlackAndWhite_frag),
};

KX_REGISTER_FILTER(KXCoreFilterBlackAndWhite);

KXCoreFilterBlackAndWhite::KXCoreFilterBlackAndWhite() = default;
KXCoreFilterBlackAndWhite::~KXCoreFilterBlackAndWhite() = default;

// Creates the grain helper on demand, so a tile can be named before the first render.
// outputImage() runs the same mGrain.
KXCoreFilterFilmGrain* KXCoreFilterBlackAndWhite::grain()
{
    if (!mGrain)
        mGrain = KXMakeShared<KXCoreFilterFilmGrain>();
    return mGrain.get();
}

// The name is kept in the helper and not among this filter's parameters, so isDefaultMobileSafe()
// doesn't notice a changed tile. If the helper can't be made, the name is dropped and an error is
// logged.
void KXCoreFilterBlackAndWhite::setGrainTile(CFStringRef name)
{
    if (KXCoreFilterFilmGrain* filter = grain())
        filter->setGrainName(name);
    else
        KX_LOGGED(kKXErrUnexpected);
}

// Compares the current values with the defaults listed in the filter's own attributes, so a
// parameter added to kDefinition is covered without a change here.
bool KXCoreFilterBlackAndWhite::isDefaultMobileSafe() const
{
    const CFMutableDictionaryPtr table = attributes();
    for (const CFDictionaryRef entry : table->get<std::vector<CFDictionaryRef>>(kKXFilterParams)) {
        const CFStringRef key = entry->get<CFStringRef>(kKXFilterParameterName);
        // Passing over the colours hides no visible change: the toning amounts are still compared,
        // and at their default of 0 outputImage() cancels the colours out.
        if (CFEqual(key, kKXBlackAndWhiteHiliteColor) || CFEqual(key, kKXBlackAndWhiteShadowColor))
            continue;
        const CFTypeRef initial = entry->value(kKXFilterParameterDefault);
        const CFTypeRef current = parameter(key);
        // A parameter that lacks a default or a current value counts as unchanged.
        if (initial && current && !CFEqual(initial, current))
            return false;
    }
    return true;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterBlackAndWhite::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> image = inputImageAtIndexShared(0);
    if (!image)
        return nullptr;

    // Whites and blacks go first, so the later steps work on the adjusted range. One non-zero
    // value is enough to run the step, and the other is then passed on as 0.
    if (whites() != 0 || blacks() != 0)
        image = KXRunStage(mPoints, image, [&](KXCoreFilterBlackAndWhitePoints& stage) {
            stage.setParamFloat(kKXBlackAndWhitePointsWhites, whites());
            stage.setParamFloat(kKXBlackAndWhitePointsBlacks, blacks());
        });
    if (shadows() != 0 || hilites() != 0)
        image = KXRunStage(mShadowsAndHilights, image, [&](KXCoreFilterShadowsAndHilights& stage) {
            stage.setShadowStrength(shadows());
            stage.setHilightStrength(hilites());
        });
    if (detail() != 0)
        image = KXRunStage(mDetail, image, [&](KXCoreFilterDetail& stage) { stage.setAmount(detail()); });
    // Brightness and contrast are drawn together by this filter's own kernel, and the node takes
    // the extent of the image that reaches it.
    if (image && (brightness() != 0 || contrast() != 0)) {
        // A copy draws the node, so that this filter keeps the input that its caller set.
        const KXSharedPtrCpp<KXCoreFilter> own = makeCopy();
        own->setInputImage(image.get());
        image = KXCoreImage::imageFromKXCoreFilter(own.get(), image->extent());
    }
    // The steps above may have left no image, and the toning below needs one.
    if (!image)
        return nullptr;

    // Neither converter is given settings, so both run with those they hold: for a new channel
    // mixer that is a filter angle of 100, and for a new colour response six weights of 0.
    const auto asIs = [](KXCoreFilter&) {};
    if (conversion())
        image = KXRunStage(mColorResponse, image, asIs);
    else
        image = KXRunStage(mChannelMixer, image, asIs);

    // Toning isn't skipped when both amounts are 0. The colours then come out as pure white for
    // highlights and pure black for shadows.
    if (!mSplitTone)
        mSplitTone = KXMakeShared<KXCoreFilterSplitTone>();
    const float hiliteShare = hiliteAmount();
    const float shadowShare = shadowAmount();
    const _KXVec3F high = hiliteColor();
    const _KXVec3F low = shadowColor();
    // The amounts are folded into the colours by fading the highlight towards white and the shadow
    // towards black. At an amount of 0.5, a highlight red of 0.572 becomes 1 - 0.428 * 0.5 =
    // 0.786, and a shadow red of 0.153 becomes 0.0765.
    mSplitTone->setHiliteColor(
        {1 - (1 - high.x) * hiliteShare, 1 - (1 - high.y) * hiliteShare, 1 - (1 - high.z) * hiliteShare});
    mSplitTone->setShadowColor({low.x * shadowShare, low.y * shadowShare, low.z * shadowShare});
    // Both amounts are fixed at 1 because the colours already carry the shares; passing the shares
    // here too would apply them twice.
    mSplitTone->setHiliteAmount(1);
    mSplitTone->setShadowAmount(1);
    mSplitTone->setBalance(tonerBalance());
    mSplitTone->setBlendMode(tonePreserve() ? KXEffectsFourCC("colr") : KXEffectsFourCC("norm"));
    mSplitTone->setInputImage(image.get());
    image = mSplitTone->outputImage();

    // Grain is laid over the toned image, so the split toning doesn't tint it. The scale factor is
    // passed on from this filter because the helper is a separate filter with its own.
    if (grainAmount() > 0)
        image = KXRunStage(mGrain, image, [&](KXCoreFilterFilmGrain& stage) {
            stage.setScaleFactor(scaleFactor());
            stage.setGrainAmount(grainAmount());
            stage.setGrainSize(grainSize());
        });
    return image;
}

std::string KXCoreFilterBlackAndWhite::description() const
{
    const _KXRectF extent = inputExtent();
    return KXUtilsFormat("BlackAndWhite filter<%p, brightness:%.2f, contrast:%.2f, shadows:%.2f, hilites:%.2f, "
                         "whites:%.2f, blacks:%.2f, detail:%.2f, hilite:%.2f, shadow:%.2f, balance:%.2f, grain:%.2f, "
                         "size:%.2f, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, brightness(), contrast(), shadows(), hilites(), whites(), blacks(), detail(),
                         hiliteAmount(), shadowAmount(), tonerBalance(), grainAmount(), grainSize(), inputImage(),
                         extent.x, extent.y, extent.width, extent.height);
}

// The contrast is divided into a midtone part and a remainder, so uContrast holds the remainder
// and not the value of contrast().
void KXCoreFilterBlackAndWhite::setUniforms(KXFilterUniforms& uniforms) const
{
    float midtone = 0;
    float rest = 0;
    KXEffectsSplitContrast(contrast(), midtone, rest);
    uniforms.set("uBrightness", brightness());
    uniforms.set("uMidtoneContrast", midtone);
    uniforms.set("uContrast", rest);
}

// Writes brightness and contrast without converting to grey, toning or adding grain; those belong
// to the helpers in outputImage().
int KXCoreFilterBlackAndWhite::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    if (brightness() != 0) {
        KX_TRY(KXEffectsBrightnessWithMask(source, destination, &area, brightness(), nullptr));
        // From here on the brightened pixels are the source, so the contrast pass builds on them
        // in place and the last line knows that no copy is needed.
        source = destination;
    }
    if (contrast() != 0)
        return KX_LOGGED(KXEffectsMidtoneContrastAltWithMask(source, destination, &area, contrast(), nullptr));
    return source == destination ? kKXNoError : KX_LOGGED(KXEffectsCopyImage(source, destination, &area));
}
