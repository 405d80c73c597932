#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceLog.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"

int KXExploreService::setPhotoGUID(const QString& currentGuid, const QString& newGuid)
{
    return changeGuid(currentGuid, newGuid, kExploreItemTypePhoto);
}

int KXExploreService::setVersionGUID(const QString& currentGuid, const QString& newGuid)
{
    return changeGuid(currentGuid, newGuid, kExploreItemTypeVersion);
}

int KXExploreService::changeGuid(const QString& currentGuid, const QString& newGuid, ExploreItemType type)
{
    // A version's guid isn't locked by its sidecar, and its changes are traced only at a finer level.
    const bool isPhoto = type == kExploreItemTypePhoto;
    const QString operation = isPhoto ? QStringLiteral("setPhotoGUID") : QStringLiteral("setVersionGUID");
    const SharedLock lock(this);
    KX_REQUIRE(!currentGuid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(!newGuid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(model(), kKXErrNoCatalogModel);
    KXExploreServiceLog::write(
        isPhoto ? 1 : 3,
        QStringLiteral("KXExploreService[INFO]::%1(): new: %2 old: %3\n").arg(operation, newGuid, currentGuid));

    bool taken = false;
    KX_TRY(exists(newGuid, type, taken));
    KX_REQUIRE(!taken, kKXErrGuidInUse);

    // Photos and versions alike are read as photos, the cloud's included; the kind tells the two apart.
    KXExplorePhoto* raw = nullptr;
    KX_TRY(readPhotoCopy(currentGuid, true, raw));
    const auto held = KXSharedPtrCpp<KXExplorePhoto>::adopt(raw);
    KX_REQUIRE(held, kKXErrNotFound);
    KX_REQUIRE(held->type() == type, kKXErrWrongItemClass);
    KXExplorePhoto* photo = held.get();

    std::vector<KXExploreServiceChange> changes;
    bool cloudSynced = false;
    int moved = kKXNoError;
    {
        const KXExploreItemLocker locker(photo);
        if (isPhoto && photo->guidLocked())
            return kKXErrGuidLocked;
        photo->setGuid(newGuid);
        bool writeSidecar = false;
        if (const int error = updateNoLock(photo, 0, nullptr, operation, writeSidecar, changes); error != kKXNoError) {
            // The record still carries the current guid, and so must the shared object that readers see.
            photo->setGuid(currentGuid);
            photo->clearLastGuidID();
            return KX_LOGGED(error);
        }
        // Under the photo's lock, so that no reader sees the new guid without the index knowing it.
        moved = model()->setPhotoGUID(currentGuid, newGuid, photo, changes, nullptr);
        photo->clearLastGuidID();
        cloudSynced = photo->getCloudConnect() == kKXCloudConnectStateSynced;
    }
    KX_TRY(moved);

    KXExploreServiceChange change;
    change.message = kExploreChangeUpdate;
    change.hasHint = 1;
    change.itemType = kExploreItemTypePhoto;
    change.key = photo->id();
    change.guid = currentGuid;
    change.hint = kExploreHintGuidChanged;
    change.hintGuid = newGuid;
    change.cloudSynced = cloudSynced;
    changes.push_back(change);
    sendMessages(changes, false);
    return kKXNoError;
}
