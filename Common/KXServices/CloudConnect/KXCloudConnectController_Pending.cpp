#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

#include <algorithm>

bool KXCloudConnectController::isRecordUploadPending(const QString& guid) const
{
    const std::lock_guard lock(mQueueMutex);
    const auto carries = [&](const KXCloudConnectControllerJob* job) { return job->matches(kStoreObjects, guid); };
    return std::any_of(mQueued.begin(), mQueued.end(), carries)
        || std::any_of(mRunning.begin(), mRunning.end(), [&](const auto& entry) { return carries(entry.second); });
}

bool KXCloudConnectController::isRemovalPending(const QString& guid) const
{
    const std::lock_guard lock(mQueueMutex);
    const auto carries = [&](const KXCloudConnectControllerJob* job) { return job->matches(kDeleteObjects, guid); };
    return std::any_of(mQueued.begin(), mQueued.end(), carries)
        || std::any_of(mRunning.begin(), mRunning.end(), [&](const auto& entry) { return carries(entry.second); });
}
