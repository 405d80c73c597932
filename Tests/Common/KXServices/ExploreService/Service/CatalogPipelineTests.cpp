/*
 * Runs KXExploreCatalogPipeline against a fake preview source and a recording status model, to
 * check how photos are queued, merged, retried, limited in number and reported. A test queues a
 * key, the pipeline asks TestBridge for a preview on another thread, and the outcome arrives in
 * RecordingStatusModel, where the test waits for it. Both helpers are shared between threads, so
 * their records sit behind a mutex and a condition variable. CatalogPipelineTest queues keys
 * without catalog items; CatalogPipelineServiceTest stores real items, so that the results of
 * steps can be read back.
 */
#include "Common/KXCoreML/Features/KXCoreMLImageClassifier.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Service/IExplorePreviewBridge.h"
#include "Common/KXServices/ExploreService/Service/KXCatalogPerformanceModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipeline.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFString.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogPipelineTestAccess.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"
#include "Tests/Common/KXServices/ExploreService/Service/QuietPreviewBridge.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <condition_variable>
#include <map>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Builds the key from the path alone, so neither a file nor a catalog item has to exist. A failure
// is recorded against the running test, and the key is still returned.
KXExploreKey photoKey(const QString& path)
{
    KXExploreKey key;
    EXPECT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypePhoto, path, key));
    return key;
}

/// Records what the pipeline reports of each photo.
class RecordingStatusModel final : public IExploreCatalogStatusModel {
public:
    void setPhotoAnalyzed(const KXExploreKey&, bool) override {}
    void setPhotoHasPreview(const KXExploreKey&, bool) override {}
    void setPhotoExcluded(const KXExploreKey&, bool) override {}
    void setFolderScanning(const KXExploreKey&, bool) override {}
    void setPreviewsPending(const KXExploreKey&, int) override {}
    void photoPreviewDone(const KXExploreKey&, int) override {}
    // Called from the pipeline's side while the test waits, so the report is added and announced
    // under the mutex. The order of `reports` is the order in which photos were finished.
    void photoAnalysisDone(const KXExploreKey& key, int status) override
    {
        std::lock_guard lock(mutex);
        reports.push_back({key, status});
        changed.notify_all();
    }
    bool isPreviewPending(const KXExploreKey&) override { return false; }

    // `count` is the total since the model was made, not the number of new reports: after one
    // photo has been reported, the wait for the next one asks for 2. Gives up after 20 seconds and
    // returns false.
    bool waitForReports(size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return reports.size() >= count; });
    }
    size_t reportCount()
    {
        std::lock_guard lock(mutex);
        return reports.size();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<KXExploreKey, int>> reports; // Guarded by `mutex`.
};

/// A preview generator whose answers the test decides: an image or none, and optionally holding each call until the
/// test lets it go.
class TestBridge final : public QuietPreviewBridge {
public:
    // Logs the call with its time, then blocks for as long as `hold` is set. The result code is
    // kKXNoError with or without an image, so a missing preview shows only as a null `image`.
    int getPreview(const KXExploreKey& key, bool, __KXImage*& image) override
    {
        std::unique_lock lock(mutex);
        calls.push_back({key, clock.elapsed()});
        ++inProgress;
        // Taken right after the increment and before the wait, so calls that overlap while held
        // are seen: two held calls give 2, even if both have left when the test looks.
        maxInProgress = std::max(maxInProgress, inProgress);
        changed.notify_all();
        // The wait gives up the mutex while it blocks. That lets a second call enter and be
        // counted, and lets the test read the fields or call release().
        changed.wait(lock, [&] { return !hold; });
        --inProgress;
        // The image has to outlive the temporary that made it, so the temporary gives up its hold
        // and the caller gets the bare pointer.
        image = giveImage ? KXImageMake({0, 0, 4, 4}, 8, 3).detach() : nullptr;
        return kKXNoError;
    }

    // The condition runs with the mutex held, so it can read `calls` and `inProgress` directly but
    // must not lock the mutex again. It is checked anew when a call enters or release() is called;
    // a call that leaves does not signal.
    bool waitFor(const std::function<bool()>& condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, condition);
    }
    // Lets go of the calls now blocked and of later ones too, since `hold` stays false. Without a
    // held call it changes nothing, which is why the fixtures can call it at every teardown.
    void release()
    {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    // Started while the bridge is constructed, so the times in `calls` are milliseconds since then
    // and can be subtracted from each other.
    QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    std::vector<std::pair<KXExploreKey, qint64>> calls; // Guarded by `mutex`, as are the rest.
    int inProgress = 0;
    int maxInProgress = 0;
    bool hold = false;
    bool giveImage = false;
};

/// The pipeline on a running catalog, queued photos that the catalog doesn't hold.
class CatalogPipelineTest : public ExploreServiceFixture {
protected:
    // The bridge is made here but not connected. A test that wants previews sets the bridge's
    // flags first and then calls setPreviewBridge, so no pipeline thread reads a flag while it is
    // being set.
    void SetUp() override
    {
        ExploreServiceFixture::SetUp();
        mPerformance = KXMakeShared<KXCatalogPerformanceModel>();
        mPerformance->setEnabled(true);
        mStatus = KXMakeShared<RecordingStatusModel>();
        mBridge = KXMakeShared<TestBridge>();
        mPipeline = KXMakeShared<KXExploreCatalogPipeline>(service(), mPerformance.get(), mStatus.get());
    }
    void TearDown() override
    {
        // The order matters: shutdown waits for photos in work, and a photo held in getPreview
        // would keep it waiting for ever. The pipeline then goes before the base fixture takes
        // down the service it was built on.
        mBridge->release();
        mPipeline->shutdown();
        mPipeline.reset();
        ExploreServiceFixture::TearDown();
    }

    KXSharedPtrCpp<KXCatalogPerformanceModel> mPerformance;
    KXSharedPtrCpp<RecordingStatusModel> mStatus;
    KXSharedPtrCpp<TestBridge> mBridge;
    KXSharedPtrCpp<KXExploreCatalogPipeline> mPipeline;
};

// Requests for one key merge into the entry already waiting: the step flags of both are kept,
// priority goes from 1 to 3, and callerValue stays at the first 7 rather than 9. The list keeps
// the order of queueing, so `second` stays behind `first` in spite of its priority of 5.
TEST_F(CatalogPipelineTest, AWaitingPhotoQueuedAgainMergesItsRequestAndKeepsItsPlace)
{
    // Paused before anything is queued, so that both photos stay in the waiting list and can be
    // looked at there.
    mPipeline->pause();
    const KXExploreKey first = photoKey("/p/a.jpg");
    const KXExploreKey second = photoKey("/p/b.jpg");
    mPipeline->queuePhoto(first, {.priority = 1, .detectFaces = true, .callerValue = 7});
    mPipeline->queuePhoto(second, {.priority = 5, .identifyLocation = true});
    mPipeline->queuePhoto(first, {.priority = 3, .analyzeHistogram = true, .callerValue = 9});

    const QList<KXExploreCatalogPipelineEntry> pending = KXExploreCatalogPipelineTestAccess::pending(*mPipeline);
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0].key, first);
    EXPECT_EQ(pending[0].request, (KXExploreCatalogPipelineRequest {
                                      .priority = 3, .detectFaces = true, .analyzeHistogram = true, .callerValue = 7}));
    EXPECT_EQ(pending[0].attempts, 0);
    // The timer is started by a failed try, so it is not valid for a photo that has never been
    // started.
    EXPECT_FALSE(pending[0].retryTimer.isValid());

    mPipeline->removePhoto(first);
    ASSERT_EQ(KXExploreCatalogPipelineTestAccess::pending(*mPipeline).size(), 1);
    EXPECT_EQ(KXExploreCatalogPipelineTestAccess::pending(*mPipeline)[0].key, second);
}

// Follows the pause count through 0 (the early resume is ignored), 1, 2, 1 and 0. Had the early
// resume been counted as -1, the first pause would only have led back to 0 and the photo would
// have started.
TEST_F(CatalogPipelineTest, PausesNestAndAResumeBelowZeroIsIgnored)
{
    mPipeline->setPreviewBridge(mBridge.get());
    mBridge->giveImage = true;
    // A photo that waits longer than one pass of the thread has not been started.
    const auto staysWaiting = [&] {
        // Nothing signals that a photo was not started, so the test has to let time pass; the two
        // checks together take three seconds.
        QThread::msleep(1500);
        return mStatus->reportCount() == 0u;
    };

    mPipeline->resume();
    mPipeline->pause();
    const KXExploreKey key = photoKey("/p/a.jpg");
    mPipeline->queuePhoto(key, {});
    EXPECT_TRUE(staysWaiting()) << "the resume without a pause was counted ahead";

    mPipeline->pause();
    mPipeline->resume();
    EXPECT_TRUE(staysWaiting()) << "one resume ended two pauses";

    mPipeline->resume();
    ASSERT_TRUE(mStatus->waitForReports(1));
    EXPECT_EQ(mStatus->reports[0].first, key);
}

// The bridge keeps its default of giving no image, so the photo fails for want of a preview, is
// reported, and goes back to wait for its next try.
TEST_F(CatalogPipelineTest, APhotoWithoutAPreviewIsReportedAndTriedAgainOnlyAfterASecond)
{
    mPipeline->setPreviewBridge(mBridge.get());
    const KXExploreKey key = photoKey("/p/a.jpg");
    mPipeline->queuePhoto(key, {.detectFaces = true});
    ASSERT_TRUE(mStatus->waitForReports(2));
    ASSERT_TRUE(mBridge->waitFor([&] { return mBridge->calls.size() >= 2; }));
    {
        // The photo may be tried yet again while the times are read, and that would add to
        // `calls`.
        std::lock_guard lock(mBridge->mutex);
        EXPECT_GT(mBridge->calls[1].second - mBridge->calls[0].second, KXExploreCatalogPipeline::kRetryDelayMs);
    }
    // Each pass is reported, with no time for any step.
    const QList<KXCatalogPerformanceRecord> records = mPerformance->records(key);
    // Two or more passes over the same photo still leave a single record for its key.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].objectDetectionMs + records[0].faceDetectionMs + records[0].histogramMs, 0);
    const QList<KXExploreCatalogPipelineEntry> pending = KXExploreCatalogPipelineTestAccess::pending(*mPipeline);
    // A photo in work is not in the waiting list, so the list can be empty if another try is under
    // way at this moment. The entry is checked only when it is there.
    if (!pending.isEmpty()) {
        EXPECT_GE(pending[0].attempts, 1);
        EXPECT_TRUE(pending[0].retryTimer.isValid());
    }
}

TEST_F(CatalogPipelineTest, AtMostTwoPhotosRunAtOnceAndShutdownWaitsForThem)
{
    // Both flags are set before the bridge is connected, so the very first call is already held.
    mBridge->hold = true;
    mBridge->giveImage = true;
    mPipeline->setPreviewBridge(mBridge.get());
    for (int i = 0; i < 6; ++i)
        mPipeline->queuePhoto(photoKey(QStringLiteral("/p/%1.jpg").arg(i)), {});
    // Two held calls fill both places: of six photos, two are running and four remain in the list.
    ASSERT_TRUE(mBridge->waitFor([&] { return mBridge->inProgress == 2; }));
    EXPECT_EQ(KXExploreCatalogPipelineTestAccess::running(*mPipeline), 2);
    EXPECT_EQ(KXExploreCatalogPipelineTestAccess::pending(*mPipeline).size(), 4);

    // shutdown() blocks until the held photos are done, so it needs a thread of its own while this
    // one releases them. The check that follows is an EXPECT and not an ASSERT because returning
    // early would destroy a thread that was not joined, which ends the process.
    std::thread stopper([&] { mPipeline->shutdown(); });
    // Once the pipeline's thread has stopped, the two photos in work finish and the waiting ones never start.
    EXPECT_TRUE(waitUntil([&] { return mPipeline->isFinished(); }));
    // Released only after the pipeline's thread has ended. Earlier, the two freed places could
    // have been filled from the four waiting photos, and the counts of 2 reports and 4 waiting
    // would not hold.
    mBridge->release();
    stopper.join();
    EXPECT_EQ(KXExploreCatalogPipelineTestAccess::running(*mPipeline), 0);
    EXPECT_EQ(mStatus->reportCount(), 2u);
    EXPECT_EQ(mBridge->maxInProgress, 2);
    EXPECT_EQ(KXExploreCatalogPipelineTestAccess::pending(*mPipeline).size(), 4);
}

TEST_F(CatalogPipelineTest, APhotoQueuedWhileItRunsIsProcessedAgain)
{
    mBridge->hold = true;
    mBridge->giveImage = true;
    mPipeline->setPreviewBridge(mBridge.get());
    const KXExploreKey key = photoKey("/p/a.jpg");
    mPipeline->queuePhoto(key, {});
    // The second request must come while the first is in work. Before that it would merge into the
    // waiting entry, and there would be one report instead of two.
    ASSERT_TRUE(mBridge->waitFor([&] { return mBridge->inProgress == 1; }));
    mPipeline->queuePhoto(key, {.analyzeHistogram = true});
    mBridge->release();
    ASSERT_TRUE(mStatus->waitForReports(2));
    EXPECT_EQ(mStatus->reports[0].first, key);
    EXPECT_EQ(mStatus->reports[1].first, key);
}

} // namespace

#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"

namespace {

/// The pipeline on a running catalog.
class CatalogPipelineServiceTest : public ExploreServiceFixture {
protected:
    void SetUp() override
    {
        ExploreServiceFixture::SetUp();
        mStatus = KXMakeShared<RecordingStatusModel>();
        mBridge = KXMakeShared<TestBridge>();
        mPerformance = KXMakeShared<KXCatalogPerformanceModel>();
        mPipeline = KXMakeShared<KXExploreCatalogPipeline>(service(), mPerformance.get(), mStatus.get());
    }
    // Same order as in the fixture above: a held preview has to be let go before shutdown can
    // return.
    void TearDown() override
    {
        mBridge->release();
        mPipeline->shutdown();
        mPipeline.reset();
        ExploreServiceFixture::TearDown();
    }

    // Puts a file on disk and an item for it in the catalog. The content is no image, which does
    // not matter here, as the previews come from the bridge. Returns an empty key if no item was
    // made.
    KXExploreKey makePhoto(const QString& relative)
    {
        const KXQtPath path(photosFolder().toString() + "/" + relative, false);
        QDir().mkpath(path.pathOnly().toString());
        writeFile(path.toString(), "not really a photo");
        KXSharedPtrCpp<KXExploreBaseItem> item;
        bool created = false;
        EXPECT_OK(service()->makePhoto(path, item.outRef(), created));
        EXPECT_OK(service()->update(item.get(), 0, QStringLiteral("test")));
        return item ? item->id() : KXExploreKey();
    }
    KXExploreKey folderKey(const QString& relative)
    {
        KXExploreKey key;
        EXPECT_OK(service()->keyFromPath(KXQtPath(photosFolder().toString() + "/" + relative, true), key));
        return key;
    }
    // Gives the status of the first report for the key, or -1 if there is none. For a photo queued
    // several times, the later results have to be read from `reports` by index.
    int reportedStatus(const KXExploreKey& key)
    {
        std::lock_guard lock(mStatus->mutex);
        for (const auto& [reported, status] : mStatus->reports)
            if (reported == key)
                return status;
        return -1;
    }

    KXSharedPtrCpp<KXCatalogPerformanceModel> mPerformance;
    KXSharedPtrCpp<RecordingStatusModel> mStatus;
    KXSharedPtrCpp<TestBridge> mBridge;
    KXSharedPtrCpp<KXExploreCatalogPipeline> mPipeline;
};

TEST_F(CatalogPipelineServiceTest, WithoutABridgeOnlyTheLocationStepRuns)
{
    const KXExploreKey photo = makePhoto("a.jpg");
    KXExploreKey gone;
    // The key comes from the factory rather than from makePhoto, so it is valid but has no item
    // behind it.
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypePhoto, "/nowhere/b.jpg", gone));
    // The histogram would need a preview; the location step reports the missing item.
    mPipeline->queuePhoto(photo, {.detectFaces = true, .analyzeHistogram = true});
    mPipeline->queuePhoto(gone, {.analyzeHistogram = true, .identifyLocation = true});
    ASSERT_TRUE(mStatus->waitForReports(2));
    // Two photos can run at once, so their reports may come in either order and are looked up by
    // key.
    EXPECT_EQ(reportedStatus(photo), 0);
    EXPECT_EQ(reportedStatus(gone), kKXErrNotFound);
    EXPECT_TRUE(KXExploreCatalogPipelineTestAccess::pending(*mPipeline).isEmpty())
        << "nothing waits for a preview without a bridge";
}

TEST_F(CatalogPipelineServiceTest, APreviewGetsTheRequestedStepsAndAStepThatCannotRunIsNotRetried)
{
    const KXExploreKey photo = makePhoto("a.jpg");
    mBridge->giveImage = true;
    mPipeline->setPreviewBridge(mBridge.get());
    mPipeline->queuePhoto(photo, {.analyzeHistogram = true});
    ASSERT_TRUE(mStatus->waitForReports(1));
    EXPECT_EQ(reportedStatus(photo), 0);
    {
        KXSharedPtrCpp<KXExplorePhoto> stored;
        // The results are read back from the catalog, which shows that the step stored them and
        // did not merely report success.
        ASSERT_OK(service()->readPhotoCopy(photo, stored.outRef()));
        ASSERT_TRUE(stored);
        KXExploreItemLocker locker(stored.get());
        KXExplorePhotoHistogram histogram;
        ASSERT_TRUE(stored->getHistogram(histogram));
        EXPECT_EQ(histogram.type, KXExplorePhotoHistogram::kHistogramTypePreview);
        EXPECT_TRUE(stored->getClassification(KXExploreUtils::kAIKeywords_HistogramClasses));
    }

    // The things step needs a model that is not installed. Whether the inference service runs is the process's: a
    // test before this one may have started it. Started here, it runs, and the step fails for want of its model.
    KXCoreMLInferenceService& inference = KXCoreMLInferenceService::sharedInstance();
    ASSERT_OK(inference.startup(KXProductGetProduct(kKXProductPriskLayers), false));
    // The file is removed and the archive manager cleared, so that a model left by an earlier test
    // cannot serve the step.
    QFile::remove(installedModelArchivePath(CFStringToQString(KXCoreMLThingClassifier::kPartialLabelingCSLModelID)));
    inference.archiveManager().clear();
    mPipeline->queuePhoto(photo, {.detectThings = true});
    ASSERT_TRUE(mStatus->waitForReports(2));
    EXPECT_EQ(mStatus->reports[1].second, kKXErrNotFound);
    // A missing preview sends a photo back to wait, but a missing model does not: the error is
    // reported once and the photo leaves the list.
    EXPECT_TRUE(KXExploreCatalogPipelineTestAccess::pending(*mPipeline).isEmpty());

    // Faces run on the preview.
    mPipeline->queuePhoto(photo, {.detectFaces = true});
    ASSERT_TRUE(mStatus->waitForReports(3));
    EXPECT_EQ(mStatus->reports[2].second, 0);
}

// The new settings replace a waiting request whole instead of merging with it: detectFaces is
// gone, priority falls from 2 to 1 and callerValue goes from 4 to 8. They reach photos at any
// depth, here a/x.jpg and a/b/y.jpg, but not c/z.jpg beside the folder.
TEST_F(CatalogPipelineServiceTest, NewCatalogSettingsReachTheWaitingPhotosInsideTheFolder)
{
    for (const QString& folder : {"a", "a/b", "c"}) {
        const KXQtPath path(photosFolder().toString() + "/" + folder, true);
        QDir().mkpath(path.toString());
        KXSharedPtrCpp<KXExploreBaseItem> item;
        bool created = false;
        ASSERT_OK(service()->makeFolder(path, item.outRef(), created, false));
    }
    const KXExploreKey inside = makePhoto("a/x.jpg");
    const KXExploreKey deeper = makePhoto("a/b/y.jpg");
    const KXExploreKey outside = makePhoto("c/z.jpg");
    mPipeline->pause();
    for (const KXExploreKey& key : {inside, deeper, outside})
        mPipeline->queuePhoto(key, {.priority = 2, .detectFaces = true, .callerValue = 4});
    const KXExploreCatalogPipelineRequest settings {.priority = 1, .identifyLocation = true, .callerValue = 8};
    mPipeline->catalogPropertiesChanged(folderKey("a"), settings);
    const QList<KXExploreCatalogPipelineEntry> pending = KXExploreCatalogPipelineTestAccess::pending(*mPipeline);
    ASSERT_EQ(pending.size(), 3);
    EXPECT_EQ(pending[0].request, settings);
    EXPECT_EQ(pending[1].request, settings);
    EXPECT_EQ(pending[2].request,
              (KXExploreCatalogPipelineRequest {.priority = 2, .detectFaces = true, .callerValue = 4}));
}

} // namespace

namespace {

TEST_F(CatalogPipelineServiceTest, AtLevel2EachPhotoLogsItsPreviewItsPathAndItsRequest)
{
    const KXExploreKey photo = makePhoto("a.jpg");
    mBridge->giveImage = true;
    mPipeline->setPreviewBridge(mBridge.get());
    std::mutex linesMutex;
    std::vector<std::string> lines;
    // The handler can be called from a pipeline thread while the test counts, so both sides take
    // `linesMutex`.
    const KXLogHandler previous = KXLogSetHandler([&](std::string_view line) {
        std::lock_guard lock(linesMutex);
        lines.emplace_back(line);
    });
    const auto count = [&](const std::string& text) {
        std::lock_guard lock(linesMutex);
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };

    mPipeline->queuePhoto(photo, {.priority = 6, .identifyLocation = true});
    ASSERT_TRUE(mStatus->waitForReports(1));
    EXPECT_EQ(count("KXExploreCatalogPipeline: "), 0) << "level 0 writes nothing";

    mPipeline->setLogLevels(0, 2);
    // The same photo with the same request gets a full new pass once the first is finished, so at
    // level 2 each line is expected exactly once.
    mPipeline->queuePhoto(photo, {.priority = 6, .identifyLocation = true});
    ASSERT_TRUE(mStatus->waitForReports(2));
    // The handler is taken off as soon as the second report is in, so the counts below rely on the
    // pipeline writing its lines before it reports the photo.
    KXLogSetHandler(previous);
    EXPECT_EQ(count("KXExploreCatalogPipeline: Loaded preview in "), 1);
    EXPECT_EQ(count("KXExploreCatalogPipeline: Finished photo "
                    + KXQtPath(photosFolder().toString() + "/a.jpg", false).platformSpecificPath().toStdString()),
              1);
    EXPECT_EQ(count("Priority: 6 Faces: false Histo: false Loc: true Pnptc: false PCSL: false FV: false"), 1);
}

} // namespace
