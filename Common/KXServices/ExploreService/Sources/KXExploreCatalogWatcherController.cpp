/*
 * Sets up the catalog watcher's proxy and its in-memory folder model, and gives out snapshots of
 * the roots and of the pending work. Roots, folder work, removals and updates have a lock each,
 * and an accessor takes just its own, so two answers read one after the other may describe
 * different moments. The operations that start, scan, pause or change catalogs touch no state here
 * and return what `KX_NOT_BUILT` yields.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreCatalogWatcherController.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalog.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreWFCModelMemoryImpl.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreWatcherProxy.h"
#include "Platform/Core/KXErrors.h"

const QString KXExploreCatalogWatcherController::kClientName = QStringLiteral("ES.catalog");

// The cataloger is retained for the life of the controller. The preview bridge parameter is
// unnamed, so a bridge passed here is ignored.
KXExploreCatalogWatcherController::KXExploreCatalogWatcherController(KXExploreService* service, IExplorePreviewBridge*,
                                                                     KXExploreCatalog* cataloger,
                                                                     KXExploreWatcherController* watcherController)
    : mService(service)
    , mCataloger(KXSharedPtrCpp<KXExploreCatalog>::retain(cataloger))
    , mWatcherController(watcherController)
{
    // `adopt` takes over the new object's own reference, where `retain` above adds one to an
    // object that someone else holds. The proxy gets `this` before the folder model below exists.
    mProxy = KXSharedPtrCpp<KXExploreWatcherProxy>::adopt(new KXExploreWatcherProxy(this));
    mFolderModel = std::make_unique<KXExploreWFCModelMemoryImpl>();
    mLogParams.name = QStringLiteral("KXExploreCatalogWatcherController");
    setObjectName(QStringLiteral("KXExploreCatalogWatcherController"));
}

// Defaulted here, where the headers of the proxy and the folder model are included, so that the
// members are destroyed with complete types.
KXExploreCatalogWatcherController::~KXExploreCatalogWatcherController() = default;

int KXExploreCatalogWatcherController::startWatchingCatalogFolders()
{
    return KX_NOT_BUILT("the catalog watcher");
}

int KXExploreCatalogWatcherController::addCatalog(const KXExploreKey&, bool)
{
    return KX_NOT_BUILT("the catalog watcher");
}

int KXExploreCatalogWatcherController::removeCatalog(const KXExploreKey&)
{
    return KX_NOT_BUILT("the catalog watcher");
}

int KXExploreCatalogWatcherController::scanCatalog(const KXExploreKey&)
{
    return KX_NOT_BUILT("the catalog watcher");
}

int KXExploreCatalogWatcherController::pause()
{
    return KX_NOT_BUILT("the catalog watcher");
}

int KXExploreCatalogWatcherController::resume(bool)
{
    return KX_NOT_BUILT("the catalog watcher");
}

// Leaves the status as the caller filled it, so the caller must initialize it.
void KXExploreCatalogWatcherController::getCatalogStatus(KXExploreCatalogStatus&) {}

// Answers 100 for every path, so a caller that waits for full progress isn't held up.
int KXExploreCatalogWatcherController::watchedFolderScanProgress(const KXQtPath&)
{
    return 100;
}

void KXExploreCatalogWatcherController::setLogLevels(int catalogLevel, int)
{
    mLogLevel = catalogLevel;
}

void KXExploreCatalogWatcherController::setCatalogPerformance(bool) {}

void KXExploreCatalogWatcherController::setPreviewGenerator(IExplorePreviewBridge*) {}

void KXExploreCatalogWatcherController::detachPreviewGenerator() {}

void KXExploreCatalogWatcherController::shutdown() {}

void KXExploreCatalogWatcherController::dataSourceOnline(const KXQtPath&) {}

void KXExploreCatalogWatcherController::dataSourceOffline(const KXQtPath&) {}

void KXExploreCatalogWatcherController::run() {}

// The vector is built before the guard lets go of the lock, so the caller can walk it while other
// threads change the roots.
std::vector<KXExploreKey> KXExploreCatalogWatcherController::rootsCopy() const
{
    std::lock_guard lock(mRootLock);
    return {mRoots.begin(), mRoots.end()};
}

// Reading takes no work off the set: the keys stay pending.
std::vector<KXExploreKey> KXExploreCatalogWatcherController::pendingFolderWorkCopy() const
{
    std::lock_guard lock(mFolderWorkLock);
    return {mFolderWork.begin(), mFolderWork.end()};
}

// The count may be out of date as soon as the lock is released, so it suits a status display, not
// a decision that needs the list to stay empty.
size_t KXExploreCatalogWatcherController::pendingRemovalCount() const
{
    std::lock_guard lock(mRemovalLock);
    return mRemovals.size();
}

size_t KXExploreCatalogWatcherController::pendingUpdateCount() const
{
    std::lock_guard lock(mUpdateLock);
    return mUpdates.size();
}
