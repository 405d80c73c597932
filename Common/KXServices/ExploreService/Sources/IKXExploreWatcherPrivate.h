#pragma once

#include "Common/KXServices/ExploreService/Sources/IKXExploreWatcher.h"

class IKXExploreScanProgress;

/// What the watcher implementations see of the folder watcher controller. Callable from any thread.
class IKXExploreWatcherPrivate {
public:
    virtual ~IKXExploreWatcherPrivate() = default;
    /// Appends, with a reference each, the registrations that watch the path: 0 when there are any, else 1016.
    virtual int getClients(const KXQtPath& path, KXWatchPathClientList& clients) = 0;
    /// True while every registration that watches the path is paused, and for every path during a global pause.
    virtual bool isPaused(const KXQtPath& path) = 0;
    virtual bool isShuttingDown() = 0;
};

/// The base of a way of watching folders. The controller owns its implementations, so counting references does
/// nothing; it calls each of them from its callers' threads, and the result-client operations from job threads.
class DataSourceWatcherImplAbstract : public IKXExploreDataSourceResultClient {
public:
    int AddRef() const override { return 1; }
    int Release() const override { return 1; }

    virtual int watchPath(IKXExploreWatchPathClient* client, bool scanNow) = 0;
    virtual int unwatchPath(IKXExploreWatchPathClient* client) = 0;
    /// The controller doesn't act on what these two return.
    virtual bool pauseWatchingPath(IKXExploreWatchPathClient* client) = 0;
    virtual bool resumeWatchingPath(IKXExploreWatchPathClient* client, bool rescan) = 0;
    virtual bool handlesClient(IKXExploreWatchPathClient* client) = 0;
    /// Whether the implementation keeps a registration for each client, rather than one for each folder that
    /// clients share; such an implementation is told of every client that goes.
    virtual bool registersEachClient() const { return false; }
    virtual int scanImmediate(IKXExploreWatchPathClient* client) = 0;
    virtual void shutdown() = 0;
    /// Takes a reference on the record; only the polled watchers keep it.
    virtual void setScannedProgressSource(IKXExploreScanProgress*) {}
    /// Treats the folder as changed; only the notification watcher acts on it.
    virtual void directoryChangedSlot(const QString&) {}
};
