/*
 * Checks two ways of keeping a stack's images. In memory, a cache holds one entry per render ID
 * with an input, effect, brush and output image, and its resets drop just the images that a change
 * makes stale. On disk, a cached item names pixels in the photo settings cache by a GUID together
 * with a photo ID; saving gives the item its GUID, and reading, scaling, copying and turning go
 * through it. The tests that store pixels share a fixture that opens the cache first, while the
 * archive tests need no store.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

KXSharedPtrCpp<KXCoreImage> makeImage()
{
    KXImagePtr pixels = KXImageMake({0, 0, 4, 4}, 8, 4);
    return KXCoreImage::imageFromKXImage(pixels);
}

/// An entry with all four images.
void fill(KXCoreStackCacheEntry* entry)
{
    // Each call makes a separate image whose temporary owner goes at the end of the statement, so
    // the entry has to hold the reference.
    entry->setInputImage(makeImage().get());
    entry->setEffectImage(makeImage().get());
    entry->setBrushImage(makeImage().get());
    entry->setOutputImage(makeImage().get());
}

} // namespace

TEST(StackCache, MakesOneEntryPerRenderID)
{
    auto cache = KXMakeShared<KXCoreStackCache>();
    EXPECT_EQ(cache->entryWithKey("a"), nullptr);
    KXCoreStackCacheEntry* entry = cache->makeEntry("a");
    EXPECT_EQ(cache->makeEntry("a"), entry);
    // The cache owns the single reference. The pointer from makeEntry() is borrowed and must not
    // be released by the caller.
    EXPECT_EQ(entry->RefCount(), 1);
    EXPECT_EQ(entry->renderID(), "a");
    EXPECT_EQ(cache->count(), 1);
}

TEST(StackCache, ResetsDropOnlyWhatChanged)
{
    auto cache = KXMakeShared<KXCoreStackCache>();
    KXCoreStackCacheEntry* a = cache->makeEntry("a");
    KXCoreStackCacheEntry* b = cache->makeEntry("b");

    fill(a);
    // The output is made from the effect and the brush, so it goes whenever either does. The entry
    // is filled anew before each reset, so that an earlier one cannot account for a missing image.
    cache->resetEffectImage();
    EXPECT_TRUE(a->inputImage() && a->brushImage());
    EXPECT_FALSE(a->effectImage() || a->outputImage());

    fill(a);
    cache->resetBrushImage();
    EXPECT_TRUE(a->inputImage() && a->effectImage());
    EXPECT_FALSE(a->brushImage() || a->outputImage());

    fill(a);
    fill(b);
    // A full reset still keeps the inputs, in every entry.
    cache->reset();
    EXPECT_TRUE(a->inputImage() && b->inputImage());
    EXPECT_FALSE(a->effectImage() || a->brushImage() || a->outputImage());

    fill(a);
    fill(b);
    // Only a reset by key drops the input too, and it leaves the other entries alone.
    EXPECT_EQ(cache->resetKey("a"), kKXNoError);
    EXPECT_FALSE(a->inputImage() || a->effectImage() || a->brushImage() || a->outputImage());
    EXPECT_TRUE(b->inputImage() && b->outputImage());
    EXPECT_EQ(cache->resetKey("unknown"), kKXNoError);
}

TEST(StackCache, SettingTheSameImageKeepsItAlive)
{
    auto entry = KXMakeShared<KXCoreStackCacheEntry>();
    KXSharedPtrCpp<KXCoreImage> image = makeImage();
    entry->setOutputImage(image);
    KXCoreImage* raw = image.get();
    // From here on the entry holds the only reference. A setter that released the old image before
    // retaining the new one would destroy it in the next call.
    image.reset();
    entry->setOutputImage(raw);
    EXPECT_EQ(entry->outputImage(), raw);
    // A count of 1 shows that setting the same image again neither lost nor leaked a reference.
    EXPECT_EQ(raw->RefCount(), 1);
}

TEST(StackCachedItem, ArchivesItsGuidAndOrigin)
{
    KXSharedPtrCpp<KXCoreStackCachedItem> item;
    // A dictionary without a GUID is no error and gives no item, so callers must test the pointer.
    EXPECT_EQ(KXCoreStackCachedItem::create(CFDictionary::make().get(), item.outRef()), kKXNoError);
    EXPECT_FALSE(item);

    auto info = CFDictionary::make({{kKXCoreStackKeyCachePixelsGuid, CFSTR("{0a-1B}")}});
    KXUtilsCFDictionarySetValueKXPoint(info, kKXCoreStackKeyCachePixelsOrigin, {10, 20});
    ASSERT_EQ(KXCoreStackCachedItem::create(info, item.outRef()), kKXNoError);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->cachePixelsGuid(), "{0a-1B}");
    EXPECT_EQ(item->cachePixelsOrigin().x, 10);
    EXPECT_EQ(item->cachePixelsOrigin().y, 20);
    EXPECT_FALSE(item->dirty());

    auto out = CFDictionary::make();
    item->createInfo(out);
    EXPECT_TRUE(CFEqual(out, info));
    // Both keys, the GUID and the origin, are taken out of the dictionary again.
    item->clearInfo(out);
    EXPECT_EQ(out->count(), 0);

    auto empty = KXMakeShared<KXCoreStackCachedItem>();
    empty->createInfo(out);
    EXPECT_EQ(out->count(), 0);
    EXPECT_EQ(empty->remove("photo"), kKXErrNotImplemented);
}

TEST(StackCachedItem, AGuidThatIsNoPlainNameNamesNoPixels)
{
    for (const char* guid : {"../../etc/passwd", "a/b", "", "..", "a b", "x\\y"}) {
        auto info = CFDictionary::make({{kKXCoreStackKeyCachePixelsGuid, CFString::make(guid).get()}});
        KXSharedPtrCpp<KXCoreStackCachedItem> item;
        // Creation succeeds even for a name that is refused, so it is valid() that tells whether
        // the item can name pixels.
        ASSERT_EQ(KXCoreStackCachedItem::create(info, item.outRef()), kKXNoError);
        EXPECT_FALSE(item->valid()) << guid;
    }
    // Braces, hyphens, underscores and single dots are allowed within a name, though a name of
    // just two dots is not.
    EXPECT_TRUE(KXCoreStackCachedItem::isPlainName("{5E3F-aa_1.2}"));
}

namespace {

/// The photo settings cache, opened once in a temporary folder.
class CachedItemStore : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QTemporaryDir deletes its folder when destroyed. As a static it lasts until the program
        // ends, and the cache is opened once even if the suite is set up again.
        static QTemporaryDir folder;
        static const int opened = openPhotoSettingsCacheBelow(folder.filePath("cache"));
        ASSERT_EQ(opened, kKXNoError);
    }
};

KXImagePtr makePixels(_KXRect bounds)
{
    return makeTestPicture(bounds, {.depth = 8, .planes = 4});
}

} // namespace

TEST_F(CachedItemStore, SavesOnlyFullResolutionAndReadsBackAtItsOrigin)
{
    auto item = KXMakeShared<KXCoreStackCachedItem>();
    KXImagePtr pixels = makePixels({10, 20, 16, 12});
    // A save below full scale reports success but stores nothing, so the error code alone does not
    // say that there are pixels.
    EXPECT_EQ(item->save({.photoID = "photo"}, pixels.get(), 0.5f, true), kKXNoError);
    EXPECT_FALSE(item->valid());
    EXPECT_EQ(item->save({.photoID = ""}, pixels.get(), 1.0f, true), kKXNoError);
    EXPECT_FALSE(item->valid());

    ASSERT_EQ(item->save({.photoID = "photo"}, pixels.get(), 1.0f, false), kKXNoError);
    ASSERT_TRUE(item->valid());
    EXPECT_TRUE(item->dirty());
    EXPECT_TRUE(item->exists("photo"));
    const QString guid = item->cachePixelsGuid();
    // With false as its last argument, save() keeps a GUID that the item already has; the next
    // test passes true and gets a new one.
    ASSERT_EQ(item->save({.photoID = "photo"}, pixels.get(), 1.0f, false), kKXNoError);
    EXPECT_EQ(item->cachePixelsGuid(), guid);

    KXSharedPtrC<__KXImage> read;
    ASSERT_EQ(item->getCachedPixelsCopy({.photoID = "photo"}, read.outRef()), kKXNoError);
    // The origin has to come back with the pixels, because it places them on the photo.
    EXPECT_EQ(KXImageGetBounds(read).x, 10);
    EXPECT_EQ(KXImageGetBounds(read).y, 20);
    EXPECT_TRUE(picturesMatch(read, pixels.get()));

    KXSharedPtrC<__KXImage> scaled;
    // 16 by 12 pixels at this scale would be 0.016 by 0.012, so the size is held at one pixel or
    // more.
    ASSERT_EQ(item->createPixelsScaled({.photoID = "photo"}, 0.001f, scaled.outRef()), kKXNoError);
    EXPECT_GE(KXImageGetWidth(scaled), 1);
    EXPECT_GE(KXImageGetHeight(scaled), 1);

    auto missing = KXMakeShared<KXCoreStackCachedItem>();
    // The item gets a GUID with nothing stored under it, which makes it valid but not found.
    missing->makeUniqueNoCopy();
    EXPECT_EQ(missing->getCachedPixelsCopy({.photoID = "photo"}, read.outRef()), kKXErrNotFound);
    EXPECT_EQ(missing->getCachedPixelsCopy({.photoID = ""}, read.outRef()), kKXErrNotFound);
}

TEST_F(CachedItemStore, AFailedStoreKeepsItsNewGuidAndMissesTheCache)
{
    auto item = KXMakeShared<KXCoreStackCachedItem>();
    KXImagePtr pixels = makePixels({0, 0, 8, 8});
    ASSERT_EQ(item->save({.photoID = "photo"}, pixels.get(), 1.0f, false), kKXNoError);
    const QString guid = item->cachePixelsGuid();

    // No image: the store fails, the item names its new GUID, and a read finds nothing there.
    EXPECT_EQ(item->save({.photoID = "photo"}, static_cast<__KXImage*>(nullptr), 1.0f, true), kKXErrNoObject);
    // The item no longer names its first pixels, so the read below cannot fall back on them.
    EXPECT_NE(item->cachePixelsGuid(), guid);
    EXPECT_TRUE(item->dirty());
    KXSharedPtrC<__KXImage> read;
    EXPECT_EQ(item->getCachedPixelsCopy({.photoID = "photo"}, read.outRef()), kKXErrNotFound);
}

TEST_F(CachedItemStore, MakeUniqueCopiesThePixelsUnderANewGuid)
{
    auto item = KXMakeShared<KXCoreStackCachedItem>();
    KXImagePtr pixels = makePixels({0, 0, 8, 8});
    ASSERT_EQ(item->save({.photoID = "from"}, pixels.get(), 1.0f, false), kKXNoError);
    const QString guid = item->cachePixelsGuid();
    ASSERT_EQ(item->makeUnique({.photoID = "from"}, {.photoID = "to"}), kKXNoError);
    EXPECT_NE(item->cachePixelsGuid(), guid);
    // The copy is looked up under the new GUID, so both the GUID and the photo ID have changed.
    EXPECT_TRUE(item->exists("to"));

    // Without pixels to copy the item still takes a new GUID.
    const QString copied = item->cachePixelsGuid();
    // Success does not promise a copy: the item may now name pixels that are not there, as the
    // last check shows.
    ASSERT_EQ(item->makeUnique({.photoID = "elsewhere"}, {.photoID = "to"}), kKXNoError);
    EXPECT_NE(item->cachePixelsGuid(), copied);
    EXPECT_FALSE(item->exists("to"));
}

TEST_F(CachedItemStore, FourQuarterTurnsBringThePixelsBack)
{
    auto item = KXMakeShared<KXCoreStackCachedItem>();
    KXImagePtr pixels = makePixels({0, 0, 12, 8});
    ASSERT_EQ(item->save({.photoID = "turn"}, pixels.get(), 1.0f, false), kKXNoError);
    _KXRectF rect {0, 0, 12, 8};
    for (int turn = 0; turn < 4; ++turn) {
        KXCoreRotateParams params;
        // The turn is set up for the bounds before it, so `rect` has to follow the stored picture:
        // 12 by 8, then 8 by 12, and back to 12 by 8 after four turns.
        params.initialize(kKXCoreRotate90CW, rect);
        ASSERT_EQ(item->rotate({.photoID = "turn"}, params, nullptr), kKXNoError);
        rect = {0, 0, rect.height, rect.width};
    }
    KXSharedPtrC<__KXImage> read;
    ASSERT_EQ(item->getCachedPixelsCopy({.photoID = "turn"}, read.outRef()), kKXNoError);
    EXPECT_TRUE(picturesMatch(read, pixels.get()));
}

TEST(StackCachedItemGroup, KeepsEachGuidOnce)
{
    auto group = KXMakeShared<KXCoreStackCachedItemGroup>();
    group->add(QStringLiteral("b"));
    group->add(QStringLiteral("a"));
    group->add(QStringLiteral("b"));
    EXPECT_EQ(group->count(), 2);
    EXPECT_TRUE(group->find("a"));
    std::list<QString> list;
    group->userRefList(list);
    // The list comes back sorted, although "b" was added first.
    EXPECT_EQ(list, (std::list<QString> {"a", "b"}));
    auto other = KXMakeShared<KXCoreStackCachedItemGroup>();
    other->add(QStringLiteral("c"));
    // Purging keeps the GUIDs that the other group also has. It has neither of these, so nothing
    // remains, and the other group is left as it was.
    group->purgeUnused(*other);
    EXPECT_EQ(group->count(), 0);
    EXPECT_EQ(other->count(), 1);
}
