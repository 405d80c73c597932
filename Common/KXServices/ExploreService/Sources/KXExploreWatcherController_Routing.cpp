#include "Common/KXServices/ExploreService/Sources/KXExploreWatcherController.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

namespace {

template <class... Parts>
void logAt(int level, const Parts&... parts)
{
    KXQtLog::log(level, KXExploreParams::logParams(), parts...);
}

} // namespace

void KXExploreWatcherController::getObserversWhoCareCopy(KXExploreDataSourceParams* params,
                                                         KXWatchPathClientList& clients)
{
    const auto hold = KXSharedPtrCpp<KXExploreDataSourceParams>::retain(params);
    if (!params)
        return;
    const KXQtPath folder = params->getCurrentUri();
    std::lock_guard lock(mClientLock);
    for (const auto& client : mClients) {
        if (isThisPathWatched(client.get(), folder))
            clients.push_back(client);
    }
}

KXExploreDSPathResultList KXExploreWatcherController::filterFor(IKXExploreWatchPathClient* client,
                                                                KXExploreDataSourceResults* results)
{
    KXExploreDSPathResultList list;
    const KXQtPathFilter& filter = client->params().mPathFilter;
    for (const KXExploreDSPathResult& result : results->getResults()) {
        if (!filter.isPathFiltered(result.path))
            list.append(result);
    }
    return list;
}

bool KXExploreWatcherController::doesObserverExist(IKXExploreDSWatcherObserver* observer)
{
    std::lock_guard lock(mClientLock);
    return std::any_of(mClients.begin(), mClients.end(),
                       [&](const auto& client) { return client->observer() == observer; });
}

void KXExploreWatcherController::notifyStart(KXExploreDataSourceParams* params,
                                             KXExploreDataSourceResultContext& context)
{
    KXWatchPathClientList clients;
    getObserversWhoCareCopy(params, clients);
    for (const auto& client : clients) {
        if (IKXExploreDSWatcherObserver* observer = client->observer())
            observer->notifyStart(params->getUri(), params->getCurrentUri(), context);
    }
}

void KXExploreWatcherController::peekResults(KXExploreDataSourceResults* results, KXExploreDataSourceParams* params,
                                             KXExploreDataSourceResultContext& context)
{
    if (isShuttingDown())
        return;
    routeToObservers(params, results,
                     [&](IKXExploreDSWatcherObserver& observer, const KXExploreDSPathResultList& list) {
                         observer.peekResults(list, context);
                     });
}

void KXExploreWatcherController::newResultsAvailable(KXExploreDataSourceParams* params, IKXExploreToolsForResultClient*,
                                                     KXExploreDataSourceResults* results, const std::function<int()>&,
                                                     KXExploreDataSourceResultContext& context)
{
    if (!params || !results)
        return;
    logAt(1, "KXExploreWatcherController::newResultsAvailable() ", params->getUri().path(),
          " job: ", params->getJobToken(), " Client: ", params->watcherName());
    if (results->getResults().empty()) {
        logAt(2, "No Results.  Nothing to do.");
        return;
    }
    if (isShuttingDown())
        return;
    routeToObservers(params, results,
                     [&](IKXExploreDSWatcherObserver& observer, const KXExploreDSPathResultList& list) {
                         if (!holdBackIfPaused(&observer, list))
                             observer.newResultsAvailable(list, context);
                     });
}

bool KXExploreWatcherController::holdBackIfPaused(IKXExploreDSWatcherObserver* observer,
                                                  const KXExploreDSPathResultList& list)
{
    std::shared_lock lock(mObserverLock);
    const auto found = mObservers.find(observer);
    if (found == mObservers.end() || !found->second->mPaused)
        return false;
    ObserverParams& record = *found->second;
    std::lock_guard recordLock(record.mLock);
    // The resume clears the flag under this mutex, after handing over what was held back; so what comes in meanwhile
    // is either held back and handed over, or delivered after it.
    if (!record.mPaused)
        return false;
    record.mHeldBack.extend(list);
    return true;
}

void KXExploreWatcherController::routeToObservers(
    KXExploreDataSourceParams* params, KXExploreDataSourceResults* results,
    const std::function<void(IKXExploreDSWatcherObserver& observer, const KXExploreDSPathResultList& list)>& deliver)
{
    KXWatchPathClientList clients;
    getObserversWhoCareCopy(params, clients);
    for (const auto& client : clients) {
        const KXExploreDSPathResultList list = filterFor(client.get(), results);
        if (list.count() == 0)
            continue;
        if (isShuttingDown())
            break;
        IKXExploreDSWatcherObserver* observer = client->observer();
        if (!observer || !doesObserverExist(observer))
            continue;
        deliver(*observer, list);
    }
}

void KXExploreWatcherController::noMoreResults(const long& rootJobToken, const KXExploreDSJobState& state,
                                               KXExploreDataSourceParams* rootParams)
{
    logAt(1, "KXExploreWatcherController::noMoreResults() for job : ", qint64(rootJobToken),
          " Client: ", rootParams ? rootParams->watcherName() : QString());
    // The polled watcher reads the job's parameters; a job without them schedules nothing.
    if (!rootParams || isShuttingDown())
        return;
    for (const auto& impl : mImpls)
        impl->noMoreResults(rootJobToken, state, rootParams);
}

int KXExploreWatcherController::pauseObserver(IKXExploreDSWatcherObserver* observer)
{
    std::shared_lock lock(mObserverLock);
    const auto found = mObservers.find(observer);
    if (found == mObservers.end())
        return kKXErrWatcher;
    found->second->mPaused = true;
    return kKXNoError;
}

int KXExploreWatcherController::resumeObserver(IKXExploreDSWatcherObserver* observer)
{
    std::shared_lock lock(mObserverLock);
    const auto found = mObservers.find(observer);
    if (found == mObservers.end())
        return kKXErrWatcher;
    ObserverParams& record = *found->second;
    std::lock_guard recordLock(record.mLock);
    if (record.mHeldBack.count() > 0) {
        KXExploreDataSourceResultContext context;
        observer->newResultsAvailable(record.mHeldBack, context);
        record.mHeldBack.clear();
    }
    record.mPaused = false;
    return kKXNoError;
}
