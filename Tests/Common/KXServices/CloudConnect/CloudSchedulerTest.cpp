#include "Common/KXServices/CloudConnect/IKXCloudConnectControlCenter.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobDB.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectObjectJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Common/KXServices/CloudConnect/CloudModelTestAccess.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

namespace {

/// A job whose run the test decides: it counts its runs, may hold until the test lets it go, and ends with the next
/// code of its list (0 once the list is used up).
struct ProbeFlags {
    bool storage = false;
    bool previewService = false;
    int waitMs = 0;
    bool stored = false; ///< The job has a record in the job database.
    bool cancellable = true;
    bool endsOnCancel = true; ///< A cancel ends the run with 1007; otherwise the run ends with its code when let go.
};

class ProbeJob final : public KXCloudConnectControllerJob {
public:
    using Flags = ProbeFlags;

    ProbeJob(KXCloudConnectController* controller, std::vector<int> codes, ProbeFlags flags = {})
        : KXCloudConnectControllerJob(kSync, controller)
        , mCodes(std::move(codes))
        , mStored(flags.stored)
    {
        mStorage = flags.storage;
        mPreviewService = flags.previewService;
        mWaitMs = flags.waitMs;
        mCancellable = flags.cancellable;
        mEndsOnCancel = flags.endsOnCancel;
        // A probe stands for a job that may be tried again.
        mRetryable = true;
    }

    ~ProbeJob() override
    {
        if (isRunning())
            ++sFreedInRun;
    }

    int execute() override
    {
        std::unique_lock lock(mutex);
        ++runs;
        ranOn = std::this_thread::get_id();
        logPathAtRun = logParams().path;
        ++sRunning;
        sMostRunning = std::max(sMostRunning.load(), sRunning.load());
        started.notify_all();
        released.wait_for(lock, std::chrono::seconds(20), [this] { return !hold || (mEndsOnCancel && cancelled()); });
        --sRunning;
        if (mEndsOnCancel && cancelled())
            return kKXErrCancelled;
        return runs <= int(mCodes.size()) ? mCodes[runs - 1] : kKXNoError;
    }

    void release()
    {
        const std::lock_guard lock(mutex);
        hold = false;
        released.notify_all();
    }

    void cancel() override
    {
        KXCloudConnectControllerJob::cancel();
        const std::lock_guard lock(mutex);
        released.notify_all();
    }

    int runCount()
    {
        const std::lock_guard lock(mutex);
        return runs;
    }

    QString description() const override { return "Probe " + guid; }
    bool matches(KXCloudConnectJobType kind, const QString& other) const override
    {
        return kind == kSync && other == guid;
    }
    QJsonObject toJson() const override { return mStored ? KXCloudConnectControllerJob::toJson() : QJsonObject(); }

    static inline std::atomic<int> sRunning = 0;
    static inline std::atomic<int> sMostRunning = 0;
    /// Probes destroyed while a thread was still inside their run.
    static inline std::atomic<int> sFreedInRun = 0;
    std::mutex mutex;
    std::condition_variable started;
    std::condition_variable released;
    QString guid;          ///< Set before the probe is queued.
    bool hold = false;     // Guarded by `mutex`.
    int runs = 0;          // Guarded by `mutex`.
    KXQtPath logPathAtRun; // Guarded by `mutex`.
    std::thread::id ranOn; // The thread of the last run. Guarded by `mutex`.

private:
    std::vector<int> mCodes;
    const bool mStored;
    bool mEndsOnCancel = true;
};

/// The GUIDs of a queued object-store job's entries, in order.
QStringList guidsOf(const KXSharedPtrCpp<KXCloudConnectControllerJob>& job)
{
    QStringList guids;
    if (const auto store = KXDynamicCast<KXCloudConnectStoreObjectsJob>(job))
        for (const auto& entry : store->entries())
            guids << entry.guid;
    return guids;
}

class CloudScheduler : public CloudSync {
protected:
    void SetUp() override
    {
        CloudSync::SetUp();
        ProbeJob::sRunning = 0;
        ProbeJob::sMostRunning = 0;
    }

    KXCloudConnectController* controller() { return mFacade->controller(); }

    /// Stops the facade and writes job records into its store as an earlier run would have left them. While a
    /// facade runs, its own jobs take the IDs from 1 on and their records come and go: a record written beside them
    /// could be overwritten by the stop, or removed when the job of that ID ends.
    void storeJobRecordsWhileStopped(const std::vector<QJsonObject>& records)
    {
        endSyncProcess();
        auto model = KXMakeShared<KXCloudConnectModel>();
        bool upgrade = false;
        ASSERT_OK(model->open(KXQtPath(path("sync"), true), nullptr, true, upgrade));
        for (const QJsonObject& record : records)
            ASSERT_OK(
                KXCloudConnectModelTestAccess::putRecord(*model, QString("JOB_%1").arg(record["id"].toInt()), record));
        model->close();
    }

    KXSharedPtrCpp<ProbeJob> probe(std::vector<int> codes = {}, ProbeJob::Flags flags = {}, int priority = 50,
                                   std::vector<int> dependencies = {})
    {
        auto job = KXMakeShared<ProbeJob>(controller(), std::move(codes), flags);
        // A probe is made by hand, so it takes its ID as the factory would give it.
        job->setId(KXCloudConnectController::drawJobId());
        job->setPriority(priority);
        for (const int dependency : dependencies)
            job->addDependency(dependency);
        return job;
    }

    int queue(const KXSharedPtrCpp<ProbeJob>& job)
    {
        const int id = KXCloudConnectControllerTestAccess::queue(controller(), job.get());
        EXPECT_EQ(id, job->id());
        return id;
    }

    /// The priorities of the queued probe jobs, head first; the run loop may queue jobs of its own meanwhile.
    std::vector<int> queuedPriorities()
    {
        std::vector<int> priorities;
        const auto none = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
                if (dynamic_cast<ProbeJob*>(job))
                    priorities.push_back(job->priority());
                return false;
            }));
        return priorities;
    }

    std::vector<int> queuedProbeIds()
    {
        std::vector<int> ids;
        const auto none = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
                if (dynamic_cast<ProbeJob*>(job))
                    ids.push_back(job->id());
                return false;
            }));
        return ids;
    }

    std::vector<int> queuedIds()
    {
        std::vector<int> ids;
        const auto none = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
                ids.push_back(job->id());
                return false;
            }));
        return ids;
    }
};

TEST_F(CloudScheduler, AJobGoesBehindEqualPrioritiesAndDefaultPriorityJobsAreAppended)
{
    controller()->pause();
    // The binary search sees every queued job, and the login's upkeep (a reconcile, an estimate) may queue some at
    // any time, also between the two halves below: the queue is filled again until only the test's jobs were in it
    // from the first insertion to the last. While paused, no job leaves it.
    std::vector<KXSharedPtrCpp<ProbeJob>> jobs;
    KXSharedPtrCpp<ProbeJob> before;
    KXSharedPtrCpp<ProbeJob> behind;
    std::vector<int> priorities;
    for (int attempt = 0; attempt < 10; ++attempt) {
        controller()->clearQueue();
        jobs.clear();
        for (const int priority : {100, 60, 50, 10, 60, 50, 40}) {
            jobs.push_back(probe({}, {}, priority));
            queue(jobs.back());
        }
        priorities = queuedPriorities();
        // A job goes no farther forward than its dependency: before it when its priority is higher, behind it
        // otherwise.
        before = probe({}, {}, 70, {jobs.back()->id()});
        queue(before);
        behind = probe({}, {}, 20, {jobs.back()->id()});
        queue(behind);
        if (controller()->queuedJobCount() == qint64(jobs.size() + 2))
            break;
        QThread::msleep(200);
    }
    // The 40 compares with the 50 in the middle and the 50 at the end of the roughly ordered queue.
    EXPECT_EQ(priorities, (std::vector<int> {100, 60, 60, 50, 10, 50, 40}));
    const std::vector<int> ids = queuedProbeIds();
    ASSERT_EQ(ids.size(), 9u);
    EXPECT_EQ(ids[6], before->id());
    EXPECT_EQ(ids[7], jobs.back()->id());
    EXPECT_EQ(ids[8], behind->id());
}

TEST_F(CloudScheduler, ADependencyThatRunsOrWaitsHoldsTheJobAndOneThatIsGoneDoesNot)
{
    auto first = probe();
    first->hold = true;
    queue(first);
    {
        std::unique_lock lock(first->mutex);
        ASSERT_TRUE(first->started.wait_for(lock, std::chrono::seconds(10), [&] { return first->runs == 1; }));
    }
    auto second = probe({}, {}, 50, {first->id()});
    queue(second);
    auto orphan = probe({}, {}, 50, {987654});
    queue(orphan);
    ASSERT_TRUE(waitUntil([&] { return orphan->runCount() == 1; }, std::chrono::seconds(10)))
        << "a dependency that exists nowhere counts as met";
    QThread::msleep(300);
    EXPECT_EQ(second->runCount(), 0) << "it waits while its dependency runs";
    first->release();
    EXPECT_TRUE(waitUntil([&] { return second->runCount() == 1; }, std::chrono::seconds(10)));
    EXPECT_TRUE(controller()->isFinished(first->id()));
}

TEST_F(CloudScheduler, StorageAndPreviewServiceJobsRunNoMoreThanTheirCaps)
{
    for (const bool storage : {true, false}) {
        SCOPED_TRACE(storage ? "storage jobs" : "preview-service jobs");
        ProbeJob::sMostRunning = 0;
        const int cap = storage ? controller()->storageJobCap() : controller()->previewServiceJobCap();
        std::vector<KXSharedPtrCpp<ProbeJob>> jobs;
        for (int index = 0; index < cap + 3; ++index) {
            jobs.push_back(probe({}, {.storage = storage, .previewService = !storage}));
            jobs.back()->hold = true;
            queue(jobs.back());
        }
        const auto running = [&] {
            return std::count_if(jobs.begin(), jobs.end(), [](const auto& job) { return job->runCount() > 0; });
        };
        ASSERT_TRUE(waitUntil([&] { return running() == std::min(cap, controller()->maxRunningJobs()); },
                              std::chrono::seconds(10)));
        QThread::msleep(300);
        EXPECT_EQ(running(), std::min(cap, controller()->maxRunningJobs())) << "no more start while the cap is full";
        for (const auto& job : jobs)
            job->release();
        ASSERT_TRUE(waitUntil([&] { return running() == int(jobs.size()); }, std::chrono::seconds(20)));
        EXPECT_LE(ProbeJob::sMostRunning, cap);
        ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(10)));
    }
}

TEST_F(CloudScheduler, PreviewAndEditableProxyUploadsWaitWhileThePreviewServiceCapIsTaken)
{
    KXCloudConnectControllerTestAccess::setPreviewServiceJobCap(controller(), 1);
    auto rendering = probe({}, {.previewService = true});
    rendering->hold = true;
    queue(rendering);
    {
        std::unique_lock lock(rendering->mutex);
        ASSERT_TRUE(rendering->started.wait_for(lock, std::chrono::seconds(10), [&] { return rendering->runs == 1; }));
    }
    // Without a photo each upload ends at once, and for good, when it is let run.
    const auto preview = KXMakeShared<KXCloudConnectStorePreviewJob>(controller());
    const auto proxy = KXMakeShared<KXCloudConnectStoreEditableProxyJob>(controller());
    const int waiting[] = {KXCloudConnectControllerTestAccess::queue(controller(), preview.get()),
                           KXCloudConnectControllerTestAccess::queue(controller(), proxy.get())};
    const auto queued = [&](int id) {
        return bool(KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) { return job->id() == id; })));
    };
    QThread::msleep(300);
    for (const int id : waiting) {
        EXPECT_TRUE(queued(id)) << "job " << id << " waits while the one render allowed runs";
        EXPECT_FALSE(controller()->isFinished(id));
    }
    rendering->release();
    for (const int id : waiting)
        EXPECT_TRUE(waitUntil([&] { return controller()->isFinished(id); }, std::chrono::seconds(10))) << id;
}

TEST_F(CloudScheduler, TheLimitsFollowTheProcessorsAndTurboModeRaisesThem)
{
    const int processors = KXProcessGetNumProcessors();
    const int running = processors == 2 ? 1 : processors;
    EXPECT_EQ(controller()->maxRunningJobs(), running);
    EXPECT_EQ(controller()->poolThreadCount(), running);
    EXPECT_EQ(controller()->storageJobCap(), 5);
    const int previewCap = processors >= 16 ? 4 : processors >= 12 ? 3 : processors == 2 ? 1 : 2;
    EXPECT_EQ(controller()->previewServiceJobCap(), previewCap);

    controller()->setTurboPublishMode(true);
    EXPECT_TRUE(controller()->isTurboPublishMode());
    EXPECT_EQ(controller()->maxRunningJobs(), processors);
    if (processors >= 4) {
        EXPECT_EQ(controller()->poolThreadCount(), processors - 1);
        EXPECT_EQ(controller()->previewServiceJobCap(), processors - 1);
        EXPECT_EQ(controller()->storageJobCap(), 10);
    }
    controller()->setTurboPublishMode(false);
    EXPECT_FALSE(controller()->isTurboPublishMode());
    EXPECT_EQ(controller()->maxRunningJobs(), running);
    EXPECT_EQ(controller()->poolThreadCount(), running);
    EXPECT_EQ(controller()->storageJobCap(), 5);
    if (processors >= 4 && processors < 12)
        EXPECT_EQ(controller()->previewServiceJobCap(), processors - 1) << "leaving turbo mode keeps the cap";
}

TEST_F(CloudScheduler, AFailedJobWaitsLongerEachTimeAndOnlyItsEndForGoodIsHeard)
{
    std::mutex mutex;
    std::vector<std::pair<int, int>> heard;
    const int listener = controller()->addJobFinishedListener([&](int id, int code) {
        const std::lock_guard lock(mutex);
        heard.emplace_back(id, code);
    });
    EXPECT_GE(listener, 1);
    const auto heardOf = [&](int id) {
        const std::lock_guard lock(mutex);
        return std::count_if(heard.begin(), heard.end(), [&](const auto& entry) { return entry.first == id; });
    };

    // Two failures that may be retried, then success: it is put back twice with a growing wait.
    auto failing = probe({1094, 1096});
    failing->setMaxRetries(-1);
    QElapsedTimer clock;
    clock.start();
    queue(failing);
    ASSERT_TRUE(waitUntil([&] { return failing->runCount() == 1; }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitUntil([&] { return failing->waitTime() == 250; }, std::chrono::seconds(5)));
    EXPECT_EQ(failing->retriesDone(), 1);
    EXPECT_EQ(heardOf(failing->id()), 0) << "a job that is put back tells nobody";
    ASSERT_TRUE(waitUntil([&] { return failing->runCount() == 2; }, std::chrono::seconds(10)));
    EXPECT_GE(clock.elapsed(), 250);
    // After the server's too-many-requests code the wait is a second at least.
    ASSERT_TRUE(waitUntil([&] { return failing->waitTime() == 1000; }, std::chrono::seconds(5))) << failing->waitTime();
    ASSERT_TRUE(waitUntil([&] { return failing->runCount() == 3; }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitUntil([&] { return heardOf(failing->id()) == 1; }, std::chrono::seconds(5)));
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(heard.back(), std::make_pair(failing->id(), 0));
    }
    EXPECT_TRUE(controller()->isFinished(failing->id()));

    // A retry limit of 1 lets a failing job run three times; the listeners hear its last code.
    auto limited = probe({1094, 1094, 1094, 1094});
    limited->setMaxRetries(1);
    queue(limited);
    ASSERT_TRUE(waitUntil([&] { return heardOf(limited->id()) == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(limited->runCount(), 3);
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(heard.back(), std::make_pair(limited->id(), 1094));
    }

    // A first 429 waits a second.
    auto throttled = probe({1096});
    throttled->setWaitTime(100);
    queue(throttled);
    ASSERT_TRUE(waitUntil([&] { return throttled->runCount() == 1 && throttled->waitTime() == 1000; },
                          std::chrono::seconds(10)));

    controller()->removeJobFinishedListener(listener);
    controller()->removeJobFinishedListener(listener + 1000);
    ASSERT_TRUE(waitUntil([&] { return throttled->runCount() == 2; }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(10)));
    EXPECT_EQ(heardOf(throttled->id()), 0) << "a removed listener hears no more";
}

// A caller that waits on a job's completion (a withdrawal that its caller waits for, which is never tried again) hears
// a failure for good too; otherwise it would wait for ever.
TEST_F(CloudScheduler, AJobThatFailsForGoodTellsItsCompletion)
{
    for (const bool retryable : {false, true}) {
        SCOPED_TRACE(retryable ? "out of retries" : "not retryable");
        auto job = probe({1094, 1094});
        job->setRetryable(retryable);
        job->setMaxRetries(retryable ? 0 : -1);
        std::atomic<int> ended = -1;
        job->setCompletionCallback([&](KXCloudConnectControllerJob* done) { ended = done->result(); });
        queue(job);
        ASSERT_TRUE(waitUntil([&] { return ended != -1; }, std::chrono::seconds(10)));
        EXPECT_EQ(ended, 1094);
        if (!retryable)
            EXPECT_EQ(job->runCount(), 1);
        ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(10)));
    }
}

TEST_F(CloudScheduler, AJobCancelledBeforeItStartsStillRunsAndSeesItsCancel)
{
    auto job = probe();
    std::atomic<int> ended = -1;
    std::atomic<bool> runningAtTheEnd = true;
    job->setCompletionCallback([&](KXCloudConnectControllerJob* done) {
        runningAtTheEnd = done->isRunning();
        ended = done->result();
    });
    job->cancel();
    queue(job);
    ASSERT_TRUE(waitUntil([&] { return ended != -1; }, std::chrono::seconds(10)));
    EXPECT_EQ(job->runCount(), 1) << "the job itself decides what a cancel means";
    EXPECT_EQ(ended, kKXErrCancelled);
    EXPECT_TRUE(KXProgressGetCancel(job->progress()));
    // The job counts as running until the controller has heard its end.
    EXPECT_TRUE(runningAtTheEnd);
    EXPECT_TRUE(waitUntil([&] { return !job->isRunning(); }, std::chrono::seconds(10)));
}

TEST_F(CloudScheduler, AStopLetsGoOfAJobPutBackByItsRunOnlyOnceThatRunHasReturned)
{
    // A failed run puts its job back into the queue from inside the run, which then still schedules and clears the
    // running flag: a stop that drops the queue meanwhile must not free the job under it.
    const int freedBefore = ProbeJob::sFreedInRun;
    auto job = probe({1094});
    job->hold = true;
    std::mutex mutex;
    std::condition_variable changed;
    bool inPass = false;  // Guarded by `mutex`.
    bool dropped = false; // Guarded by `mutex`.
    std::atomic<bool> armed = false;
    std::thread::id probeThread;
    mConfig->setStorageAuthHook([&] {
        // Only the scheduling pass that the probe's own run makes after it was put back is held, until the stop has
        // dropped the queue.
        if (!armed || std::this_thread::get_id() != probeThread)
            return;
        armed = false;
        std::unique_lock lock(mutex);
        inPass = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return dropped; });
    });
    const auto unhook = qScopeGuard([&] { mConfig->setStorageAuthHook({}); });
    job->setCompletionCallback([&](KXCloudConnectControllerJob* done) {
        if (done->result() != kKXErrCancelled)
            return;
        const std::lock_guard lock(mutex);
        dropped = true;
        changed.notify_all();
    });
    queue(job);
    {
        std::unique_lock lock(job->mutex);
        ASSERT_TRUE(job->started.wait_for(lock, std::chrono::seconds(10), [&] { return job->runs == 1; }));
        probeThread = job->ranOn;
    }
    // Put back, it waits for minutes: it doesn't run again before the stop.
    job->setWaitTime(300000);
    armed = true;
    job->release();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inPass; }));
    }
    EXPECT_TRUE(job->isRunning());
    // The queue holds the only reference left.
    job.reset();
    endSyncProcess();
    {
        const std::lock_guard lock(mutex);
        EXPECT_TRUE(dropped) << "the stop tells the dropped job's caller";
    }
    EXPECT_EQ(ProbeJob::sFreedInRun - freedBefore, 0) << "a job was freed while a thread was still in its run";
}

TEST_F(CloudScheduler, AJobRunsWithTheLogSettingsThatTheControllerHadWhenItStarted)
{
    // The facade's log names the configured file, which a job's own settings lack until it starts.
    ASSERT_NO_FATAL_FAILURE(logToFile());
    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    auto job = probe();
    EXPECT_TRUE(job->logParams().path.isEmpty()) << "a job that never started logs nothing of its own";
    queue(job);
    ASSERT_TRUE(waitUntil([&] { return job->runCount() == 1; }, std::chrono::seconds(10)));
    const std::lock_guard lock(job->mutex);
    EXPECT_FALSE(mFacade->logger().path.isEmpty());
    EXPECT_TRUE(job->logPathAtRun == mFacade->logger().path);
}

TEST_F(CloudScheduler, TheStatisticsLineCountsTheQueueTheRunningAndCompletedJobsTheUploadSpeedAndTheStorage)
{
    ASSERT_NO_FATAL_FAILURE(logToFile());
    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    controller()->pause(true);
    controller()->clearQueue();
    controller()->setStorageEstimate(4321000, 0);
    const QString storage = "Vyn Sync: 4321 MB storage used.\n";
    // The lines that one statistics step writes, in their order; other threads may write lines of their own beside.
    const auto step = [&](int completed) {
        const qsizetype from = logText().size();
        KXCloudConnectControllerTestAccess::logStatistics(controller(), completed, 1234567);
        QString lines;
        for (const QString& line : logText().mid(from).split('\n', Qt::SkipEmptyParts))
            if (line.startsWith("Vyn Sync: There are ") || line.endsWith(" MB storage used."))
                lines += line + '\n';
        return lines;
    };

    EXPECT_EQ(step(7), storage) << "with nothing queued or running, only the storage";
    EXPECT_EQ(KXCloudConnectControllerTestAccess::completedSinceStatistics(controller()), 0);

    auto first = probe();
    first->hold = true;
    first->setRunsWhilePaused(true);
    queue(first);
    ASSERT_TRUE(waitUntil([&] { return first->runCount() == 1; }, std::chrono::seconds(10)));
    const auto release = qScopeGuard([&] { first->release(); });
    auto second = probe({}, {}, 50, {first->id()});
    queue(second);
    EXPECT_EQ(step(7), "Vyn Sync: There are 1 jobs remaining. Pause count is 1.\n" + storage);

    controller()->unpause();
    EXPECT_EQ(step(7),
              "Vyn Sync: There are 1 jobs remaining. 1 running. Completed 7 jobs. Average upload speed is: 1234 Kb/s\n"
                  + storage);
    EXPECT_EQ(KXCloudConnectControllerTestAccess::completedSinceStatistics(controller()), 0);
    EXPECT_EQ(second->runCount(), 0);
}

TEST_F(CloudScheduler, AJobWaitsItsWaitTimeBeforeItStarts)
{
    auto waiting = probe({}, {.waitMs = 400});
    QElapsedTimer clock;
    clock.start();
    queue(waiting);
    ASSERT_TRUE(waitUntil([&] { return waiting->runCount() == 1; }, std::chrono::seconds(10)));
    // The controller's clock and this one count whole milliseconds each, so the two readings may differ by one.
    EXPECT_GE(clock.elapsed(), 399);
    EXPECT_GT(waiting->skipCount(), 0);
}

TEST_F(CloudScheduler, LikeJobsMergeWhilePausedButNotWhileTheQueueIsHeld)
{
    // Two kinds of the merge list: object stores, the first the pass tries, and settings deletions.
    const struct {
        KXCloudConnectJobType kind;
        std::function<int(const QString&)> queue;
    } kinds[] = {
        {KXCloudConnectController::kStoreObjects,
         [&](const QString& guid) {
             std::vector<int> ids;
             return controller()->queueStoreObjects({guid}, {}, false, false,
                                                    KXCloudConnectController::kPriorityDefault, ids);
         }},
        {KXCloudConnectController::kDeleteNDE,
         [&](const QString& guid) { return controller()->queueDeleteSettings({guid}); }},
    };
    for (const auto& each : kinds) {
        SCOPED_TRACE(int(each.kind));
        controller()->pause();
        auto resume = qScopeGuard([&] { controller()->unpause(); });
        controller()->pauseQueue();
        auto release = qScopeGuard([&] { controller()->unpauseQueue(); });
        ASSERT_OK(each.queue(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        ASSERT_OK(each.queue(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        std::vector<int> merged;
        const auto jobsOfTheKind = [&] {
            merged.clear();
            const auto none = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
                controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
                    if (job->kind() == each.kind)
                        merged.push_back(job->id());
                    return false;
                }));
            return merged.size();
        };
        ASSERT_EQ(jobsOfTheKind(), 2u);
        const std::vector<int> originals = merged;
        auto dependant = probe({}, {}, 50, {originals[0]});
        queue(dependant);
        QThread::msleep(300);
        EXPECT_EQ(jobsOfTheKind(), 2u) << "no merge while the queue is held";

        release.dismiss();
        controller()->unpauseQueue();
        ASSERT_TRUE(waitUntil([&] { return jobsOfTheKind() == 0; }, std::chrono::seconds(10)))
            << "the merged job runs even while the controller is paused";
        const auto waiting
            = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller()->queuedJobCopy(dependant->id()));
        ASSERT_TRUE(waiting);
        const std::set<int> after = waiting->dependencies();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_GT(*after.begin(), originals[1]) << "the dependant now waits for the merged job";
        EXPECT_EQ(dependant->runCount(), 0);
        resume.dismiss();
        controller()->unpause();
        EXPECT_TRUE(waitUntil([&] { return dependant->runCount() == 1; }, std::chrono::seconds(10)));
    }
}

TEST_F(CloudScheduler, APausedControllerStartsOnlyJobsThatRunWhilePausedAndPauseCanWaitForTheRunningOnes)
{
    auto running = probe();
    running->hold = true;
    queue(running);
    ASSERT_TRUE(waitUntil([&] { return running->runCount() == 1; }, std::chrono::seconds(10)));
    std::atomic<bool> paused = false;
    auto pausing = std::async(std::launch::async, [&] {
        controller()->pause(true);
        paused = true;
    });
    QThread::msleep(200);
    EXPECT_FALSE(paused) << "pause waits while a job runs";
    auto held = probe();
    auto allowed = probe();
    allowed->setRunsWhilePaused(true);
    running->release();
    pausing.wait();
    EXPECT_TRUE(paused);
    queue(held);
    queue(allowed);
    ASSERT_TRUE(waitUntil([&] { return allowed->runCount() == 1; }, std::chrono::seconds(10)));
    QThread::msleep(200);
    EXPECT_EQ(held->runCount(), 0);
    controller()->unpause();
    EXPECT_TRUE(waitUntil([&] { return held->runCount() == 1; }, std::chrono::seconds(10)));
}

TEST_F(CloudScheduler, APublishThatAnEarlierVersionStoredRunsAfterTheUpgrade)
{
    // Earlier versions kept what a job works on under "guids" and "payload" in every job's record.
    const QString folder = folderGuid();
    ASSERT_NO_FATAL_FAILURE(
        storeJobRecordsWhileStopped({{{"id", 1},
                                      {"type", int(KXCloudConnectController::kPublish)},
                                      {"priority", 100},
                                      {"guids", QJsonArray {folder}},
                                      {"payload", QJsonObject {{"policy", int(kKXCloudConnectPolicyProxy)}}}}}));
    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade, "a@example.com", "pw"));
    ASSERT_TRUE(waitUntil([&] { return serverCount(photoGuid(2)) == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(serverCount(photoGuid(index)), 1) << index;
}

TEST_F(CloudScheduler, JobsQueuedBeforeTheStoredOnesAreLoadedNeitherTakeTheirIdsNorComeBackTwice)
{
    ASSERT_NO_FATAL_FAILURE(storeJobRecordsWhileStopped(
        {{{"id", 1}, {"type", 4}, {"priority", 10}, {"guids", QJsonArray {QJsonObject {{"guid", "g1"}}}}},
         {{"id", 2},
          {"type", 4},
          {"guids", QJsonArray {QJsonObject {{"guid", "g2"}}}},
          {"dependancies", QJsonArray {1}}}}));
    start();
    controller()->pause();
    // Held, so that the like jobs stay apart under their own IDs.
    controller()->pauseQueue();
    // Queued by this run before its login: the stored jobs are loaded only after it.
    int fresh = -1;
    ASSERT_OK(controller()->queueStoreObject("fresh", {}, 50, fresh));
    EXPECT_GT(fresh, 2) << "a new job never takes the ID of a stored one, whose record it would overwrite";
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade, "a@example.com", "pw"));
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::vector<int> ids = queuedIds();
            return std::find(ids.begin(), ids.end(), 2) != ids.end();
        },
        std::chrono::seconds(10)));
    const std::vector<int> ids = queuedIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), fresh), 1) << "the run's own stored job is not loaded again";
    const auto one = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller()->queuedJobCopy(1));
    ASSERT_TRUE(one);
    EXPECT_EQ(guidsOf(one), QStringList {"g1"});
    const auto two = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller()->queuedJobCopy(2));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->dependencies(), std::set<int> {1});
    controller()->clearQueue();
    controller()->unpauseQueue();
    controller()->unpause();
}

TEST_F(CloudScheduler, StoredJobsComeBackWithoutLostDependenciesAndNewIdsPassTheirGroups)
{
    ASSERT_NO_FATAL_FAILURE(storeJobRecordsWhileStopped(
        {{{"id", 5}, {"type", 4}, {"priority", 10}, {"guids", QJsonArray {QJsonObject {{"guid", "g5"}}}}},
         {{"id", 9},
          {"type", 4},
          {"guids", QJsonArray {QJsonObject {{"guid", "g9"}}}},
          {"dependancies", QJsonArray {5, 77}}},
         {{"id", 12},
          {"type", 4},
          {"guids", QJsonArray {QJsonObject {{"guid", "g12"}}}},
          {"groups", QJsonArray {12, 40}}},
         {{"id", 13}, {"type", 13}}}));
    start();
    // The scheduler loads them once the login is done; paused, it leaves them queued.
    controller()->pause();
    // Held, so that the like jobs stay apart under their own IDs.
    controller()->pauseQueue();
    EXPECT_TRUE(queuedIds().empty()) << "no stored job comes back before the login";
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade, "a@example.com", "pw"));
    ASSERT_TRUE(waitUntil([&] { return queuedIds().size() >= 3; }, std::chrono::seconds(10)));
    const std::vector<int> ids = queuedIds();
    for (const int id : {5, 9, 12})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 13), ids.end()) << "a stored audit is not queued again";
    const auto nine = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller()->queuedJobCopy(9));
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->dependencies(), std::set<int> {5}) << "the dependency that wasn't stored is dropped";
    // The counter goes on from this run's jobs (those queued before the load, and the four that rebuilding the records
    // drew) plus one plus the highest stored ID or group, whatever `initialize` reserved before the load.
    const auto made = std::count_if(ids.begin(), ids.end(), [](int id) { return id != 5 && id != 9 && id != 12; });
    EXPECT_EQ(KXCloudConnectController::jobIdCounter(), made + 4 + 1 + 40);
    controller()->clearQueue();
    controller()->unpauseQueue();
    controller()->unpause();
}

TEST_F(CloudScheduler, RecordStoresReuseQueuedJobsAndSettingsGetTheDefaultPlugIn)
{
    controller()->pause();
    // Held, so that the like jobs stay apart under their own IDs.
    controller()->pauseQueue();
    std::vector<int> ids;
    ASSERT_OK(controller()->queueStoreObjects({"g-b"}, {}, false, false, 10, ids));
    ASSERT_EQ(ids.size(), 1u);
    const int queuedB = ids[0];
    ids.clear();
    ASSERT_OK(controller()->queueStoreObjects({"g-a", "g-b", "g-c"}, {}, true, false, 10, ids));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], queuedB);
    const auto made = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller()->queuedJobCopy(ids[1]));
    ASSERT_TRUE(made);
    EXPECT_EQ(guidsOf(made), (QStringList {"g-a", "g-c"}));
    ids.clear();
    const int counter = KXCloudConnectController::jobIdCounter();
    ASSERT_OK(controller()->queueStoreObjects({"g-a", "g-c"}, {}, false, false, 10, ids));
    EXPECT_EQ(ids, (std::vector<int> {made->id(), made->id()})) << "nothing new for GUIDs already queued";
    EXPECT_EQ(KXCloudConnectController::jobIdCounter(), counter) << "no job was made for them";

    mConfig->defaultPlugin = "plugin.default";
    auto record = KXMakeShared<KXNDPresetWrapper>();
    int id = -1;
    ASSERT_OK(controller()->queueStoreSettings("photo-s", record.get(), 10, {}, id));
    EXPECT_GT(id, 0);
    EXPECT_EQ(record->pluginID(), std::vector<std::string> {"plugin.default"});
    EXPECT_EQ(controller()->queueStoreSettings("photo-s", nullptr, 10, {}, id), kKXErrBadParam);
    EXPECT_EQ(id, -1);

    // Presets and categories: one job each, at the priority asked for; an empty UUID is refused.
    EXPECT_EQ(controller()->queueStorePreset(std::string(), 50, {}, id), kKXErrBadParam);
    EXPECT_EQ(controller()->queueStorePresetCategories(std::string(), 50, {}, id), kKXErrBadParam);
    EXPECT_EQ(controller()->queueStorePreset(static_cast<KXNDPresetWrapper*>(nullptr), 50, {}, id), kKXErrBadParam);
    ASSERT_OK(controller()->queueStorePreset(record.get(), 40, {}, id));
    const auto preset = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller()->queuedJobCopy(id));
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->kind(), KXCloudConnectController::kStorePreset);
    EXPECT_EQ(preset->priority(), 40);
    EXPECT_TRUE(preset->matches(KXCloudConnectController::kAny, QString::fromStdString(record->uuid())));
    EXPECT_EQ(controller()->queueDeletePreset(std::string(), 50, id), kKXErrBadParam);
    EXPECT_EQ(id, -1) << "a refused deletion gives no job";
    ASSERT_OK(controller()->queueDeletePreset(record->uuid(), 50, id));
    const auto deletion = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller()->queuedJobCopy(id));
    ASSERT_TRUE(deletion);
    EXPECT_EQ(deletion->kind(), KXCloudConnectController::kDeletePreset);
    EXPECT_EQ(deletion->priority(), 50);
    controller()->clearQueue();
    controller()->unpauseQueue();
    controller()->unpause();
}

TEST_F(CloudScheduler, IdleTimeRunsOnlyWhileNothingRunsUnpausedAndAResetKeepsTheFailureCount)
{
    struct StatusCenter final : IKXCloudConnectControlCenter {
        void setStatus(const _Status& status) override
        {
            const std::lock_guard lock(mutex);
            last = status;
            ++reports;
        }
        void showMessage(const QString&, KXCloudConnectNotifyType) override {}
        std::pair<_Status, int> seen()
        {
            const std::lock_guard lock(mutex);
            return {last, reports};
        }
        std::mutex mutex;
        _Status last;
        int reports = 0;
    };
    auto center = KXMakeShared<StatusCenter>();
    mFacade->setControlCenter(center.get());
    const auto detach = qScopeGuard([&] { mFacade->setControlCenter(nullptr); });
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const uint32_t failedBefore = center->seen().first.failedJobs;

    // A job that fails and ends while the controller is paused: it is put back, and nothing is idle yet.
    auto failing = probe({1094});
    failing->hold = true;
    queue(failing);
    ASSERT_TRUE(waitUntil([&] { return failing->runCount() == 1; }, std::chrono::seconds(10)));
    controller()->pause();
    failing->release();
    ASSERT_TRUE(waitUntil([&] { return queuedProbeIds() == std::vector<int> {failing->id()}; }));
    const int reports = center->seen().second;
    ASSERT_TRUE(waitUntil([&] { return center->seen().second >= reports + 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(center->seen().first.idleTime, 0) << "a paused controller counts idle time";
    EXPECT_EQ(center->seen().first.failedJobs, failedBefore + 1);

    // The reset drops the retry but not the count of failures; unpaused with nothing to run, the idle time runs.
    ASSERT_OK(controller()->reset());
    controller()->unpause();
    // The second report from now on is wholly after the reset.
    const int afterReset = center->seen().second;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto [status, count] = center->seen();
            return count >= afterReset + 2 && status.idleTime > 0;
        },
        std::chrono::seconds(10)))
        << "an unpaused controller with nothing to run is never idle";
    EXPECT_EQ(center->seen().first.failedJobs, failedBefore + 1) << "the reset forgot the failed jobs";
    EXPECT_EQ(failing->runCount(), 1);
}

TEST_F(CloudScheduler, AnUnpublishThatAResetDropsReturnsToItsCaller)
{
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    controller()->pause();
    auto waiting = QtConcurrent::run([&] { return mFacade->unpublishSync("folder-x", true); });
    ASSERT_TRUE(waitUntil([&] { return controller()->queuedJobCount() == 1; }));
    ASSERT_OK(controller()->reset());
    ASSERT_TRUE(waitUntil([&] { return waiting.isFinished(); }, std::chrono::seconds(10)))
        << "the unpublish's caller still waits";
    EXPECT_EQ(waiting.result(), kKXErrCancelled);
    controller()->unpause();
}

TEST_F(CloudScheduler, AJobCancelledByADeletionIsOverButOneCancelledByTheStopRunsAgainNextTime)
{
    const auto runningStored = [&](const QString& guid) {
        auto job = probe({}, {.stored = true});
        job->guid = guid;
        job->hold = true;
        queue(job);
        EXPECT_TRUE(waitUntil([&] { return job->runCount() == 1; }, std::chrono::seconds(10)));
        return job;
    };
    const auto stored = [&](int id) {
        QJsonObject record;
        return KXCloudConnectModelTestAccess::getRecord(*mFacade->model(), KXCloudConnectJobDB::keyOf(id), record)
                == kKXNoError
            && !record.isEmpty();
    };
    const auto deleted = runningStored("probe-deleted");
    ASSERT_TRUE(stored(deleted->id()));
    int count = 0;
    ASSERT_OK(controller()->deleteJobs(QStringList {"probe-deleted"}, KXCloudConnectController::kSync, count));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(waitUntil([&] { return !stored(deleted->id()); }, std::chrono::seconds(10)));

    std::atomic<int> heard = 0;
    const auto stopped = runningStored("probe-stopped");
    const int listener = controller()->addJobFinishedListener([&](int id, int code) {
        if (id == stopped->id() && code == kKXErrCancelled)
            ++heard;
    });
    controller()->shutdown();
    EXPECT_TRUE(stored(stopped->id())) << "the stop's cancel keeps the record for the next start";
    EXPECT_EQ(heard, 1) << "the listeners hear of the cancel";
    controller()->removeJobFinishedListener(listener);
}

TEST_F(CloudScheduler, AJobThatFailsAfterTheShutdownHintIsPutBackForItsNextTry)
{
    auto job = probe({1094}, {.stored = true, .endsOnCancel = false});
    job->guid = "probe-hinted";
    job->hold = true;
    queue(job);
    ASSERT_TRUE(waitUntil([&] { return job->runCount() == 1; }, std::chrono::seconds(10)));
    controller()->hintShutdown();
    job->release();
    ASSERT_TRUE(waitUntil([&] { return job->retriesDone() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(job->waitTime(), 250);
    const std::vector<int> queued = queuedProbeIds();
    EXPECT_NE(std::find(queued.begin(), queued.end(), job->id()), queued.end()) << "the job waits in the queue";
    QJsonObject record;
    ASSERT_OK(
        KXCloudConnectModelTestAccess::getRecord(*mFacade->model(), KXCloudConnectJobDB::keyOf(job->id()), record));
    EXPECT_EQ(record["attempts"].toInt(), 1) << "its record counts the try";
    EXPECT_FALSE(controller()->isFinished(job->id()));
}

TEST_F(CloudScheduler, AJobThatEndsAfterTheSchedulerStoppedIsReleasedByTheStop)
{
    auto job = probe({}, {.cancellable = false});
    job->guid = "probe-late";
    job->hold = true;
    queue(job);
    ASSERT_TRUE(waitUntil([&] { return job->runCount() == 1; }, std::chrono::seconds(10)));
    // The job ends only once the scheduler's thread is gone, while the stop waits for the pool.
    auto late = QtConcurrent::run([&] {
        const bool stopped = waitUntil([&] { return controller()->QThread::isFinished(); }, std::chrono::seconds(10));
        job->release();
        return stopped;
    });
    controller()->shutdown();
    ASSERT_TRUE(late.result()) << "the scheduler's thread never stopped";
    EXPECT_EQ(job->RefCount(), 1) << "the controller still holds the finished job";
}

} // namespace

// Releases that the controller must survive. A started controller released without its stop stops first; one never
// started has nothing to stop and writes no stop lines. A journal that can't be read, as the unopened model's here,
// leaves its records for a later start and doesn't keep the controller from starting.
TEST(CloudControllerGuards, ReleasesWithoutAStop)
{
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "started" : "never started");
        // A facade of its own, which is never initialised.
        endSyncProcess();
        const auto end = qScopeGuard([] { endSyncProcess(); });
        ASSERT_OK(KXCloudConnect::startup(nullptr, nullptr));
        const LogCapture log;
        // The thread's end is heard on the thread itself, the object's end by the releasing thread afterwards.
        std::atomic<bool> threadEnded = false;
        std::atomic<bool> endedBeforeFreed = false;
        std::atomic<bool> freed = false;
        {
            auto controller = KXMakeShared<KXCloudConnectController>(nullptr, KXCloudConnect::sharedInstance());
            QObject::connect(controller.get(), &QThread::finished, [&] { threadEnded = true; });
            QObject::connect(controller.get(), &QObject::destroyed, [&] {
                endedBeforeFreed = threadEnded.load();
                freed = true;
            });
            controller->setLogParams({.level = 1});
            if (started) {
                ASSERT_EQ(controller->initialize(), kKXNoError);
                EXPECT_TRUE(controller->QThread::isRunning());
            }
            EXPECT_EQ(controller->RefCount(), 1);
        }
        EXPECT_TRUE(freed) << "the last reference frees the controller";
        EXPECT_EQ(endedBeforeFreed, started) << "a started controller's thread ends before the controller goes";
        EXPECT_EQ(log.text().find("Controller shutdown complete") != std::string::npos, started) << log.text();
    }
}
