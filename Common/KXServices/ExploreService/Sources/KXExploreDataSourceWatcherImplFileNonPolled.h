#pragma once

#include "Common/KXServices/ExploreService/Sources/IKXExploreWatcherPrivate.h"

#include <QMap>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

class KXExploreDataSourceController;
class QFileSystemWatcher;

Q_MOC_INCLUDE("Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h")

/// Lists a changed folder for every client that watches it, on a thread of its own: the listings are synchronous,
/// and the reconciler's work with them may be long.
class DataSourceWatcherImplFileNonPolledWorker : public QObject {
    Q_OBJECT

public:
    /// The watch parameters stored for a folder; a folder without any gets the defaults stored.
    using ParamsLookup = std::function<t_KXWatchedPathParams(const KXQtPath&)>;

    void setParamsLookup(ParamsLookup lookup) { mParamsLookup = std::move(lookup); }
    /// The changes being processed.
    int busyCount() const { return mBusyCount; }

    /// How long a shutdown waits for the changes in hand.
    static constexpr int kShutdownWaitMs = 1000;

public slots:
    void directoryChangedSlot(KXQtPath inFolderThatChanged, IKXExploreWatcherPrivate* inWatcherPrivate,
                              KXExploreDataSourceController* inDsController,
                              IKXExploreDataSourceResultClient* inDsCallback);

private:
    std::atomic<int32_t> mBusyCount {0};
    ParamsLookup mParamsLookup;
};

/// Watches folders through the system's change notifications: every notification for a folder starts one listing of
/// that folder (not of its sub-folders) for each client that watches it. There is no debouncing.
///
/// The notifications are read on a thread of this watcher's own, whose event loop serves the file-system watcher; the
/// calls that add or remove folders are carried over to it. The parameter map is guarded by its mutex.
class KXExploreDataSourceWatcherImplFileNonPolled : public QObject, public DataSourceWatcherImplAbstract {
    Q_OBJECT

public:
    /// Borrows all three; the controller outlives its implementations.
    KXExploreDataSourceWatcherImplFileNonPolled(IKXExploreWatcherPrivate* watcher,
                                                KXExploreDataSourceController* dataSourceController,
                                                IKXExploreDataSourceResultClient* resultClient);
    ~KXExploreDataSourceWatcherImplFileNonPolled() override;

    void newResultsAvailable(KXExploreDataSourceParams*, IKXExploreToolsForResultClient*, KXExploreDataSourceResults*,
                             const std::function<int()>&, KXExploreDataSourceResultContext&) override
    {
    }
    void noMoreResults(const long&, const KXExploreDSJobState&, KXExploreDataSourceParams*) override {}

    int watchPath(IKXExploreWatchPathClient* client, bool scanNow) override;
    int unwatchPath(IKXExploreWatchPathClient* client) override;
    /// True when removing the folder failed.
    bool pauseWatchingPath(IKXExploreWatchPathClient* client) override;
    /// True when adding the folder again failed.
    bool resumeWatchingPath(IKXExploreWatchPathClient* client, bool rescan) override;
    bool handlesClient(IKXExploreWatchPathClient* client) override;
    /// `kKXErrNotImplemented`: notifications can't be asked for.
    int scanImmediate(IKXExploreWatchPathClient* client) override;
    void shutdown() override;

    /// The folders that the file-system watcher holds, for tests.
    QStringList watchedFolders();

public slots:
    void directoryChangedSlot(const QString& folderThatChanged) override;

signals:
    void processDirectoryChangedSignal(KXQtPath inFolderThatChanged, IKXExploreWatcherPrivate* inWatcherPrivate,
                                       KXExploreDataSourceController* inDsController,
                                       IKXExploreDataSourceResultClient* inDsCallback);

private:
    int addClientPath(IKXExploreWatchPathClient* client, bool testPause, bool scanNow);
    /// Runs `work` with the file-system watcher on the notification thread and waits for it; false, with nothing
    /// run, after shutdown.
    bool onWatcherThread(const std::function<void(QFileSystemWatcher&)>& work);

    IKXExploreWatcherPrivate* mWatcher;
    KXExploreDataSourceController* mDataSourceController;
    IKXExploreDataSourceResultClient* mResultClient;
    /// Serialises the calls that reach the file-system watcher, and its end.
    std::mutex mWatcherCallLock;
    /// Lives on `mNotifierThread`, and is used only there; null after shutdown. Set under `mWatcherCallLock`.
    std::atomic<QFileSystemWatcher*> mFileSystemWatcher {nullptr};
    std::mutex mParamsLock;
    QMap<KXQtPath, t_KXWatchedPathParams> mParams; // Guarded by `mParamsLock`.
    /// Its event loop serves the file-system watcher, whose notifications reach `directoryChangedSlot` there.
    QThread mNotifierThread;
    /// Lives on `mNotifierThread`, to run calls there.
    QObject mNotifierContext;
    QThread mWorkerThread;
    DataSourceWatcherImplFileNonPolledWorker mWorker;
};
