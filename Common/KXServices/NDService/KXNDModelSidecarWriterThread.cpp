#include "Common/KXServices/NDService/KXNDModelSidecarWriterThread.h"

#include "Common/KXServices/NDService/KXNDModel.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

namespace {

constexpr unsigned long kIdleWaitMilliseconds = 500;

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
        const QMutexLocker lock(&mQueueLock);
        mQueue.push_back({guid, sidecar});
        mPending.push_back(sidecar);
    }
    mWake.wakeAll();
}

bool KXNDModelSidecarWriterThread::isPending(const KXQtPath& sidecar) const
{
    const QMutexLocker lock(&mQueueLock);
    return std::find(mPending.begin(), mPending.end(), sidecar) != mPending.end();
}

int KXNDModelSidecarWriterThread::stop()
{
    mStop = true;
    mWake.wakeAll();
    wait();
    return kKXNoError;
}

void KXNDModelSidecarWriterThread::run()
{
    // A thread that only begins to run once the stop has come still writes what was queued before it.
    if (mStop && canEnd())
        return;
    for (;;) {
        if (!mModel->isPaused()) {
            std::vector<Entry> batch;
            {
                const QMutexLocker lock(&mQueueLock);
                batch.swap(mQueue);
            }
            for (Entry& entry : batch) {
                KX_LOGGED(mModel->writeSidecarForPhoto(entry.guid, entry.sidecar, true));
                const QMutexLocker lock(&mQueueLock);
                mPending.erase(std::remove(mPending.begin(), mPending.end(), entry.sidecar), mPending.end());
            }
        }
        bool idle = false;
        {
            const QMutexLocker lock(&mQueueLock);
            idle = mQueue.empty();
        }
        // While the model is paused the queued entries wait too: the thread sleeps as when idle and looks again.
        if (idle || mModel->isPaused()) {
            const QMutexLocker lock(&mWaitLock);
            mWake.wait(&mWaitLock, kIdleWaitMilliseconds);
        }
        if (mStop && canEnd())
            return;
    }
}

bool KXNDModelSidecarWriterThread::canEnd() const
{
    // What was queued before the stop is still written, unless the model is paused: a stop that dropped it would
    // leave the last edits before a shutdown out of their sidecars.
    const QMutexLocker lock(&mQueueLock);
    return mQueue.empty() || mModel->isPaused();
}
