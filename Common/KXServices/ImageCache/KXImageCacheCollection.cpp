/*
 * Decides which disk caches may hold a photo's previews and finds the one to ask for a given
 * preview size. The factory functions build an ordered list of items, each joining a cache
 * obtained from the shared manager to a mask of sizes. A lookup walks that list in the order of
 * adding and stops at the first item that accepts the size and key, so the order in which a
 * factory adds items is their priority. For a cataloged folder the sizes are split between the
 * watched and the fast item by complementary masks.
 */
#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "Platform/Core/KXErrors.h"

namespace {

// The union of the three size bits: 1 | 2 | 4.
constexpr int kAllPreviewSizes = 7;

} // namespace

KXImageCacheItem::KXImageCacheItem(KXImageCacheParams* params, const int& supportedPreviews, bool syncKeysOnly)
    : mParams(KXRetain(params))
    , mSupportedPreviews(supportedPreviews)
    , mSyncKeysOnly(syncKeysOnly)
{
    // A constructor has no status to return, so a failure is only logged and the item is still
    // made; whoever calls `getCache` must allow for null.
    if (KXImageCacheMgr* manager = KXImageCacheMgr::sharedInstance())
        KX_LOGGED(manager->getCacheCopy(params, mCache));
}

bool KXImageCacheItem::isPreviewSupported(int previewSize, const KXExploreKey& key) const
{
    // The size mask plays no part for such an item; the key's origin alone decides.
    if (mSyncKeysOnly)
        return key.origin() == KXExploreKey::kOriginCloudConnect;
    // One shared bit is enough. With a mask of 3, size 2 is served (3 & 2 = 2) and size 4 is not
    // (3 & 4 = 0).
    return (mSupportedPreviews & previewSize) != 0;
}

KXImageCache* KXImageCacheCollection::cacheForPreviewSizeCopy(int previewSize, const KXExploreKey& key) const
{
    for (const KXSharedPtrCpp<KXImageCacheItem>& item : mItems) {
        if (!item->isPreviewSupported(previewSize, key))
            continue;
        // The first item that matches ends the walk even when it has no cache: the caller then
        // gets null, and later items are not tried.
        KXImageCache* cache = item->getCache();
        if (cache)
            cache->AddRef();
        return cache;
    }
    return nullptr;
}

int KXImageCacheCollection::doForEachCache(const std::function<int(KXImageCache*)>& action) const
{
    KX_REQUIRE(action, kKXErrBadParam);
    int status = kKXNoError;
    // An item without a cache passes null to the action, and an empty list gives `kKXNoError`.
    for (const KXSharedPtrCpp<KXImageCacheItem>& item : mItems)
        status = action(item->getCache());
    return status;
}

void KXImageCacheCollection::addCacheItem(KXImageCacheItem* item)
{
    if (item)
        mItems.push_back(KXRetain(item));
}

int KXImageCacheCollection::policyToPreviewTypes(EKXExploreCatalogPreviewPolicy policy)
{
    // The result is a mask of sizes: policy 1 gives size 1 alone, policy 2 gives 1 | 2 = 3, and
    // any other value gives all three.
    switch (int(policy)) {
    case 1: return 1;
    case 2: return 3;
    default: return kAllPreviewSizes;
    }
}

KXSharedPtrCpp<KXImageCacheCollection> KXImageCacheCollection::createFastCacheCollection(KXImageCacheParams* params,
                                                                                         int supportedPreviews)
{
    KXSharedPtrCpp<KXImageCacheCollection> collection = KXMakeShared<KXImageCacheCollection>();
    const KXSharedPtrCpp<KXImageCacheItem> item = KXMakeShared<KXImageCacheItem>(params, supportedPreviews, false);
    collection->addCacheItem(item);
    // A bare pointer is enough here, because the reference taken by `addCacheItem` outlives the
    // local one.
    collection->mFastItem = item;
    return collection;
}

KXSharedPtrCpp<KXImageCacheCollection> KXImageCacheCollection::createWatchedCacheCollection(KXImageCacheParams* params,
                                                                                            int supportedPreviews)
{
    KXSharedPtrCpp<KXImageCacheCollection> collection = KXMakeShared<KXImageCacheCollection>();
    const KXSharedPtrCpp<KXImageCacheItem> item = KXMakeShared<KXImageCacheItem>(params, supportedPreviews, false);
    collection->addCacheItem(item);
    collection->mWatchedItem = item;
    return collection;
}

KXSharedPtrCpp<KXImageCacheCollection>
KXImageCacheCollection::createCacheCollection(KXExploreService* service, KXImageCacheParams* watchedParams,
                                              KXImageCacheParams* fastParams, KXImageCacheParams* syncParams,
                                              const KXExploreKey& key, KXExploreBaseItem* given)
{
    // These defaults stand when there is no service, the item can't be read or it has no valid
    // parent: no watched cache, and a fast cache for every size, as ~0 has all bits set.
    int mask = 0;
    bool cataloged = false;
    bool wantFast = true;
    if (service) {
        KXSharedPtrCpp<KXExploreBaseItem> item = KXRetain(given);
        if (!item) {
            KXExploreBaseItem* read = nullptr;
            if (service->readCopy(key, 0, read) == kKXNoError)
                item = KXAdopt(read);
        }
        if (item && item->parent().isValid()) {
            const bool sync = item->isCloudConnectObject();
            // Set before the parent is read, so a sync photo gets no fast cache even when that
            // read fails.
            wantFast = !sync;
            KXExploreBaseItem* read = nullptr;
            if (service->readCopy(item->parent(), kExploreReadNoServer, read) == kKXNoError && read) {
                const KXSharedPtrCpp<KXExploreBaseItem> parent = KXAdopt(read);
                if (sync) {
                    mask = kAllPreviewSizes;
                } else if (const auto* folder = dynamic_cast<const KXExploreFolder*>(parent.get())) {
                    // A parent of another class leaves `cataloged` false, and the photo is treated
                    // as one outside the catalog.
                    cataloged = folder->catalog();
                    if (cataloged)
                        mask = policyToPreviewTypes(folder->userPreviewSizePolicy());
                }
            }
        }
    }
    KXSharedPtrCpp<KXImageCacheCollection> collection = KXMakeShared<KXImageCacheCollection>();
    // Added first and for any photo, since the item itself turns away keys of other origins and
    // the lookup goes on to the next one.
    if (syncParams) {
        const KXSharedPtrCpp<KXImageCacheItem> item = KXMakeShared<KXImageCacheItem>(syncParams, mask, true);
        collection->addCacheItem(item);
        collection->mSyncItem = item;
    }
    if (cataloged && watchedParams) {
        const KXSharedPtrCpp<KXImageCacheItem> item = KXMakeShared<KXImageCacheItem>(watchedParams, mask, false);
        collection->addCacheItem(item);
        collection->mWatchedItem = item;
    }
    if (wantFast && fastParams) {
        // Takes the sizes that the watched item leaves. With policy 2 the mask is 3: sizes 1 and 2
        // go to the watched cache, and size 4 passes only ~3.
        const KXSharedPtrCpp<KXImageCacheItem> item = KXMakeShared<KXImageCacheItem>(fastParams, ~mask, false);
        collection->addCacheItem(item);
        collection->mFastItem = item;
    }
    return collection;
}
