#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class KXExploreCatalog;
class KXExploreService;

/// One file or folder to catalog. The pool that runs it deletes it; a job that never started is deleted by its
/// cataloger.
class KXExploreCatalogJob : public QRunnable {
public:
    /// Retains `progress`, which may be null.
    KXExploreCatalogJob(const KXExploreKey& key, int flags, bool isFolder, __KXProgress* progress);
    ~KXExploreCatalogJob() override;

    void run() override;

    /// Retains the new service and releases the old one.
    void setService(KXExploreService* service);
    /// Borrowed: the cataloger outlives its jobs.
    void setCataloger(KXExploreCatalog* catalog) { mCatalog = catalog; }
    KXExploreKey key() const { return mKey; }
    int flags() const { return mFlags; }
    bool isFolder() const { return mIsFolder; }
    int status() const { return mStatus; }
    /// Kept for the job's users; the cataloger orders jobs by the priority of its queue.
    int priority() const { return mPriority; }
    void setPriority(int priority) { mPriority = priority; }

private:
    KXExploreCatalog* mCatalog = nullptr;
    KXExploreKey mKey;
    int mFlags = 0;
    bool mIsFolder = false;
    int mStatus = 0;
    int mPriority = 0;
    KXSharedPtrC<__KXProgress> mProgress;
    KXSharedPtrCpp<KXExploreService> mService;
};

/// The catalog service's queue of cataloging work: a dispatcher thread, "KXExploreCatalog", hands jobs in order of
/// priority to a pool of at most four threads. A key is queued or running at most once. A pause holds back new jobs
/// and stops running ones at their next progress check. A file that failed with a file-access error is queued again;
/// the listeners hear of every job that ends.
///
/// The public operations may be called from any thread. Listeners run on the pool's threads and must not add
/// listeners. Made with one reference, which the catalog service holds.
class KXExploreCatalog : public QThread, public CBaseCore {
public:
    using Listener = std::function<void(const KXExploreKey&, int)>;

    /// How often an access error is retried before the key is given up, until it is queued anew from outside.
    static constexpr int kMaxAccessRetries = 3;

    /// Retains the service. The thread isn't started.
    explicit KXExploreCatalog(KXExploreService* service);
    ~KXExploreCatalog() override;

    /// Nothing to prepare; always 0.
    int initialize(__KXProgress* progress);
    /// 0 also when the key is already queued or running; `kKXErrNotReady` once shutdown has begun.
    int queueFile(const KXExploreKey& key, int flags, int priority);
    /// `kKXErrCatalogJobPending` when the key is queued or running; 0 without queueing once shutdown has begun.
    int queueFolder(const KXExploreKey& key, int flags, int priority);
    /// Called by a job when it has run.
    void jobDone(const KXExploreKey& key, int status);
    void addListener(const Listener& listener);
    int pause();
    int resume();
    /// The progress callback that every job's catalog operation calls: waits while paused, cancels once shutdown has
    /// begun.
    static int progress(__KXProgress* progress, KXProgressCmdType command);
    /// Stops the thread and waits for the running jobs. Always 0.
    int shutdown();

    bool isShutdown() const { return mShuttingDown; }
    void setLogLevel(int level) { mLogLevel = level; }
    int logLevel() const { return mLogLevel; }

protected:
    void run() override;
    /// Takes the job, leaving `job` empty, unless it fails.
    int queueJob(std::unique_ptr<KXExploreCatalogJob>& job, int priority);
    /// Starts at most one queued job; true when one was started.
    bool schedule();
    void sendMessage(const KXExploreKey& key, int status);

private:
    int waitWhilePaused();
    bool startNext(); // Takes mQueueMutex.
    /// Makes a job for the key and queues it.
    int queueNew(const KXExploreKey& key, int flags, bool isFolder, int priority);

    KXSharedPtrCpp<KXExploreService> mService;
    std::atomic<int> mLogLevel = 0;
    KXSharedPtrC<__KXProgress> mProgress;
    QThreadPool mWorkerPool;

    std::mutex mQueueMutex;
    std::multimap<int, std::unique_ptr<KXExploreCatalogJob>> mQueue; // Guarded by `mQueueMutex`.
    std::unordered_set<KXExploreKey> mInFlight;                      // Guarded by `mQueueMutex`.
    std::unordered_map<KXExploreKey, int> mRetries;                  // Guarded by `mQueueMutex`.
    std::atomic<bool> mShuttingDown = false;

    std::shared_mutex mListenerLock;
    std::vector<Listener> mListeners; // Guarded by `mListenerLock`.

    std::mutex mPauseMutex;
    std::condition_variable mPauseCondition;
    bool mPaused = false; // Guarded by `mPauseMutex`.
};
