/*
 * Softens the incoming mask by mixing in a blurred copy of it where strokes were painted, then
 * limits the result according to the current mode. The stroke calls and blurEntireImage render
 * nothing: they update mode, radius and strokes, and all but endStroke reset the cached brush
 * image. createBrushImage later does the image work in a fixed order: blur, stroke area, mix, then
 * a minimum or maximum against the untouched input. A single mode and radius serve the whole
 * bundle, and both pass through the archive by way of kSettings.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBlur.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskToolStrokes.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterMinMax.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterModulate.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

namespace {

constexpr CFStringRef kKeyBlurMode = CFSTR("blur_mode");
constexpr CFStringRef kKeyBlurRadius = CFSTR("blur_radius");
/// The blur mode in which the blurred mask replaces the mask below.
constexpr int kBlurModeReplace = 2;

} // namespace

// Ties each archive key to the member it belongs to. createInfo and loadInfo share this table, so
// a row added here is both written and read back.
const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleBlur>, 2> KXCoreStackMaskBundleBlur::kSettings {{
    {kKeyBlurMode, &KXCoreStackMaskBundleBlur::mBlurMode, kKXCorePaintModeErase},
    {kKeyBlurRadius, &KXCoreStackMaskBundleBlur::mBlurRadius, 0},
}};

// Appends the strokes, the blur and the base colour in the order that the accessors below rely on:
// they fetch the items by the fixed indexes 0, 1 and 2.
KXCoreStackMaskBundleBlur::KXCoreStackMaskBundleBlur()
{
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterBrushMask"), nullptr, -1));
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterGaussianBlur"), nullptr, -1));
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterSpotColor"), nullptr, -1));
    setClassID(kClassID);
}

KXCoreFilterBrushMask* KXCoreStackMaskBundleBlur::brushMaskFilter() const
{
    return KXCoreStackMaskItemFilter<KXCoreFilterBrushMask>(*this, 0);
}

KXCoreFilterGaussianBlur* KXCoreStackMaskBundleBlur::blurMaskFilter() const
{
    return KXCoreStackMaskItemFilter<KXCoreFilterGaussianBlur>(*this, 1);
}

KXCoreFilterSpotColor* KXCoreStackMaskBundleBlur::spotColorFilter() const
{
    return KXCoreStackMaskItemFilter<KXCoreFilterSpotColor>(*this, 2);
}

int KXCoreStackMaskBundleBlur::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundle::createInfo(delegate, info));
    KXCoreStackMaskWriteSettings<KXCoreStackMaskBundleBlur>(*this, kSettings, info);
    return kKXNoError;
}

int KXCoreStackMaskBundleBlur::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    KXCoreStackMaskReadSettings<KXCoreStackMaskBundleBlur>(*this, kSettings, info);
    return kKXNoError;
}

int KXCoreStackMaskBundleBlur::beginStroke(KXCoreFilterBrushMaskParams& params, const StrokeElement& element)
{
    // Mode and radius belong to the bundle, not to the stroke, so a stroke with other values also
    // changes how areas painted earlier and still held are rendered.
    mBlurMode = params.paintMode;
    mBlurRadius = params.amount;
    KXCoreStackMaskToolBeginStroke(brushMaskFilter(), spotColorFilter(), params, element);
    (void)stackCache()->resetBrushImage();
    return kKXNoError;
}

int KXCoreStackMaskBundleBlur::addToStroke(const StrokeElement& element)
{
    if (KXCoreFilterBrushMask* brush = brushMaskFilter())
        (void)brush->addToStroke(element);
    (void)stackCache()->resetBrushImage();
    return kKXNoError;
}

int KXCoreStackMaskBundleBlur::endStroke()
{
    if (KXCoreFilterBrushMask* brush = brushMaskFilter())
        (void)brush->endStroke();
    return kKXNoError;
}

int KXCoreStackMaskBundleBlur::blurEntireImage(float radius, KXCorePaintMode mode)
{
    mBlurRadius = radius;
    mBlurMode = mode;
    if (KXCoreFilterSpotColor* spot = spotColorFilter())
        spot->setSingleChannelColor(mode == kKXCorePaintModeErase ? 1 : 0);
    // Strokes left in place would keep confining the blur to where they were painted.
    if (KXCoreFilterBrushMask* brush = brushMaskFilter())
        (void)brush->clearMask();
    (void)stackCache()->resetBrushImage();
    return kKXNoError;
}

int KXCoreStackMaskBundleBlur::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    const float scale = params.completeScaleFactor();
    // This request is answered from the strokes alone, so neither the blur nor the mode plays a
    // part.
    if (params.singleLayerMask())
        return KXCoreStackMaskToolSingleLayerImage(brushMaskFilter(), input, scale, out);
    KXCoreFilterGaussianBlur* blur = blurMaskFilter();
    // The blur's radius is in pixels at 100 %, and the filter scales it by the request's scale.
    blur->setRadius(mBlurRadius);
    // A radius of 20 at a scale of 0.25 blurs by 5 pixels, which keeps a reduced preview in line
    // with the full size.
    blur->setScaleFactor(scale);
    blur->setInputImage(input);
    const KXSharedPtrCpp<KXCoreImage> blurred = blur->outputImage();
    // The filter item outlives this call, so it must not keep hold of the input; blurred has its
    // own reference and stays valid.
    blur->clearInputImages();
    const KXSharedPtrCpp<KXCoreImage> area = KXCoreStackMaskToolArea(brushMaskFilter(), spotColorFilter(), scale);
    auto modulate = KXMakeShared<KXCoreFilterModulate>();
    modulate->setInputImage(input);
    modulate->setInputImage2(blurred);
    modulate->setInputMaskImage(area);
    const KXSharedPtrCpp<KXCoreImage> mixed = modulate->outputImage();
    if (mBlurMode == kBlurModeReplace) {
        out = mixed;
        return kKXNoError;
    }
    // Any other value, which setBlurMode accepts, reports success and leaves out empty.
    if (mBlurMode != kKXCorePaintModeErase && mBlurMode != kKXCorePaintModePaint)
        return kKXNoError;
    // Where the area is full, a mask of 0.8 with a blur of 0.5 gives a mix of 0.5. Erase then
    // keeps min(0.5, 0.8) = 0.5, while paint keeps max(0.5, 0.8) = 0.8, so the blur has no effect
    // there.
    auto minMax = KXMakeShared<KXCoreFilterMinMax>();
    minMax->setInputImage1(mixed);
    minMax->setInputImage2(input);
    if (mBlurMode == kKXCorePaintModeErase)
        minMax->enableMinMode();
    else
        minMax->enableMaxMode();
    out = minMax->outputImage();
    return kKXNoError;
}
