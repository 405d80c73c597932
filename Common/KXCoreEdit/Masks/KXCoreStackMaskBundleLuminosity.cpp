/*
 * Renders two masks computed from image content: one from brightness, one from closeness to an
 * anchor colour. Both keep their mask filter as stack item 0, feed it the healed photo, take the
 * output, clear the inputs and pass the result to createCompositeImage. A text document filter
 * takes the luminosity mask off that path: cachePixels renders the text into a pixel pair, and
 * createPixelImage then reads the mips at the scale of the request. For archives the base class
 * goes first, and each class adds only what it keeps itself, the text or the version.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLuminosity.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskToolStrokes.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterDecal.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QColor>
#include <QCoreApplication>

namespace {

constexpr CFStringRef kKeyTextInfo = CFSTR("text_info");
constexpr CFStringRef kKeyVersion = CFSTR("version");
constexpr CFStringRef kLuminosityFilterClass = CFSTR("KXCoreFilterLuminosityMask");
constexpr CFStringRef kTextDocumentFilterClass = CFSTR("KXCoreFilterTextDocument");
constexpr CFStringRef kUseTransparency = CFSTR("LuminosityMaskUseTransparency");
constexpr CFStringRef kAnchorColor = CFSTR("KXCoreFilterColorRangeMaskAnchorColor");
const QString kOriginalImageWithHeal = QStringLiteral("original_image_with_heal");

} // namespace

// The filter goes in at index 0, where luminosityMaskFilter and setUseTransparency look it up by
// number, so an item inserted before it would break both. A failed insert is only logged.
KXCoreStackMaskBundleLuminosity::KXCoreStackMaskBundleLuminosity()
{
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(kLuminosityFilterClass, nullptr, 0));
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleLuminosity", "Luminosity"));
}

KXCoreFilter* KXCoreStackMaskBundleLuminosity::luminosityMaskFilter() const
{
    return KXCoreStackMaskItemFilter<KXCoreFilter>(*this, 0);
}

void KXCoreStackMaskBundleLuminosity::setUseTransparency(bool use)
{
    stackItemAtIndex(0)->setParamBool(kUseTransparency, use);
}

// usesPixels() is just a test for this filter, so null sends the next createBrushImage back to the
// photo. Passing the filter that is already set does nothing: a text edited inside the same filter
// object keeps its old pixels.
void KXCoreStackMaskBundleLuminosity::setTextDocumentFilter(KXCoreFilter* filter)
{
    if (filter == mTextDocumentFilter.get())
        return;
    mTextDocumentFilter = KXRetain(filter);
    // The pixels and the cached item were made from the old text.
    setPixels(nullptr);
    // With no mips left, cachePixels asks the cache next; a cached item left as it was could bring
    // the old text's pixels back.
    if (KXCoreStackCachedItem* item = cachedItem())
        item->makeUniqueNoCopy();
    invalidateEntireImage();
}

int KXCoreStackMaskBundleLuminosity::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                                CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundle::createInfo(delegate, info));
    // The key is written only for a text mask, and its presence is what makes loadInfo build a
    // text filter.
    if (mTextDocumentFilter) {
        CFMutableDictionaryPtr text;
        KX_TRY(mTextDocumentFilter->createInfo(text));
        info->set(kKeyTextInfo, text.get());
    }
    return kKXNoError;
}

int KXCoreStackMaskBundleLuminosity::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    const CFDictionaryRef text = info->get<CFDictionaryRef>(kKeyTextInfo, nullptr);
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    if (text) {
        KXSharedPtrCpp<KXCoreFilter> filter;
        // A text filter that can't be created is logged and the load still succeeds, so the rest
        // of the archive opens. If no text filter was set before, the mask then works from the
        // photo.
        if (KX_LOGGED(
                KXCoreFilterMgr::sharedInstance()->createFilterWithParams(kTextDocumentFilterClass, nullptr, filter))
            == kKXNoError) {
            (void)KX_LOGGED(filter->loadInfo(text));
            mTextDocumentFilter = std::move(filter);
        }
    }
    return kKXNoError;
}

int KXCoreStackMaskBundleLuminosity::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                      KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    if (usesPixels())
        return createBrushImagePixels(params, input, out);
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KXCoreImage* photo = nullptr;
    KX_TRY(ctrlr->createNamedImage(kOriginalImageWithHeal, params, photo));
    // The call hands over a reference, so the pointer is adopted; retaining it again would leak a
    // photo on each render.
    const KXSharedPtrCpp<KXCoreImage> photoHeld = KXAdopt(photo);
    KXCoreFilter* filter = luminosityMaskFilter();
    filter->setInputImage(photoHeld);
    filter->setScaleFactor(params.completeScaleFactor());
    const KXSharedPtrCpp<KXCoreImage> mask = filter->outputImage();
    // The filter lives on in the stack item, so without this it would hold the photo between
    // renders. It has to follow outputImage(), which needs the input.
    filter->clearInputImages();
    // A legacy request gets the bare mask and input plays no part. The text path differs: its
    // legacy branch lays the image over input.
    if (params.legacyMask()) {
        out = mask;
        return kKXNoError;
    }
    return createCompositeImage(params, input, mask, 1, out);
}

// Offers brushPixelsByRequest two ways: cachePixels, which renders the text if there are no pixels
// yet, and createPixelImage, which only reads mips that already exist.
int KXCoreStackMaskBundleLuminosity::createBrushImagePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                            KXSharedPtrCpp<KXCoreImage>& out)
{
    return brushPixelsByRequest(
        params, input, out, [&] { return cachePixels(params, input, out); },
        [&] { return createPixelImage(params, input, out); });
}

// Tries the mips in memory first, then the cached item under the model ID, and renders the text
// only when both are missing. Whichever way the pixels came, createPixelImage makes the result.
int KXCoreStackMaskBundleLuminosity::cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                 KXSharedPtrCpp<KXCoreImage>& out)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    if (!stackMips() && !loadCachedItem(ctrlr->modelID())) {
        mCachedPixelsScale = ctrlr->relative100Scale();
        // The render gets a luminosity filter of its own, so the text input and the transparency
        // switch don't touch stack item 0, which the photo path uses.
        KXSharedPtrCpp<KXCoreFilter> luminosity;
        KX_TRY(KXCoreFilterMgr::sharedInstance()->createFilterWithParams(kLuminosityFilterClass, nullptr, luminosity));
        const KXSharedPtrCpp<KXCoreImage> text = mTextDocumentFilter->outputImage();
        luminosity->setInputImage(text);
        luminosity->setParamBool(kUseTransparency, true);
        auto job = KXMakeShared<KXCorePixelJob>(luminosity->outputImage(), KXCorePixelJob::kRenderModeGPU);
        job->setThreads(KXProcessGetNumProcessors());
        job->setProgress(params.progress());
        job->setConvertToMask(true);
        job->setPixelOriginToZero(false);
        job->setOutputModeTexture(ctrlr->useBasePixelTextures());
        KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
        // The mips keep a reference on the pair, so it lives on the heap.
        const auto pair = KXMakeShared<KXCorePixelPair>(job->pixelPair());
        setPixels(pair.get());
        // The pixels are already set by now, so a failed save is only logged and the mask is still
        // drawn.
        if (params.cachePixels() == kKXCoreStackCachePixelsStore) {
            // Under the request's photo ID; lookups go by the model ID, so they find it when the two are the same.
            (void)KX_LOGGED(saveCachedItem(params.photoID(), pair.get(), params.completeScaleFactor()));
        }
    }
    return createPixelImage(params, input, out);
}

// Needs the mips to be there: stackMips() is used without a test.
int KXCoreStackMaskBundleLuminosity::createPixelImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                      KXSharedPtrCpp<KXCoreImage>& out)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    float scale = params.completeScaleFactor();
    // Text rendered at a relative scale other than 1 has fewer or more pixels than the full size,
    // so the request is converted to the scale of the mips. With a relative scale of 0.5, a
    // request for 0.25 reads the mips at 0.25 / 0.5 = 0.5; text rendered at 1 is read at 0.25.
    if (mCachedPixelsScale != 1.0f)
        scale /= ctrlr->relative100Scale();
    KXSharedPtrCpp<KXCoreImage> image;
    bool changed = false;
    KX_TRY(stackMips()->imageForMagCopy(params.renderID(), scale, image, changed));
    if (params.legacyMask()) {
        auto decal = KXMakeShared<KXCoreFilterDecal>();
        decal->setAboveImage(image);
        decal->setBelowImage(input);
        out = decal->outputImage();
        return kKXNoError;
    }
    return createCompositeImage(params, input, image, 1, out);
}

int KXCoreStackMaskBundleLuminosity::createPostProcessPixelImage(KXCoreStackCreateImageParams&,
                                                                 const KXSharedPtrCpp<KXCoreImage>& image,
                                                                 KXSharedPtrCpp<KXCoreImage>& out)
{
    out = image;
    return kKXNoError;
}

// createInfo and loadInfo both walk this table, so a setting added here is written and read
// without further code. The array size is part of the type and must grow with it in the header
// too.
const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleColorRange>, 1>
    KXCoreStackMaskBundleColorRange::kSettings {{
        {kKeyVersion, &KXCoreStackMaskBundleColorRange::mVersion, 0},
    }};

// The switch decides only for a newly made mask; loadInfo then runs the version through the
// settings table.
KXCoreStackMaskBundleColorRange::KXCoreStackMaskBundleColorRange()
    : mVersion(sMakeMaskInspectButtonsWorkTheSame ? 1 : 0)
{
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleColorRange", "Color Range"));
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterColorRangeMask"), nullptr, 0));
}

KXCoreFilter* KXCoreStackMaskBundleColorRange::colorRangeMaskFilter() const
{
    return KXCoreStackMaskItemFilter<KXCoreFilter>(*this, 0);
}

// The filter keeps the colour as three floats, read here as red, green and blue; setRgbF expects
// them from 0 to 1. The result is opaque.
QColor KXCoreStackMaskBundleColorRange::anchorColor() const
{
    const _KXVec3F color = colorRangeMaskFilter()->param<_KXVec3F>(kAnchorColor);
    QColor result;
    result.setRgbF(color.x, color.y, color.z, 1);
    return result;
}

int KXCoreStackMaskBundleColorRange::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                                CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundle::createInfo(delegate, info));
    KXCoreStackMaskWriteSettings<KXCoreStackMaskBundleColorRange>(*this, kSettings, info);
    return kKXNoError;
}

int KXCoreStackMaskBundleColorRange::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    KXCoreStackMaskReadSettings<KXCoreStackMaskBundleColorRange>(*this, kSettings, info);
    return kKXNoError;
}

int KXCoreStackMaskBundleColorRange::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                      KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // The photo is requested with fresh parameters that carry over only the scale, with colour
    // correction off, so other options of the render don't reach the picture whose colours are
    // compared.
    KXCoreStackCreateImageParams photoParams(QStringLiteral("KXCoreStackMaskGroup"));
    photoParams.setScaleFactor(params.completeScaleFactor());
    photoParams.setDisableColorCorrection(true);
    KXCoreImage* photo = nullptr;
    KX_TRY(ctrlr->createNamedImage(kOriginalImageWithHeal, photoParams, photo));
    const KXSharedPtrCpp<KXCoreImage> photoHeld = KXAdopt(photo);
    // No photo is not an error: the call succeeds and out stays empty.
    if (!photoHeld)
        return kKXNoError;
    auto white = KXMakeShared<KXCoreFilterSpotColor>();
    white->setSingleChannelColor(1);
    const KXSharedPtrCpp<KXCoreImage> whiteImage = white->outputImage();
    KXCoreFilter* filter = colorRangeMaskFilter();
    filter->setInputImageAtIndex(0, photoHeld);
    filter->setInputImageAtIndex(1, whiteImage);
    KXSharedPtrCpp<KXCoreImage> mask = filter->outputImage();
    filter->clearInputImages();

    const KXCoreStackDefaultMaskType type = params.defaultMaskType();
    bool invert = false;
    // Version 1 inverts only a subtracting mask over a black default. Other versions go by the
    // initial paint mode: mode 0 inverts over a white default, mode 1 inverts whatever the default
    // is, and the rest don't invert. So a subtracting mask over black in mode 0 is inverted in
    // version 1 but not in version 0.
    if (mVersion == 1) {
        invert = type == kKXCoreStackDefaultMaskBlack && compositeOp() == kKXCoreStackMaskCompositeOpSubtract;
    } else if (initialPaintMode() == kKXCoreStackMaskInitialPaintMode0) {
        invert = type == kKXCoreStackDefaultMaskWhite;
    } else {
        invert = initialPaintMode() == kKXCoreStackMaskInitialPaintMode1;
    }
    if (invert) {
        auto inverter = KXMakeShared<KXCoreFilterInvert>();
        inverter->setInputImage(mask);
        mask = inverter->outputImage();
    }
    return createCompositeImage(params, input, mask, 1, out);
}
