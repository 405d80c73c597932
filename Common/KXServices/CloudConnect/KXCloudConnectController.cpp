#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonArray>

#include <algorithm>

namespace {

std::atomic<int> sNextJobId = 1;

constexpr const char* kJobPrefix = "JOB_";
constexpr int kClientOutdated = 1110;

QString recordKey(int id)
{
    return QString("%1%2").arg(kJobPrefix).arg(id);
}

} // namespace

KXCloudConnectControllerJob::KXCloudConnectControllerJob(KXCloudConnectJobType kind,
                                                         KXCloudConnectController* controller)
    : mController(controller)
    , mId(sNextJobId.fetch_add(1))
    , mKind(kind)
{
}

QString KXCloudConnectControllerJob::description() const
{
    return QString("job %1 of kind %2 for %3").arg(mId).arg(int(mKind)).arg(mGuids.join(','));
}

bool KXCloudConnectControllerJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    return (kind == kCloudJobAny || kind == mKind) && (guid.isEmpty() || mGuids.contains(guid));
}

QJsonObject KXCloudConnectControllerJob::toJson() const
{
    QJsonArray depends;
    for (const int id : dependencies)
        depends.append(id);
    return {{"id", mId},
            {"kind", int(mKind)},
            {"priority", mPriority},
            {"guids", QJsonArray::fromStringList(mGuids)},
            {"depends", depends},
            {"tries", mTries},
            {"payload", payload}};
}

KXCloudConnectControllerJob* KXCloudConnectControllerJob::fromJson(const QJsonObject& record,
                                                                   KXCloudConnectController* controller)
{
    KXCloudConnectControllerJob* job = create(static_cast<KXCloudConnectJobType>(record["kind"].toInt()), controller);
    if (!job)
        return nullptr;
    job->mId = record["id"].toInt();
    // IDs of the new run start past every stored one, so that dependencies keep naming the right jobs.
    for (int next = sNextJobId; next <= job->mId && !sNextJobId.compare_exchange_weak(next, job->mId + 1);) {}
    job->mPriority = record["priority"].toInt(KXCloudConnectController::kPriorityDefault);
    for (const QJsonValue& guid : record["guids"].toArray())
        job->mGuids.append(guid.toString());
    for (const QJsonValue& id : record["depends"].toArray())
        job->dependencies.push_back(id.toInt());
    job->mTries = record["tries"].toInt();
    job->payload = record["payload"].toObject();
    return job;
}

KXCloudConnectController::KXCloudConnectController(KXCloudConnect* facade)
    : mFacade(facade)
{
    mClock.start();
    mPool.setMaxThreadCount(kMaxRunning);
}

KXCloudConnectController::~KXCloudConnectController()
{
    shutdown();
}

int KXCloudConnectController::initialize()
{
    std::vector<QJsonObject> records;
    if (KXCloudConnectModel* model = mFacade->model())
        KX_TRY(model->getRecords(kJobPrefix, records));
    {
        const std::lock_guard lock(mQueueMutex);
        mStopping = false;
        for (const QJsonObject& record : records) {
            if (KXCloudConnectControllerJob* job = KXCloudConnectControllerJob::fromJson(record, this))
                mQueued.push_back(job);
        }
    }
    KXCloudConnectUtils::log(mFacade->logParams(), 1,
                             QString("Vyn Sync: Controller reloaded %1 jobs.\n").arg(records.size()));
    mScheduler.reset(QThread::create([this] { schedule(); }));
    mScheduler->start();
    return kKXNoError;
}

void KXCloudConnectController::shutdown()
{
    {
        const std::lock_guard lock(mQueueMutex);
        if (mStopping && !mScheduler)
            return;
        mStopping = true;
        for (const auto& [id, job] : mRunning)
            job->cancel();
    }
    mChanged.notify_all();
    if (mScheduler) {
        mScheduler->wait();
        mScheduler.reset();
    }
    mPool.waitForDone();
    // The records of queued and cancelled jobs stay in the store: the next start runs them.
    const std::lock_guard lock(mQueueMutex);
    for (KXCloudConnectControllerJob* job : mQueued)
        job->Release();
    mQueued.clear();
}

int KXCloudConnectController::queue(KXCloudConnectControllerJob* job)
{
    KX_REQUIRE(job, kKXErrBadParam);
    // The record goes into the store before the job can run, so that it survives a kill from now on.
    if (KXCloudConnectModel* model = mFacade->model())
        KX_TRY(model->putRecord(recordKey(job->id()), job->toJson()));
    {
        const std::lock_guard lock(mQueueMutex);
        job->AddRef();
        mQueued.push_back(job);
    }
    mChanged.notify_all();
    return job->id();
}

int KXCloudConnectController::queueStoreObjects(const QStringList& guids, const std::vector<int>& dependencies,
                                                int priority)
{
    {
        // A queued job of the same kind that hasn't started takes the GUIDs instead.
        const std::lock_guard lock(mQueueMutex);
        for (KXCloudConnectControllerJob* job : mQueued) {
            if (job->kind() == kCloudJobStoreObjects && job->dependencies == dependencies
                && std::all_of(guids.begin(), guids.end(),
                               [&](const QString& guid) { return job->mGuids.contains(guid); }))
                return job->id();
        }
    }
    const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
        KXCloudConnectControllerJob::create(kCloudJobStoreObjects, this));
    job->setGuids(guids);
    job->dependencies = dependencies;
    job->setPriority(priority);
    return queue(job.get());
}

int KXCloudConnectController::queueStoreMessages(const QJsonArray& messages, const std::vector<int>& dependencies)
{
    const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
        KXCloudConnectControllerJob::create(kCloudJobStoreMessages, this));
    job->payload["changes"] = messages;
    job->dependencies = dependencies;
    job->setPriority(kPriorityObjects);
    return queue(job.get());
}

int KXCloudConnectController::queueStorePreview(const QString& guid, const std::vector<int>& dependencies)
{
    const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
        KXCloudConnectControllerJob::create(kCloudJobStorePreview, this));
    job->setGuids({guid});
    job->dependencies = dependencies;
    job->setPriority(kPriorityDefault);
    return queue(job.get());
}

int KXCloudConnectController::queuePublish(const QString& guid, int policy)
{
    const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
        KXCloudConnectControllerJob::create(kCloudJobPublish, this));
    job->setGuids({guid});
    job->payload["policy"] = policy;
    job->setPriority(kPriorityHigh);
    return queue(job.get());
}

int KXCloudConnectController::deleteJobs(const QString& guid, KXCloudConnectJobType kind)
{
    std::vector<KXCloudConnectControllerJob*> removed;
    {
        const std::lock_guard lock(mQueueMutex);
        std::erase_if(mQueued, [&](KXCloudConnectControllerJob* job) {
            if (!job->matches(kind, guid))
                return false;
            removed.push_back(job);
            return true;
        });
    }
    for (KXCloudConnectControllerJob* job : removed) {
        if (KXCloudConnectModel* model = mFacade->model())
            model->removeRecord(recordKey(job->id()));
        job->Release();
    }
    return int(removed.size());
}

int KXCloudConnectController::pendingCount() const
{
    const std::lock_guard lock(mQueueMutex);
    return int(mQueued.size() + mRunning.size());
}

bool KXCloudConnectController::waitUntilIdle(int timeoutMs) const
{
    std::unique_lock lock(mQueueMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return mQueued.empty() && mRunning.empty(); });
}

void KXCloudConnectController::setRetryAfter(KXCloudConnectControllerJob* job, int milliseconds)
{
    const std::lock_guard lock(mQueueMutex);
    job->mNotBefore = std::max(job->mNotBefore, now() + milliseconds);
}

bool KXCloudConnectController::ready(const KXCloudConnectControllerJob* job) const
{
    if (job->mNotBefore > now())
        return false;
    for (const int id : job->dependencies) {
        if (id < 0)
            continue;
        if (mRunning.contains(id))
            return false;
        if (std::any_of(mQueued.begin(), mQueued.end(), [&](const auto* other) { return other->id() == id; }))
            return false;
    }
    return true;
}

void KXCloudConnectController::schedule()
{
    std::unique_lock lock(mQueueMutex);
    while (!mStopping) {
        mChanged.wait_for(lock, std::chrono::milliseconds(20));
        if (mStopping || !mFacade->isLoggedIn())
            continue;
        std::stable_sort(mQueued.begin(), mQueued.end(),
                         [](const auto* a, const auto* b) { return a->priority() > b->priority(); });
        for (auto it = mQueued.begin(); it != mQueued.end() && int(mRunning.size()) < kMaxRunning;) {
            KXCloudConnectControllerJob* job = *it;
            if (!ready(job)) {
                ++it;
                continue;
            }
            it = mQueued.erase(it);
            mRunning[job->id()] = job;
            mPool.start([this, job] {
                const int result = job->cancelled() ? kKXErrCancelled : job->execute(*mFacade);
                finished(job, result);
            });
        }
    }
}

void KXCloudConnectController::finished(KXCloudConnectControllerJob* job, int result)
{
    KXCloudConnectModel* model = mFacade->model();
    // Read on the thread that made the request.
    const int retryAfter = KXCloudConnectService::takeRetryAfterMs();
    bool retry = false;
    bool keep = false;
    {
        const std::lock_guard lock(mQueueMutex);
        mRunning.erase(job->id());
        if (result == kKXErrCancelled || mStopping) {
            // Stopped or cancelled: the record stays, so that the next start runs the job again.
            job->Release();
            mChanged.notify_all();
            return;
        }
        ++job->mTries;
        // A refused version or a locked account isn't helped by trying again.
        const bool hopeless = result == kClientOutdated || result == kKXErrAccountLocked;
        retry = result != kKXNoError && !hopeless && job->mRetryable && job->mTries <= job->mMaxRetries;
        if (retry) {
            // Back off 1, 2, 4 ... seconds, or longer when the server's Retry-After asked for more.
            const qint64 backOff = std::max<qint64>(1000LL << std::min(job->mTries - 1, 6), retryAfter);
            job->mNotBefore = std::max(job->mNotBefore, now() + backOff);
            mQueued.push_back(job);
        }
        keep = result == kClientOutdated;
    }
    if (result == kKXErrAccountLocked)
        mFacade->unenroll();
    if (result != kKXNoError)
        KXCloudConnectUtils::log(mFacade->logParams(), 1,
                                 QString("Vyn Sync: %1 failed with %2%3.\n")
                                     .arg(job->description())
                                     .arg(result)
                                     .arg(retry ? ", will retry" : ""));
    if (model && !keep) {
        if (retry)
            model->putRecord(recordKey(job->id()), job->toJson());
        else
            model->removeRecord(recordKey(job->id()));
    }
    if (!retry)
        job->Release();
    mChanged.notify_all();
}
