/*
 * Builds the images of the subject and background masks from one AI subject mask. A render request
 * goes through createBrushImage, which may first have the pixels made by cachePixels;
 * createPixelImage then picks a scaled image from the mips, lets the concrete class invert it and
 * composites it over the input. The magnification, the valid flag and the mips belong together and
 * describe one mask result. Once that result is invalid, no pixels are made or drawn and the input
 * passes through.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleSubjectBase.h"

#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Engine/KXCoreResourceInfo.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreML/Features/KXSubjectMask.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QCoreApplication>

namespace {

constexpr CFStringRef kKeyVersion = CFSTR("version");

// Without inversion the same image object is returned, not a copy, so callers must not alter the
// result in place.
KXSharedPtrCpp<KXCoreImage> invertedOrNot(const KXSharedPtrCpp<KXCoreImage>& image, bool invert)
{
    if (!invert)
        return image;
    auto inverter = KXMakeShared<KXCoreFilterInvert>();
    inverter->setInputImage(image);
    return inverter->outputImage();
}

} // namespace

int KXCoreStackMaskBundleSubjectBase::createInfoVersion(IKXCoreStackCreateArchiveDelegate* delegate,
                                                        CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundle::createInfo(delegate, info));
    info->set(kKeyVersion, mVersion);
    return kKXNoError;
}

int KXCoreStackMaskBundleSubjectBase::loadInfoVersion(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    // An archive without the key loads as version 0, even where a new mask would start at 1. Its
    // inversion then follows the initial paint mode, not the composite operation.
    mVersion = info->get(kKeyVersion, 0);
    return kKXNoError;
}

int KXCoreStackMaskBundleSubjectBase::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(KXCoreStackMaskBundle::rotate(params));
    // Mips that are absent or not valid have no pixels to turn, and the call still succeeds.
    if (stackMips() && stackMips()->isValid()) {
        IKXCoreStackCtrlr* ctrlr = stackCtrlr();
        KX_TRY(stackMips()->rotate(params, ctrlr->preferGPU(), ctrlr->maxCPUs(), true));
    }
    return kKXNoError;
}

int KXCoreStackMaskBundleSubjectBase::copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params)
{
    const auto* subject = dynamic_cast<const KXCoreStackMaskBundleSubjectBase*>(source);
    // A source of another kind is refused before anything is copied.
    KX_REQUIRE(subject, kKXErrBadData);
    KX_TRY(KXCoreStackMaskBundle::copyPixels(source, params));
    // The magnification has to travel with the pixels, because createPixelImage divides by it to
    // find the right size.
    mPixelsMag = subject->mPixelsMag;
    mValid = subject->mValid;
    return kKXNoError;
}

int KXCoreStackMaskBundleSubjectBase::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                       KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    // Both callbacks end in createPixelImage, but only the first may run the subject mask
    // beforehand. They capture by reference, so they have to be run before this method returns.
    return brushPixelsByRequest(
        params, input, out, [&] { return cachePixels(params, input, out); },
        [&] { return createPixelImage(params, input, out); });
}

int KXCoreStackMaskBundleSubjectBase::cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                  KXSharedPtrCpp<KXCoreImage>& out)
{
    // The mask is made only once: existing mips are reused, and an earlier result without a
    // subject is not tried again.
    if (mValid && !stackMips()) {
        KXSubjectMask mask;
        KX_TRY(mask.initialize(stackCtrlr(), params.progress()));
        KX_TRY(mask.makePixels());
        KX_TRY(loadSubjectMask(mask));
    }
    return createPixelImage(params, input, out);
}

int KXCoreStackMaskBundleSubjectBase::loadSubjectMask(KXSubjectMask& mask)
{
    // Both values are stored before the test, so that a result without a subject is remembered as
    // well. In that case the mips are left alone, and createPixelImage does not use them.
    mPixelsMag = mask.cachedPixelsMag();
    mValid = mask.valid();
    if (!mValid)
        return kKXNoError;
    return takeFeaturePixels(mask.pixelPair(), mask.pixels());
}

int KXCoreStackMaskBundleSubjectBase::addCachedItems(KXCoreStackCachedItemGroup& group) const
{
    KX_TRY(KXCoreStackMaskBundle::addCachedItems(group));
    KXSubjectMask mask;
    // The subject mask is set up only to derive its key; no pixels are made here. The same key is
    // recorded by resourceInfo.
    KX_TRY(mask.initialize(stackCtrlr(), nullptr));
    group.add(mask.createGlobalAIModelKey());
    return kKXNoError;
}

void KXCoreStackMaskBundleSubjectBase::resourceInfo(KXCoreResourceInfo& info) const
{
    KXCoreStackMaskBundle::resourceInfo(info);
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    if (!info.recordCachedImageLocations() || !ctrlr)
        return;
    KXSubjectMask mask;
    // This method has no status to return, so a failure is logged and the entry is left out.
    if (KX_LOGGED(mask.initialize(ctrlr, nullptr)) != kKXNoError)
        return;
    const QString key = mask.createGlobalAIModelKey();
    // The item is recorded even if no path is found for it. KXCoreStackMaskBundle::purgeCachedItem
    // looks it up by this class ID.
    info.addCachedResourceItem(classID(), ctrlr->modelID(), key);
    KXQtPath path;
    if (KXPhotoSettingsCacheMgr::sharedInstance()->path(ctrlr->modelID(), key, path))
        info.addCachedResourcePath(classID(), path);
}

int KXCoreStackMaskBundleSubjectBase::createPixelImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                       KXSharedPtrCpp<KXCoreImage>& out)
{
    // With no subject the input itself becomes the result, with a reference of its own.
    if (!mValid) {
        out = KXRetain(input);
        return kKXNoError;
    }
    KXSharedPtrCpp<KXCoreImage> image;
    bool changed = false;
    // The stored pixels already have a magnification, so only the remaining factor is asked for.
    // With a scale factor of 0.5 and pixels made at 0.25, mag is 2. mPixelsMag must not be zero.
    const float mag = params.completeScaleFactor() / mPixelsMag;
    KX_TRY(stackMips()->imageForMagCopy(params.renderID(), mag, image, changed));
    KXSharedPtrCpp<KXCoreImage> processed;
    KX_TRY(createPostProcessPixelImage(params, image, processed));
    return createCompositeImage(params, input, processed, 1, out);
}

KXCoreStackMaskBundleSubject::KXCoreStackMaskBundleSubject()
{
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleSubject", "Subject"));
}

int KXCoreStackMaskBundleSubject::createPostProcessPixelImage(KXCoreStackCreateImageParams& params,
                                                              const KXSharedPtrCpp<KXCoreImage>& image,
                                                              KXSharedPtrCpp<KXCoreImage>& out)
{
    const KXCoreStackDefaultMaskType type = params.defaultMaskType();
    bool invert = false;
    // Version 1 inverts only for a black default mask with subtract; a white one is never
    // inverted. Otherwise paint mode 0 inverts for a white default mask, and among the other modes
    // only mode 1 inverts, whatever the default mask is.
    if (version() == 1)
        invert = type == kKXCoreStackDefaultMaskBlack && compositeOp() == kKXCoreStackMaskCompositeOpSubtract;
    else if (initialPaintMode() == kKXCoreStackMaskInitialPaintMode0)
        invert = type == kKXCoreStackDefaultMaskWhite;
    else
        invert = initialPaintMode() == kKXCoreStackMaskInitialPaintMode1;
    out = invertedOrNot(image, invert);
    return kKXNoError;
}

KXCoreStackMaskBundleBackground::KXCoreStackMaskBundleBackground()
{
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleBackground", "Background"));
}

int KXCoreStackMaskBundleBackground::createPostProcessPixelImage(KXCoreStackCreateImageParams& params,
                                                                 const KXSharedPtrCpp<KXCoreImage>& image,
                                                                 KXSharedPtrCpp<KXCoreImage>& out)
{
    const KXCoreStackDefaultMaskType type = params.defaultMaskType();
    bool invert = false;
    // The condition amounts to white, or any operation but subtract. Black with subtract gives
    // false, black with add gives true, and white with subtract gives true. For black and white
    // default masks this is the opposite of the subject's choice, so the two kinds complement each
    // other; with another type and subtract, neither inverts.
    if (version() == 1)
        invert = !(type != kKXCoreStackDefaultMaskWhite && compositeOp() == kKXCoreStackMaskCompositeOpSubtract);
    else if (initialPaintMode() == kKXCoreStackMaskInitialPaintMode0)
        invert = type == kKXCoreStackDefaultMaskBlack;
    else
        invert = initialPaintMode() == kKXCoreStackMaskInitialPaintMode2;
    out = invertedOrNot(image, invert);
    return kKXNoError;
}
