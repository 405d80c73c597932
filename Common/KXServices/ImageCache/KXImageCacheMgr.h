#pragma once

#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/Utilities/KXQtLog.h"

#include <QList>
#include <QThread>

#include <atomic>

class KXConfig;

/// The manager's lock: taking it exchanges 1 in and, while it was 1 already, sleeps a millisecond and tries again;
/// releasing stores 0. It guards short list operations, and the opening of a new cache.
class KXImageCacheSpinLock {
public:
    void lock()
    {
        while (mValue.exchange(1, std::memory_order_acquire) == 1)
            QThread::msleep(1);
    }
    void unlock() { mValue.store(0, std::memory_order_release); }

private:
    std::atomic<int32_t> mValue {0};
};

/// The process's owner of all open image caches, one for each location, and of the one queue of writes that clients
/// schedule instead of writing on their own thread. Its management thread, started by the first queued write, runs
/// the writes one at a time, thumbnails first, and keeps the queue's pixel memory under its limit by dropping writes
/// that may be dropped.
///
/// Any thread may ask for caches and queue writes. `mCacheListSpinLock` and `mWriteQueueSpinLock` are independent; only
/// `getCacheCopy` holds the first while a new cache opens, which takes no lock of the manager's.
class KXImageCacheMgr : public QThread, public CBaseCore {
    Q_OBJECT

public:
    static inline const QString kConfigImageCacheMgr = QStringLiteral("image_cache_mgr");
    static inline const QString kConfigImageCacheMgr_Logging = QStringLiteral("image_cache_mgr_logging");

    /// Borrowed; null after `shutdown`.
    static KXImageCacheMgr* sharedInstance();
    static void loadConfig(KXConfig* config);
    /// Stops the caches and the management thread; writes still queued are lost. No manager is made afterwards.
    static int shutdown();

    /// The cache of the parameters' location, opened on first request, with a reference for the caller.
    int getCacheCopy(KXImageCacheParams* params, KXImageCache*& cache);
    int getCacheCopy(KXImageCacheParams* params, KXSharedPtrCpp<KXImageCache>& cache);

    int addToWriteQueue(KXImageCacheWriteCmd* command);
    uint64_t writeQueueMemoryKB();
    int writeQueueLength();
    /// 0: no limit.
    void setMaxWriteQueueSizeKB(uint64_t limit) { mMaxWriteQueueSizeKB = limit; }

    void pause() { ++mPauseCount; }
    void resume() { --mPauseCount; }
    int isPaused() const { return mPauseCount.load(); }

    ~KXImageCacheMgr() override;

protected:
    KXImageCacheMgr();
    int init();
    /// Caller holds `mCacheListSpinLock`.
    KXImageCache* findCache(KXImageCacheParams* params);
    int cacheValid(KXImageCacheParams*) { return 0; }
    int reduceWriteQueueSize();
    void shutdownThreads();
    void clearAllCacheEntries();
    void run() override;

private:
    static void loadConfigInto(KXConfig* config);

    static KXQtLog::LogParams sLogParams;
    static KXImageCacheMgr* sSharedInstance;
    static bool sShutdown;
    static KXImageCacheSpinLock sSharedInstanceSpinLock;

    int64_t mLastProgressLogMS = 0;
    std::atomic<uint64_t> mMaxWriteQueueSizeKB {0};
    QList<KXSharedPtrCpp<KXImageCache>> mCaches; ///< Guarded by `mCacheListSpinLock`.
    KXImageCacheSpinLock mCacheListSpinLock;
    QList<KXSharedPtrCpp<KXImageCacheWriteCmd>> mWriteQueue; ///< Guarded by `mWriteQueueSpinLock`.
    KXImageCacheSpinLock mWriteQueueSpinLock;
    std::atomic<int> mPauseCount {0};
    std::atomic<bool> mStopRequested {false};
};
