/*
 * Drives the folder watcher controller through registration, the routing of job results to
 * observers, pauses, renames and shutdown. Most tests register with `routedOnly`, which switches
 * the ways of watching off, and then feed in a job by hand with `deliver`. What an observer
 * records is then due to routing alone and can be checked as soon as the call returns. Polling or
 * notifications are turned on only where the outcome depends on them. Each test gets a fresh
 * controller and temporary folder from the fixture, so ids and pause counts start anew.
 */
#include "Tests/Common/KXServices/ExploreService/Sources/WatcherTestSupport.h"

#include <functional>
#include <future>
#include <thread>

namespace {

/// An observer that runs a hook, once, after the first delivery it records.
class ResumeRacingObserver final : public RecordingObserver {
public:
    void newResultsAvailable(const KXExploreDSPathResultList& results,
                             const KXExploreDataSourceResultContext& context) override
    {
        // The base class has released its mutex by the time the hook runs, so a hook that blocks
        // does not keep other threads from using the recorder.
        RecordingObserver::newResultsAvailable(results, context);
        // The hook is emptied before it is called, so a later delivery, even one that the hook
        // itself sets off, does not run it again.
        if (auto hook = std::exchange(onDelivery, nullptr))
            hook();
    }

    std::function<void()> onDelivery;
};

// The folder flag travels inside the path, and it decides whether a registration's filter treats
// the entry as a file or a folder.
KXExploreDSPathResult entry(const QString& path, bool isFolder = false)
{
    KXExploreDSPathResult result;
    result.path = KXQtPath(path, isFolder);
    return result;
}

class WatcherController : public WatcherTest {
protected:
    /// Hands the controller what a listing job of `folder` found, as a data source would.
    void deliver(const KXQtPath& folder, std::vector<KXExploreDSPathResult> found, bool peekFirst = false)
    {
        auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
            KXExploreDataSourceParams::createJobParams(folder, true, false));
        auto results = KXMakeShared<KXExploreDataSourceResults>(params.get(), std::move(found));
        KXExploreDataSourceResultContext context;
        // The calls follow a job's own order, start first, then an optional peek, then the
        // results, and they share one parameter object so that they belong to the same job.
        mWatcher->notifyStart(params.get(), context);
        if (peekFirst)
            mWatcher->peekResults(results.get(), params.get(), context);
        mWatcher->newResultsAvailable(params.get(), nullptr, results.get(), {}, context);
    }
};

} // namespace

TEST_F(WatcherController, RegistrationsTakeIdsInOrderAndTheOldestGoesFirst)
{
    const auto observer = makeObserver();
    t_KXWatchedPathParams rejectsAll = routedOnly(false);
    rejectsAll.mPathFilter.setAreFilesIncluded(false);
    rejectsAll.mPathFilter.setAreFoldersIncluded(false);
    EXPECT_EQ(watch(folder(), observer.get(), rejectsAll), 1);
    // The call takes a number from the same sequence as the registrations, even for a folder that
    // does not exist: the next registration gets 3, not 2.
    mWatcher->fakeDirectoryChangedSignal(folder("missing"));
    EXPECT_EQ(watch(folder(), observer.get(), routedOnly(false)), 3);
    // One reference is the test's own and each of the two registrations holds another. After both
    // are unwatched the count is back to 1.
    EXPECT_EQ(observer->RefCount(), 3);

    std::vector<KXQtPath> paths;
    mWatcher->getWatchedPaths(paths);
    // The list has one element per registration, so a folder registered twice appears twice.
    EXPECT_EQ(paths, (std::vector<KXQtPath> {folder(), folder()}));

    // The older registration, whose filter rejects everything, goes first; so the newer one still delivers.
    EXPECT_OK(mWatcher->unwatchPath(folder(), observer.get()));
    deliver(folder(), {entry(file("a.jpg"))});
    EXPECT_EQ(observer->deliveries(), (std::vector<std::vector<QString>> {{file("a.jpg")}}));
    EXPECT_OK(mWatcher->unwatchPath(folder(), observer.get()));
    EXPECT_EQ(mWatcher->unwatchPath(folder(), observer.get()), kKXErrNotFound);
    EXPECT_EQ(observer->RefCount(), 1);

    // The starting value is neither a valid id nor 0, which shows that a refused registration sets
    // the id to 0 itself.
    int id = -1;
    EXPECT_EQ(mWatcher->watchPath(KXQtPath(), observer.get(), routedOnly(false), false, "test", id), kKXErrBadParam);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(mWatcher->watchPath(folder(), nullptr, routedOnly(false), false, "test", id), kKXErrBadParam);
    EXPECT_EQ(mWatcher->unwatchPath(folder(), nullptr), kKXErrBadParam);
    EXPECT_EQ(mWatcher->unwatchPathAll(KXQtPath()), kKXErrBadParam);
}

TEST_F(WatcherController, UnwatchingAFolderTakesEveryRegistrationAtOrBelowIt)
{
    const auto first = makeObserver();
    const auto second = makeObserver();
    watch(folder("p"), first.get(), routedOnly(false));
    watch(folder("p/q"), second.get(), routedOnly(false));
    // `pq` begins with the text `p` but is a sibling, not a folder below it; `rs` plays the same
    // part for `r` further down.
    watch(folder("pq"), second.get(), routedOnly(false));
    // A registration that no way of watching serves can't be unwatched by a way of watching, so it stays.
    EXPECT_OK(mWatcher->unwatchPathAll(folder("p")));
    std::vector<KXQtPath> paths;
    mWatcher->getWatchedPaths(paths);
    EXPECT_EQ(paths.size(), 3u);

    // With polling on, a way of watching serves these registrations, so `unwatchPathAll` can
    // remove them.
    t_KXWatchedPathParams polled = routedOnly(false);
    polled.mPolled = true;
    polled.mScanEnabled = false;
    const auto third = makeObserver();
    watch(folder("r"), third.get(), polled);
    watch(folder("r/s"), third.get(), polled);
    watch(folder("rs"), third.get(), polled);
    EXPECT_OK(mWatcher->unwatchPathAll(folder("r")));
    paths.clear();
    mWatcher->getWatchedPaths(paths);
    // `r` and `r/s` are gone, while `rs` stays along with the three registrations left over from
    // the first half.
    EXPECT_EQ(paths, (std::vector<KXQtPath> {folder("p"), folder("p/q"), folder("pq"), folder("rs")}));
}

TEST_F(WatcherController, AJobReachesTheObserversOfTheClientsThatWatchItsFolder)
{
    const auto recursiveAbove = makeObserver();
    const auto plainAbove = makeObserver();
    const auto same = makeObserver();
    const auto foldersOnly = makeObserver();
    const auto rejectsAll = makeObserver();
    watch(folder(), recursiveAbove.get(), routedOnly(true));
    // Without recursion a registration covers its own folder only, so a job for `2020` passes it
    // by entirely, start included.
    watch(folder(), plainAbove.get(), routedOnly(false));
    watch(folder("2020"), same.get(), routedOnly(false));
    t_KXWatchedPathParams folders = routedOnly(false);
    folders.mPathFilter.setAreFilesIncluded(false);
    watch(folder("2020"), foldersOnly.get(), folders);
    // The copy already excludes files; excluding folders as well leaves a filter that nothing can
    // pass.
    t_KXWatchedPathParams nothing = folders;
    nothing.mPathFilter.setAreFoldersIncluded(false);
    watch(folder("2020"), rejectsAll.get(), nothing);

    // One file and one folder are found, so the three kinds of filter give different outcomes:
    // both entries, `2020/b` alone, or no call at all.
    deliver(folder("2020"), {entry(file("2020/a.jpg")), entry(file("2020/b"), true)}, true);
    const std::vector<std::vector<QString>> both {{file("2020/a.jpg"), file("2020/b")}};
    EXPECT_EQ(recursiveAbove->deliveries(), both);
    EXPECT_EQ(same->deliveries(), both);
    EXPECT_EQ(same->peeks(), both);
    EXPECT_EQ(foldersOnly->deliveries(), (std::vector<std::vector<QString>> {{file("2020/b")}}));
    EXPECT_TRUE(plainAbove->deliveries().empty());
    EXPECT_EQ(plainAbove->starts(), 0);
    EXPECT_TRUE(rejectsAll->deliveries().empty());
    EXPECT_TRUE(rejectsAll->peeks().empty());
    // The filter applies to results, not to the start: the observer hears that the job began
    // although none of its findings pass.
    EXPECT_EQ(rejectsAll->starts(), 1);

    // A listing that found nothing is handed to nobody.
    deliver(folder("2020"), {});
    EXPECT_EQ(same->deliveries().size(), 1u);
}

TEST_F(WatcherController, APausedObserverGetsWhatWasHeldBackInOneCall)
{
    const auto observer = makeObserver();
    watch(folder(), observer.get(), routedOnly(false));
    // Resuming an observer that was never paused is no error and delivers nothing.
    EXPECT_OK(mWatcher->resumeObserver(observer.get()));
    EXPECT_TRUE(observer->deliveries().empty());

    EXPECT_OK(mWatcher->pauseObserver(observer.get()));
    // Only this job peeks, and the single peek recorded below shows that a pause holds back final
    // results but lets intermediate ones through.
    deliver(folder(), {entry(file("a.jpg"))}, true);
    deliver(folder(), {entry(file("b.jpg")), entry(file("c.jpg"))});
    EXPECT_TRUE(observer->deliveries().empty());
    EXPECT_EQ(observer->peeks().size(), 1u);
    EXPECT_OK(mWatcher->resumeObserver(observer.get()));
    // The two jobs are joined into one delivery, in the order in which they arrived.
    EXPECT_EQ(observer->deliveries(),
              (std::vector<std::vector<QString>> {{file("a.jpg"), file("b.jpg"), file("c.jpg")}}));
    // The first resume emptied what was held back, so a second one has nothing to repeat.
    EXPECT_OK(mWatcher->resumeObserver(observer.get()));
    EXPECT_EQ(observer->deliveries().size(), 1u);

    const auto stranger = makeObserver();
    // An observer without a registration has no record to pause or resume, hence the error.
    EXPECT_EQ(mWatcher->pauseObserver(stranger.get()), kKXErrWatcher);
    EXPECT_EQ(mWatcher->resumeObserver(stranger.get()), kKXErrWatcher);
    // What is held back for an observer goes with its last registration.
    EXPECT_OK(mWatcher->pauseObserver(observer.get()));
    deliver(folder(), {entry(file("d.jpg"))});
    EXPECT_OK(mWatcher->unwatchPath(folder(), observer.get()));
    EXPECT_EQ(mWatcher->resumeObserver(observer.get()), kKXErrWatcher);
    EXPECT_EQ(observer->deliveries().size(), 1u);
}

// Results that arrive while a resume hands over what was held back are delivered, not held back for good: they wait
// for the record that the resume holds, and by then the pause is over.
TEST_F(WatcherController, ResultsThatArriveDuringAResumeAreDelivered)
{
    const auto observer = KXMakeShared<ResumeRacingObserver>();
    watch(folder(), observer.get(), routedOnly(false));
    EXPECT_OK(mWatcher->pauseObserver(observer.get()));
    deliver(folder(), {entry(file("a.jpg"))});
    std::thread arriving;
    // The hook runs inside `resumeObserver`, on this thread, while that call is still handing over
    // `a.jpg`.
    observer->onDelivery = [&] {
        std::promise<void> started;
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        // `done` is moved into the thread because the thread sets it only after the hook has
        // returned and the hook's locals are gone. The lambda is mutable since setting the promise
        // changes the captured copy.
        arriving = std::thread([&, done = std::move(done)]() mutable {
            started.set_value();
            deliver(folder(), {entry(file("b.jpg"))});
            done.set_value();
        });
        // Without this wait the timeout below could pass merely because the thread had not begun
        // to run.
        started.get_future().wait();
        // The new results find the observer paused and wait for its record, which this resume holds.
        EXPECT_EQ(finished.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    };
    EXPECT_OK(mWatcher->resumeObserver(observer.get()));
    // The join has to come after the resume returns. Joining inside the hook would deadlock, as
    // the thread waits for the record that the resume holds.
    arriving.join();
    // `b.jpg` comes as a delivery of its own: it was not added to the batch being handed over.
    EXPECT_EQ(observer->deliveries(), (std::vector<std::vector<QString>> {{file("a.jpg")}, {file("b.jpg")}}));
}

// A job's start, its intermediate results and its end without job parameters reach no observer and no watcher; each
// would otherwise read the missing parameters, the end where it logs the job's watcher.
TEST_F(WatcherController, RefusesWhatItCannotTake)
{
    // The log settings are shared by the whole process, so they are kept here and put back at the
    // end of the test.
    const KXQtLog::LogParams previous = KXExploreParams::logParams();
    // Logging is turned up so that the end of a job gets as far as the place where it would log
    // the job's watcher.
    KXExploreParams::setLogLevel(2, KXQtLog::kLogToFile);
    const LogCapture log;
    const auto observer = makeObserver();
    watch(folder(), observer.get(), routedOnly(true));
    // The same observer is also registered as polled, so the calls meet both a plain routed client
    // and one that a way of watching serves.
    t_KXWatchedPathParams polled = routedOnly(true);
    polled.mPolled = true;
    polled.mScanEnabled = false;
    watch(folder(), observer.get(), polled);
    auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(folder(), true, false));
    auto results = KXMakeShared<KXExploreDataSourceResults>(params.get(),
                                                            std::vector<KXExploreDSPathResult> {entry(file("a.jpg"))});
    KXExploreDataSourceResultContext context;

    struct Row {
        const char* name;
        std::function<void()> call;
    };
    const Row rows[] = {
        {"a job start without parameters", [&] { mWatcher->notifyStart(nullptr, context); }},
        {"intermediate results without parameters", [&] { mWatcher->peekResults(results.get(), nullptr, context); }},
        {"the end of a job without parameters",
         [&] { mWatcher->noMoreResults(params->getJobToken(), kKXExploreDSJobFinished, nullptr); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.call();
        // The recorder's counts add up across the rows, so a call that got through in one row
        // fails the later rows too; the first failing row is the one to look at.
        EXPECT_EQ(observer->starts(), 0);
        EXPECT_TRUE(observer->peeks().empty());
        EXPECT_TRUE(observer->deliveries().empty());
    }
    // The checks above are EXPECTs, which do not end the test, so this line is reached even after
    // a failed row.
    KXExploreParams::setLogLevel(previous.level, previous.flags);
}

TEST_F(WatcherController, PausesNestPerClientAndAGlobalPauseCoversEveryPath)
{
    const auto observer = makeObserver();
    watch(folder("p"), observer.get(), routedOnly(false));
    watch(folder("p/2020"), observer.get(), routedOnly(true));
    const KXQtPath below = folder("p/2020/x");
    EXPECT_FALSE(mWatcher->isPaused(below));
    EXPECT_FALSE(mWatcher->isPaused(folder("elsewhere")));

    // The two pauses add up to 2 although their second arguments differ. The first resume leaves
    // 1, so the path stays paused, and the second brings the count to 0.
    mWatcher->pauseWatchingPath(folder("p"), false);
    mWatcher->pauseWatchingPath(folder("p"), true);
    EXPECT_TRUE(mWatcher->isPaused(below));
    EXPECT_TRUE(mWatcher->isPaused(folder("p")));
    // The pause is passed on to the data sources as well, and it has to be lifted there together
    // with the controller's own.
    EXPECT_TRUE(mSources->isPathPaused(below));
    mWatcher->resumeWatchingPath(folder("p"), false);
    EXPECT_TRUE(mWatcher->isPaused(below));
    mWatcher->resumeWatchingPath(folder("p"), false);
    EXPECT_FALSE(mWatcher->isPaused(below));
    EXPECT_FALSE(mSources->isPathPaused(below));
    // A resume too many keeps the count at 0: one pause pauses again.
    mWatcher->resumeWatchingPath(folder("p"), false);
    mWatcher->pauseWatchingPath(folder("p/2020"), false);
    EXPECT_TRUE(mWatcher->isPaused(below));
    // A pause reaches the clients at and below its folder, not those above it.
    EXPECT_FALSE(mWatcher->isPaused(folder("p")));
    // The path counts return to 0 here, so what follows depends on the global count alone.
    mWatcher->resumeWatchingPath(folder("p/2020"), false);

    mWatcher->pauseAll();
    EXPECT_TRUE(mWatcher->isGlobalPaused());
    // The global pause is not tied to clients: it holds even for a folder that nobody watches.
    EXPECT_TRUE(mWatcher->isPaused(folder("elsewhere")));
    mWatcher->resumeAll(false);
    EXPECT_FALSE(mWatcher->isPaused(below));
    // An unmatched resume leaves the count below 0, and the next pause only brings it back.
    mWatcher->resumeAll(false);
    // The count went from 0 to -1 with the extra resume and comes back to 0 here, which is not
    // paused. The path counts differ in this, since they stop at 0.
    mWatcher->pauseAll();
    EXPECT_FALSE(mWatcher->isGlobalPaused());
    EXPECT_FALSE(mWatcher->isPaused(below));

    // Nobody watches this one, so nothing is paused, cancelled or waited for.
    EXPECT_OK(mWatcher->cancelJobsForPath(folder("elsewhere"), true, true));
    EXPECT_FALSE(mSources->isPathPaused(folder("elsewhere")));
}

TEST_F(WatcherController, ARenameMovesTheClientsAtAndBelowTheOldFolder)
{
    const auto observer = makeObserver();
    watch(folder("a"), observer.get(), routedOnly(false));
    watch(folder("a/x"), observer.get(), routedOnly(false));
    watch(folder("ab"), observer.get(), routedOnly(false));
    // A rename to the same path and one from an empty path must both leave the list as it is.
    mWatcher->renameWatchers(folder("a"), folder("a"));
    mWatcher->renameWatchers(KXQtPath(), folder("b"));
    // The part below the old folder is carried over, so `a/x` becomes `d/b/x`, while `ab` only
    // shares its first letter and stays. None of these folders exists on disk: the rename works on
    // registrations alone.
    mWatcher->renameWatchers(folder("a"), folder("d/b"));
    std::vector<KXQtPath> paths;
    mWatcher->getWatchedPaths(paths);
    EXPECT_EQ(paths, (std::vector<KXQtPath> {folder("d/b"), folder("d/b/x"), folder("ab")}));

    deliver(folder("d/b/x"), {entry(file("d/b/x/1.jpg"))});
    // Results for the old path find no client any more, so only the delivery under the new path is
    // recorded.
    deliver(folder("a/x"), {entry(file("a/x/1.jpg"))});
    EXPECT_EQ(observer->deliveries(), (std::vector<std::vector<QString>> {{file("d/b/x/1.jpg")}}));
    EXPECT_OK(mWatcher->unwatchPath(folder("d/b/x"), observer.get()));
}

TEST_F(WatcherController, AScanOnDemandNeedsAPolledWatcher)
{
    const auto observer = makeObserver();
    // The two errors differ: this one means that no watcher covers the folder, while the later one
    // means that a watcher exists but works by notifications and cannot scan on demand.
    EXPECT_EQ(mWatcher->scanImmediate(folder()), kKXErrWatcher);
    t_KXWatchedPathParams notified = routedOnly(false);
    notified.mNonPolled = true;
    ASSERT_GT(watch(folder(), observer.get(), notified), 0);
    EXPECT_EQ(mWatcher->scanImmediate(folder()), kKXErrNotImplemented);
}

TEST_F(WatcherController, AfterShutdownNothingIsRegisteredOrRouted)
{
    const auto observer = makeObserver();
    watch(folder(), observer.get(), routedOnly(false));
    mWatcher->shutdown();
    // A repeated shutdown must do no harm; the fixture's `TearDown` calls it once more after the
    // test.
    mWatcher->shutdown();
    EXPECT_TRUE(mWatcher->isShuttingDown());
    std::vector<KXQtPath> paths;
    mWatcher->getWatchedPaths(paths);
    EXPECT_TRUE(paths.empty());
    // Shutdown has dropped the registration along with its reference, which leaves only the test's
    // own.
    EXPECT_EQ(observer->RefCount(), 1);

    int id = -1;
    EXPECT_EQ(mWatcher->watchPath(folder(), observer.get(), routedOnly(false), false, "test", id), kKXErrNotReady);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(mWatcher->unwatchPath(folder(), observer.get()), kKXErrNotReady);
    // A job may still report after the shutdown; its results are dropped, not routed.
    deliver(folder(), {entry(file("a.jpg"))});
    EXPECT_TRUE(observer->deliveries().empty());
}

// The controller is made on a thread that runs no event loop, as in a host that has none; a change to a folder that
// is watched through notifications still reaches its observer.
TEST_F(WatcherController, AChangeIsNoticedThoughTheCreatingThreadRunsNoEventLoop)
{
    const auto observer = makeObserver();
    t_KXWatchedPathParams notified = routedOnly(false);
    notified.mNonPolled = true;
    // A failed registration ends the test here, since the wait below would otherwise run its full
    // 30 seconds for nothing.
    ASSERT_GT(watch(folder(), observer.get(), notified), 0);
    // The file is created only after the folder is being watched, so it counts as a change.
    QFile added(file("added.jpg"));
    ASSERT_TRUE(added.open(QIODevice::WriteOnly));
    added.write("x");
    added.close();
    // This thread blocks while it waits, so the change has to be noticed and delivered on another
    // one. The wait looks through all deliveries so far and accepts the path in whichever one it
    // came.
    EXPECT_TRUE(observer->waitToSee(file("added.jpg")));
}
