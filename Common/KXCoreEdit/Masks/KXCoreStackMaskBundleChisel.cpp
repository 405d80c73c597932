/*
 * Applies a chisel filter to the incoming mask inside the area covered by the strokes. The stroke
 * calls and chiselEntireImage set direction, amount and strokes, and createBrushImage combines
 * them when an image is requested. The members mChiselOut and mChiselAmount are the authority:
 * they are archived through kSettings and copied into the filter at each full render. Unlike the
 * strokes, which stay in their filter item, these two values apply to the bundle as a whole.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleChisel.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskToolStrokes.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

namespace {

constexpr CFStringRef kKeyChiselOut = CFSTR("chisel_out");
constexpr CFStringRef kKeyChiselAmount = CFSTR("chisel_amount");
// These two are the filter's parameter names, distinct from the archive keys above; swapping them
// would address the wrong dictionary.
constexpr CFStringRef kChiselOut = CFSTR("Chisel Out");
constexpr CFStringRef kChiselAmount = CFSTR("Chisel Amount");

} // namespace

const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleChisel>, 2> KXCoreStackMaskBundleChisel::kSettings {{
    {kKeyChiselOut, &KXCoreStackMaskBundleChisel::mChiselOut, 1},
    {kKeyChiselAmount, &KXCoreStackMaskBundleChisel::mChiselAmount, 0},
}};

// The accessors fetch strokes, chisel and base colour by the indexes 0, 1 and 2, so the order of
// these insertions is binding.
KXCoreStackMaskBundleChisel::KXCoreStackMaskBundleChisel()
{
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterBrushMask"), nullptr, -1));
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterChiselMask"), nullptr, -1));
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterSpotColor"), nullptr, -1));
    setClassID(kClassID);
}

KXCoreFilterBrushMask* KXCoreStackMaskBundleChisel::brushMaskFilter() const
{
    return KXCoreStackMaskItemFilter<KXCoreFilterBrushMask>(*this, 0);
}

KXCoreFilter* KXCoreStackMaskBundleChisel::chiselMaskFilter() const
{
    // Returned as the general filter type, which is enough because its settings are passed by
    // name. Null when the item is missing.
    KXCoreStackItem* item = stackItemAtIndex(1);
    return item ? item->filter() : nullptr;
}

KXCoreFilterSpotColor* KXCoreStackMaskBundleChisel::spotColorFilter() const
{
    return KXCoreStackMaskItemFilter<KXCoreFilterSpotColor>(*this, 2);
}

int KXCoreStackMaskBundleChisel::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundle::createInfo(delegate, info));
    KXCoreStackMaskWriteSettings<KXCoreStackMaskBundleChisel>(*this, kSettings, info);
    return kKXNoError;
}

int KXCoreStackMaskBundleChisel::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    KXCoreStackMaskReadSettings<KXCoreStackMaskBundleChisel>(*this, kSettings, info);
    return kKXNoError;
}

int KXCoreStackMaskBundleChisel::rotate(const KXCoreRotateParams& params)
{
    // The strokes are what has a position in the image; direction and amount hold for any
    // orientation.
    if (KXCoreFilterBrushMask* brush = brushMaskFilter())
        KX_TRY(brush->applyTransform(params.matrix));
    return kKXNoError;
}

int KXCoreStackMaskBundleChisel::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KX_TRY(KXCoreStackMaskBundle::containerRectChanged(oldRect, newRect));
    if (KXCoreFilterBrushMask* brush = brushMaskFilter())
        KX_TRY(brush->containerRectChanged(oldRect, newRect));
    return kKXNoError;
}

int KXCoreStackMaskBundleChisel::beginStroke(KXCoreFilterBrushMaskParams& params, const StrokeElement& element)
{
    // Erase chisels outwards, and every other paint mode clears the flag. The new values also
    // govern earlier strokes that are still held.
    mChiselOut = params.paintMode == kKXCorePaintModeErase;
    mChiselAmount = params.amount;
    KXCoreStackMaskToolBeginStroke(brushMaskFilter(), spotColorFilter(), params, element);
    (void)stackCache()->resetBrushImage();
    return kKXNoError;
}

int KXCoreStackMaskBundleChisel::addToStroke(const StrokeElement& element)
{
    if (KXCoreFilterBrushMask* brush = brushMaskFilter())
        (void)brush->addToStroke(element);
    (void)stackCache()->resetBrushImage();
    return kKXNoError;
}

int KXCoreStackMaskBundleChisel::endStroke()
{
    if (KXCoreFilterBrushMask* brush = brushMaskFilter())
        (void)brush->endStroke();
    return kKXNoError;
}

int KXCoreStackMaskBundleChisel::chiselEntireImage(float amount, bool chiselOut)
{
    mChiselAmount = amount;
    mChiselOut = chiselOut;
    // These values are provisional: the next full render sets both again from the members, with
    // the amount scaled.
    if (KXCoreFilter* chisel = chiselMaskFilter()) {
        chisel->setParamBool(kChiselOut, chiselOut);
        chisel->setParamFloat(kChiselAmount, amount);
    }
    // Removes the strokes, which would otherwise go on limiting the effect to the painted area.
    if (KXCoreFilterBrushMask* brush = brushMaskFilter())
        (void)brush->clearMask();
    (void)stackCache()->resetBrushImage();
    return kKXNoError;
}

int KXCoreStackMaskBundleChisel::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                  KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    const float scale = params.completeScaleFactor();
    // A single layer request shows the strokes themselves, so the chisel filter is left out.
    if (params.singleLayerMask()) {
        brushMaskFilter()->setScaleFactor(scale);
        return KXCoreStackMaskToolSingleLayerImage(brushMaskFilter(), input, scale, out);
    }
    KXCoreFilter* chisel = chiselMaskFilter();
    const KXSharedPtrCpp<KXCoreImage> area = KXCoreStackMaskToolArea(brushMaskFilter(), spotColorFilter(), scale);
    // The slots have fixed roles: index 0 takes the mask to be changed and index 1 the area in
    // which to change it.
    chisel->setInputImageAtIndex(0, input);
    chisel->setInputImageAtIndex(1, area);
    chisel->setParamBool(kChiselOut, mChiselOut);
    // The amount is kept for full size and reduced here: 12 at a scale of 0.5 is passed as 6. The
    // member stays unscaled, so renders at different scales don't affect one another.
    chisel->setParamFloat(kChiselAmount, mChiselAmount * scale);
    chisel->setScaleFactor(scale);
    out = chisel->outputImage();
    // The filter belongs to the bundle and would otherwise hold the input and the area until the
    // next render.
    chisel->clearInputImages();
    return kKXNoError;
}
