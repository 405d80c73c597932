#pragma once

#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceResults.h"
#include "Platform/Core/CBaseCore.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class KXExploreDataSourceContext;
class KXExploreDataSourceJob;

/// What a data source passes to every client call of one listing.
struct KXExploreDataSourceResultContext {
    std::function<int()> progress;
    /// 0 for a synchronous request.
    int rootJobToken = 0;
    QString watcherName;
    int watcherID = 0;
    /// From just before the clients' `notifyStart` to the end of the listing.
    int64_t listingTimeMs = 0;
    /// What the reconciler's work took.
    int64_t reconcileTimeMs = 0;
};

/// Lists what lies under a folder and hands it to result clients.
class IKXExploreDataSource : public CBaseCore {
public:
    /// A synchronous request returns its results, an asynchronous one its context; either with one reference.
    virtual int getContentsTop(KXExploreDataSourceParams* params, const std::vector<DSClientInfo>& clients,
                               KXExploreDataSourceResults*& results, KXExploreDataSourceContext*& context)
        = 0;
    virtual void quit() = 0;
    virtual bool cancelJob(const long& token) = 0;
    virtual bool pauseJob(const long& token) = 0;
    virtual bool resumeJob(const long& token) = 0;
};

/// Receives the results of a listing.
class IKXExploreDataSourceResultClient : public CBaseCore {
public:
    virtual void notifyStart(KXExploreDataSourceParams*, KXExploreDataSourceResultContext&) {}
    virtual void peekResults(KXExploreDataSourceResults*, KXExploreDataSourceParams*, KXExploreDataSourceResultContext&)
    {
    }
    virtual void newResultsAvailable(KXExploreDataSourceParams* params, IKXExploreToolsForResultClient* tools,
                                     KXExploreDataSourceResults* results, const std::function<int()>& progress,
                                     KXExploreDataSourceResultContext& context)
        = 0;
    /// After the last job of a request, or the end of a synchronous one.
    virtual void noMoreResults(const long& rootJobToken, const KXExploreDSJobState& state,
                               KXExploreDataSourceParams* rootParams)
        = 0;
};

class IKXExploreDataPriorityProvider {
public:
    virtual void getJobPriority(KXExploreDataSourceJob* job, int& priority) = 0;

protected:
    ~IKXExploreDataPriorityProvider() = default;
};

/// Pauses the listing of folders while watchers or the user ask for it.
class IKXExploreWatcherPauser {
public:
    virtual ~IKXExploreWatcherPauser() = default;
    virtual bool markPathAsWatchPaused(const KXQtPath& path) = 0;
    virtual bool markPathAsWatchResumed(const KXQtPath& path) = 0;
    virtual void markAllPathsAsWatchResumed() = 0;
    virtual void waitForPathToBeWatchResumed(const KXQtPath& path, std::function<bool()> stop) = 0;
    virtual void globalCrawlPause() = 0;
    virtual void globalCrawlResume() = 0;
    virtual int AddRef() const = 0;
    virtual int Release() const = 0;
};

/// What the jobs of a request ask of the controller.
class IKXExploreDsControllerForJobs {
public:
    virtual ~IKXExploreDsControllerForJobs() = default;
    virtual void cancelJob(long rootJobToken) = 0;
    virtual void addRunningDsContext(KXExploreDataSourceContext* context) = 0;
    virtual void removeRunningDsContext(KXExploreDataSourceContext* context) = 0;
    virtual int AddRef() const = 0;
    virtual int Release() const = 0;
};

class IKXExploreDataSourceJobQueuePauseObserver {
public:
    virtual void lockPath(const KXQtPath& path) = 0;
    virtual void unlockPath(const KXQtPath& path) = 0;

protected:
    ~IKXExploreDataSourceJobQueuePauseObserver() = default;
};

class IKXExploreDataSourceJobQueueObserver {
public:
    virtual ~IKXExploreDataSourceJobQueueObserver() = default;
    virtual void jobFinished(KXExploreDataSourceJob* job) = 0;
    virtual void jobQueued(KXExploreDataSourceJob* job) = 0;
    virtual void startJob(KXExploreDataSourceJob* job) = 0;
    virtual void jobError(KXExploreDataSourceJob* job, int status) = 0;
};

class IKXExploreDataSourceOnlineListener {
public:
    virtual ~IKXExploreDataSourceOnlineListener() = default;
    virtual void dataSourceOnline(const KXQtPath& path) = 0;
    virtual void dataSourceOffline(const KXQtPath& path) = 0;
};

/// Hears of the changes that a folder watcher found under a path it watches.
class IKXExploreDSWatcherObserver : public CBaseCore {
public:
    virtual void notifyStart(const KXQtPath&, const KXQtPath&, const KXExploreDataSourceResultContext&) {}
    virtual void peekResults(const KXExploreDSPathResultList& results, const KXExploreDataSourceResultContext&) = 0;
    virtual void newResultsAvailable(const KXExploreDSPathResultList& results, const KXExploreDataSourceResultContext&)
        = 0;
};
