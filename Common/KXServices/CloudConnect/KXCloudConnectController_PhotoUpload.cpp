/*
 * Plans the jobs that upload a photo or a version: its record, its settings, its preview and,
 * depending on policy, an editable proxy and the original file. The two entry points read the item
 * from the catalog, work out from its folder and albums which files to send, and pass it to
 * `queuePhotoUpload`. That one clears jobs the upload makes obsolete, queues the new ones so that
 * each waits for those it needs, and groups them. For a version it first calls itself for the
 * original. The IDs of the plan are added to `dependencies`, so a caller can make later jobs wait
 * for them.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/IExploreItemAddable.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Platform/Core/KXErrors.h"

#include <QScopeGuard>

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

// Used for the proxy and the original file; records, settings and previews are queued at the
// default priority.
constexpr int kPriorityFiles = 40;

/// A container that counts: it exists and is synced.
bool synced(const KXExploreBaseItem* item)
{
    return item && item->getCloudConnect() == kKXCloudConnectStateSynced;
}

} // namespace

// Builds the plan for one item. `editable` and `original` ask for files of a photo; for a version
// they are passed on to its original. Without `force`, a file that the model already has an ID for
// is not queued again. `dependencies` is added to, not cleared, so one list can collect several
// plans.
int KXCloudConnectController::queuePhotoUpload(KXExploreBaseItem* item, int objectType, bool editable, bool original,
                                               bool force, std::vector<int>& dependencies)
{
    KX_REQUIRE(item, kKXErrBadParam);
    // No merge collects a job of the plan before the plan has grouped it.
    ++mQueueHoldCount;
    // The guard lowers the count on the early returns too. It is a count and not a flag because a
    // version plans its original inside its own hold: from 0 it goes to 1, 2, back to 1 and then
    // 0, so the inner return does not end the outer hold.
    const auto release = qScopeGuard([this] { --mQueueHoldCount; });
    const QString guid = item->guid();
    KXCloudConnectModel* model = mFacade->model();
    int result = kKXNoError;
    // An item counted twice or more keeps its recorded file data.
    if (item->cloudConnectRefCount() < 2) {
        // Its stored files are recorded again by their uploads.
        if (const int error = model->removeFilePreviewData(guid); error != kKXNoError) {
            logged(error);
            // For a photo the error becomes the return value, but the plan is still made: a caller
            // can get an error together with new jobs.
            if (objectType == kExploreItemTypePhoto)
                result = error;
        }
    }
    // Deletions still queued for this item go first, as they would otherwise remove what this plan
    // is about to upload.
    int deleted = 0;
    for (const KXCloudConnectJobType kind : {kDeleteObjects, kDeletePreview, kDeletePreviewData}) {
        int count = 0;
        logged(deleteJobs(QStringList {guid}, kind, count));
        deleted += count;
    }
    // An ID that stays empty, also after a failed read, counts as not stored, so in doubt the file
    // is uploaded again.
    const auto stored = [&](int kind) {
        KXCloudConnectPreviewData data;
        logged(model->getPreviewData(guid, kind, data));
        return !data.id.isEmpty();
    };
    std::set<int> group;
    if (objectType == kExploreItemTypePhoto) {
        // The record first, with the BlurHash of the photo: a queued record job of the photo serves instead.
        std::vector<int> record;
        queueStoreObjects(std::vector<QString> {guid}, {}, false, true, kPriorityDefault, record);
        int settings = -1;
        queueStoreSettings(guid, kPriorityDefault, record, settings);
        dependencies.push_back(settings);
        group.insert(settings);
        // The record's IDs go to the front, before whatever the caller's list held. With an empty
        // list, record 5, settings 6 and preview 7 give 5, 6, 7.
        dependencies.insert(dependencies.begin(), record.begin(), record.end());
        if (!record.empty())
            group.insert(record.front());
        int id = -1;
        if (force || !stored(kOriginalPreview)) {
            queueStorePreview(guid, true, kPriorityDefault, record, id);
            group.insert(id);
            dependencies.push_back(id);
        }
        if (editable && (force || !stored(kEditablePreview))) {
            queueStoreEditableProxy(guid, kPriorityFiles, record, id);
            group.insert(id);
            dependencies.push_back(id);
        }
        if (original && (force || !stored(kOriginal))) {
            queueStoreOriginal(guid, kPriorityFiles, record, id);
            group.insert(id);
            dependencies.push_back(id);
        }
    } else if (objectType == kExploreItemTypeVersion) {
        KXExploreBaseItem* raw = nullptr;
        if (const int error = KXCloudConnectUtils::versionOriginalCopy(mCatalog, item, raw); error != kKXNoError)
            return logged(error);
        // No original is a valid answer: the version is then planned alone, with nothing to wait
        // for.
        const auto source = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        std::vector<int> originalJobs;
        if (source) {
            // An original that was not synced is marked before its plan is made, and the raised
            // count is what the nested call tests: from 0 it becomes 1 and the recorded file data
            // is cleared, from 1 it becomes 2 and the data is kept.
            if (source->getCloudConnect() != kKXCloudConnectStateSynced) {
                source->setGuidLocked(true);
                source->setCloudConnect(kKXCloudConnectStateSynced);
                source->setCloudConnectClientGuid(mFacade->clientGUID());
                source->incrementCloudConnectRefCount();
                logged(mCatalog->update(source.get(), 0, KXCloudConnect::kContext));
            }
            if (const int error
                = queuePhotoUpload(source.get(), kExploreItemTypePhoto, editable, original, force, originalJobs);
                error != kKXNoError)
                return logged(error);
        }
        // The version's record waits for every job of its original's plan.
        std::vector<int> record;
        queueStoreObjects(std::vector<QString> {guid}, originalJobs, false, true, kPriorityDefault, record);
        // From here the list holds the original's jobs and the version's record, and both settings
        // and preview wait for all of them. With 5, 6 and 7 for the original and 8, 9 and 10 for
        // record, settings and preview, `dependencies` gains 9, 5, 6, 7, 8, 10.
        originalJobs.insert(originalJobs.end(), record.begin(), record.end());
        int settings = -1;
        queueStoreSettings(guid, kPriorityDefault, originalJobs, settings);
        dependencies.push_back(settings);
        group.insert(settings);
        for (const int id : originalJobs) {
            dependencies.push_back(id);
            group.insert(id);
        }
        if (force || !stored(kOriginalPreview)) {
            int id = -1;
            queueStorePreview(guid, true, kPriorityDefault, originalJobs, id);
            group.insert(id);
            dependencies.push_back(id);
        }
    }
    if (deleted > 0)
        KXQtLog::log(1, mLog, "Vyn Sync: Deleted ", deleted, " jobs before uploading photo ", guid, ".\n");
    // The group's text is made only when the log takes its level.
    if (const KXQtLog::LogParams& log = mLog; log.filter(1, log)) {
        QString line = QString("Vyn Sync: Job group for %1 ").arg(guid);
        for (const int id : group)
            line += QString("%1, ").arg(id);
        KXQtLog::log(1, log, line, "\n");
    }
    // Done while the hold is still in place. A version's group includes its original's jobs, which
    // the nested call has already grouped among themselves.
    groupJobs(group);
    return result;
}

// Plans an upload for a photo that belongs to a container. Both flags start as false, so without a
// synced folder or album that says otherwise just the record, settings and preview are sent. The
// folder's policy counts only if the container itself is synced.
int KXCloudConnectController::queuePhotoUploadForContainer(const QString& photoGuid, int objectType,
                                                           const QString& containerGuid, std::vector<int>& dependencies)
{
    KX_REQUIRE(mCatalog, kKXErrNotReady);
    KXExploreBaseItem* raw = nullptr;
    if (const int error = mCatalog->readCopy(photoGuid, kExploreReadNoServer, raw); error != kKXNoError)
        return logged(error);
    const auto photo = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    if (!photo)
        return KX_LOGGED(kKXErrNotFound);
    // The old pointer now belongs to `photo`. Left in place, a read that sets nothing would have
    // it adopted and released twice.
    raw = nullptr;
    if (const int error = mCatalog->readCopy(containerGuid, kExploreReadNoServer, raw); error != kKXNoError)
        return logged(error);
    const auto container = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    bool editable = false;
    bool original = false;
    // Policies add up in order, except that the original-only one takes the proxy back. Folder
    // "proxy" and then album "original" give the original alone; a further album with "proxy"
    // gives both.
    const auto apply = [&](int policy) {
        switch (policy) {
        case kKXCloudConnectPolicyProxy: editable = true; break;
        case kKXCloudConnectPolicyProxyAndOriginal:
            editable = true;
            original = true;
            break;
        case kKXCloudConnectPolicyOriginal:
            original = true;
            editable = false;
            break;
        default: break;
        }
    };
    // A photo in no folder of this catalog, such as another client's, takes its flags from its albums alone.
    if (synced(container) && !photo->parentEmpty()) {
        raw = nullptr;
        if (const int error = mCatalog->readCopy(photo->parent(), kExploreReadNoServer, raw); error != kKXNoError)
            return logged(error);
        const auto folder = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (synced(folder))
            apply(folder->getCloudConnectPolicy());
    }
    if (mCatalog->isPhotoAnalog(photo.get()) || mCatalog->isVideoAnalog(photo->id())) {
        QStringList albums;
        if (const auto* addable = dynamic_cast<const IExploreItemAddable*>(photo.get())) {
            // Held just while the list is copied, so the catalog reads below run without the
            // item's lock.
            const KXExploreItemLocker lock(photo.get());
            albums = addable->albumGuidMembership();
        }
        // Every album is read: a later album's policy overrides what an earlier one set.
        for (const QString& albumGuid : albums) {
            raw = nullptr;
            if (const int error = mCatalog->readCopy(albumGuid, kExploreReadNoServer, raw); error != kKXNoError)
                return logged(error);
            const auto album = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
            if (synced(album))
                apply(album->getCloudConnectPolicy());
        }
    }
    // Without force, so files already recorded as stored are left alone.
    return logged(queuePhotoUpload(photo.get(), objectType, editable, original, false, dependencies));
}

// Plans an upload for a photo without a given container. Here the proxy is sent by default, and a
// synced folder that asks for both files settles the matter without reading the albums.
int KXCloudConnectController::queuePhotoUploadByGuid(const QString& photoGuid, int objectType, bool force,
                                                     std::vector<int>& dependencies)
{
    KX_REQUIRE(mCatalog, kKXErrNotReady);
    KXExploreBaseItem* raw = nullptr;
    if (const int error = mCatalog->readCopy(photoGuid, kExploreReadNoServer, raw); error != kKXNoError)
        return logged(error);
    const auto photo = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    if (!photo)
        return KX_LOGGED(kKXErrNotFound);
    KXSharedPtrCpp<KXExploreBaseItem> folder;
    // A photo in no folder of this catalog has no folder's policy to read.
    if (!photo->parentEmpty()) {
        raw = nullptr;
        if (const int error = mCatalog->readCopy(photo->parent(), kExploreReadNoServer, raw); error != kKXNoError)
            return logged(error);
        folder = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    }
    bool editable = true;
    bool original = false;
    // `folder` is null for a photo without a parent; `synced` answers false for that, so the
    // policy is not read.
    if (synced(folder.get()) && folder->getCloudConnectPolicy() == kKXCloudConnectPolicyProxyAndOriginal) {
        original = true;
    } else {
        std::vector<KXExploreKey> albums;
        {
            const KXExploreItemLocker lock(photo.get());
            photo->albumMembership(albums);
        }
        for (const KXExploreKey& key : albums) {
            raw = nullptr;
            if (const int error = mCatalog->readCopy(key, kExploreReadNoServer, raw); error != kKXNoError)
                return logged(error);
            const auto album = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
            if (!synced(album.get()))
                continue;
            // Nothing can add to both files, so the search ends here. An album with the plain
            // proxy policy changes nothing and the next one is read.
            if (album->getCloudConnectPolicy() == kKXCloudConnectPolicyProxyAndOriginal) {
                original = true;
                break;
            }
            if (album->getCloudConnectPolicy() == kKXCloudConnectPolicyOriginal) {
                editable = false;
                break;
            }
        }
    }
    return logged(queuePhotoUpload(photo.get(), objectType, editable, original, force, dependencies));
}
