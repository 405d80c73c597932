/*
 * Renders a whole document into a preferred size and leaves the pixels in the job for its
 * listeners. A request waits in the manager until scheduleAsyncWork builds the scaled image and
 * queues a pixel job, whose callback stores the pixels and then reports. A document without an
 * image takes a shorter path that reports before scheduleAsyncWork returns.
 */
#include "Common/DeferredJobs/PCDeferredJobDocPreview.h"

#include "Common/DeferredJobs/PCDeferredJobMgr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProcess.h"

PCDeferredJobDocPreview::~PCDeferredJobDocPreview()
{
    // No callback may reach a job that is gone.
    if (mPixelJob)
        mPixelJob->cancelCB();
}

int PCDeferredJobDocPreview::scheduleJob(KXCoreStackDocCtrlr* doc, const _KXSize& preferredSize)
{
    const auto job = KXMakeShared<PCDeferredJobDocPreview>();
    job->setDocCtrlr(doc);
    job->setPreferredSize(preferredSize);
    PCDeferredJobMgr::sharedInstance()->scheduleUpdate(job.get());
    return kKXNoError;
}

void PCDeferredJobDocPreview::setPixelJob(KXCorePixelJob* job)
{
    mPixelJob = KXRetain(job);
}

// The preferred size isn't in the key, so a newer request for the same document replaces a pending
// one even when it asks for another size.
QString PCDeferredJobDocPreview::jobID() const
{
    return cachedID(
        [this] { return QStringLiteral("PCDeferredJobDocPreview - 0x%1").arg(pointerDigits(mDocCtrlr.get())); });
}

int PCDeferredJobDocPreview::scheduleAsyncWork()
{
    const _KXRectF box {0, 0, float(mPreferredSize.width), float(mPreferredSize.height)};
    const _KXRectF filtered = mDocCtrlr->filteredImageRectAt100();
    KXCoreStackCreateImageParams params(QStringLiteral("DocPreview"));
    params.setScaleFactor(KXRectFCalcScaleFactor(filtered, box));
    KXCoreImage* raw = nullptr;
    const int status = mDocCtrlr->createImage(params, raw);
    // Taking ownership ahead of the status check lets the error returns release the image as well.
    const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(raw);
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);

    if (!image) {
        __KXImage* black = nullptr;
        // A 4000 by 3000 document gives a 2000 by 1500 picture here; the preferred size plays no
        // part. A failure returns before the report, so the job isn't both refused and finished.
        KX_TRY(KXImageCreateWithParams2(KXRectFToKXRectISQ(KXRectFScale(filtered, 0.5f)), 16, 3, kKXColorSpaceTypeRGB,
                                        0, kKXImageDataSourceMemory, &black));
        mPixels = KXAdoptC(black);
        PCDeferredJobMgr::sharedInstance()->didFinishAsyncJob(this);
        return kKXNoError;
    }
    // The result is read as CPU pixels, so the render gives them.
    const auto job = KXMakeShared<KXCorePixelJob>(image.get(), KXCorePixelJob::kRenderModeGPU);
    job->setName(QStringLiteral("PCDeferredJobDocPreview::schedule"));
    job->setThreads(KXProcessGetNumProcessors());
    job->setOutputModeTexture(false);
    job->setPixelOriginToZero(false);
    job->setCB([this](KXCorePixelJobBase* done) {
        // The pixels are stored before the report, because listeners read them once the manager
        // has the job back.
        mPixels = done->pixelsShared();
        PCDeferredJobMgr::sharedInstance()->didFinishAsyncJob(this);
    });
    // Must precede addJob: the callback can fire from then on, and the destructor cancels it
    // through this member.
    mPixelJob = job;
    if (const int added = KXCorePixelCreator::sharedInstance()->addJob(job.get()); added != kKXNoError)
        return added == kKXErrCancelled ? added : KX_LOGGED(added);
    return kKXNoError;
}
