/*
 * Queues a job that finds its layer stack only when it starts, then has the quick mask made in the
 * background. The manager must call async() before scheduleAsyncWork, because async() fetches and
 * retains the stack that the work reads. The provider is held as a bare pointer and must outlive
 * the wait.
 */
#include "Common/DeferredJobs/PCDeferredJobSetupAIQuickMask.h"

#include "Common/DeferredJobs/PCDeferredJobMgr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMaskMgr.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Core/KXErrors.h"

// Defined here because the header only forward-declares PCStackCtrlr, while the type is complete
// where mStackCtrlr is released.
PCDeferredJobSetupAIQuickMask::~PCDeferredJobSetupAIQuickMask() = default;

int PCDeferredJobSetupAIQuickMask::scheduleJob(IPCDeferredJobStackCtrlrProvider* provider)
{
    const auto job = KXMakeShared<PCDeferredJobSetupAIQuickMask>();
    job->setStackCtrlrProvider(provider);
    PCDeferredJobMgr::sharedInstance()->scheduleUpdate(job.get());
    return kKXNoError;
}

void PCDeferredJobSetupAIQuickMask::setStackCtrlr(PCStackCtrlr* ctrlr)
{
    mStackCtrlr = KXRetain(ctrlr);
}

QString PCDeferredJobSetupAIQuickMask::jobID() const
{
    return cachedID(
        [this] { return QStringLiteral("PCDeferredJobSetupAIQuickMask - 0x%1").arg(pointerDigits(mProvider)); });
}

bool PCDeferredJobSetupAIQuickMask::async()
{
    // Asked at the start, not at the request, so a stack switched during the wait is the one used.
    // With no provider or no stack the result is false and the job ends at once.
    setStackCtrlr(mProvider ? mProvider->deferredJobStackCtrlr() : nullptr);
    return mStackCtrlr && !mStackCtrlr->hasAIQuickMask();
}

int PCDeferredJobSetupAIQuickMask::scheduleAsyncWork()
{
    KXCoreImage* made = nullptr;
    // A failure here or below goes back to configureJob, which releases the job without calling
    // its listeners.
    KX_TRY(KXAIQuickMask::createOptimalImage(mStackCtrlr.get(), made));
    const KXSharedPtrCpp<KXCoreImage> optimal = KXAdopt(made);
    KXAIQuickMaskCreateParams params;
    params.setKey(mStackCtrlr->aiQuickMaskKey());
    params.setOptimalImage(optimal.get());
    params.setAddToRecentsAndSave(!mStackCtrlr->hasContentAwareFill());
    params.setInferencePriorityBias(mStackCtrlr->inferencePriorityBias());
    // The job ends whatever became of the mask; the listener asks the stack whether it has one now.
    params.setDoneCB([this](KXAIQuickMaskMgrJob*) { PCDeferredJobMgr::sharedInstance()->didFinishAsyncJob(this); });
    KX_TRY(KXAIQuickMaskMgr::sharedInstance()->makeAIQuickMaskAsync(params));
    return kKXNoError;
}
