#pragma once

#include "Common/Components/KXComponentAssetPackageSet.h"
#include "Platform/Core/KXProgress.h"

#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class KXComponentMgr;

/// The component manager's one worker after start-up: it runs foreground installs that callers wait for, then
/// background package installs, then one background refresh of the manifest, so that no two of them overlap.
/// `mMutex` guards every member; any thread may queue work.
class KXComponentMgrThread final : public QThread {
    Q_OBJECT

public:
    struct ForegroundJob {
        KXComponentAssetPackageSet packages;
        std::function<void(int code, bool installed)> done;
        /// Retained while the job waits or runs; may be null.
        KXSharedPtrC<__KXProgress> progress;
    };

    /// `manager` is not owned.
    KXComponentMgrThread(KXComponentMgr* manager, bool runManifestUpdate,
                         const KXComponentAssetPackageSet& backgroundPackages);
    ~KXComponentMgrThread() override;

    /// Queues the packages and waits until the thread has installed them.
    int installForgroundPackages(const KXComponentAssetPackageSet& packages, __KXProgress* progress, bool& installed);
    /// 1007 once the thread is stopping, after `done` was called with it.
    int queueForegroundInstall(const KXComponentAssetPackageSet& packages, __KXProgress* progress,
                               std::function<void(int, bool)> done);
    int queueBackgroundPackages(const KXComponentAssetPackageSet& packages);
    /// Drops queued work, answers waiting callers with 1007, and waits until work under way has ended.
    void stop();

protected:
    void run() override;

private:
    std::mutex mMutex;
    std::condition_variable mWork;
    std::deque<ForegroundJob> mForeground;
    KXComponentMgr* const mManager;
    bool mRunManifestUpdate;
    KXComponentAssetPackageSet mBackground;
    bool mStopping = false;
};
