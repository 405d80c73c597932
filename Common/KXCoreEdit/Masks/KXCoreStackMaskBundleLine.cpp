/*
 * Draws a line mask from a shape kept in its filter, so nothing here stores pixels. The setters
 * and getters pass straight through to that filter. createBrushImage() configures it for the
 * requested scale and then takes one of three routes: a legacy blend, the composite of versions
 * before kOptionsVersion, or the current route with mask options. The archived mVersion picks
 * between the last two.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLine.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskToolStrokes.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterLineMask.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QCoreApplication>

namespace {

constexpr CFStringRef kKeyVersion = CFSTR("version");

} // namespace

KXCoreStackMaskBundleLine::KXCoreStackMaskBundleLine()
{
    setUniqueID(KXQtStringUtils::createUniqueID());
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterLineMaskClassName"), nullptr, -1));
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleLine", "Line"));
}

// The line filter is expected at index 0, where the constructor's insertion into the new mask puts
// it. The accessors below use the result unchecked, so no other filter may take that place.
KXCoreFilterLineMask* KXCoreStackMaskBundleLine::lineMaskFilter() const
{
    return KXCoreStackMaskItemFilter<KXCoreFilterLineMask>(*this, 0);
}

KXLineMaskShape& KXCoreStackMaskBundleLine::shape()
{
    return lineMaskFilter()->shape();
}

const KXLineMaskShape& KXCoreStackMaskBundleLine::shape() const
{
    return lineMaskFilter()->shape();
}

void KXCoreStackMaskBundleLine::setShape(const KXLineMaskShape& shape)
{
    lineMaskFilter()->setShape(shape);
}

void KXCoreStackMaskBundleLine::setFeather(float feather)
{
    lineMaskFilter()->setFeather(feather);
}

void KXCoreStackMaskBundleLine::setOpacity(float opacity)
{
    lineMaskFilter()->setOpacity(opacity);
}

void KXCoreStackMaskBundleLine::setInvert(bool invert)
{
    lineMaskFilter()->setInvert(invert);
}

void KXCoreStackMaskBundleLine::setPaintMode(KXCorePaintMode mode)
{
    lineMaskFilter()->setPaintMode(mode);
}

int KXCoreStackMaskBundleLine::featherPercent() const
{
    return int(lineMaskFilter()->feather());
}

int KXCoreStackMaskBundleLine::opacityPercent() const
{
    // The opacity is kept as a fraction and cut off after scaling: 0.505 gives 50.
    return int(lineMaskFilter()->opacity() * 100);
}

int KXCoreStackMaskBundleLine::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    KXCoreFilterLineMask* filter = lineMaskFilter();
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    const float scale = params.completeScaleFactor();
    // The photo's rectangle, read from the stack controller only where a step needs it.
    const auto imageRect = [&] { return KXRectFScale(ctrlr->origImageRectAt100(), scale); };
    // An inverted line also covers the area away from the line, so it needs the photo's whole
    // extent: 6000 by 4000 at a scale of 0.25 gives 1500 by 1000. Otherwise an empty rectangle
    // clears an override left by an earlier call. This and the next two settings must precede
    // outputImage().
    filter->setExtentOverride(filter->invert() ? imageRect() : _KXRectF {});
    filter->setScaleFactor(scale);
    filter->setSamplerBorderColor({1, 1, 1, 1});
    const KXSharedPtrCpp<KXCoreImage> line = filter->outputImage();

    if (params.legacyMask()) {
        auto blend = KXMakeShared<KXCoreFilterBlendMasks>();
        blend->setInputMask1(input);
        blend->setMask1Opacity(1);
        blend->setInputMask2(line);
        blend->setMask2Opacity(filter->opacity());
        // Erasing keeps the smaller value and painting the larger. At full opacity, an input of
        // 0.8 and a line of 0.3 give 0.3 when erasing and 0.8 when painting.
        blend->setBlendMode(filter->paintMode() == kKXCorePaintModeErase ? kKXBlendModeMaskMin : kKXBlendModeMaskMax);
        out = blend->outputImage();
        return kKXNoError;
    }
    // Older masks skip the mask options and keep the look they were made with.
    if (mVersion < kOptionsVersion) {
        KXSharedPtrCpp<KXCoreImage> blended;
        KX_TRY(createImageBlendedWithBaseColor(params, line, blended));
        KX_TRY(createCompositeImage(params, input, blended, filter->opacity(), out));
        return kKXNoError;
    }
    KXSharedPtrCpp<KXCoreImage> mask = line;
    const bool white = params.defaultMaskType() == kKXCoreStackDefaultMaskWhite;
    // Options that change something get a mask spanning the whole photo rather than just the
    // line's extent. The solid base leaves the line's values alone: for a line of 0.3, min(1, 0.3)
    // and max(0, 0.3) both give 0.3.
    if (maskOptionsItem() && !maskOptionsItem()->isDefault()) {
        auto base = KXMakeShared<KXCoreFilterSpotColor>();
        base->setSingleChannelColor(white ? 1 : 0);
        base->setExtent(imageRect());
        const KXSharedPtrCpp<KXCoreImage> baseImage = base->outputImage();
        auto blend = KXMakeShared<KXCoreFilterBlendMasks>();
        blend->setInputMask1(baseImage);
        blend->setMask1Opacity(1);
        blend->setInputMask2(line);
        blend->setMask2Opacity(1);
        blend->setBlendMode(white ? kKXBlendModeMaskMin : kKXBlendModeMaskMax);
        mask = blend->outputImage();
    }
    if (mask && maskOptionsItem() && maskOptionsItem()->filter()) {
        KXCoreFilter* options = maskOptionsItem()->filter();
        options->setInputImageAtIndex(0, mask);
        options->setScaleFactor(scale);
        options->setOrigImageRectAt100(ctrlr->origImageRectAt100());
        mask = options->outputImage();
        // Only after outputImage() has been taken: the options item outlives this call and would
        // otherwise hold on to the images.
        options->clearInputImages();
    }
    // A single-layer request wants this mask alone, so neither the input nor the opacity is
    // applied.
    if (params.singleLayerMask()) {
        out = mask;
    } else {
        KXCoreImage* combined = nullptr;
        // The qualified name calls the base class's compositeOp() directly, bypassing any
        // override.
        KX_TRY(KXCoreStackMaskCombineImages(input, mask, KXCoreStackMaskBundle::compositeOp(), filter->opacity(),
                                            params.defaultMaskType(), combined));
        out = KXAdopt(combined);
    }
    // Comes last, so it inverts the combined result, including what the input contributed, and
    // also applies to a single layer.
    if (invert() && out) {
        auto inverter = KXMakeShared<KXCoreFilterInvert>();
        inverter->setInputImage(out);
        out = inverter->outputImage();
    }
    return kKXNoError;
}

int KXCoreStackMaskBundleLine::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(KXCoreStackMaskBundle::rotate(params));
    // Rotates the shape itself, so the line is drawn afresh and loses no sharpness.
    KX_TRY(lineMaskFilter()->applyTransform(params.matrix));
    return kKXNoError;
}

int KXCoreStackMaskBundleLine::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KX_TRY(KXCoreStackMaskBundle::containerRectChanged(oldRect, newRect));
    // Both rectangles are passed by reference, so the filter sees them as the base class left
    // them.
    KX_TRY(lineMaskFilter()->containerRectChanged(oldRect, newRect));
    return kKXNoError;
}

int KXCoreStackMaskBundleLine::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundle::createInfo(delegate, info));
    KXCoreStackMaskWriteSettings<KXCoreStackMaskBundleLine>(*this, kSettings, info);
    return kKXNoError;
}

int KXCoreStackMaskBundleLine::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    KXCoreStackMaskReadSettings<KXCoreStackMaskBundleLine>(*this, kSettings, info);
    return kKXNoError;
}

// The version has to be archived because createBrushImage() chooses its route by it.
const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleLine>, 1> KXCoreStackMaskBundleLine::kSettings {{
    {kKeyVersion, &KXCoreStackMaskBundleLine::mVersion, 0},
}};
