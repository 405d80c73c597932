#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Platform/Core/KXErrors.h"

int KXCloudConnect::storeObjects(const std::vector<KXExploreBaseItem*>& items,
                                 const std::map<QString, std::vector<KXExploreServiceChangeHint>>& hints,
                                 bool lockItems, __KXProgress* progress)
{
    // The controller goes with the stop: no upload reaches the server after it.
    KX_REQUIRE(mService && mController, kKXErrNotReady);
    // An item that the caller gave no hints for is uploaded with its own.
    std::map<QString, std::vector<KXExploreServiceChangeHint>> allHints = hints;
    for (KXExploreBaseItem* item : items) {
        if (item && !allHints.contains(item->guid())) {
            std::vector<KXExploreServiceChangeHint> own;
            item->getChangeHints(own);
            allHints.emplace(item->guid(), std::move(own));
        }
    }
    // Groups go up in ascending type: folders, photos, albums, then versions.
    std::map<int, std::vector<KXExploreBaseItem*>> groups;
    for (KXExploreBaseItem* item : items) {
        if (item)
            groups[item->type()].push_back(item);
    }
    for (const auto& [type, group] : groups) {
        int error = kKXNoError;
        switch (type) {
        case kExploreItemTypeFolder: error = mService->storeFolder(group, allHints, lockItems, progress); break;
        case kExploreItemTypeAlbum: error = mService->storeAlbums(group, allHints, lockItems, progress); break;
        case kExploreItemTypePhoto:
        case kExploreItemTypeVersion: error = mService->storePhoto(group, allHints, lockItems, progress); break;
        default: continue;
        }
        if (error != kKXNoError)
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
    }
    return kKXNoError;
}
