#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/Utilities/KXBackgroundTaskMgr.h"

#include <condition_variable>
#include <mutex>

class KXCloudConnect;
class KXExploreService;

/// Puts a folder or an album, its sub-folders and their photos under cloud sync: marks each synced in the catalog and
/// queues the jobs that upload the records, settings, previews and editable proxies. Sub-folders are visited breadth
/// first, after the folder that lists them. It has no record in the job database: a restart drops it, while the uploads
/// it queued keep theirs.
class KXCloudConnectSyncJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectSyncJob(KXCloudConnectController* controller);
    /// Set before the job is queued.
    void setContainerGuid(const QString& guid) { mContainerGuid = guid; }
    const QString& containerGuid() const { return mContainerGuid; }
    QString description() const override { return QString("Sync %1").arg(mContainerGuid); }
    /// The walk stops before its next container.
    void cancel() override;
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    /// Nothing, so that the job database stores no record of the job.
    QJsonObject toJson() const override;
    int execute() override;

private:
    int sync(KXCloudConnect& facade, const QString& guid);

    QString mContainerGuid;
    std::atomic<bool> mStop = false;
};

/// Brings the catalog level with the cloud in one pass: preset categories, presets, extras, folders, clients,
/// albums, photo data, then (optionally) the previews, and at the end the extras' assets. A background task; the
/// controller is paused while the records come so that no upload starts meanwhile.
///
/// `run` runs once on a pool thread; `cancel` may come from any thread and ends the running step with 1007.
class KXCloudConnectFullDownloadJob final : public IKXBackgroundTaskMgrImplementation {
public:
    KXCloudConnectFullDownloadJob(KXExploreService* catalog, KXCloudConnect* facade,
                                  KXCloudConnectController* controller);
    ~KXCloudConnectFullDownloadJob() override;

    void run() override;
    void cancel() override;

    void setDownloadPreviews(bool on) { mDownloadPreviews = on; }
    bool downloadPreviews() const { return mDownloadPreviews; }
    /// Whether the last run went to its end without being cancelled.
    bool completed() const { return mCompleted; }
    /// The progress object that every step of the download watches.
    __KXProgress* cancelProgress() const { return mOwnProgress.get(); }

private:
    /// Sets the task's stage progress, from 0 to `kStageSize`.
    void setStageProgress(int value);
    void waitForPreviews(const std::vector<int>& jobIds);
    int downloadPresets();

    static constexpr int kStageSize = 100;
    KXExploreService* const mCatalog;
    KXCloudConnect* const mFacade;
    KXCloudConnectController* const mController;
    std::atomic<bool> mDownloadPreviews = true;
    std::atomic<bool> mCompleted = false;
    KXSharedPtrC<__KXProgress> mOwnProgress;
    std::atomic<bool> mCancelled = false;
    std::mutex mWaitMutex;
    std::condition_variable mWait;
    std::set<int> mFinished; // Guarded by `mWaitMutex`.
};
