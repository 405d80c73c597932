#pragma once

#include "Common/KXServices/CloudConnect/IKXCloudConnectControlCenter.h"
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <chrono>
#include <mutex>
#include <optional>

/// Stands in front of the host's control center while a test waits for the sync: passes every call on and keeps the
/// last status.
class SyncStatusWatcher final : public IKXCloudConnectControlCenter {
public:
    explicit SyncStatusWatcher(IKXCloudConnectControlCenter* next)
        : mNext(KXRetain(next))
    {
    }
    void setStatus(const _Status& status) override
    {
        {
            const std::lock_guard lock(mMutex);
            mStatus = status;
        }
        if (mNext)
            mNext->setStatus(status);
    }
    void showMessage(const QString& text, KXCloudConnectNotifyType type) override
    {
        if (mNext)
            mNext->showMessage(text, type);
    }
    std::optional<_Status> status()
    {
        const std::lock_guard lock(mMutex);
        return mStatus;
    }

private:
    const KXSharedPtrCpp<IKXCloudConnectControlCenter> mNext;
    std::mutex mMutex;
    std::optional<_Status> mStatus; // Guarded by `mMutex`.
};

/// How long the control center must show no job before the sync counts as idle. Longer than the catalog takes to
/// hand a change to the sync, so that an edit made just before the wait has become jobs by then.
constexpr qint64 kSyncQuietMs = 500;
/// How long queued jobs may go without any job running before the sync counts as idle all the same: longer than jobs
/// wait for like ones to gather and than the first retries, so that what is still queued then waits for minutes.
constexpr qint64 kSyncGatherMs = 2500;

/// Whether the status shows a sync with nothing left to do soon: ready, no photo's upload queued, and no job run for
/// `kSyncQuietMs` with none queued, or for `kSyncGatherMs`. The waiting-uploads figure counts the catalog's photos in
/// the cloud state that it names synced, so it says nothing of what is left.
inline bool showsIdle(const IKXCloudConnectControlCenter::_Status& status)
{
    if (!status.ready || status.queuedPhotoUploads > 0)
        return false;
    return status.idleTime >= (status.activity > 0 ? kSyncGatherMs : kSyncQuietMs);
}

/// Waits, as a host whose user waits for the sync would, until the sync is idle: its control center shows it so
/// (`showsIdle`) at least `kSyncQuietMs` after the call, and the poller has taken in the server's messages. The poller
/// goes at the server's fast pace meanwhile, and a status is asked for at every turn instead of once a second. Fails
/// with the last status when the time runs out.
inline ::testing::AssertionResult waitForSyncIdle(KXCloudConnect* facade,
                                                  std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    facade->setFastPollServer(true);
    const auto previous = KXSharedPtrCpp<IKXCloudConnectControlCenter>::adopt(facade->controlCenterCopy());
    const auto watcher = KXMakeShared<SyncStatusWatcher>(previous.get());
    facade->setControlCenter(watcher.get());
    const auto restore = qScopeGuard([&] { facade->setControlCenter(previous.get()); });
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        facade->updateControlCenter();
        const std::optional<IKXCloudConnectControlCenter::_Status> status = watcher->status();
        const bool upToDate = facade->isPollerUpToDate();
        if (status && waited.elapsed() >= kSyncQuietMs && showsIdle(*status) && upToDate)
            return ::testing::AssertionSuccess();
        if (waited.elapsed() >= timeout.count()) {
            if (!status)
                return ::testing::AssertionFailure() << "no status in " << timeout.count() << " ms";
            return ::testing::AssertionFailure()
                << "not idle in " << timeout.count() << " ms: ready " << status->ready << ", queued photo uploads "
                << status->queuedPhotoUploads << ", activity " << status->activity << ", failed jobs "
                << status->failedJobs << ", idle time " << status->idleTime << " ms, poller up to date " << upToDate;
        }
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}
