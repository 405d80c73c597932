/*
 * Keeps a locked loop that takes one piece of work at a time from state shared under `mMutex` and
 * lets go of the lock while the manager works, so that callers can queue more meanwhile. The
 * queueing methods change that state, then signal `mWork`. Results travel back through a job's
 * `done`, which `installForgroundPackages` turns into a blocking call by way of a promise. `stop`
 * has to come before destruction, because the destructor doesn't wait for the thread.
 */
#include "Common/Components/KXComponentMgrThread.h"

#include "Common/Components/KXComponentMgr.h"
#include "Platform/Core/KXErrors.h"

#include <future>

KXComponentMgrThread::KXComponentMgrThread(KXComponentMgr* manager, bool runManifestUpdate,
                                           const KXComponentAssetPackageSet& backgroundPackages)
    : mManager(manager)
    , mRunManifestUpdate(runManifestUpdate)
    , mBackground(backgroundPackages)
{
    setObjectName(QStringLiteral("KXComponentMgrThread"));
}

KXComponentMgrThread::~KXComponentMgrThread() = default;

// The choice is made afresh after each piece of work, so a foreground job that arrives during a
// background package goes ahead of the remaining ones. `mStopping` is read at the same point, so
// work under way runs to its end.
void KXComponentMgrThread::run()
{
    std::unique_lock lock(mMutex);
    while (!mStopping) {
        if (!mForeground.empty()) {
            ForegroundJob job = std::move(mForeground.front());
            mForeground.pop_front();
            lock.unlock();
            bool installed = false;
            const int status = mManager->installPackages(job.packages, job.progress.get(), installed);
            if (job.done)
                job.done(status, installed);
        } else if (mBackground.size() > 0) {
            const KXComponentAssetPackage package = mBackground.front();
            mBackground.pop_front();
            lock.unlock();
            bool installed = false;
            const int status = mManager->installPackage(package, true, nullptr, installed);
            if (status != kKXNoError) {
                KXLogUTF8("CMAN: Background install of package %s failed with error %d.",
                          package.url.toUtf8().constData(), status);
                // Also drops packages that were queued during the failed install; later ones are
                // tried again.
                const std::scoped_lock dropping(mMutex);
                mBackground.clear();
            }
        } else if (mRunManifestUpdate) {
            mRunManifestUpdate = false;
            lock.unlock();
            if (const int status = mManager->updateManifest(true, nullptr, nullptr); status != kKXNoError)
                KXLogUTF8("CMAN: Background manifest update failed with error %d.", status);
        } else {
            mWork.wait(lock);
            // `wait` returns with the lock held, and locking an owned `unique_lock` again would
            // throw.
            continue;
        }
        lock.lock();
    }
}

int KXComponentMgrThread::queueForegroundInstall(const KXComponentAssetPackageSet& packages, __KXProgress* progress,
                                                 std::function<void(int, bool)> done)
{
    {
        std::unique_lock lock(mMutex);
        if (mStopping) {
            lock.unlock();
            if (done)
                done(kKXErrCancelled, false);
            return kKXErrCancelled;
        }
        mForeground.push_back({packages, std::move(done), KXRetainC(progress)});
    }
    mWork.notify_all();
    return kKXNoError;
}

int KXComponentMgrThread::installForgroundPackages(const KXComponentAssetPackageSet& packages, __KXProgress* progress,
                                                   bool& installed)
{
    std::promise<int> finished;
    std::future<int> result = finished.get_future();
    installed = false;
    // The callback writes to this frame's locals, so the frame must outlast it by waiting below.
    // Called from the worker itself, this would wait forever, as the job could not start.
    const int queued = queueForegroundInstall(packages, progress, [&](int code, bool didInstall) {
        installed = didInstall;
        finished.set_value(code);
    });
    if (queued != kKXNoError)
        return queued;
    const int status = result.get();
    if (status != kKXNoError && status != kKXErrCancelled)
        return KX_LOGGED(status);
    return status;
}

int KXComponentMgrThread::queueBackgroundPackages(const KXComponentAssetPackageSet& packages)
{
    {
        const std::scoped_lock lock(mMutex);
        if (mStopping)
            return kKXErrCancelled;
        mBackground.insert(packages);
    }
    mWork.notify_all();
    return kKXNoError;
}

void KXComponentMgrThread::stop()
{
    std::deque<ForegroundJob> dropped;
    {
        const std::scoped_lock lock(mMutex);
        mStopping = true;
        mRunManifestUpdate = false;
        mBackground.clear();
        // Swapped out so that the callbacks run without the lock; one that queues again is
        // refused, as `mStopping` is already set.
        dropped.swap(mForeground);
    }
    for (ForegroundJob& job : dropped) {
        if (job.done)
            job.done(kKXErrCancelled, false);
    }
    mWork.notify_all();
    wait();
}
