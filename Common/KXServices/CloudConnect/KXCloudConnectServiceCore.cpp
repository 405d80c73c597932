#include "Common/KXServices/CloudConnect/KXCloudConnectServiceCore.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"

bool KXCloudConnectServiceCore::isVolumeOnline(const KXQtPath&)
{
    return true;
}

int KXCloudConnectServiceCore::registerItem(KXExploreBaseItem*& item, bool& registered, bool lock)
{
    registered = false;
    KXCloudConnectModel* model = mFacade->model();
    KX_REQUIRE(model, kKXErrNotReady);
    return model->registerItem(item, registered, lock);
}

int KXCloudConnectServiceCore::makePath(const KXExploreKey& key, KXQtPath& path)
{
    if (const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef())
        return catalog->makePhotoPath(key, 0, path);
    return kKXNoError;
}

bool KXCloudConnectServiceCore::isLocal(const QString& guid)
{
    const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    bool local = false;
    return catalog && catalog->isLocal(guid, local) == kKXNoError && local;
}

KXExploreObjectCache* KXCloudConnectServiceCore::getCache()
{
    KXCloudConnectModel* model = mFacade->model();
    return model ? model->cache() : nullptr;
}

int KXCloudConnectServiceCore::keyForGuid(const QString& guid, KXExploreKey& key)
{
    const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    return catalog ? catalog->keyForGuid(guid, key) : kKXNoError;
}
