#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"
#include "Platform/Core/KXErrors.h"

int KXCloudConnectController::defaultFileKind(KXCloudConnectJobType kind)
{
    switch (kind) {
    case kStorePreview: return kPreview;
    case kStoreEditableProxy: return kEditablePreview;
    case kStoreOriginal: return kOriginal;
    default: return 0;
    }
}

int KXCloudConnectController::queueFileJob(KXCloudConnectJobType kind, const QString& guid, int fileKind,
                                           bool fullUpload, int priority, const std::vector<int>& dependencies,
                                           bool reuseGivesId, int& id)
{
    id = -1;
    KXCloudConnectControllerJob* raw = nullptr;
    if (const int error = createJob(kind, raw); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
    auto* file = dynamic_cast<KXCloudConnectStoreFileJob*>(job.get());
    KX_REQUIRE(file, kKXErrMemory);
    file->setFile(guid, fileKind, fullUpload);
    job->setPriority(priority);
    for (const int dependency : dependencies) {
        if (dependency != -1)
            job->dependencies.push_back(dependency);
    }
    // The look for a queued upload of the photo and the insertion are one step under the queue lock.
    int found = -1;
    const int queued = queueUnlessLike(job.get(), [&](const KXCloudConnectControllerJob& other) {
        if (!other.matches(kind, guid))
            return false;
        found = other.id();
        return true;
    });
    if (found > 0) {
        id = reuseGivesId ? found : -1;
        return kKXNoError;
    }
    if (queued <= 0)
        return KX_LOGGED(queued < 0 ? kKXErrFailed : queued);
    id = queued;
    return kKXNoError;
}

int KXCloudConnectController::queueStorePreview(const QString& guid, bool fullUpload, int priority,
                                                const std::vector<int>& dependencies, int& id)
{
    return queueFileJob(kStorePreview, guid, kPreview, fullUpload, priority, dependencies, false, id);
}

int KXCloudConnectController::queueStoreOriginalPreview(const QString& guid, int priority,
                                                        const std::vector<int>& dependencies, int& id)
{
    return queueFileJob(kStorePreview, guid, kOriginalPreview, false, priority, dependencies, false, id);
}

int KXCloudConnectController::queueStoreEditableProxy(const QString& guid, int priority,
                                                      const std::vector<int>& dependencies, int& id)
{
    return queueFileJob(kStoreEditableProxy, guid, kEditablePreview, false, priority, dependencies, false, id);
}

int KXCloudConnectController::queueStoreOriginal(const QString& guid, int priority,
                                                 const std::vector<int>& dependencies, int& id)
{
    return queueFileJob(kStoreOriginal, guid, kOriginal, false, priority, dependencies, true, id);
}

int KXCloudConnectController::queueStorePreview(const QString& guid, const std::vector<int>& dependencies)
{
    int id = -1;
    const int result = queueStorePreview(guid, true, kPriorityDefault, dependencies, id);
    return result == kKXNoError ? id : result;
}

int KXCloudConnectController::queueStoreOriginal(const QString& guid, const std::vector<int>& dependencies)
{
    int id = -1;
    const int result = queueStoreOriginal(guid, kPriorityDefault, dependencies, id);
    return result == kKXNoError ? id : result;
}

int KXCloudConnectController::queueStoreOriginalPreview(const QString& guid, int priority)
{
    int id = -1;
    const int result = queueStoreOriginalPreview(guid, priority, {}, id);
    return result == kKXNoError ? id : result;
}

int KXCloudConnectController::queueStoreEditableProxy(const QString& guid, int priority)
{
    int id = -1;
    const int result = queueStoreEditableProxy(guid, priority, {}, id);
    return result == kKXNoError ? id : result;
}
