/*
 * Runs the healing map, quick mask, refine and text jobs through the shared submitter, on a real
 * layer stack with a small test picture. Each job is initialized from a stack or layer, submitted,
 * worked on in the background and then waited for, through its callback or until the submitter's
 * list is empty. The tests look at where the work happens, on a copy or on the user's own stack,
 * and at what goes back after success or failure. The fixture shares one task manager among its
 * tests but makes a new stack and document for each.
 */
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig2.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJobAIQuickMask.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJobHealMap.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJobRefineAIQuickMask.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJobText.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayerText.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMaskRefine.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/Utilities/KXBackgroundTaskMgr.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <QRecursiveMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

namespace {

/// Holds the submitter's one running place until released, so that the jobs submitted after it wait.
class HoldingJob final : public KXCoreStackConfigJob {
public:
    void run() override
    {
        started = true;
        // Each try waits at most 5 ms for the permit and then looks at the cancel flag, so the job
        // ends soon after either event and doesn't keep its thread for good.
        while (!mRelease.tryAcquire(1, 5) && !isCanceled()) {}
    }
    void processMainThread() override {}
    // The text submission of this job is not meant to push out a job that is already waiting.
    bool allowOneJob() override { return false; }
    void release() { mRelease.release(); }

    // Written on the pool thread and polled by the test, hence atomic.
    std::atomic<bool> started = false;

private:
    QSemaphore mRelease;
};

/// Jobs of the kinds that prepare a layer's stack in the background, on a configured application stack.
class ConfigJobKinds : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_OK(registerPCModel());
        // A manager is installed only while nothing is listed, so that jobs still running on an
        // earlier one don't lose it. If this step is skipped, manager() stays null, which the
        // teardown allows for.
        if (KXCoreStackConfig2::sharedInstance()->runningJobsCount() == 0) {
            auto made = KXMakeShared<KXBackgroundTaskMgr>();
            // The manager is initialized before the submitter gets it, so that it is ready for the
            // first job.
            made->initialize();
            KXCoreStackConfig2::sharedInstance()->initialize(made);
            manager() = std::move(made);
        }
    }

    // The pool's threads end here, not after the program's statics: Qt can't free the font cache of a thread that
    // outlives them, and the text jobs draw on these threads. The manager itself lives on for the submitter.
    static void TearDownTestSuite()
    {
        if (manager())
            manager()->shutdown();
    }

    // A static local gives the static suite functions one shared slot without a definition outside
    // the class. It is returned by reference so that the setup can fill it.
    static KXSharedPtrCpp<KXBackgroundTaskMgr>& manager()
    {
        static KXSharedPtrCpp<KXBackgroundTaskMgr> held;
        return held;
    }

    void SetUp() override
    {
        RenderTest::SetUp();
        const auto params = KXMakeShared<KXCoreStackImageParams>();
        const KXImagePtr picture = makeTestPicture({0, 0, 48, 32});
        params->setBaseImage(picture.get());
        params->setEdit(true);
        // The picture has to be loaded before configure(), which prepares the stack from it. Each
        // test thus begins with a configured stack of 48 by 32 pixels.
        ASSERT_OK(stack->loadImage(params.get()));
        ASSERT_OK(stack->configure());
    }

    // Both are made anew for each test, since the test framework constructs the fixture object
    // once per test; pixels or maps set by one test don't reach the next.
    const KXSharedPtrCpp<PCStackCtrlr> stack = KXMakeShared<PCStackCtrlr>();
    const KXSharedPtrCpp<PCStackDocCtrlr> doc = KXMakeShared<PCStackDocCtrlr>();
};

} // namespace

TEST_F(ConfigJobKinds, HealingMapsAreBuiltOnACopyAndHandedBackOnTheSubmittingThread)
{
    const auto job = KXMakeShared<KXCoreStackConfigJobHealMap>();
    ASSERT_OK(job->initialize(doc, stack));
    ASSERT_TRUE(job->stackCtrlr());
    EXPECT_NE(job->stackCtrlr(), stack.get()) << "the work changes a copy, not the user's stack";
    EXPECT_EQ(job->origStackCtrlr(), stack.get());
    EXPECT_EQ(job->progressPresentation(), kKXBackgroundTaskProgressPresentationBackground);
    EXPECT_TRUE(job->allowOneJob());

    // The callback captures these locals by reference, so the test has to wait for it before it
    // returns.
    bool called = false;
    bool onSubmittingThread = false;
    job->setCB([&](KXCoreStackConfigJobHealMap* finished) {
        // The flag is set only if the callback receives the very job that was submitted; any other
        // pointer would let the wait below run out.
        called = finished == job.get();
        onSubmittingThread = QThread::currentThread() == qApp->thread();
    });
    ASSERT_OK(KXCoreStackConfig2::sharedInstance()->submitHealMapsJob(job, false));
    ASSERT_TRUE(waitUntil([&] { return called; }));
    EXPECT_TRUE(onSubmittingThread);
    EXPECT_TRUE(job->canProcessMainThread()) << job->error();
}

TEST_F(ConfigJobKinds, AQuickMaskIsMadeFromTheStacksSegmentMapAndEveryJobRuns)
{
    const auto source = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(source->initializeFromRect({0, 0, 48, 32}));
    const __CFData* compressed = nullptr;
    ASSERT_OK(source->createCompressedData(compressed));
    // The create call hands over a reference, which adopt takes on without adding another, so the
    // data is released once when this goes out of scope.
    const KXSharedPtrC<CFDataRef> held = KXSharedPtrC<CFDataRef>::adopt(compressed);
    stack->stackModel()->setCompresedSegmentMap(held.get());

    // Both jobs get the same mutex by pointer. It is declared before them, so it is destroyed
    // after them.
    QRecursiveMutex mutex;
    const auto first = KXMakeShared<KXCoreStackConfigJobAIQuickMask>();
    const auto second = KXMakeShared<KXCoreStackConfigJobAIQuickMask>();
    ASSERT_OK(first->initialize(stack, &mutex));
    ASSERT_OK(second->initialize(stack, &mutex));
    EXPECT_TRUE(first->optimalImage());
    // These jobs don't replace one another, which is why neither may be cancelled below although
    // both come from the same stack.
    EXPECT_FALSE(first->allowOneJob());
    KXCoreStackConfig2* submitter = KXCoreStackConfig2::sharedInstance();
    ASSERT_OK(submitter->submitAIQuickMaskJob(first, true));
    ASSERT_OK(submitter->submitAIQuickMaskJob(second, true));
    // No callback is set here, so the end is read from the submitter's list, which must be empty
    // of both jobs.
    ASSERT_TRUE(waitUntil([&] { return submitter->runningJobsCount() == 0; }));
    EXPECT_FALSE(first->isCanceled());
    EXPECT_FALSE(second->isCanceled());
    ASSERT_TRUE(first->aiQuickMask()) << first->error();
    // The mask has gone through compression and back, so it is compared by content with the source
    // and not by address.
    EXPECT_TRUE(first->aiQuickMask()->isEqual(source.get()));
    // Equal addresses mean that the second job received the mask already made instead of decoding
    // the map once more.
    EXPECT_EQ(first->aiQuickMask(), second->aiQuickMask()) << "the stack keeps the mask it made";
}

TEST_F(ConfigJobKinds, ATextLayerIsRenderedOnACopyOfItsStack)
{
    const auto job = KXMakeShared<KXCoreStackConfigJobText>();
    // The getters answer null before a successful initialize, so a caller can ask a job that never
    // got a stack.
    EXPECT_FALSE(job->origDocCtrlr() || job->origLayer() || job->stackCtrlrCopy()) << "a refused job holds nothing";
    EXPECT_EQ(job->progressPresentation(), KXBackgroundTaskProgressPresentation(2));

    ASSERT_OK(doc->addLayer("Photo", stack));
    // The box is given in shares of the canvas: on a canvas 48 wide, its width of 0.6 would cover
    // 28.8.
    const auto element = KXMakeShared<KXCoreStackTextElement>(
        "box", "<p style=\"font-family:'DejaVu Sans'; font-size:14pt; color:#ff2000\">Hello</p>",
        QRectF {0.1, 0.2, 0.6, 0.5});
    PCStackLayerText* raw = nullptr;
    ASSERT_OK(doc->createTextLayer("Hello", element.get(), true, raw));
    // The raw pointer from createTextLayer carries a reference, which the adopting pointer now
    // owns.
    const KXSharedPtrCpp<PCStackLayerText> layer = KXAdopt(raw);
    ASSERT_OK(job->initialize(doc, layer));
    ASSERT_TRUE(job->stackCtrlrCopy());
    EXPECT_NE(job->stackCtrlrCopy(), layer->pcStackCtrlr()) << "the work renders into a copy";
    EXPECT_EQ(job->origLayer(), layer.get());
    const _KXRectF canvas = doc->canvasRect100();
    EXPECT_EQ(job->canvasRect().width, canvas.width);
    // The size is noted before the job runs, as the measure both for the doubled copy and for the
    // unchanged layer.
    const _KXRectF before = layer->pcStackCtrlr()->origImageRectAt100();
    ASSERT_GT(before.width, 0);
    // The text box takes its share of the canvas the job renders for: here one twice the document's.
    job->setCanvasRect({0, 0, 2 * canvas.width, 2 * canvas.height});

    bool called = false;
    job->setCB([&](KXCoreStackConfigJobText* finished) { called = finished == job.get(); });
    ASSERT_OK(KXCoreStackConfig2::sharedInstance()->submitTextJob(job, false));
    ASSERT_TRUE(waitUntil([&] { return called; }));
    ASSERT_TRUE(job->canProcessMainThread()) << job->error();
    const _KXRectF rendered = job->stackCtrlrCopy()->origImageRectAt100();
    // The tolerance allows for whole-pixel sizes: a width of 28.8 kept as 28 would double to 56,
    // while the doubled box of 57.6 could be kept as 57.
    EXPECT_NEAR(rendered.width, 2 * before.width, 2);
    EXPECT_NEAR(rendered.height, 2 * before.height, 2);
    EXPECT_EQ(layer->pcStackCtrlr()->origImageRectAt100().width, before.width) << "the user's stack is untouched";
}

// The three jobs build on each other: the first must leave the stack without pixels, the second
// puts pixels for version 0 there, and the third depends on finding them.
TEST_F(ConfigJobKinds, ARefineWorksOnTheStackThatHoldsThePixelsAndHandsNewPixelsBack)
{
    const auto source = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(source->initializeFromRect({0, 0, 48, 32}));
    const __CFData* compressed = nullptr;
    ASSERT_OK(source->createCompressedData(compressed));
    const KXSharedPtrC<CFDataRef> held = KXSharedPtrC<CFDataRef>::adopt(compressed);
    stack->stackModel()->setCompresedSegmentMap(held.get());
    const KXAIQuickMaskSelection everything({0});
    // A matting model whose alpha is the photo's red.
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
    QTemporaryDir models;
    // A mean of 0 and a deviation of 1 leave the channel values as they are: 0.8 becomes (0.8 - 0)
    // / 1 = 0.8.
    const QByteArray preprocessing = R"(<key>preprocessing</key><dict>
<key>image_mean</key><array><real>0</real><real>0</real><real>0</real><real>0</real></array>
<key>image_std</key><array><real>1</real><real>1</real><real>1</real><real>1</real></array></dict>)";
    registerModelArchive(writeModelArchive(models.path(), "VynImageMattingV0",
                                           problemManifest("image-matting", 0, preprocessing),
                                           OnnxWriter::matting(512, {1, 0, 0}, 0)));

    // A failed work keeps its pixels from the user's stack. No model answers version 4 (version 3 is read as 2,
    // whose model another suite of this program registers).
    constexpr int kMissingVersion = 4;
    const auto failing = KXMakeShared<KXCoreStackConfigJobRefineAIQuickMask>();
    ASSERT_OK(failing->initialize(doc, stack, everything, false, kMissingVersion));
    bool called = false;
    failing->setCB([&](KXCoreStackConfigJob*) { called = true; });
    {
        const LogCapture log;
        ASSERT_OK(KXCoreStackConfig2::sharedInstance()->submitRefineAIQuickMaskJob(failing, true));
        // The callback comes for a failed job too, so waiting for it works for both outcomes. The
        // error has to be read from the job afterwards.
        ASSERT_TRUE(waitUntil([&] { return called; }));
    }
    EXPECT_NE(failing->error(), kKXNoError) << "no model of that version";
    EXPECT_FALSE(failing->refineMaskPixels());
    // The pixels are kept per version, and a failure must leave no entry for this one; a later job
    // would otherwise find it and skip the copy.
    EXPECT_FALSE(stack->refineMaskOriginalImagePixels(kMissingVersion));

    // Without the photo's pixels for the version the job copies the stack, and the pixels go back on success.
    const auto copying = KXMakeShared<KXCoreStackConfigJobRefineAIQuickMask>();
    ASSERT_OK(copying->initialize(doc, stack, everything, false, 0));
    EXPECT_NE(copying->stackCtrlr(), stack.get());
    EXPECT_FALSE(copying->origImagePixels());
    const KXImagePtr photo = makeTestPicture({0, 0, 48, 32});
    // The pixels are put on the job's copy, not on the user's stack, so finding them on the stack
    // afterwards proves that the job handed them over.
    copying->stackCtrlr()->setRefineMaskOriginalImagePixels(0, photo.get());
    // The jobs share this flag, so it is cleared before each new submission; left at true, it
    // would end the next wait at once.
    called = false;
    copying->setCB([&](KXCoreStackConfigJob* finished) { called = finished == copying.get(); });
    ASSERT_OK(KXCoreStackConfig2::sharedInstance()->submitRefineAIQuickMaskJob(copying, false));
    ASSERT_TRUE(waitUntil([&] { return called; }));
    ASSERT_TRUE(copying->canProcessMainThread()) << copying->error();
    ASSERT_TRUE(copying->refineMaskPixels());
    // The result must match the stack's choice between textures and plain memory, because that
    // stack goes on to use it.
    EXPECT_EQ(copying->refineMaskPixels()->useTextures(), stack->useBasePixelTextures());
    // The same address shows that the stack received the picture itself and not a copy of it.
    EXPECT_EQ(stack->refineMaskOriginalImagePixels(0), photo.get());

    // With them, it works on the stack itself and needs no copy.
    const auto direct = KXMakeShared<KXCoreStackConfigJobRefineAIQuickMask>();
    ASSERT_OK(direct->initialize(doc, stack, everything, false, 0));
    EXPECT_EQ(direct->stackCtrlr(), stack.get());
    EXPECT_EQ(direct->origImagePixels(), photo.get());
    called = false;
    direct->setCB([&](KXCoreStackConfigJob*) { called = true; });
    ASSERT_OK(KXCoreStackConfig2::sharedInstance()->submitRefineAIQuickMaskJob(direct, true));
    ASSERT_TRUE(waitUntil([&] { return called; }));
    EXPECT_TRUE(direct->canProcessMainThread()) << direct->error();
    // The job found the pixels on the stack and created none, so it has nothing to hand back.
    EXPECT_FALSE(direct->createdImagePixels());
}

TEST_F(ConfigJobKinds, RefineJobsOfTwoDocumentsDoNotReplaceEachOther)
{
    const auto source = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(source->initializeFromRect({0, 0, 48, 32}));
    const __CFData* compressed = nullptr;
    ASSERT_OK(source->createCompressedData(compressed));
    const KXSharedPtrC<CFDataRef> held = KXSharedPtrC<CFDataRef>::adopt(compressed);
    stack->stackModel()->setCompresedSegmentMap(held.get());
    const KXImagePtr photo = makeTestPicture({0, 0, 48, 32});
    // With the pixels for version 2 in place, the jobs can use the stack itself, and all four
    // share it. Only the owning document tells them apart.
    stack->setRefineMaskOriginalImagePixels(2, photo.get());

    // Three jobs of one document and one of another, submitted together: only the waiting second of the first
    // document is replaced.
    const auto otherDoc = KXMakeShared<PCStackDocCtrlr>();
    std::vector<KXSharedPtrCpp<KXCoreStackConfigJobRefineAIQuickMask>> jobs;
    // The owners are A, A, B, A. Submitting the last one cancels job 1, and jobs 0 and 2 stay.
    for (PCStackDocCtrlr* owner : {doc.get(), doc.get(), otherDoc.get(), doc.get()}) {
        jobs.push_back(KXMakeShared<KXCoreStackConfigJobRefineAIQuickMask>());
        ASSERT_OK(jobs.back()->initialize(owner, stack, KXAIQuickMaskSelection({0}), false, 2));
    }
    KXCoreStackConfig2* submitter = KXCoreStackConfig2::sharedInstance();
    // Until all are submitted, none may run: a second job that has already finished can't be replaced.
    const auto holding = KXMakeShared<HoldingJob>();
    ASSERT_OK(submitter->submitTextJob(holding, false));
    ASSERT_TRUE(waitUntil([&] { return holding->started.load(); }));
    for (const auto& job : jobs)
        ASSERT_OK(submitter->submitRefineAIQuickMaskJob(job, true));
    // Checked before the holding job is released: the cancellation happens during the submission
    // and doesn't wait for the job's turn to run.
    EXPECT_TRUE(jobs[1]->isCanceled());
    holding->release();
    // The list empties only when the cancelled job has left it as well, so from here on no flag
    // changes any more.
    ASSERT_TRUE(waitUntil([&] { return submitter->runningJobsCount() == 0; }));
    EXPECT_FALSE(jobs[0]->isCanceled());
    EXPECT_TRUE(jobs[1]->isCanceled());
    EXPECT_FALSE(jobs[2]->isCanceled()) << "another document's job stays";
    EXPECT_FALSE(jobs[3]->isCanceled());
}
