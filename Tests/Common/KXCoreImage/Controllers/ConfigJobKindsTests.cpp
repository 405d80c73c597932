/*
 * Runs two kinds of background job, healing maps and the AI quick mask, through the shared
 * KXCoreStackConfig2 against a configured stack. The suite registers the bundle catalogue and
 * gives the submitter a task manager once, and each test then loads a small picture into a fresh
 * stack. A test initializes its job, submits it and waits with waitUntil for the callback or for
 * the running count to reach zero before it reads results.
 */
#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreImage/Bundles/PCModel.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackConfig2.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackConfigJobAIQuickMask.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackConfigJobHealMap.h"
#include "Common/KXCoreImage/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreImage/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreImage/Masks/KXAIQuickMask.h"
#include "Common/KXCoreImage/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreImage/Stack/KXCoreStackModel.h"
#include "Common/Utilities/KXBackgroundTaskMgr.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <QRecursiveMutex>
#include <QThread>

namespace {

// Answers true to each yes-or-no query in the host configuration list, so no feature is left out
// of the registered model because the host declined it.
class Host final : public IKXHostConfig {
public:
    QString productName() const override { return "Test"; }
// The list macro applies this to each query name, so a query added to the list gets its override
// here without an edit.
#define KX_TRUE_QUERY(name)                                                                                            \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_TRUE_QUERY)
#undef KX_TRUE_QUERY
};

/// Jobs of the kinds that prepare a layer's stack in the background, on a configured application stack.
class ConfigJobKinds : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        // Static because registerModel receives its address, and the registrations outlast this
        // function.
        static Host host;
        // Bundle registrations are shared by the whole process. If group_develop has no bundles,
        // managers held under the catalogue's group IDs are removed first, so that registerModel
        // starts from empty groups.
        if (KXCoreStackCtrlr::bundleInfos("group_develop").empty()) {
            for (const PCModel::Module& module : PCModel::kCatalogueModules)
                KXCoreStackCtrlr::unRegisterBundleInfoMgr(QLatin1String(module.groupClassID));
            ASSERT_OK(PCStackCtrlr::registerModel(&host));
        }
        static const KXSharedPtrCpp<KXBackgroundTaskMgr> manager = [] {
            auto made = KXMakeShared<KXBackgroundTaskMgr>();
            made->initialize();
            return made;
        }();
        // The submitter is a singleton, so it gets its manager only while no job is running.
        if (KXCoreStackConfig2::sharedInstance()->runningJobsCount() == 0)
            KXCoreStackConfig2::sharedInstance()->initialize(manager);
    }

    void SetUp() override
    {
        // The base fixture comes first, then the image is loaded, and only then is the stack
        // configured.
        RenderTest::SetUp();
        const auto params = KXMakeShared<KXCoreStackImageParams>();
        const KXImagePtr picture = makeTestPicture({0, 0, 48, 32});
        params->setBaseImage(picture.get());
        params->setEdit(true);
        ASSERT_OK(stack->loadImage(params.get()));
        ASSERT_OK(stack->configure());
    }

    const KXSharedPtrCpp<PCStackCtrlr> stack = KXMakeShared<PCStackCtrlr>();
    const KXSharedPtrCpp<PCStackDocCtrlr> doc = KXMakeShared<PCStackDocCtrlr>();
};

} // namespace

TEST_F(ConfigJobKinds, HealingMapsAreBuiltOnACopyAndHandedBackOnTheSubmittingThread)
{
    const auto job = KXMakeShared<KXCoreStackConfigJobHealMap>();
    // A missing stack is refused with an error, and the same job can still be initialized properly
    // afterwards.
    EXPECT_EQ(job->initialize(doc, nullptr), kKXErrBadData);
    ASSERT_OK(job->initialize(doc, stack));
    ASSERT_TRUE(job->stackCtrlr());
    EXPECT_NE(job->stackCtrlr(), stack.get()) << "the work changes a copy, not the user's stack";
    EXPECT_EQ(job->origStackCtrlr(), stack.get());
    EXPECT_EQ(job->progressPresentation(), kKXBackgroundTaskProgressPresentationBackground);
    EXPECT_TRUE(job->allowOneJob());

    bool called = false;
    bool onSubmittingThread = false;
    // Set before the job is submitted, so that the callback cannot be missed. It writes to locals
    // by reference, which is why the test waits for it before going on.
    job->setCB([&](KXCoreStackConfigJobHealMap* finished) {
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
    // The rectangle matches the 48 by 32 picture from SetUp, so the mask and the stack's image
    // agree in size.
    ASSERT_OK(source->initializeFromRect({0, 0, 48, 32}));
    const __CFData* compressed = nullptr;
    ASSERT_OK(source->createCompressedData(compressed));
    const KXSharedPtrC<CFDataRef> held = KXSharedPtrC<CFDataRef>::adopt(compressed);
    stack->stackModel()->setCompresedSegmentMap(held.get());

    // Both jobs share this mutex by address. It is declared before them and so destroyed after
    // them, and the wait below lets both finish first.
    QRecursiveMutex mutex;
    const auto first = KXMakeShared<KXCoreStackConfigJobAIQuickMask>();
    const auto second = KXMakeShared<KXCoreStackConfigJobAIQuickMask>();
    ASSERT_OK(first->initialize(stack, &mutex));
    ASSERT_OK(second->initialize(stack, &mutex));
    EXPECT_TRUE(first->optimalImage());
    EXPECT_FALSE(first->allowOneJob());
    KXCoreStackConfig2* submitter = KXCoreStackConfig2::sharedInstance();
    ASSERT_OK(submitter->submitAIQuickMaskJob(first, true));
    // Unlike the healing job, this kind does not allow only one job, so a second submission must
    // not cancel the first; the isCanceled checks confirm it.
    ASSERT_OK(submitter->submitAIQuickMaskJob(second, true));
    ASSERT_TRUE(waitUntil([&] { return submitter->runningJobsCount() == 0; }));
    EXPECT_FALSE(first->isCanceled());
    EXPECT_FALSE(second->isCanceled());
    ASSERT_TRUE(first->aiQuickMask()) << first->error();
    // The first check compares contents, since the job's mask was rebuilt from compressed data.
    // The second compares pointers, to show that both jobs ended with one shared object.
    EXPECT_TRUE(first->aiQuickMask()->isEqual(source.get()));
    EXPECT_EQ(first->aiQuickMask(), second->aiQuickMask()) << "the stack keeps the mask it made";
}
