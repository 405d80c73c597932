#include "Common/KXCoreImage/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreImage/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Masks/KXAIQuickMaskRefine.h"
#include "Common/KXCoreImage/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnything.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXErrors.h"

#include <QMutexLocker>

// The segment-anything objects of a layer stack, one per model kind, each made on first need by running its encoder
// job on the asking thread. The map is only touched under its own mutex, which no job holds while it runs: two threads
// that ask at once may both run the encoder, and the later object replaces the earlier one.

namespace {

int passOn(int status)
{
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}

} // namespace

KXCoreMLSegmentAnything* PCStackCtrlr::segmentAnything(int kind)
{
    const QMutexLocker lock(&mSegmentAnythingMutex);
    const auto found = mSegmentAnything.find(kind);
    return found == mSegmentAnything.end() ? nullptr : found->second.get();
}

void PCStackCtrlr::insertSegmentAnything(KXCoreMLSegmentAnything* service)
{
    if (!service)
        return;
    const QMutexLocker lock(&mSegmentAnythingMutex);
    mSegmentAnything[service->versionID()] = KXSharedPtrCpp<KXCoreMLSegmentAnything>::retain(service);
}

int PCStackCtrlr::makeSegmentAnything(__KXProgress* progress, int version, KXCoreMLSegmentAnything*& service)
{
    service = nullptr;
    {
        const QMutexLocker lock(&mSegmentAnythingMutex);
        if (const auto found = mSegmentAnything.find(version); found != mSegmentAnything.end() && found->second) {
            service = KXSharedPtrCpp<KXCoreMLSegmentAnything>::retain(found->second.get()).detach();
            return kKXNoError;
        }
    }
    const auto made = KXMakeShared<KXCoreMLSegmentAnything>();
    KXCoreMLInferenceJob job;
    KX_TRY(passOn(made->initialize(this, version, job)));
    job.setProgress(progress);
    job.setPriority(uint64_t(int64_t(inferencePriorityBias())));
    // Without the model, or a running inference worker, the job would never come back.
    if (!KXCoreMLInferenceService::sharedInstance().canScheduleJob(job))
        return KX_LOGGED(kKXErrNotImplemented);
    KX_TRY(passOn(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job)));
    KX_REQUIRE(!made->imageFeatures().empty(), kKXErrFailed);
    insertSegmentAnything(made.get());
    service = KXSharedPtrCpp<KXCoreMLSegmentAnything>::retain(made.get()).detach();
    return kKXNoError;
}

int PCStackCtrlr::clearSegmentAnything()
{
    {
        const QMutexLocker lock(&mSegmentAnythingMutex);
        mSegmentAnything.clear();
    }
    mRefineMaskOriginalPixels.clear();
    unloadCachedPixels();
    return kKXNoError;
}

int PCStackCtrlr::rebuildSegmentAnything()
{
    // The objects are made again only when a bundle asks for one.
    KX_TRY(clearSegmentAnything());
    KX_TRY(rebuildSegmentAnythingBundles(nullptr));
    return kKXNoError;
}

int PCStackCtrlr::rebuildSegmentAnythingBundles(KXCoreStackChangeMsg* message)
{
    mRefineMaskOriginalPixels.clear();
    return walkBundlesFromLast([message](KXCoreStackBundle* bundle) {
        if (!bundle->usesSegmentAnything())
            return int(kKXNoError);
        KX_TRY(bundle->rebuildSegmentAnything());
        if (message) {
            auto* group = dynamic_cast<KXCoreStackGroup*>(bundle->parent());
            KX_TRY(message->addChange(kKXCoreStackChangeModify, group ? group->classID() : QString(), bundle));
        }
        return int(kKXNoError);
    });
}

int PCStackCtrlr::refineMaskOriginalImagePixelsCopy(int kind, __KXImage*& pixels)
{
    pixels = nullptr;
    if (__KXImage* held = refineMaskOriginalImagePixels(kind)) {
        pixels = KXRetainC(held).detach();
        return kKXNoError;
    }
    KXCoreImage* made = nullptr;
    KX_TRY(passOn(KXAIQuickMaskRefine::createOptimalRefineImage(this, kind, made)));
    const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(made);
    KX_REQUIRE(image, kKXErrNoObject);
    const auto job = KXMakeShared<KXCorePixelJob>(image, KXCorePixelJob::kRenderModeAuto);
    job->setPixelOriginToZero(false);
    job->setUseGPU(preferGPU(), true);
    KX_TRY(passOn(KXCorePixelCreator::sharedInstance()->renderJobSync(job)));
    KX_REQUIRE(job->pixels(), kKXErrFailed);
    setRefineMaskOriginalImagePixels(kind, job->pixels());
    pixels = KXRetainC(job->pixels()).detach();
    return kKXNoError;
}
