#include "Common/KXServices/ExploreService/Service/KXExploreToolsForFilterImpl.h"

#include "Common/Utilities/KXQtPath.h"

KXExploreToolsForFilterImpl::KXExploreToolsForFilterImpl(IKXExploreCore* core, bool lockOnRegister)
    : mCore(KXRetain(core))
    , mLockOnRegister(lockOnRegister)
{
}

void KXExploreToolsForFilterImpl::setService(IKXExploreCore* core)
{
    auto retained = KXRetain(core);
    const std::lock_guard guard(mMutex);
    std::swap(mCore, retained);
}

KXSharedPtrCpp<IKXExploreCore> KXExploreToolsForFilterImpl::core() const
{
    const std::lock_guard guard(mMutex);
    return mCore;
}

bool KXExploreToolsForFilterImpl::isVolumeOnline(const KXQtPath& path)
{
    const auto held = core();
    return held && held->isVolumeOnline(path);
}

int KXExploreToolsForFilterImpl::registerItem(KXExploreBaseItem*& item, bool& registered)
{
    registered = false;
    const auto held = core();
    KX_REQUIRE(held, kKXErrNoObject);
    return held->registerItem(item, registered, mLockOnRegister);
}

void KXExploreToolsForFilterImpl::makePath(const KXExploreKey& key, KXQtPath& path)
{
    if (const auto held = core()) {
        held->makePath(key, path);
    }
}

bool KXExploreToolsForFilterImpl::isLocal(const QString& guid)
{
    const auto held = core();
    return held && held->isLocal(guid);
}

int KXExploreToolsForFilterImpl::keyForGuid(const QString& guid, KXExploreKey& key)
{
    const auto held = core();
    KX_REQUIRE(held, kKXErrNoObject);
    return held->keyForGuid(guid, key);
}

int KXExploreToolsForFilterImpl::getNDESettings(const QString&, int&)
{
    return kKXErrNotImplemented;
}

KXExploreObjectCache* KXExploreToolsForFilterImpl::getCache()
{
    const auto held = core();
    return held ? held->getCache() : nullptr;
}
