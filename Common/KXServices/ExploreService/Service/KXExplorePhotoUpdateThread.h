#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class KXExplorePhoto;
class KXExploreService;

/// Applies queued preview updates of single photos on a thread of its own, in the order in which they came, so that
/// whoever queues one never waits for the preview generator.
///
/// Any thread may add and remove; `stop` ends the thread after the batch that is running.
class KXExplorePhotoUpdateThread : public QThread {
public:
    /// Borrows the service, which outlives the thread.
    explicit KXExplorePhotoUpdateThread(KXExploreService* service);
    ~KXExplorePhotoUpdateThread() override;

    /// Retains the photo; a null one is ignored. The photo is updated as cataloged or not.
    void addPhoto(KXExplorePhoto* photo, bool cataloged);
    /// Drops the first queued update of the key.
    void removePhoto(const KXExploreKey& key);
    void stop();

protected:
    void run() override;

private:
    struct Entry {
        KXSharedPtrCpp<KXExplorePhoto> photo;
        bool cataloged = false;
    };
    static constexpr unsigned long kPassWaitMs = 50;

    std::atomic<bool> mStop = false;
    QMutex mQueueLock;
    QList<Entry> mQueue; // Guarded by `mQueueLock`.
    KXExploreService* mService;
    QWaitCondition mWake;
    QMutex mWakeLock;
};
