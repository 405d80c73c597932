/*
 * Serves the generic item operations from the cloud facade. The typed reads share one helper that
 * asks the facade for an untyped copy and narrows it to the wanted class, while the update locks
 * the item and passes it on as a batch of one.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectOperationsFacade.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Platform/Core/KXErrors.h"

template <class T>
int KXCloudConnectOperationsFacade::readAs(const KXExploreKey& key, T*& out)
{
    // Cleared first, so the caller never sees a stale pointer. An album key read as a folder
    // leaves null even when the read succeeds, so callers must test the pointer as well as the
    // code; the unwanted copy is released here because nobody else holds it.
    out = nullptr;
    KXExploreBaseItem* raw = nullptr;
    const int result = mFacade->readCopy(key, 0, raw);
    if (auto* typed = dynamic_cast<T*>(raw))
        out = typed;
    else if (raw)
        raw->Release();
    return result;
}

int KXCloudConnectOperationsFacade::readCopy(const KXExploreKey& key, KXExploreBaseItem*& item)
{
    return mFacade->readCopy(key, 0, item);
}

int KXCloudConnectOperationsFacade::readFolderCopy(const KXExploreKey& key, KXExploreFolder*& folder)
{
    return readAs(key, folder);
}

int KXCloudConnectOperationsFacade::readAlbumCopy(const KXExploreKey& key, KXExploreAlbum*& album)
{
    return readAs(key, album);
}

int KXCloudConnectOperationsFacade::readPhotoCopy(const QString& guid, bool, KXExplorePhoto*& photo)
{
    return readPhotoCopy(KXCloudConnectModel::makeGuidKey(guid), photo);
}

int KXCloudConnectOperationsFacade::readPhotoCopy(const KXExploreKey& key, KXExplorePhoto*& photo)
{
    return readAs(key, photo);
}

int KXCloudConnectOperationsFacade::update(KXExploreBaseItem* item, int flags, const QString& client)
{
    KX_REQUIRE(item, kKXErrBadParam);
    // The null check has to come before this lock, which is held until the facade returns.
    const KXExploreItemLocker lock(item);
    std::vector<KXExploreServiceChange> changes;
    return mFacade->update({item}, flags, client, changes);
}

int KXCloudConnectOperationsFacade::remove(const KXExploreKey& key, const QString&)
{
    return mFacade->remove({key}, true, false, QString(), true);
}
