/*
 * Checks how a preview service orders, reprioritizes, cancels and clears its jobs, and what it
 * answers when it was never started or is being destroyed. The queueing tests pause the service
 * first, so that jobs stand still while their counts, priorities and records are read, and then
 * resume it to see what runs. A request writes its outcome into its own parameter record, from
 * which the tests read the job ID and whether a job was queued. Atomic flags set in compute steps
 * and done callbacks tell the test's thread how far a job on another thread has come. Where a test
 * puts entries in the memory cache, it empties that cache before the service goes.
 */
#include "Common/KXServices/PreviewService/KXPreviewSubscription.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSM.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMMemento.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Tests/Support/TestSupport.h"

#include <QMutex>
#include <QThread>

#include <algorithm>
#include <functional>

namespace {

/// A service of the test's own with a paused queue, so that its jobs wait.
class PreviewSvcPriorities : public testing::Test {
protected:
    void SetUp() override
    {
        mService.initialize(nullptr, {});
        // The pause has to follow initialize(), because a service has no queue to pause before
        // that.
        mService.pause();
    }
    void TearDown() override
    {
        mService.resume();
        mService.emptyMemoryCache({}); // as the host's shutdown does
    }

    // Asks for a preview through the memory cache and answers the photo's entry. The job's own
    // outcome, its ID and whether it was queued, is read afterwards from the record kept in
    // `mParams`.
    KXSharedPtrCpp<KXPreviewSvcEntry> ask(const char* path, int priority, int client = 5)
    {
        const KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>(KXQtPath(path));
        params->setClient(client);
        params->setPriority(priority);
        params->setJobFlags(kKXImageFormatBySize);
        params->setFitRequestedSize({64, 64});
        mParams.push_back(params);
        return KXAdopt(mService.getPreviewCopy(params.get()));
    }

    KXPreviewSvc mService;
    // One record for each ask(), in the order of asking: `mParams[0]` belongs to a test's first
    // request and `mParams.back()` to its latest.
    std::vector<KXSharedPtrCpp<KXPreviewSvcParams>> mParams;
};

// Two waiting jobs of client 5 start at priorities 5 and 9. The first is moved to 50 by its job
// ID, then a client-wide 7 brings both down (50 to 7 and 9 to 7), and a client-wide 30 leaves both
// at 7.
TEST_F(PreviewSvcPriorities, PrioritiesMoveWaitingJobsAndOnlyLowerByClient)
{
    const auto a = ask("/none/a.jpg", 5);
    const auto b = ask("/none/b.jpg", 9);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->getState(), kPreviewEntryLoading);
    EXPECT_EQ(mService.getNumQueuedJobs(), 2);
    EXPECT_EQ(mService.getNumQueuedJobsByClient(5), 2);
    ASSERT_OK(mService.setJobPriority(mParams[0]->jobID(), 50));
    // The priority is read from a copy of the record that the queue holds, not from `mParams[0]`,
    // so the check covers what the queue itself has stored.
    const KXSharedPtrCpp<KXPreviewSvcParams> moved = KXAdopt(mService.jobQueue()->getParamsCopy(mParams[0]->jobID()));
    EXPECT_EQ(moved->priority(), 50);
    ASSERT_OK(mService.setPriorityByClientID(5, 7));
    EXPECT_EQ(KXAdopt(mService.jobQueue()->getParamsCopy(mParams[0]->jobID()))->priority(), 7);
    EXPECT_EQ(KXAdopt(mService.jobQueue()->getParamsCopy(mParams[1]->jobID()))->priority(), 7);
    // A priority above the current one is accepted without an error and changes nothing, so a
    // caller can't tell from the status whether a job moved.
    ASSERT_OK(mService.setPriorityByClientID(5, 30)) << "never raises";
    EXPECT_EQ(KXAdopt(mService.jobQueue()->getParamsCopy(mParams[1]->jobID()))->priority(), 7);
    EXPECT_OK(mService.reorderJobsByKey({}));
}

// Sets two ways of stopping a job side by side: a cancel by path leaves the entry cancelled and
// refuses it further jobs, while clearing a client takes the job away and leaves the entry in the
// good state.
TEST_F(PreviewSvcPriorities, AClosedEntryGetsNoMoreJobs)
{
    const auto a = ask("/none/a.jpg", 5);
    ASSERT_TRUE(a);
    // An empty path is refused as a bad parameter instead of matching every job; the waiting job
    // is still there for the next call to cancel.
    EXPECT_EQ(mService.cancelJobByPath({}, true, false), kKXErrBadParam);
    ASSERT_OK(mService.cancelJobByPath(KXQtPath("/none/a.jpg"), true, false));
    EXPECT_EQ(a->getState(), kPreviewEntryCancelled);
    EXPECT_EQ(mService.getNumQueuedJobs(), 0);
    // The cancelled entry stays in the memory cache, so the same path gives the same entry back.
    // Only the new record's queued() tells the caller that no work was started.
    const auto again = ask("/none/a.jpg", 5);
    EXPECT_EQ(again.get(), a.get());
    EXPECT_FALSE(mParams.back()->queued()) << "a cancelled entry is closed";
    const auto b = ask("/none/b.jpg", 5, 6);
    mService.clearProcessingByClient(6);
    EXPECT_EQ(b->getState(), kPreviewEntryGood) << "put back to rest";
    EXPECT_EQ(mService.getNumQueuedJobs(), 0);
    EXPECT_EQ(mService.clearProcessing(), kKXErrNotImplemented);
}

} // namespace

namespace {

// Two jobs share one entry: `passing` at priority 50 caches nothing, and `own` at 10 is the one
// the entry waits for. When `passing` ends, the entry must neither leave its loading state nor
// forget `own`, or a repeat request would queue the same work twice.
TEST(PreviewSvcOrder, AJobThatCachesNothingLeavesTheEntryToItsOwnJob)
{
    KXPreviewSvc service;
    service.initialize(nullptr, {});
    // With a single pool thread, a callback that blocks also keeps the next job from starting;
    // with more threads `own` could start beside `passing`.
    service.jobQueue()->setSingleThread(true);
    service.pause();
    std::atomic<bool> ownStarted = false;
    std::atomic<bool> release = false;
    // Builds requests that differ only in priority and in whether they cache. The path is the same
    // each time, so that all of them meet in one entry.
    const auto job = [](int priority, bool cache) {
        const KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>(KXQtPath("/none/a.jpg"));
        params->setClient(9);
        params->setPriority(priority);
        params->setJobFlags(kKXImageFormatBySize);
        params->setFitRequestedSize({64, 64});
        params->setCacheResults(cache);
        return params;
    };
    // The one that caches nothing runs first; the entry's own job waits behind it, and then holds on.
    const KXSharedPtrCpp<KXPreviewSvcParams> passing = job(50, false);
    const KXSharedPtrCpp<KXPreviewSvcParams> own = job(10, true);
    // Reports that `own` has started and then holds it inside its run, so that the entry can be
    // looked at while the job is neither waiting nor done.
    own->addComputeStep(KXPreviewSvcParams::kComputeStepBeforeLoad, false, [&](auto*, auto*, auto*) {
        ownStarted = true;
        EXPECT_TRUE(waitUntil([&] { return release.load(); }));
        return 0;
    });
    // The passing job's callback holds the one pool thread once that job is done, so the entry's own job waits.
    std::atomic<bool> passingDone = false;
    // Opens the first of two gates: `letOwnRun` frees the pool thread so that `own` can start, and
    // `release` later lets `own` go on to its load.
    std::atomic<bool> letOwnRun = false;
    passing->setJobDoneCallback([&](KXPreviewSvcRunnable*) {
        passingDone = true;
        EXPECT_TRUE(waitUntil([&] { return letOwnRun.load(); }));
    });
    const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXAdopt(service.getPreviewCopy(passing.get()));
    ASSERT_TRUE(entry && passing->queued());
    // The job is queued, yet the entry isn't loading, since this job will bring it nothing. The
    // entry turns to loading only with the second request, which does cache.
    EXPECT_NE(entry->getState(), kPreviewEntryLoading);
    const KXSharedPtrCpp<KXPreviewSvcEntry> same = KXAdopt(service.getPreviewCopy(own.get()));
    EXPECT_EQ(same.get(), entry.get());
    ASSERT_TRUE(own->queued());
    EXPECT_EQ(entry->getState(), kPreviewEntryLoading);
    service.resume();
    ASSERT_TRUE(waitUntil([&] { return passingDone.load(); }));
    EXPECT_FALSE(ownStarted.load());
    // The waiting job still answers for the entry: a repeat request hurries it instead of queueing another.
    const KXSharedPtrCpp<KXPreviewSvcParams> repeat = job(30, true);
    // The repeat asks at 30 while `own` waits at 10, so the waiting job is raised to 30 and the
    // new record takes over its job ID without being queued itself.
    const KXSharedPtrCpp<KXPreviewSvcEntry> again = KXAdopt(service.getPreviewCopy(repeat.get()));
    EXPECT_EQ(again.get(), entry.get());
    EXPECT_FALSE(repeat->queued());
    EXPECT_EQ(repeat->jobID(), own->jobID()) << "the repeat request found the waiting job's record";
    const KXSharedPtrCpp<KXPreviewSvcParams> waiting = KXAdopt(service.jobQueue()->getParamsCopy(own->jobID()));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->priority(), 30);
    letOwnRun = true;
    ASSERT_TRUE(waitUntil([&] { return ownStarted.load(); }));
    EXPECT_EQ(entry->getState(), kPreviewEntryLoading) << "the entry's own job is still running";
    release = true;
    // Only leaving the loading state is checked, not which state follows, because the test is
    // about whose job ends the loading and not about the result of the load.
    EXPECT_TRUE(waitUntil([&] { return entry->getState() != kPreviewEntryLoading; }));
    service.emptyMemoryCache({}); // as the host's shutdown does
}

// Priorities run from 20 for job 0 to 1019 for job 999, so the expected order of starts is 999,
// 998 and so on down to 0.
TEST(PreviewSvcOrder, TheMostRecentRequestIsServedFirst)
{
    KXPreviewSvc service;
    service.initialize(nullptr, {});
    service.jobQueue()->setSingleThread(true);
    service.pause();
    QMutex mutex;
    // Guarded by `mutex`: the compute steps append on the pool thread while this thread reads the
    // size.
    std::vector<int> started;
    constexpr int kJobs = 1000;
    for (int i = 0; i < kJobs; ++i) {
        const KXSharedPtrCpp<KXPreviewSvcParams> params
            = KXMakeShared<KXPreviewSvcParams>(KXQtPath(QString("/none/%1.jpg").arg(i)));
        params->setClient(9);
        params->setPriority(20 + i); // each request outranks the ones before it
        params->setJobFlags(kKXImageFormatBySize);
        // `i` is captured by value because the step runs long after its turn of the loop is over;
        // by reference, it would no longer name this job's number.
        params->addComputeStep(KXPreviewSvcParams::kComputeStepBeforeLoad, false, [&, i](auto*, auto*, auto*) {
            const QMutexLocker lock(&mutex);
            started.push_back(i);
            return 0;
        });
        ASSERT_OK(service.queueJob(params.get()));
    }
    service.resume();
    // A thousand jobs on one thread take a few seconds, and minutes under the sanitizers on a loaded machine.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QMutexLocker lock(&mutex);
            return started.size() == size_t(kJobs);
        },
        std::chrono::minutes(10)));
    const QMutexLocker lock(&mutex);
    // The wait above may time out without ending the test, and front() on an empty vector is
    // undefined, so an empty list has to stop here.
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.front(), kJobs - 1);
    // Read backwards, a newest-first list must ascend: 0, 1, up to 999. This also catches a single
    // pair out of order, which the check of the first element would miss.
    EXPECT_TRUE(std::is_sorted(started.rbegin(), started.rend()));
}

// `ran` counts jobs that reached their first step and `heard` counts results delivered. Both must
// stay at 0 after the subscription is closed and its client's 50 waiting jobs are cleared.
TEST(PreviewSvcOrder, ClosingASubscriptionAndClearingItsClientStopsItsWork)
{
    KXPreviewSvc service;
    service.initialize(nullptr, {});
    service.pause();
    std::atomic<int> heard = 0;
    std::atomic<int> ran = 0;
    KXPreviewSubscription subscription = service.subscribeInline(
        "view", [&](const KXPreviewResult&) { ++heard; }, kPreviewDeliveryOwnClient);
    for (int i = 0; i < 50; ++i) {
        const KXSharedPtrCpp<KXPreviewSvcParams> params
            = KXMakeShared<KXPreviewSvcParams>(KXQtPath(QString("/none/%1.jpg").arg(i)));
        params->setClient(subscription.clientID());
        params->setPriority(20);
        params->setJobFlags(kKXImageFormatBySize);
        params->addComputeStep(KXPreviewSvcParams::kComputeStepBeforeLoad, false, [&](auto*, auto*, auto*) {
            ++ran;
            return 0;
        });
        ASSERT_OK(service.queueJob(params.get()));
    }
    EXPECT_EQ(service.getNumQueuedJobsByClient(subscription.clientID()), 50);
    // Kept apart from the subscription, so that the calls after close() don't depend on what a
    // closed subscription answers.
    const int client = subscription.clientID();
    subscription.close();
    // Has to come before resume(): the jobs are still waiting because of the pause, and once
    // resumed some could start before they are cleared.
    service.clearProcessingByClient(client);
    service.resume();
    // There is no event to wait for when nothing should happen, so this gives a job left behind
    // some time to start and be counted.
    QThread::msleep(200);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(heard.load(), 0);
    EXPECT_EQ(service.getNumQueuedJobsByClient(client), 0);
}

/// A job of a photo's state machine that ends while its service is destroyed: the destructor stops the machines'
/// engine before it drains the queue, so the job's completion finds the engine gone. Answers whether the completion
/// got that far and came back.
int endAJobAsItsServiceIsDestroyed()
{
    // The definitions must be on disk before initialize(), and under the same product name that it
    // is given, for a machine for "jpg" to be found below.
    writeFile(KXQtPathUtils::getUserAppDataPathForProduct("KXTestEnding") + "/PreviewSvc.json",
              R"([{"name": "Photo", "extensions": ["jpg"], "initial_state": 1, "states": [
        {"id": 1, "description": "Preview",
         "instructions": {"flags": "kKXImageFormatBySize", "queueJob": true, "priority": 10}}]}])");
    auto service = std::make_unique<KXPreviewSvc>();
    if (service->initialize(CFSTR("KXTestEnding"), {}) != kKXNoError)
        return kKXErrFailed;
    // unique_ptr::reset() clears the pointer before it runs the destructor, so `service` is
    // already null while the callback still has to ask about the engine. This raw pointer still
    // names the object being destroyed.
    KXPreviewSvc* ending = service.get();
    std::atomic<bool> inCallback = false;
    std::atomic<bool> engineGone = false;
    const KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>(KXQtPath("/none/a.jpg"));
    params->setClient(5);
    params->setPriority(10);
    params->setJobFlags(kKXImageFormatBySize);
    params->setFitRequestedSize({64, 64});
    params->setStateMachine(service->getStateMachine("jpg", {}));
    if (!params->stateMachine())
        return kKXErrFailed;
    // The done callback comes before the machine's step: it holds the job there until the engine is gone.
    params->setJobDoneCallback([&](KXPreviewSvcRunnable*) {
        inCallback = true;
        engineGone = waitUntil([&] { return ending->getFSMEngine() == nullptr; }, std::chrono::seconds(10));
    });
    const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXAdopt(service->getPreviewCopy(params.get()));
    // The machine must have its memento on the entry and the job must be inside its callback
    // before the destruction begins; otherwise the completion under test would not be reached at
    // the right moment, and the answer is a failure.
    if (!entry || !entry->mementoForFSM(params->stateMachine()) || !waitUntil([&] { return inCallback.load(); }))
        return kKXErrFailed;
    service->emptyMemoryCache({}); // as the host's shutdown does; the running job keeps the entry
    // The destructor runs on this thread while the job is held on another. Coming back from here
    // at all is half of the test; `engineGone` tells the other half, whether the callback saw the
    // engine go within its ten seconds.
    service.reset();
    return engineGone ? kKXNoError : kKXErrTimeout;
}

/// A started service with one machine for photos, whose host set no metadata tools: nothing can tell it a cataloged
/// photo's data.
std::unique_ptr<KXPreviewSvc> startedWithoutMetadataTools(CFStringRef product, const QString& folder)
{
    // `folder` and `product` must hold the same name, one for the path written here and one for
    // initialize(). A service that finds no machine for "jpg" is given up below and null is
    // answered.
    writeFile(KXQtPathUtils::getUserAppDataPathForProduct(folder) + "/PreviewSvc.json",
              R"([{"name": "Photo", "extensions": ["jpg"], "initial_state": 1, "states": [
        {"id": 1, "description": "Preview",
         "instructions": {"flags": "kKXImageFormatBySize", "queueJob": true, "priority": 10}}]}])");
    auto service = std::make_unique<KXPreviewSvc>();
    if (service->initialize(product, {}) != kKXNoError || !service->getStateMachine("jpg", {}))
        return nullptr;
    return service;
}

/// The machine of a cataloged photo asks for the photo's job: without the photo's data no job is queued. Answers what
/// the request answered.
int aMachinesJobWithoutMetadataTools()
{
    auto service = startedWithoutMetadataTools(CFSTR("KXTestNoToolsMachine"), "KXTestNoToolsMachine");
    if (!service)
        return kKXErrFailed;
    const KXExploreKey key(std::string("no-tools-1"), KXExploreKey::kOriginExploreService);
    KXPreviewSvcFSM* fsm = service->getStateMachine("jpg", {});
    // Starts as a failure, so that a missing entry or memento can't pass for the service's own
    // answer.
    int status = kKXErrFailed;
    {
        // The inner block lets go of the entry and the memento before the cache is emptied and the
        // service destroyed.
        const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXAdopt(service->makeCacheCopy(KXQtPath("/none/a.jpg"), key));
        const KXSharedPtrCpp<KXPreviewSvcFSMMemento> memento = KXAdopt(fsm->makeMemento(entry.get(), service.get()));
        if (entry && memento) {
            memento->setEntry(entry.get());
            memento->setCurrentState(fsm->initialState());
            status = service->execute(memento.get(), fsm->initialState()->instructions());
            // A loading entry would mean that a job was queued in spite of the refusal, so it
            // replaces whatever status the request gave.
            if (entry->getState() == kPreviewEntryLoading)
                status = kKXErrUnexpected;
        }
    }
    service->emptyMemoryCache({});
    service.reset();
    return status;
}

/// A client's job of a cataloged photo that the photo's machine decides: the instructions are applied without the
/// photo's data, and the job is queued all the same. Answers whether it was.
int aClientsJobWithoutMetadataTools()
{
    auto service = startedWithoutMetadataTools(CFSTR("KXTestNoToolsClient"), "KXTestNoToolsClient");
    if (!service)
        return kKXErrFailed;
    const KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>(KXQtPath("/none/b.jpg"));
    params->setClient(5);
    params->setPriority(10);
    params->setExploreKey(KXExploreKey(std::string("no-tools-2"), KXExploreKey::kOriginExploreService));
    // No job flags are set on this record, which leaves the choice of work to the machine: its
    // only state queues a job at the requested size.
    params->setStateMachine(service->getStateMachine("jpg", {}));
    int status = kKXErrFailed;
    {
        const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXAdopt(service->getPreviewCopy(params.get()));
        if (entry && params->queued()) {
            status = kKXNoError;
            // Waits for the job to finish with the entry before the service is torn down; a job
            // that hangs turns the success into a timeout.
            if (!waitUntil([&] { return entry->getState() != kPreviewEntryLoading; }))
                status = kKXErrTimeout;
        }
    }
    service->emptyMemoryCache({});
    service.reset();
    return status;
}

} // namespace

// A service that was never started has no queue, and one being destroyed has no state-machine engine left: each
// row is a call that would reach for what is missing, and what it answers.
TEST(PreviewSvcNotStarted, RefusesWhatItCannotTake)
{
    // Left without initialize() on purpose, so that each row calling it directly meets a service
    // without a queue. The last three rows build services of their own.
    KXPreviewSvc service;
    const KXExploreKey key(std::string("k1"), KXExploreKey::kOriginExploreService);
    const KXQtPath path("/p/a.jpg");
    const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXAdopt(service.makeCacheCopy(path, key));
    ASSERT_TRUE(entry);
    const struct {
        const char* input;
        // Calls that answer nothing are followed by a comma and kKXNoError in their rows, so those
        // rows check only that the call comes back.
        std::function<int()> call;
        // Most rows leave this out and so expect success: without a queue, a cancel or a priority
        // change counts as done and a count is 0.
        int expected = kKXNoError;
    } rows[] = {
        {"a job's priority", [&] { return service.setJobPriority(7, 3); }},
        {"a job cancelled", [&] { return service.cancelJob(7, true); }},
        {"a photo's job cancelled by key", [&] { return service.cancelJobByKey(key, true, true); }},
        {"a photo's job cancelled by path", [&] { return service.cancelJobByPath(path, false, true); }},
        {"a client's jobs for a path cancelled", [&] { return service.cancelJobByClientID(2, path); }},
        {"a client's jobs cleared", [&] { return service.clearProcessingByClient(2), kKXNoError; }},
        {"a client's other jobs cleared", [&] { return service.clearProcessingByClient(2, {key}), kKXNoError; }},
        {"jobs reordered", [&] { return service.reorderJobsByKey({key}); }},
        {"queued jobs counted", [&] { return service.countQueuedTasks(); }},
        {"running jobs counted", [&] { return service.countRunningTasks(); }},
        {"a photo's jobs counted", [&] { return service.getJobCountForKey(key); }},
        {"a client's configuration", [&] { return service.setClientConfig(2, {}), kKXNoError; }},
        {"a client's threads", [&] { return service.setMaxThreadsForClient(2, 1), kKXNoError; }},
        {"the machines' reconfiguration", [&] { return service.setFSMReconfigureFunc({}), kKXNoError; }},
        {"presets applied", [&] { return service.setApplyPreset(false), kKXNoError; }},
        {"a photo rekeyed", [&] { return service.rekey(key, KXQtPath("/p/b.jpg"), key), kKXNoError; }},
        {"a machine's job that ends as its service is destroyed", [] { return endAJobAsItsServiceIsDestroyed(); }},
        {"a machine's job of a cataloged photo, with no metadata tools set",
         [] { return aMachinesJobWithoutMetadataTools(); }, kKXErrNotReady},
        {"a client's job of a cataloged photo decided by its machine, with no metadata tools set",
         [] { return aClientsJobWithoutMetadataTools(); }},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.input;
    // Making entries and closing them works without a queue. The cancel by key in the rows above
    // reached this entry in the memory cache, although there was no job to cancel.
    EXPECT_EQ(entry->getState(), kPreviewEntryCancelled) << "the entry closed by the cancel by key";
    service.emptyMemoryCache({}); // as the host's shutdown does
}
