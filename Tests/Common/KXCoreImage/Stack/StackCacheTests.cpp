/*
 * Tests the image cache keyed by render ID and the archived item that names stored pixels by GUID.
 * The cache tests fill entries with four images, run one kind of reset at a time and look at which
 * images survive. The item tests take a GUID and origin from a dictionary into an item and back,
 * then try saves and reads that must leave no usable pixels. The last test covers a group of GUIDs
 * and purging it against another group.
 */
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Stack/KXCoreStackCache.h"
#include "Common/KXCoreImage/Stack/KXCoreStackCachedItem.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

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
    // Each image is a temporary that ends with its statement, so the entry has to hold its own
    // reference.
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
    // The count of 1 is the cache's own reference. makeEntry hands out a borrowed pointer that the
    // caller must not release.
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
    // The output image goes with the effect image here and with the brush image below, while the
    // input image survives both resets.
    cache->resetEffectImage();
    EXPECT_TRUE(a->inputImage() && a->brushImage());
    EXPECT_FALSE(a->effectImage() || a->outputImage());

    fill(a);
    cache->resetBrushImage();
    EXPECT_TRUE(a->inputImage() && a->effectImage());
    EXPECT_FALSE(a->brushImage() || a->outputImage());

    fill(a);
    fill(b);
    // Without a key the reset reaches both entries but keeps their input images. Only resetKey
    // drops the input too, and just for its own entry.
    cache->reset();
    EXPECT_TRUE(a->inputImage() && b->inputImage());
    EXPECT_FALSE(a->effectImage() || a->brushImage() || a->outputImage());

    fill(a);
    fill(b);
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
    // From here the entry holds the last reference. A setter that released the old image before
    // retaining the new one would destroy it and then store a dangling pointer.
    image.reset();
    entry->setOutputImage(raw);
    EXPECT_EQ(entry->outputImage(), raw);
    EXPECT_EQ(raw->RefCount(), 1);
}

TEST(StackCachedItem, ArchivesItsGuidAndOrigin)
{
    KXSharedPtrCpp<KXCoreStackCachedItem> item;
    // A dictionary without the keys is a success that yields no item, so a caller has to check the
    // pointer as well as the status.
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
    item->clearInfo(out);
    EXPECT_EQ(out->count(), 0);

    auto empty = KXMakeShared<KXCoreStackCachedItem>();
    // An item without a GUID writes nothing at all, not even a zero origin.
    empty->createInfo(out);
    EXPECT_EQ(out->count(), 0);
    EXPECT_EQ(empty->remove("photo"), kKXErrNotImplemented);
}

TEST(StackCachedItem, AGuidThatIsNoPlainNameNamesNoPixels)
{
    // Creation succeeds for each of these names, and valid() is what tells them apart. Separators
    // of both kinds, a space, the empty string and ".." are refused, while the name below shows
    // that braces, hyphens, underscores and a single dot pass.
    for (const char* guid : {"../../etc/passwd", "a/b", "", "..", "a b", "x\\y"}) {
        auto info = CFDictionary::make({{kKXCoreStackKeyCachePixelsGuid, CFString::make(guid).get()}});
        KXSharedPtrCpp<KXCoreStackCachedItem> item;
        ASSERT_EQ(KXCoreStackCachedItem::create(info, item.outRef()), kKXNoError);
        EXPECT_FALSE(item->valid()) << guid;
    }
    EXPECT_TRUE(KXCoreStackCachedItem::isPlainName("{5E3F-aa_1.2}"));
}

TEST(StackCachedItem, SavesOnlyFullResolutionAndKeepsItsGuidWhenAStoreFails)
{
    auto item = KXMakeShared<KXCoreStackCachedItem>();
    KXImagePtr pixels = KXImageMake({5, 6, 4, 4}, 8, 4);
    // A save at scale 0.5, or one with an empty photo ID, is skipped without an error, so the
    // status alone does not tell whether a GUID was assigned.
    EXPECT_EQ(item->save({.photoID = "photo"}, pixels.get(), 0.5f, true), kKXNoError);
    EXPECT_FALSE(item->valid());
    EXPECT_EQ(item->save({.photoID = ""}, pixels.get(), 1.0f, true), kKXNoError);
    EXPECT_FALSE(item->valid());

    // A store that fails leaves no GUID behind that the archive would name.
    const int status = item->save({.photoID = "photo"}, pixels.get(), 1.0f, true);
    // Whether the store works depends on where the test runs, so these checks apply only to a
    // failure. The origin must then still be 0 and not the 5 of the image's rectangle.
    if (status != kKXNoError) {
        EXPECT_FALSE(item->valid());
        EXPECT_FALSE(item->dirty());
        EXPECT_EQ(item->cachePixelsOrigin().x, 0);
    }
    KXSharedPtrC<__KXImage> read;
    auto reader = KXMakeShared<KXCoreStackCachedItem>();
    reader->makeUniqueNoCopy();
    EXPECT_EQ(reader->getCachedPixelsCopy({.photoID = "photo-without-pixels"}, read.outRef()), kKXErrNotFound);
    EXPECT_EQ(reader->getCachedPixelsCopy({.photoID = ""}, read.outRef()), kKXErrNotFound);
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
    // The list comes back sorted and not in the order of adding: b, a, b gives a, b.
    EXPECT_EQ(list, (std::list<QString> {"a", "b"}));
    auto other = KXMakeShared<KXCoreStackCachedItemGroup>();
    other->add(QStringLiteral("c"));
    // Purging keeps only what the other group also holds. {a, b} against {c} leaves nothing, and
    // the other group stays as it was.
    group->purgeUnused(*other);
    EXPECT_EQ(group->count(), 0);
    EXPECT_EQ(other->count(), 1);
}
