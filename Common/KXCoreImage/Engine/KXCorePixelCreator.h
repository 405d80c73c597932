#pragma once

#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"

#include <array>
#include <list>
#include <memory>
#include <mutex>

class KXGPUDevice;

/// Runs pixel jobs, one after another, on the engine thread, which has a GPU context of its own. Thread-safe.
///
/// A synchronous call always returns: with `kKXErrNotReady` before `startup` and after `shutdown`, and with
/// `kKXErrCancelled` when its job is replaced, or still queued at shutdown. On the engine thread it runs its job at
/// once.
class KXCorePixelCreator {
public:
    static KXCorePixelCreator* sharedInstance();
    virtual ~KXCorePixelCreator();

    /// Starts the thread of the current graphics engine. Call it after `KXGPUDeviceMgr::initialize`.
    int startup();
    /// Waits for the running job and drops the queued ones. The creator can't be started again.
    int shutdown();

    /// Queues the job, in place of a queued one of the same type. Its callback tells when it has run.
    int addJob(KXCorePixelJobBase* job);
    /// The same for a held pixel job; a failure other than a cancel is logged once more.
    int addJob(KXSharedPtrCpp<KXCorePixelJob> job);
    /// Runs the job and returns its result. A CPU job runs on the calling thread, and needs no `startup`. A GPU job
    /// must have no callback.
    int renderJobSync(KXCorePixelJob* job);
    /// The same for a held pixel job; a failure other than a cancel is logged once more.
    int renderJobSync(KXSharedPtrCpp<KXCorePixelJob> job);

    int createRenderedImageSync(KXCoreImage* image, KXCorePixelJob::RenderMode mode, int threads,
                                __KXColorProfile* profile, __KXProgress* progress, KXSharedPtrC<__KXImage>& out);
    int createRenderedImageSync(KXCoreImage* image, bool useGPU, int threads, __KXProgress* progress,
                                KXSharedPtrC<__KXImage>& out);
    int createTextureSync(__KXImage* pixels, bool generateMipmaps, KXSharedPtrCpp<KXGPUTexture>& out);
    int createDownloadPixelsSync(KXGPUTexture* texture, KXSharedPtrC<__KXImage>& out);
    int blitPixelsSync(const std::list<KXCorePixelPair>& sources, KXCorePixelPair* destination);
    int blitPixelsSync(const KXCorePixelPair& source, KXCorePixelPair* destination, _KXRect rect);

    static bool canUseGPU() { return KXCorePixelJob::canUseGPU(); }
    static bool canUseGPUSystemRequirements() { return KXCorePixelJob::canUseGPUSystemRequirements(); }
    static bool gpuRender() { return KXCorePixelJob::gpuRender(); }
    static void setGPURender(bool enabled) { KXCorePixelJob::setGPURender(enabled); }
    static bool isValidImage(const KXCoreImage* image) { return image && !KXRectFEmpty(image->extent()); }

    /// The engines that have a queue, as `KXGPUDeviceType` numbers them.
    enum EngineType : int { kEngineTypeVulkan = 0, kEngineTypeDirectX = 1 };

protected:
    KXCorePixelCreator();

    /// Runs a job here on the main thread, and on the engine thread otherwise.
    int processSyncJobImpl(KXCorePixelJobBase* job);
    int renderJobSyncMainThread(KXCorePixelJobBase* job);

private:
    class EngineQueue;
    struct EngineThreadInfo;

    /// Each does nothing unless its engine is the current one.
    int startupVulkan();
    int startupDirectX();
    int startupThread(KXGPUDevice* device, EngineType type, const QString& name);
    void shutdownThreads();

    /// Null for an engine that doesn't exist.
    EngineQueue* queueFor(KXGPUDeviceType engine);
    /// Replaces "the current engine" in the job by that engine.
    static KXGPUDeviceType resolveEngine(KXCorePixelJobBase* job);
    int runOnEngineThread(KXCorePixelJobBase* job);
    int blitSync(const std::list<KXCorePixelPair>& sources, KXCorePixelPair* destination, _KXRect rect);

    std::array<std::unique_ptr<EngineQueue>, 2> mQueues; // By `KXGPUDeviceType`.
    std::mutex mStartupMutex;
    bool mStarted = false; // Guarded by `mStartupMutex`.
};
