#include "Common/KXServices/CloudConnect/KXCloudConnectFolderWatcher.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

KXCloudConnectFolderWatcher::KXCloudConnectFolderWatcher(KXCloudConnectController* owner)
    : mOwner(owner)
{
    mParams.mNonPolled = false;
    mParams.mPolled = true;
    mParams.mPolledFrequencyInMs = kPollingIntervalSeconds * 1000;
}

int KXCloudConnectFolderWatcher::watchFolder(const KXQtPath& folder)
{
    const auto catalog = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(catalog, kKXErrNotReady);
    int id = 0;
    return logged(
        catalog->dataSourceWatcher()->watchPath(folder, this, mParams, true, "KXCloudConnectFolderWatcher", id));
}

int KXCloudConnectFolderWatcher::collectLocalPhotosInSyncAlbums(std::vector<KXExploreBaseItem*>& items)
{
    const auto catalog = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(catalog, kKXErrNotReady);
    std::vector<KXExploreAlbum*> albums;
    const int listed = catalog->getAllAlbums(albums);
    // The catalog hands back what it read before a failure too: each album is held, whatever the result.
    std::vector<KXSharedPtrCpp<KXExploreAlbum>> held;
    for (KXExploreAlbum* album : albums)
        held.push_back(KXSharedPtrCpp<KXExploreAlbum>::adopt(album));
    if (listed != kKXNoError)
        return logged(listed);
    int result = kKXNoError;
    for (KXExploreAlbum* album : albums) {
        if (album->getCloudConnect() != kKXCloudConnectStateSynced && !album->isCloudConnectObject())
            continue;
        std::vector<KXExploreKey> members;
        {
            const KXExploreItemLocker lock(album);
            album->getChildren(members);
        }
        for (const KXExploreKey& key : members) {
            bool local = false;
            result = logged(catalog->isLocal(key, local));
            if (result != kKXNoError || !local)
                continue;
            KXExploreBaseItem* item = nullptr;
            result = logged(catalog->readCopy(key, kExploreReadNoServer, item));
            if (item)
                items.push_back(item);
        }
    }
    return result;
}

int KXCloudConnectFolderWatcher::watchLocalFolders()
{
    const auto catalog = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(catalog, kKXErrNotReady);
    std::vector<KXExploreBaseItem*> items;
    const int collected = collectLocalPhotosInSyncAlbums(items);
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> held;
    for (KXExploreBaseItem* item : items)
        held.push_back(KXSharedPtrCpp<KXExploreBaseItem>::adopt(item));
    if (collected != kKXNoError)
        return logged(collected);
    int result = kKXNoError;
    for (const auto& item : held) {
        KXQtPath folder;
        if (item->type() == kExploreItemTypePhoto || item->type() == kExploreItemTypeVideo) {
            folder = item->path().pathOnly();
        } else if (item->type() == kExploreItemTypeVersion) {
            KXExploreBaseItem* raw = nullptr;
            result = logged(KXCloudConnectUtils::findOriginal(catalog.get(), item.get(), raw));
            if (const auto original = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw))
                folder = original->path().pathOnly();
        }
        if (!folder.toString().isEmpty())
            mFolders.insert(folder);
    }
    for (const KXQtPath& folder : mFolders)
        result = logged(watchFolder(folder));
    KXLogUTF8("Vyn Sync: Found %d local photos in sync albums, resulting in %d watched folders.\n", int(held.size()),
              int(mFolders.size()));
    return result;
}

void KXCloudConnectFolderWatcher::unwatchAll()
{
    const auto catalog = KXExploreService::sharedInstanceAddRef();
    if (!catalog)
        return;
    for (const KXQtPath& folder : mFolders) {
        const int status = catalog->dataSourceWatcher()->unwatchPath(folder, this);
        if (status != kKXNoError && status != kKXErrNotReady)
            logged(status);
    }
    mFolders.clear();
}
