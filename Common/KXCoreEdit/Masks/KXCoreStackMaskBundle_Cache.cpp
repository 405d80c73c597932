/*
 * Moves mask pixels between the mips and the photo settings cache, and reports which cache entries
 * belong to a mask. Loading builds new mips and swaps them in only when they are complete. Purging
 * and path lookup share one route: they ask resourceInfo to record the entries in a temporary
 * object and then read back the one filed under the class ID.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Engine/KXCoreResourceInfo.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Platform/Core/KXErrors.h"

// The entries of the photo settings cache that a mask keeps under a model ID and a key of its own (global AI model
// results, such as the subject mask's), beside the node's cached item.

bool KXCoreStackMaskBundle::loadCachedItemGlobal(const QString& modelID, const QString& key)
{
    // An empty ID or key cannot name an entry, so it counts as a miss here and as nothing to do
    // when saving.
    if (modelID.isEmpty() || key.isEmpty())
        return false;
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KXPhotoSettingsCacheReadParams read;
    read.photoID = modelID;
    read.settingsKey = key;
    read.threadCount = ctrlr->maxCPUs();
    KXImagePtr image;
    // A missing entry is no failure: the mask is built anew.
    if (const int status = KXPhotoSettingsCacheMgr::sharedInstance()->getImageCopy(read, image); status != kKXNoError) {
        if (status != kKXErrNotFound)
            KX_LOGGED(status);
        return false;
    }
    if (!image)
        return false;
    // The new mips are filled before they replace the current ones, so each return of false leaves
    // the mask's present pixels in place.
    auto mips = KXMakeShared<KXCoreStackMips>(classID(), prefersTextures());
    if (KX_LOGGED(mips->load(image.get())) != kKXNoError)
        return false;
    replaceStackMips(std::move(mips));
    return true;
}

int KXCoreStackMaskBundle::saveCachedItemGlobal(const QString& modelID, const QString& key, __KXImage* image,
                                                float scale)
{
    // Only full-scale images are stored. A call with a scale of 0.5 writes nothing and still
    // reports success, so the status does not tell whether an entry exists.
    if (modelID.isEmpty() || key.isEmpty() || scale != 1.0f)
        return kKXNoError;
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KXPhotoSettingsCacheWriteParams write;
    write.photoID = modelID;
    write.settingsKey = key;
    write.threadCount = ctrlr->maxCPUs();
    KX_TRY(KXPhotoSettingsCacheMgr::sharedInstance()->putImage(write, image));
    return kKXNoError;
}

int KXCoreStackMaskBundle::saveCachedItemGlobal(const QString& modelID, const QString& key, KXCorePixelPair* pair,
                                                float scale)
{
    KX_REQUIRE(pair, kKXErrBadData);
    // Remembers whether the CPU copy was made just for this save. Only then is it purged below;
    // pixels that were already in memory stay for their other users.
    const bool downloaded = !pair->cpuPixels();
    if (downloaded)
        KX_TRY(pair->downloadPixels());
    KX_TRY(saveCachedItemGlobal(modelID, key, pair->cpuPixels(), scale));
    if (downloaded)
        pair->purgeCPUPixels();
    return kKXNoError;
}

int KXCoreStackMaskBundle::purgeCachedItem()
{
    KXCoreResourceInfo info;
    // Recording has to be switched on first, because addCachedResources and overrides such as the
    // subject mask's add nothing without it.
    info.setRecordCacheImageLocations(true);
    resourceInfo(info);
    QString modelID, key;
    // A mask with no recorded entry has nothing to purge, which is not an error.
    if (!info.cachedResourceItem(classID(), modelID, key))
        return kKXNoError;
    return KX_LOGGED(KXPhotoSettingsCacheMgr::sharedInstance()->purgeItem(modelID, key));
}

bool KXCoreStackMaskBundle::resourcePath(KXQtPath& path) const
{
    KXCoreResourceInfo info;
    info.setRecordCacheImageLocations(true);
    resourceInfo(info);
    return info.cachedResourcePath(classID(), path);
}

void KXCoreStackMaskBundle::addCachedResources(KXCoreResourceInfo& info) const
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KXCoreStackCachedItem* item = cachedItem();
    // The key comes from the cached item, so an item that is missing or not valid has nothing to
    // report.
    if (!info.recordCachedImageLocations() || !ctrlr || !item || !item->valid())
        return;
    info.addCachedResourceItem(classID(), ctrlr->modelID(), item->cachePixelsGuid());
    KXQtPath path;
    if (KXPhotoSettingsCacheMgr::sharedInstance()->path(ctrlr->modelID(), item->cachePixelsGuid(), path))
        info.addCachedResourcePath(classID(), path);
}
