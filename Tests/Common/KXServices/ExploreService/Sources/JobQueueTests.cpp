/*
 * Runs listings and hand-made jobs through the job queue and checks which end a request's client
 * hears, in which order waiting jobs leave, and how many references are left on them. A job enters
 * through the data source or through makeJob and queueJob; what it finds and how its request ended
 * come back to a GatheringClient, while the test thread blocks in waitForEnd. The client's list of
 * states is both the signal and the record, so a test that waits for a second end clears it first.
 * Tests that need jobs to wait set a pause flag before queueing, then clear the flag and call
 * resumeWaitingJobs, in that order.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceFileSystem.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceJobQueue.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/TestSupport.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <condition_variable>
#include <map>
#include <set>
#include <thread>

namespace {

/// Gathers what the jobs of requests hand it, from any thread.
class GatheringClient : public IKXExploreDataSourceResultClient {
public:
    void newResultsAvailable(KXExploreDataSourceParams*, IKXExploreToolsForResultClient*,
                             KXExploreDataSourceResults* results, const std::function<int()>&,
                             KXExploreDataSourceResultContext&) override
    {
        std::lock_guard lock(mutex);
        for (const auto& record : results->getResults()) {
            // Records of entries that aren't there are left out, so that the set can be compared
            // with a plain walk of the disk.
            if (record.exists)
                paths.insert(record.path.path());
        }
    }
    // Appends and never overwrites: an end told twice shows as two entries and fails a comparison
    // with a list of one.
    void noMoreResults(const long&, const KXExploreDSJobState& state, KXExploreDataSourceParams* params) override
    {
        std::lock_guard lock(mutex);
        states.push_back(state);
        // A client that is told of the end reads the outcome from the request as well.
        if (params)
            outcomes.push_back(params->getJobResult());
        // The state was stored under the mutex that the waiter checks it with, so a waiter can't
        // find the list empty and then sleep through this call.
        changed.notify_all();
    }
    // Returns at once if a state is already stored, so a state left from an earlier request would
    // pass for the end of the next. False after 20 seconds makes a lost end a failed test and not
    // a hang.
    bool waitForEnd()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return !states.empty(); });
    }

    std::mutex mutex;
    std::condition_variable changed;
    // A path reported twice counts once here, so the tests don't notice repeated results.
    std::set<QString> paths;
    std::vector<KXExploreDSJobState> states;
    // What the request itself gave as its result at the moment of each end. It stays shorter than
    // `states` when an end comes without params.
    std::vector<KXExploreDSJobState> outcomes;
};

// The expected listing, found without the data source: files and folders at every depth, but
// neither the root itself nor hidden entries, which QDir leaves out unless asked for them.
std::set<QString> walk(const QString& root)
{
    std::set<QString> found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.insert(it.next());
    return found;
}

class JobQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        KXExploreParams::globalInstance()->addParamList(KXExploreParams::kMetadataFileExtensions, QStringList {"xmp"});
    }
    // A job that is still returning from its run holds the data source, and so the queue: stopped here, the queue
    // waits for its threads, and none of them lets go of it last and waits for itself.
    void TearDown() override { mQueue->shutdown(); }

    KXSharedPtrCpp<KXExploreDataSourceParams> request(const QString& folder)
    {
        // `adopt` takes over the reference that comes with the new object and adds none; the
        // RefCount checks further down depend on that.
        return KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
            KXExploreDataSourceParams::createJobParams(KXQtPath(folder, true), true, true));
    }

    // The status tells only whether the request was taken. What it finds, and whether it failed,
    // reaches mClient later, which is why no results may come back here.
    int start(KXExploreDataSourceParams* params)
    {
        KXExploreDataSourceResults* results = nullptr;
        KXExploreDataSourceContext* context = nullptr;
        const int status = mSource->getContentsTop(params, {{mClient.get(), nullptr}}, results, context);
        EXPECT_EQ(results, nullptr);
        // A second start in the same test replaces the context of the first, which has told its
        // end by then.
        mContext = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(context);
        return status;
    }

    QTemporaryDir mFolder;
    KXSharedPtrCpp<KXExploreDataSourceJobQueue> mQueue
        = KXSharedPtrCpp<KXExploreDataSourceJobQueue>::adopt(new KXExploreDataSourceJobQueue(nullptr));
    // Takes the raw pointer of mQueue, so it must stay declared after it: members are initialised
    // in the order of their declaration.
    KXSharedPtrCpp<KXExploreDataSourceFileSystem> mSource = KXSharedPtrCpp<KXExploreDataSourceFileSystem>::adopt(
        new KXExploreDataSourceFileSystem(nullptr, mQueue.get()));
    KXSharedPtrCpp<GatheringClient> mClient = KXSharedPtrCpp<GatheringClient>::adopt(new GatheringClient);
    // Empty until a listing is started through the data source. Tests that make jobs by hand keep
    // the context in a local variable.
    KXSharedPtrCpp<KXExploreDataSourceContext> mContext;
};

/// A job that runs `work` for its folder.
KXSharedPtrCpp<KXExploreDataSourceJob> makeJob(KXExploreDataSourceContext* context, KXExploreDataSourceJobQueue* queue,
                                               IKXExploreDataSourceResultClient* client, const QString& folder,
                                               int priority, const KXExploreDataSourceJobCallback& work)
{
    // This reference goes when makeJob returns, yet callers still read the token through
    // getDsParams(), so the job has to hold the params itself.
    auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(KXQtPath(folder, true), true, false));
    params->setJobPriority(priority);
    // Until the job is queued, the returned pointer holds its one reference. A count of 1 later on
    // therefore means that the queue has let go of it.
    return KXSharedPtrCpp<KXExploreDataSourceJob>::adopt(
        KXExploreDataSourceJob::createJob(work, params.get(), context, {{client, nullptr}}, queue));
}

} // namespace

TEST_F(JobQueue, AnAsynchronousRequestListsTheWholeTreeAndEndsOnce)
{
    // 40 files reach all 12 pairs of i % 4 and i % 3, which makes 4 + 12 folders, 17 with the
    // root. The bound of 13 jobs below thus asks for a listing split over many jobs without fixing
    // the exact number.
    for (int i = 0; i < 40; ++i)
        writeFile(mFolder.path() + QString("/a%1/b%2/c%3.jpg").arg(i % 4).arg(i % 3).arg(i), "x");
    auto params = request(mFolder.path());
    ASSERT_EQ(start(params.get()), kKXNoError);
    ASSERT_TRUE(mClient->waitForEnd());
    // No further wait is needed: all results must have come in before the end is told.
    EXPECT_EQ(mClient->paths, walk(mFolder.path()));
    EXPECT_EQ(mClient->states, (std::vector<KXExploreDSJobState> {kKXExploreDSJobFinished}));
    EXPECT_EQ(params->getJobResult(), kKXExploreDSJobFinished);
    EXPECT_EQ(mClient->outcomes, (std::vector<KXExploreDSJobState> {kKXExploreDSJobFinished}))
        << "the request holds its outcome when its client hears of the end";
    EXPECT_GE(mContext->getTotalJobs(), 13);
    EXPECT_TRUE(mContext->isFinished());
}

TEST_F(JobQueue, ARequestThatCannotListStillEnds)
{
    auto params = request(mFolder.path() + "/gone");
    // The missing folder is no error of the call. It shows only in the state that the client
    // hears.
    ASSERT_EQ(start(params.get()), kKXNoError);
    ASSERT_TRUE(mClient->waitForEnd());
    EXPECT_EQ(mClient->states, (std::vector<KXExploreDSJobState> {kKXExploreDSJobFinishedWithErrors}));

    // A start folder that the queue refuses ends the request too, as an error: its clients would otherwise wait for
    // an end that never comes.
    mClient->states.clear();
    // From here on the queue takes no job. TearDown shuts it down once more, which must find
    // nothing left to do.
    mQueue->shutdown();
    auto refused = request(mFolder.path());
    ASSERT_EQ(start(refused.get()), kKXNoError);
    ASSERT_TRUE(mClient->waitForEnd());
    EXPECT_EQ(mClient->states, (std::vector<KXExploreDSJobState> {kKXExploreDSJobFinishedWithErrors}));
}

TEST_F(JobQueue, PausedFoldersWaitAndLeaveBestFirst)
{
    std::atomic<bool> paused {true};
    // With one job at a time, the order in which `work` writes the names is the order in which the
    // jobs left the queue. Two at once could swap them.
    mQueue->setMaxRunningJobs(1);
    mQueue->setPauseChecker([&](const KXQtPath&) { return paused.load(); });
    auto context = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(
        new KXExploreDataSourceContext({{mClient.get(), nullptr}}, nullptr));
    std::mutex mutex;
    std::vector<QString> order;
    // Holds the test's locals by reference, so it may run only while they live; the shutdown at
    // the end waits for the pool's threads.
    const auto work = [&](KXExploreDataSourceJobParams* job) {
        std::lock_guard lock(mutex);
        order.push_back(job->params->getCurrentUri().filename());
        return kKXNoError;
    };
    // The three jobs belong to one request and are queued between this call and endQueueing(0).
    // Its client must hear one end for all of them.
    context->beginQueueing();
    std::vector<KXSharedPtrCpp<KXExploreDataSourceJob>> jobs;
    // A higher priority leaves first, and among equals the one queued last: "newest" (5) goes
    // before "high" (5), and "low" (1) comes at the end although it was queued first.
    for (const auto& [name, priority] : std::vector<std::pair<QString, int>> {{"low", 1}, {"high", 5}, {"newest", 5}}) {
        jobs.push_back(
            makeJob(context.get(), mQueue.get(), mClient.get(), mFolder.path() + "/" + name, priority, work));
        // Starts as the opposite of the expected answer, as it does for the twin below, so a call
        // that leaves it untouched fails the check.
        bool queued = false;
        EXPECT_NE(mQueue->queueJob(jobs.back().get(), queued), -1);
        EXPECT_TRUE(queued);
    }
    // A second job for a folder that is queued is refused.
    auto twin = makeJob(context.get(), mQueue.get(), mClient.get(), mFolder.path() + "/low", 9, work);
    bool queued = true;
    // The refused job's own token comes back, not the -1 of a missing job, so only `queued` tells
    // of the refusal. Its priority of 9 must not pass to the waiting job either, or "low" would
    // leave first.
    EXPECT_EQ(mQueue->queueJob(twin.get(), queued), twin->getDsParams()->getJobToken());
    EXPECT_FALSE(queued);
    context->endQueueing(0);

    std::unordered_set<KXQtPath> waiting;
    mQueue->getRunningAndWaitingJobPaths(waiting);
    EXPECT_EQ(waiting.size(), 3u);
    // Jobs that wait for a paused folder don't make the queue busy; a running one does, as the
    // cancel test checks.
    EXPECT_FALSE(mQueue->isBusy());

    // The flag goes first: resuming asks the pause checker again, and would find the folders still
    // paused.
    paused = false;
    mQueue->resumeWaitingJobs();
    ASSERT_TRUE(mClient->waitForEnd());
    EXPECT_EQ(order, (std::vector<QString> {"newest", "high", "low"}));
    EXPECT_EQ(mClient->states, (std::vector<KXExploreDSJobState> {kKXExploreDSJobFinished}));

    // Once the pool has drained, the queue holds no job: each finished one was let go once.
    mQueue->shutdown();
    for (const auto& job : jobs)
        EXPECT_EQ(job->RefCount(), 1);
    EXPECT_EQ(twin->RefCount(), 1);
}

/// Counts the locks and unlocks of each folder that the queue reports.
class CountingPauseObserver final : public IKXExploreDataSourceJobQueuePauseObserver {
public:
    void lockPath(const KXQtPath& path) override
    {
        const std::lock_guard lock(mutex);
        ++locks[path.path()];
    }
    void unlockPath(const KXQtPath& path) override
    {
        const std::lock_guard lock(mutex);
        ++unlocks[path.path()];
    }

    std::mutex mutex;
    std::map<QString, int> locks;
    std::map<QString, int> unlocks;
};

// A job that ends before it started never locked its folder, and so unlocks nothing: another job's lock of the folder
// stays as it is.
TEST_F(JobQueue, AJobThatEndsBeforeItStartedUnlocksNoFolder)
{
    // Declared before the queue, which gets its address, so that it is destroyed after it.
    CountingPauseObserver observer;
    auto queue = KXSharedPtrCpp<KXExploreDataSourceJobQueue>::adopt(new KXExploreDataSourceJobQueue(&observer));
    std::atomic<bool> paused {true};
    queue->setPauseChecker([&](const KXQtPath&) { return paused.load(); });
    auto context = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(
        new KXExploreDataSourceContext({{mClient.get(), nullptr}}, nullptr));
    const QString folder = mFolder.path() + "/x";
    auto job = makeJob(context.get(), queue.get(), mClient.get(), folder, 0,
                       [](KXExploreDataSourceJobParams*) { return kKXNoError; });
    bool queued = false;
    queue->queueJob(job.get(), queued);
    // Cancelled while its folder is still paused, so that resuming meets a job whose request is
    // over before its work began.
    context->cancel();
    paused = false;
    queue->resumeWaitingJobs();
    ASSERT_TRUE(mClient->waitForEnd());
    // TearDown stops mQueue alone, so this queue is stopped here, before the counts are read.
    queue->shutdown();
    const std::lock_guard lock(observer.mutex);
    // A folder that was never reported reads as 0 through operator[]. No lock and no unlock gives
    // 0 == 0, while a lone unlock gives 1 against 0 and fails.
    EXPECT_EQ(observer.unlocks[folder], observer.locks[folder]);
}

// What a request's steps would call through if taken as given: a job made without work to do (an empty callback)
// fails, and its request ends with errors; a client entry without a result client is passed over, also when the
// request ends.
TEST_F(JobQueue, RefusesWhatItCannotTake)
{
    writeFile(mFolder.path() + "/a.jpg", "x");
    const struct {
        const char* input;
        std::function<void()> start;
        KXExploreDSJobState state;
    } rows[] = {
        {"an empty callback",
         [this] {
             // The lambda's own references to the context and the job go when it returns, possibly
             // before the job has run, so both must be kept alive from the queue's side until the
             // end is told.
             auto context = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(
                 new KXExploreDataSourceContext({{mClient.get(), nullptr}}, nullptr));
             auto job = makeJob(context.get(), mQueue.get(), mClient.get(), mFolder.path(), 0, {});
             // A failed ASSERT leaves the lambda and not the test, which goes on to wait for the
             // end.
             ASSERT_TRUE(job);
             bool queued = false;
             mQueue->queueJob(job.get(), queued);
             ASSERT_TRUE(queued);
         },
         kKXExploreDSJobFinishedWithErrors},
        {"a client entry without a result client",
         [this] {
             auto params = request(mFolder.path());
             KXExploreDataSourceResults* results = nullptr;
             KXExploreDataSourceContext* context = nullptr;
             // Calls the source directly because `start` passes one client only. The empty entry
             // stands first, so it has to be passed over before mClient is reached.
             ASSERT_EQ(mSource->getContentsTop(params.get(), {{nullptr, nullptr}, {mClient.get(), nullptr}}, results,
                                               context),
                       kKXNoError);
             mContext = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(context);
         },
         kKXExploreDSJobFinished},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        mClient->states.clear();
        row.start();
        ASSERT_TRUE(mClient->waitForEnd());
        EXPECT_EQ(mClient->states, (std::vector<KXExploreDSJobState> {row.state}));
    }
}

// The queue's steps would reach through what is missing here: the job itself, or the observer that hears of each
// job's start and end. A missing job is refused; a queue without an observer runs its jobs.
TEST_F(JobQueue, AMissingJobOrPauseObserverIsNoFault)
{
    auto context = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(
        new KXExploreDataSourceContext({{mClient.get(), nullptr}}, nullptr));
    auto job = makeJob(context.get(), mQueue.get(), mClient.get(), mFolder.path() + "/x", 0,
                       [](KXExploreDataSourceJobParams*) { return kKXNoError; });
    const struct {
        const char* input;
        KXExploreDataSourceJob* job;
        long token;
        bool queued;
    } rows[] = {
        {"a missing job", nullptr, -1, false},
        {"a queue without a pause observer", job.get(), job->getDsParams()->getJobToken(), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        bool queued = !row.queued;
        EXPECT_EQ(mQueue->queueJob(row.job, queued), row.token);
        EXPECT_EQ(queued, row.queued);
    }
    ASSERT_TRUE(mClient->waitForEnd());
    // One end only: the missing job belongs to no request, so nobody is told of it.
    EXPECT_EQ(mClient->states, (std::vector<KXExploreDSJobState> {kKXExploreDSJobFinished}));
}

TEST_F(JobQueue, CancelledOrDroppedJobsEndTheirRequestAsCancelled)
{
    std::atomic<bool> paused {true};
    mQueue->setPauseChecker([&](const KXQtPath&) { return paused.load(); });
    auto context = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(
        new KXExploreDataSourceContext({{mClient.get(), nullptr}}, nullptr));
    std::atomic<int> ran {0};
    const auto work = [&](KXExploreDataSourceJobParams*) {
        ++ran;
        return kKXNoError;
    };
    // The callback answers 0 as long as the request may go on, and the cancel error afterwards.
    EXPECT_FALSE(context->progressCallback()());
    for (const char* name : {"x", "y"}) {
        // This reference goes with each pass of the loop, so the waiting job lives on without the
        // test. Both jobs share one context, and their client hears a single end.
        auto job = makeJob(context.get(), mQueue.get(), mClient.get(), mFolder.path() + "/" + name, 0, work);
        bool queued = false;
        mQueue->queueJob(job.get(), queued);
    }
    context->cancel();
    EXPECT_EQ(context->progressCallback()(), kKXErrCancelled);
    paused = false;
    mQueue->resumeWaitingJobs();
    ASSERT_TRUE(mClient->waitForEnd());
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(mClient->states, (std::vector<KXExploreDSJobState> {kKXExploreDSJobCancelled}));

    // Shutting down drops waiting jobs, and their request ends all the same.
    mClient->states.clear();
    paused = true;
    // The first context is cancelled and has told its end, so the job that is to be dropped gets a
    // new one.
    auto other = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(
        new KXExploreDataSourceContext({{mClient.get(), nullptr}}, nullptr));
    auto job = makeJob(other.get(), mQueue.get(), mClient.get(), mFolder.path() + "/z", 0, work);
    bool queued = false;
    mQueue->queueJob(job.get(), queued);
    mQueue->shutdown();
    // Read without waitForEnd: shutdown must have told the end of dropped jobs by the time it
    // returns.
    EXPECT_EQ(mClient->states, (std::vector<KXExploreDSJobState> {kKXExploreDSJobCancelled}));
    EXPECT_EQ(job->RefCount(), 1) << "a dropped job is let go once";
    // A second release would take away the reference that `job` still holds.
    mQueue->shutdown();
    EXPECT_EQ(job->RefCount(), 1);

    // A job that the pool holds behind a running one when the queue shuts down never runs, and its request ends.
    auto queue = KXSharedPtrCpp<KXExploreDataSourceJobQueue>::adopt(new KXExploreDataSourceJobQueue(nullptr));
    queue->setMaxRunningJobs(1);
    auto runningContext = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(
        new KXExploreDataSourceContext({{mClient.get(), nullptr}}, nullptr));
    std::atomic<bool> started {false};
    auto running = makeJob(runningContext.get(), queue.get(), mClient.get(), mFolder.path() + "/running", 0,
                           [&](KXExploreDataSourceJobParams*) {
                               started = true;
                               // Nothing in the test cancels this context. The loop ends only
                               // because shutdown cancels running requests; otherwise shutdown
                               // would wait for this thread forever.
                               while (!runningContext->isCancelled())
                                   std::this_thread::yield();
                               return kKXErrCancelled;
                           });
    queue->queueJob(running.get(), queued);
    // The job must hold the only slot before the next is queued, so that the next is certain to
    // stand behind it.
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    // A client of its own, since mClient still holds the state of the dropped job and hears the
    // end of the running one too.
    const auto behindClient = KXMakeShared<GatheringClient>();
    auto behindContext = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(
        new KXExploreDataSourceContext({{behindClient.get(), nullptr}}, nullptr));
    auto behind = makeJob(behindContext.get(), queue.get(), behindClient.get(), mFolder.path() + "/behind", 0, work);
    queue->queueJob(behind.get(), queued);
    ASSERT_TRUE(queued);
    EXPECT_TRUE(queue->isBusy());
    queue->shutdown();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(behindClient->states, (std::vector<KXExploreDSJobState> {kKXExploreDSJobCancelled}));
    EXPECT_EQ(behind->RefCount(), 1) << "a job the pool dropped is let go once";
}
