/*
 * Forwards the questions of the filters to a core that it keeps a reference to and that
 * `setService` can replace. Each method checks for the core first and picks an answer of its own
 * when there is none: false, null, an error status or an untouched argument.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForFilterImpl.h"

#include "Common/Utilities/KXQtPath.h"

KXExploreToolsForFilterImpl::KXExploreToolsForFilterImpl(IKXExploreCore* core, bool lockOnRegister)
    : mCore(KXRetain(core))
    , mLockOnRegister(lockOnRegister)
{
}

void KXExploreToolsForFilterImpl::setService(IKXExploreCore* core)
{
    // The new reference is taken before the old one goes, so handing in the current core keeps it alive.
    auto retained = KXRetain(core);
    mCore.reset();
    mCore = std::move(retained);
}

bool KXExploreToolsForFilterImpl::isVolumeOnline(const KXQtPath& path)
{
    return mCore && mCore->isVolumeOnline(path);
}

int KXExploreToolsForFilterImpl::registerItem(KXExploreBaseItem*& item, bool& registered)
{
    KX_REQUIRE(mCore, kKXErrNoObject);
    return mCore->registerItem(item, registered, mLockOnRegister);
}

void KXExploreToolsForFilterImpl::makePath(const KXExploreKey& key, KXQtPath& path)
{
    // Without a core `path` stays as the caller passed it, and nothing reports that.
    if (mCore)
        mCore->makePath(key, path);
}

bool KXExploreToolsForFilterImpl::isLocal(const QString& guid)
{
    return mCore && mCore->isLocal(guid);
}

int KXExploreToolsForFilterImpl::keyForGuid(const QString& guid, KXExploreKey& key)
{
    KX_REQUIRE(mCore, kKXErrNoObject);
    return mCore->keyForGuid(guid, key);
}

int KXExploreToolsForFilterImpl::getNDESettings(const QString&, int&)
{
    return kKXErrNotImplemented;
}

KXExploreObjectCache* KXExploreToolsForFilterImpl::getCache()
{
    // A raw pointer from the core, with no reference taken here: don't keep it beyond a
    // `setService`.
    return mCore ? mCore->getCache() : nullptr;
}
