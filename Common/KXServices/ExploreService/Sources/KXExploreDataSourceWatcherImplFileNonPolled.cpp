#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceWatcherImplFileNonPolled.h"

#include "Platform/Core/KXErrors.h"

#include <QFileSystemWatcher>

void DataSourceWatcherImplFileNonPolledWorker::directoryChangedSlot(KXQtPath, IKXExploreWatcherPrivate*,
                                                                    KXExploreDataSourceController*,
                                                                    IKXExploreDataSourceResultClient*)
{
}

KXExploreDataSourceWatcherImplFileNonPolled::KXExploreDataSourceWatcherImplFileNonPolled(
    IKXExploreWatcherPrivate* watcher, KXExploreDataSourceController* dataSourceController,
    IKXExploreDataSourceResultClient* resultClient)
    : mWatcher(watcher)
    , mDataSourceController(dataSourceController)
    , mResultClient(resultClient)
{
}

KXExploreDataSourceWatcherImplFileNonPolled::~KXExploreDataSourceWatcherImplFileNonPolled() = default;

int KXExploreDataSourceWatcherImplFileNonPolled::watchPath(IKXExploreWatchPathClient*, bool)
{
    return KX_NOT_BUILT("the notification folder watcher");
}

int KXExploreDataSourceWatcherImplFileNonPolled::unwatchPath(IKXExploreWatchPathClient*)
{
    return KX_NOT_BUILT("the notification folder watcher");
}

bool KXExploreDataSourceWatcherImplFileNonPolled::pauseWatchingPath(IKXExploreWatchPathClient*)
{
    return true;
}

bool KXExploreDataSourceWatcherImplFileNonPolled::resumeWatchingPath(IKXExploreWatchPathClient*, bool)
{
    return true;
}

bool KXExploreDataSourceWatcherImplFileNonPolled::handlesClient(IKXExploreWatchPathClient* client)
{
    return client && client->params().mNonPolled;
}

int KXExploreDataSourceWatcherImplFileNonPolled::scanImmediate(IKXExploreWatchPathClient*)
{
    return kKXErrNotImplemented;
}

void KXExploreDataSourceWatcherImplFileNonPolled::shutdown() {}

QStringList KXExploreDataSourceWatcherImplFileNonPolled::watchedFolders()
{
    return {};
}

void KXExploreDataSourceWatcherImplFileNonPolled::directoryChangedSlot(const QString&) {}

int KXExploreDataSourceWatcherImplFileNonPolled::addClientPath(IKXExploreWatchPathClient*, bool, bool)
{
    return KX_NOT_BUILT("the notification folder watcher");
}

void KXExploreDataSourceWatcherImplFileNonPolled::onWatcherThread(const std::function<void()>& work)
{
    work();
}
