/*
 * Drives one preview job against a disk cache that has run out of room and follows the failure
 * along each path it is reported on. The photo lies in an ordinary temporary folder, while the
 * cache's files and database lie on a small mounted disk that is filled before the job is queued.
 * The job's done callback records the job's error and its cache status separately; the
 * subscription then records the error delivered to clients, and the entry shows the state it ends
 * in.
 */
#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"
#include "Common/KXServices/PreviewService/KXPreviewResult.h"
#include "Common/KXServices/PreviewService/KXPreviewSubscription.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/System/KXSystemErrors.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QMutex>

// A preview that the disk cache could not keep fails its job: the clients hear the cache's reason, and the job's own
// callback can read it, though the preview was made and is held in memory.

namespace {

TEST(PreviewSvcDisk, AJobWhoseDiskCacheIsFullFailsWithTheCachesReason)
{
    // Declared first, so it is destroyed last: the cache collection with its files and database is
    // released before the disk goes. The size is 4 << 20 = 4194304 bytes.
    SmallDisk disk(4 << 20);
    if (!disk.made())
        GTEST_SKIP() << "mounting a small disk takes root";
    const QTemporaryDir folder;
    const QString photo = folder.filePath("photo.jpg");
    const KXImagePtr picture = makeTestPicture({0, 0, 640, 480}, {.depth = 8, .planes = 3});
    const KXDocPtr doc = KXDocCreateWithImage(picture, nullptr);
    ASSERT_OK(KXImageFormatSaveDoc(doc, KXQtPath(photo).url().get(), kKXImageFormatJPEG));

    KXSharedPtrCpp<KXImageCacheParams> cacheParams = KXMakeShared<KXImageCacheParams>();
    cacheParams->setLocation(KXQtPath(disk.filePath("Files"), true));
    cacheParams->setDatabaseLocation(KXQtPath(disk.filePath("Database.db"), true));
    cacheParams->setImageFormatType(kKXImageFormatTIFF);
    QDir().mkpath(disk.filePath("Files"));
    const KXSharedPtrCpp<KXImageCacheCollection> collection
        = KXImageCacheCollection::createFastCacheCollection(cacheParams, 7);
    // Filled only once the cache folder and the collection are set up, so that the shortage meets
    // the job's write and not the preparation.
    disk.fill(20000);

    KXPreviewSvc service;
    service.initialize(nullptr, {});
    QMutex mutex;
    std::vector<int> heard;
    KXPreviewSubscription subscription = service.subscribeInline(
        "view",
        [&](const KXPreviewResult& result) {
            const QMutexLocker lock(&mutex);
            heard.push_back(result.error());
        },
        kPreviewDeliveryOwnClient);
    const KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>(KXQtPath(photo));
    params->setClient(subscription.clientID());
    params->setPriority(20);
    params->setJobFlags(kKXImageFormatBySize);
    params->setThumbnailHQRequestedSize({320, 320});
    params->setDiskCacheCollection(collection);
    // The done callback reads the cache status, so the write has to be over by then.
    params->setSyncWriteToDiskCache(true);
    std::atomic<int> called = 0;
    std::atomic<int> error = -1;
    std::atomic<int> cached = -1;
    params->setJobDoneCallback([&](KXPreviewSvcRunnable* runnable) {
        error = runnable->getError();
        cached = runnable->diskCacheStatus();
        // Counted last: once the waiting test sees 1, the error and the cache status are already
        // stored.
        ++called;
    });
    // Asked for through the photo's entry, which keeps in memory what the job made.
    const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXAdopt(service.getPreviewCopy(params.get()));
    ASSERT_TRUE(entry && params->queued());
    ASSERT_TRUE(waitUntil([&] { return called.load() == 1; }));
    EXPECT_EQ(error.load(), kKXNoError);
    EXPECT_EQ(cached.load(), kKXSystemErrDiskFull);
    ASSERT_TRUE(waitUntil([&] {
        const QMutexLocker lock(&mutex);
        return !heard.empty();
    }));
    const QMutexLocker lock(&mutex);
    EXPECT_EQ(heard, std::vector<int> {kKXSystemErrDiskFull});
    EXPECT_EQ(entry->getState(), kPreviewEntryFileNotValid);
    service.emptyMemoryCache({}); // as the host's shutdown does
}

} // namespace
