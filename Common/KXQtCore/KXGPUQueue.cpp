#include "Common/KXQtCore/KXGPUQueue.h"

#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUJob.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"

#include <QThread>

#include <cstdlib>
#include <mutex>
#include <set>

namespace {

/// Render jobs are too many to log.
bool shouldLog(const KXGPUJob& job)
{
    return KXGPUDeviceMgr::logRenderQueue()
        && (job.type() == KXGPUJobType::Upload || job.type() == KXGPUJobType::Compute);
}

/// The queues whose threads run. Never destroyed: the exit handler reads it after the statics are gone.
struct RunningQueues {
    std::mutex mutex;
    std::set<KXGPUQueue*> queues;
};

RunningQueues& runningQueues()
{
    static auto& running = *new RunningQueues;
    return running;
}

} // namespace

KXGPUQueue::KXGPUQueue(QString name)
    : mName(std::move(name))
{
}

KXGPUQueue::~KXGPUQueue()
{
    shutdown();
}

int KXGPUQueue::startup(KXGPUDevice* device, KXGPUQueueRole role)
{
    QMutexLocker locker(&mMutex);
    KX_REQUIRE(device && !mThread && !mStop, kKXErrBadData);
    KX_TRY(device->createTimelineSemaphore(mTimelineSemaphore));

    mThread.reset(QThread::create([this] { retireJobsUntilStopped(); }));
    KX_REQUIRE(mThread, kKXErrMemory);
    mDevice = device;
    mRole = role;
    mThread->setObjectName(mName);
    mThread->start();

    // While the GPU works on a queue's jobs, the driver's own threads run in them; so the queues' threads end, and
    // with them that work, before the driver's statics go at exit. Those include what the driver makes as it compiles
    // a queued job's kernels, after the queues started and perhaps after the exit began: the main thread's end stops
    // the queues before any static is destroyed. A process that another thread ends has only its exit handlers, run
    // in the reverse order of their registration: registered once the device is up, this one still comes before the
    // statics that the driver made while it started.
    static std::once_flag registered;
    std::call_once(registered, [] {
        KXProcessRunAtMainThreadExit(&KXGPUQueue::stopAllAtExit);
        std::atexit(&KXGPUQueue::stopAllAtExit);
    });
    const std::lock_guard running(runningQueues().mutex);
    runningQueues().queues.insert(this);
    return kKXNoError;
}

void KXGPUQueue::stopAllAtExit()
{
    const std::lock_guard running(runningQueues().mutex);
    for (KXGPUQueue* queue : runningQueues().queues)
        queue->stopThread();
}

int KXGPUQueue::addJob(const std::shared_ptr<KXGPUJob>& job)
{
    KX_REQUIRE(job, kKXErrNoObject);
    job->accumulateElapsed();

    const int permits = job->isMainThreadJob() ? 0 : 1;
    mInFlight.acquire(permits);
    QSemaphoreReleaser permit(mInFlight, permits);
    job->accumulateWaitTime();

    QMutexLocker locker(&mMutex);
    KX_REQUIRE(mDevice && !mStop, kKXErrNotReady);
    KX_TRY(submit(job));

    // The permit now goes with the job, and comes back when that is released.
    permit.cancel();
    mJobs.emplace(job->jobID(), job);
    mWakeUp.wakeAll();
    return KX_LOGGED(job->publishImageCompletion());
}

/// Expects the mutex to be held.
int KXGPUQueue::submit(const std::shared_ptr<KXGPUJob>& job)
{
    const uint64_t value = mTimelineSemaphore->nextValue();
    KX_TRY(job->resolveWaits(mRole));
    KX_TRY(job->addSignalSemaphore(mTimelineSemaphore.get(), value));
    job->setCompletion(mTimelineSemaphore.get(), value, mRole);

    if (shouldLog(*job)) {
        KXLogUTF8("KXGPUQueue::addJob role=%u jobID=%llu type=%s timelineSemaphore=%p submissionCount=%llu",
                  unsigned(mRole), qulonglong(value), job->typeName(), static_cast<void*>(mTimelineSemaphore.get()),
                  qulonglong(job->submissions().size()));
    }

    QElapsedTimer submitTimer;
    submitTimer.start();
    if (const int status = mDevice->runJob(mRole, job)) {
        // Nothing will signal the value, so no other job must come to wait for it.
        job->setCompletion(nullptr, 0, mRole);
        return KX_LOGGED(status);
    }
    job->addSubmitTime(submitTimer.elapsed());
    job->accumulateElapsed();
    return kKXNoError;
}

void KXGPUQueue::retireJobsUntilStopped()
{
    QMutexLocker locker(&mMutex);

    // A job that the queue accepted is let go only once the GPU is done with it, even when the queue is stopping:
    // whoever destroys the queue next may not wait for the GPU first.
    while (!mStop || !mJobs.empty()) {
        if (mJobs.empty()) {
            mWakeUp.wait(&mMutex);
            continue;
        }
        const uint64_t oldest = mJobs.begin()->first;

        // A wait fails when the device is lost. The job will then never finish, so it is let go all the same.
        locker.unlock();
        mTimelineSemaphore->wait(oldest);
        locker.relock();
        releaseJobsUpTo(std::max(oldest, mTimelineSemaphore->currentValue()));
    }
}

/// Expects the mutex to be held.
void KXGPUQueue::releaseJobsUpTo(uint64_t completedValue)
{
    while (!mJobs.empty() && mJobs.begin()->first <= completedValue) {
        const std::shared_ptr<KXGPUJob>& job = mJobs.begin()->second;
        job->accumulateGpuTime();
        if (shouldLog(*job)) {
            const KXGPUJob::Times& times = job->times();
            KXLogUTF8("KXGPUQueue::releaseJobs role=%u jobID=%llu completedTimeline=%llu type=%s mainThread=%d "
                      "waitMS=%llu submitMS=%llu cpuMS=%llu gpuMS=%llu",
                      unsigned(mRole), qulonglong(job->jobID()), qulonglong(completedValue), job->typeName(),
                      int(job->isMainThreadJob()), qulonglong(times.wait), qulonglong(times.submit),
                      qulonglong(times.cpu), qulonglong(times.gpu));
        }
        if (!job->isMainThreadJob())
            mInFlight.release();
        mJobs.erase(mJobs.begin());
    }
}

int KXGPUQueue::shutdown()
{
    {
        const std::lock_guard running(runningQueues().mutex);
        runningQueues().queues.erase(this);
    }
    stopThread();

    QMutexLocker locker(&mMutex);
    mDevice = nullptr;
    return kKXNoError;
}

/// Refuses new jobs, and waits for the thread to let go of all that were added.
void KXGPUQueue::stopThread()
{
    {
        QMutexLocker locker(&mMutex);
        if (mStop)
            return;
        mStop = true;
        mWakeUp.wakeAll();
    }
    if (mThread && mThread.get() != QThread::currentThread())
        mThread->wait();
}
