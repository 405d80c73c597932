#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/Remote/Drives/KXRemoteDriveBackblaze.h"

void KXCloudConnect::setStoreAuthExpired()
{
    // The drives made from now on authorize again; drives already handed out keep theirs until released.
    if (mConfig)
        mConfig->setStoreAuthExpired();
    const std::lock_guard lock(mStorageMutex);
    mDrive = nullptr;
}

void KXCloudConnect::setProxyCreator(ProxyCreator creator)
{
    const std::lock_guard lock(mProxyMutex);
    mProxyCreator = std::move(creator);
}

KXCloudConnect::ProxyCreator KXCloudConnect::proxyCreator() const
{
    const std::lock_guard lock(mProxyMutex);
    return mProxyCreator;
}

KXQtPhotoBuilder* KXCloudConnect::createPhotoBuilder()
{
    return mConfig ? mConfig->createPhotoBuilder() : nullptr;
}
