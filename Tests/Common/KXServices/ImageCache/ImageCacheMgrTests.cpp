/*
 * Tests the manager that hands out caches by location and queues their writes. The cache tests use
 * the process's singleton with a location in the fixture's folder. The queue tests build a manager
 * of their own and pause it before adding anything, so that what they queue stays there to be
 * measured and dropped.
 */
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "ImageCacheFixture.h"
#include "Tests/Support/TestPictures.h"

namespace {

/// A manager of the test's own, beside the process's singleton.
class LocalCacheMgr : public KXImageCacheMgr {
public:
    using KXImageCacheMgr::reduceWriteQueueSize;
};

// Each command has the same key and often the same type, yet the queue keeps them apart: four of
// them count as four.
KXSharedPtrCpp<KXImageCacheWriteCmd> command(__KXImage* image, int type, bool droppable = true)
{
    KXSharedPtrCpp<KXImageCacheWriteCmd> cmd = KXMakeShared<KXImageCacheWriteCmd>();
    cmd->mKey = "queued";
    cmd->mType = type;
    cmd->setImage(image);
    cmd->mDroppable = droppable;
    return cmd;
}

using ImageCacheManager = ImageCacheTest;

TEST_F(ImageCacheManager, OneCacheForEachLocation)
{
    KXImageCacheMgr* manager = KXImageCacheMgr::sharedInstance();
    ASSERT_TRUE(manager);
    KXSharedPtrCpp<KXImageCacheParams> first = makeParams(1000);
    // Same folder and database as the first, with another quota and format, so the location alone
    // can make the two requests meet.
    KXSharedPtrCpp<KXImageCacheParams> second = makeParams(5000);
    second->setImageFormatType(kKXImageFormatTIFF);
    KXSharedPtrCpp<KXImageCache> a;
    KXSharedPtrCpp<KXImageCache> b;
    ASSERT_OK(manager->getCacheCopy(first, a));
    ASSERT_OK(manager->getCacheCopy(second, b));
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(b->params()->quota(), 1000u) << "the second request's parameters are not applied";
    KXSharedPtrCpp<KXImageCacheParams> bad = KXMakeShared<KXImageCacheParams>();
    bad->setLocation(KXQtPath(mFolder.filePath("other"), true));
    KXSharedPtrCpp<KXImageCache> none;
    EXPECT_NE(manager->getCacheCopy(bad, none), 0) << "no database location";
    EXPECT_FALSE(none);
}

TEST_F(ImageCacheManager, QueuedWritesLandAndThePauseHoldsThem)
{
    KXImageCacheMgr* manager = KXImageCacheMgr::sharedInstance();
    KXSharedPtrCpp<KXImageCache> cache;
    ASSERT_OK(manager->getCacheCopy(makeParams().get(), cache));
    const KXImagePtr image = makeTestPicture({0, 0, 48, 32}, {.depth = 8, .planes = 3});
    cache->pause();
    std::atomic<bool> returned = false;
    // scheduleWrite blocks its caller while the cache is paused, so it runs on a second thread; on
    // this one the test would never reach resume().
    std::thread writer([&] {
        EXPECT_OK(cache->scheduleWrite("later", image.get(), 2, 1, kKXColorProfileSRGB, {}, false, {}));
        returned = true;
    });
    QThread::msleep(100);
    EXPECT_FALSE(returned) << "a paused cache holds scheduled writes back";
    cache->resume();
    // The thread uses locals by reference, so it has to end before they do.
    writer.join();
    // A returned scheduleWrite does not mean that the entry is stored, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return cache->entryExists("later", 2, {}, {}); }, std::chrono::seconds(10)));
}

TEST(ImageCacheManagerQueue, DroppingKeepsTheQueueUnderItsLimit)
{
    LocalCacheMgr manager;
    manager.pause();
    const KXImagePtr kb100 = KXImageMake({0, 0, 1024, 100}, 8, 1);
    const KXImagePtr kb200 = KXImageMake({0, 0, 1024, 200}, 8, 1);
    const KXImagePtr kb300 = KXImageMake({0, 0, 1024, 300}, 8, 1);
    // The sizes below rest on rows without padding: 1024 bytes x 100 rows is 100 KiB.
    ASSERT_EQ(KXImageGetRowBytes(kb100), 1024);
    ASSERT_OK(manager.addToWriteQueue(command(kb300, 3).get()));
    ASSERT_OK(manager.addToWriteQueue(command(kb100, 3).get()));
    ASSERT_OK(manager.addToWriteQueue(command(kb200, 3).get()));
    ASSERT_OK(manager.addToWriteQueue(command(kb300, 3, false).get()));
    EXPECT_EQ(manager.writeQueueMemoryKB(), 900u);
    // The queue holds 300 + 100 + 200 + 300 = 900 KiB, exactly the limit.
    manager.setMaxWriteQueueSizeKB(900);
    ASSERT_OK(manager.reduceWriteQueueSize());
    EXPECT_EQ(manager.writeQueueLength(), 4) << "a queue at its limit keeps every write";
    // At least 250 KiB has to go. Neither 100 nor 200 is enough alone, but together they leave
    // 600.
    manager.setMaxWriteQueueSizeKB(650);
    ASSERT_OK(manager.reduceWriteQueueSize());
    EXPECT_EQ(manager.writeQueueMemoryKB(), 600u) << "the 100 and 200 KiB writes go";
    // The limit is a goal, not a guarantee: the call succeeds although 300 KiB remain.
    manager.setMaxWriteQueueSizeKB(10);
    ASSERT_OK(manager.reduceWriteQueueSize());
    EXPECT_EQ(manager.writeQueueMemoryKB(), 300u) << "the write that may not be dropped stays";
}

TEST(ImageCacheManagerQueue, RefusesWhatItCannotTake)
{
    LocalCacheMgr manager;
    manager.pause();
    const struct {
        const char* input;
        std::function<int()> call;
        int expected;
    } rows[] = {
        {"no write command", [&] { return manager.addToWriteQueue(nullptr); }, kKXNoError},
        {"no configuration", [] { return KXImageCacheMgr::loadConfig(nullptr), kKXNoError; }, kKXNoError},
        {"no cache parameters",
         [&] {
             // Any cache handed out turns the result into kKXErrUnexpected, so the row checks the
             // output as well as the status. The cast in the call picks the overload for plain
             // pointers.
             KXImageCache* cache = nullptr;
             const int status = manager.getCacheCopy(static_cast<KXImageCacheParams*>(nullptr), cache);
             return cache ? kKXErrUnexpected : status;
         },
         kKXErrNoObject},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.call(), row.expected) << row.input;
    }
    // The null command was accepted without an error, but it must not take a place in the queue.
    EXPECT_EQ(manager.writeQueueLength(), 0);
}

} // namespace
