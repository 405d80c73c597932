#pragma once

#include "Common/KXServices/ExploreService/Sources/IKXExploreDataSource.h"
#include "Common/Utilities/KXQtPath.h"
#include "Common/Utilities/KXQtPathFilter.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

/// How a folder is to be watched: a plain value, copied into every registration.
struct t_KXWatchedPathParams {
    /// File-system change notifications report changes in the folder.
    bool mNonPolled = true;
    /// The folder is scanned again and again.
    bool mPolled = false;
    /// The reconciler brings the catalog in step with each listing.
    bool mReconcile = true;
    /// Copied into the listing's parameters when reconciling.
    int32_t mReconcilerFlags = 0;
    /// Everything below the folder is watched too.
    bool mRecursive = false;
    /// The least time between the end of one polled scan and the start of the next.
    int32_t mPolledFrequencyInMs = 0;
    /// What of the listings reaches the observer.
    KXQtPathFilter mPathFilter;
    /// A polled folder is scanned only when a scan is asked for, never by its period.
    bool mScanOnce = false;
    bool mScanEnabled = true;
    /// Polled scans report to the catalog's progress, and a scan waits until the catalog has done the work of the last.
    bool mDoTrackProgress = false;
};

/// One registration with the folder watcher: a path, the observer that hears of its changes and how it is watched.
/// Reference counted; it holds a reference on its observer.
///
/// The watch parameters are set once, except `mScanEnabled`, which the polled watcher that serves the registration
/// changes under its own lock. The path changes when a watched folder is renamed, so it is read as a copy.
class IKXExploreWatchPathClient : public CBaseCore {
public:
    /// `observer` may be null only for a registration that is never stored.
    IKXExploreWatchPathClient(const t_KXWatchedPathParams& params, IKXExploreDSWatcherObserver* observer,
                              const KXQtPath& path, const QString& name, int32_t id);
    ~IKXExploreWatchPathClient() override;

    t_KXWatchedPathParams& params() { return mParams; }
    const t_KXWatchedPathParams& params() const { return mParams; }
    /// Borrowed.
    IKXExploreDSWatcherObserver* observer() const { return mObserver.get(); }
    KXQtPath path() const;
    void setPath(const KXQtPath& path);
    const QString& name() const { return mName; }
    int32_t id() const { return mId; }

    int32_t pauseCount() const { return mPauseCount; }
    /// Both return the new count; a resume never takes it below 0.
    int32_t addPause() { return ++mPauseCount; }
    int32_t removePause();

    /// Whether the registration watches the path: its own, or one below it when it is recursive.
    bool watches(const KXQtPath& path) const;

private:
    t_KXWatchedPathParams mParams;
    KXSharedPtrCpp<IKXExploreDSWatcherObserver> mObserver;
    mutable std::mutex mPathLock;
    KXQtPath mPath; // Guarded by `mPathLock`.
    const QString mName;
    const int32_t mId;
    std::atomic<int32_t> mPauseCount {0};
};

using KXWatchPathClientList = std::vector<KXSharedPtrCpp<IKXExploreWatchPathClient>>;

/// The catalog's folder watcher, as the rest of the library sees it. Every operation may be called from any thread.
/// Not reference counted: the catalog service owns the object behind it.
class IKXExploreWatcher {
public:
    virtual ~IKXExploreWatcher() = default;

    /// Registers the path with its observer; `clientID` receives the registration's id, or 0 when none was made.
    virtual int watchPath(const KXQtPath& path, IKXExploreDSWatcherObserver* observer,
                          const t_KXWatchedPathParams& params, bool scanNow, const QString& clientName, int& clientID)
        = 0;
    /// Removes the oldest registration of the path with the observer.
    virtual int unwatchPath(const KXQtPath& path, IKXExploreDSWatcherObserver* observer) = 0;
    /// Removes every registration at or below the path, whatever its observer.
    virtual int unwatchPathAll(const KXQtPath& path) = 0;
    /// Appends the path of every registration, in registration order, duplicates included.
    virtual void getWatchedPaths(std::vector<KXQtPath>& paths) const = 0;
    virtual int cancelJobsForPath(const KXQtPath& path, bool pauseFirst, bool waitUntilUnlocked) = 0;
    /// While an observer is paused its new results are held back; the resume delivers them in one call.
    virtual int pauseObserver(IKXExploreDSWatcherObserver* observer) = 0;
    virtual int resumeObserver(IKXExploreDSWatcherObserver* observer) = 0;
    /// Pauses nest: each registration at or below the path counts them.
    virtual void pauseWatchingPath(const KXQtPath& path, bool waitForJobs) = 0;
    virtual void resumeWatchingPath(const KXQtPath& path, bool rescan) = 0;
    /// Every `resumeAll` must match an earlier `pauseAll`.
    virtual void pauseAll() = 0;
    virtual void resumeAll(bool rescan) = 0;
    /// Follows a folder that was moved or renamed: the registrations at or below it move with it.
    virtual void renameWatchers(const KXQtPath& from, const KXQtPath& to) = 0;
    virtual void dump() = 0;
};
