#include "ImageCacheFixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace {

using ImageCacheQuota = ImageCacheTest;

constexpr uint64_t kMB = 1 << 20;

int writeBlob(KXImageCache* cache, int index, int type = 2, qsizetype size = qsizetype(kMB))
{
    return cache->write(QString("blob%1").arg(index), QByteArray(size, char('a' + index % 26)), type, 1, {}, nullptr,
                        kKXImageFormatRAW, "bin");
}

TEST_F(ImageCacheQuota, AFullCacheShrinksBelowItsQuotaAndCountsItsFiles)
{
    const KXSharedPtrCpp<KXImageCache> cache = open(50 * kMB);
    for (int i = 0; i < 80; ++i)
        ASSERT_OK(writeBlob(cache, i));
    ASSERT_EQ(cache->totalSize(), 80 * kMB);
    // Entries of the current second are spared: the quota thread's pass after it prunes.
    EXPECT_TRUE(waitUntil([&] { return cache->totalSize() <= 50 * kMB; }, std::chrono::seconds(8)));
    EXPECT_EQ(cache->totalSize(), bytesOnDisk());
    EXPECT_GT(cache->totalSize(), 45 * kMB) << "it stops once under the quota";
    EXPECT_FALSE(cache->entryExists("blob0", 2, {}, {})) << "the oldest go first";
    EXPECT_TRUE(cache->entryExists("blob79", 2, {}, {}));
}

TEST_F(ImageCacheQuota, VanishedFilesAreNotChasedForEver)
{
    const KXSharedPtrCpp<KXImageCache> cache = open(4 * kMB);
    for (int i = 0; i < 3; ++i)
        ASSERT_OK(writeBlob(cache, i, 3));
    ASSERT_OK(writeBlob(cache, 3, 1)); // a thumbnail, never pruned
    // Two files deleted by hand; the cache is over quota on paper only.
    for (int i = 0; i < 2; ++i) {
        KXQtPath path;
        ASSERT_OK(cache->makePath(QString("blob%1").arg(i), 3, 1, {}, {}, path));
        ASSERT_TRUE(QFile::remove(path.path()));
    }
    ASSERT_OK(writeBlob(cache, 4, 3));
    QThread::sleep(1);
    ASSERT_OK(cache->manageQuota());
    EXPECT_EQ(cache->totalSize(), bytesOnDisk());
    EXPECT_TRUE(cache->entryExists("blob4", 3, {}, {})) << "a live entry is not evicted for a vanished one";
    EXPECT_FALSE(cache->entryExists("blob0", 3, {}, {}));
}

// A total taken down by more than it holds stays at 0: wrapped round, it would count as far over any quota and the
// next pass would evict every entry of the cache.
TEST_F(ImageCacheQuota, ATotalTakenPastZeroEvictsNothing)
{
    const KXSharedPtrCpp<KXImageCache> cache = open(4 * kMB);
    for (int i = 0; i < 2; ++i)
        ASSERT_OK(writeBlob(cache, i, 3));
    cache->decrementTotalSize(cache->totalSize() + 1);
    EXPECT_EQ(cache->totalSize(), 0u);
    const qint64 written = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentSecsSinceEpoch() > written; }));
    ASSERT_OK(cache->manageQuota());
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(cache->entryExists(QString("blob%1").arg(i), 3, {}, {})) << i;
}

// A cache of more than 4 GiB reads its whole total, in bytes and in MiB.
TEST_F(ImageCacheQuota, ATotalPastFourGiBIsReadWhole)
{
    const KXSharedPtrCpp<KXImageCache> cache = open(0);
    const uint64_t before = cache->totalSize();
    for (int i = 0; i < 3; ++i)
        cache->incrementTotalSize(uint64_t(1) << 31);
    EXPECT_EQ(cache->totalSize() - before, uint64_t(3) << 31);
    EXPECT_EQ(cache->totalSizeMB() - (before >> 20), uint64_t(3) << 11);
}

TEST_F(ImageCacheQuota, ThumbnailsAndTheCurrentSecondAreSpared)
{
    const KXSharedPtrCpp<KXImageCache> cache = open(kMB);
    ASSERT_OK(writeBlob(cache, 0, 1));
    ASSERT_OK(writeBlob(cache, 1, 0));
    ASSERT_OK(cache->manageQuota());
    EXPECT_EQ(cache->totalSize(), 2 * kMB) << "types 0 and 1 are not pruned";
    cache->setAlwaysPruneEntries();
    ASSERT_OK(writeBlob(cache, 2, 2, 10));
    QThread::sleep(1);
    ASSERT_OK(writeBlob(cache, 3, 2, 10));
    ASSERT_OK(cache->manageQuota());
    EXPECT_TRUE(cache->entryExists("blob3", 2, {}, {})) << "written this second";
    EXPECT_LE(cache->totalSize(), kMB);
}

// The child's half of the kill test: fills the cache it is pointed at until it is killed.
TEST(ImageCacheKillChild, WriteUntilKilled)
{
    const QByteArray folder = qgetenv("KX_IMAGE_CACHE_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by the kill test";
    KXSharedPtrCpp<KXImageCacheParams> params = KXMakeShared<KXImageCacheParams>();
    params->setLocation(KXQtPath(QString(folder) + "/Files", true));
    params->setDatabaseLocation(KXQtPath(QString(folder) + "/Database.db", true));
    params->setQuota(1ull << 40);
    const KXSharedPtrCpp<KXImageCache> cache = KXAdopt(new KXImageCache(params));
    ASSERT_OK(cache->init());
    for (int i = 0;; ++i) {
        ASSERT_OK(writeBlob(cache, i % 200, 2, 20000 + (i % 7) * 1000));
        if (i == 20) {
            printf("ready\n");
            fflush(stdout);
        }
    }
}

TEST_F(ImageCacheQuota, AKilledCacheRecountsItsTotals)
{
    {
        // A clean session first, so that a stored total exists to go stale.
        const KXSharedPtrCpp<KXImageCache> cache = open(1ull << 40);
        ASSERT_OK(writeBlob(cache, 500, 2, 12345));
    }
    for (int round = 0; round < 3; ++round) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KX_IMAGE_CACHE_CHILD", mFolder.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ImageCacheKillChild.*"});
        ASSERT_TRUE(child.waitForStarted());
        // The child's test framework prints lines of its own first: only "ready" says that the cache is being written.
        bool ready = false;
        ASSERT_TRUE(waitUntil(
            [&] {
                child.waitForReadyRead(50);
                while (!ready && child.canReadLine())
                    ready = child.readLine().trimmed() == "ready";
                return ready;
            },
            std::chrono::seconds(30)));
        QThread::msleep(30 + round * 40);
        child.kill();
        child.waitForFinished();

        const KXSharedPtrCpp<KXImageCache> cache = open(1ull << 40);
        EXPECT_EQ(cache->totalSize(), bytesOnDisk()) << "round " << round;
        EXPECT_EQ(filesOnDisk(), int(cache->entryCount())) << "every file has its record, and no more";
    }
}

} // namespace
