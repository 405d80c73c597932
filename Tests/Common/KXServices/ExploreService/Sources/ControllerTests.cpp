/*
 * Drives a KXExploreDataSourceController with file system sources over temporary folders, checking
 * pauses, waiting, cancellation and the folder list that outlives a shutdown. To start a job, a
 * test asks the controller for a source, builds job parameters for the folder and passes both
 * parameters and an EndClient to getContentsTop. The job then reports to the client, whose mutex
 * and condition variable let the test hold it in mid-listing or wait for its end. The client must
 * be released, before or during the job, for a listing to go on without delay.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceFileSystem.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceJobQueue.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <condition_variable>
#include <future>

namespace {

class EndClient : public IKXExploreDataSourceResultClient {
public:
    // Raises the count and notifies before it blocks, so a test waiting for listings >= 1 wakes
    // while the job is still held here. The wait gives up the mutex, which lets release() and
    // waitFor() take it meanwhile. After 20 seconds the job goes on even without a release, so a
    // failed test cannot hang it for good.
    void newResultsAvailable(KXExploreDataSourceParams*, IKXExploreToolsForResultClient*, KXExploreDataSourceResults*,
                             const std::function<int()>&, KXExploreDataSourceResultContext&) override
    {
        std::unique_lock lock(mutex);
        ++listings;
        changed.notify_all();
        // Holds the job until the test lets it go.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
    }
    // Keeps each reported state instead of the last one, so a job that ended twice would show up
    // as a second element.
    void noMoreResults(const long&, const KXExploreDSJobState& state, KXExploreDataSourceParams*) override
    {
        std::lock_guard lock(mutex);
        states.push_back(state);
        changed.notify_all();
    }
    // The condition runs with the mutex held: it may read listings and states directly, but must
    // not call release() or another method that locks, as std::mutex is not recursive. Returns
    // false if the condition still fails after 20 seconds.
    template <class Condition>
    bool waitFor(const Condition& condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), condition);
    }
    // Nothing sets released back to false, so a release made before the job starts lets all its
    // listings straight through.
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    int listings = 0;
    bool released = false;
    std::vector<KXExploreDSJobState> states;
};

} // namespace

TEST(DataSourceController, PausesNestAndAResumeLetsWaitingJobsGo)
{
    KXExploreParams::globalInstance()->addParamList(KXExploreParams::kMetadataFileExtensions, QStringList {"xmp"});
    QTemporaryDir folder;
    writeFile(folder.path() + "/a/1.jpg", "x");
    auto controller = KXSharedPtrCpp<KXExploreDataSourceController>::adopt(new KXExploreDataSourceController);
    const KXQtPath root(folder.path(), true);
    // An empty path yields no data source, so the result has to be checked for null when the path
    // may be empty.
    EXPECT_EQ(controller->getDataSource(KXQtPath()), nullptr);

    // Pauses of one path are counted. Two marks here need two resumes below: after the first the
    // path is still paused, after the second it is free, and a third finds nothing to undo and
    // returns false.
    EXPECT_TRUE(controller->markPathAsWatchPaused(root));
    EXPECT_TRUE(controller->markPathAsWatchPaused(root));
    // A pause of the root also covers the folders below it, while the root in its pathOnly() form
    // does not count as paused.
    EXPECT_TRUE(controller->isPathPaused(KXQtPath(folder.path() + "/a", true)));
    EXPECT_FALSE(controller->isPathPaused(root.pathOnly()));

    auto client = KXSharedPtrCpp<EndClient>::adopt(new EndClient);
    // Released in advance, so that the pause alone can be what holds the job back.
    client->release();
    auto source = KXSharedPtrCpp<KXExploreDataSourceFileSystem>::adopt(controller->getDataSource(root));
    auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(root, true, true));
    KXExploreDataSourceResults* results = nullptr;
    KXExploreDataSourceContext* context = nullptr;
    ASSERT_EQ(source->getContentsTop(params.get(), {{client.get(), nullptr}}, results, context), kKXNoError);
    auto request = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(context);
    // A job waiting for its folder to be resumed already counts as running, though it has listed
    // nothing.
    EXPECT_TRUE(controller->isPathRunning(root, 0, -1));

    // One resume of two pauses leaves the folder paused; the second sets its job going at once.
    EXPECT_TRUE(controller->markPathAsWatchResumed(root));
    EXPECT_TRUE(controller->isPathPaused(root));
    EXPECT_EQ(client->listings, 0);
    EXPECT_TRUE(controller->markPathAsWatchResumed(root));
    EXPECT_FALSE(controller->markPathAsWatchResumed(root));
    ASSERT_TRUE(client->waitFor([&] { return !client->states.empty(); }));
    EXPECT_EQ(client->states, (std::vector<KXExploreDSJobState> {kKXExploreDSJobFinished}));
    // The final state can reach the client before the controller drops the job, hence a second
    // wait after the one for the state.
    EXPECT_TRUE(client->waitFor([&] { return !controller->isPathRunning(root, 0, -1); }));
    controller->shutdown();
}

TEST(DataSourceController, WaitsForResumeUntilStoppedAndCancelsByToken)
{
    QTemporaryDir folder;
    writeFile(folder.path() + "/b/1.jpg", "x");
    auto controller = KXSharedPtrCpp<KXExploreDataSourceController>::adopt(new KXExploreDataSourceController);
    const KXQtPath root(folder.path(), true);

    // A global pause alone keeps the waiter waiting; the stop function ends the wait.
    controller->globalCrawlPause();
    // The global pause is kept apart from the pauses of single paths: isPathPaused() says no, yet
    // waitForPathToBeWatchResumed() still blocks.
    EXPECT_FALSE(controller->isPathPaused(root));
    std::atomic<bool> stop {false};
    // The future of std::async blocks in its destructor until the lambda returns, so stop must
    // become true before the test ends. It is declared before the waiter because the lambda holds
    // it by reference.
    auto waiter = std::async(std::launch::async,
                             [&] { controller->waitForPathToBeWatchResumed(root, [&] { return stop.load(); }); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    stop = true;
    controller->globalCrawlResume();
    EXPECT_EQ(waiter.wait_for(std::chrono::seconds(20)), std::future_status::ready);

    // A running request is cancelled by its token, and its clients hear so once.
    auto client = KXSharedPtrCpp<EndClient>::adopt(new EndClient);
    auto source = KXSharedPtrCpp<KXExploreDataSourceFileSystem>::adopt(controller->getDataSource(root));
    auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(root, true, true));
    KXExploreDataSourceResults* results = nullptr;
    KXExploreDataSourceContext* context = nullptr;
    ASSERT_EQ(source->getContentsTop(params.get(), {{client.get(), nullptr}}, results, context), kKXNoError);
    auto request = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(context);
    // An early end also satisfies the wait, so a job that fails before listing is reported at once
    // by the next line, with its state, and not after 20 seconds.
    ASSERT_TRUE(client->waitFor([&] { return client->listings >= 1 || !client->states.empty(); }));
    ASSERT_TRUE(client->states.empty()) << client->states[0];
    // No job has the token -1, so this must leave the running request alone.
    controller->cancelJob(-1);
    EXPECT_FALSE(request->isCancelled());
    controller->cancelJob(params->getJobToken());
    // The request shows as cancelled as soon as cancelJob() returns, while the job is still held
    // in the client. Releasing the client only afterwards keeps the job from finishing normally
    // first.
    EXPECT_TRUE(request->isCancelled());
    client->release();
    ASSERT_TRUE(client->waitFor([&] { return !client->states.empty(); }));
    EXPECT_EQ(client->states, (std::vector<KXExploreDSJobState> {kKXExploreDSJobCancelled}));

    // Marked once and not resumed, so the last check shows that shutdown() itself drops the
    // pauses.
    controller->markPathAsWatchPaused(root);
    controller->shutdown();
    EXPECT_FALSE(controller->isPathPaused(root));
}

TEST(DataSourceController, RemembersTheFoldersStillToBeListedAtShutdown)
{
    QTemporaryDir folder;
    writeFile(folder.path() + "/photos/1.jpg", "x");
    LogCapture log;
    // The catalog folder lies beside photos, not in it, so the listing of photos does not meet the
    // catalog's own files.
    QDir().mkpath(folder.path() + "/catalog");
    KXExploreParams* params = KXExploreParams::globalInstance();
    KXQtPath saved;
    // The location belongs to the process-wide parameters. The earlier value is kept here and put
    // back at the end, or the parameter is removed if there was none, so that later tests do not
    // use this temporary folder.
    const bool hadLocation = params->getKXQtPathParam(KXExploreParams::kDatastoreLocation, saved);
    const QVariant location = QVariant::fromValue(KXQtPath(folder.path() + "/catalog", true));
    if (hadLocation)
        params->updateParam(KXExploreParams::kDatastoreLocation, location);
    else
        params->addParam(KXExploreParams::kDatastoreLocation, location);

    // A paused folder's listing waits in the queue when the data sources stop.
    auto controller = KXSharedPtrCpp<KXExploreDataSourceController>::adopt(new KXExploreDataSourceController);
    const KXQtPath photos(folder.path() + "/photos", true);
    ASSERT_TRUE(controller->markPathAsWatchPaused(photos));
    auto client = KXSharedPtrCpp<EndClient>::adopt(new EndClient);
    client->release();
    auto source = KXSharedPtrCpp<KXExploreDataSourceFileSystem>::adopt(controller->getDataSource(photos));
    auto request = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(photos, true, true));
    KXExploreDataSourceResults* results = nullptr;
    KXExploreDataSourceContext* context = nullptr;
    ASSERT_EQ(source->getContentsTop(request.get(), {{client.get(), nullptr}}, results, context), kKXNoError);
    auto running = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(context);
    controller->shutdown();
    EXPECT_EQ(client->listings, 0);

    // The stale entry shows that getLastWatchedFolders() replaces the contents of the vector and
    // does not append: only photos may remain.
    std::vector<KXQtPath> folders {KXQtPath("/stale", true)};
    // A new controller has no memory of the first one's jobs, so what it returns must have been
    // saved by that shutdown.
    auto next = KXSharedPtrCpp<KXExploreDataSourceController>::adopt(new KXExploreDataSourceController);
    next->getLastWatchedFolders(folders);
    EXPECT_EQ(folders, std::vector<KXQtPath> {photos}) << log.text();
    // A controller that listed nothing, such as that of a process which found the catalog in use, leaves it alone.
    next->shutdown();
    next->getLastWatchedFolders(folders);
    EXPECT_EQ(folders, std::vector<KXQtPath> {photos});
    // One whose listings all ended empties it.
    auto third = KXSharedPtrCpp<KXExploreDataSourceController>::adopt(new KXExploreDataSourceController);
    auto done = KXSharedPtrCpp<EndClient>::adopt(new EndClient);
    done->release();
    // The pause was set on the first controller only, so this listing runs without a resume.
    auto thirdSource = KXSharedPtrCpp<KXExploreDataSourceFileSystem>::adopt(third->getDataSource(photos));
    auto listing = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(photos, true, true));
    ASSERT_EQ(thirdSource->getContentsTop(listing.get(), {{done.get(), nullptr}}, results, context), kKXNoError);
    auto finished = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(context);
    ASSERT_TRUE(done->waitFor([&] { return !done->states.empty(); }));
    // Shutting down while the path still ran could save photos again as a folder left to list.
    ASSERT_TRUE(waitUntil([&] { return !third->isPathRunning(photos, 0, -1); }));
    third->shutdown();
    // The controller asked here is an older one, already shut down, so it has to read the saved
    // list afresh to see it emptied.
    next->getLastWatchedFolders(folders);
    EXPECT_TRUE(folders.empty());

    if (hadLocation)
        params->updateParam(KXExploreParams::kDatastoreLocation, QVariant::fromValue(saved));
    else
        params->removeParam(KXExploreParams::kDatastoreLocation);
}
