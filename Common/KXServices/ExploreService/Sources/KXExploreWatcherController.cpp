#include "Common/KXServices/ExploreService/Sources/KXExploreWatcherController.h"

#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceWatcherImplFileNonPolled.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceWatcherImplFilePolled.h"
#include "Platform/Core/KXErrors.h"

IKXExploreWatchPathClient::IKXExploreWatchPathClient(const t_KXWatchedPathParams& params,
                                                     IKXExploreDSWatcherObserver* observer, const KXQtPath& path,
                                                     const QString& name, int32_t id)
    : mParams(params)
    , mObserver(observer)
    , mPath(path)
    , mName(name)
    , mId(id)
{
    if (mObserver)
        mObserver->AddRef();
}

IKXExploreWatchPathClient::~IKXExploreWatchPathClient()
{
    if (mObserver)
        mObserver->Release();
}

KXQtPath IKXExploreWatchPathClient::path() const
{
    std::lock_guard lock(mPathLock);
    return mPath;
}

void IKXExploreWatchPathClient::setPath(const KXQtPath& path)
{
    std::lock_guard lock(mPathLock);
    mPath = path;
}

int32_t IKXExploreWatchPathClient::removePause()
{
    int32_t count = mPauseCount.load();
    while (!mPauseCount.compare_exchange_weak(count, count > 1 ? count - 1 : 0)) {}
    return count > 1 ? count - 1 : 0;
}

bool IKXExploreWatchPathClient::watches(const KXQtPath& path) const
{
    if (path.isEmpty())
        return false;
    const KXQtPath own = this->path();
    return path == own || (mParams.mRecursive && path.startsWith(own));
}

KXExploreWatcherController::KXExploreWatcherController(KXExploreDataSourceController* dataSourceController)
    : mDataSourceController(dataSourceController)
{
}

KXExploreWatcherController::~KXExploreWatcherController() = default;

int KXExploreWatcherController::watchPath(const KXQtPath&, IKXExploreDSWatcherObserver*, const t_KXWatchedPathParams&,
                                          bool, const QString&, int& clientID)
{
    clientID = 0;
    return KX_NOT_BUILT("the folder watcher");
}

int KXExploreWatcherController::unwatchPath(const KXQtPath&, IKXExploreDSWatcherObserver*)
{
    return KX_NOT_BUILT("the folder watcher");
}

int KXExploreWatcherController::unwatchPathAll(const KXQtPath&)
{
    return KX_NOT_BUILT("the folder watcher");
}

void KXExploreWatcherController::getWatchedPaths(std::vector<KXQtPath>&) const {}

int KXExploreWatcherController::cancelJobsForPath(const KXQtPath&, bool, bool)
{
    return KX_NOT_BUILT("the folder watcher");
}

int KXExploreWatcherController::pauseObserver(IKXExploreDSWatcherObserver*)
{
    return KX_NOT_BUILT("the folder watcher");
}

int KXExploreWatcherController::resumeObserver(IKXExploreDSWatcherObserver*)
{
    return KX_NOT_BUILT("the folder watcher");
}

void KXExploreWatcherController::pauseWatchingPath(const KXQtPath&, bool)
{
    KX_NOT_BUILT("the folder watcher");
}

void KXExploreWatcherController::resumeWatchingPath(const KXQtPath&, bool)
{
    KX_NOT_BUILT("the folder watcher");
}

void KXExploreWatcherController::pauseAll()
{
    KX_NOT_BUILT("the folder watcher");
}

void KXExploreWatcherController::resumeAll(bool)
{
    KX_NOT_BUILT("the folder watcher");
}

void KXExploreWatcherController::renameWatchers(const KXQtPath&, const KXQtPath&)
{
    KX_NOT_BUILT("the folder watcher");
}

void KXExploreWatcherController::dump() {}

int KXExploreWatcherController::scanImmediate(const KXQtPath&)
{
    return KX_NOT_BUILT("the folder watcher");
}

void KXExploreWatcherController::notifyStart(KXExploreDataSourceParams*, KXExploreDataSourceResultContext&) {}

void KXExploreWatcherController::peekResults(KXExploreDataSourceResults*, KXExploreDataSourceParams*,
                                             KXExploreDataSourceResultContext&)
{
}

void KXExploreWatcherController::newResultsAvailable(KXExploreDataSourceParams*, IKXExploreToolsForResultClient*,
                                                     KXExploreDataSourceResults*, const std::function<int()>&,
                                                     KXExploreDataSourceResultContext&)
{
    KX_NOT_BUILT("the folder watcher");
}

void KXExploreWatcherController::noMoreResults(const long&, const KXExploreDSJobState&, KXExploreDataSourceParams*) {}

int KXExploreWatcherController::getClients(const KXQtPath&, KXWatchPathClientList&)
{
    return KX_NOT_BUILT("the folder watcher");
}

bool KXExploreWatcherController::isPaused(const KXQtPath&)
{
    return false;
}

void KXExploreWatcherController::fakeDirectoryChangedSignal(const KXQtPath&)
{
    KX_NOT_BUILT("the folder watcher");
}

void KXExploreWatcherController::setScannedProgressSource(KXExploreCatalogProgress*)
{
    KX_NOT_BUILT("the folder watcher");
}

void KXExploreWatcherController::shutdown()
{
    mShuttingDown = 1;
}

void KXExploreWatcherController::shutdownSlot()
{
    mShuttingDown = 1;
}

int KXExploreWatcherController::getClientsNoLock(const KXQtPath&, KXWatchPathClientList&)
{
    return KX_NOT_BUILT("the folder watcher");
}

int KXExploreWatcherController::countClientsWatchingPath(const KXQtPath&, DataSourceWatcherImplAbstract*)
{
    return 0;
}

void KXExploreWatcherController::createWatcherImpls() {}

bool KXExploreWatcherController::doesObserverExist(IKXExploreDSWatcherObserver*)
{
    return false;
}

void KXExploreWatcherController::getObserversWhoCareCopy(KXExploreDataSourceParams*, KXWatchPathClientList&) {}

void KXExploreWatcherController::getWatcherImpls(IKXExploreWatchPathClient*,
                                                 std::vector<DataSourceWatcherImplAbstract*>&)
{
}

bool KXExploreWatcherController::isThisPathWatched(IKXExploreWatchPathClient* client, const KXQtPath& path)
{
    return client && client->watches(path);
}

int KXExploreWatcherController::unwatchAPathAll(const KXQtPath&)
{
    return KX_NOT_BUILT("the folder watcher");
}

int KXExploreWatcherController::unwatchAPathAllNoLock(const KXQtPath&)
{
    return KX_NOT_BUILT("the folder watcher");
}

void KXExploreWatcherController::waitForShutdown() {}

KXExploreDSPathResultList KXExploreWatcherController::filterFor(IKXExploreWatchPathClient*, KXExploreDataSourceResults*)
{
    return {};
}
