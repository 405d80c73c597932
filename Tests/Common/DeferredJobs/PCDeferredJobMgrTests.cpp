#include "Common/DeferredJobs/PCDeferredJobCalcFeatureVector.h"
#include "Common/DeferredJobs/PCDeferredJobDocPreview.h"
#include "Common/DeferredJobs/PCDeferredJobFilmstripPreview.h"
#include "Common/DeferredJobs/PCDeferredJobFlatten.h"
#include "Common/DeferredJobs/PCDeferredJobMgr.h"
#include "Common/DeferredJobs/PCDeferredJobNavigatorPreview.h"
#include "Common/DeferredJobs/PCDeferredJobRemoveUnusedPixels.h"
#include "Common/DeferredJobs/PCDeferredJobScheduleFlatten.h"
#include "Common/DeferredJobs/PCDeferredJobSetupAIQuickMask.h"
#include "Common/DeferredJobs/PCDeferredJobSetupPresetThumbnail.h"
#include "Common/DeferredJobs/PCDeferredJobStrokePreview.h"
#include "Common/DeferredJobs/PCDeferredJobUpdateLayerSettings.h"
#include "Common/DeferredJobs/PCDeferredJobUpdateThumbnail.h"
#include "Common/DeferredJobs/PCDeferredJobUpdateThumbnailMask.h"
#include "Common/DeferredJobs/PCDeferredJobUpdateThumbnailWithStyle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFPropertyList.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <thread>

namespace {

/// What happened to the test jobs: which ran, which reached a listener, which went away.
struct Journal {
    QStringList started;
    QStringList heard;
    int destroyed = 0;
};

/// A job whose behaviour a test chooses: with or without work, starting it fails or succeeds, and the work ends
/// from another thread as finished or discarded.
class TestJob final : public PCDeferredJob {
public:
    enum Ending { kFinish, kDiscard, kFailToStart, kNoWork };

    TestJob(Journal& journal, QString identifier, void* token, Ending ending = kNoWork)
        : mJournal(journal)
        , mIdentifier(std::move(identifier))
        , mToken(token)
        , mEnding(ending)
    {
    }
    ~TestJob() override { ++mJournal.destroyed; }

    QString jobID() const override { return mIdentifier; }
    bool async() override
    {
        if (mEnding == kNoWork)
            mJournal.started << mIdentifier;
        return mEnding != kNoWork;
    }
    int scheduleAsyncWork() override
    {
        mJournal.started << mIdentifier;
        if (mEnding == kFailToStart)
            return kKXErrFailed;
        std::thread([this] {
            if (mEnding == kFinish)
                PCDeferredJobMgr::sharedInstance()->didFinishAsyncJob(this);
            else
                PCDeferredJobMgr::sharedInstance()->didDiscardAsyncJob(this);
        }).detach();
        return kKXNoError;
    }
    void* listenerToken() override { return mToken; }

private:
    Journal& mJournal;
    QString mIdentifier;
    void* mToken;
    Ending mEnding;
};

class Listener final : public IPCDeferredJobListener {
public:
    explicit Listener(Journal& journal, std::function<void()> also = {})
        : mJournal(journal)
        , mAlso(std::move(also))
    {
    }
    void deferredJobDone(PCDeferredJob* job) override
    {
        mJournal.heard << job->jobID();
        threads << QThread::currentThread();
        if (mAlso)
            mAlso();
    }

    QList<QThread*> threads;

private:
    Journal& mJournal;
    std::function<void()> mAlso;
};

class Gate final : public IPCDeferredJobsCanRun {
public:
    bool canRunDeferredJobs() override
    {
        ++asked;
        return open;
    }
    bool open = true;
    int asked = 0;
};

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

/// Runs the event loop for a while, for tests of what must not happen within it.
void runEventsFor(int ms)
{
    waitFor([] { return false; }, ms);
}

class DeferredJobTest : public testing::Test {
protected:
    void SetUp() override { manager().setCanRunJobs(&mGate); }
    void TearDown() override
    {
        manager().shutdown();
        manager().setCanRunJobs(nullptr);
        for (auto& [token, listener] : mRegistered)
            manager().removeListener(token, listener);
        waitFor([] { return manager().inFlightCount() == 0; });
    }

    static PCDeferredJobMgr& manager() { return *PCDeferredJobMgr::sharedInstance(); }

    void listen(void* token, IPCDeferredJobListener* listener)
    {
        EXPECT_OK(manager().addListener(token, listener));
        mRegistered.emplace_back(token, listener);
    }

    void schedule(const QString& identifier, void* token, TestJob::Ending ending = TestJob::kNoWork,
                  bool immediately = false)
    {
        const auto job = KXMakeShared<TestJob>(mJournal, identifier, token, ending);
        job->setExecuteImmediately(immediately);
        EXPECT_OK(manager().scheduleUpdate(job.get()));
    }

    Journal mJournal;
    Gate mGate;
    std::vector<std::pair<void*, IPCDeferredJobListener*>> mRegistered;
    int mTokenA = 0;
    int mTokenB = 0;
};

} // namespace

TEST_F(DeferredJobTest, RunsOneBatchAfterTheLastRequestKeepingTheNewestOfEachTarget)
{
    Listener listener(mJournal);
    listen(&mTokenA, &listener);
    QElapsedTimer sinceLast;
    for (int i = 0; i < 10; ++i) {
        schedule("thumbnail of A", &mTokenA);
        sinceLast.start();
    }
    schedule("c", &mTokenA);
    schedule("a", &mTokenA);
    EXPECT_EQ(mJournal.destroyed, 9); // The replaced requests went at once, unheard.
    ASSERT_TRUE(waitFor([&] { return mJournal.heard.size() == 3; }));
    EXPECT_GE(sinceLast.elapsed(), 450);
    EXPECT_EQ(mJournal.heard, QStringList({"a", "c", "thumbnail of A"}));
    EXPECT_EQ(mJournal.destroyed, 12);
    EXPECT_EQ(listener.threads, QList<QThread*>(3, QThread::currentThread()));
}

TEST_F(DeferredJobTest, PendingJobsWaitForTheGate)
{
    Listener listener(mJournal);
    listen(&mTokenA, &listener);
    mGate.open = false;
    schedule("a", &mTokenA);
    ASSERT_TRUE(waitFor([&] { return mGate.asked >= 2; }));
    EXPECT_TRUE(mJournal.heard.isEmpty());
    EXPECT_EQ(manager().pendingCount(), 1);

    // An immediate job passes the closed gate, and a pending one of the same identifier stays.
    schedule("a", &mTokenA, TestJob::kNoWork, true);
    EXPECT_EQ(mJournal.heard, QStringList({"a"}));
    EXPECT_EQ(manager().pendingCount(), 1);

    mGate.open = true;
    ASSERT_TRUE(waitFor([&] { return mJournal.heard.size() == 2; }));

    // Without a gate nothing runs.
    manager().setCanRunJobs(nullptr);
    schedule("b", &mTokenA);
    runEventsFor(1200);
    EXPECT_EQ(mJournal.heard.size(), 2);
    EXPECT_EQ(manager().pendingCount(), 1);

    // A cleared timer leaves the batch pending until the next request.
    manager().setCanRunJobs(&mGate);
    manager().clear();
    runEventsFor(700);
    EXPECT_EQ(mJournal.heard.size(), 2);
    schedule("c", &mTokenA);
    ASSERT_TRUE(waitFor([&] { return mJournal.heard.size() == 4; }));
}

TEST_F(DeferredJobTest, AsynchronousJobsReachListenersOnlyWhenTheyFinish)
{
    Listener listener(mJournal);
    listen(&mTokenA, &listener);
    schedule("finishes", &mTokenA, TestJob::kFinish);
    schedule("discarded", &mTokenA, TestJob::kDiscard);
    schedule("fails", &mTokenA, TestJob::kFailToStart);
    ASSERT_TRUE(waitFor([&] { return mJournal.destroyed == 3; }));
    EXPECT_EQ(mJournal.started, QStringList({"discarded", "fails", "finishes"}));
    EXPECT_EQ(mJournal.heard, QStringList({"finishes"}));
    EXPECT_EQ(listener.threads, QList<QThread*>({QThread::currentThread()}));
    EXPECT_EQ(manager().inFlightCount(), 0);
}

TEST_F(DeferredJobTest, ListenersOfATokenComeAndGo)
{
    Listener first(mJournal);
    Listener second(mJournal);
    EXPECT_OK(manager().addListener(nullptr, &first));
    listen(&mTokenA, &first);
    listen(&mTokenA, &first); // Registered once only.
    listen(&mTokenA, &second);

    schedule("a", &mTokenA);
    schedule("b", &mTokenB);
    schedule("null", nullptr);
    // One of two listeners leaves: nothing is dropped.
    manager().removeListener(&mTokenA, &second);
    EXPECT_EQ(manager().pendingCount(), 3);
    // The last listener leaves: the token's pending jobs go.
    manager().removeListener(&mTokenA, &first);
    EXPECT_EQ(manager().pendingCount(), 2);
    // A null token drops the jobs of the null token.
    manager().removeListener(nullptr, &first);
    EXPECT_EQ(manager().pendingCount(), 1);
    EXPECT_EQ(mJournal.destroyed, 2);
    EXPECT_TRUE(mJournal.heard.isEmpty());
}

// A finished job reaches every listener of its token once, in the order they were added, and no other token's.
TEST_F(DeferredJobTest, AFinishedJobReachesItsTokensListenersInTheOrderTheyCame)
{
    QStringList order;
    Listener second(mJournal, [&] { order << "second"; });
    Listener first(mJournal, [&] { order << "first"; });
    Listener other(mJournal, [&] { order << "other"; });
    listen(&mTokenA, &first);
    listen(&mTokenB, &other);
    listen(&mTokenA, &second);
    schedule("a", &mTokenA, TestJob::kNoWork, true);
    EXPECT_EQ(order, QStringList({"first", "second"}));
    EXPECT_EQ(mJournal.heard, QStringList({"a", "a"}));
    EXPECT_EQ(manager().scheduleUpdate(nullptr), kKXErrBadData);
}

TEST_F(DeferredJobTest, NotificationJobsNameTheirTargetAndHaveNoWork)
{
    const auto settings = KXMakeShared<PCDeferredJobUpdateLayerSettings>();
    EXPECT_EQ(settings->jobID(), "PCDeferredJobUpdateLayerSettings - 0x0000000000000000");
    EXPECT_EQ(settings->listenerToken(), nullptr);
    EXPECT_FALSE(settings->async());

    auto* plugin = reinterpret_cast<PCPlugin*>(quintptr(0xabc0));
    const auto preset = KXMakeShared<PCDeferredJobSetupPresetThumbnail>();
    preset->setPlugin(plugin);
    EXPECT_EQ(preset->jobID(), "PCDeferredJobSetupPresetThumbnail - 0x000000000000abc0");
    preset->setPlugin(nullptr);
    EXPECT_EQ(preset->jobID(), "PCDeferredJobSetupPresetThumbnail - 0x000000000000abc0"); // Kept.

    Listener listener(mJournal);
    listen(plugin, &listener);
    ASSERT_OK(PCDeferredJobSetupPresetThumbnail::scheduleJob(plugin));
    ASSERT_OK(PCDeferredJobScheduleFlatten::scheduleJob(nullptr));
    EXPECT_EQ(manager().pendingCount(), 1);
    ASSERT_TRUE(waitFor([&] { return mJournal.heard.size() == 1; }));
    EXPECT_EQ(mJournal.heard, QStringList({"PCDeferredJobSetupPresetThumbnail - 0x000000000000abc0"}));
}

namespace {

/// A thumbnail of a test picture, standing for a bundle's: it renders on the pixel engine like the layer thumbnails.
class PictureThumbnail final : public PCDeferredJobUpdateThumbnail {
public:
    PictureThumbnail(KXSharedPtrCpp<KXCoreImage> image, int& renders)
        : mImage(std::move(image))
        , mRenders(renders)
    {
    }
    QString jobID() const override
    {
        return cachedID(
            [this] { return QStringLiteral("PCUpdateThumbnailJobImage - 0x%1").arg(pointerDigits(bundle())); });
    }
    int scheduleAsyncWork() override
    {
        ++mRenders;
        return renderThumbnail(mImage.get(), false);
    }

private:
    KXSharedPtrCpp<KXCoreImage> mImage;
    int& mRenders;
};

class PixmapListener final : public IPCDeferredJobListener {
public:
    void deferredJobDone(PCDeferredJob* job) override
    {
        pixmaps << static_cast<PCDeferredJobUpdateThumbnail*>(job)->pixmap();
        threads << QThread::currentThread();
    }
    QList<QPixmap> pixmaps;
    QList<QThread*> threads;
};

/// Keeps a listener registered for the scope: a test that ends early through an assertion leaves no listener behind
/// for a job that finishes later, which would otherwise deliver to a destroyed object in the next test.
class ListeningScope {
public:
    ListeningScope(PCDeferredJobMgr& manager, void* token, IPCDeferredJobListener* listener)
        : mManager(manager)
        , mToken(token)
        , mListener(listener)
    {
        mManager.addListener(mToken, mListener);
    }
    ~ListeningScope() { mManager.removeListener(mToken, mListener); }
    ListeningScope(const ListeningScope&) = delete;
    ListeningScope& operator=(const ListeningScope&) = delete;

private:
    PCDeferredJobMgr& mManager;
    void* mToken;
    IPCDeferredJobListener* mListener;
};

/// Renders on the software GPU take seconds on a loaded machine, its first pipelines most.
constexpr int kRenderWaitMs = 30000;

class ThumbnailTest : public RenderTest {
protected:
    void TearDown() override
    {
        mDoc.reset();
        mStack.reset();
        PCDeferredJobMgr::sharedInstance()->setCanRunJobs(nullptr);
        RenderTest::TearDown();
    }

    /// `mStack`: an application stack configured for editing over a 16-bit test picture of the size.
    void makeStack(int width, int height)
    {
        if (KXCoreStackCtrlr::bundleInfos("group_develop").empty())
            ASSERT_OK(PCStackCtrlr::registerModel(&pcTestHost()));
        mStack = KXMakeShared<PCStackCtrlr>();
        const auto params = KXMakeShared<KXCoreStackImageParams>();
        mPicture = makeTestPicture({0, 0, width, height}, {.depth = 16});
        params->setBaseImage(mPicture.get());
        params->setEdit(true);
        ASSERT_OK(mStack->loadImage(params.get()));
        ASSERT_OK(mStack->configure());
    }

    /// `mDoc`: a document whose one layer, "Photo", is the stack that `makeStack` makes.
    void makeDoc(int width, int height)
    {
        mDoc = KXMakeShared<PCStackDocCtrlr>();
        ASSERT_NO_FATAL_FAILURE(makeStack(width, height));
        ASSERT_OK(mDoc->addLayer("Photo", mStack.get()));
    }

    Gate mGate;
    KXImagePtr mPicture;
    KXSharedPtrCpp<PCStackCtrlr> mStack;
    KXSharedPtrCpp<PCStackDocCtrlr> mDoc;
};

} // namespace

TEST_F(ThumbnailTest, TenRequestsWithinTheWaitGiveOneRenderDeliveredOnTheGUIThread)
{
    PCDeferredJobMgr& manager = *PCDeferredJobMgr::sharedInstance();
    manager.setCanRunJobs(&mGate);
    // A counted stand-in for a bundle: the job only retains it and takes it as its token and in its identifier.
    const auto standIn = KXMakeShared<CBaseCore>();
    auto* bundle = reinterpret_cast<KXCoreStackBundle*>(standIn.get());
    PixmapListener listener;
    const ListeningScope listening(manager, bundle, &listener);

    int renders = 0;
    const KXSharedPtrCpp<KXCoreImage> image = makeTestImage({0, 0, 60, 40});
    for (int i = 0; i < 10; ++i) {
        const auto job = KXMakeShared<PictureThumbnail>(image, renders);
        job->setBundle(bundle);
        job->setDevicePixelRatio(2);
        EXPECT_OK(manager.scheduleUpdate(job.get()));
    }
    ASSERT_TRUE(waitFor([&] { return !listener.pixmaps.isEmpty(); }, kRenderWaitMs));
    runEventsFor(100);
    manager.removeListener(bundle, &listener);
    EXPECT_EQ(renders, 1);
    ASSERT_EQ(listener.pixmaps.size(), 1);
    EXPECT_EQ(listener.threads.front(), QCoreApplication::instance()->thread());
    EXPECT_EQ(listener.pixmaps.front().size(), QSize(60, 40));
    EXPECT_EQ(listener.pixmaps.front().devicePixelRatio(), 2);

    PictureThumbnail sizes(image, renders);
    sizes.setDevicePixelRatio(1.25f);
    EXPECT_EQ(sizes.physicalSize(sizes.smallThumbnailSize()), QSize(38, 25));
    sizes.setDevicePixelRatio(2);
    EXPECT_EQ(sizes.physicalSize(sizes.thumbnailSize()), QSize(72, 72));
    EXPECT_FLOAT_EQ(PCDeferredJobUpdateThumbnail::calcThumbScale({0, 0, 600, 400}, {60, 40}), 0.1f);
}

TEST_F(ThumbnailTest, AMaskThumbnailNeedsItsBundleInADocument)
{
    ASSERT_NO_FATAL_FAILURE(makeStack(60, 40));
    const KXSharedPtrCpp<PCStackCtrlr>& ctrlr = mStack;
    KXCoreStackBundle* bundle = nullptr;
    ASSERT_OK(ctrlr->makeAdjustmentBundle(bundle));
    KXCoreStackMaskGroup* mask = nullptr;
    ASSERT_OK(bundle->makeMask(mask));

    const auto job = KXMakeShared<PCDeferredJobUpdateThumbnailMask>();
    job->setBundle(bundle);
    job->setDevicePixelRatio(2);
    EXPECT_EQ(job->jobID(), QString("PCUpdateThumbnailJobMask - 0x%1").arg(quintptr(bundle), 16, 16, QChar('0')));
    // The mask is shown where it lies on its document, so a stack outside one has no mask picture.
    EXPECT_EQ(job->scheduleAsyncWork(), kKXErrBadData);
    const auto empty = KXMakeShared<PCDeferredJobUpdateThumbnailMask>();
    EXPECT_EQ(empty->scheduleAsyncWork(), kKXErrBadData);

    const auto one = KXMakeShared<PCDeferredJobUpdateThumbnailMaskBundle>();
    one->setBundle(bundle);
    EXPECT_EQ(one->scheduleAsyncWork(), kKXErrBadData); // No mask bundle.
    EXPECT_TRUE(one->jobID().startsWith(job->jobID() + "-0x0000000000000000"));
}

namespace {

class FlattenListener final : public IPCDeferredJobListener {
public:
    void deferredJobDone(PCDeferredJob* job) override
    {
        auto* flatten = static_cast<PCDeferredJobFlattenMask*>(job);
        pairs << KXRetain(flatten->pixelPair());
        flattens << bool(flatten->maskBundleFlatten());
    }
    QList<KXSharedPtrCpp<KXCorePixelPair>> pairs;
    QList<bool> flattens;
};

} // namespace

TEST_F(ThumbnailTest, FlatteningAMaskRendersItAtOnceForItsDocument)
{
    ASSERT_NO_FATAL_FAILURE(makeStack(60, 40));
    const KXSharedPtrCpp<PCStackCtrlr>& ctrlr = mStack;
    KXCoreStackBundle* bundle = nullptr;
    ASSERT_OK(ctrlr->makeAdjustmentBundle(bundle));
    KXCoreStackMaskGroup* mask = nullptr;
    ASSERT_OK(bundle->makeMask(mask));

    // A counted stand-in for the document: the job only retains it and takes it as its token.
    const auto standIn = KXMakeShared<CBaseCore>();
    auto* doc = reinterpret_cast<KXCoreStackDocCtrlr*>(standIn.get());
    PCDeferredJobMgr& manager = *PCDeferredJobMgr::sharedInstance();
    manager.setCanRunJobs(nullptr); // Flattening passes the gate.
    FlattenListener listener;
    const ListeningScope listening(manager, doc, &listener);
    const LogCapture log;
    ASSERT_OK(PCDeferredJobFlattenMask::scheduleJob(doc, bundle));
    ASSERT_TRUE(waitFor([&] { return !listener.pairs.isEmpty(); }, kRenderWaitMs)) << log.text();
    manager.removeListener(doc, &listener);
    ASSERT_TRUE(listener.pairs.front());
    EXPECT_TRUE(listener.flattens.front());
    EXPECT_TRUE(listener.pairs.front()->cpuPixels() || listener.pairs.front()->texture());

    // Without a mask the job fails to start; the flatten of a group needs a document and a layer, and without a
    // healing group or a stack it fails to start too, where it would reach through them.
    const auto empty = KXMakeShared<PCDeferredJobFlattenMask>();
    EXPECT_EQ(empty->scheduleAsyncWork(), kKXErrBadData);
    EXPECT_EQ(PCDeferredJobFlattenGroup::scheduleJob(doc, nullptr), kKXErrBadData);
    EXPECT_EQ(KXMakeShared<PCDeferredJobFlattenGroup>()->scheduleAsyncWork(), kKXErrBadData);
}

namespace {

/// A flatten whose render is given no image, as a group or mask that draws nothing gives.
class NothingToFlatten final : public PCDeferredJobFlatten {
public:
    QString jobID() const override { return QStringLiteral("NothingToFlatten"); }
    int scheduleAsyncWork() override { return render(nullptr, QStringLiteral("NothingToFlatten"), false); }
};

class FlattenDoneListener final : public IPCDeferredJobListener {
public:
    void deferredJobDone(PCDeferredJob* job) override
    {
        pairs << KXRetain(static_cast<PCDeferredJobFlatten*>(job)->pixelPair());
    }
    QList<KXSharedPtrCpp<KXCorePixelPair>> pairs;
};

} // namespace

// A flatten with nothing to render reports at once, without pixels, and the manager keeps nothing in flight.
TEST_F(ThumbnailTest, AFlattenWithNothingToRenderReportsAtOnce)
{
    const auto standIn = KXMakeShared<CBaseCore>();
    auto* doc = reinterpret_cast<KXCoreStackDocCtrlr*>(standIn.get());
    PCDeferredJobMgr& manager = *PCDeferredJobMgr::sharedInstance();
    manager.setCanRunJobs(nullptr);
    FlattenDoneListener listener;
    const ListeningScope listening(manager, doc, &listener);
    const auto job = KXMakeShared<NothingToFlatten>();
    job->setDocCtrlr(doc);
    ASSERT_OK(manager.scheduleUpdate(job.get()));
    ASSERT_TRUE(waitFor([&] { return !listener.pairs.isEmpty(); }, kRenderWaitMs));
    manager.removeListener(doc, &listener);
    EXPECT_FALSE(listener.pairs.front());
    EXPECT_TRUE(waitFor([&] { return manager.inFlightCount() == 0; }, kRenderWaitMs));
}

// The heal flatten of a layer whose stack has no healing group fails to start, and the jobs after it still run.
TEST_F(ThumbnailTest, AHealFlattenWithoutAHealingGroupFailsToStart)
{
    ASSERT_NO_FATAL_FAILURE(makeDoc(60, 40));
    KXCoreStackLayer* layer = mDoc->layerAtIndex(0);
    ASSERT_TRUE(layer);
    ASSERT_FALSE(mStack->groupWithClassID(QStringLiteral("group_healing_brush")));
    KXCoreStackBundle* bundle = nullptr;
    ASSERT_OK(mStack->makeAdjustmentBundle(bundle));
    KXCoreStackMaskGroup* mask = nullptr;
    ASSERT_OK(bundle->makeMask(mask));

    PCDeferredJobMgr& manager = *PCDeferredJobMgr::sharedInstance();
    manager.setCanRunJobs(nullptr);
    FlattenListener listener;
    const ListeningScope listening(manager, mDoc.get(), &listener);
    const LogCapture log;
    ASSERT_OK(PCDeferredJobFlattenGroup::scheduleJob(mDoc.get(), layer));
    ASSERT_OK(PCDeferredJobFlattenMask::scheduleJob(mDoc.get(), bundle));
    ASSERT_TRUE(waitFor([&] { return !listener.pairs.isEmpty(); }, kRenderWaitMs)) << log.text();
    manager.removeListener(mDoc.get(), &listener);
    EXPECT_EQ(listener.pairs.size(), 1) << "only the mask's flatten reports";
    EXPECT_TRUE(listener.flattens.front());
}

// Both flatten kinds answer the catalog key of the document they were scheduled for, and none without one.
TEST_F(ThumbnailTest, FlattenJobsAnswerTheirDocumentsKey)
{
    ASSERT_NO_FATAL_FAILURE(makeDoc(8, 8));
    const KXExploreKey key(std::string("photo-17"), KXExploreKey::kOriginExploreService);
    mDoc->setDocKey(key);
    const auto group = KXMakeShared<PCDeferredJobFlattenGroup>();
    const auto mask = KXMakeShared<PCDeferredJobFlattenMask>();
    EXPECT_FALSE(group->docKey().isValid());
    EXPECT_FALSE(mask->docKey().isValid());
    group->setDocCtrlr(mDoc.get());
    mask->setDocCtrlr(mDoc.get());
    EXPECT_EQ(group->docKey(), key);
    EXPECT_EQ(mask->docKey().value(), "photo-17");
}

namespace {

class PixelsListener final : public IPCDeferredJobListener {
public:
    void deferredJobDone(PCDeferredJob* job) override
    {
        pixels << KXRetainC(static_cast<PCDeferredJobDocPreview*>(job)->pixels());
        threads << QThread::currentThread();
    }
    QList<KXImagePtr> pixels;
    QList<QThread*> threads;
};

} // namespace

TEST_F(ThumbnailTest, ADocumentPreviewFitsThePreferredSize)
{
    ASSERT_NO_FATAL_FAILURE(makeDoc(48, 32));
    const KXSharedPtrCpp<PCStackDocCtrlr>& doc = mDoc;

    PCDeferredJobMgr& manager = *PCDeferredJobMgr::sharedInstance();
    manager.setCanRunJobs(&mGate);
    PixelsListener listener;
    KXCoreStackDocCtrlr* token = doc.get();
    const ListeningScope listening(manager, token, &listener);
    const LogCapture log;
    ASSERT_OK(PCDeferredJobDocPreview::scheduleJob(doc.get(), {24, 24}));
    ASSERT_TRUE(waitFor([&] { return !listener.pixels.isEmpty(); }, kRenderWaitMs)) << log.text();
    manager.removeListener(token, &listener);
    ASSERT_TRUE(listener.pixels.front());
    EXPECT_EQ(listener.pixels.front()->width(), 24);
    EXPECT_EQ(listener.pixels.front()->height(), 16);
    EXPECT_EQ(listener.threads.front(), QCoreApplication::instance()->thread());

    const auto empty = KXMakeShared<PCDeferredJobDocPreview>();
    empty->setDocCtrlr(doc.get());
    EXPECT_EQ(empty->scheduleAsyncWork(), kKXErrBadParam); // No preferred size: the document refuses a scale of 0.
}

TEST_F(ThumbnailTest, TheMaskThumbnailOfABundleInADocument)
{
    ASSERT_NO_FATAL_FAILURE(makeDoc(48, 32));
    const KXSharedPtrCpp<PCStackCtrlr>& stack = mStack;
    KXCoreStackBundle* bundle = nullptr;
    ASSERT_OK(stack->makeAdjustmentBundle(bundle));

    PCDeferredJobMgr& manager = *PCDeferredJobMgr::sharedInstance();
    EXPECT_EQ(manager.scheduleUpdateMaskThumbnail(nullptr, 1), kKXErrBadData);
    EXPECT_OK(manager.scheduleUpdateMaskThumbnail(bundle, 1)); // No mask: nothing to show.
    EXPECT_EQ(manager.pendingCount(), 0);
    KXCoreStackMaskGroup* mask = nullptr;
    ASSERT_OK(bundle->makeMask(mask));
    ASSERT_OK(bundle->invertMask()); // All selected: a white picture.

    manager.setCanRunJobs(&mGate);
    PixmapListener listener;
    const ListeningScope listening(manager, bundle, &listener);
    const LogCapture log;
    ASSERT_OK(manager.scheduleUpdateMaskThumbnail(bundle, 2));
    ASSERT_TRUE(waitFor([&] { return !listener.pixmaps.isEmpty(); }, kRenderWaitMs)) << log.text();
    manager.removeListener(bundle, &listener);
    const QPixmap pixmap = listener.pixmaps.front();
    ASSERT_FALSE(pixmap.isNull()) << log.text();
    EXPECT_LE(pixmap.width(), 72);
    EXPECT_LE(pixmap.height(), 72);
    EXPECT_EQ(pixmap.devicePixelRatio(), 2);
    const QImage shown = pixmap.toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::white));

    // A bundle whose stack lies in no document has no mask thumbnail.
    const auto loose = KXMakeShared<PCStackCtrlr>();
    KXCoreStackBundle* looseBundle = nullptr;
    ASSERT_OK(loose->makeAdjustmentBundle(looseBundle));
    ASSERT_OK(looseBundle->makeMask(mask));
    EXPECT_EQ(manager.scheduleUpdateMaskThumbnail(looseBundle, 1), kKXErrNotFound);
}

// A layer's thumbnail is its picture on the document's canvas, fitted into the small thumbnail size.
TEST_F(ThumbnailTest, TheLayerThumbnailOfADocument)
{
    ASSERT_NO_FATAL_FAILURE(makeDoc(120, 80));
    const KXSharedPtrCpp<PCStackDocCtrlr>& doc = mDoc;
    KXCoreStackLayer* layer = doc->layerAtIndex(0);
    ASSERT_TRUE(layer && layer->layerBundle());

    PCDeferredJobMgr& manager = *PCDeferredJobMgr::sharedInstance();
    EXPECT_EQ(manager.scheduleUpdateLayer(nullptr, layer, 1), kKXErrBadData);
    EXPECT_EQ(manager.scheduleUpdateLayerThumbnail(doc.get(), nullptr, 1), kKXErrBadData);
    manager.setCanRunJobs(&mGate);
    PixmapListener listener;
    const ListeningScope listening(manager, layer->layerBundle(), &listener);
    const LogCapture log;
    ASSERT_OK(manager.scheduleUpdateLayer(doc.get(), layer, 2));
    ASSERT_TRUE(waitFor([&] { return !listener.pixmaps.isEmpty(); }, kRenderWaitMs)) << log.text();
    manager.removeListener(layer->layerBundle(), &listener);
    const QPixmap pixmap = listener.pixmaps.front();
    ASSERT_FALSE(pixmap.isNull()) << log.text();
    EXPECT_EQ(pixmap.size(), QSize(60, 40));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2);
    const QImage shown = pixmap.toImage();
    EXPECT_NE(shown.pixelColor(10, 10), shown.pixelColor(50, 30)) << "the picture, not a plain checkerboard";
}

namespace {

class PairListener final : public IPCDeferredJobListener {
public:
    void deferredJobDone(PCDeferredJob* job) override
    {
        pairs << KXRetain(static_cast<PCDeferredJobFilmstripPreview*>(job)->pixels());
    }
    QList<KXSharedPtrCpp<KXCorePixelPair>> pairs;
};

} // namespace

TEST_F(ThumbnailTest, AFilmstripPictureComesFromTheGivenPixelsOrTheDocument)
{
    ASSERT_NO_FATAL_FAILURE(makeDoc(48, 32));
    const KXSharedPtrCpp<PCStackDocCtrlr>& doc = mDoc;

    PCDeferredJobMgr& manager = *PCDeferredJobMgr::sharedInstance();
    manager.setCanRunJobs(&mGate);
    PairListener listener;
    KXCoreStackDocCtrlr* token = doc.get();
    const ListeningScope listening(manager, token, &listener);
    const KXImagePtr source = makeTestPicture({0, 0, 64, 48}, {.depth = 8});
    const auto given = KXMakeShared<KXCorePixelPair>(source.get(), nullptr);
    ASSERT_OK(PCDeferredJobFilmstripPreview::scheduleJob(doc.get(), {32, 32}, given.get(), true));
    ASSERT_TRUE(waitFor([&] { return listener.pairs.size() == 1; }, kRenderWaitMs));
    ASSERT_OK(PCDeferredJobFilmstripPreview::scheduleJob(doc.get(), {24, 24}, nullptr, true));
    ASSERT_TRUE(waitFor([&] { return listener.pairs.size() == 2; }, kRenderWaitMs));
    manager.removeListener(token, &listener);
    for (const auto& [pair, size] : {std::pair {listener.pairs[0], _KXSize {32, 24}}, {listener.pairs[1], {24, 16}}}) {
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->bounds().width, size.width);
        EXPECT_EQ(pair->bounds().height, size.height);
    }
}

namespace {

/// A document whose render gives no image, as one with nothing to draw does.
class NothingToDraw final : public PCStackDocCtrlr {
public:
    int createImage(KXCoreStackCreateImageParams&, KXCoreImage*& image) override
    {
        image = nullptr;
        return kKXNoError;
    }
};

} // namespace

// A filmstrip picture of a document with nothing to draw reaches its listeners at once, without pixels, and the
// manager keeps nothing in flight (the document would otherwise be held for ever).
TEST_F(ThumbnailTest, AFilmstripPictureOfNothingReportsAtOnce)
{
    const auto doc = KXMakeShared<NothingToDraw>();
    PCDeferredJobMgr& manager = *PCDeferredJobMgr::sharedInstance();
    manager.setCanRunJobs(&mGate);
    PairListener listener;
    KXCoreStackDocCtrlr* token = doc.get();
    const ListeningScope listening(manager, token, &listener);
    ASSERT_OK(PCDeferredJobFilmstripPreview::scheduleJob(doc.get(), {24, 24}, nullptr, true));
    ASSERT_TRUE(waitFor([&] { return listener.pairs.size() == 1; }, kRenderWaitMs));
    manager.removeListener(token, &listener);
    EXPECT_FALSE(listener.pairs.front());
    EXPECT_EQ(manager.inFlightCount(), 0);
}

namespace {

class StrokeListener final : public IPCDeferredJobListener {
public:
    void deferredJobDone(PCDeferredJob* job) override
    {
        pixmaps << static_cast<PCDeferredJobStrokePreview*>(job)->pixmap();
    }
    QList<QPixmap> pixmaps;
};

} // namespace

TEST_F(ThumbnailTest, AStrokePreviewIsOneDabOfTheBrush)
{
    PCDeferredJobMgr& manager = *PCDeferredJobMgr::sharedInstance();
    manager.setCanRunJobs(nullptr); // It starts at once.
    StrokeListener listener;
    int token = 0;
    const ListeningScope listening(manager, &token, &listener);
    const auto job = KXMakeShared<PCDeferredJobStrokePreview>();
    job->setUniquePtr(&token);
    job->setSize(20);
    job->setDevicePixelRatio(2);
    job->setFeatherPercent(50);
    EXPECT_TRUE(job->executeImmediately());
    const LogCapture log;
    ASSERT_OK(manager.scheduleUpdate(job.get()));
    ASSERT_TRUE(waitFor([&] { return !listener.pixmaps.isEmpty(); }, kRenderWaitMs)) << log.text();
    manager.removeListener(&token, &listener);
    const QPixmap pixmap = listener.pixmaps.front();
    ASSERT_FALSE(pixmap.isNull()) << log.text();
    EXPECT_EQ(pixmap.size(), QSize(40, 40));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2);
    const QImage shown = pixmap.toImage();
    // Full where the dab is solid, nothing in the corners beyond its edge.
    EXPECT_GT(qGray(shown.pixel(20, 20)), 150);
    EXPECT_LT(qGray(shown.pixel(1, 1)), 10);
}

namespace {

class VectorListener final : public IPCDeferredJobListener {
public:
    void deferredJobDone(PCDeferredJob* job) override
    {
        empties << static_cast<PCDeferredJobCalcFeatureVector*>(job)->featureVector().empty();
    }
    QList<bool> empties;
};

} // namespace

// The inference service runs the encoder's job, fails it for want of the model and calls back: the job ends.
TEST_F(ThumbnailTest, AFeatureVectorJobEndsEvenWithoutAnEncoder)
{
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
    ASSERT_NO_FATAL_FAILURE(makeDoc(48, 32));
    const KXSharedPtrCpp<PCStackDocCtrlr>& doc = mDoc;

    PCDeferredJobMgr& manager = *PCDeferredJobMgr::sharedInstance();
    manager.setCanRunJobs(&mGate);
    VectorListener listener;
    int pluginStandIn = 0;
    auto* plugin = reinterpret_cast<PCPlugin*>(&pluginStandIn);
    const ListeningScope listening(manager, plugin, &listener);
    ASSERT_OK(PCDeferredJobCalcFeatureVector::scheduleJob(plugin, "guid-1", doc.get()));
    ASSERT_TRUE(waitFor([&] { return !listener.empties.isEmpty(); }, kRenderWaitMs));
    manager.removeListener(plugin, &listener);
    EXPECT_TRUE(listener.empties.front()); // No encoder model is installed: no vector, and nothing stored.
}

// A style's thumbnail is the document with the style in one bundle of a copy: brighter for a brighter style, as it
// was for data that isn't a style, and the user's document never changes. A missing layer or bundle is refused.
TEST_F(ThumbnailTest, AStyleThumbnailShowsTheStyleOnACopyOfTheDocument)
{
    ASSERT_NO_FATAL_FAILURE(makeDoc(120, 80));
    const KXSharedPtrCpp<PCStackDocCtrlr>& doc = mDoc;
    const KXSharedPtrCpp<PCStackCtrlr>& stack = mStack;
    auto* colorTone = dynamic_cast<KXCoreStackBundleColorTone*>(stack->colorBundle());
    ASSERT_TRUE(colorTone);
    colorTone->setExposure(1.5f);
    CFMutableDictionaryPtr info;
    ASSERT_OK(colorTone->createInfo(nullptr, info));
    const CFDataPtr style = CFPropertyListWrite(info.get(), kCFPropertyListXMLFormat_v1_0);
    ASSERT_TRUE(style);
    colorTone->setExposure(0);

    PCDeferredJobMgr& manager = *PCDeferredJobMgr::sharedInstance();
    manager.setCanRunJobs(&mGate);
    KXCoreStackBundle* token = doc->layerAtIndex(0)->layerBundle();
    const auto thumbnail = [&](CFDataRef data, const QString& uuid, int layer, const char* groupID) {
        const auto job = KXMakeShared<PCDeferredJobUpdateThumbnailWithStyle>();
        job->setBundle(token);
        job->setDocCtrlr(doc.get());
        job->setStyleData(data);
        job->setStyleUUID(uuid);
        job->setLayerIndex(layer);
        job->setBundleGroupClassID(groupID);
        job->setBundleClassID(PCModel::kBundleColorTone);
        return job;
    };
    const auto render = [&](const KXSharedPtrCpp<PCDeferredJobUpdateThumbnailWithStyle>& job) {
        PixmapListener listener;
        manager.addListener(token, &listener);
        const LogCapture log;
        EXPECT_OK(manager.scheduleUpdate(job.get()));
        EXPECT_TRUE(waitFor([&] { return !listener.pixmaps.isEmpty(); })) << log.text();
        manager.removeListener(token, &listener);
        return listener.pixmaps.isEmpty() ? QImage() : listener.pixmaps.front().toImage();
    };
    const QString digits = QString("%1").arg(quintptr(token), 16, 16, QChar('0'));
    EXPECT_EQ(thumbnail(style.get(), "bright", 0, "group_develop")->jobID(),
              "PCDeferredJobUpdateThumbnailWithStyle-" + digits + "-bright");
    const auto named = thumbnail(style.get(), QString(), 0, "group_develop");
    named->setStyleName("Warm");
    EXPECT_EQ(named->jobID(), "PCDeferredJobUpdateThumbnailWithStyle-" + digits + "-Warm") << "the name stands in";
    const QImage styled = render(thumbnail(style.get(), "bright", 0, "group_develop"));
    const QImage plain = render(thumbnail(CFData::make(QByteArray("not a style")).get(), "plain", 0, "group_develop"));
    ASSERT_FALSE(styled.isNull() || plain.isNull());
    EXPECT_EQ(styled.size(), QSize(30, 20));
    const QColor bright = styled.pixelColor(15, 10);
    const QColor dull = plain.pixelColor(15, 10);
    EXPECT_GT(bright.lightness(), dull.lightness() + 20);
    EXPECT_FLOAT_EQ(colorTone->exposure(), 0) << "the user's document is untouched";
    EXPECT_EQ(thumbnail(style.get(), "x", -1, "group_develop")->scheduleAsyncWork(), kKXErrBadData);
    EXPECT_EQ(thumbnail(style.get(), "x", 0, "group_none")->scheduleAsyncWork(), kKXErrNotFound);
}

namespace {

class StackProvider final : public IPCDeferredJobStackCtrlrProvider {
public:
    PCStackCtrlr* deferredJobStackCtrlr() override { return stack; }
    PCStackCtrlr* stack = nullptr;
};

} // namespace

// The quick-mask set-up of a provider without a stack, or of a stack that has its mask, reaches its listeners in the
// timer's batch without any work; requests within the wait are one job.
TEST_F(DeferredJobTest, AQuickMaskSetUpWithNothingToBuildEndsAtOnce)
{
    StackProvider provider;
    Listener listener(mJournal);
    listen(&provider, &listener);
    for (int i = 0; i < 3; ++i)
        ASSERT_OK(PCDeferredJobSetupAIQuickMask::scheduleJob(&provider));
    ASSERT_TRUE(waitFor([&] { return !mJournal.heard.isEmpty(); }));
    EXPECT_EQ(mJournal.heard.size(), 1) << "three requests, one job";
    EXPECT_EQ(mJournal.heard.front(),
              QString("PCDeferredJobSetupAIQuickMask - 0x%1").arg(quintptr(&provider), 16, 16, QChar('0')));

    const auto stack = KXMakeShared<PCStackCtrlr>();
    const auto mask = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(mask->initializeFromRect({0, 0, 8, 8}));
    stack->setAIQuickMask(mask.get());
    provider.stack = stack.get();
    const auto job = KXMakeShared<PCDeferredJobSetupAIQuickMask>();
    job->setStackCtrlrProvider(&provider);
    ASSERT_OK(manager().scheduleUpdate(job.get()));
    ASSERT_TRUE(waitFor([&] { return mJournal.heard.size() == 2; }));
    EXPECT_EQ(job->stackCtrlr(), stack.get());
    EXPECT_EQ(manager().inFlightCount(), 0) << "no build was started";

    // A job built without a provider has no stack to set a mask up for: it ends at once.
    const auto orphan = KXMakeShared<PCDeferredJobSetupAIQuickMask>();
    EXPECT_FALSE(orphan->async());
    EXPECT_FALSE(orphan->stackCtrlr());
}
