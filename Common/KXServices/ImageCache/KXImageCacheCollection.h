#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreItemEnums.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Platform/Core/KXSharedPtr.h"

#include <functional>
#include <vector>

class KXExploreBaseItem;
class KXExploreKey;
class KXExploreService;

/// One cache and the preview sizes it serves (a mask of the preview service's sizes 1, 2 and 4). A plain value built
/// on one thread; the cache it holds may be used from any.
class KXImageCacheItem : public CBaseCore {
public:
    /// Asks the manager for the cache; without one (a failure, or after the manager's shutdown) the item has none.
    KXImageCacheItem(KXImageCacheParams* params, const int& supportedPreviews, bool syncKeysOnly);

    KXImageCache* getCache() const { return mCache.get(); }
    KXImageCacheParams* getCacheParams() const { return mParams.get(); }
    void setSupportedPreviews(const int& previews) { mSupportedPreviews = previews; }
    /// An item of sync keys only serves every size of keys of origin 2 and nothing else.
    bool isPreviewSupported(int previewSize, const KXExploreKey& key) const;

private:
    KXSharedPtrCpp<KXImageCache> mCache;
    KXSharedPtrCpp<KXImageCacheParams> mParams;
    int mSupportedPreviews = 0;
    bool mSyncKeysOnly = false;
};

/// The caches that may hold a photo's previews: the sync cache, the watched cache of cataloged folders and the fast
/// cache of everything else, asked in that order. Built on one thread, then only read.
class KXImageCacheCollection : public CBaseCore {
public:
    KXImageCacheCollection() = default;

    /// With a reference for the caller, or null.
    KXImageCache* cacheForPreviewSizeCopy(int previewSize, const KXExploreKey& key) const;
    /// The result of the last call; a failing call doesn't stop the walk.
    int doForEachCache(const std::function<int(KXImageCache*)>& action) const;
    bool areLocalCachesAvailable() const { return mFastItem || mWatchedItem || mSyncItem; }
    KXImageCacheParams* getFastCacheParams() const { return mFastItem ? mFastItem->getCacheParams() : nullptr; }
    KXImageCacheParams* getWatchedCacheParams() const
    {
        return mWatchedItem ? mWatchedItem->getCacheParams() : nullptr;
    }

    static int policyToPreviewTypes(EKXExploreCatalogPreviewPolicy policy);
    static KXSharedPtrCpp<KXImageCacheCollection> createFastCacheCollection(KXImageCacheParams* params,
                                                                            int supportedPreviews);
    static KXSharedPtrCpp<KXImageCacheCollection> createWatchedCacheCollection(KXImageCacheParams* params,
                                                                               int supportedPreviews);
    /// Chooses the caches from what the catalog says of the photo's folder; any argument may be null.
    static KXSharedPtrCpp<KXImageCacheCollection>
    createCacheCollection(KXExploreService* service, KXImageCacheParams* watchedParams, KXImageCacheParams* fastParams,
                          KXImageCacheParams* syncParams, const KXExploreKey& key, KXExploreBaseItem* item);

protected:
    void addCacheItem(KXImageCacheItem* item);

private:
    std::vector<KXSharedPtrCpp<KXImageCacheItem>> mItems;
    KXImageCacheItem* mFastItem = nullptr; ///< Borrowed from `mItems`, as are the next two.
    KXImageCacheItem* mWatchedItem = nullptr;
    KXImageCacheItem* mSyncItem = nullptr;
};
