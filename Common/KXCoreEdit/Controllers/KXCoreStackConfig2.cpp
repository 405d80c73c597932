/*
 * Hands configuration jobs to the background task manager and brings them back to this object's
 * thread when they finish. initialize must run before the first submission, since it sets the
 * manager and the client ID that submitJob uses. Asynchronous jobs are listed in mRunningJobs
 * under mMutex from submission until onJobDone; the manager's callback emits jobDone, whose queued
 * connection carries the job over to that slot.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig2.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"

#include <QMetaType>

#include <algorithm>
#include <typeinfo>

KXCoreStackConfigJob::KXCoreStackConfigJob() = default;
KXCoreStackConfigJob::~KXCoreStackConfigJob() = default;

// The first call creates the object and so fixes the thread on which onJobDone runs; that thread
// needs an event loop.
KXCoreStackConfig2* KXCoreStackConfig2::sharedInstance()
{
    static KXCoreStackConfig2 instance;
    return &instance;
}

KXCoreStackConfig2::KXCoreStackConfig2()
{
    qRegisterMetaType<KXCoreStackConfigJob*>("KXCoreStackConfigJob*");
    connect(this, &KXCoreStackConfig2::jobDone, this, &KXCoreStackConfig2::onJobDone, Qt::QueuedConnection);
}

int KXCoreStackConfig2::initialize(KXBackgroundTaskMgr* taskMgr)
{
    mTaskMgr = taskMgr;
    mTaskMgr->makeClientID(mClientID);
    _KXBackgroundTaskMgrClientConfig config;
    config.maxRunningJobs = 1;
    mTaskMgr->setClientConfig(mClientID, config);
    return kKXNoError;
}

int KXCoreStackConfig2::submitHealMapsJob(KXCoreStackConfigJob* job, bool)
{
    return submitJob(job, true);
}

int KXCoreStackConfig2::submitAIQuickMaskJob(KXCoreStackConfigJob* job, bool)
{
    return submitJob(job, true);
}

int KXCoreStackConfig2::submitRefineAIQuickMaskJob(KXCoreStackConfigJob* job, bool)
{
    return submitJob(job, true);
}

int KXCoreStackConfig2::submitRefineSegmentAnythingJob(KXCoreStackConfigJob* job, bool)
{
    return submitJob(job, true);
}

int KXCoreStackConfig2::submitTextJob(KXCoreStackConfigJob* job, bool)
{
    return submitJob(job, true);
}

int KXCoreStackConfig2::submitJob(KXCoreStackConfigJob* job, bool cancellable)
{
    auto params = KXMakeShared<KXBackgroundTaskMgrJobParams>();
    params->setAsync(job->async());
    params->setCancellable(cancellable);
    params->setName(job->name());
    params->setThreads(KXProcessGetNumProcessors());
    params->setPriority(100);
    params->setClientID(mClientID);
    params->setJobType("stackconfig_type");
    params->setProgressPresentation(job->progressPresentation());
    params->setCallback([this](IKXBackgroundTaskMgrImplementation* finished, int, const auto&) {
        emit jobDone(static_cast<KXCoreStackConfigJob*>(finished));
    });

    // A synchronous job is never listed, so it takes no part in the replacement below and isn't
    // counted.
    if (!job->async()) {
        int jobID = -1;
        return KX_LOGGED(mTaskMgr->addJob(job, params, jobID));
    }

    std::vector<int> toCancel;
    int status = kKXNoError;
    {
        const QMutexLocker lock(&mMutex);
        if (job->allowOneJob()) {
            // Only a job of the same kind for the same document waits behind the running one; the newest of those is
            // replaced. Jobs of other documents are left alone.
            std::vector<KXCoreStackConfigJob*> same;
            // Compares the exact classes of the objects, so a job of a derived class doesn't match
            // one of its base.
            const std::type_info& kind = typeid(*job);
            for (const auto& listed : mRunningJobs) {
                const KXCoreStackConfigJob& other = *listed;
                if (typeid(other) == kind && other.coalescingKey() == job->coalescingKey())
                    same.push_back(listed.get());
            }
            // With A running and B waiting, submitting C cancels B and leaves A and C; with A
            // alone nothing is cancelled.
            if (same.size() >= 2)
                toCancel.push_back(same.back()->jobID());
        }
        // Listed before addJob and with the lock held throughout, so onJobDone can't look for the
        // job too early and pop_back removes this very job.
        mRunningJobs.push_back(KXSharedPtrCpp<KXCoreStackConfigJob>::retain(job));
        int jobID = -1;
        status = mTaskMgr->addJob(job, params, jobID);
        if (status == kKXNoError) {
            job->setJobID(jobID);
        } else {
            mRunningJobs.pop_back();
            KX_LOGGED(status);
        }
    }
    for (const int jobID : toCancel)
        mTaskMgr->cancelJob(jobID);
    return status;
}

void KXCoreStackConfig2::onJobDone(KXCoreStackConfigJob* job)
{
    // The submitter's reference keeps the job alive until here.
    KXSharedPtrCpp<KXCoreStackConfigJob> held;
    {
        const QMutexLocker lock(&mMutex);
        const auto found = std::find_if(mRunningJobs.begin(), mRunningJobs.end(),
                                        [&](const auto& listed) { return listed.get() == job; });
        if (found != mRunningJobs.end())
            held = *found;
    }
    // Runs without the lock, so the job may submit another one from here; an asynchronous job is
    // still listed meanwhile.
    job->processMainThread();
    // Declared after `held`, so the lock is released first and a last reference to the job is
    // dropped outside it.
    const QMutexLocker lock(&mMutex);
    std::erase_if(mRunningJobs, [&](const auto& listed) { return listed.get() == job; });
}

// Includes jobs that still wait and cancelled ones that haven't reached onJobDone yet.
int KXCoreStackConfig2::runningJobsCount()
{
    const QMutexLocker lock(&mMutex);
    return int(mRunningJobs.size());
}

void KXCoreStackConfig2::iterateRunningJobs(const std::function<void(KXCoreStackConfigJob*)>& visit)
{
    // Held during the whole visit, so the listed jobs stay alive for it, but a slow visitor holds
    // up submissions and completions.
    const QMutexLocker lock(&mMutex);
    for (const auto& job : mRunningJobs)
        visit(job.get());
}
