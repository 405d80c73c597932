/*
 * Starts cataloging jobs one at a time and checks the order in which they run, what becomes of
 * repeated requests and refused files, and how pause, resume and shutdown act on them. The fixture
 * starts the service, builds a cataloger on it and records each key and status that the cataloger
 * reports. A test makes a catalog item, queues its key, starts a job and waits for the report
 * before it looks at the record. Reports may come from another thread, so the record is only
 * reached under its mutex.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreCatalog.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogFiles.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"
#include "Tests/Support/SmallDisk.h"

#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

/// A cataloger whose dispatcher doesn't run: the test starts each job itself.
class StepCataloger : public KXExploreCatalog {
public:
    using KXExploreCatalog::KXExploreCatalog;
    using KXExploreCatalog::schedule;
};

class Cataloger : public ExploreServiceFixture {
protected:
    void SetUp() override
    {
        ExploreServiceFixture::SetUp();
        mCataloger = KXMakeShared<StepCataloger>(service());
        mCataloger->addListener([this](const KXExploreKey& key, int status) {
            const std::lock_guard lock(mMutex);
            mHeard.emplace_back(key, status);
        });
    }
    void TearDown() override
    {
        // The listener holds a bare pointer to this fixture and the cataloger was built on the
        // service, so it is shut down and released while both still exist. The pause test has
        // already shut it down by then, so a second shutdown has to be harmless.
        if (mCataloger)
            mCataloger->shutdown();
        mCataloger.reset();
        ExploreServiceFixture::TearDown();
    }

    /// A photo item of a new JPEG.
    KXExploreKey photo(const QString& name)
    {
        writeJpeg(photosFolder().appended(name).path());
        KXSharedPtrCpp<KXExploreBaseItem> item;
        bool created = false;
        // The folder gets its item before the photo in it. One pointer takes both in turn, so the
        // key returned is that of the photo, made last; with no item at all it is a default key.
        EXPECT_OK(service()->makeFolder(photosFolder(), item.outRef(), created, false));
        EXPECT_OK(service()->makePhoto(photosFolder().appended(name), item.outRef(), created));
        return item ? item->id() : KXExploreKey();
    }
    std::vector<std::pair<KXExploreKey, int>> heard() const
    {
        const std::lock_guard lock(mMutex);
        return mHeard;
    }
    /// Starts the next job and waits until the listeners hear of it.
    bool runNext()
    {
        // Counted before the job starts, since a fast job could report before the wait begins.
        // With two reports so far, the wait ends at the third. If no job starts, the result is
        // false at once, without waiting.
        const size_t before = heard().size();
        return mCataloger->schedule() && waitUntil([&] { return heard().size() > before; });
    }

    KXSharedPtrCpp<StepCataloger> mCataloger;

private:
    mutable std::mutex mMutex;
    std::vector<std::pair<KXExploreKey, int>> mHeard; // Guarded by `mMutex`.
};

TEST_F(Cataloger, TheHighestPriorityStartsFirstAndOfEqualOnesTheLastQueued)
{
    const KXExploreKey a = photo("a.jpg");
    const KXExploreKey b = photo("b.jpg");
    const KXExploreKey c = photo("c.jpg");
    // No job starts while these are queued, so all three compete. The keys b and c tie at 5 and c
    // was queued last, which gives c, b, a.
    ASSERT_OK(mCataloger->queueFile(a, 0, 1));
    ASSERT_OK(mCataloger->queueFile(b, 0, 5));
    ASSERT_OK(mCataloger->queueFile(c, 0, 5));
    for (int job = 0; job < 3; ++job)
        ASSERT_TRUE(runNext());
    EXPECT_FALSE(mCataloger->schedule());
    // Indexing up to 2 is in range, because each of the three runs above was asserted to add a
    // report.
    const auto order = heard();
    EXPECT_EQ(order[0].first, c);
    EXPECT_EQ(order[1].first, b);
    EXPECT_EQ(order[2].first, a);
    for (const auto& [key, status] : order)
        EXPECT_OK(status);
    // The stored metadata shows that the job did its work and didn't just report success.
    EXPECT_TRUE(metadataOf(readItem(service(), a).get()));
}

TEST_F(Cataloger, AKeyIsQueuedOrRunningOnceAtATime)
{
    const KXExploreKey file = photo("once.jpg");
    ASSERT_OK(mCataloger->queueFile(file, 0, 0));
    // The repeat succeeds although it adds no job, even with a higher priority than the pending
    // request has.
    EXPECT_OK(mCataloger->queueFile(file, 0, 3));
    ASSERT_TRUE(runNext());
    EXPECT_FALSE(mCataloger->schedule()) << "the second request was dropped";
    // Once it has finished, the key may come again.
    ASSERT_OK(mCataloger->queueFile(file, 0, 0));
    EXPECT_TRUE(runNext());

    KXExploreKey folder;
    ASSERT_OK(service()->keyFromPath(photosFolder(), folder));
    ASSERT_OK(mCataloger->queueFolder(folder, KXExploreService::kCatalogFolderMetadata, 0));
    // The first folder request hasn't been started, so it is still pending. Unlike a repeated file
    // request, a repeated folder request is answered with an error.
    EXPECT_EQ(mCataloger->queueFolder(folder, KXExploreService::kCatalogFolderMetadata, 0), kKXErrCatalogJobPending);
}

// The file is a device file on a disk that allows none: the system refuses every reader of it, root too. Where no
// such disk can be mounted, a file without rights stands in, which binds where this process has no rights over it.
TEST_F(Cataloger, ARefusedFileIsTriedAFewTimesAndThenGivenUp)
{
    const SmallDisk disk(1 << 20, true);
    // Declared outside the branch that fills it, so that it still exists during the runs below.
    std::optional<WithoutFileRights> unprivileged;
    KXQtPath locked = photosFolder().appended("locked.jpg");
    KXExploreKey file;
    if (disk.made()) {
        locked = KXQtPath(disk.path(), true).appended("locked.jpg");
        ASSERT_EQ(::mknod(QFile::encodeName(locked.path()).constData(), S_IFCHR | 0666, makedev(1, 3)), 0)
            << std::strerror(errno);
        KXSharedPtrCpp<KXExploreBaseItem> item;
        bool created = false;
        ASSERT_OK(service()->makeFolder(KXQtPath(disk.path(), true), item.outRef(), created, false));
        ASSERT_OK(service()->makePhoto(locked, item.outRef(), created));
        file = item->id();
    } else {
        file = photo("locked.jpg");
        // The rights go only after the JPEG is written and its item made, so that the refusal
        // first meets the cataloging job.
        ASSERT_EQ(::chmod(QFile::encodeName(locked.path()).constData(), 0), 0);
        // The pool's threads start from this one, and keep what it may do.
        unprivileged.emplace();
    }
    if (!WithoutFileRights::binds(locked.path()))
        GTEST_SKIP() << "the file's refusal doesn't bind this process";

    ASSERT_OK(mCataloger->queueFile(file, 0, 0));
    // The file is queued once, so every run after the first is a retry that the cataloger queued
    // itself. The bound is inclusive to count the first try too: a limit of 2 would mean three
    // runs.
    for (int run = 0; run <= KXExploreCatalog::kMaxAccessRetries; ++run)
        ASSERT_TRUE(runNext()) << run;
    EXPECT_FALSE(mCataloger->schedule()) << "no retry after the last";
    const auto results = heard();
    ASSERT_EQ(results.size(), size_t(KXExploreCatalog::kMaxAccessRetries + 1));
    for (const auto& [key, status] : results) {
        EXPECT_EQ(key, file);
        EXPECT_TRUE(KXQtPathUtils::isFileAccessError(status)) << status;
    }
    {
        // Being refused says nothing about the file's content, so the item must not be marked as
        // corrupt.
        const auto item = readItem(service(), file);
        EXPECT_EQ(item->corrupt(), 0);
    }
    // Asked anew, it is tried again.
    ASSERT_OK(mCataloger->queueFile(file, 0, 0));
    EXPECT_TRUE(runNext());
}

TEST_F(Cataloger, APauseHoldsJobsAtTheirProgressCheckUntilResumeOrShutdown)
{
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    // This progress object stands in for that of a running job: its callback is the cataloger's
    // own, so the test can make a progress check whenever it likes. The check below passes at
    // once, as nothing is paused yet.
    KXProgressSetCB(progress.get(), &KXExploreCatalog::progress, mCataloger.get());
    ASSERT_OK(KXProgressDoProgress(progress.get(), kKXProgressCmdUpdateStage));

    ASSERT_OK(mCataloger->pause());
    ASSERT_OK(mCataloger->queueFile(photo("held.jpg"), 0, 0));
    EXPECT_FALSE(mCataloger->schedule()) << "nothing starts while paused";

    // The -1 is stored before the thread starts and means that the check hasn't returned. The
    // caller has to keep the atomic alive until it has joined the thread.
    const auto check = [&](std::atomic<int>& result) {
        result = -1;
        return std::thread([&] { result = KXProgressDoProgress(progress.get(), kKXProgressCmdUpdateStage); });
    };
    std::atomic<int> first = 0;
    std::thread held = check(first);
    // Here the wait is meant to time out: after 200 ms the check must still be held.
    EXPECT_FALSE(waitUntil([&] { return first != -1; }, std::chrono::milliseconds(200)));
    ASSERT_OK(mCataloger->resume());
    held.join();
    EXPECT_OK(first);
    // The job queued during the pause was kept, and can start now.
    EXPECT_TRUE(runNext());

    ASSERT_OK(mCataloger->pause());
    std::atomic<int> second = 0;
    std::thread stopped = check(second);
    // Shutdown has to come before the join, as nothing else would release the held check. Whether
    // or not the thread has reached its check by now, the answer must be a cancellation.
    ASSERT_OK(mCataloger->shutdown());
    stopped.join();
    EXPECT_EQ(second, kKXErrCancelled);

    // Once shut down, files are refused and folders ignored.
    EXPECT_EQ(mCataloger->queueFile(photo("late.jpg"), 0, 0), kKXErrNotReady);
    KXExploreKey folder;
    ASSERT_OK(service()->keyFromPath(photosFolder(), folder));
    EXPECT_OK(mCataloger->queueFolder(folder, 0, 0));
    EXPECT_FALSE(mCataloger->schedule());
}

} // namespace
