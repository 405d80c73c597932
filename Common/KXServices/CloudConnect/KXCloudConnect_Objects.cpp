#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"

int KXCloudConnect::storeObjects(const std::vector<KXExploreBaseItem*>& items,
                                 const std::map<QString, std::vector<KXExploreServiceChangeHint>>& hints,
                                 bool lockItems, __KXProgress* progress)
{
    KX_REQUIRE(mCatalog && mService, kKXErrNotReady);
    std::vector<KXExploreBaseItem*> folders;
    std::vector<KXExploreBaseItem*> photos;
    std::vector<KXExploreBaseItem*> albums;
    for (KXExploreBaseItem* item : items) {
        if (!item)
            continue;
        if (item->type() == kExploreItemTypeFolder)
            folders.push_back(item);
        else if (item->type() == kExploreItemTypePhoto || item->type() == kExploreItemTypeVersion)
            photos.push_back(item);
        else if (item->type() == kExploreItemTypeAlbum)
            albums.push_back(item);
    }
    if (!folders.empty())
        KX_TRY(mService->storeFolder(folders, hints, lockItems, progress));
    if (!photos.empty())
        KX_TRY(mService->storePhoto(photos, hints, lockItems, progress));
    if (!albums.empty())
        KX_TRY(mService->storeAlbums(albums, hints, lockItems, progress));
    // The other clients read the records again on an Update.
    std::vector<KXCloudConnectChange> changes;
    for (const KXExploreBaseItem* item : items) {
        if (!item)
            continue;
        KXCloudConnectChange change;
        change.type = kCloudChangeUpdate;
        change.objectType = item->type();
        change.guid = item->guid();
        change.clientGuid = mClientGuid;
        change.timestamp = QDateTime::currentDateTimeUtc();
        if (item->type() != kExploreItemTypeFolder && !item->parentEmpty()) {
            QString parentGuid;
            mCatalog->guidForKey(item->parent(), parentGuid);
            change.changeGuid = parentGuid;
            change.changeHint = kExploreHintAddedToFolder;
        }
        changes.push_back(change);
    }
    if (changes.empty())
        return kKXNoError;
    return mService->storeChanges(changes, progress);
}
