#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectFolderWatcher.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobDB.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectMaintenanceJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectObjectJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPublishJob.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Search/IExploreDatabase.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/NDService/KXNDService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <algorithm>
#include <thread>

namespace {

std::atomic<int> sNextJobId = 1;

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

constexpr const char* kPendingPrefix = "PENDING_";

QString pendingKey(qint64 sequence)
{
    // Zero-padded, so that the store's name order is the arrival order.
    return kPendingPrefix + QString::number(sequence).rightJustified(16, '0');
}

/// The sync model's store with a reference for the caller, from a session over it; null while the model has none.
KXSharedPtrCpp<IExploreDatabase> journalStore(KXCloudConnectModel* model)
{
    if (!model)
        return {};
    const auto session = KXSharedPtrCpp<KXCloudConnectDatabaseSession>::adopt(model->createSession());
    return KXSharedPtrCpp<IExploreDatabase>::adopt(session->databaseCopy());
}

/// A cursor over the stored jobs, which it rebuilds for `controller`; null when there is no job store or it can't be
/// read.
std::unique_ptr<KXCloudConnectJobDBCursor> openJobCursor(KXCloudConnectJobDB* jobs,
                                                         KXCloudConnectController* controller)
{
    std::unique_ptr<KXCloudConnectJobDBCursor> cursor;
    if (jobs) {
        jobs->setController(controller);
        logged(jobs->openCursor(cursor));
    }
    return cursor;
}

} // namespace

/// Takes the catalog's changes on the bus thread into the journal.
class KXCloudConnectController::ESListener final : public KXExploreService::Listener {
public:
    explicit ESListener(KXCloudConnectController* controller)
        : mController(controller)
    {
    }
    void message(const std::vector<KXExploreServiceChange>& changes) override
    {
        if (mController)
            mController->catalogChangesArrived(changes);
    }

private:
    KXCloudConnectController* const mController;
};

/// Takes the settings service's changes on the bus thread into the journal.
class KXCloudConnectController::NDListener final : public KXNDService::Listener {
public:
    explicit NDListener(KXCloudConnectController* controller)
        : mController(controller)
    {
    }
    void message(const std::vector<KXNDServiceMsg>& messages) override
    {
        if (mController)
            mController->settingsMessagesArrived(messages);
    }

private:
    KXCloudConnectController* const mController;
};

void KXCloudConnectController::listen(KXExploreService* catalog, KXNDService* settings)
{
    if (catalog) {
        mCatalogListener = KXMakeShared<ESListener>(this);
        catalog->addListener(mCatalogListener.get(), 200);
    }
    if (settings) {
        mSettingsListener = KXMakeShared<NDListener>(this);
        settings->addListener(mSettingsListener.get());
    }
}

void KXCloudConnectController::stopListening()
{
    // The catalog's other listeners get what their bus held before the sync goes.
    if (mCatalog && mCatalogListener)
        mCatalog->removeListener(mCatalogListener.get(), true);
    // The settings bus drops what it hasn't yet handed to a listener that leaves: an edit made just before the stop is
    // delivered, and so journalled, first.
    if (mSettings && mSettingsListener) {
        mSettings->flushMessages();
        mSettings->removeListener(mSettingsListener.get());
    }
    mCatalogListener = nullptr;
    mSettingsListener = nullptr;
}

KXCloudConnectControllerJob::KXCloudConnectControllerJob(KXCloudConnectJobType kind,
                                                         KXCloudConnectController* controller)
    : mController(controller)
    , mFacade(controller ? controller->facade() : nullptr)
    , mKind(kind)
    , mProgress(KXProgressCreate())
{
    // The pool never deletes a job: its references do.
    setAutoDelete(false);
}

void KXCloudConnectControllerJob::run()
{
    // A job without a controller or facade is only a record to be stored; it runs once the loader has rebuilt it.
    if (!mFacade)
        return;
    mRunning = true;
    const int result = execute();
    if (mController)
        mController->jobFinished(this, result);
    mRunning = false;
}

KXCloudConnectControllerJob* KXCloudConnectControllerJob::clone() const
{
    return nullptr;
}

KXCloudConnectControllerJob::~KXCloudConnectControllerJob() = default;

int KXCloudConnectController::jobIdCounter()
{
    return sNextJobId - 1;
}

int KXCloudConnectController::drawJobId()
{
    return sNextJobId.fetch_add(1);
}

void KXCloudConnectController::raiseJobIdCounter(int next)
{
    for (int current = sNextJobId; current < next && !sNextJobId.compare_exchange_weak(current, next);) {}
}

void KXCloudConnectControllerJob::cancel()
{
    KXProgressSetCancel(mProgress.get());
    mCancelled = true;
}

bool KXCloudConnectControllerJob::removeGuid(const QString&)
{
    return false;
}

int KXCloudConnectControllerJob::aggregate(const std::vector<KXCloudConnectControllerJob*>&)
{
    return kKXNoError;
}

bool KXCloudConnectControllerJob::matches(KXCloudConnectJobType, const QString&) const
{
    return false;
}

QJsonObject KXCloudConnectControllerJob::toJson() const
{
    QJsonObject record {{"id", mId}, {"type", int(mKind)}, {"priority", mPriority}, {"attempts", mTries}};
    // The ID lists go out in ascending order and only when they hold something. What a kind works on is its own.
    const std::lock_guard lock(mJobLock);
    if (!mDependencies.empty()) {
        QJsonArray depends;
        for (const int id : mDependencies)
            depends.append(id);
        record["dependancies"] = depends;
    }
    if (!mGroups.empty()) {
        QJsonArray groupArray;
        for (const int id : mGroups)
            groupArray.append(id);
        record["groups"] = groupArray;
    }
    return record;
}

void KXCloudConnectControllerJob::fromJson(const QJsonObject& record)
{
    mId = record["id"].toInt();
    mPriority = record["priority"].toInt();
    mKind = static_cast<KXCloudConnectJobType>(record["type"].toInt());
    {
        const std::lock_guard lock(mJobLock);
        for (const QJsonValue& id : record["dependancies"].toArray())
            mDependencies.insert(id.toInt());
        for (const QJsonValue& id : record["groups"].toArray())
            mGroups.insert(id.toInt());
    }
    if (record.contains("attempts"))
        mTries = record["attempts"].toInt();
}

KXCloudConnectController::KXCloudConnectController(KXExploreService* catalog, KXCloudConnect* facade)
    : mFacade(facade)
    , mCatalog(catalog)
{
    setObjectName("KXCloudConnectController");
    // Each controller counts its jobs from 1; `initialize` moves the count past the jobs that the last run stored.
    sNextJobId = 1;
    mClock.start();
    mPool.setMaxThreadCount(kMaxRunning);
}

KXCloudConnectController::~KXCloudConnectController()
{
    // A started controller released without its stop would leave its thread running and its listeners pointing here.
    if (mStarted)
        shutdown();
    // Jobs queued after the stop keep their records for the next start; only the references go.
    dropQueuedJobs();
}

int KXCloudConnectController::initialize()
{
    std::vector<QJsonObject> pending;
    // A journal that can't be read keeps its records; they are taken at the next start that reads them.
    if (mFacade->model())
        logged(readJournal(pending));
    {
        // The changes that the last run took but didn't turn into jobs are handled first.
        const std::lock_guard lock(mPendingMutex);
        for (const QJsonObject& change : pending) {
            const qint64 sequence = change["sequence"].toVariant().toLongLong();
            mNextPending = std::max(mNextPending.load(), sequence + 1);
            mPending.emplace_back(pendingKey(sequence), change);
        }
    }
    if (IKXCloudConnectConfig* config = mFacade->config())
        mAggregateJobs = config->aggregateJobs();
    setDefaultThreadLimits();
    KXQtLog::log(1, mLog, "Vyn Sync: Setting a max of ", mPreviewServiceJobCap.load(), " PreviewService jobs.\n");
    mNetworkUp = mFacade->networkUp();
    mJobDB = KXRetain(mFacade->getJobDB());
    mSettings = KXNDService::sharedInstanceAddRef();
    listen(mCatalog, mSettings.get());
    {
        const std::lock_guard lock(mQueueMutex);
        mStopping = false;
        mSkipReport.start();
    }
    // The stored jobs are queued after the login; a job queued before never takes the ID of one of theirs.
    reserveStoredJobIds();
    mStarted = true;
    start();
    return kKXNoError;
}

int KXCloudConnectController::loadJobs()
{
    const std::unique_ptr<KXCloudConnectJobDBCursor> cursor = openJobCursor(mFacade->getJobDB(), this);
    if (!cursor)
        return logged(kKXErrMemory);
    int highest = 0;
    int count = 0;
    QString key;
    KXCloudConnectControllerJob* job = nullptr;
    while (!mStopping && cursor->next(key, job)) {
        if (!job)
            continue;
        // A job of this run is queued already, or done: only the last run's come back.
        if (!job->isPersistent() || job->id() > mStoredIdLimit) {
            job->Release();
            continue;
        }
        addJob(job, false);
        highest = std::max(highest, job->id());
        for (const int id : job->groups())
            highest = std::max(highest, id);
        ++count;
    }
    if (count == 0)
        return kKXNoError;
    // A dependency that wasn't stored is over: the job waits for it no more.
    for (KXCloudConnectControllerJob* queued : mQueued) {
        if (mStopping)
            break;
        for (const int id : queued->dependencies()) {
            if (!isQueued(id))
                queued->removeDependency(id);
        }
    }
    KXQtLog::log(1, mLog, "Vyn Sync: Loaded ", count, " jobs from last run.\n");
    // The counter goes on from the jobs of this run plus one plus the highest stored ID. `initialize` already moved it
    // past the stored IDs, so that no job queued before the load takes one of them: that move is taken out again, or
    // the highest ID would be added twice and the IDs would double at every start, until they ran out of range. The
    // counter never goes back below an ID already given.
    raiseJobIdCounter(jobIdCounter() - mReservedIds + 1 + highest + 1);
    KXQtLog::log(1, mLog, "Vyn Sync: Starting job ID counter at ", jobIdCounter(), "\n");
    return kKXNoError;
}

void KXCloudConnectController::updatePublishedCount()
{
    // The facade logs a failed search.
    if (int count = 0; mFacade->countPublishedFiles(count) == kKXNoError)
        mPublishedCount = count;
}

void KXCloudConnectController::reserveStoredJobIds()
{
    const std::unique_ptr<KXCloudConnectJobDBCursor> cursor = openJobCursor(mFacade->getJobDB(), this);
    if (!cursor)
        return;
    const int before = jobIdCounter();
    int highest = 0;
    QString key;
    KXCloudConnectControllerJob* job = nullptr;
    while (cursor->next(key, job)) {
        // A record that can't be rebuilt keeps its ID too: a new job must not write over it.
        highest = std::max(highest, key.toInt());
        if (!job)
            continue;
        for (const int id : job->groups())
            highest = std::max(highest, id);
        job->Release();
    }
    mStoredIdLimit = highest;
    raiseJobIdCounter(highest + 1);
    mReservedIds = jobIdCounter() - before;
}

int KXCloudConnectController::saveJobs()
{
    int result = kKXNoError;
    if (KXCloudConnectJobDB* jobs = mFacade->getJobDB()) {
        for (const KXCloudConnectControllerJob* job : mQueued) {
            if (job->isPersistent())
                result = logged(jobs->write(job));
        }
    }
    KXQtLog::log(1, mLog, "Vyn Sync: Saved ", mQueued.size(), " jobs for next run.\n");
    return result;
}

int KXCloudConnectController::shutdown()
{
    if (mShutDown)
        return kKXNoError;
    // Nothing more is journalled; what is journalled stays for the next start.
    stopListening();
    // A change-handling pass that waits for a publish to end waits no more.
    mPublishInProgress = 0;
    {
        const std::lock_guard lock(mPublishMutex);
        mPublishDone.notify_all();
    }
    {
        const std::lock_guard lock(mQueueMutex);
        mStopping = true;
    }
    while (mChangesInHand > 0)
        QThread::msleep(1);
    {
        const std::lock_guard lock(mQueueMutex);
        // A job that may not be cancelled, such as an unpublish, is let finish.
        for (const auto& [id, job] : mRunning) {
            if (job->isCancellable()) {
                job->cancel();
                mCancelledIds.insert(id);
            }
        }
    }
    // The records of queued jobs stay in the store: the next start runs them.
    dropQueuedJobs();
    KXQtLog::log(1, mLog, "Vyn Sync: Waiting for controller scheduler thread to finish.\n");
    mChanged.notify_all();
    wait();
    mFolderWatcher = nullptr;
    KXQtLog::log(1, mLog, "Vyn Sync: Waiting for controller thread pool to finish.\n");
    mPool.waitForDone();
    // Jobs that ended after the run loop's last turn.
    releaseFinishedJobs();
    mJobDB = nullptr;
    mSettings = nullptr;
    mShutDown = true;
    KXQtLog::log(1, mLog, "Vyn Sync: Controller shutdown complete.\n");
    return kKXNoError;
}

void KXCloudConnectController::dropQueuedJobs()
{
    std::vector<KXCloudConnectControllerJob*> queued;
    {
        const std::lock_guard lock(mQueueMutex);
        std::swap(queued, mQueued);
    }
    // A caller that waits for a dropped job, such as a queued unpublish, hears its end. A dropped audit or storage
    // estimate is no longer on its way: the upkeep queues the next one, and the count of pending jobs, which leaves
    // them out, doesn't go below the queue's.
    for (KXCloudConnectControllerJob* job : queued) {
        if (job->id() == mAuditJobId) {
            mAuditInProgress = false;
            mAuditJobId = 0;
        }
        if (job->kind() == kEstimateStorage)
            mEstimatePending = false;
        job->mResult = kKXErrCancelled;
        if (job->completion)
            job->completion(job);
        // A failed run puts its job back from inside that run, which clears the running flag only afterwards: the
        // queue's reference goes as a finished job's does, once no thread is in the job's run any more.
        const std::lock_guard lock(mReleaseMutex);
        mReleaseList.push_back(job);
    }
    releaseFinishedJobs();
}

int KXCloudConnectController::queueUnlessLike(KXCloudConnectControllerJob* job,
                                              const std::function<bool(const KXCloudConnectControllerJob&)>& like,
                                              int& id)
{
    id = -1;
    KX_REQUIRE(job, kKXErrBadParam);
    {
        // The look for a like job and the insertion are one step, so that two callers can't both queue one.
        const std::lock_guard lock(mQueueMutex);
        if (like) {
            for (const KXCloudConnectControllerJob* queued : mQueued) {
                if (like(*queued)) {
                    id = queued->id();
                    return kKXNoError;
                }
            }
        }
        // The record goes into the store before the job can run, so that it survives a kill from now on.
        id = job->id();
        job->AddRef();
        addJob(job, true);
    }
    mChanged.notify_all();
    return kKXNoError;
}

int KXCloudConnectController::queueStoreMessages(const std::vector<KXCloudConnectChange>& messages,
                                                 const std::vector<int>& dependencies)
{
    KXCloudConnectService* service = mFacade ? mFacade->cloudService() : nullptr;
    KXSharedPtrCpp<KXCloudConnectStoreMessagesJob> job;
    KX_TRY(createJobOf(kStoreMessages, job));
    // The item that a message's hint names is looked up now, while the catalog still holds it: the job keeps it by
    // its cloud key, as the server and the stored record name it. Only the REST client knows that key.
    std::vector<KXCloudConnectChange> wire = messages;
    for (KXCloudConnectChange& message : wire) {
        if (!message.changeId.isValid())
            continue;
        KX_REQUIRE(service, kKXErrNotReady);
        KXExploreKey key;
        service->toWireKey(message.changeId, key, 0);
        message.changeId = key;
    }
    job->setMessages(wire);
    job->setPriority(10);
    int id = -1;
    return enqueue(job.get(), dependencies, id);
}

int KXCloudConnectController::enqueue(KXCloudConnectControllerJob* job, const std::vector<int>& dependencies, int& id)
{
    id = -1;
    KX_REQUIRE(job, kKXErrBadParam);
    for (const int dependency : dependencies)
        job->addDependency(dependency);
    return queueUnlessLike(job, {}, id);
}

int KXCloudConnectController::queuePublish(const QString& guid, int policy)
{
    KXSharedPtrCpp<KXCloudConnectPublishJob> job;
    KX_TRY(createJobOf(kPublish, job));
    job->setContainerGuid(guid);
    job->setPolicy(policy);
    job->setPriority(kPriorityHigh);
    int id = -1;
    return enqueue(job.get(), {}, id);
}

int KXCloudConnectController::queueDeleteObjects(const std::vector<QString>& guids, int priority, bool sendMessages)
{
    int result = kKXNoError;
    std::vector<KXExploreKey> keys;
    for (const QString& guid : guids) {
        int queued = -1;
        if (findQueuedJob(kDeleteObjects, guid, queued) || !mCatalog)
            continue;
        KXExploreBaseItem* raw = nullptr;
        if (const int error = mCatalog->readCopy(guid, 0, raw); error != kKXNoError) {
            result = logged(error);
            continue;
        }
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (!item)
            continue;
        // An item that came from another client has a key of the cloud's.
        KXExploreKey key;
        key.set(item->guid(),
                item->isCloudConnectObject() ? KXExploreKey::kOriginCloudConnect : KXExploreKey::kOriginExploreService);
        key.setGuid(true);
        key.setItemType(item->type());
        keys.push_back(std::move(key));
    }
    if (keys.empty())
        return result;
    KXSharedPtrCpp<KXCloudConnectDeleteObjectsJob> job;
    KX_TRY(createJobOf(kDeleteObjects, job));
    job->setKeys(keys);
    // A removal that tells no other client is never merged into one that does.
    job->setSendMessages(sendMessages);
    job->setPriority(priority);
    int id = -1;
    return enqueue(job.get(), {}, id);
}

int KXCloudConnectController::findJob(KXCloudConnectJobType kind, const QString& guid) const
{
    const std::lock_guard lock(mQueueMutex);
    for (const KXCloudConnectControllerJob* job : mQueued) {
        if (job->matches(kind, guid))
            return job->id();
    }
    return -1;
}

int KXCloudConnectController::deleteJobs(const QString& guid, KXCloudConnectJobType kind)
{
    int count = 0;
    deleteJobs(QStringList {guid}, kind, count);
    return count;
}

int KXCloudConnectController::pendingCount() const
{
    const std::lock_guard lock(mQueueMutex);
    return int(mQueued.size() + mRunning.size());
}

void KXCloudConnectController::changeArrived(const QJsonObject& given)
{
    QJsonObject change = given;
    const qint64 sequence = mNextPending.fetch_add(1);
    change["sequence"] = sequence;
    const QString key = pendingKey(sequence);
    // The change is in the store before anything else learns of it, so that a kill can't lose it.
    if (writeJournalRecord(key, change) != kKXNoError)
        KX_LOGGED(kKXErrRecord);
    const std::lock_guard lock(mPendingMutex);
    mPending.emplace_back(key, change);
}

int KXCloudConnectController::writeJournalRecord(const QString& key, const QJsonObject& change)
{
    const auto store = journalStore(mFacade->model());
    KX_REQUIRE(store, kKXErrNotReady);
    return store->put(key, QJsonDocument(change).toJson(QJsonDocument::Indented));
}

void KXCloudConnectController::removeJournalRecords(const std::vector<QString>& keys)
{
    if (const auto store = journalStore(mFacade->model())) {
        for (const QString& key : keys)
            store->remove(key);
    }
}

int KXCloudConnectController::readJournal(std::vector<QJsonObject>& changes)
{
    const auto store = journalStore(mFacade->model());
    KX_REQUIRE(store, kKXErrNotReady);
    std::vector<QByteArray> values;
    KX_TRY(store->getByPrefix(kPendingPrefix, values));
    for (const QByteArray& value : values)
        changes.push_back(QJsonDocument::fromJson(value).object());
    return kKXNoError;
}

void KXCloudConnectController::processChanges(bool finalPass)
{
    // A pass takes each change out of the journal once its jobs are queued; a stop that begins meanwhile still takes
    // them, so that no change leaves the journal without its jobs. They are stored at once and run at the next start.
    {
        const std::lock_guard lock(mQueueMutex);
        mChangePass = true;
    }
    processCatalogChanges(finalPass);
    processSettingsMessages(finalPass);
    const std::lock_guard lock(mQueueMutex);
    mChangePass = false;
}

bool KXCloudConnectController::changesPending() const
{
    const std::lock_guard lock(mPendingMutex);
    return !mPending.empty() || mChangesInHand > 0;
}

void KXCloudConnectController::setLoggedIn(bool loggedIn)
{
    {
        const std::lock_guard lock(mQueueMutex);
        mLoggedIn = loggedIn;
    }
    mChanged.notify_all();
}

bool KXCloudConnectController::waitForLogin()
{
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer report;
    report.start();
    KXQtLog::log(1, mLog, "Vyn Sync: Waiting for API login before scheduling jobs.\n");
    while (!isStopping() && !mFacade->isReady()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mNetworkUp = mFacade->networkUp();
        if (report.elapsed() > 1000 && !mShuttingDown) {
            updateControlCenter();
            report.restart();
        }
    }
    if (isStopping())
        return false;
    KXQtLog::log(1, mLog, "Vyn Sync: Starting the job scheduler. Waited ", waited.elapsed(), " ms.\n");
    return true;
}

void KXCloudConnectController::checkNetwork()
{
    const bool up = mFacade->networkUp();
    if (mNetworkUp.exchange(up) != up && !up)
        KXQtLog::log(1, mLog, "Vyn Sync: Network offline detected.\n");
}

void KXCloudConnectController::finalChangePass()
{
    processChanges(true);
}

void KXCloudConnectController::run()
{
    if (!waitForLogin())
        return;
    IKXCloudConnectConfig* config = mFacade->config();
    // What the catalog removed while no sync ran is journalled before the reconcile can find it missing.
    takeCatalogRemovals();
    // The start-up reconcile, once the first run of the account is behind this client.
    if (config && !config->isFirstRunPending() && mFacade->isLoggedIn())
        queueReconcile();
    {
        const std::lock_guard lock(mQueueMutex);
        logged(loadJobs());
    }
    mChanged.notify_all();
    const bool watchAlbums = config && config->getWatchAlbums();
    mFolderWatcher = KXMakeShared<KXCloudConnectFolderWatcher>(this);
    mFolderWatcher->setLogParams(mLog);
    if (watchAlbums) {
        KXQtLog::log(1, mLog, "Vyn Sync: Starting album watchers.\n");
        if (const int error = mFolderWatcher->watchLocalFolders(); error != kKXNoError && error != kKXErrCancelled)
            KX_LOGGED(error);
        KXQtLog::log(1, mLog, "Vyn Sync: Done starting album watchers.\n");
    }
    const auto unwatch = qScopeGuard([&] {
        if (config && config->getWatchAlbums() && watchAlbums)
            mFolderWatcher->unwatchAll();
        mFolderWatcher = nullptr;
    });
    qint64 lastReport = now();
    qint64 lastStatistics = now();
    qint64 lastNetworkCheck = now();
    mNetworkUp = mFacade->networkUp();
    std::unique_lock lock(mQueueMutex);
    while (true) {
        lock.unlock();
        processChanges(false);
        // Once the login has completed, the loop schedules whether or not a session is held at this moment: a 401
        // clears the session, and only a job's next request renews it.
        if (mLoggedIn) {
            if (runningCount() < mMaxRunning)
                scheduleJobs();
            if (mPauseCount == 0) {
                const bool idle = runningCount() == 0;
                if (idle)
                    markIdle();
                queueIdleAudit(idle);
                if (now() - lastStatistics > kStatisticsIntervalMs) {
                    logStatistics();
                    lastStatistics = now();
                }
                queueHourlyEstimate();
            }
        }
        if (now() - lastNetworkCheck > kNetworkCheckIntervalMs) {
            checkNetwork();
            lastNetworkCheck = now();
        }
        if (mAverageUploadSpeed > 0) {
            const std::lock_guard speeds(mUploadSpeedMutex);
            if (mUploadSpeedTimer.isValid() && mUploadSpeedTimer.elapsed() > kUploadSpeedResetMs) {
                mUploadSpeeds.clear();
                mAverageUploadSpeed = 0;
            }
        }
        if (now() - lastReport > 1000 && !mShuttingDown) {
            lastReport = now();
            updateControlCenter();
        }
        lock.lock();
        if (!mStopping)
            mChanged.wait_for(lock, std::chrono::milliseconds(kSchedulerWaitMs));
        const bool stopping = mStopping;
        lock.unlock();
        releaseFinishedJobs();
        if (stopping)
            break;
        lock.lock();
    }
    finalChangePass();
}

void KXCloudConnectController::releaseFinishedJobs()
{
    // A job tells us of its end from inside its run, which still clears the job's running flag afterwards: it is let go
    // only once that run has returned, and one still in it waits for the next turn.
    std::vector<KXCloudConnectControllerJob*> finished;
    {
        const std::lock_guard lock(mReleaseMutex);
        std::swap(finished, mReleaseList);
        const auto inRun = std::stable_partition(
            finished.begin(), finished.end(), [](const KXCloudConnectControllerJob* job) { return !job->isRunning(); });
        mReleaseList.assign(inRun, finished.end());
        finished.erase(inRun, finished.end());
    }
    for (KXCloudConnectControllerJob* job : finished)
        job->Release();
}

void KXCloudConnectController::logStatistics()
{
    const qint64 queued = queuedJobCount();
    const int running = runningCount();
    const KXQtLog::LogParams& log = mLog;
    if (queued > 0 || running > 0) {
        if (mPauseCount > 0)
            KXQtLog::log(1, log, "Vyn Sync: There are ", queued, " jobs remaining. Pause count is ", mPauseCount.load(),
                         ".\n");
        else
            KXQtLog::log(1, log, "Vyn Sync: There are ", queued, " jobs remaining. ", running, " running. Completed ",
                         mCompletedSinceStatistics.load(),
                         " jobs. Average upload speed is: ", mAverageUploadSpeed / 1000, " Kb/s\n");
    }
    KXQtLog::log(1, log, "Vyn Sync: ", mStorageUsed / 1000, " MB storage used.\n");
    mCompletedSinceStatistics = 0;
}

void KXCloudConnectController::markIdle()
{
    // Under the queue lock, so that a job that a pool thread starts meanwhile isn't counted as idle time.
    const std::lock_guard lock(mQueueMutex);
    if (mRunning.empty() && mIdleSince < 0)
        mIdleSince = now();
}

void KXCloudConnectController::queueIdleAudit(bool idle)
{
    // Maintenance waits until the poller has caught up with the server's messages.
    if (idle && mFacade->isPollerUpToDate() && !mAuditInProgress
        && (mAuditRequested || mAuditsDone * kMaintenanceHourMs < now() - mLastAudit))
        queueAudit(false);
}

void KXCloudConnectController::queueHourlyEstimate()
{
    // Before the first estimate of the run is stored, the facade asks for estimates itself.
    if (!mEstimatePending && mLastEstimate >= 0 && now() - mLastEstimate > kMaintenanceHourMs
        && mFacade->isPollerUpToDate())
        logged(queueEstimateStorage());
}
