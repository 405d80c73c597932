#include "Common/KXServices/NDService/KXNDModelSidecarWriterThread.h"

#include "Common/KXServices/NDService/KXNDModel.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr std::chrono::milliseconds kIdleWait {500};

} // namespace

KXNDModelSidecarWriterThread::KXNDModelSidecarWriterThread(KXNDModel* model)
    : mModel(model)
{
    setObjectName(QStringLiteral("KXNDModelSidecarWriterThread"));
}

KXNDModelSidecarWriterThread::~KXNDModelSidecarWriterThread()
{
    stop();
}

void KXNDModelSidecarWriterThread::queueWrite(const QString& guid, const KXQtPath& sidecar)
{
    {
        const std::lock_guard lock(mQueueLock);
        mQueue.push_back({guid, sidecar});
        mPending.push_back(sidecar);
    }
    mWake.notify_all();
}

bool KXNDModelSidecarWriterThread::isPending(const KXQtPath& sidecar) const
{
    const std::lock_guard lock(mQueueLock);
    return std::find(mPending.begin(), mPending.end(), sidecar) != mPending.end();
}

void KXNDModelSidecarWriterThread::wake()
{
    mWake.notify_all();
}

int KXNDModelSidecarWriterThread::stop()
{
    {
        const std::lock_guard lock(mQueueLock);
        mStop = true;
    }
    mWake.notify_all();
    if (isRunning())
        wait();
    return kKXNoError;
}

void KXNDModelSidecarWriterThread::run()
{
    for (;;) {
        std::vector<Entry> batch;
        {
            std::unique_lock lock(mQueueLock);
            mWake.wait_for(lock, kIdleWait,
                           [this] { return mStop.load() || (!mQueue.empty() && !mModel->isPaused()); });
            if (!mModel->isPaused())
                batch.swap(mQueue);
            if (batch.empty() && mStop.load())
                return;
        }
        for (Entry& entry : batch) {
            const int status = mModel->writeSidecarForPhoto(entry.guid, entry.sidecar, true);
            KX_LOGGED(status);
            const std::lock_guard lock(mQueueLock);
            mPending.erase(std::remove(mPending.begin(), mPending.end(), entry.sidecar), mPending.end());
        }
    }
}
