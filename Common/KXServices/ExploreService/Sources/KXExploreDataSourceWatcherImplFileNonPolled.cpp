/*
 * Turns the system's change notifications into folder listings, using one thread to receive them
 * and another to list. watchPath adds a folder to the QFileSystemWatcher; a notification runs
 * directoryChangedSlot, which emits a signal queued to the worker, and the worker calls
 * getContentsTop for the folder's clients. A scan requested by a caller goes through the same
 * signal, so the caller doesn't wait for the listing. shutdown takes this down from the front: the
 * watcher goes first, then the link to the worker, then both threads.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceWatcherImplFileNonPolled.h"

#include "Common/KXServices/ExploreService/Sources/IKXExploreToolsForResultClient.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceFileSystem.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceReconciler.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Platform/Core/KXErrors.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>

namespace {

template <class... Parts>
void logAt(int level, const Parts&... parts)
{
    KXQtLog::log(level, KXExploreParams::logParams(), parts...);
}

constexpr int kBusyPollMs = 100;

} // namespace

void DataSourceWatcherImplFileNonPolledWorker::directoryChangedSlot(KXQtPath inFolderThatChanged,
                                                                    IKXExploreWatcherPrivate* inWatcherPrivate,
                                                                    KXExploreDataSourceController* inDsController,
                                                                    IKXExploreDataSourceResultClient* inDsCallback)
{
    const KXQtPath& folder = inFolderThatChanged;
    logAt(2, "KXExploreDataSourceWatcherImplFileNonPolledWorker::dataSourceChangedCallback() : ", folder.path());
    // Raised ahead of the early returns and lowered by the destructor of Done on whichever return
    // is taken, so that none of them leaves shutdown polling a count that stays above zero.
    ++mBusyCount;
    struct Done {
        std::atomic<int32_t>& count;
        ~Done() { --count; }
    } done {mBusyCount};

    if (folder.isEmpty() || !inWatcherPrivate || !inDsController || !inDsCallback)
        return;
    // A change that arrives while the folder is paused is dropped, not kept for later;
    // resumeWatchingPath has to be asked for a rescan to catch up.
    if (inWatcherPrivate->isPaused(folder))
        return;
    if (!folder.exists()) {
        logAt(1, "Folder ", folder.path(), " changed, but no longer exists.");
        return;
    }
    const auto source = KXSharedPtrCpp<KXExploreDataSourceFileSystem>::adopt(inDsController->getDataSource(folder));
    const auto tools = KXSharedPtrCpp<IKXExploreToolsForResultClient>::adopt(inDsController->getToolsForResultClient());
    const auto reconciler = KXSharedPtrCpp<KXExploreDataSourceReconciler>::retain(inDsController->getReconciler());
    if (!source || !tools || !reconciler)
        return;
    KXWatchPathClientList clients;
    if (const int status = inWatcherPrivate->getClients(folder, clients); status != kKXNoError) {
        logAt(0, "getControllerParams() failed : ", status);
        return;
    }
    // Two clients on one folder mean two listings, because the filter is the client's own. The
    // reconcile setting, by contrast, comes from the parameters stored for the folder.
    for (const auto& client : clients) {
        auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
            KXExploreDataSourceParams::createJobParams(folder, false, false));
        if (!params)
            break;
        const t_KXWatchedPathParams stored = mParamsLookup ? mParamsLookup(folder) : t_KXWatchedPathParams {};
        params->setReconcile(stored.mReconcile);
        params->setFilter(client->params().mPathFilter);
        std::vector<DSClientInfo> resultClients;
        if (params->reconcile())
            resultClients.emplace_back(reconciler.get(), tools.get());
        resultClients.emplace_back(inDsCallback, nullptr);
        KXExploreDataSourceResults* results = nullptr;
        KXExploreDataSourceContext* context = nullptr;
        const int status = source->getContentsTop(params.get(), resultClients, results, context);
        // Both out-pointers are adopted before the status is looked at, so whatever a failed call
        // left in them is released too. A failure is logged and the loop goes on to the next
        // client.
        const auto ownedResults = KXSharedPtrCpp<KXExploreDataSourceResults>::adopt(results);
        const auto ownedContext = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(context);
        if (status != kKXNoError)
            logAt(0, "directoryChangedSlot().  Error: ", status);
    }
}

KXExploreDataSourceWatcherImplFileNonPolled::KXExploreDataSourceWatcherImplFileNonPolled(
    IKXExploreWatcherPrivate* watcher, KXExploreDataSourceController* dataSourceController,
    IKXExploreDataSourceResultClient* resultClient)
    : mWatcher(watcher)
    , mDataSourceController(dataSourceController)
    , mResultClient(resultClient)
{
    mNotifierThread.setObjectName("KXExploreFileSystemWatcher");
    mNotifierContext.moveToThread(&mNotifierThread);
    mNotifierThread.start();
    // Made on its own thread, so that its notifications are read by that thread's event loop.
    QMetaObject::invokeMethod(
        &mNotifierContext,
        [this] {
            auto* fileSystemWatcher = new QFileSystemWatcher;
            // This object lives on the thread that created it, so an automatic connection would
            // queue the notification there. The direct one runs the slot on the notifier thread,
            // whatever the creating thread is doing.
            connect(fileSystemWatcher, &QFileSystemWatcher::directoryChanged, this,
                    &KXExploreDataSourceWatcherImplFileNonPolled::directoryChangedSlot, Qt::DirectConnection);
            mFileSystemWatcher = fileSystemWatcher;
        },
        Qt::BlockingQueuedConnection);

    mWorker.moveToThread(&mWorkerThread);
    connect(this, &KXExploreDataSourceWatcherImplFileNonPolled::processDirectoryChangedSignal, &mWorker,
            &DataSourceWatcherImplFileNonPolledWorker::directoryChangedSlot);
    // Set before the worker thread starts, because the worker reads the function without a lock.
    // The function itself runs on the worker thread, hence the mutex around the map.
    mWorker.setParamsLookup([this](const KXQtPath& path) {
        std::lock_guard lock(mParamsLock);
        auto found = mParams.find(path);
        if (found == mParams.end())
            found = mParams.insert(path, t_KXWatchedPathParams {});
        return found.value();
    });
    mWorkerThread.setObjectName("KXExploreDataSourceWatcherImplFileNonPolled");
    mWorkerThread.start();
}

KXExploreDataSourceWatcherImplFileNonPolled::~KXExploreDataSourceWatcherImplFileNonPolled()
{
    shutdown();
}

// Holds mWatcherCallLock until `work` has returned, which keeps shutdown from deleting the watcher
// in the middle of it. The mutex isn't recursive, so `work` must not call a method that comes back
// here, such as watchedFolders.
bool KXExploreDataSourceWatcherImplFileNonPolled::onWatcherThread(const std::function<void(QFileSystemWatcher&)>& work)
{
    std::lock_guard lock(mWatcherCallLock);
    QFileSystemWatcher* fileSystemWatcher = mFileSystemWatcher;
    if (!fileSystemWatcher)
        return false;
    // A blocking queued call to the current thread would wait for itself for ever, so on the
    // notifier thread `work` runs directly. In the other branch the capture by reference holds
    // because the caller waits.
    if (QThread::currentThread() == &mNotifierThread)
        work(*fileSystemWatcher);
    else
        QMetaObject::invokeMethod(
            &mNotifierContext, [&] { work(*fileSystemWatcher); }, Qt::BlockingQueuedConnection);
    return true;
}

int KXExploreDataSourceWatcherImplFileNonPolled::addClientPath(IKXExploreWatchPathClient* client, bool testPause,
                                                               bool scanNow)
{
    if (!mFileSystemWatcher)
        return kKXNoError;
    const KXQtPath path = client->path();
    // A paused folder is left out and reported as success. resumeWatchingPath passes false for
    // testPause, so this check doesn't stop it.
    if (testPause && mWatcher && mWatcher->isPaused(path))
        return kKXNoError;
    bool added = true;
    const bool running = onWatcherThread([&](QFileSystemWatcher& fileSystemWatcher) {
        // addPath returns false for a folder that is already watched, so without this check the
        // second client of a folder would get kKXErrFailed.
        if (!fileSystemWatcher.directories().contains(path.path(), kKXPathCaseSensitivity))
            added = fileSystemWatcher.addPath(path.path());
    });
    if (!running)
        return kKXNoError;
    if (!added)
        return KX_LOGGED(kKXErrFailed);
    {
        std::lock_guard lock(mParamsLock);
        mParams.insert(path, client->params());
    }
    if (scanNow)
        directoryChangedSlot(path.path());
    return kKXNoError;
}

int KXExploreDataSourceWatcherImplFileNonPolled::watchPath(IKXExploreWatchPathClient* client, bool scanNow)
{
    return addClientPath(client, true, scanNow);
}

int KXExploreDataSourceWatcherImplFileNonPolled::unwatchPath(IKXExploreWatchPathClient* client)
{
    const KXQtPath path = client->path();
    bool removed = true;
    const bool running = onWatcherThread([&](QFileSystemWatcher& fileSystemWatcher) {
        // A folder that the watcher doesn't hold, for example one left out because it was paused,
        // counts as removed and not as an error.
        if (fileSystemWatcher.directories().contains(path.path(), kKXPathCaseSensitivity))
            removed = fileSystemWatcher.removePath(path.path());
    });
    if (!running)
        return kKXNoError;
    if (!removed) {
        logAt(1, "mFileSystemWatcher->removePath() FAILED", " Client: ", client->name());
        return KX_LOGGED(kKXErrFailed);
    }
    std::lock_guard lock(mParamsLock);
    mParams.remove(path);
    return kKXNoError;
}

bool KXExploreDataSourceWatcherImplFileNonPolled::pauseWatchingPath(IKXExploreWatchPathClient* client)
{
    return unwatchPath(client) != kKXNoError;
}

bool KXExploreDataSourceWatcherImplFileNonPolled::resumeWatchingPath(IKXExploreWatchPathClient* client, bool rescan)
{
    const int status = addClientPath(client, false, false);
    // The rescan is requested whether or not the add succeeded. The worker still drops it if the
    // folder is paused when its turn comes.
    if (rescan && mResultClient)
        directoryChangedSlot(client->path().path());
    if (status != kKXNoError)
        logAt(1, "KXExploreDataSourceWatcherImplFileNonPolled::watchPath() FAILED", " Client: ", client->name());
    return status != kKXNoError;
}

bool KXExploreDataSourceWatcherImplFileNonPolled::handlesClient(IKXExploreWatchPathClient* client)
{
    return client->params().mNonPolled;
}

int KXExploreDataSourceWatcherImplFileNonPolled::scanImmediate(IKXExploreWatchPathClient*)
{
    return kKXErrNotImplemented;
}

QStringList KXExploreDataSourceWatcherImplFileNonPolled::watchedFolders()
{
    QStringList folders;
    onWatcherThread([&](QFileSystemWatcher& fileSystemWatcher) { folders = fileSystemWatcher.directories(); });
    return folders;
}

void KXExploreDataSourceWatcherImplFileNonPolled::directoryChangedSlot(const QString& folderThatChanged)
{
    logAt(2, "KXExploreWatcherController::dataSourceChangedCallback() : ", folderThatChanged);
    if (!mWatcher || !mDataSourceController || folderThatChanged.isEmpty())
        return;
    // Emitted on the notifier thread for a notification and on the caller's thread for a requested
    // scan. The worker lives on a third thread, so Qt queues the call and the emitter returns
    // before the listing.
    emit processDirectoryChangedSignal(KXQtPath(folderThatChanged, true), mWatcher, mDataSourceController,
                                       mResultClient);
}

void KXExploreDataSourceWatcherImplFileNonPolled::shutdown()
{
    {
        std::lock_guard lock(mWatcherCallLock);
        // The exchange lets only the first call take the watcher down; a later one, such as the
        // destructor's after an explicit shutdown, finds null and goes on to threads that have
        // already ended. It also makes onWatcherThread return false from here on.
        if (QFileSystemWatcher* fileSystemWatcher = mFileSystemWatcher.exchange(nullptr)) {
            QMetaObject::invokeMethod(
                &mNotifierContext,
                [&] {
                    const QStringList paths = fileSystemWatcher->directories() + fileSystemWatcher->files();
                    if (!paths.isEmpty())
                        fileSystemWatcher->removePaths(paths);
                    disconnect(fileSystemWatcher, &QFileSystemWatcher::directoryChanged, this,
                               &KXExploreDataSourceWatcherImplFileNonPolled::directoryChangedSlot);
                    delete fileSystemWatcher;
                },
                Qt::BlockingQueuedConnection);
            {
                std::lock_guard paramsLock(mParamsLock);
                mParams.clear();
            }
            disconnect(this, &KXExploreDataSourceWatcherImplFileNonPolled::processDirectoryChangedSignal, &mWorker,
                       &DataSourceWatcherImplFileNonPolledWorker::directoryChangedSlot);
        }
    }
    QElapsedTimer waited;
    waited.start();
    // Checks every 100 ms for up to kShutdownWaitMs: a listing with 250 ms left is seen to be done
    // at about 300 ms. The limit applies to this loop alone, since wait() on the worker thread has
    // none.
    while (mWorker.busyCount() > 0 && waited.elapsed() <= DataSourceWatcherImplFileNonPolledWorker::kShutdownWaitMs)
        QThread::msleep(kBusyPollMs);
    // quit() takes effect once the running slot returns. Both threads have to finish before the
    // members are destroyed, as destroying a running QThread aborts the program.
    mWorkerThread.quit();
    mWorkerThread.wait();
    mNotifierThread.quit();
    mNotifierThread.wait();
}
