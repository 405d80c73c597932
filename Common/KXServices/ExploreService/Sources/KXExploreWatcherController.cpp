#include "Common/KXServices/ExploreService/Sources/KXExploreWatcherController.h"

#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceWatcherImplFileNonPolled.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceWatcherImplFilePolled.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

template <class... Parts>
void logAt(int level, const Parts&... parts)
{
    KXQtLog::log(level, KXExploreParams::logParams(), parts...);
}

/// Logs a failure of an implementation, unless it is a cancel.
int logFailure(int status)
{
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}

} // namespace

KXExploreWatcherController::KXExploreWatcherController(KXExploreDataSourceController* dataSourceController)
    : mDataSourceController(dataSourceController)
{
    createWatcherImpls();
}

KXExploreWatcherController::~KXExploreWatcherController()
{
    shutdownSlot();
    mImpls.clear();
}

void KXExploreWatcherController::createWatcherImpls()
{
    mImpls.push_back(std::make_unique<KXExploreDataSourceWatcherImplFileNonPolled>(this, mDataSourceController, this));
    mImpls.push_back(
        std::make_unique<KXExploreDataSourceWatcherImplFilePolled>(this, mDataSourceController, this, false));
    mImpls.push_back(
        std::make_unique<KXExploreDataSourceWatcherImplFilePolled>(this, mDataSourceController, this, true));
}

void KXExploreWatcherController::getWatcherImpls(IKXExploreWatchPathClient* client,
                                                 std::vector<DataSourceWatcherImplAbstract*>& impls)
{
    for (const auto& impl : mImpls) {
        if (impl->handlesClient(client))
            impls.push_back(impl.get());
    }
}

bool KXExploreWatcherController::isThisPathWatched(IKXExploreWatchPathClient* client, const KXQtPath& path)
{
    return client && client->watches(path);
}

int KXExploreWatcherController::watchPath(const KXQtPath& path, IKXExploreDSWatcherObserver* observer,
                                          const t_KXWatchedPathParams& params, bool scanNow, const QString& clientName,
                                          int& clientID)
{
    logAt(1, "KXExploreWatcherController::watchPath() : ", path.path(), " Client: ", clientName);
    clientID = 0;
    if (path.isEmpty() || !observer)
        return KX_LOGGED(kKXErrBadParam);
    KXSharedPtrCpp<IKXExploreWatchPathClient> client;
    {
        std::lock_guard lock(mClientLock);
        if (isShuttingDown())
            return KX_LOGGED(kKXErrNotReady);
        const int32_t id = ++mClientIdCounter;
        clientID = id;
        client = KXMakeShared<IKXExploreWatchPathClient>(params, observer, path, clientName, id);
        mClients.push_back(client);
    }
    {
        std::unique_lock lock(mObserverLock);
        auto& record = mObservers[observer];
        if (!record)
            record = KXMakeShared<ObserverParams>();
        ++record->mClientCount;
    }
    std::vector<DataSourceWatcherImplAbstract*> impls;
    getWatcherImpls(client.get(), impls);
    int failures = 0;
    for (DataSourceWatcherImplAbstract* impl : impls) {
        if (const int status = impl->watchPath(client.get(), scanNow); status != kKXNoError) {
            logFailure(status);
            ++failures;
        }
    }
    return failures > 0 ? KX_LOGGED(kKXErrWatcher) : kKXNoError;
}

int KXExploreWatcherController::unwatchPath(const KXQtPath& path, IKXExploreDSWatcherObserver* observer)
{
    logAt(1, "KXExploreWatcherController::unwatchPath() : ", path.path());
    if (path.isEmpty() || !observer)
        return KX_LOGGED(kKXErrBadParam);
    KXSharedPtrCpp<IKXExploreWatchPathClient> client;
    {
        std::lock_guard lock(mClientLock);
        if (isShuttingDown())
            return kKXErrNotReady;
        const auto found = std::find_if(mClients.begin(), mClients.end(), [&](const auto& candidate) {
            return candidate->observer() == observer && candidate->path() == path;
        });
        if (found == mClients.end()) {
            logAt(1, "Warning: Not watching this path - nothing to do.");
            return kKXErrNotFound;
        }
        client = *found;
    }
    {
        std::unique_lock lock(mObserverLock);
        if (const auto record = mObservers.find(observer); record != mObservers.end()) {
            if (--record->second->mClientCount == 0)
                mObservers.erase(record);
        }
    }
    std::vector<DataSourceWatcherImplAbstract*> impls;
    getWatcherImpls(client.get(), impls);
    int failures = 0;
    for (DataSourceWatcherImplAbstract* impl : impls) {
        int sharing = 0;
        {
            std::lock_guard lock(mClientLock);
            sharing = countClientsWatchingPath(path, impl);
        }
        // A folder that another client still watches stays watched, unless the implementation keeps each client
        // apart: then only this client's registration goes.
        if (sharing >= 2 && !impl->registersEachClient())
            continue;
        if (const int status = impl->unwatchPath(client.get()); status != kKXNoError) {
            logFailure(status);
            ++failures;
        }
    }
    {
        std::lock_guard lock(mClientLock);
        logAt(1, "Removing watcher. ", " Client: ", client->name());
        if (const auto found = std::find(mClients.begin(), mClients.end(), client); found != mClients.end())
            mClients.erase(found);
    }
    return failures > 0 ? KX_LOGGED(kKXErrWatcher) : kKXNoError;
}

int KXExploreWatcherController::countClientsWatchingPath(const KXQtPath& path, DataSourceWatcherImplAbstract* impl)
{
    return static_cast<int>(std::count_if(mClients.begin(), mClients.end(), [&](const auto& client) {
        return isThisPathWatched(client.get(), path) && impl->handlesClient(client.get());
    }));
}

int KXExploreWatcherController::unwatchAPathAll(const KXQtPath& path)
{
    std::lock_guard lock(mClientLock);
    return unwatchAPathAllNoLock(path);
}

int KXExploreWatcherController::unwatchAPathAllNoLock(const KXQtPath& path)
{
    logAt(1, "KXExploreWatcherController::unwatchAPathAll() : ", path.path());
    if (path.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    if (isShuttingDown())
        return kKXErrNotReady;
    int status = kKXNoError;
    KXWatchPathClientList removed;
    for (const auto& client : mClients) {
        if (!(client->path() == path))
            continue;
        std::vector<DataSourceWatcherImplAbstract*> impls;
        getWatcherImpls(client.get(), impls);
        bool unwatched = false;
        for (DataSourceWatcherImplAbstract* impl : impls) {
            status = impl->unwatchPath(client.get());
            unwatched |= status == kKXNoError;
            logFailure(status);
        }
        if (unwatched)
            removed.push_back(client);
    }
    std::erase_if(mClients, [&](const auto& client) {
        return std::find(removed.begin(), removed.end(), client) != removed.end();
    });
    return status;
}

int KXExploreWatcherController::unwatchPathAll(const KXQtPath& path)
{
    logAt(1, "KXExploreWatcherController::unwatchPathAll() : ", path.path());
    if (path.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    std::vector<KXQtPath> watched;
    getWatchedPaths(watched);
    for (const KXQtPath& candidate : watched) {
        if (!candidate.startsWith(path))
            continue;
        if (const int status = unwatchAPathAll(candidate); status != kKXNoError)
            return logFailure(status);
    }
    return kKXNoError;
}

void KXExploreWatcherController::getWatchedPaths(std::vector<KXQtPath>& paths) const
{
    std::lock_guard lock(mClientLock);
    for (const auto& client : mClients)
        paths.push_back(client->path());
}

int KXExploreWatcherController::getClients(const KXQtPath& path, KXWatchPathClientList& clients)
{
    if (path.isEmpty())
        return kKXNoError;
    std::lock_guard lock(mClientLock);
    return getClientsNoLock(path, clients);
}

int KXExploreWatcherController::getClientsNoLock(const KXQtPath& path, KXWatchPathClientList& clients)
{
    if (path.isEmpty())
        return kKXErrBadParam;
    for (const auto& client : mClients) {
        if (isThisPathWatched(client.get(), path))
            clients.push_back(client);
    }
    return clients.empty() ? kKXErrNotFound : kKXNoError;
}

bool KXExploreWatcherController::isPaused(const KXQtPath& path)
{
    if (path.isEmpty())
        return false;
    if (isGlobalPaused())
        return true;
    int watching = 0;
    int paused = 0;
    {
        std::lock_guard lock(mClientLock);
        for (const auto& client : mClients) {
            if (!isThisPathWatched(client.get(), path))
                continue;
            ++watching;
            paused += client->pauseCount() > 0;
        }
    }
    if (watching == 0)
        logAt(1, "KXExploreWatcherController::isPaused(). Not watching path : ", path.path());
    return watching > 0 && paused == watching;
}

bool KXExploreWatcherController::stepPausesUnder(const KXQtPath& path, const char* countLabel, const char* changeLabel,
                                                 const std::function<int32_t(IKXExploreWatchPathClient& client)>& step,
                                                 int32_t edge, const ImplCall& apply)
{
    std::lock_guard lock(mClientLock);
    if (isShuttingDown())
        return false;
    for (const auto& client : mClients) {
        const KXQtPath clientPath = client->path();
        if (!clientPath.startsWith(path))
            continue;
        const int32_t count = step(*client);
        logAt(1, countLabel, count, " :", clientPath.path());
        if (count != edge || isGlobalPaused())
            continue;
        logAt(1, changeLabel, clientPath.path());
        std::vector<DataSourceWatcherImplAbstract*> impls;
        getWatcherImpls(client.get(), impls);
        for (DataSourceWatcherImplAbstract* impl : impls)
            apply(*impl, client.get());
    }
    return true;
}

void KXExploreWatcherController::pauseWatchingPath(const KXQtPath& path, bool waitForJobs)
{
    logAt(1, "KXExploreWatcherController::pauseWatchingPath() : ", path.path());
    if (path.isEmpty())
        return;
    const bool stepped = stepPausesUnder(
        path, "Pause Count: ", "Pausing : ", [](IKXExploreWatchPathClient& client) { return client.addPause(); }, 1,
        [](DataSourceWatcherImplAbstract& impl, IKXExploreWatchPathClient* client) { impl.pauseWatchingPath(client); });
    if (!stepped || !mDataSourceController)
        return;
    mDataSourceController->markPathAsWatchPaused(path);
    if (waitForJobs)
        mDataSourceController->blockUntilPathJobsCompleted(path);
}

void KXExploreWatcherController::resumeWatchingPath(const KXQtPath& path, bool rescan)
{
    logAt(1, "KXExploreWatcherController::resumeWatchingPath() : ", path.path());
    if (path.isEmpty())
        return;
    const bool stepped = stepPausesUnder(
        path, "Resume Count: ", "Resuming : ", [](IKXExploreWatchPathClient& client) { return client.removePause(); },
        0,
        [rescan](DataSourceWatcherImplAbstract& impl, IKXExploreWatchPathClient* client) {
            impl.resumeWatchingPath(client, rescan);
        });
    if (stepped && mDataSourceController)
        mDataSourceController->markPathAsWatchResumed(path);
}

namespace {

/// Lets go of a held lock for its lifetime, and takes it back however the scope ends.
class LetGo {
public:
    explicit LetGo(std::unique_lock<std::mutex>& lock)
        : mLock(lock)
    {
        mLock.unlock();
    }
    ~LetGo() { mLock.lock(); }
    LetGo(const LetGo&) = delete;
    LetGo& operator=(const LetGo&) = delete;

private:
    std::unique_lock<std::mutex>& mLock;
};

} // namespace

void KXExploreWatcherController::applyToRunningClients(std::unique_lock<std::mutex>& lock, const ImplCall& apply)
{
    const KXWatchPathClientList clients = mClients;
    for (const auto& client : clients) {
        if (std::find(mClients.begin(), mClients.end(), client) == mClients.end() || client->pauseCount() > 0)
            continue;
        std::vector<DataSourceWatcherImplAbstract*> impls;
        getWatcherImpls(client.get(), impls);
        for (DataSourceWatcherImplAbstract* impl : impls) {
            const LetGo unlocked(lock);
            apply(*impl, client.get());
        }
    }
}

void KXExploreWatcherController::pauseAll()
{
    std::unique_lock lock(mClientLock);
    if (isShuttingDown())
        return;
    const int32_t count = ++mGlobalPauseCount;
    if (mDataSourceController)
        mDataSourceController->globalCrawlPause();
    if (count != 1)
        return;
    applyToRunningClients(lock, [](DataSourceWatcherImplAbstract& impl, IKXExploreWatchPathClient* client) {
        impl.pauseWatchingPath(client);
    });
}

void KXExploreWatcherController::resumeAll(bool rescan)
{
    std::unique_lock lock(mClientLock);
    const int32_t count = --mGlobalPauseCount;
    if (mDataSourceController)
        mDataSourceController->globalCrawlResume();
    if (count > 0)
        return;
    applyToRunningClients(lock, [rescan](DataSourceWatcherImplAbstract& impl, IKXExploreWatchPathClient* client) {
        impl.resumeWatchingPath(client, rescan);
    });
}

int KXExploreWatcherController::cancelJobsForPath(const KXQtPath& path, bool pauseFirst, bool waitUntilUnlocked)
{
    if (!mDataSourceController)
        return KX_LOGGED(kKXErrNoObject);
    KXWatchPathClientList clients;
    if (getClients(path, clients) != kKXNoError || clients.empty())
        return kKXNoError;
    if (pauseFirst)
        pauseWatchingPath(path, false);
    int status = kKXNoError;
    for (const auto& client : clients)
        status = logFailure(mDataSourceController->cancelJobsForPath(path, client->params()));
    if (waitUntilUnlocked)
        mDataSourceController->blockUntilPathUnlocked(path);
    return status;
}

void KXExploreWatcherController::renameWatchers(const KXQtPath& from, const KXQtPath& to)
{
    if (from.isEmpty() || to.isEmpty() || from == to)
        return;
    KXWatchPathClientList clients;
    {
        std::lock_guard lock(mClientLock);
        clients = mClients;
    }
    for (const auto& client : clients) {
        const KXQtPath oldPath = client->path();
        if (!oldPath.startsWith(from))
            continue;
        std::vector<DataSourceWatcherImplAbstract*> impls;
        getWatcherImpls(client.get(), impls);
        for (DataSourceWatcherImplAbstract* impl : impls)
            logFailure(impl->unwatchPath(client.get()));
        const QString newText = to.path() + oldPath.path().mid(from.path().length());
        {
            std::lock_guard lock(mClientLock);
            client->setPath(KXQtPath(newText, true));
        }
        for (DataSourceWatcherImplAbstract* impl : impls)
            logFailure(impl->watchPath(client.get(), false));
    }
}

int KXExploreWatcherController::scanImmediate(const KXQtPath& path)
{
    KXWatchPathClientList clients;
    getClients(path, clients);
    if (clients.empty())
        return KX_LOGGED(kKXErrWatcher);
    for (const auto& client : clients) {
        std::vector<DataSourceWatcherImplAbstract*> impls;
        getWatcherImpls(client.get(), impls);
        for (DataSourceWatcherImplAbstract* impl : impls) {
            if (const int status = impl->scanImmediate(client.get()); status != kKXNoError)
                return logFailure(status);
        }
    }
    return kKXNoError;
}

void KXExploreWatcherController::fakeDirectoryChangedSignal(const KXQtPath& path)
{
    const auto client = KXMakeShared<IKXExploreWatchPathClient>(
        t_KXWatchedPathParams {}, nullptr, path, QStringLiteral("fakeDirectoryChangedSignal"), ++mClientIdCounter);
    std::vector<DataSourceWatcherImplAbstract*> impls;
    getWatcherImpls(client.get(), impls);
    for (DataSourceWatcherImplAbstract* impl : impls)
        impl->directoryChangedSlot(path.path());
}

void KXExploreWatcherController::setScannedProgressSource(IKXExploreScanProgress* progress)
{
    for (const auto& impl : mImpls)
        impl->setScannedProgressSource(progress);
}

void KXExploreWatcherController::dump()
{
    std::lock_guard lock(mClientLock);
    for (const auto& client : mClients) {
        const t_KXWatchedPathParams& params = client->params();
        logAt(1, "Path : ", client->path().path(), "\n", " Global Pause ? ", mGlobalPauseCount.load(), " ",
              " Pause Count : ", client->pauseCount(), " ", " Polled ? ", int(params.mPolled), " ", " Non-Polled ? ",
              int(params.mNonPolled), " ", " Recursive ? ", int(params.mRecursive), " ");
    }
}

void KXExploreWatcherController::shutdown()
{
    QElapsedTimer timer;
    timer.start();
    if (isShuttingDown())
        return;
    const bool invoked = QMetaObject::invokeMethod(this, "shutdownSlot", Qt::AutoConnection);
    waitForShutdown();
    if (!invoked)
        KXLogUTF8("Shutdown: KXExploreWatcherController invokeMethod(shutdown)) FAILED.\n");
    logAt(1, "WatcherController::shutdownSlot took ", qint64(timer.elapsed()), " ms");
}

void KXExploreWatcherController::shutdownSlot()
{
    logAt(1, "KXExploreWatcherController::shutdown()");
    if (mShuttingDown.exchange(1) != 0) {
        logAt(1, "Watcher controller is already shutting down.");
        return;
    }
    for (const auto& impl : mImpls)
        impl->shutdown();
    KXWatchPathClientList clients;
    {
        std::lock_guard lock(mClientLock);
        clients.swap(mClients);
    }
    clients.clear();
    mShutdownDone.notify_all();
}

void KXExploreWatcherController::waitForShutdown()
{
    std::unique_lock lock(mShutdownLock);
    if (!mShutdownDone.wait_for(lock, std::chrono::milliseconds(kShutdownWaitMs),
                                [&] { return mShuttingDown.load() != 0; }))
        KXLogUTF8("KXExploreWatcherController::waitForShutdown(): timeout was hit without shutdown.\n");
}
