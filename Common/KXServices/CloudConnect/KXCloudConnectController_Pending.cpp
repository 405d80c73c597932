/*
 * Tells whether a job that is queued or running still carries a given record upload or deletion.
 * Each query searches both lists with the job's own `matches`, and the answer holds for the moment
 * of asking, as jobs may come and go right after.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

#include <algorithm>
#include <vector>

bool KXCloudConnectController::isRecordUploadPending(const QString& guid) const
{
    // A running record upload holds its entries' lock until the server has answered, so the jobs are asked after
    // the queue lock is let go: the queue never waits for an upload, only this caller does.
    std::vector<KXSharedPtrCpp<KXCloudConnectControllerJob>> jobs;
    {
        // One lock spans both loops, so a job that moves from the queue to the running list is not
        // missed. Each job is retained because it may finish and be released before it is asked.
        const std::lock_guard lock(mQueueMutex);
        for (KXCloudConnectControllerJob* job : mQueued)
            jobs.push_back(KXSharedPtrCpp<KXCloudConnectControllerJob>::retain(job));
        for (const auto& [id, job] : mRunning)
            jobs.push_back(KXSharedPtrCpp<KXCloudConnectControllerJob>::retain(job));
    }
    return std::any_of(jobs.begin(), jobs.end(), [&](const auto& job) { return job->matches(kStoreObjects, guid); });
}

// Unlike the upload query, this asks the jobs with the queue lock held, so `matches` must not wait
// on anything slow here.
bool KXCloudConnectController::isRemovalPending(const QString& guid) const
{
    const std::lock_guard lock(mQueueMutex);
    const auto carries = [&](const KXCloudConnectControllerJob* job) { return job->matches(kDeleteObjects, guid); };
    return std::any_of(mQueued.begin(), mQueued.end(), carries)
        || std::any_of(mRunning.begin(), mRunning.end(), [&](const auto& entry) { return carries(entry.second); });
}

// The kind is compared first, so `matches` gets `kAny` and has just the ID left to decide.
bool KXCloudConnectController::isPresetDeletionPending(const std::string& uuid) const
{
    const QString guid = QString::fromStdString(uuid);
    const std::lock_guard lock(mQueueMutex);
    const auto carries = [&](const KXCloudConnectControllerJob* job) {
        return job->kind() == kDeletePreset && job->matches(kAny, guid);
    };
    return std::any_of(mQueued.begin(), mQueued.end(), carries)
        || std::any_of(mRunning.begin(), mRunning.end(), [&](const auto& entry) { return carries(entry.second); });
}

bool KXCloudConnectController::isPresetCategoryDeletionPending(const std::string& uuid) const
{
    const QString guid = QString::fromStdString(uuid);
    // Taken after the string is converted, to keep the locked part short.
    const std::lock_guard lock(mQueueMutex);
    const auto carries = [&](const KXCloudConnectControllerJob* job) {
        return job->kind() == kDeletePresetCategory && job->matches(kAny, guid);
    };
    return std::any_of(mQueued.begin(), mQueued.end(), carries)
        || std::any_of(mRunning.begin(), mRunning.end(), [&](const auto& entry) { return carries(entry.second); });
}
