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
    if (mStop)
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
        // The batch in hand is written; what was queued behind it is dropped. A queued write only brings a sidecar
        // up to date with the store, which keeps every edit, and the store is closed before the thread is stopped.
        if (mStop)
            return;
    }
}
