#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectSyncJobs.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Utilities/KXBackgroundTaskMgr.h"
#include "Platform/Core/KXErrors.h"

#include <QElapsedTimer>

namespace {

/// Runs `sync` on the keys in slices of the service's batch size.
int inBatches(const std::vector<KXExploreKey>& keys, size_t batch,
              const std::function<int(const std::vector<KXExploreKey>&)>& sync)
{
    batch = std::max<size_t>(batch, 1);
    for (size_t start = 0; start < keys.size(); start += batch) {
        const std::vector<KXExploreKey> slice(keys.begin() + qsizetype(start),
                                              keys.begin() + qsizetype(std::min(keys.size(), start + batch)));
        KX_TRY(sync(slice));
    }
    return kKXNoError;
}

} // namespace

int KXCloudConnect::syncFolders(bool, __KXProgress* progress)
{
    KX_REQUIRE(mService, kKXErrNotReady);
    KXHttp http;
    std::vector<KXExploreKey> keys;
    KX_TRY(mService->getFoldersInventory(&http, progress, keys));
    return inBatches(keys, size_t(mService->batchSize()),
                     [&](const std::vector<KXExploreKey>& slice) { return syncFolders(slice, &http, progress); });
}

int KXCloudConnect::syncAlbums(bool, __KXProgress* progress)
{
    KX_REQUIRE(mService, kKXErrNotReady);
    KXHttp http;
    std::vector<KXExploreKey> keys;
    KX_TRY(mService->getAlbumsInventory(&http, progress, keys));
    return inBatches(keys, size_t(mService->batchSize()),
                     [&](const std::vector<KXExploreKey>& slice) { return syncAlbums(slice, &http, progress); });
}

int KXCloudConnect::syncPhotos(bool, int pauseMs, __KXProgress* progress, const std::function<void(int, int)>& callback)
{
    KX_REQUIRE(mService, kKXErrNotReady);
    KXHttp http;
    std::vector<KXExploreKey> keys;
    KX_TRY(mService->getPhotosInventory(true, &http, progress, keys));
    int done = 0;
    return inBatches(keys, size_t(mService->batchSize()), [&](const std::vector<KXExploreKey>& slice) -> int {
        if (done > 0 && pauseMs > 0)
            QThread::msleep(ulong(pauseMs));
        KX_TRY(KXProgressCheckCancel(progress));
        KX_TRY(syncPhotos(slice, &http, progress));
        done += int(slice.size());
        if (callback)
            callback(done, int(keys.size()));
        return int(kKXNoError);
    });
}

int KXCloudConnect::startFullDownload(bool downloadPreviews)
{
    KX_REQUIRE(mController, kKXErrNotReady);
    const std::lock_guard lock(mFullDownloadMutex);
    if (mFullDownload)
        return kKXErrNotImplemented;
    if (mFullDownloadThread) {
        // The thread of the last download has ended its work; it only has to be joined.
        mFullDownloadThread->wait();
        mFullDownloadThread.reset();
    }
    auto job = KXMakeShared<KXCloudConnectFullDownloadJob>(mCatalog, this, mController.get());
    job->setDownloadPreviews(downloadPreviews);
    mFullDownload = job;
    if (mOptions.taskManager) {
        auto params = KXMakeShared<KXBackgroundTaskMgrJobParams>();
        params->setName("Cloud Sync");
        int id = 0;
        if (const int error = mOptions.taskManager->addJob(job.get(), params.get(), id); error != kKXNoError) {
            mFullDownload.reset();
            return KX_LOGGED(error);
        }
        return kKXNoError;
    }
    mFullDownloadThread.reset(QThread::create([job] { job->run(); }));
    mFullDownloadThread->setObjectName("KXCloudConnectFullDownload");
    mFullDownloadThread->start();
    return kKXNoError;
}

bool KXCloudConnect::fullDownloadRunning() const
{
    const std::lock_guard lock(mFullDownloadMutex);
    return bool(mFullDownload);
}

void KXCloudConnect::fullDownloadDone()
{
    KXSharedPtrCpp<KXCloudConnectFullDownloadJob> done;
    const std::lock_guard lock(mFullDownloadMutex);
    std::swap(done, mFullDownload);
}

void KXCloudConnect::stopFullDownload()
{
    KXSharedPtrCpp<KXCloudConnectFullDownloadJob> running;
    std::unique_ptr<QThread> thread;
    {
        const std::lock_guard lock(mFullDownloadMutex);
        running = mFullDownload;
        thread = std::move(mFullDownloadThread);
    }
    if (running)
        running->cancel();
    if (thread)
        thread->wait();
    // A download that the host's task manager runs tells its end through `fullDownloadDone`.
    QElapsedTimer waited;
    waited.start();
    while (fullDownloadRunning() && waited.elapsed() < 30000)
        QThread::msleep(10);
}
