/*
 * Freezes the image of the masks below into pixels and from then on outputs those pixels in place
 * of its input. createBrushImage() draws at once when pixels are held; otherwise cachePixels()
 * loads or renders them first, unless the mask is temporary. pixelsGeneration() tells
 * createPixelImage() when its remembered scale is out of date. save() and rotate() keep the cached
 * copy in step with the pixels in memory.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleFlatten.h"

#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

KXCoreStackMaskBundleFlatten::KXCoreStackMaskBundleFlatten()
{
    setClassID(kClassID);
    setDefaultName(tr("Flatten"));
}

// The context string is the lookup key in the translation files, so it has to stay the same even
// if the class is renamed.
QString KXCoreStackMaskBundleFlatten::tr(const char* text, const char* disambiguation, int n)
{
    return QCoreApplication::translate("KXCoreStackMaskBundleFlatten", text, disambiguation, n);
}

int KXCoreStackMaskBundleFlatten::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                   KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    if (hasPixels())
        KX_TRY(createPixelImage(params, input, out));
    else
        KX_TRY(cachePixels(params, input, out));
    return kKXNoError;
}

int KXCoreStackMaskBundleFlatten::cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                              KXSharedPtrCpp<KXCoreImage>& out)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    auto mips = KXMakeShared<KXCoreStackMips>(QStringLiteral("flatten"), ctrlr->useBasePixelTextures());
    // A temporary mask stops at the first test and never touches the cache. Rendering the input is
    // the last resort, after held pixels and the cached item.
    if (!mTemporary && !hasPixels() && !loadCachedItem(ctrlr->modelID())) {
        KXImagePtr pixels;
        KX_TRY(createMaskPixels(input, ctrlr->preferGPU(), pixels));
        KX_TRY(mips->load(pixels.get()));
        setStackMips(mips);
        if (params.cachePixels() == kKXCoreStackCachePixelsStore) {
            // Under the request's photo ID; a later load looks under the model ID, which the legacy group's
            // caching render gives as the photo ID.
            KX_TRY(saveCachedItem(params.photoID(), pixels.get(), params.completeScaleFactor()));
        }
    }
    KX_TRY(createPixelImage(params, input, out));
    return kKXNoError;
}

int KXCoreStackMaskBundleFlatten::createPixelImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                   KXSharedPtrCpp<KXCoreImage>& out)
{
    KXCoreStackMips* mips = stackMips();
    // A temporary mask that was given no pixels ends up here and lets the masks below through
    // unchanged.
    if (!mips) {
        out = KXRetain(input);
        return kKXNoError;
    }
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // Worked out again for new pixels, which may be of another resolution.
    if (mPixelScale <= 0 || mPixelScaleGeneration != pixelsGeneration()) {
        // With an image 6000 wide at 100 % and pixels 3000 wide the scale is 0.5, so a request at
        // 0.25 reads the mips at 0.5.
        mPixelScale = KXRectFCalcScaleFactor(ctrlr->origImageRectAt100(), mips->boundsF());
        mPixelScaleGeneration = pixelsGeneration();
    }
    bool changed = false;
    KX_TRY(mips->imageForMagCopy(params.renderID(), params.completeScaleFactor() / mPixelScale, out, changed));
    return kKXNoError;
}

// Needs mips to be present. It stores under the model ID, the one cachePixels() loads by.
int KXCoreStackMaskBundleFlatten::save()
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KX_TRY(saveCachedItem(ctrlr->modelID(), stackMips()->cpuPixels(), ctrlr->relative100Scale()));
    return kKXNoError;
}

int KXCoreStackMaskBundleFlatten::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(KXCoreStackMaskBundle::rotate(params));
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    if (KXCoreStackMips* mips = stackMips())
        KX_TRY(mips->rotate(params, ctrlr->preferGPU(), ctrlr->maxCPUs(), false));
    // The cached copy turns too, or a later load would return pixels in the old orientation.
    if (cachedItem() && params.rotateCachedItems) {
        KXCoreStackCachedItemReadParams read;
        read.photoID = ctrlr->modelID();
        read.threadCount = cacheThreadCount();
        KX_TRY(cachedItem()->rotate(read, params, nullptr));
    }
    return kKXNoError;
}

// Only the base class reacts; the pixels aren't resampled here.
int KXCoreStackMaskBundleFlatten::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KX_TRY(KXCoreStackMaskBundle::containerRectChanged(oldRect, newRect));
    return kKXNoError;
}
