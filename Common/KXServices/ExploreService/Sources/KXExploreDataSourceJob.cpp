#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceJob.h"

#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Platform/Core/KXErrors.h"

#include <QDateTime>
#include <QThread>
#include <QThreadPool>

namespace {

/// The threads that send the end of a request that was over before its start returned.
QThreadPool& earlyEnds()
{
    static QThreadPool pool;
    return pool;
}

} // namespace

KXExploreDataSourceJob* KXExploreDataSourceJob::createJob(KXExploreDataSourceJobCallback callback,
                                                          KXExploreDataSourceParams* params,
                                                          KXExploreDataSourceContext* context,
                                                          const std::vector<DSClientInfo>& clients,
                                                          IKXExploreDataSourceJobQueueObserver* queue)
{
    if (!params || !context || !queue || clients.empty())
        return nullptr;
    auto* job = new KXExploreDataSourceJob;
    job->setAutoDelete(false);
    job->mCallback = std::move(callback);
    job->mParams = KXSharedPtrCpp<KXExploreDataSourceParams>::retain(params);
    job->mContext = KXSharedPtrCpp<KXExploreDataSourceContext>::retain(context);
    job->mClients = clients;
    job->mQueue = queue;
    return job;
}

bool KXExploreDataSourceJob::isValid() const
{
    return mParams && mQueue && !mClients.empty() && mParams->getJobToken() != -1;
}

void KXExploreDataSourceJob::run()
{
    if (!isValid())
        return;
    // Whoever runs the job keeps it alive until its end has been told.
    const auto hold = KXSharedPtrCpp<KXExploreDataSourceJob>::retain(this);
    QThread::currentThread()->setObjectName("KXExploreDataSourceJob");
    if (mContext->isCancelled()) {
        mQueue->jobFinished(this);
        mContext->jobFinished(this);
        return;
    }
    mStarted = true;
    mQueue->startJob(this);
    mContext->startJob(this);
    KXExploreDataSourceJobParams jobParams {mParams.get(), mContext.get(), mClients};
    const int status = mCallback ? mCallback(&jobParams) : kKXErrBadParam;
    if (status != kKXNoError) {
        mQueue->jobError(this, status);
        mContext->jobError(this, status);
    }
    mQueue->jobFinished(this);
    mContext->jobFinished(this);
}

KXExploreDataSourceContext::KXExploreDataSourceContext(const std::vector<DSClientInfo>& clients,
                                                       IKXExploreDsControllerForJobs* controller)
    : mClients(clients)
    , mController(KXSharedPtrCpp<IKXExploreDsControllerForJobs>::retain(controller))
{
}

KXExploreDataSourceContext::~KXExploreDataSourceContext()
{
    if (mController)
        mController->removeRunningDsContext(this);
}

void KXExploreDataSourceContext::setDsParams(KXExploreDataSourceParams* params)
{
    mParams = KXSharedPtrCpp<KXExploreDataSourceParams>::retain(params);
}

int KXExploreDataSourceContext::getTotalJobs() const
{
    std::lock_guard lock(mLock);
    return mTotalJobs;
}

bool KXExploreDataSourceContext::isFinished() const
{
    std::lock_guard lock(mLock);
    return mJobs.empty();
}

void KXExploreDataSourceContext::cancel()
{
    mCancelled = true;
    std::lock_guard lock(mLock);
    for (auto& [token, job] : mJobs)
        job->cancel();
}

std::function<int()> KXExploreDataSourceContext::progressCallback() const
{
    return [this] { return mCancelled ? kKXErrCancelled : kKXNoError; };
}

void KXExploreDataSourceContext::beginQueueing()
{
    std::lock_guard lock(mLock);
    mQueueing = true;
}

void KXExploreDataSourceContext::endQueueing(int refused)
{
    mErrors += refused;
    bool over = false;
    {
        std::lock_guard lock(mLock);
        mQueueing = false;
        over = mJobs.empty() && !mFinished;
        mFinished |= over;
    }
    if (!over)
        return;
    // A request that is over before it is handed back (its start folders refused, or their jobs done already) ends on
    // a thread of its own, as one whose last job ends does: the caller may hold a lock that its clients' end takes, as
    // a watcher starts its scans under its state mutex.
    const auto hold = KXSharedPtrCpp<KXExploreDataSourceContext>::retain(this);
    earlyEnds().start([hold] { hold->finish(); });
}

void KXExploreDataSourceContext::jobQueued(KXExploreDataSourceJob* job)
{
    std::lock_guard lock(mLock);
    mJobs.emplace(job->getDsParams()->getJobToken(), KXSharedPtrCpp<KXExploreDataSourceJob>::retain(job));
    ++mTotalJobs;
}

void KXExploreDataSourceContext::jobError(KXExploreDataSourceJob*, int)
{
    ++mErrors;
}

void KXExploreDataSourceContext::jobFinished(KXExploreDataSourceJob* job)
{
    KXSharedPtrCpp<KXExploreDataSourceJob> finished;
    bool over = false;
    {
        std::lock_guard lock(mLock);
        if (const auto it = mJobs.find(job->getDsParams()->getJobToken()); it != mJobs.end()) {
            finished = std::move(it->second);
            mJobs.erase(it);
        }
        over = mJobs.empty() && !mQueueing && !mFinished;
        mFinished |= over;
    }
    if (over)
        finish();
}

void KXExploreDataSourceContext::finish()
{
    // Holds itself: the last client may drop the last other reference.
    const auto hold = KXSharedPtrCpp<KXExploreDataSourceContext>::retain(this);
    if (mController)
        mController->removeRunningDsContext(this);
    const KXExploreDSJobState state = mCancelled   ? kKXExploreDSJobCancelled
                                    : mErrors == 0 ? kKXExploreDSJobFinished
                                                   : kKXExploreDSJobFinishedWithErrors;
    // The result is in place before any client hears of the end, so that a client woken by it reads the outcome.
    if (mParams)
        mParams->setJobResult(state);
    for (const auto& client : mClients) {
        if (client.client())
            client.client()->noMoreResults(mRootJobToken, state, mParams.get());
    }
    KXQtLog::log(2, KXExploreParams::logParams(), "DataSource task finished for ", mRootJobToken, " time used ",
                 QDateTime::currentMSecsSinceEpoch() - mStartTime,
                 " ms. Client: ", mParams ? mParams->watcherName() : QString("Unknown"));
}
