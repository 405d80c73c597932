#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Tests/Support/TestSupport.h"

namespace {

/// A service of the test's own with a paused queue, so that its jobs wait.
class PreviewSvcPriorities : public testing::Test {
protected:
    void SetUp() override
    {
        mService.initialize(nullptr, {});
        mService.pause();
    }
    void TearDown() override { mService.resume(); }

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
    std::vector<KXSharedPtrCpp<KXPreviewSvcParams>> mParams;
};

TEST_F(PreviewSvcPriorities, PrioritiesMoveWaitingJobsAndOnlyLowerByClient)
{
    const auto a = ask("/none/a.jpg", 5);
    const auto b = ask("/none/b.jpg", 9);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->getState(), kPreviewEntryLoading);
    EXPECT_EQ(mService.getNumQueuedJobs(), 2);
    EXPECT_EQ(mService.getNumQueuedJobsByClient(5), 2);
    ASSERT_OK(mService.setJobPriority(mParams[0]->jobID(), 50));
    const KXSharedPtrCpp<KXPreviewSvcParams> moved = KXAdopt(mService.jobQueue()->getParamsCopy(mParams[0]->jobID()));
    EXPECT_EQ(moved->priority(), 50);
    ASSERT_OK(mService.setPriorityByClientID(5, 7));
    EXPECT_EQ(KXAdopt(mService.jobQueue()->getParamsCopy(mParams[0]->jobID()))->priority(), 7);
    EXPECT_EQ(KXAdopt(mService.jobQueue()->getParamsCopy(mParams[1]->jobID()))->priority(), 7);
    ASSERT_OK(mService.setPriorityByClientID(5, 30)) << "never raises";
    EXPECT_EQ(KXAdopt(mService.jobQueue()->getParamsCopy(mParams[1]->jobID()))->priority(), 7);
    EXPECT_OK(mService.reorderJobsByKey({}));
}

TEST_F(PreviewSvcPriorities, AClosedEntryGetsNoMoreJobs)
{
    const auto a = ask("/none/a.jpg", 5);
    ASSERT_TRUE(a);
    EXPECT_EQ(mService.cancelJobByPath({}, true, false), kKXErrBadParam);
    ASSERT_OK(mService.cancelJobByPath(KXQtPath("/none/a.jpg"), true, false));
    EXPECT_EQ(a->getState(), kPreviewEntryCancelled);
    EXPECT_EQ(mService.getNumQueuedJobs(), 0);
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
