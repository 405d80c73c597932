#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTypes.h"

#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QWaitCondition>

#include <map>
#include <memory>

class KXGPUDevice;
class KXGPUJob;
class QThread;

/// The jobs of one queue role of a device. A job is submitted at once, on the thread that adds it; the queue's own
/// thread only waits for the GPU and lets go of the jobs that are done, and with them of all that they kept alive.
class KXGPUQueue {
public:
    /// Keeps background threads from piling up GPU work and memory. Jobs of the main thread don't count.
    static constexpr int kMaxJobsInFlight = 4;

    /// The name is given to the thread.
    explicit KXGPUQueue(QString name = {});
    virtual ~KXGPUQueue();

    const QString& name() const { return mName; }
    void setName(const QString& name) { mName = name; }

    int startup(KXGPUDevice* device, KXGPUQueueRole role);

    /// Submits the job. Safe on any thread; blocks while kMaxJobsInFlight are unfinished. A job that can't be submitted
    /// isn't kept, and a queue that isn't running refuses with kKXErrNotReady.
    int addJob(const std::shared_ptr<KXGPUJob>& job);

    /// Refuses new jobs, waits for all that were added, and ends the thread. A queue isn't started again.
    int shutdown();

private:
    int submit(const std::shared_ptr<KXGPUJob>& job);
    void retireJobsUntilStopped();
    void releaseJobsUpTo(uint64_t completedValue);
    void stopThread();
    static void stopAllAtExit();

    QString mName;
    KXGPUQueueRole mRole = KXGPUQueueRole::Graphics;
    std::unique_ptr<QThread> mThread;
    std::shared_ptr<KXGPUSemaphore> mTimelineSemaphore;
    QSemaphore mInFlight {kMaxJobsInFlight};

    QMutex mMutex; ///< Guards the members below, and keeps submissions in the order of their values.
    QWaitCondition mWakeUp;
    KXGPUDevice* mDevice = nullptr;
    std::map<uint64_t, std::shared_ptr<KXGPUJob>> mJobs;
    bool mStop = false;
};
