/*
 * Manages the pixels of a mask, which live in a set of mips backed by CPU memory, textures or
 * both. Pixels arrive as a pixel pair, as a plain image or from the cached item; each route builds
 * new mips and installs them through replaceStackMips. The remaining methods save the pixels,
 * scale them for a render, or move them between texture and memory.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Engine/KXCoreResourceInfo.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXErrors.h"

// Either the controller or the pair can ask for textures. Without a controller, the pair alone
// decides.
bool KXCoreStackMaskBundle::prefersTextures(const KXCorePixelPair* pair) const
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    return (ctrlr && ctrlr->useBasePixelTextures()) || (pair && pair->useTextures());
}

void KXCoreStackMaskBundle::setPixels(KXCorePixelPair* pixels)
{
    if (!pixels) {
        replaceStackMips(nullptr);
        return;
    }
    auto mips = KXMakeShared<KXCoreStackMips>(classID(), prefersTextures(pixels));
    // There is no status to return, so a failed load is logged and the new mips are installed
    // regardless. loadPixels, by contrast, keeps the old mips when loading fails.
    KX_LOGGED(mips->load(pixels));
    replaceStackMips(std::move(mips));
}

int KXCoreStackMaskBundle::loadPixels(__KXImage* image)
{
    const bool textures = prefersTextures();
    auto mips = KXMakeShared<KXCoreStackMips>(classID(), textures);
    auto pair = KXMakeShared<KXCorePixelPair>();
    pair->setCPUPixels(image);
    pair->setUseTextures(textures);
    KX_TRY(mips->load(pair));
    replaceStackMips(std::move(mips));
    // The CPU pixels are the pair's only content until the load is done, so they can be dropped
    // only afterwards.
    if (textures)
        pair->purgeCPUPixels();
    return kKXNoError;
}

int KXCoreStackMaskBundle::takeFeaturePixels(KXCorePixelPair* pair, __KXImage* image)
{
    // The pair wins when both are given, and the image is then ignored.
    if (pair) {
        setPixels(pair);
        return kKXNoError;
    }
    KX_TRY(loadPixels(image));
    return kKXNoError;
}

void KXCoreStackMaskBundle::unloadCachedPixels()
{
    if (usesPixels() && mStackMips)
        setPixels(nullptr);
}

bool KXCoreStackMaskBundle::needsToBuildPixels() const
{
    // Nothing needs building when the mips are present or the cached item exists for this model.
    // Without a controller or a cached item the cache cannot be asked, and the answer is true.
    if (!usesPixels() || mStackMips)
        return false;
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    if (cachedItem() && ctrlr && cachedItem()->exists(ctrlr->modelID()))
        return false;
    return true;
}

int KXCoreStackMaskBundle::saveMipsPixels(const QString& key)
{
    if (!mStackMips || !mStackMips->pixelPair())
        return kKXNoError;
    KXCorePixelPair* pair = mStackMips->pixelPair();
    // Saving reads the CPU pixels, so the download comes before it and the purge after it.
    KX_TRY(pair->downloadPixels());
    KX_TRY(saveCachedItem(key, pair->cpuPixels(), 1.0f));
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    if (ctrlr && ctrlr->useBasePixelTextures())
        pair->purgeCPUPixels();
    return kKXNoError;
}

int KXCoreStackMaskBundle::mipsImageForRender(KXCoreStackCreateImageParams& params, float builtAtScale,
                                              KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    // Success with a null image means that there are no pixels yet, so callers have to test out as
    // well as the status.
    if (!mStackMips)
        return kKXNoError;
    bool changed = false;
    // For pixels built at 0.25 and a render at 0.5, mag is 2. builtAtScale must not be zero.
    const float mag = params.completeScaleFactor() / builtAtScale;
    KX_TRY(mStackMips->imageForMagCopy(params.renderID(), mag, out, changed));
    return kKXNoError;
}

bool KXCoreStackMaskBundle::loadCachedItem(const QString& key)
{
    KXCoreStackCachedItem* item = cachedItem();
    if (key.isEmpty() || !item)
        return false;
    KXCoreStackCachedItemReadParams read;
    read.photoID = key;
    read.threadCount = cacheThreadCount();
    read.textures = prefersTextures();
    KXCorePixelPair* copy = nullptr;
    const int status = item->getCachedPixelPairCopy(read, copy);
    // The pair is adopted before the status is looked at, so that every return below releases it.
    KXSharedPtrCpp<KXCorePixelPair> pair = KXAdopt(copy);
    // A missing entry is an ordinary miss and is not logged, unlike other failures.
    if (status == kKXErrNotFound)
        return false;
    if (KX_LOGGED(status) != kKXNoError || !pair)
        return false;
    auto mips = KXMakeShared<KXCoreStackMips>(classID(), prefersTextures(pair));
    if (KX_LOGGED(mips->load(pair)) != kKXNoError)
        return false;
    replaceStackMips(std::move(mips));
    return true;
}

int KXCoreStackMaskBundle::releaseBasePixelTexturesToMemory()
{
    if (!mStackMips || !mStackMips->isValid())
        return kKXNoError;
    // The order matters: the memory copy must be kept and filled before the textures go, or the
    // pixels would be lost. restoreBasePixelTexturesFromMemory is the way back.
    mStackMips->setKeepCPUPixels(true);
    KX_TRY(mStackMips->ensureMemoryPixelsFromTexture());
    KX_TRY(mStackMips->releaseTexturesIfMemoryBacked());
    return kKXNoError;
}

int KXCoreStackMaskBundle::restoreBasePixelTexturesFromMemory()
{
    if (!mStackMips || !mStackMips->isValid())
        return kKXNoError;
    KX_TRY(mStackMips->restoreTextureFromMemoryPixels());
    return kKXNoError;
}
