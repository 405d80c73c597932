#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"

#include "Common/KXCoreImage/Engine/KXCorePixelJobBlit.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJobDownloadTexture.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJobLoadTexture.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlit.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXProcess.h"

#include <QThread>

#include <future>
#include <mutex>

namespace {

/// Runs the job with the engine thread's GPU context, which the job keeps after its run.
int runWithContext(KXCorePixelJobBase* job, std::shared_ptr<KXGPUContext> context)
{
    job->setGPUContext(std::move(context));
    return job->run();
}

} // namespace

/// The thread of an engine: it owns a GPU context for its whole life.
struct KXCorePixelCreator::EngineThreadInfo {
    std::unique_ptr<QThread> thread;
    std::shared_ptr<KXGPUContext> context; // Used only by the thread while that runs.
    QString name;
};

/// The jobs for one graphics engine, and the thread that runs them.
class KXCorePixelCreator::EngineQueue {
public:
    int start(KXGPUDevice& device, const QString& name)
    {
        const std::lock_guard lock(mMutex);
        EngineThreadInfo info {.name = name};
        KX_TRY(device.createContext(info.context));
        info.thread.reset(QThread::create(&EngineQueue::run, this));
        info.thread->setObjectName(name);
        mThread = std::move(info);
        mThread.thread->start();
        return kKXNoError;
    }

    /// Stops taking jobs. Those still queued are dropped, and their waiters told.
    void stop()
    {
        std::list<Entry> dropped;
        {
            const std::lock_guard lock(mMutex);
            mStop = true;
            dropped.swap(mEntries);
            mChanged.notify_all();
        }
        for (Entry& entry : dropped)
            entry.complete(kKXErrCancelled);
    }

    /// Waits for the thread to end its job.
    void join()
    {
        QThread* thread = nullptr;
        {
            const std::lock_guard lock(mMutex);
            thread = mThread.thread.get();
        }
        // A job's callback may shut the creator down; its thread then ends after it.
        if (thread && thread != QThread::currentThread())
            thread->wait();
    }

    /// `result`, unless it is null, receives the job's result, or the cancel code when it never runs.
    int addJob(KXCorePixelJobBase* job, std::future<int>* result)
    {
        std::list<Entry> replaced;
        {
            const std::lock_guard lock(mMutex);
            // Nobody waits for a thread that may never be started.
            KX_REQUIRE(!mStop && (mThread.thread || !result), kKXErrNotReady);
            const QString type = job->type();
            const auto older = std::ranges::find(mEntries, type, &Entry::type);
            if (!type.isEmpty() && older != mEntries.end()) {
                // Under the queue mutex: a discard callback must not queue jobs on this creator.
                older->job->willDiscard();
                replaced.splice(replaced.end(), mEntries, older);
            }
            mEntries.push_back({KXRetain(job), type});
            if (result)
                *result = mEntries.back().result.get_future();
            mChanged.notify_all();
        }
        for (Entry& entry : replaced)
            entry.complete(kKXErrCancelled);
        return kKXNoError;
    }

    int runAndWait(KXCorePixelJobBase* job)
    {
        if (isOnThread())
            return runWithContext(job, mThread.context);
        std::future<int> result;
        KX_TRY(addJob(job, &result));
        return result.get();
    }

private:
    struct Entry {
        KXSharedPtrCpp<KXCorePixelJobBase> job;
        QString type;
        std::promise<int> result;

        void complete(int status)
        {
            // A caller that waits may have the job on its stack.
            job.reset();
            result.set_value(status);
        }
    };

    bool isOnThread()
    {
        const std::lock_guard lock(mMutex);
        return mThread.thread.get() == QThread::currentThread();
    }

    std::optional<Entry> takeNext()
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this] { return mStop || !mEntries.empty(); });
        if (mStop)
            return std::nullopt;
        Entry entry = std::move(mEntries.front());
        mEntries.pop_front();
        return entry;
    }

    void run()
    {
        while (std::optional<Entry> entry = takeNext())
            entry->complete(runWithContext(entry->job, mThread.context));
        mThread.context.reset();
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    EngineThreadInfo mThread;  // Set once, under `mMutex`.
    std::list<Entry> mEntries; // Oldest first. Guarded by `mMutex`.
    bool mStop = false;        // Guarded by `mMutex`.
};

KXCorePixelCreator::KXCorePixelCreator()
    : mQueues {std::make_unique<EngineQueue>(), std::make_unique<EngineQueue>()}
{
    qRegisterMetaType<KXCorePixelJob*>("KXCorePixelJob*");
}

KXCorePixelCreator::~KXCorePixelCreator()
{
    shutdown();
}

KXCorePixelCreator* KXCorePixelCreator::sharedInstance()
{
    // Never destroyed: by then the GPU device may be gone.
    static KXCorePixelCreator* const instance = new KXCorePixelCreator;
    return instance;
}

KXCorePixelCreator::EngineQueue* KXCorePixelCreator::queueFor(KXGPUDeviceType engine)
{
    return size_t(engine) < mQueues.size() ? mQueues[size_t(engine)].get() : nullptr;
}

KXGPUDeviceType KXCorePixelCreator::resolveEngine(KXCorePixelJobBase* job)
{
    if (job->graphicsEngine() == KXGPUDeviceType::NotChosen)
        job->setGraphicsEngine(KXGPUDeviceMgr::graphicsEngine());
    return job->graphicsEngine();
}

int KXCorePixelCreator::startup()
{
    const std::lock_guard lock(mStartupMutex);
    if (mStarted)
        return kKXNoError;

    KX_TRY(startupVulkan());
    KX_TRY(startupDirectX());
    mStarted = true;
    // An engine thread that still renders when the main thread ends the process would go on calling into the driver
    // while the statics go: the jobs still queued are dropped and the one running is waited for, before the GPU queues
    // stop, which were started before this.
    if (this == sharedInstance()) {
        static std::once_flag registered;
        std::call_once(registered, [] { KXProcessRunAtMainThreadExit([] { sharedInstance()->shutdown(); }); });
    }
    return kKXNoError;
}

int KXCorePixelCreator::startupVulkan()
{
    if (KXGPUDeviceMgr::graphicsEngine() != KXGPUDeviceType(kEngineTypeVulkan))
        return kKXNoError;
    return KX_LOGGED(
        startupThread(KXGPUDeviceMgr::defaultDevice(KXGPUDeviceType::Vulkan), kEngineTypeVulkan, "Vulkan"));
}

int KXCorePixelCreator::startupDirectX()
{
    if (KXGPUDeviceMgr::graphicsEngine() != KXGPUDeviceType(kEngineTypeDirectX))
        return kKXNoError;
    return KX_LOGGED(
        startupThread(KXGPUDeviceMgr::defaultDevice(KXGPUDeviceType::DirectX12), kEngineTypeDirectX, "DirectX"));
}

int KXCorePixelCreator::startupThread(KXGPUDevice* device, EngineType type, const QString& name)
{
    KX_REQUIRE(device, kKXErrNotReady);
    return KX_LOGGED(mQueues[size_t(type)]->start(*device, name));
}

int KXCorePixelCreator::shutdown()
{
    for (const auto& queue : mQueues)
        queue->stop();
    shutdownThreads();
    return kKXNoError;
}

void KXCorePixelCreator::shutdownThreads()
{
    for (const auto& queue : mQueues)
        queue->join();
}

int KXCorePixelCreator::addJob(KXCorePixelJobBase* job)
{
    KX_REQUIRE(job, kKXErrBadParam);
    job->validateRenderMode();
    EngineQueue* queue = queueFor(resolveEngine(job));
    KX_REQUIRE(queue, kKXErrBadData);
    return queue->addJob(job, nullptr);
}

int KXCorePixelCreator::addJob(KXSharedPtrCpp<KXCorePixelJob> job)
{
    return KX_LOGGED(addJob(job.get()));
}

int KXCorePixelCreator::runOnEngineThread(KXCorePixelJobBase* job)
{
    job->validateRenderMode();
    EngineQueue* queue = queueFor(resolveEngine(job));
    KX_REQUIRE(queue, kKXErrBadData);
    return queue->runAndWait(job);
}

int KXCorePixelCreator::renderJobSync(KXCorePixelJob* job)
{
    KX_REQUIRE(job, kKXErrBadParam);
    job->validateRenderMode();
    if (job->willUseCPU())
        return job->run();
    if (job->runMainThread() && KXProcessGetIsMainThread())
        return renderJobSyncMainThread(job);
    KX_REQUIRE(!job->hasCallback(), kKXErrBadData);
    return runOnEngineThread(job);
}

int KXCorePixelCreator::renderJobSync(KXSharedPtrCpp<KXCorePixelJob> job)
{
    return KX_LOGGED(renderJobSync(job.get()));
}

int KXCorePixelCreator::processSyncJobImpl(KXCorePixelJobBase* job)
{
    if (KXProcessGetIsMainThread())
        return renderJobSyncMainThread(job);
    // The caller waits for the job itself: a callback it had is taken off, and the job comes back with none.
    job->setCB({});
    const int status = runOnEngineThread(job);
    job->setCB({});
    return KX_LOGGED(status);
}

int KXCorePixelCreator::renderJobSyncMainThread(KXCorePixelJobBase* job)
{
    KXGPUDevice* device = KXGPUDeviceMgr::defaultDevice(resolveEngine(job));
    KX_REQUIRE(device, kKXErrNotReady);
    std::shared_ptr<KXGPUContext> context;
    KX_TRY(device->makeMainThreadContext(context));
    // The main-thread context is made for this run alone and released after it.
    job->setGPUContext(std::move(context));
    const int status = job->run();
    job->setGPUContext(nullptr);
    return status;
}

int KXCorePixelCreator::createRenderedImageSync(KXCoreImage* image, KXCorePixelJob::RenderMode mode, int threads,
                                                __KXColorProfile* profile, __KXProgress* progress,
                                                KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    KX_REQUIRE(image, kKXErrNoObject);
    const auto job = KXMakeShared<KXCorePixelJob>(image, mode);
    job->setThreads(threads);
    job->setColorProfile(profile);
    job->setProgress(progress);
    KX_TRY(renderJobSync(job.get()));
    out = job->pixelsShared();
    return kKXNoError;
}

int KXCorePixelCreator::createRenderedImageSync(KXCoreImage* image, bool useGPU, int threads, __KXProgress* progress,
                                                KXSharedPtrC<__KXImage>& out)
{
    const auto mode = useGPU ? KXCorePixelJob::kRenderModeAuto : KXCorePixelJob::kRenderModeCPU;
    return createRenderedImageSync(image, mode, threads, nullptr, progress, out);
}

int KXCorePixelCreator::createTextureSync(__KXImage* pixels, bool generateMipmaps, KXSharedPtrCpp<KXGPUTexture>& out)
{
    out.reset();
    KX_REQUIRE(pixels, kKXErrNoObject);
    KXSharedPtrCpp<KXCorePixelJobBase> job;
    if (KXGPUDeviceMgr::isExplicit()) {
        job = KXMakeShared<KXCorePixelJobLoadTexture>();
        job->setPixels(pixels);
    } else {
        KXCoreFilterBlit blit;
        blit.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        blit.setSrcR(KXRectToKXRectF(KXImageGetBounds(pixels)));
        blit.setDstR(KXRectToKXRectF(KXImageGetBounds(pixels)));
        auto render = KXMakeShared<KXCorePixelJob>(blit.outputImage(), KXCorePixelJob::kRenderModeGPU);
        render->setOutputModeTexture(true);
        render->setPixelOriginToZero(false);
        job = std::move(render);
    }
    job->setGenerateMipmaps(generateMipmaps);
    KX_TRY(processSyncJobImpl(job));
    out = job->textureShared();
    return kKXNoError;
}

int KXCorePixelCreator::createDownloadPixelsSync(KXGPUTexture* texture, KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    const auto job = KXMakeShared<KXCorePixelJobDownloadTexture>();
    job->setTexture(texture);
    const int status = processSyncJobImpl(job);
    out = job->pixelsShared();
    return KX_LOGGED(status);
}

int KXCorePixelCreator::blitPixelsSync(const std::list<KXCorePixelPair>& sources, KXCorePixelPair* destination)
{
    return blitSync(sources, destination, {});
}

int KXCorePixelCreator::blitPixelsSync(const KXCorePixelPair& source, KXCorePixelPair* destination, _KXRect rect)
{
    return blitSync({source}, destination, rect);
}

int KXCorePixelCreator::blitSync(const std::list<KXCorePixelPair>& sources, KXCorePixelPair* destination, _KXRect rect)
{
    const auto job = KXMakeShared<KXCorePixelJobBlit>();
    job->setSrc(sources);
    job->setDst(destination);
    job->setDrawR(rect);
    return KX_LOGGED(processSyncJobImpl(job));
}
