#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceWatcherImplFilePolled.h"

#include "Platform/Core/KXErrors.h"

KXExploreDataSourceWatcherImplFilePolled::WatchPathPolledControlParams::WatchPathPolledControlParams(
    IKXExploreWatchPathClient* client)
    : mClient(KXSharedPtrCpp<IKXExploreWatchPathClient>::retain(client))
{
}

KXExploreDataSourceWatcherImplFilePolled::KXExploreDataSourceWatcherImplFilePolled(
    IKXExploreWatcherPrivate* watcher, KXExploreDataSourceController* dataSourceController,
    IKXExploreDataSourceResultClient* resultClient, bool recursive)
    : mWatcher(watcher)
    , mDataSourceController(dataSourceController)
    , mResultClient(resultClient)
    , mRecursive(recursive)
{
}

KXExploreDataSourceWatcherImplFilePolled::~KXExploreDataSourceWatcherImplFilePolled() = default;

void KXExploreDataSourceWatcherImplFilePolled::noMoreResults(const long&, const KXExploreDSJobState&,
                                                             KXExploreDataSourceParams*)
{
}

int KXExploreDataSourceWatcherImplFilePolled::watchPath(IKXExploreWatchPathClient*, bool)
{
    return KX_NOT_BUILT("the polled folder watcher");
}

int KXExploreDataSourceWatcherImplFilePolled::unwatchPath(IKXExploreWatchPathClient*)
{
    return KX_NOT_BUILT("the polled folder watcher");
}

bool KXExploreDataSourceWatcherImplFilePolled::resumeWatchingPath(IKXExploreWatchPathClient*, bool)
{
    return true;
}

bool KXExploreDataSourceWatcherImplFilePolled::handlesClient(IKXExploreWatchPathClient* client)
{
    return client && client->params().mPolled && client->params().mRecursive == mRecursive;
}

int KXExploreDataSourceWatcherImplFilePolled::scanImmediate(IKXExploreWatchPathClient*)
{
    return KX_NOT_BUILT("the polled folder watcher");
}

void KXExploreDataSourceWatcherImplFilePolled::shutdown() {}

void KXExploreDataSourceWatcherImplFilePolled::setScannedProgressSource(KXExploreCatalogProgress*) {}

void KXExploreDataSourceWatcherImplFilePolled::run() {}

void KXExploreDataSourceWatcherImplFilePolled::beginScanOfPath(IKXExploreWatchPathClient*, const std::vector<KXQtPath>&)
{
}

void KXExploreDataSourceWatcherImplFilePolled::scheduleScanOfPathSlot(IKXExploreWatchPathClient*) {}

void KXExploreDataSourceWatcherImplFilePolled::processScheduledScans() {}

bool KXExploreDataSourceWatcherImplFilePolled::isScanDue(IKXExploreWatchPathClient*, int64_t)
{
    return false;
}

void KXExploreDataSourceWatcherImplFilePolled::unwatchAll() {}

KXExploreDataSourceWatcherImplFilePolled::WatchPathPolledControlParams*
KXExploreDataSourceWatcherImplFilePolled::findRegistrationNoLock(IKXExploreWatchPathClient*)
{
    return nullptr;
}

void KXExploreDataSourceWatcherImplFilePolled::wake()
{
    std::lock_guard lock(mWakeLock);
    mWoken = mWatcher && mDataSourceController && mResultClient && !mProgress;
}
