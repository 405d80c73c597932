/*
 * Turns requests for follow-up work into jobs that wait for one shared timer and run as a batch
 * once the gate opens; immediate jobs skip the table, the timer and the gate. One counted
 * reference travels with a job: from the pending table into configureJob, through the in-flight
 * set if its work is asynchronous, and on to onJobDone, which gives it up after the listeners have
 * been called. Asynchronous completions return through queued signals, so they too touch the
 * tables on the manager's thread. The scheduling helpers further down build thumbnail and settings
 * jobs and feed them into scheduleUpdate.
 */
#include "Common/DeferredJobs/PCDeferredJobMgr.h"

#include "Common/DeferredJobs/PCDeferredJobUpdateLayerSettings.h"
#include "Common/DeferredJobs/PCDeferredJobUpdateThumbnailImage.h"
#include "Common/DeferredJobs/PCDeferredJobUpdateThumbnailMask.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"

namespace {

/// How long the manager waits after the last request before it runs a batch.
constexpr int kBatchDelayMs = 500;

} // namespace

PCDeferredJobMgr* PCDeferredJobMgr::sharedInstance()
{
    // Made on the GUI thread before any job exists, and kept for the life of the process.
    static PCDeferredJobMgr* const instance = new PCDeferredJobMgr();
    return instance;
}

PCDeferredJobMgr::PCDeferredJobMgr()
{
    // A queued connection has to copy its arguments by their registered type, so the pointer type
    // is registered before the connections below are made.
    qRegisterMetaType<PCDeferredJob*>("PCDeferredJob*");
    mTimer.setObjectName(QStringLiteral("mTimer"));
    // The timer is not single-shot: once started it keeps firing at its interval until it is
    // stopped, which is why a batch has to stop it.
    connect(&mTimer, &QTimer::timeout, this, &PCDeferredJobMgr::onLastCheckTimeout);
    // Queued even for a signal raised on the manager's own thread: a job that reports done from
    // within scheduleAsyncWork is handled from the event loop, after configureJob is through with
    // it.
    connect(this, &PCDeferredJobMgr::asyncJobDone, this, &PCDeferredJobMgr::onAsyncJobDone, Qt::QueuedConnection);
    connect(this, &PCDeferredJobMgr::asyncJobDiscarded, this, &PCDeferredJobMgr::onAsyncJobDiscarded,
            Qt::QueuedConnection);
}

int PCDeferredJobMgr::scheduleUpdate(PCDeferredJob* job)
{
    KX_REQUIRE(job, kKXErrBadData);
    if (job->executeImmediately()) {
        // configureJob uses up one reference, so one is added here and the caller keeps its own. A
        // failed start is logged there and not returned to the caller.
        job->AddRef();
        configureJob(job);
        return kKXNoError;
    }
    // A newer request for the same target takes the older one's place, which then never runs.
    mPending[job->jobID()] = KXRetain(job);
    // Starting a running timer begins the wait anew: requests at 0, 300 and 600 ms lead to one
    // timeout at about 1100 ms.
    mTimer.start(kBatchDelayMs);
    return kKXNoError;
}

int PCDeferredJobMgr::addListener(void* token, IPCDeferredJobListener* listener)
{
    if (token && !listenerExists(token, listener))
        mListeners.emplace(token, listener);
    return kKXNoError;
}

int PCDeferredJobMgr::removeListener(void* token, IPCDeferredJobListener* listener)
{
    if (token) {
        const auto [first, last] = mListeners.equal_range(token);
        for (auto entry = first; entry != last; ++entry)
            if (entry->second == listener) {
                // The erased iterator can't be advanced, so the loop must end here; addListener
                // admits a pair only once, so there is no second entry to find.
                mListeners.erase(entry);
                break;
            }
    }
    // Checked even when nothing was erased: a call for a token that has no listeners also drops
    // that token's pending jobs.
    if (mListeners.count(token) == 0)
        clearJobsForToken(token);
    return kKXNoError;
}

void PCDeferredJobMgr::didFinishAsyncJob(PCDeferredJob* job)
{
    emit asyncJobDone(job);
}

void PCDeferredJobMgr::didDiscardAsyncJob(PCDeferredJob* job)
{
    emit asyncJobDiscarded(job);
}

void PCDeferredJobMgr::clear()
{
    mTimer.stop();
}

void PCDeferredJobMgr::shutdown()
{
    mPending.clear();
    mTimer.stop();
}

void PCDeferredJobMgr::onLastCheckTimeout()
{
    // With the gate closed or absent, the jobs stay pending and the gate is asked again after
    // another 500 ms.
    if (!mGate || !mGate->canRunDeferredJobs()) {
        mTimer.start();
        return;
    }
    // The batch is taken whole, so that what its listeners schedule goes into a fresh batch with its own wait.
    std::map<QString, JobPtr> batch;
    batch.swap(mPending);
    // Must come before the jobs run: a listener that schedules a new job starts the timer again,
    // and a later stop would leave that job waiting.
    mTimer.stop();
    // Jobs run in the order of their identifiers, not of their requests. The batch is local by
    // now, so a shutdown called from a listener doesn't hold back the rest of it.
    for (auto& [identifier, job] : batch) {
        const int status = configureJob(job.detach());
        if (status != kKXNoError && status != kKXErrCancelled)
            KX_LOGGED(status);
    }
}

// Either finishes the job on the spot or starts its work, and passes on or releases the reference
// on every path. async() is asked once, before scheduleAsyncWork, because a job may use it to
// fetch what its work needs, as the quick mask job does.
int PCDeferredJobMgr::configureJob(PCDeferredJob* job)
{
    // The caller hands over one reference.
    if (!job->async()) {
        onJobDone(job);
        return kKXNoError;
    }
    // Entered before the work starts, since the completion handlers ignore a job that is not in
    // this set.
    mInFlight.insert(job);
    const int status = job->scheduleAsyncWork();
    // A job that fails to start is let go without a call to its listeners. With its entry gone, a
    // completion that it has already queued is ignored.
    if (status != kKXNoError) {
        mInFlight.erase(job);
        job->Release();
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    }
    return kKXNoError;
}

void PCDeferredJobMgr::onAsyncJobDone(PCDeferredJob* inJob)
{
    // The pointer is only compared until the set confirms it, as a job that was already let go may
    // no longer exist. The erase also makes a second report of the same job do nothing.
    if (mInFlight.erase(inJob) > 0)
        onJobDone(inJob);
}

void PCDeferredJobMgr::onAsyncJobDiscarded(PCDeferredJob* inJob)
{
    // A discarded job gives back its reference without a call to its listeners.
    if (mInFlight.erase(inJob) > 0)
        inJob->Release();
}

void PCDeferredJobMgr::onJobDone(PCDeferredJob* inJob)
{
    // Adopts the reference instead of adding one, so the job may be destroyed on return. A
    // listener that needs it longer must retain it.
    const JobPtr job = KXAdopt(inJob);
    void* const token = job->listenerToken();
    // The token's entries are walked in place: a listener must not add or remove listeners while it is called.
    const auto [first, last] = mListeners.equal_range(token);
    for (auto entry = first; entry != last; ++entry)
        entry->second->deferredJobDone(job.get());
}

void PCDeferredJobMgr::clearJobsForToken(void* token)
{
    // Erasing an entry releases the manager's reference. Jobs in flight are left alone; when they
    // finish they find no listener and are just released.
    std::erase_if(mPending, [token](const auto& entry) { return entry.second->listenerToken() == token; });
}

bool PCDeferredJobMgr::listenerExists(void* token, IPCDeferredJobListener* listener) const
{
    // Only the pair counts: one listener may serve several tokens, and one token several
    // listeners.
    const auto [first, last] = mListeners.equal_range(token);
    for (auto entry = first; entry != last; ++entry)
        if (entry->second == listener)
            return true;
    return false;
}

void PCDeferredJobMgr::dumpInfo() const
{
    KXQtStringUtils::KXLogQString(QStringLiteral("************PCDeferredJobMgr"));
    KXQtStringUtils::KXLogQString(QStringLiteral("************PCDeferredJobMgr - End"));
}

// Queues up to two jobs: the layer's picture, unless it is a text layer, and the mask of its
// bundle, if there is one. A text layer with a mask therefore still gets its mask thumbnail.
int PCDeferredJobMgr::scheduleUpdateLayer(KXCoreStackDocCtrlr* doc, KXCoreStackLayer* layer, float devicePixelRatio)
{
    KX_REQUIRE(doc && layer, kKXErrBadData);
    KXCoreStackBundle* bundle = layer->layerBundle();
    // A text layer's picture is its text, which its own list entry shows.
    if (!layer->supportsLayerText())
        KX_TRY(scheduleUpdateLayerThumbnail(doc, layer, devicePixelRatio));
    if (bundle && bundle->mask()) {
        const auto job = KXMakeShared<PCDeferredJobUpdateThumbnailMask>();
        job->setBundle(bundle);
        job->setDocCtrlr(doc);
        job->setDevicePixelRatio(devicePixelRatio);
        scheduleUpdate(job.get());
    }
    return kKXNoError;
}

int PCDeferredJobMgr::scheduleUpdateLayerThumbnail(KXCoreStackDocCtrlr* doc, KXCoreStackLayer* layer,
                                                   float devicePixelRatio)
{
    KX_REQUIRE(doc && layer, kKXErrBadData);
    const auto job = KXMakeShared<PCDeferredJobUpdateThumbnailImage>();
    job->setDocCtrlr(doc);
    job->setLayer(layer);
    job->setBundle(layer->layerBundle());
    job->setDevicePixelRatio(devicePixelRatio);
    // The local reference ends with this method; the one that scheduleUpdate takes keeps the job
    // alive.
    scheduleUpdate(job.get());
    return kKXNoError;
}

int PCDeferredJobMgr::scheduleUpdateLayerSettings(KXCoreStackBundle* bundle)
{
    KX_REQUIRE(bundle, kKXErrBadData);
    const KXSharedPtrCpp<PCDeferredJobUpdateLayerSettings> job = KXMakeShared<PCDeferredJobUpdateLayerSettings>();
    job->setBundle(bundle);
    scheduleUpdate(job.get());
    return kKXNoError;
}

namespace {

/// The document of a bundle's stack, for its mask thumbnails: 1016 unless the stack is a stack controller within a
/// document controller.
int documentOfBundle(KXCoreStackBundle* bundle, KXCoreStackDocCtrlr*& doc)
{
    // Cleared first, so that the caller holds null after a failure. A dynamic_cast of null gives
    // null, so a bundle without a stack controller fails in the same way as one with another kind.
    doc = nullptr;
    auto* ctrlr = dynamic_cast<KXCoreStackCtrlr*>(bundle->stackCtrlr());
    KX_REQUIRE(ctrlr, kKXErrNotFound);
    doc = dynamic_cast<KXCoreStackDocCtrlr*>(ctrlr->docCtrlr());
    KX_REQUIRE(doc, kKXErrNotFound);
    return kKXNoError;
}

} // namespace

int PCDeferredJobMgr::scheduleUpdateMaskThumbnail(KXCoreStackBundle* bundle, float devicePixelRatio)
{
    KX_REQUIRE(bundle, kKXErrBadData);
    // Tested before the document is looked up: a bundle without a mask is no error, even if it
    // belongs to no document.
    if (!bundle->mask())
        return kKXNoError;
    KXCoreStackDocCtrlr* doc = nullptr;
    KX_TRY(documentOfBundle(bundle, doc));
    const auto job = KXMakeShared<PCDeferredJobUpdateThumbnailMask>();
    job->setBundle(bundle);
    job->setDocCtrlr(doc);
    job->setDevicePixelRatio(devicePixelRatio);
    scheduleUpdate(job.get());
    return kKXNoError;
}

// The mask bundle is ignored: the job made is the same as for the bundle's own mask.
int PCDeferredJobMgr::scheduleUpdateMaskBundleThumbnail(KXCoreStackBundle* bundle, KXCoreStackMaskBundle*,
                                                        float devicePixelRatio)
{
    return scheduleUpdateMaskThumbnail(bundle, devicePixelRatio);
}

// Uses a job class of its own that also carries the mask bundle, which is passed on unchecked. The
// bundle itself must still have a mask, or nothing is scheduled.
int PCDeferredJobMgr::scheduleUpdateMaskThumbnailMaskBundle(KXCoreStackBundle* bundle,
                                                            KXCoreStackMaskBundle* maskBundle, float devicePixelRatio)
{
    KX_REQUIRE(bundle, kKXErrBadData);
    if (!bundle->mask())
        return kKXNoError;
    KXCoreStackDocCtrlr* doc = nullptr;
    KX_TRY(documentOfBundle(bundle, doc));
    const auto job = KXMakeShared<PCDeferredJobUpdateThumbnailMaskBundle>();
    job->setBundle(bundle);
    job->setMaskBundle(maskBundle);
    job->setDocCtrlr(doc);
    job->setDevicePixelRatio(devicePixelRatio);
    scheduleUpdate(job.get());
    return kKXNoError;
}
