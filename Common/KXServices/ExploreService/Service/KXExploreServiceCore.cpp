/*
 * Passes catalog queries on to the service behind mService. Calls that need the model hold the
 * service's shared lock while they fetch and use it, and handle its absence; the rest forward
 * directly.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreServiceCore.h"

#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"

bool KXExploreServiceCore::isVolumeOnline(const KXQtPath& path)
{
    return mService->isVolumeOnline(path);
}

int KXExploreServiceCore::registerItem(KXExploreBaseItem*& item, bool& registered, bool lock)
{
    // Cleared before the model check, so the caller reads false even when no model exists.
    registered = false;
    const KXExploreService::SharedLock shared(mService);
    // Tools handed to a host may outlive the catalog that they were made over.
    KXExploreModel* model = mService->model();
    KX_REQUIRE(model, kKXErrNoCatalogModel);
    return model->registerItem(item, registered, lock);
}

int KXExploreServiceCore::makePath(const KXExploreKey& key, KXQtPath& path)
{
    return mService->makePhotoPath(key, 0, path);
}

bool KXExploreServiceCore::isLocal(const QString& guid)
{
    bool local = false;
    // A failed lookup also gives false, so callers can't tell an error from an item that isn't
    // local.
    return mService->isLocal(guid, local) == kKXNoError && local;
}

KXExploreObjectCache* KXExploreServiceCore::getCache()
{
    const KXExploreService::SharedLock shared(mService);
    KXExploreModel* model = mService->model();
    // Null means no model; the lock covers this lookup, not the caller's later use of the cache.
    return model ? model->cache() : nullptr;
}

int KXExploreServiceCore::keyForGuid(const QString& guid, KXExploreKey& key)
{
    return mService->keyForGuid(guid, key);
}
