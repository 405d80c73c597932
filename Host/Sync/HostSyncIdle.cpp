#include "Host/Sync/HostSyncIdle.h"

#include "Common/KXServices/CloudConnect/IKXCloudConnectControlCenter.h"
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"
#include "Platform/Core/KXErrors.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

#include <map>
#include <mutex>
#include <optional>

namespace {

/// How long the sync must show no job before it counts as idle: longer than the catalog takes to hand the sync a
/// change, so that what the command itself changed has become jobs by then.
constexpr qint64 kQuietMs = 500;
/// How long queued jobs may go without any job running before the sync counts as idle all the same: longer than jobs
/// wait for like ones to gather and than the first retries, so that what is still queued then waits for minutes.
constexpr qint64 kGatherMs = 2500;
/// How often the wait asks for a status.
constexpr unsigned long kTurnMs = 20;
/// How long a server may give no answer at all before the sync counts it as gone: longer than a server takes to start
/// again on its folder, so that a restart costs the run nothing.
constexpr qint64 kLostMs = 5000;
/// How often the server is asked whether it answers while jobs fail.
constexpr qint64 kProbeMs = 500;

/// Stands in front of the command's control center while it waits: passes every call on and keeps the last status.
class StatusWatcher final : public IKXCloudConnectControlCenter {
public:
    explicit StatusWatcher(IKXCloudConnectControlCenter* next)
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

/// Ready, no photo's upload queued, and no job run for the quiet time with none queued, or for the gathering time. The
/// waiting-uploads figure counts the catalog's photos in the cloud state that it names synced: it says nothing of what
/// is left.
bool showsIdle(const IKXCloudConnectControlCenter::_Status& status)
{
    if (!status.ready || status.queuedPhotoUploads > 0)
        return false;
    return status.idleTime >= (status.activity > 0 ? kGatherMs : kQuietMs);
}

} // namespace

HostSyncWait waitUntilSyncIdle(KXCloudConnect& facade, int timeoutMs, const HostServerProbe& probe, QString& why,
                               __KXProgress* progress)
{
    why.clear();
    facade.setFastPollServer(true);
    const auto previous = KXSharedPtrCpp<IKXCloudConnectControlCenter>::adopt(facade.controlCenterCopy());
    const auto watcher = KXMakeShared<StatusWatcher>(previous.get());
    facade.setControlCenter(watcher.get());
    const auto restore = qScopeGuard([&] { facade.setControlCenter(previous.get()); });
    QElapsedTimer waited;
    waited.start();
    // The failed jobs counted when the server last answered: only a failure after that makes the wait ask again.
    std::optional<uint32_t> failedWhenAnswered;
    QElapsedTimer silent; // Since the first probe that the server left without an answer.
    QElapsedTimer lastProbe;
    for (;;) {
        if (KXProgressGetCancel(progress))
            return HostSyncWait::kStopped;
        // The controller reports once a second on its own; the wait asks at every turn.
        facade.updateControlCenter();
        const std::optional<IKXCloudConnectControlCenter::_Status> status = watcher->status();
        // A status from before the quiet time has passed may not show yet what was just changed.
        if (status && waited.elapsed() >= kQuietMs && showsIdle(*status) && facade.isPollerUpToDate())
            return HostSyncWait::kIdle;
        if (status && !failedWhenAnswered)
            failedWhenAnswered = status->failedJobs;
        if (probe && status && failedWhenAnswered && status->failedJobs > *failedWhenAnswered
            && (!lastProbe.isValid() || lastProbe.elapsed() >= kProbeMs)) {
            lastProbe.start();
            if (const QString unanswered = probe(); unanswered.isEmpty()) {
                failedWhenAnswered = status->failedJobs;
                silent.invalidate();
            } else {
                if (!silent.isValid())
                    silent.start();
                if (silent.elapsed() >= kLostMs) {
                    why = unanswered;
                    return HostSyncWait::kUnreachable;
                }
            }
        }
        if (waited.elapsed() >= timeoutMs) {
            // The sync holds every upload of a file while the account's storage is full: nothing that waits tells so.
            if (status && status->storageKnown && status->storageSize > 0 && status->storageUsed >= status->storageSize)
                why = QString("the account's storage is full (%1 of its %2 MB used), which holds the files' uploads")
                          .arg(status->storageUsed)
                          .arg(status->storageSize);
            return HostSyncWait::kTimedOut;
        }
        QThread::msleep(kTurnMs);
    }
}

QString whatStillWaits(KXCloudConnect& facade)
{
    KXCloudConnectController* controller = facade.controller();
    if (!controller)
        return {};
    // By what the jobs do: how many are queued, the most retries that one of them has had, and that one's last code.
    struct Waiting {
        int count = 0;
        int retries = 0;
        int code = kKXNoError;
    };
    static const QRegularExpression guid("[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}");
    std::map<QString, Waiting> queued;
    const auto none = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
        controller->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
            // The job's own words for what it does, without the GUIDs that it works on.
            Waiting& waiting = queued[job->description().section(" ///", 0, 0).remove(guid).trimmed()];
            ++waiting.count;
            if (job->retriesDone() > waiting.retries) {
                waiting.retries = job->retriesDone();
                waiting.code = job->result();
            }
            return false;
        }));
    QStringList parts;
    for (const auto& [what, waiting] : queued) {
        QString part = QString("%1 %2").arg(waiting.count).arg(what);
        if (waiting.retries > 0)
            part += QString(" (failed and tried again %1 times, last with %2 (%3))")
                        .arg(waiting.retries)
                        .arg(KXErrorGetDescription(waiting.code), QString::number(waiting.code));
        parts << part;
    }
    QString line;
    if (!parts.isEmpty())
        line = "queued: " + parts.join(", ");
    if (const int running = controller->runningCount(); running > 0)
        line += QString("%1%2 running").arg(line.isEmpty() ? "" : "; ").arg(running);
    if (!facade.isPollerUpToDate())
        line += QString("%1the server's messages not all read").arg(line.isEmpty() ? "" : "; ");
    return line;
}
