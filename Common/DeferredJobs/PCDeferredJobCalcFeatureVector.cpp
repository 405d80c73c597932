/*
 * Computes the feature vector of a document's picture in two asynchronous stages and reports to
 * the manager when the second has ended. scheduleAsyncWork queues a small render, the render's
 * callback hands its pixels to encode, and the inference callback stores the vector and calls
 * finish. Both callbacks capture the bare job pointer, so they depend on the reference that the
 * manager holds while the job is in flight. What one stage writes to the members, the next one
 * reads.
 */
#include "Common/DeferredJobs/PCDeferredJobCalcFeatureVector.h"

#include "Common/DeferredJobs/PCDeferredJobMgr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreML/Features/KXCoreMLImageEncoder.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXServices/ExploreService/Database/KXFeatureVectorDB.h"
#include "Common/KXServices/ExploreService/Database/KXFeatureVectorUtils.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"

#include <atomic>

namespace {

// Atomic because finish reads it on whichever thread the inference callback runs, while
// setLogPerformance may be called on another.
std::atomic<bool> gLogPerformance {false};

/// The side of the square that the picture is fitted into: what the encoder works from.
constexpr float kEncoderSide = 600;
/// The image encoder job's priority on the inference queue.
constexpr uint64_t kEncoderPriority = 100000;

} // namespace

PCDeferredJobCalcFeatureVector::~PCDeferredJobCalcFeatureVector()
{
    // No callback may reach a job that is gone.
    if (mPixelJob)
        mPixelJob->cancelCB();
}

void PCDeferredJobCalcFeatureVector::setLogPerformance(bool log)
{
    gLogPerformance = log;
}

int PCDeferredJobCalcFeatureVector::scheduleJob(PCPlugin* plugin, const QString& guid, KXCoreStackDocCtrlr* doc)
{
    const auto job = KXMakeShared<PCDeferredJobCalcFeatureVector>();
    job->setPlugin(plugin);
    job->setGuid(guid);
    job->setDocCtrlr(doc);
    // The manager takes its own reference here; the local one ends with this function.
    PCDeferredJobMgr::sharedInstance()->scheduleUpdate(job.get());
    return kKXNoError;
}

void PCDeferredJobCalcFeatureVector::setPixelJob(KXCorePixelJob* job)
{
    mPixelJob = KXSharedPtrC<KXCorePixelJob>::retain(job);
}

// Only the plug-in is part of the key, so a newer request for another photo replaces a pending one
// of the same plug-in. Set the plug-in before the first call, because the text is then kept.
QString PCDeferredJobCalcFeatureVector::jobID() const
{
    return cachedID(
        [this] { return QStringLiteral("PCDeferredJobCalcFeatureVector - 0x%1").arg(pointerDigits(mPlugin)); });
}

int PCDeferredJobCalcFeatureVector::scheduleAsyncWork()
{
    mTimer.start();
    // A 6000 by 4000 picture fits the square at 600 / 6000 = 0.1, which renders it at about 600 by
    // 400.
    const float scale = KXRectFCalcScaleFactor(mDocCtrlr->filteredImageRectAt100(), {0, 0, kEncoderSide, kEncoderSide});
    KXCoreStackCreateImageParams params(QStringLiteral("CalcFeatureVector"));
    params.setScaleFactor(scale);
    params.setImageType(QStringLiteral("original_image"));
    KXCoreImage* raw = nullptr;
    const int status = mDocCtrlr->createImage(params, raw);
    // Adopted before the status is checked, so that an image handed out along with an error is
    // released too.
    const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(raw);
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    // Returning the error without calling finish keeps a failed start from also being reported as
    // a finished job.
    KX_REQUIRE(image, kKXErrFailed);

    const auto job = KXMakeShared<KXCorePixelJob>(image.get(), KXCorePixelJob::kRenderModeGPU);
    job->setThreads(KXProcessGetNumProcessors());
    job->setCB([this, scale](KXCorePixelJobBase* done) {
        mPixels = done->pixelsShared();
        encode(scale);
    });
    // Kept before addJob, since the callback may run as soon as the job is queued, and the
    // destructor needs the pointer to cancel it.
    mPixelJob = KXSharedPtrC<KXCorePixelJob>::retain(job.get());
    if (const int added = KXCorePixelCreator::sharedInstance()->addJob(job.get()); added != kKXNoError)
        return added == kKXErrCancelled ? added : KX_LOGGED(added);
    return kKXNoError;
}

void PCDeferredJobCalcFeatureVector::encode(float scale)
{
    const auto encoder = KXMakeShared<KXCoreMLImageEncoder>();
    const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    (void)KX_LOGGED(encoder->initializeWithColorProfile(mPixels.get(), working.get()));
    KXCoreMLInferenceJob job;
    job.setModelID(KXFeatureVectorUtils::clipImageEncoderID());
    job.setProvider(encoder.get());
    job.setPriority(kEncoderPriority);
    job.setCancellable(false);
    job.setDoneCallback([this, scale](int status, IKXCoreMLFeatureProvider* provider) {
        // A failed inference, or a provider of another type, skips the storing and leaves the
        // vector empty, but the job still ends through finish.
        auto* done = dynamic_cast<KXCoreMLImageEncoder*>(provider);
        if (status == kKXNoError && done) {
            KXCoreMLTensor vector(done->latents().shape(), done->latents().dtype());
            (void)vector.copy(done->latents());
            mFeatureVector = vector;
            // The vector goes to the listeners whether or not it was stored; one that wasn't is computed next time.
            if (!mGuid.isEmpty())
                (void)KXFeatureVectorDB::sharedInstance()->put(mGuid, mFeatureVector);
        }
        finish(scale);
    });
    // A job that the worker can't run comes back through its done callback with the failure.
    if (KXCoreMLInferenceService::sharedInstance().scheduleJob(job) != kKXNoError)
        finish(scale);
}

void PCDeferredJobCalcFeatureVector::finish(float scale)
{
    // The timer started in scheduleAsyncWork, so the figure covers render, encoding and storing,
    // but not the wait in the manager.
    if (gLogPerformance)
        KXLogUTF8("PCDeferredJobCalcFeatureVector: Took %ld ms for a %f scaled job.\n", long(mTimer.elapsed()),
                  double(scale));
    // This stays the last step: the manager may then drop its reference, and the job with it, so
    // no member may be used afterwards.
    PCDeferredJobMgr::sharedInstance()->didFinishAsyncJob(this);
}
