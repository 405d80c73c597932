#include "Common/DeferredJobs/PCDeferredJobSegmentAnythingPreview.h"

#include "Common/DeferredJobs/PCDeferredJobMgr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingDecoder.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXErrors.h"

uint64_t PCDeferredJobSegmentAnythingPreview::decoderJobTypeID()
{
    static const uint64_t type = KXCoreMLInferenceJob::createJobTypeID();
    return type;
}

namespace {

// The decoder's job type is taken while the library loads, before any client asks for one of its own.
[[maybe_unused]] const uint64_t sDecoderJobTypeID = PCDeferredJobSegmentAnythingPreview::decoderJobTypeID();

} // namespace

int PCDeferredJobSegmentAnythingPreview::scheduleJob(PCStackDocCtrlr* doc, PCStackCtrlr* stack,
                                                     const KXCoreMLSegmentAnythingMaskState& state)
{
    if (state.prompts().empty())
        return kKXNoError;
    KXCoreMLSegmentAnything* made = nullptr;
    KX_TRY(stack->makeSegmentAnything(nullptr, state.versionID(), made));
    const auto service = KXSharedPtrCpp<KXCoreMLSegmentAnything>::adopt(made);
    const auto job = KXMakeShared<PCDeferredJobSegmentAnythingPreview>();
    job->setDocCtrlr(doc);
    job->setStackCtrlr(stack);
    job->setSegmentAnything(service.get());
    job->setMaskState(state);
    job->setExecuteImmediately(true);
    PCDeferredJobMgr::sharedInstance()->scheduleUpdate(job.get());
    return kKXNoError;
}

void PCDeferredJobSegmentAnythingPreview::setDocCtrlr(PCStackDocCtrlr* doc)
{
    mDocCtrlr = KXSharedPtrCpp<PCStackDocCtrlr>::retain(doc);
}

void PCDeferredJobSegmentAnythingPreview::setStackCtrlr(PCStackCtrlr* stack)
{
    mStackCtrlr = KXSharedPtrCpp<PCStackCtrlr>::retain(stack);
}

void PCDeferredJobSegmentAnythingPreview::setSegmentAnything(KXCoreMLSegmentAnything* service)
{
    mSegmentAnything = KXSharedPtrCpp<KXCoreMLSegmentAnything>::retain(service);
}

QString PCDeferredJobSegmentAnythingPreview::jobID() const
{
    return cachedID([this] {
        return QStringLiteral("PCDeferredJobSegmentAnythingPreview - 0x%1").arg(pointerDigits(mStackCtrlr.get()));
    });
}

int PCDeferredJobSegmentAnythingPreview::scheduleAsyncWork()
{
    if (mMaskState.hasLatestPixels()) {
        PCDeferredJobMgr::sharedInstance()->didFinishAsyncJob(this);
        return kKXNoError;
    }
    KXCoreMLInferenceJob job;
    KX_TRY(mSegmentAnything->fillInDecoderJob(mMaskState, kPriority, job));
    job.setJobTypeID(decoderJobTypeID());
    job.setPriority(kPriority);
    // The manager's reference on a job in flight keeps this one until its callback has reported.
    job.setDoneCallback([this](int, IKXCoreMLFeatureProvider* provider) {
        // Whatever the status, listeners get the decoder's state: unchanged after a failure.
        if (const auto* decoder = dynamic_cast<const KXCoreMLSegmentAnythingDecoder*>(provider))
            mMaskState = decoder->maskState();
        PCDeferredJobMgr::sharedInstance()->didFinishAsyncJob(this);
    });
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    service.cancelJobsByTypeID(decoderJobTypeID(), false);
    // A job that the worker can't run comes back through its done callback with the failure.
    KX_TRY(service.scheduleJob(job));
    return kKXNoError;
}
