/*
 * Runs queued photo updates in passes: `run` swaps the whole queue out under its lock and works
 * through it unlocked, so adding and removing never wait for an update.
 */
#include "Common/KXServices/ExploreService/Service/KXExplorePhotoUpdateThread.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

KXExplorePhotoUpdateThread::KXExplorePhotoUpdateThread(KXExploreService* service)
    : mService(service)
{
    setObjectName(QStringLiteral("KXExplorePhotoUpdateThread"));
}

KXExplorePhotoUpdateThread::~KXExplorePhotoUpdateThread() = default;

void KXExplorePhotoUpdateThread::addPhoto(KXExplorePhoto* photo, bool cataloged)
{
    if (!photo)
        return;
    {
        const QMutexLocker queue(&mQueueLock);
        mQueue.append(Entry {KXRetain(photo), cataloged});
    }
    const QMutexLocker wake(&mWakeLock);
    mWake.wakeAll();
}

void KXExplorePhotoUpdateThread::removePhoto(const KXExploreKey& key)
{
    // Reaches only entries still queued, not a batch already swapped out. With A, B, A queued,
    // removing A leaves B, A.
    const QMutexLocker queue(&mQueueLock);
    for (auto it = mQueue.begin(); it != mQueue.end(); ++it) {
        if (it->photo->id() == key) {
            mQueue.erase(it);
            return;
        }
    }
}

void KXExplorePhotoUpdateThread::stop()
{
    mStop = true;
    mWake.wakeAll();
}

void KXExplorePhotoUpdateThread::run()
{
    for (;;) {
        {
            const QMutexLocker wake(&mWakeLock);
            // A wake sent during a batch isn't remembered, so the timeout limits the delay to
            // about 50 ms.
            mWake.wait(&mWakeLock, kPassWaitMs);
        }
        QList<Entry> batch;
        {
            const QMutexLocker queue(&mQueueLock);
            batch.swap(mQueue);
        }
        for (Entry& entry : batch) {
            mService->updatePhotoWhenCatalogedSync(entry.photo.get(), entry.cataloged);
            entry.photo.reset();
        }
        // Tested after the batch, so that photos swapped out before a stop are still updated.
        if (mStop)
            break;
    }
    // What came while the last batch ran is let go without an update.
    const QMutexLocker queue(&mQueueLock);
    mQueue.clear();
}
