#pragma once

#include "Common/KXServices/ExploreService/Sources/IKXExploreWatcherPrivate.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

class KXExploreDataSourceController;

/// The catalog's folder watcher. Callers register folders with an observer and watch parameters; each registration
/// (a client) is handed to the ways of watching that serve its kind: change notifications, and periodic scans of
/// plain and of recursive folders. Those start listings with this controller among their result clients, and the
/// controller routes what the listings find to the observers of the clients that watch the listed folder, holding it
/// back while an observer is paused.
///
/// Reference counted: the listings it starts hold it as their result client, so its owner holds it in a
/// `KXSharedPtrCpp` and shuts it down before letting it go.
///
/// Every operation may be called from any thread. Locks, in the order they may be taken: the client mutex is released
/// before the observer lock is taken; the observer lock (shared) before an observer record's mutex. The
/// implementations are called without the client mutex, except from the pause, resume and unwatch-by-path operations.
/// Observers are called without the client mutex.
class KXExploreWatcherController : public QObject,
                                   public IKXExploreWatcher,
                                   public IKXExploreDataSourceResultClient,
                                   public IKXExploreWatcherPrivate {
    Q_OBJECT

public:
    /// What the controller keeps of an observer: whether it is paused, what is held back for it, and how many of the
    /// registrations name it.
    class ObserverParams : public CBaseCore {
    public:
        std::atomic<bool> mPaused {false};
        std::atomic<uint32_t> mClientCount {0};
        std::mutex mLock;
        KXExploreDSPathResultList mHeldBack; // Guarded by `mLock`.
    };

    /// Doesn't hold the data-source controller, which outlives it.
    explicit KXExploreWatcherController(KXExploreDataSourceController* dataSourceController);
    ~KXExploreWatcherController() override;

    int watchPath(const KXQtPath& path, IKXExploreDSWatcherObserver* observer, const t_KXWatchedPathParams& params,
                  bool scanNow, const QString& clientName, int& clientID) override;
    int unwatchPath(const KXQtPath& path, IKXExploreDSWatcherObserver* observer) override;
    int unwatchPathAll(const KXQtPath& path) override;
    void getWatchedPaths(std::vector<KXQtPath>& paths) const override;
    int cancelJobsForPath(const KXQtPath& path, bool pauseFirst, bool waitUntilUnlocked) override;
    int pauseObserver(IKXExploreDSWatcherObserver* observer) override;
    int resumeObserver(IKXExploreDSWatcherObserver* observer) override;
    void pauseWatchingPath(const KXQtPath& path, bool waitForJobs) override;
    void resumeWatchingPath(const KXQtPath& path, bool rescan) override;
    void pauseAll() override;
    void resumeAll(bool rescan) override;
    void renameWatchers(const KXQtPath& from, const KXQtPath& to) override;
    void dump() override;

    /// Makes the scan of every client that watches the path due at once. The notification watcher can't scan on
    /// demand, so a path watched only that way fails with `kKXErrNotImplemented`.
    virtual int scanImmediate(const KXQtPath& path);

    void notifyStart(KXExploreDataSourceParams* params, KXExploreDataSourceResultContext& context) override;
    void peekResults(KXExploreDataSourceResults* results, KXExploreDataSourceParams* params,
                     KXExploreDataSourceResultContext& context) override;
    void newResultsAvailable(KXExploreDataSourceParams* params, IKXExploreToolsForResultClient* tools,
                             KXExploreDataSourceResults* results, const std::function<int()>& progress,
                             KXExploreDataSourceResultContext& context) override;
    void noMoreResults(const long& rootJobToken, const KXExploreDSJobState& state,
                       KXExploreDataSourceParams* rootParams) override;

    int getClients(const KXQtPath& path, KXWatchPathClientList& clients) override;
    bool isPaused(const KXQtPath& path) override;
    bool isShuttingDown() override { return mShuttingDown.load() != 0; }
    bool isGlobalPaused() const { return mGlobalPauseCount.load() > 0; }

    /// Makes the notification watcher treat the folder as changed.
    void fakeDirectoryChangedSignal(const KXQtPath& path);
    /// Hands the catalog's progress record to the polled watchers, which take a reference on it.
    void setScannedProgressSource(IKXExploreScanProgress* progress);
    /// Stops every way of watching and drops the registrations; runs on the controller's thread and waits for that.
    void shutdown();

public slots:
    void shutdownSlot();

protected:
    /// The caller holds the client mutex.
    int getClientsNoLock(const KXQtPath& path, KXWatchPathClientList& clients);
    /// The clients that watch the path and that the implementation serves. The caller holds the client mutex.
    int countClientsWatchingPath(const KXQtPath& path, DataSourceWatcherImplAbstract* impl);
    void createWatcherImpls();
    bool doesObserverExist(IKXExploreDSWatcherObserver* observer);
    /// The clients that watch the job's current folder, in registration order, with a reference each.
    void getObserversWhoCareCopy(KXExploreDataSourceParams* params, KXWatchPathClientList& clients);
    /// The implementations that serve the client, in their fixed order.
    void getWatcherImpls(IKXExploreWatchPathClient* client, std::vector<DataSourceWatcherImplAbstract*>& impls);
    static bool isThisPathWatched(IKXExploreWatchPathClient* client, const KXQtPath& path);
    using ImplCall = std::function<void(DataSourceWatcherImplAbstract& impl, IKXExploreWatchPathClient* client)>;
    /// Steps the pause count of each client under `path` with `step`, under the client mutex. A client whose count
    /// becomes `edge` while no global pause holds goes to `apply` for each implementation that serves it. The labels
    /// begin the log lines of the count and of the change. False once shutting down, when nothing is stepped.
    bool stepPausesUnder(const KXQtPath& path, const char* countLabel, const char* changeLabel,
                         const std::function<int32_t(IKXExploreWatchPathClient& client)>& step, int32_t edge,
                         const ImplCall& apply);
    /// Hands each client that is still registered and has no pause of its own to `apply`, for each implementation that
    /// serves it. `lock` holds the client mutex, and lets it go around each call.
    void applyToRunningClients(std::unique_lock<std::mutex>& lock, const ImplCall& apply);
    int unwatchAPathAll(const KXQtPath& path);
    /// The caller holds the client mutex.
    int unwatchAPathAllNoLock(const KXQtPath& path);
    void waitForShutdown();

private:
    static KXExploreDSPathResultList filterFor(IKXExploreWatchPathClient* client, KXExploreDataSourceResults* results);
    /// Keeps `list` for a paused observer, to hand over on its resume; false where the observer isn't paused.
    bool holdBackIfPaused(IKXExploreDSWatcherObserver* observer, const KXExploreDSPathResultList& list);
    /// Hands `deliver` the part of `results` that each client watching the job's folder sees, with the client's
    /// observer, until shutdown begins. Clients that see nothing and observers that have gone are passed over.
    void routeToObservers(KXExploreDataSourceParams* params, KXExploreDataSourceResults* results,
                          const std::function<void(IKXExploreDSWatcherObserver& observer,
                                                   const KXExploreDSPathResultList& list)>& deliver);

    static constexpr int kShutdownWaitMs = 10000;

    KXExploreDataSourceController* mDataSourceController;
    std::atomic<int32_t> mClientIdCounter {0};
    std::atomic<int32_t> mShuttingDown {0};
    std::atomic<int32_t> mGlobalPauseCount {0}; // Changed under `mClientLock`.

    mutable std::shared_mutex mObserverLock;
    std::map<IKXExploreDSWatcherObserver*, KXSharedPtrCpp<ObserverParams>> mObservers; // Guarded by `mObserverLock`.

    mutable std::mutex mClientLock;
    KXWatchPathClientList
        mClients; // Guarded by `mClientLock`, and so are the clients' paths as the registry sees them.

    /// The notification watcher, then the polled watchers of plain and of recursive folders. Set at construction.
    std::vector<std::unique_ptr<DataSourceWatcherImplAbstract>> mImpls;

    std::mutex mShutdownLock;
    std::condition_variable mShutdownDone;
};
