/*
 * Creates the controller's upload, deletion and sync jobs and looks up those still queued. The
 * photo file uploads all run through queueUpload, which takes the job and file kind from a table,
 * and queueFileJob, which makes a new job only if none is queued for that kind and photo. Jobs are
 * configured first and then handed to enqueue with the IDs they must wait for. The lookups read
 * mQueued under mQueueMutex.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectDeleteJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSyncJobs.h"
#include "Platform/Core/KXErrors.h"

// Gives 0 for job kinds that move no photo file. A preview job maps to the ordinary preview, not
// to the original's.
int KXCloudConnectController::defaultFileKind(KXCloudConnectJobType kind)
{
    switch (kind) {
    case kStorePreview: return kPreview;
    case kStoreEditableProxy: return kEditablePreview;
    case kStoreOriginal: return kOriginal;
    default: return 0;
    }
}

// A result of kKXNoError does not promise an ID. If job 42 is already queued for the photo, the
// call succeeds with id 42 when reuseGivesId is set and with -1 when it is not. The queued job
// keeps its own priority, dependencies and upload mode; the arguments given here are not applied
// to it.
int KXCloudConnectController::queueFileJob(KXCloudConnectJobType kind, const QString& guid, int fileKind,
                                           bool fullUpload, int priority, const std::vector<int>& dependencies,
                                           bool reuseGivesId, int& id)
{
    id = -1;
    if (int queued = -1; findQueuedJob(kind, guid, queued)) {
        if (reuseGivesId)
            id = queued;
        return kKXNoError;
    }
    KXSharedPtrCpp<KXCloudConnectStoreFileJob> file;
    KX_TRY(createJobOf(kind, file));
    file->setFile(guid, fileKind, fullUpload);
    file->setPriority(priority);
    return enqueue(file.get(), dependencies, id);
}

namespace {

/// The uploads of a photo's files, each a job kind with the file kind it moves. A queued upload of the photo serves
/// instead of a new one; only the original's gives its ID, the others -1.
struct UploadKind {
    KXCloudConnectJobType kind;
    int fileKind;
    bool reuseGivesId;
};

// The values index kUploads, so both must keep the same order.
enum Upload { kUploadPreview, kUploadOriginalPreview, kUploadEditableProxy, kUploadOriginal };

constexpr UploadKind kUploads[] = {
    {KXCloudConnectJobKinds::kStorePreview, KXCloudConnectJobKinds::kPreview, false},
    {KXCloudConnectJobKinds::kStorePreview, KXCloudConnectJobKinds::kOriginalPreview, false},
    {KXCloudConnectJobKinds::kStoreEditableProxy, KXCloudConnectJobKinds::kEditablePreview, false},
    {KXCloudConnectJobKinds::kStoreOriginal, KXCloudConnectJobKinds::kOriginal, true},
};

} // namespace

// The value of which must be one of the Upload constants, as it is used directly as an index.
int KXCloudConnectController::queueUpload(int which, const QString& guid, bool fullUpload, int priority,
                                          const std::vector<int>& dependencies, int& id)
{
    const UploadKind& upload = kUploads[which];
    return queueFileJob(upload.kind, guid, upload.fileKind, fullUpload, priority, dependencies, upload.reuseGivesId,
                        id);
}

int KXCloudConnectController::queueStorePreview(const QString& guid, bool fullUpload, int priority,
                                                const std::vector<int>& dependencies, int& id)
{
    return queueUpload(kUploadPreview, guid, fullUpload, priority, dependencies, id);
}

int KXCloudConnectController::queueStoreOriginalPreview(const QString& guid, int priority,
                                                        const std::vector<int>& dependencies, int& id)
{
    return queueUpload(kUploadOriginalPreview, guid, false, priority, dependencies, id);
}

int KXCloudConnectController::queueStoreEditableProxy(const QString& guid, int priority,
                                                      const std::vector<int>& dependencies, int& id)
{
    return queueUpload(kUploadEditableProxy, guid, false, priority, dependencies, id);
}

int KXCloudConnectController::queueStoreOriginal(const QString& guid, int priority,
                                                 const std::vector<int>& dependencies, int& id)
{
    return queueUpload(kUploadOriginal, guid, false, priority, dependencies, id);
}

// Puts all the deletions into a single job; an empty list succeeds without making one.
int KXCloudConnectController::queueDeleteSettings(const std::vector<QString>& guids)
{
    if (guids.empty())
        return kKXNoError;
    KXSharedPtrCpp<KXCloudConnectDeleteSettingsJob> deletion;
    KX_TRY(createJobOf(kDeleteNDE, deletion));
    std::vector<KXCloudConnectDeleteSettingsJob::Link> links;
    for (const QString& guid : guids)
        links.emplace_back(QString(), guid.toStdString());
    deletion->setEntries(std::move(links));
    deletion->setPriority(10);
    int id = -1;
    return enqueue(deletion.get(), {}, id);
}

int KXCloudConnectController::queueDeletePresetCategory(const QString& uuid, int priority, int& id)
{
    id = -1;
    // An empty UUID names no category and is refused before any job is created.
    if (uuid.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    KXSharedPtrCpp<KXCloudConnectDeletePresetCategoryJob> deletion;
    KX_TRY(createJobOf(kDeletePresetCategory, deletion));
    deletion->setCategoryUUIDs({uuid});
    deletion->setPriority(priority);
    // An upload that runs now may have read the category before it was deleted here; sent after the deletion, it
    // would put the category back on the server. The deletion waits for it, as a preset's deletion does: an upload of
    // the category, or of presets, which send the categories they are in that the server lacks.
    std::vector<int> uploads;
    {
        const std::lock_guard lock(mQueueMutex);
        for (const auto& [running, upload] : mRunning) {
            // A category upload counts only if it matches this UUID, but any running preset upload
            // counts, whichever presets it sends. With a matching category upload 7 and a preset
            // upload 9 running, the deletion waits for both.
            if ((upload->kind() == kStorePresetCategory && upload->matches(kAny, uuid))
                || upload->kind() == kStorePreset)
                uploads.push_back(running);
        }
    }
    return enqueue(deletion.get(), uploads, id);
}

// Makes a new job on each call, without looking for a sync of the same container that is already
// queued.
int KXCloudConnectController::queueSync(const QString& containerGuid)
{
    KXSharedPtrCpp<KXCloudConnectSyncJob> job;
    KX_TRY(createJobOf(kSync, job));
    job->setContainerGuid(containerGuid);
    job->setPriority(10);
    int id = -1;
    return enqueue(job.get(), {}, id);
}

// Returns the first queued job that accept takes, or null. The caller owns a reference to the
// result and has to release it. accept runs inside the loop with mQueueMutex held, so it must not
// change the queue.
KXCloudConnectControllerJob*
KXCloudConnectController::findQueuedJobCopy(const std::function<bool(KXCloudConnectControllerJob*)>& accept)
{
    const std::lock_guard lock(mQueueMutex);
    for (KXCloudConnectControllerJob* job : mQueued) {
        // Retained while the lock is still held, so the job cannot be released between being found
        // and being returned.
        if (accept(job))
            return KXRetain(job).detach();
    }
    return nullptr;
}

KXCloudConnectControllerJob* KXCloudConnectController::findQueuedJobCopy(KXCloudConnectJobType kind,
                                                                         const QString& guid)
{
    return findQueuedJobCopy([&](KXCloudConnectControllerJob* job) { return job->matches(kind, guid); });
}

// Finds queued jobs only; the ID of a job that is no longer in mQueued gives null.
KXCloudConnectControllerJob* KXCloudConnectController::queuedJobCopy(int jobId)
{
    return findQueuedJobCopy([&](KXCloudConnectControllerJob* job) { return job->id() == jobId; });
}

qint64 KXCloudConnectController::queuedJobCount() const
{
    // The count is a snapshot and may be out of date as soon as the lock is released. Jobs in
    // mRunning are not looked at.
    const std::lock_guard lock(mQueueMutex);
    return qint64(mQueued.size());
}

// Unlike queueDeleteSettings, this names both the photo and the settings, so the job carries
// exactly one complete link.
int KXCloudConnectController::queueDeleteSettingsLink(const QString& photoGuid, const QString& settingsUuid)
{
    KXSharedPtrCpp<KXCloudConnectDeleteSettingsJob> deletion;
    KX_TRY(createJobOf(kDeleteNDE, deletion));
    deletion->setEntries({{photoGuid, settingsUuid.toStdString()}});
    deletion->setPriority(10);
    int id = -1;
    return enqueue(deletion.get(), {}, id);
}
