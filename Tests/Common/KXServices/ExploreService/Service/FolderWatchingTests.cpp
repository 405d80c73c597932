#include "Common/KXServices/ExploreService/Service/KXExploreCatalogProgress.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreWatcherController.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogFiles.h"
#include "Tests/Common/KXServices/ExploreService/Sources/WatcherTestSupport.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

/// A progress record with a lock of its own, under which its owner calls the watcher back: the record's lock is
/// taken before the watcher's, so the watcher must not ask the record while it holds its own.
class CallingBackProgress final : public IKXExploreScanProgress {
public:
    std::timed_mutex lock;
    std::atomic<bool> asked = false;
    std::atomic<bool> stuck = false;

    void beginCatalogProgress(const KXQtPath&) override {}
    void endCatalogProgressScan(const KXQtPath&) override {}
    bool isAllCatalogWorkCompleteForRootPath(const KXQtPath&, bool) override
    {
        asked = true;
        if (!lock.try_lock_for(std::chrono::seconds(3))) {
            stuck = true;
            return true;
        }
        lock.unlock();
        return true;
    }
};

class FolderWatching : public CatalogFilesFixture {
protected:
    QString file(const QString& name) const { return path(name).path(); }
    bool cataloged(const QString& name) const
    {
        KXExploreKey key;
        return service()->keyFromPath(KXQtPath(file(name)), key) == kKXNoError && key.isValid()
            && readItem(service(), key);
    }
    int watch(const KXQtPath& folder, RecordingObserver* observer, const t_KXWatchedPathParams& params)
    {
        int id = 0;
        EXPECT_OK(service()->dataSourceWatcher()->watchPath(folder, observer, params, true, "test", id));
        return id;
    }
    bool waitForScansToEnd(int id) const
    {
        return waitUntil([&] { return !service()->dataSourceController()->isPathRunning(photosFolder(), id, -1); });
    }
};

} // namespace

TEST_F(FolderWatching, ScansAndNotificationsBringTheCatalogInStepWithTheDisk)
{
    writeJpeg(file("a.jpg"));
    writeJpeg(file("sub/b.jpg"), 1);
    // The catalog holds the folder, as it holds a cataloged root.
    KXExploreService::_ExploreParams explore;
    explore.reconcile = true;
    KXExploreKey root;
    ASSERT_OK(service()->explore(photosFolder(), explore, root, nullptr));
    writeJpeg(file("sub/e.jpg"), 4);
    t_KXWatchedPathParams scanned;
    scanned.mNonPolled = false;
    scanned.mPolled = true;
    scanned.mRecursive = true;
    scanned.mPolledFrequencyInMs = 3'600'000;
    const auto observer = KXMakeShared<RecordingObserver>();
    const int id = watch(photosFolder(), observer.get(), scanned);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitForScansToEnd(id));
    EXPECT_TRUE(cataloged("a.jpg"));
    EXPECT_TRUE(cataloged("sub/b.jpg"));
    EXPECT_TRUE(cataloged("sub/e.jpg"));

    // The observers hear of what the reconciler did: an addition too, though the folders on the way down to the
    // listed one, which the catalog holds, come along with it.
    ASSERT_TRUE(QFile::remove(file("a.jpg")));
    writeJpeg(file("c.jpg"), 2);
    EXPECT_OK(service()->watcherController()->scanImmediate(photosFolder()));
    ASSERT_TRUE(observer->waitToSee(file("c.jpg")));
    ASSERT_TRUE(waitForScansToEnd(id));
    EXPECT_TRUE(cataloged("c.jpg"));
    EXPECT_FALSE(cataloged("a.jpg"));
    const std::set<QString> seen = observer->seen();
    EXPECT_TRUE(seen.count(file("a.jpg")) && seen.count(file("c.jpg")) && seen.count(file("sub/e.jpg")));

    // A change notification lists the changed folder into the catalog as well.
    const auto heard = KXMakeShared<RecordingObserver>();
    ASSERT_GT(watch(photosFolder().appended("sub", true), heard.get(), t_KXWatchedPathParams {}), 0);
    writeJpeg(file("sub/d.jpg"), 3);
    ASSERT_TRUE(heard->waitToSee(file("sub/d.jpg")));
    EXPECT_TRUE(cataloged("sub/d.jpg"));
}

TEST_F(FolderWatching, ATrackedScanWaitsForTheCatalogWorkOfTheLastOne)
{
    writeJpeg(file("sub/b.jpg"));
    KXExploreService::_ExploreParams explore;
    explore.recursive = true;
    explore.reconcile = true;
    KXExploreKey rootKey;
    ASSERT_OK(service()->explore(photosFolder(), explore, rootKey, nullptr));
    const KXQtPath sub = photosFolder().appended("sub", true);
    KXExploreKey subKey;
    ASSERT_OK(service()->keyFromPath(sub, subKey));
    const auto progress = KXMakeShared<KXExploreCatalogProgress>();
    service()->watcherController()->setScannedProgressSource(progress.get());

    t_KXWatchedPathParams tracked;
    tracked.mNonPolled = false;
    tracked.mPolled = true;
    tracked.mRecursive = true;
    tracked.mDoTrackProgress = true;
    tracked.mPolledFrequencyInMs = 3'600'000;
    const auto observer = KXMakeShared<RecordingObserver>();
    const int id = watch(photosFolder(), observer.get(), tracked);
    ASSERT_GT(id, 0);
    // The scan's start and end reach the progress record; with no work left, the root's tracking ends with the scan.
    EXPECT_TRUE(listener().waitFor([&](const KXExploreServiceChange& change) {
        return change.message == kExploreCatalogRootBegin && change.key == rootKey;
    }));
    EXPECT_TRUE(listener().waitFor([&](const KXExploreServiceChange& change) {
        return change.message == kExploreCatalogRootEnd && change.key == rootKey;
    }));
    ASSERT_TRUE(waitForScansToEnd(id));

    // While a folder of the last scan is still being cataloged, the next scan waits.
    progress->beginCatalogProgress(photosFolder());
    progress->addSubfolderProgress(subKey, sub);
    progress->endCatalogProgressScan(photosFolder());
    ASSERT_TRUE(progress->isTracked(rootKey));
    writeJpeg(file("c.jpg"), 2);
    EXPECT_OK(service()->watcherController()->scanImmediate(photosFolder()));
    EXPECT_FALSE(service()->dataSourceController()->isPathRunning(photosFolder(), id, -1));
    EXPECT_FALSE(cataloged("c.jpg"));
    progress->updateSubfolderProgress(subKey, sub, QString(), 100, false);
    EXPECT_TRUE(waitUntil([&] { return cataloged("c.jpg"); }));
    ASSERT_TRUE(observer->waitToSee(file("c.jpg")));
}

TEST_F(FolderWatching, TheRecordIsAskedWhetherTheLastScansWorkIsDoneWithoutTheWatchersLock)
{
    writeJpeg(file("a.jpg"));
    KXExploreService::_ExploreParams explore;
    explore.reconcile = true;
    KXExploreKey root;
    ASSERT_OK(service()->explore(photosFolder(), explore, root, nullptr));
    const auto progress = KXMakeShared<CallingBackProgress>();
    service()->watcherController()->setScannedProgressSource(progress.get());
    std::unique_lock held(progress->lock);

    t_KXWatchedPathParams tracked;
    tracked.mNonPolled = false;
    tracked.mPolled = true;
    tracked.mRecursive = true;
    tracked.mDoTrackProgress = true;
    tracked.mPolledFrequencyInMs = 3'600'000;
    const auto observer = KXMakeShared<RecordingObserver>();
    const int id = watch(photosFolder(), observer.get(), tracked);
    ASSERT_GT(id, 0);
    // The first scan has ended and the next one is scheduled: the watcher's thread waits in the record for its lock,
    // which this thread holds while it asks the watcher for a scan.
    ASSERT_TRUE(waitUntil([&] { return progress->asked.load(); }));
    EXPECT_OK(service()->watcherController()->scanImmediate(photosFolder()));
    held.unlock();
    EXPECT_FALSE(progress->stuck) << "the watcher held its lock while it waited for the record's";
    ASSERT_TRUE(waitForScansToEnd(id));
}
