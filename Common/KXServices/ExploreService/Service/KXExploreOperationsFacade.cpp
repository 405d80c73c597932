/*
 * Passes catalog reads, writes and removals straight on to the service and returns its status
 * codes.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreOperationsFacade.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Platform/Core/KXErrors.h"

int KXExploreOperationsFacade::readCopy(const KXExploreKey& key, KXExploreBaseItem*& item)
{
    // The caller owns the reference that comes back in `item` and has to adopt or release it. The
    // read is fixed to `kExploreReadNoServer`, as it is for albums; only the photo read by guid
    // lets the caller choose, through `allowCloud`.
    return mService->readCopy(key, kExploreReadNoServer, item);
}

int KXExploreOperationsFacade::readFolderCopy(const KXExploreKey& key, KXExploreFolder*& folder)
{
    return mService->readFolderCopy(key, folder);
}

int KXExploreOperationsFacade::readAlbumCopy(const KXExploreKey& key, KXExploreAlbum*& album)
{
    return mService->readAlbumCopy(key, kExploreReadNoServer, album);
}

int KXExploreOperationsFacade::readPhotoCopy(const QString& guid, bool allowCloud, KXExplorePhoto*& photo)
{
    return mService->readPhotoCopy(guid, allowCloud, photo);
}

int KXExploreOperationsFacade::readPhotoCopy(const KXExploreKey& key, KXExplorePhoto*& photo)
{
    return mService->readPhotoCopy(key, photo);
}

int KXExploreOperationsFacade::update(KXExploreBaseItem* item, int flags, const QString& client)
{
    // A null item ends here with `kKXErrBadParam` and never reaches the service. A failed write is
    // logged and its code still returned.
    KX_REQUIRE(item, kKXErrBadParam);
    return KX_LOGGED(mService->update(item, flags, nullptr, client));
}

int KXExploreOperationsFacade::remove(const KXExploreKey& key, const QString& client)
{
    return mService->remove(key, client, false, nullptr);
}
