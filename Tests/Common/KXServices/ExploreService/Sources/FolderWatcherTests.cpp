#include "Common/KXServices/ExploreService/Sources/IKXExploreScanProgress.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceWatcherImplFilePolled.h"
#include "Tests/Common/KXServices/ExploreService/CatalogLog.h"
#include "Tests/Common/KXServices/ExploreService/Sources/WatcherTestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <future>
#include <thread>

namespace {

class FolderWatchers : public WatcherTest {
protected:
    static t_KXWatchedPathParams notified()
    {
        t_KXWatchedPathParams params;
        params.mReconcile = false;
        return params;
    }
    static t_KXWatchedPathParams polled(bool recursive)
    {
        t_KXWatchedPathParams params;
        params.mNonPolled = false;
        params.mPolled = true;
        params.mReconcile = false;
        params.mRecursive = recursive;
        // Scans come only from registration and from asking, not from the period.
        params.mPolledFrequencyInMs = 3'600'000;
        return params;
    }
    bool waitForScansToEnd(const KXQtPath& path, int clientID)
    {
        return waitUntil([&] { return !mSources->isPathRunning(path, clientID, -1); });
    }
};

} // namespace

TEST_F(FolderWatchers, AChangeOnDiskReachesTheObserversOfTheFolder)
{
    writeFile(file("a.jpg"), "x");
    const auto first = makeObserver();
    const auto second = makeObserver();
    ASSERT_GT(watch(folder(), first.get(), notified(), true), 0);
    ASSERT_TRUE(first->waitToSee(file("a.jpg")));
    ASSERT_GT(watch(folder(), second.get(), notified()), 0);

    writeFile(file("b.jpg"), "x");
    EXPECT_TRUE(first->waitToSee(file("b.jpg")));
    EXPECT_TRUE(second->waitToSee(file("b.jpg")));
    // The folder stays watched while one of its two clients is left.
    EXPECT_OK(mWatcher->unwatchPath(folder(), first.get()));
    writeFile(file("c.jpg"), "x");
    EXPECT_TRUE(second->waitToSee(file("c.jpg")));
    EXPECT_EQ(first->seen().count(file("c.jpg")), 0u);

    // A folder that went is no change to list.
    QDir(folder().path()).mkdir("gone");
    mWatcher->fakeDirectoryChangedSignal(folder("gone"));
    QDir(folder().path()).rmdir("gone");
    writeFile(file("d.jpg"), "x");
    EXPECT_TRUE(second->waitToSee(file("d.jpg")));
}

TEST_F(FolderWatchers, APausedFolderIsListedOnlyAfterItsResume)
{
    const auto observer = makeObserver();
    ASSERT_GT(watch(folder(), observer.get(), notified()), 0);
    mWatcher->pauseWatchingPath(folder(), false);
    writeFile(file("while-paused.jpg"), "x");
    mWatcher->fakeDirectoryChangedSignal(folder());
    EXPECT_TRUE(observer->seen().empty());
    mWatcher->resumeWatchingPath(folder(), true);
    EXPECT_TRUE(observer->waitToSee(file("while-paused.jpg")));
    writeFile(file("after.jpg"), "x");
    EXPECT_TRUE(observer->waitToSee(file("after.jpg")));

    // A polled client stays due while paused, and is scanned once the pause ends.
    const auto scanned = makeObserver();
    writeFile(file("p/one.jpg"), "x");
    const int id = watch(folder("p"), scanned.get(), polled(false));
    ASSERT_GT(id, 0);
    mWatcher->pauseWatchingPath(folder("p"), true);
    EXPECT_OK(mWatcher->scanImmediate(folder("p")));
    EXPECT_FALSE(mSources->isPathRunning(folder("p"), id, -1));
    EXPECT_TRUE(scanned->seen().empty());
    mWatcher->resumeWatchingPath(folder("p"), false);
    EXPECT_TRUE(scanned->waitToSee(file("p/one.jpg")));
}

TEST_F(FolderWatchers, ARecursiveScanListsTheTreeAndPassesLinkCycles)
{
    writeFile(file("a.jpg"), "x");
    writeFile(file("s1/b.jpg"), "x");
    writeFile(file("s1/s2/c.jpg"), "x");
    ASSERT_TRUE(QFile::link(folder().path(), file("s1/s2/loop")));
    ASSERT_TRUE(QFile::link(file("s1"), file("s1/up")));
    const auto observer = makeObserver();
    const int id = watch(folder(), observer.get(), polled(true), true);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(observer->waitToSee(file("s1/s2/c.jpg")));
    ASSERT_TRUE(waitForScansToEnd(folder(), id));
    const std::set<QString> seen = observer->seen();
    EXPECT_TRUE(seen.count(file("a.jpg")) && seen.count(file("s1/b.jpg")) && seen.count(file("s1")));
    for (const QString& path : seen)
        EXPECT_FALSE(path.contains("/loop") || path.contains("/up")) << path.toStdString();

    // A scan on demand finds what came since.
    writeFile(file("s1/new.jpg"), "x");
    EXPECT_OK(mWatcher->scanImmediate(folder("s1")));
    EXPECT_TRUE(observer->waitToSee(file("s1/new.jpg")));
    // A folder is listed by one request at a time, so the next scan waits for the end of this one.
    ASSERT_TRUE(waitForScansToEnd(folder(), id));

    // A plain polled client of the same tree sees its own folder only.
    const auto plain = makeObserver();
    const int plainID = watch(folder("s1"), plain.get(), polled(false), true);
    ASSERT_TRUE(plain->waitToSee(file("s1/new.jpg")));
    ASSERT_TRUE(waitForScansToEnd(folder("s1"), plainID));
    EXPECT_EQ(plain->seen().count(file("s1/s2/c.jpg")), 0u);
}

TEST_F(FolderWatchers, AFolderWithScansDisabledWaitsToBeAskedAndAScanOnceClientIsScannedOncePerAsk)
{
    writeFile(file("a.jpg"), "x");
    const auto observer = makeObserver();
    t_KXWatchedPathParams disabled = polled(false);
    disabled.mScanEnabled = false;
    disabled.mPolledFrequencyInMs = 0;
    const int id = watch(folder(), observer.get(), disabled, true);
    EXPECT_FALSE(mSources->isPathRunning(folder(), id, -1));
    EXPECT_TRUE(observer->deliveries().empty());
    EXPECT_OK(mWatcher->scanImmediate(folder()));
    EXPECT_TRUE(observer->waitToSee(file("a.jpg")));
    // Enabled now, with no period, it is scanned over and over until it goes.
    EXPECT_OK(mWatcher->unwatchPath(folder(), observer.get()));

    writeFile(file("once/a.jpg"), "x");
    const auto once = makeObserver();
    t_KXWatchedPathParams scanOnce = polled(false);
    scanOnce.mScanOnce = true;
    scanOnce.mPolledFrequencyInMs = 0;
    const int onceID = watch(folder("once"), once.get(), scanOnce, true);
    ASSERT_TRUE(once->waitForDeliveries(1));
    ASSERT_TRUE(waitForScansToEnd(folder("once"), onceID));
    writeFile(file("once/b.jpg"), "x");
    EXPECT_OK(mWatcher->scanImmediate(folder("once")));
    EXPECT_TRUE(once->waitToSee(file("once/b.jpg")));
    ASSERT_TRUE(waitForScansToEnd(folder("once"), onceID));
    EXPECT_EQ(once->deliveries().size(), 2u);
}

namespace {

/// A progress record that holds the first scan of one root at its start until the test lets it go, and tells when
/// the scan of another root has ended.
class HeldProgress : public IKXExploreScanProgress {
public:
    explicit HeldProgress(const KXQtPath& held)
        : mHeld(held)
    {
    }
    void beginCatalogProgress(const KXQtPath& rootPath) override
    {
        std::unique_lock lock(mMutex);
        if (!(rootPath == mHeld) || mHolding)
            return;
        mHolding = true;
        mChanged.notify_all();
        mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mReleased; });
    }
    void endCatalogProgressScan(const KXQtPath& rootPath) override
    {
        std::lock_guard lock(mMutex);
        mEnded.insert(rootPath.path());
        mChanged.notify_all();
    }
    bool isAllCatalogWorkCompleteForRootPath(const KXQtPath&, bool) override { return true; }

    bool waitUntilHolding()
    {
        return waitFor([&] { return mHolding; });
    }
    bool waitForEndOf(const KXQtPath& path)
    {
        return waitFor([&] { return mEnded.count(path.path()) > 0; });
    }
    void release()
    {
        std::lock_guard lock(mMutex);
        mReleased = true;
        mChanged.notify_all();
    }

private:
    template <class Condition>
    bool waitFor(const Condition& condition)
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(30), condition);
    }

    const KXQtPath mHeld;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mHolding = false;    // Guarded by `mMutex`.
    bool mReleased = false;   // Guarded by `mMutex`.
    std::set<QString> mEnded; // Guarded by `mMutex`.
};

/// An observer that holds its first delivery, and so the end of the scan that made it, until the test lets it go.
class HoldingObserver : public RecordingObserver {
public:
    void newResultsAvailable(const KXExploreDSPathResultList& results,
                             const KXExploreDataSourceResultContext& context) override
    {
        {
            std::unique_lock lock(mHoldMutex);
            if (!mHeldOnce) {
                mHeldOnce = true;
                mHoldChanged.notify_all();
                mHoldChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mReleased; });
            }
        }
        RecordingObserver::newResultsAvailable(results, context);
    }
    bool waitUntilHolding()
    {
        std::unique_lock lock(mHoldMutex);
        return mHoldChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mHeldOnce; });
    }
    void release()
    {
        std::lock_guard lock(mHoldMutex);
        mReleased = true;
        mHoldChanged.notify_all();
    }

private:
    std::mutex mHoldMutex;
    std::condition_variable mHoldChanged;
    bool mHeldOnce = false; // Guarded by `mHoldMutex`.
    bool mReleased = false; // Guarded by `mHoldMutex`.
};

} // namespace

// A scan-once client asked for a scan while its scan is under way is scanned again, also when the watcher's thread
// has not yet looked at the ask when the running scan's end arrives. Here that thread is held at the start of
// another client's scan from before the ask until the end has been heard.
TEST_F(FolderWatchers, AScanAskedForWhileTheScanOfAScanOnceClientEndsIsNotLost)
{
    writeFile(file("once/a.jpg"), "x");
    writeFile(file("other/a.jpg"), "x");
    const auto progress = KXMakeShared<HeldProgress>(folder("other"));
    mWatcher->setScannedProgressSource(progress.get());
    t_KXWatchedPathParams scanOnce = polled(false);
    scanOnce.mScanOnce = true;
    scanOnce.mDoTrackProgress = true;

    // The first scan of the client runs, and is held in its delivery.
    const auto once = KXMakeShared<HoldingObserver>();
    const auto release = qScopeGuard([&] {
        once->release();
        progress->release();
    });
    ASSERT_GT(watch(folder("once"), once.get(), scanOnce, true), 0);
    ASSERT_TRUE(once->waitUntilHolding());
    // The watcher's thread starts the other client's scan, and is held there.
    const auto other = makeObserver();
    ASSERT_GT(watch(folder("other"), other.get(), scanOnce), 0);
    EXPECT_OK(mWatcher->scanImmediate(folder("other")));
    ASSERT_TRUE(progress->waitUntilHolding());

    writeFile(file("once/b.jpg"), "x");
    EXPECT_OK(mWatcher->scanImmediate(folder("once")));
    once->release();
    ASSERT_TRUE(progress->waitForEndOf(folder("once")));
    progress->release();
    EXPECT_TRUE(once->waitToSee(file("once/b.jpg"))) << "the ask was lost";
    EXPECT_TRUE(other->waitToSee(file("other/a.jpg")));
}

namespace {

/// A progress record whose answer, as a real record's lock may, waits for a caller of the watcher: a scan that ends
/// holds the record's lock and then takes the watcher's state mutex. It tells whether that caller was kept waiting.
class WaitingProgress : public IKXExploreScanProgress {
public:
    explicit WaitingProgress(std::function<void()> caller)
        : mCaller(std::move(caller))
    {
    }
    void beginCatalogProgress(const KXQtPath&) override {}
    void endCatalogProgressScan(const KXQtPath&) override {}
    bool isAllCatalogWorkCompleteForRootPath(const KXQtPath&, bool) override
    {
        if (mAsked.exchange(true))
            return true;
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> called = done->get_future();
        std::thread([caller = mCaller, done] {
            caller();
            done->set_value();
        }).detach();
        mKeptWaiting = called.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
        {
            std::lock_guard lock(mMutex);
            mAnswered = true;
        }
        mChanged.notify_all();
        if (mKeptWaiting)
            called.wait();
        return true;
    }
    bool waitUntilAnswered()
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mAnswered; });
    }
    bool keptWaiting() const { return mKeptWaiting; }

private:
    const std::function<void()> mCaller;
    std::atomic<bool> mAsked = false;
    std::atomic<bool> mKeptWaiting = false;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mAnswered = false; // Guarded by `mMutex`.
};

} // namespace

// The watcher's thread asks the progress record whether a root's work is done without holding its state mutex: a
// record that meanwhile waits for the watcher (the end of a scan takes the two in the other order) would otherwise
// hold both threads for ever.
TEST_F(FolderWatchers, TheProgressRecordIsAskedWithTheWatchersStateFree)
{
    writeFile(file("a.jpg"), "x");
    const auto progress = KXMakeShared<WaitingProgress>([this] { (void)mWatcher->scanImmediate(folder()); });
    mWatcher->setScannedProgressSource(progress.get());
    t_KXWatchedPathParams tracked = polled(false);
    tracked.mDoTrackProgress = true;
    const auto observer = makeObserver();
    ASSERT_GT(watch(folder(), observer.get(), tracked, true), 0);
    ASSERT_TRUE(progress->waitUntilAnswered());
    EXPECT_FALSE(progress->keptWaiting()) << "the record was asked under the watcher's state mutex";
}

// A scan starts its listing under the watcher's state mutex. Here the job queue refuses the scan's folder, which the
// scan of another client holds, so the listing is over before it starts; the watcher must hear of its end without
// waiting on its own mutex.
TEST_F(FolderWatchers, AScanWhoseListingIsOverAtOnceLeavesTheWatcherFree)
{
    writeFile(file("a.jpg"), "x");
    const auto tree = makeObserver();
    ASSERT_TRUE(mSources->markPathAsWatchPaused(folder()));
    ASSERT_GT(watch(folder(), tree.get(), polled(true), true), 0);

    const auto plain = makeObserver();
    std::promise<int> started;
    std::future<int> watched = started.get_future();
    std::thread caller([&] { started.set_value(watch(folder(), plain.get(), polled(false), true)); });
    if (watched.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        caller.detach();
        abandonWatcher();
        FAIL() << "a scan whose listing was refused at once holds the watcher for ever";
    }
    caller.join();
    EXPECT_GT(watched.get(), 0);
    EXPECT_OK(mWatcher->unwatchPath(folder(), plain.get()));

    // The held scan goes on once its folder is let go.
    ASSERT_TRUE(mSources->markPathAsWatchResumed(folder()));
    EXPECT_TRUE(tree->waitToSee(file("a.jpg")));
}

namespace {

/// A polled watcher whose scans the test may begin itself.
class ScannablePolledWatcher : public KXExploreDataSourceWatcherImplFilePolled {
public:
    using KXExploreDataSourceWatcherImplFilePolled::beginScanOfPath;
    using KXExploreDataSourceWatcherImplFilePolled::KXExploreDataSourceWatcherImplFilePolled;
};

} // namespace

// A scan of a client that no registration holds starts nothing and says there is no such path; a client registered
// under another path (as under its name before a rename) starts nothing either, and is an error: it was not found for
// its path.
TEST_F(FolderWatchers, AScanOfAClientNotRegisteredUnderItsPathSaysWhy)
{
    ScannablePolledWatcher watcher(mWatcher.get(), mSources.get(), mWatcher.get(), false);
    t_KXWatchedPathParams params = polled(false);
    params.mScanEnabled = false;
    const auto observer = makeObserver();
    const auto moved = KXMakeShared<IKXExploreWatchPathClient>(params, observer.get(), folder("old"), "moved", 1);
    ASSERT_OK(watcher.watchPath(moved.get(), false));
    moved->setPath(folder("new"));
    const auto stranger = KXMakeShared<IKXExploreWatchPathClient>(params, observer.get(), folder("old"), "stranger", 2);
    const auto restore = qScopeGuard([&] { moved->setPath(folder("old")); });

    const std::string noSuchPath = "KXExploreDataSourceWatcherImplFilePolled::beginScanOfPath. No such path : ";
    const std::string notFound = "Client was not found for path : ";
    const struct {
        const char* client;
        IKXExploreWatchPathClient* registration;
        int level;
        std::string line;
        std::string other;
    } rows[] = {
        {"registered under another path", moved.get(), 0, notFound + folder("new").path().toStdString(), noSuchPath},
        {"not registered, of a watched path", stranger.get(), 1,
         noSuchPath + folder("old").path().toStdString() + " Client: stranger", notFound},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.client);
        for (int level = 0; level <= row.level; ++level) {
            const CatalogLog log(level);
            watcher.beginScanOfPath(row.registration, {});
            const std::string text = log.text();
            EXPECT_EQ(text.find(row.line) != std::string::npos, level == row.level) << text;
            EXPECT_EQ(text.find(row.other), std::string::npos) << text;
        }
        EXPECT_FALSE(mSources->isPathRunning(row.registration->path(), row.registration->id(), -1));
    }
}

TEST_F(FolderWatchers, ARenamedFolderIsWatchedUnderItsNewName)
{
    writeFile(file("old/a.jpg"), "x");
    const auto observer = makeObserver();
    const auto scanned = makeObserver();
    ASSERT_GT(watch(folder("old"), scanned.get(), polled(true)), 0);
    ASSERT_GT(watch(folder("old"), observer.get(), notified()), 0);
    ASSERT_TRUE(QDir(folder().path()).rename("old", "new"));
    mWatcher->renameWatchers(folder("old"), folder("new"));

    writeFile(file("new/b.jpg"), "x");
    EXPECT_TRUE(observer->waitToSee(file("new/b.jpg")));
    // The polled client is scanned; the notified one can't be, and says so.
    EXPECT_EQ(mWatcher->scanImmediate(folder("new")), kKXErrNotImplemented);
    EXPECT_TRUE(scanned->waitToSee(file("new/a.jpg")));
    EXPECT_EQ(mWatcher->scanImmediate(folder("old")), kKXErrWatcher);
}

TEST_F(FolderWatchers, AnUnwatchedPolledClientLeavesItsWatcherThoughAnotherWatchesTheFolder)
{
    const auto first = makeObserver();
    const auto second = makeObserver();
    ASSERT_GT(watch(folder(), first.get(), polled(false)), 0);
    ASSERT_GT(watch(folder(), second.get(), polled(false)), 0);
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_OK(mWatcher->unwatchPath(folder(), first.get()));
    // The watcher's thread may hold the client for a moment while it looks at what is scheduled.
    EXPECT_TRUE(waitUntil([&] { return first->RefCount() == 1; }));
    EXPECT_EQ(second->RefCount(), 2);
}

TEST_F(FolderWatchers, ShutdownStopsTheScansThatRun)
{
    for (int i = 0; i < 300; ++i)
        writeFile(file(QString("f%1/g%2/%3.jpg").arg(i % 30).arg(i % 7).arg(i)), "x");
    const auto observer = makeObserver();
    const auto notifiedToo = makeObserver();
    ASSERT_GT(watch(folder(), observer.get(), polled(true), true), 0);
    ASSERT_GT(watch(folder(), notifiedToo.get(), notified(), true), 0);
    ASSERT_TRUE(observer->waitForDeliveries(1));

    mWatcher->shutdown();
    mSources->shutdown();
    const size_t delivered = observer->deliveries().size();
    writeFile(file("after.jpg"), "x");
    int id = -1;
    EXPECT_EQ(mWatcher->watchPath(folder(), observer.get(), polled(true), true, "test", id), kKXErrNotReady);
    EXPECT_EQ(observer->deliveries().size(), delivered);
    // Nothing holds the observers any more: no registration, no scan, no queued change.
    EXPECT_TRUE(waitUntil([&] { return observer->RefCount() == 1 && notifiedToo->RefCount() == 1; }));
}
