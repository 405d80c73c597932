#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/PreviewService/KXPreviewSubscription.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMFactory.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMMemento.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcJobFastQueue.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/TestPictures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

/// The name that the service gives a client in its logs.
struct KXPreviewSvcTestAccess {
    static bool clientName(KXPreviewSvc& service, int client, QString& name)
    {
        return service.getClientName(client, name);
    }
};

namespace {

/// Small JPEG photos on disk, and a queue without a service over them.
class PreviewQueue : public testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 4; ++i) {
            const KXImagePtr picture = makeTestPicture({0, 0, 320, 240}, {.depth = 8, .planes = 3, .variant = i});
            const QString path = mFolder.filePath(QString("photo%1.jpg").arg(i));
            const KXDocPtr doc = KXDocCreateWithImage(picture, nullptr);
            ASSERT_OK(KXImageFormatSaveDoc(doc, KXQtPath(path).url().get(), kKXImageFormatJPEG));
            mPhotos.append(KXQtPath(path));
        }
    }

    /// A job that reads the photo's fast preview at 160 x 120 and counts itself done.
    KXSharedPtrCpp<KXPreviewSvcParams> job(int photo, int priority, int client = 7)
    {
        KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>(mPhotos[photo % mPhotos.size()]);
        params->setClient(client);
        params->setPriority(priority);
        params->setJobFlags(kKXImageFormatBySize);
        params->setFitRequestedSize({160, 120});
        params->setBreatheTicks(1);
        params->addComputeStep(KXPreviewSvcParams::kComputeStepFinal, true, [this](auto*, auto*, auto*) {
            ++mDone;
            return 0;
        });
        return params;
    }

    QTemporaryDir mFolder;
    QList<KXQtPath> mPhotos;
    std::atomic<int> mDone {0};
};

TEST_F(PreviewQueue, AtLogLevelOneADngFileTellsItsOrientationAndBounds)
{
    // The name is what marks the file: a JPEG whose name holds "DNG" is told too.
    const QString path = mFolder.filePath("shot_DNG.jpg");
    ASSERT_TRUE(QFile::copy(mPhotos[0].path(), path));
    KXPreviewSvcJobFastQueue queue(nullptr);
    KXQtLog::LogParams log = queue.logParams();
    log.level = 1;
    queue.setLogParams(log);
    queue.start();
    const LogCapture captured;
    KXSharedPtrCpp<KXPreviewSvcParams> plain = job(0, 20);
    ASSERT_OK(queue.queueJob(nullptr, plain.get()));
    KXSharedPtrCpp<KXPreviewSvcParams> named = job(0, 20);
    named->setUrl(KXQtPath(path));
    ASSERT_OK(queue.queueJob(nullptr, named.get()));
    ASSERT_TRUE(waitUntil([&] { return mDone.load() == 2 && queue.countRunningTasks() == 0; }));
    const std::string text = captured.text();
    EXPECT_NE(text.find("PreviewSvc: DNG file: shot_DNG.jpg.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Camera Orientation: "), std::string::npos) << text;
    EXPECT_NE(text.find("Metadata Bounds: 320x240.\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("DNG file: photo0"), std::string::npos) << "another file is not told";
}

TEST_F(PreviewQueue, WaitingJobsStandInPriorityOrderWithIncreasingIDs)
{
    KXPreviewSvcJobFastQueue queue(nullptr);
    queue.pause();
    std::vector<KXSharedPtrCpp<KXPreviewSvcParams>> jobs;
    for (int priority : {5, 9, 5, 0, 9}) {
        jobs.push_back(job(0, priority));
        ASSERT_OK(queue.queueJob(nullptr, jobs.back()));
    }
    EXPECT_EQ(jobs.front()->jobID(), 1);
    EXPECT_EQ(queue.queuedJobIDs(), (QList<int> {2, 5, 1, 3, 4}));
    ASSERT_OK(queue.changePriority(4, 7));
    EXPECT_EQ(queue.queuedJobIDs(), (QList<int> {2, 5, 4, 1, 3}));
    const KXSharedPtrCpp<KXPreviewSvcParams> copy = KXAdopt(queue.getParamsCopy(4));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->priority(), 7);
    EXPECT_TRUE(queue.jobActive(4));
    EXPECT_FALSE(queue.jobActive(0));
    ASSERT_OK(queue.cancelJob(4, false));
    EXPECT_FALSE(queue.jobActive(4));
    EXPECT_EQ(queue.countQueuedTasks(), 4);
    const LogCapture log;
    KXQtLog::LogParams params = queue.logParams();
    params.level = 1;
    queue.setLogParams(params);
    queue.shutdown();
    EXPECT_THAT(log.text(), testing::HasSubstr("Draining queued jobs at teardown: 4"));
    EXPECT_EQ(mDone.load(), 0) << "drained jobs never run";
    const KXSharedPtrCpp<KXPreviewSvcParams> late = job(0, 5);
    ASSERT_OK(queue.queueJob(nullptr, late));
    EXPECT_EQ(late->jobID(), KXPreviewSvcJobFastQueue::kInvalidJobID);
}

TEST_F(PreviewQueue, JobsRunToTheEndAndMakePreviews)
{
    KXPreviewSvcJobFastQueue queue(nullptr);
    queue.start();
    for (int i = 0; i < 12; ++i)
        ASSERT_OK(queue.queueJob(nullptr, job(i, 20).get()));
    EXPECT_TRUE(waitUntil([&] { return mDone.load() == 12 && queue.countRunningTasks() == 0; }));
    EXPECT_EQ(queue.taskCount(), 0);
    EXPECT_FALSE(queue.isBusy());
}

TEST_F(PreviewQueue, AStartThePoolRefusedIsTriedAgainAtTheNextRound)
{
    // A finished job wakes the scheduler while its own pool thread is still taken, so that start is refused. The job
    // keeps its place and starts at a later round.
    KXPreviewSvcJobFastQueue queue(nullptr);
    queue.setSingleThread(true);
    KXQtLog::LogParams log = queue.logParams();
    log.level = 3; // A job writes its time after it has reported back, on its pool thread.
    queue.setLogParams(log);
    std::mutex mutex;
    std::condition_variable passed;
    int passes = 0; // Guarded by `mutex`: the scheduling passes that came to choosing a job.
    queue.setReconfigureFunc(7, [&](const QMap<int, int>&, KXPreviewSvcRunnable*, auto&) {
        {
            const std::lock_guard lock(mutex);
            ++passes;
        }
        passed.notify_all();
        return false;
    });
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> freedAt = -1;
    std::atomic<qint64> secondStartedAt = -1;
    const KXSharedPtrCpp<KXPreviewSvcParams> first = job(0, 30);
    const KXSharedPtrCpp<KXPreviewSvcParams> second = job(1, 20);
    for (KXPreviewSvcParams* params : {first.get(), second.get()})
        params->setMetaType(2); // Kinds other than 0 and 1 let the client reconfigure on each pass.
    second->addComputeStep(KXPreviewSvcParams::kComputeStepBeforeLoad, false, [&](auto*, auto*, auto*) {
        secondStartedAt = clock.elapsed();
        return 0;
    });
    queue.pause();
    queue.start();
    ASSERT_OK(queue.queueJob(nullptr, first.get()));
    ASSERT_OK(queue.queueJob(nullptr, second.get()));
    const std::string firstReported = "Job " + std::to_string(first->jobID()) + " time: ";
    std::atomic<bool> refusedWhileTaken = false;
    KXLogHandler previous;
    previous = KXLogSetHandler([&](std::string_view line) {
        if (line.find(firstReported) == std::string_view::npos) {
            if (previous)
                previous(line);
            return;
        }
        // The first job's thread is held until a pass has found it taken.
        std::unique_lock lock(mutex);
        const int before = passes;
        refusedWhileTaken = passed.wait_for(lock, std::chrono::seconds(10), [&] { return passes > before; });
        freedAt = clock.elapsed();
    });
    const auto restore = qScopeGuard([&] { KXLogSetHandler(previous); });
    ASSERT_OK(queue.resume());
    ASSERT_TRUE(waitUntil([&] { return secondStartedAt.load() >= 0; }));
    EXPECT_TRUE(refusedWhileTaken.load());
    EXPECT_GE(secondStartedAt.load(), freedAt.load());
    EXPECT_EQ(queue.queuedJobIDs(), QList<int> {});
}

TEST_F(PreviewQueue, ALowPriorityJobStartsAfterItsBreatheDelayWhileTheProcessIdles)
{
    // The delay is a wait in real time. This thread sleeps on a condition and the queue has nothing else to do, so
    // the process uses next to no processor time: a delay counted in processor time would not run out.
    std::mutex mutex;
    std::condition_variable startedChanged;
    bool started = false; // Guarded by `mutex`.
    KXPreviewSvcJobFastQueue queue(nullptr);
    queue.start();
    const KXSharedPtrCpp<KXPreviewSvcParams> low = job(0, 10);
    low->setBreatheTicks(0); // The default delay.
    low->addComputeStep(KXPreviewSvcParams::kComputeStepBeforeLoad, false, [&](auto*, auto*, auto*) {
        {
            const std::lock_guard lock(mutex);
            started = true;
        }
        startedChanged.notify_all();
        return 0;
    });
    ASSERT_OK(queue.queueJob(nullptr, low.get()));
    std::unique_lock lock(mutex);
    EXPECT_TRUE(startedChanged.wait_for(lock, std::chrono::seconds(1), [&] { return started; }))
        << "the job waited past the scheduler's second round";
}

TEST_F(PreviewQueue, PausedAndClosedClientsWait)
{
    KXPreviewSvcJobFastQueue queue(nullptr);
    queue.start();
    ASSERT_OK(queue.pauseByClient(3));
    ASSERT_OK(queue.queueJob(nullptr, job(0, 20, 3).get()));
    ASSERT_OK(queue.queueJob(nullptr, job(1, 20, 4).get()));
    EXPECT_TRUE(waitUntil([&] { return mDone.load() == 1; }));
    QThread::msleep(600);
    EXPECT_EQ(mDone.load(), 1) << "the paused client's job waits";
    EXPECT_EQ(queue.taskCountByClient(3), 1);
    ASSERT_OK(queue.resumeByClient(3));
    EXPECT_TRUE(waitUntil([&] { return mDone.load() == 2; }));
    ASSERT_OK(queue.resumeByClient(3)) << "no count below 0";
    QList<int> ids;
    EXPECT_OK(queue.shutdownByClient(3, ids, 5000));
    const KXSharedPtrCpp<KXPreviewSvcParams> rejected = job(0, 20, 3);
    ASSERT_OK(queue.queueJob(nullptr, rejected));
    EXPECT_EQ(rejected->jobID(), KXPreviewSvcJobFastQueue::kInvalidJobID) << "a closed client stays closed";
    EXPECT_EQ(queue.clearProcessing(), kKXErrNotImplemented);
}

TEST_F(PreviewQueue, AJobWithoutItsRecordIsRefusedAndTheQueueGoesOn)
{
    // A job is read from its record at every step, so a missing record is refused before anything is queued.
    KXPreviewSvcJobFastQueue queue(nullptr);
    queue.start();
    EXPECT_EQ(queue.queueJob(nullptr, nullptr), kKXErrBadParam);
    EXPECT_EQ(queue.countQueuedTasks(), 0);
    ASSERT_OK(queue.queueJob(nullptr, job(0, 20).get()));
    EXPECT_TRUE(waitUntil([&] { return mDone.load() == 1 && queue.countRunningTasks() == 0; }));
}

TEST_F(PreviewQueue, AFinishedJobsDoneLineGivesItsTimeInItsShortestForm)
{
    KXPreviewSvc service;
    service.setDebugLogging(1, 1);
    const KXSharedPtrCpp<KXPreviewSvcParams> params = job(0, 20);
    params->setCacheResults(false);
    std::atomic<int> called = 0;
    params->setJobDoneCallback([&](KXPreviewSvcRunnable*) { ++called; });
    const _KXSize size {160, 120};
    // run() gives up the pool's reference when it ends; this one keeps the job for completion.
    const auto runnable = KXRetain(new KXPreviewSvcRunnable(nullptr, params.get(), &size));
    runnable->run();
    ASSERT_OK(runnable->getError());
    const LogCapture log;
    service.onPreviewDataAvailable(runnable.get());
    EXPECT_EQ(called.load(), 1);
    const QString time = QString::number(double(runnable->jobTime()) / 1e6, 'g', QLocale::FloatingPointShortest);
    EXPECT_THAT(log.text(), testing::HasSubstr(QString("DONE t=%1 ms (PRI=20 ").arg(time).toStdString()));
    service.setDebugLogging(0, 1);
}

TEST_F(PreviewQueue, ReorderingByKeyKeepsThePriorityOrder)
{
    KXPreviewSvcJobFastQueue queue(nullptr);
    queue.pause();
    std::vector<KXExploreKey> keys;
    for (int i = 0; i < 4; ++i) {
        const KXSharedPtrCpp<KXPreviewSvcParams> params = job(i, i == 3 ? 9 : 5);
        params->setExploreKey(KXExploreKey(std::string("k") + char('0' + i), KXExploreKey::kOriginExploreService));
        keys.push_back(params->exploreKey());
        ASSERT_OK(queue.queueJob(nullptr, params));
    }
    EXPECT_EQ(queue.queuedJobIDs(), (QList<int> {4, 1, 2, 3}));
    int moved = 0;
    ASSERT_OK(queue.reorderJobsByKey(keys, moved));
    EXPECT_EQ(queue.queuedJobIDs(), (QList<int> {4, 3, 2, 1})) << "later keys first, within one priority";
    EXPECT_GT(moved, 0);
    EXPECT_EQ(queue.getJobCountForKey(keys[0]), 1);
    ASSERT_OK(queue.cancelJob(keys[0], false));
    EXPECT_EQ(queue.getJobCountForKey(keys[0]), 0);
}

/// Runs a job on this thread, as a pool thread would, and keeps the runnable.
KXSharedPtrCpp<KXPreviewSvcRunnable> runHere(KXPreviewSvcParams* params)
{
    const _KXSize size = params->fitRequestedSize();
    KXPreviewSvcRunnable* runnable = new KXPreviewSvcRunnable(nullptr, params, &size);
    KXSharedPtrCpp<KXPreviewSvcRunnable> kept = KXRetain(runnable);
    runnable->run();
    return kept;
}

// A job cancelled while it is paused sees the cancel when it is woken, and ends cancelled.
TEST(PreviewRunnable, AJobCancelledWhilePausedEndsCancelledOnceUnpaused)
{
    KXPreviewSvcJobFastQueue queue(nullptr); // Not started: it only gives the job its log level.
    KXQtLog::LogParams log = queue.logParams();
    log.level = 3;
    queue.setLogParams(log);
    const auto params = KXMakeShared<KXPreviewSvcParams>(KXQtPath("/none/a.jpg"));
    params->setJobFlags(kKXImageFormatBySize);
    const _KXSize size {64, 64};
    const LogCapture captured;
    // run() gives up the pool's reference when it ends; this one keeps the job for the checks after it.
    const auto runnable = KXRetain(new KXPreviewSvcRunnable(&queue, params.get(), &size));
    runnable->SetID(41);
    runnable->pause();
    auto done = std::async(std::launch::async, [&] { runnable->run(); });
    // Paused, the job stops at its first progress report.
    ASSERT_TRUE(waitUntil([&] { return captured.text().find("Job 41 paused.") != std::string::npos; }));
    runnable->setCanceled();
    runnable->unpause();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(runnable->finished());
    EXPECT_EQ(runnable->getError(), kKXErrCancelled);
}

// A job's times are measured from what happened to it: one that no queue ever queued has waited no time, and a
// cancelled one's cancel time runs from its cancel.
TEST(PreviewRunnable, ItsTimesRunFromWhatHappenedToIt)
{
    struct Case {
        const char* what;
        bool queued;
        bool cancelled;
    };
    for (const Case& test : {Case {"run without a queue", false, false}, Case {"queued, then run", true, false},
                             Case {"cancelled before it runs", false, true}}) {
        SCOPED_TRACE(test.what);
        const auto params = KXMakeShared<KXPreviewSvcParams>(KXQtPath("/none/a.jpg"));
        params->setJobFlags(kKXImageFormatBySize);
        const _KXSize size {64, 64};
        // run() gives up the pool's reference when it ends; this one keeps the job for the checks after it.
        const auto runnable = KXRetain(new KXPreviewSvcRunnable(nullptr, params.get(), &size));
        QElapsedTimer wall;
        wall.start();
        if (test.queued)
            runnable->startLatencyTimer();
        if (test.cancelled)
            runnable->setCanceled();
        runnable->run();
        const int64_t wallNs = wall.nsecsElapsed();
        EXPECT_TRUE(runnable->finished());
        EXPECT_GE(runnable->latencyTime(), 0);
        EXPECT_LE(runnable->latencyTime(), wallNs / 1'000'000);
        if (!test.queued)
            EXPECT_EQ(runnable->latencyTime(), 0);
        EXPECT_EQ(runnable->getError() == kKXErrCancelled, test.cancelled);
        EXPECT_GE(runnable->cancelTime(), 0);
        EXPECT_LE(runnable->cancelTime(), test.cancelled ? wallNs : 0);
    }
}

TEST_F(PreviewQueue, APreviewWrittenToTheDiskCacheComesBackIdentical)
{
    KXSharedPtrCpp<KXImageCacheParams> cacheParams = KXMakeShared<KXImageCacheParams>();
    cacheParams->setLocation(KXQtPath(mFolder.filePath("cache/Files"), true));
    cacheParams->setDatabaseLocation(KXQtPath(mFolder.filePath("cache/Database.db"), true));
    cacheParams->setImageFormatType(kKXImageFormatTIFF);
    QDir().mkpath(mFolder.filePath("cache/Files"));
    const KXSharedPtrCpp<KXImageCacheCollection> collection
        = KXImageCacheCollection::createFastCacheCollection(cacheParams, 7);
    const auto params = [&] {
        KXSharedPtrCpp<KXPreviewSvcParams> made = job(0, 20);
        made->setDiskCacheCollection(collection);
        made->setSyncWriteToDiskCache(true);
        made->setApplyColorProfile(false);
        return made;
    };
    const KXSharedPtrCpp<KXPreviewSvcParams> first = params();
    const auto made = runHere(first);
    ASSERT_OK(made->getError());
    EXPECT_FALSE(made->cacheHit());
    ASSERT_EQ(made->results().outputs.size(), 1u);
    const __KXImage* madeImage = made->results().outputs.front().image;
    ASSERT_TRUE(madeImage);
    EXPECT_EQ(KXImageGetWidth(madeImage), 160);
    ASSERT_OK(made->updateDiskCache());

    const auto cached = runHere(params().get());
    ASSERT_OK(cached->getError());
    EXPECT_TRUE(cached->cacheHit());
    ASSERT_EQ(cached->results().outputs.size(), 1u);
    EXPECT_TRUE(cached->results().outputs.front().cacheHit);
    EXPECT_TRUE(picturesMatch(madeImage, cached->results().outputs.front().image)) << "lossless TIFF in the cache";

    // Only the disk cache, and nothing there for another photo.
    const KXSharedPtrCpp<KXPreviewSvcParams> other = params();
    other->setUrl(mPhotos[1]);
    other->setUseOnlyDiskCache(true);
    const auto missed = runHere(other);
    EXPECT_OK(missed->getError());
    EXPECT_TRUE(missed->results().outputs.empty());
}

/// The lines of `text` that hold both `first` and `second`.
int linesWith(const std::string& text, const std::string& first, const std::string& second)
{
    int count = 0;
    for (const QString& line : QString::fromStdString(text).split('\n'))
        count += line.contains(QString::fromStdString(first)) && line.contains(QString::fromStdString(second));
    return count;
}

// A cache write at log level 2 names the display profile by what follows its last backslash, or else its last slash.
TEST_F(PreviewQueue, ACacheWriteLogsTheDisplayProfileByItsShortName)
{
    KXSharedPtrCpp<KXImageCacheParams> cacheParams = KXMakeShared<KXImageCacheParams>();
    cacheParams->setLocation(KXQtPath(mFolder.filePath("cache/Files"), true));
    cacheParams->setDatabaseLocation(KXQtPath(mFolder.filePath("cache/Database.db"), true));
    QDir().mkpath(mFolder.filePath("cache/Files"));
    const KXSharedPtrCpp<KXImageCacheCollection> collection
        = KXImageCacheCollection::createFastCacheCollection(cacheParams, 7);
    const KXSharedPtrCpp<KXPreviewSvcParams> params = job(0, 20);
    params->setDiskCacheCollection(collection);
    params->setSyncWriteToDiskCache(true);
    params->setApplyColorProfile(false);
    KXPreviewSvcJobFastQueue queue(nullptr); // Not started: it only gives the job its log level.
    KXQtLog::LogParams log = queue.logParams();
    log.level = 2;
    queue.setLogParams(log);
    const _KXSize size = params->fitRequestedSize();
    const auto runnable = KXRetain(new KXPreviewSvcRunnable(&queue, params.get(), &size));
    runnable->run();
    ASSERT_OK(runnable->getError());
    ASSERT_EQ(runnable->results().previews.size(), 1);
    const struct {
        QString profile;
        QString shown;
    } cases[] = {
        {"Monitor", "Monitor"},
        {"/usr/share/color/icc/Monitor.icc", "Monitor.icc"},
        {"C:\\Color\\Monitor.icc", "Monitor.icc"},
        {"C:\\Color\\Displays/Monitor.icc", "Displays/Monitor.icc"},
        {"/profiles/a\\b/Monitor.icc", "b/Monitor.icc"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.profile.toStdString());
        runnable->results().previews.front().displayProfile = row.profile;
        const LogCapture captured;
        ASSERT_OK(runnable->updateDiskCache());
        int written = 0;
        for (const QString& line : QString::fromStdString(captured.text()).split('\n'))
            written += line.contains("Photo: photo0.jpg Writing fit size (160, 120) display: ")
                    && line.endsWith("display: " + row.shown);
        EXPECT_EQ(written, 1) << captured.text();
    }
}

// On both roads of the file, the fast preview and the composite: a missing file (1059) is logged once, by the job and
// not by the read; a JPEG test that fails otherwise (a folder named as a photo) is logged by the read, which goes on.
TEST_F(PreviewQueue, AFileThatCannotBeReadIsLoggedWhereItFails)
{
    const QString folder = mFolder.filePath("folder.jpg");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const int flags : {int(kKXImageFormatBySize), int(kKXImageFormatGetComposite)}) {
        SCOPED_TRACE(flags);
        {
            const auto params = KXMakeShared<KXPreviewSvcParams>(KXQtPath(mFolder.filePath("missing.jpg")));
            params->setJobFlags(flags);
            const LogCapture log;
            const auto made = runHere(params.get());
            EXPECT_EQ(made->getError(), kKXErrFileNotFound);
            EXPECT_EQ(linesWith(log.text(), "Event 1059 ", ""), 1) << log.text();
            EXPECT_EQ(linesWith(log.text(), "Event 1059 ", "of KXPreviewSvcRunnable.cpp"), 1) << log.text();
        }
        {
            const auto params = KXMakeShared<KXPreviewSvcParams>(KXQtPath(folder));
            params->setJobFlags(flags);
            const LogCapture log;
            const auto made = runHere(params.get());
            EXPECT_NE(made->getError(), kKXNoError);
            EXPECT_EQ(linesWith(log.text(), "Event 1074 ", "of KXPreviewSvcRunnable_Sources.cpp"), 1) << log.text();
        }
    }
}

/// The composite of a document whose only image is a 320 x 240 picture at 8 bits with transparency, with no layer
/// beside it; null when it has none.
static const __KXImage* onlyEightBitComposite(__KXDoc* doc)
{
    EXPECT_EQ(KXDocGetLayerCount(doc), 0);
    const __KXImage* composite = KXDocGetCompositeImage(doc);
    if (!composite)
        return nullptr;
    EXPECT_EQ(KXImageGetBounds(composite), (_KXRect {0, 0, 320, 240}));
    EXPECT_EQ(KXImageGetDepth(composite), 8);
    EXPECT_NE(KXImageGetTransparency(composite), 0);
    return composite;
}

// The composite road gives the file's picture as the document's only image, at 8 bits with transparency.
TEST_F(PreviewQueue, ACompositeReadGivesThePhotoAtEightBitsWithTransparency)
{
    const auto params = KXMakeShared<KXPreviewSvcParams>(mPhotos[1]);
    params->setJobFlags(kKXImageFormatGetComposite);
    params->setApplyColorProfile(false);
    const auto made = runHere(params.get());
    ASSERT_OK(made->getError());
    EXPECT_EQ(made->origin(), 3);
    __KXDoc* doc = made->getDoc();
    ASSERT_TRUE(doc);
    const __KXImage* composite = onlyEightBitComposite(doc);
    ASSERT_TRUE(composite);
}

/// A job whose fast preview is read on its own, into a document that the test gives.
class FastPreviewJob final : public KXPreviewSvcRunnable {
public:
    explicit FastPreviewJob(KXPreviewSvcParams* params)
        : KXPreviewSvcRunnable(nullptr, params, nullptr)
    {
    }
    using KXPreviewSvcRunnable::getFastPreview;
};

// A fast preview that gave nothing falls back to the composite. Of a single photo, which is read as it is stored (a
// 16-bit layer), the picture still becomes the document's only image at 8 bits with transparency, and it is what a
// job without photo settings keeps once the single photo's layers are dropped.
TEST_F(PreviewQueue, AFastPreviewThatFallsBackToASinglePhotoGivesItsPictureAtEightBits)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 320, 240}, {.depth = 16, .planes = 3});
    const QString path = mFolder.filePath("single.kxphoto");
    const KXDocPtr stored = KXDocCreateWithImage(picture, nullptr);
    ASSERT_OK(KXImageFormatSaveDoc(stored, KXQtPath(path).url().get(), kKXImageFormatKXPhoto));
    const auto params = KXMakeShared<KXPreviewSvcParams>(KXQtPath(path));
    params->setJobFlags(kKXImageFormatBySize);
    params->setFailoverUseComposite(true);
    ASSERT_FALSE(params->hasPhotoSettings());
    const KXSharedPtrCpp<FastPreviewJob> job = KXAdopt(new FastPreviewJob(params.get()));
    KXDocPtr doc = KXDocCreate(); // Holds nothing to convert.
    ASSERT_OK(job->getFastPreview(KXQtPath(path).url().get(), doc));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(KXDocGetKXPhoto(doc));
    EXPECT_EQ(job->origin(), 3);
    const __KXImage* composite = onlyEightBitComposite(doc);
    ASSERT_TRUE(composite);

    KXDocRemoveAllLayers(doc);
    const __KXImage* kept = KXDocGetBestPreview(doc);
    ASSERT_EQ(kept, composite);
    KXImagePtr expected;
    ASSERT_OK(KXImageConvertToDepthWithTransparency(picture, 8, expected.out()));
    EXPECT_TRUE(picturesMatch(kept, expected, 1.0f / 255));
    keepTestPicture(kept, "preview-single-photo-fallback");
}

TEST(PreviewBlurhash, AnyAspectRatioMakesAnImage)
{
    // A photo wider than anything a BlurHash is drawn for still gets a picture, of the widest shape drawn.
    for (float ratio : {2.0f, 0.5f, 1.0f, 1e9f, 1e-9f, std::numeric_limits<float>::infinity(), std::nanf(""), 0.0f}) {
        const KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>();
        params->setGenerateBlurhash("LEHV6nWB2yk8pyo0adR*.7kCMdnj");
        params->setBlurhashAspectRatio(ratio);
        const auto job = runHere(params);
        ASSERT_OK(job->getError()) << ratio;
        ASSERT_EQ(job->results().outputs.size(), 1u);
        const __KXImage* image = job->results().outputs.front().image;
        EXPECT_LE(KXImageGetWidth(image), 160) << ratio;
        EXPECT_LE(KXImageGetHeight(image), 120) << ratio;
        if (ratio == 2.0f)
            EXPECT_EQ(KXImageGetWidth(image), 2 * KXImageGetHeight(image));
    }
}

} // namespace

namespace {

// The service is a process-wide singleton that ends for good at its shutdown, after which no service takes work. So
// the one test that starts and ends it runs in a process of its own, and the others may run before or after it.
class PreviewQueueDeathTest : public PreviewQueue {
protected:
    void runJobsAndEndTheService();
    void runTheFirstLowPriorityJob();
};

TEST_F(PreviewQueueDeathTest, TheServiceRunsJobsAndEndsForGood)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            runJobsAndEndTheService();
            const bool failed = testing::Test::HasFailure();
            mFolder.remove();
            std::_Exit(failed ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(PreviewQueueDeathTest, TheFirstLowPriorityJobOfAProcessWaitsOneRound)
{
    // The queue's clock starts with the first pass of a process, so this test needs a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            runTheFirstLowPriorityJob();
            const bool failed = testing::Test::HasFailure();
            mFolder.remove();
            std::_Exit(failed ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

void PreviewQueueDeathTest::runTheFirstLowPriorityJob()
{
    std::mutex mutex;
    std::condition_variable startedChanged;
    qint64 startedAt = -1; // Guarded by `mutex`.
    QElapsedTimer clock;
    KXPreviewSvcJobFastQueue queue(nullptr);
    const KXSharedPtrCpp<KXPreviewSvcParams> low = job(0, 10);
    low->addComputeStep(KXPreviewSvcParams::kComputeStepBeforeLoad, false, [&](auto*, auto*, auto*) {
        {
            const std::lock_guard lock(mutex);
            startedAt = clock.elapsed();
        }
        startedChanged.notify_all();
        return 0;
    });
    clock.start();
    ASSERT_OK(queue.queueJob(nullptr, low.get()));
    // The scheduler isn't running yet, so the pass inside queueJob, the process's first, is the only one so far.
    const KXPreviewSvcRunnable* waiting = queue.getJob(nullptr);
    ASSERT_TRUE(waiting);
    EXPECT_NE(waiting->breatheTicks(), 0) << "the job still counts as unseen, so a later pass starts its delay afresh";
    queue.start();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(startedChanged.wait_for(lock, std::chrono::seconds(5), [&] { return startedAt >= 0; }));
    EXPECT_LT(startedAt, 800) << "the job waited a second round of the scheduler";
}

void PreviewQueueDeathTest::runJobsAndEndTheService()
{
    const std::shared_ptr<KXPreviewSvc> service = KXPreviewSvc::instance();
    ASSERT_TRUE(service);
    EXPECT_TRUE(service->isServiceBusy()) << "no queue yet";
    EXPECT_OK(service->pause()) << "nothing to pause before the queue";
    KXPreviewSvc::loadConfig(nullptr); // no configuration to read: nothing is read and nothing changes
    EXPECT_TRUE(service->isServiceBusy());
    // A machine for JPEG photos: a preview at the requested size, then done once it is there.
    const QString definitions = KXQtPathUtils::getUserAppDataPathForProduct("KXTestQueue") + "/PreviewSvc.json";
    writeFile(definitions, R"([{"name": "Photo", "extensions": ["jpg"], "initial_state": 1, "states": [
        {"id": 1, "description": "Preview", "nextStates": [2],
         "instructions": {"flags": "kKXImageFormatBySize", "queueJob": true, "priority": 10}},
        {"id": 2, "description": "Done", "finalState": true, "criteria": {"hqSizeLoaded": true}}]}])");
    EXPECT_OK(service->initialize(CFSTR("KXTestQueue"), {}));
    EXPECT_EQ(service->getFSMClientID(), 1);
    EXPECT_EQ(service->nextPreviewSvcClientId(), 2);
    EXPECT_TRUE(service->getStateMachine("jpg", {}));
    std::atomic<int> called = 0;
    for (int i = 0; i < 4; ++i) {
        const KXSharedPtrCpp<KXPreviewSvcParams> params = job(i, 20, 2);
        params->setJobDoneCallback([&](KXPreviewSvcRunnable* runnable) {
            EXPECT_OK(runnable->getError());
            EXPECT_EQ(runnable->results().outputs.size(), 1u);
            ++called;
        });
        ASSERT_OK(service->queueJob(params.get()));
        EXPECT_TRUE(params->queued());
    }
    EXPECT_TRUE(waitUntil([&] { return called.load() == 4; }));

    // Subscriptions: inline on the job's thread, queued to a receiver's; each hears only its own client's jobs.
    std::atomic<int> inlineHeard = 0;
    std::atomic<int> failures = 0;
    KXPreviewSubscription inlineSubscription = service->subscribeInline(
        "inline",
        [&](const KXPreviewResult& result) {
            if (result.succeeded()) {
                EXPECT_EQ(result.outputs().size(), 1u);
                EXPECT_TRUE(result.document());
                ++inlineHeard;
            } else {
                EXPECT_TRUE(result.outputs().empty());
                EXPECT_NE(result.error(), 0);
                ++failures;
            }
        },
        kPreviewDeliveryOwnClient);
    ASSERT_TRUE(inlineSubscription.isOpen());
    QString name;
    EXPECT_TRUE(KXPreviewSvcTestAccess::clientName(*service, inlineSubscription.clientID(), name));
    EXPECT_EQ(name, "inline");
    QObject receiver;
    int queuedHeard = 0;
    KXPreviewSubscription queuedSubscription = service->subscribe(
        &receiver, "queued", [&](const KXPreviewResult&) { ++queuedHeard; }, kPreviewDeliveryOwnClient);
    EXPECT_FALSE(service
                     ->subscribe(
                         nullptr, "none", [](const KXPreviewResult&) {}, kPreviewDeliveryOwnClient)
                     .isOpen());
    for (int i = 0; i < 3; ++i)
        ASSERT_OK(service->queueJob(job(i, 20, inlineSubscription.clientID()).get()));
    ASSERT_OK(service->queueJob(job(0, 20, queuedSubscription.clientID()).get()));
    const KXSharedPtrCpp<KXPreviewSvcParams> missing = job(0, 20, inlineSubscription.clientID());
    missing->setUrl(KXQtPath(mFolder.filePath("gone.jpg")));
    ASSERT_OK(service->queueJob(missing.get()));
    EXPECT_TRUE(waitUntil([&] { return inlineHeard.load() == 3 && failures.load() == 1 && queuedHeard == 1; }));
    inlineSubscription.close();
    EXPECT_FALSE(inlineSubscription.isOpen());
    EXPECT_FALSE(KXPreviewSvcTestAccess::clientName(*service, inlineSubscription.clientID(), name))
        << "a closed subscription names its client no more";
    EXPECT_EQ(name, "inline") << "the name is left as it was";
    ASSERT_OK(service->queueJob(job(1, 20, inlineSubscription.clientID()).get()));
    EXPECT_TRUE(waitUntil([&] { return mDone.load() >= 8; }));
    QThread::msleep(50);
    EXPECT_EQ(inlineHeard.load(), 3) << "a closed subscription hears nothing more";

    // Through the memory cache: the entry takes the preview its job made.
    const KXSharedPtrCpp<KXPreviewSvcParams> asked = job(2, 20, 2);
    // Keyed by its path: a catalog key would need the catalog service running.
    asked->setThumbnailHQRequestedSize({160, 120});
    const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXAdopt(service->getPreviewCopy(asked.get()));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(asked->queued());
    EXPECT_TRUE(waitUntil([&] { return entry->getState() == kPreviewEntryGood; }));
    EXPECT_EQ(entry->countThumbnailHQ(), 1);
    EXPECT_EQ(entry->countThumbnailLQ(), 1);
    EXPECT_EQ(service->checkCacheCopy(mPhotos[2].path().toStdString()).get(), entry.get());
    const KXSharedPtrCpp<KXPreviewSvcParams> again = job(2, 20, 2);
    const KXSharedPtrCpp<KXPreviewSvcEntry> same = KXAdopt(service->getPreviewCopy(again.get()));
    EXPECT_EQ(same.get(), entry.get());
    EXPECT_TRUE(waitUntil([&] { return entry->getState() == kPreviewEntryGood && entry->jobCounter() == 2; }));

    // A request without flags: the photo's state machine decides, and moves on as the job completes.
    const KXSharedPtrCpp<KXPreviewSvcParams> decided = KXMakeShared<KXPreviewSvcParams>(mPhotos[3]);
    decided->setClient(2);
    decided->setThumbnailHQRequestedSize({200, 150});
    decided->setStateMachine(service->getStateMachine("jpg", {}));
    const KXSharedPtrCpp<KXPreviewSvcEntry> machineEntry = KXAdopt(service->getPreviewCopy(decided.get()));
    ASSERT_TRUE(machineEntry);
    EXPECT_TRUE(decided->queued());
    EXPECT_EQ(decided->jobFlags(), int(kKXImageFormatBySize)) << "from the state's instructions";
    EXPECT_TRUE(waitUntil([&] {
        KXPreviewSvcFSMMemento* memento = machineEntry->mementoForFSM(decided->stateMachine());
        return memento && memento->currentState() && memento->currentState()->id() == 2;
    })) << "the machine reached its final state";
    EXPECT_TRUE(machineEntry->hasThumbnailHQRequestedSize({}, 0, {QString()}));

    // A job queued without flags and without a machine is run as it is: the file's own previews.
    const KXSharedPtrCpp<KXPreviewSvcParams> plain = KXMakeShared<KXPreviewSvcParams>(mPhotos[0]);
    std::atomic<int> plainDone = 0;
    plain->setJobDoneCallback([&](KXPreviewSvcRunnable* runnable) {
        EXPECT_OK(runnable->getError());
        EXPECT_EQ(runnable->results().outputs.size(), 1u);
        ++plainDone;
    });
    ASSERT_OK(service->queueJob(plain.get()));
    EXPECT_TRUE(plain->queued());
    EXPECT_TRUE(waitUntil([&] { return plainDone.load() == 1; }));
    KXPreviewSvc::shutdown();
    EXPECT_FALSE(KXPreviewSvc::instance());
    EXPECT_TRUE(KXPreviewSvc::isShutdown());
}

} // namespace
