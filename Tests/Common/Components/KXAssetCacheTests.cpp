/*
 * Checks an image cache keyed by path through the two things a caller can observe: which lookups
 * succeed, and the reference counts of the images stored. A stored entry holds its own reference
 * until it is replaced, removed, evicted or cleared. Images of 100 bytes a row make the byte limit
 * easy to count, and each successful lookup also renews an entry's age, so the order of the checks
 * decides what is evicted next.
 */
#include "Common/Components/KXAssetCache.h"
#include "Tests/Support/TestSupport.h"

namespace {

/// An 8-bit grey image of `rows` rows of 100 bytes.
KXImagePtr image(int rows)
{
    KXImagePtr made;
    EXPECT_OK(KXImageCreateWithParams2({0, 0, 100, rows}, 8, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceDefault,
                                       made.out()));
    EXPECT_EQ(KXImageGetRowBytes(made.get()) * rows, 100 * rows) << "the sizes below count 100 bytes a row";
    return made;
}

class AssetCache : public testing::Test {
protected:
    bool has(const QString& name)
    {
        // The handles take over the references that a hit gives out and release them on return, so
        // a check leaves the counts as they were. It still makes the entry the most recent one.
        KXImagePtr found;
        KXColorProfilePtr profile;
        return cache->getAssetCopy(0, KXQtPath(name), *found.out(), *profile.out());
    }

    KXSharedPtrCpp<KXAssetCache> cache = KXMakeShared<KXAssetCache>();
};

} // namespace

TEST_F(AssetCache, HandsOutItsOwnReferencesAndLeavesMissesAlone)
{
    const KXImagePtr pixels = image(2);
    const KXColorProfilePtr profile = KXColorProfileCreate();
    cache->setAsset(3, KXQtPath("/a.png"), pixels.get(), profile.get());
    EXPECT_EQ(pixels.get()->RefCount(), 2);

    // Raw pointers show whether a miss writes to its outputs, and let the hit's references be
    // adopted explicitly below.
    __KXImage* found = nullptr;
    __KXColorProfile* foundProfile = nullptr;
    EXPECT_FALSE(cache->getAssetCopy(3, KXQtPath("/b.png"), found, foundProfile));
    EXPECT_EQ(found, nullptr);
    // The path is the key: another kind finds the same entry.
    ASSERT_TRUE(cache->getAssetCopy(9, KXQtPath("/a.png"), found, foundProfile));
    const KXImagePtr adoptedImage = KXAdoptC(found);
    const KXColorProfilePtr adoptedProfile = KXAdoptC(foundProfile);
    EXPECT_EQ(found, pixels.get());
    EXPECT_EQ(foundProfile, profile.get());
    // Three holders: `pixels`, the cache and `adoptedImage`.
    EXPECT_EQ(pixels.get()->RefCount(), 3);

    // A replacement without a profile drops the old image's and profile's references.
    const KXImagePtr second = image(3);
    cache->setAsset(0, KXQtPath("/a.png"), second.get(), nullptr);
    EXPECT_EQ(pixels.get()->RefCount(), 2);
    __KXImage* replaced = nullptr;
    // Starts non-null, so the check below shows that an entry without a profile leaves the
    // caller's pointer alone.
    __KXColorProfile* untouched = profile.get();
    ASSERT_TRUE(cache->getAssetCopy(0, KXQtPath("/a.png"), replaced, untouched));
    const KXImagePtr adoptedReplaced = KXAdoptC(replaced);
    EXPECT_EQ(replaced, second.get());
    EXPECT_EQ(untouched, profile.get());

    EXPECT_TRUE(cache->removeAsset(KXQtPath("/a.png")));
    EXPECT_FALSE(cache->removeAsset(KXQtPath("/a.png")));
    // `second` and `adoptedReplaced` remain; the cache's reference went with the removal.
    EXPECT_EQ(second.get()->RefCount(), 2);
}

TEST_F(AssetCache, EvictsTheLeastRecentlyUsedPastTheLimit)
{
    cache->setCacheLimit(1000);
    const KXImagePtr four = image(4);
    cache->setAsset(0, KXQtPath("/1"), four.get(), nullptr);
    cache->setAsset(0, KXQtPath("/2"), four.get(), nullptr);
    // 800 bytes, and a lookup makes the first the most recent.
    EXPECT_TRUE(has("/1"));
    const KXImagePtr two = image(2);
    cache->setAsset(0, KXQtPath("/3"), two.get(), nullptr);
    // Exactly at the limit: nothing goes.
    EXPECT_TRUE(has("/1") && has("/2") && has("/3"));
    // These two lookups leave "/2" as the oldest. The 200 bytes of "/4" then make 1200, and
    // dropping the 400 of "/2" brings the total to 800.
    EXPECT_TRUE(has("/1"));
    EXPECT_TRUE(has("/3"));

    cache->setAsset(0, KXQtPath("/4"), two.get(), nullptr);
    EXPECT_FALSE(has("/2"));
    EXPECT_TRUE(has("/1") && has("/3") && has("/4"));

    // A lower limit waits for the next store.
    cache->setCacheLimit(100);
    EXPECT_TRUE(has("/1"));
    // 2000 bytes exceed the limit of 100 alone, so the store evicts the older entries and then the
    // new one too.
    const KXImagePtr big = image(20);
    cache->setAsset(0, KXQtPath("/5"), big.get(), nullptr);
    EXPECT_FALSE(has("/1") || has("/3") || has("/4") || has("/5"));
    EXPECT_EQ(big.get()->RefCount(), 1);

    // After a clear only what follows counts.
    cache->setCacheLimit(1000);
    cache->setAsset(0, KXQtPath("/6"), four.get(), nullptr);
    cache->clear();
    cache->setAsset(0, KXQtPath("/7"), four.get(), nullptr);
    cache->setAsset(0, KXQtPath("/8"), four.get(), nullptr);
    EXPECT_TRUE(has("/7") && has("/8"));
    // One reference here and one each for "/7" and "/8". Had the 400 bytes of "/6" still counted,
    // the total of 1200 would have pushed out "/7".
    EXPECT_EQ(four.get()->RefCount(), 3);
}

TEST_F(AssetCache, TheNewestEntryOutlivesEqualTimes)
{
    // Stores within one clock tick must still leave the newest entry for last.
    cache->setCacheLimit(250);
    const KXImagePtr one = image(1);
    for (int i = 0; i < 50; ++i)
        cache->setAsset(0, KXQtPath(QString("/%1").arg(i)), one.get(), nullptr);
    // Two entries of 100 bytes fit in 250, and a third would make 300.
    EXPECT_TRUE(has("/49") && has("/48"));
    EXPECT_FALSE(has("/47"));
}

TEST(AssetCacheShared, IsOneInstance)
{
    EXPECT_EQ(KXAssetCache::sharedInstance(), KXAssetCache::sharedInstance());
    EXPECT_NE(KXAssetCache::sharedInstance(), nullptr);
}
