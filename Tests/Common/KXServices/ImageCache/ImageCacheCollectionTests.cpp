/*
 * Checks which preview types a policy number yields and which cache of a collection serves a given
 * key. The second test hands the collection two parameter objects with separate folders and
 * databases. It then recognises each cache it gets back by the location in its parameters.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"
#include "ImageCacheFixture.h"

namespace {

using ImageCacheCollection = ImageCacheTest;

TEST(ImageCacheCollectionPolicy, PreviewTypesOfEachPolicy)
{
    EXPECT_EQ(KXImageCacheCollection::policyToPreviewTypes(EKXExploreCatalogPreviewPolicy(1)), 1);
    EXPECT_EQ(KXImageCacheCollection::policyToPreviewTypes(EKXExploreCatalogPreviewPolicy(2)), 3);
    // Values on either side of 1 and 2 fall back to 7 rather than failing.
    for (int other : {0, 3, 9})
        EXPECT_EQ(KXImageCacheCollection::policyToPreviewTypes(EKXExploreCatalogPreviewPolicy(other)), 7);
}

TEST_F(ImageCacheCollection, SyncKeysGoToTheSyncCacheAndTheRestToTheFastOne)
{
    KXSharedPtrCpp<KXImageCacheParams> fast = makeParams();
    KXSharedPtrCpp<KXImageCacheParams> sync = KXMakeShared<KXImageCacheParams>();
    sync->setLocation(KXQtPath(mFolder.filePath("Sync"), true));
    sync->setDatabaseLocation(KXQtPath(mFolder.filePath("Sync.db"), true));
    const KXSharedPtrCpp<KXImageCacheCollection> collection
        = KXImageCacheCollection::createCacheCollection(nullptr, nullptr, fast, sync, {}, nullptr);
    ASSERT_TRUE(collection->areLocalCachesAvailable());
    const KXExploreKey cloud(std::string("guid"), KXExploreKey::kOriginCloudConnect);
    const KXExploreKey local(std::string("photo"), KXExploreKey::kOriginExploreService);
    // The call hands over a reference that KXAdopt takes charge of, so the caller must not drop
    // it.
    const KXSharedPtrCpp<KXImageCache> forCloud = KXAdopt(collection->cacheForPreviewSizeCopy(0, cloud));
    const KXSharedPtrCpp<KXImageCache> forLocal = KXAdopt(collection->cacheForPreviewSizeCopy(4, local));
    ASSERT_TRUE(forCloud && forLocal);
    EXPECT_EQ(forCloud->params()->location(), sync->location());
    EXPECT_EQ(forLocal->params()->location(), fast->location());
    EXPECT_EQ(collection->getFastCacheParams(), fast.get());
    EXPECT_EQ(collection->getWatchedCacheParams(), nullptr);
    int visited = 0;
    // The callback answers 0 for a cache and 1 for null, so a null visit would fail the status
    // check. The missing watched cache is therefore skipped.
    EXPECT_OK(collection->doForEachCache([&](KXImageCache* cache) { return cache ? ++visited, 0 : 1; }));
    EXPECT_EQ(visited, 2);
    EXPECT_EQ(collection->doForEachCache({}), kKXErrBadParam);
}

} // namespace
