#include "Common/KXServices/PreviewService/KXPreviewSvc.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMEngine.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageFormatTypes.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <map>

std::atomic<bool> KXPreviewSvc::sShutdown {false};
bool KXPreviewSvc::sLogPerformance = false;
bool KXPreviewSvc::sReadFromDiskCache = true;
std::shared_ptr<KXPreviewSvc> KXPreviewSvc::sInstance;
QMutex KXPreviewSvc::sInstanceMutex;

namespace {

const QString kBundle = QStringLiteral("preview_service");
constexpr int kLoggingTimerLevel = 3;
constexpr int kLoggingIntervalMS = 1000;

} // namespace

std::shared_ptr<KXPreviewSvc> KXPreviewSvc::instance()
{
    const QMutexLocker lock(&sInstanceMutex);
    if (!sInstance && !sShutdown)
        sInstance = std::make_shared<KXPreviewSvc>();
    return sInstance;
}

KXPreviewSvc::KXPreviewSvc()
{
    mLogParams.level = 0;
    mLogParams.flags = 1;
    mLoggingReportTimer.setObjectName("mLoggingReportTimer");
}

KXPreviewSvc::~KXPreviewSvc()
{
    {
        const QMutexLocker lock(&mCacheLock);
        for (KXPreviewSvcEntry* entry : std::as_const(mMemoryCache))
            entry->Release();
        mMemoryCache.clear();
    }
    mMetadataTools.reset();
    terminateFSMEngine();
    mJobQueue.reset();
}

KXQtLog::LogParams& KXPreviewSvc::fsmLogParams()
{
    return KXPreviewSvcFSMFactory::fsmLogParams();
}

void KXPreviewSvc::logLine(int level, const QString& text) const
{
    if (mLogParams.filter(level, mLogParams))
        KXQtLog::write(mLogParams, text);
}

int KXPreviewSvc::createJobQueue()
{
    if (!mJobQueue) {
        mJobQueue = std::make_unique<KXPreviewSvcJobFastQueue>(this);
        mJobQueue->setLogParams(mLogParams);
        mJobQueue->start();
    }
    return kKXNoError;
}

int KXPreviewSvc::initialize(CFStringRef productName, const QString& defaultColorProfile)
{
    mDefaultColorProfile = defaultColorProfile;
    createJobQueue();
    mFSMClientID = nextPreviewSvcClientId();
    mFSMThread = std::make_unique<QThread>();
    mFSMEngine = KXAdopt(new KXPreviewSvcFSMEngine(this, productName));
    mFSMThread->start();
    if (productName) {
        const QDateTime now = QDateTime::currentDateTime();
        KXQtPath log = KXQtPathUtils::getUserAppDataPathForProductPath(productName);
        log.setFolder(true);
        log.append(QString("PreviewSvcPerfLog_%1_%2_%3_%4.csv")
                       .arg(now.date().month())
                       .arg(now.date().day())
                       .arg(now.time().hour())
                       .arg(now.time().minute()));
        mPerfLogPath = log;
    }
    // The engine that walks photos through their state machines is not part of this service yet.
    return KX_NOT_BUILT("the preview state-machine engine");
}

void KXPreviewSvc::loadConfig(KXConfig* config)
{
    const std::shared_ptr<KXPreviewSvc> service = [] {
        const QMutexLocker lock(&sInstanceMutex);
        return sInstance;
    }();
    if (!service || !config)
        return;
    int level = 0;
    bool toTrace = false;
    config->valueInt(kBundle, "log_level", level);
    config->valueBool(kBundle, "log_to_trace", toTrace);
    const int flags = toTrace ? 2 : 1;
    service->setDebugLogging(level, flags);
    int fsmLevel = 0;
    config->valueInt(kBundle, "fsm_log_level", fsmLevel);
    setFSMLogging(fsmLevel, flags);
    if (service->mFSMEngine && service->mFSMEngine->factory())
        service->mFSMEngine->factory()->reloadLoggingConfig();
    config->valueBool(kBundle, "log_performance_data", sLogPerformance);
    bool applyPreset = true;
    bool singleThread = false;
    if (config->valueBool(kBundle, "apply_preset", applyPreset) != kKXNoError)
        applyPreset = true;
    config->valueBool(kBundle, "single_thread", singleThread);
    config->valueBool(kBundle, "read_from_disk_cache", sReadFromDiskCache);
    if (service->mJobQueue) {
        service->mJobQueue->setApplyPreset(applyPreset);
        service->mJobQueue->setSingleThread(singleThread);
    }
}

void KXPreviewSvc::setDebugLogging(int level, int flags)
{
    mLogParams.level = level;
    mLogParams.flags = flags;
    if (mJobQueue)
        mJobQueue->setLogParams(mLogParams);
    if (level < kLoggingTimerLevel)
        mLoggingReportTimer.stop();
    else
        mLoggingReportTimer.start(kLoggingIntervalMS);
}

void KXPreviewSvc::setFSMLogging(int level, int flags)
{
    fsmLogParams().level = level;
    fsmLogParams().flags = flags;
}

void KXPreviewSvc::shutdown()
{
    const QMutexLocker lock(&sInstanceMutex);
    sShutdown.exchange(true);
    QElapsedTimer timer;
    timer.start();
    int level = 0;
    if (sInstance) {
        level = sInstance->mLogParams.level;
        if (sInstance->mJobQueue)
            sInstance->mJobQueue->shutdown();
        sInstance->terminateFSMEngine();
    }
    if (sInstance) {
        const QMutexLocker cache(&sInstance->mCacheLock);
        for (KXPreviewSvcEntry* entry : std::as_const(sInstance->mMemoryCache))
            entry->Release();
        sInstance->mMemoryCache.clear();
    }
    const std::shared_ptr<KXPreviewSvc> last = std::move(sInstance);
    if (last && level > 0)
        KXLogUTF8("KXPreviewSvc: Waited %.02f ms to shutdown.", double(timer.nsecsElapsed()) / 1e6);
}

void KXPreviewSvc::terminateFSMEngine()
{
    if (mFSMEngine)
        mFSMEngine->stop();
    if (mFSMThread) {
        mFSMThread->quit();
        mFSMThread->wait();
        mFSMThread.reset();
    }
    mFSMEngine.reset();
}

int KXPreviewSvc::shutdownByClient(int client)
{
    if (!mJobQueue)
        return kKXNoError;
    QList<int> cancelled;
    return mJobQueue->shutdownByClient(client, cancelled, mJobQueue->shutdownByClientTimeout());
}

bool KXPreviewSvc::isServiceBusy() const
{
    return !mJobQueue || mJobQueue->isBusy();
}

void KXPreviewSvc::setClientConfig(int client, const KXPreviewSvcClientConfig& config)
{
    if (mJobQueue)
        mJobQueue->setClientConfig(client, config);
}

void KXPreviewSvc::setFSMConfig(const KXPreviewSvcClientConfig& config)
{
    setClientConfig(mFSMClientID, config);
}

void KXPreviewSvc::setMaxThreadsForClient(int client, int maximum)
{
    if (mJobQueue)
        mJobQueue->setMaxThreadsForClient(client, maximum);
}

void KXPreviewSvc::setMaxThreadsForFSM(int maximum)
{
    setMaxThreadsForClient(mFSMClientID, maximum);
}

void KXPreviewSvc::setFSMReconfigureFunc(KXPreviewSvcClientState::Reconfigure reconfigure)
{
    if (mJobQueue)
        mJobQueue->setReconfigureFunc(mFSMClientID, std::move(reconfigure));
}

int KXPreviewSvc::pause()
{
    return mJobQueue ? mJobQueue->pause() : kKXNoError;
}

int KXPreviewSvc::resume()
{
    return mJobQueue ? mJobQueue->resume() : kKXNoError;
}

int KXPreviewSvc::pauseByClient(int client)
{
    return mJobQueue ? mJobQueue->pauseByClient(client) : kKXNoError;
}

int KXPreviewSvc::resumeByClient(int client)
{
    return mJobQueue ? mJobQueue->resumeByClient(client) : kKXNoError;
}

int KXPreviewSvc::pauseFSM()
{
    return pauseByClient(mFSMClientID);
}

int KXPreviewSvc::resumeFSM()
{
    return resumeByClient(mFSMClientID);
}

void KXPreviewSvc::setMetadataTools(IPreviewSvcMetadataTools* tools)
{
    mMetadataTools = KXRetain(tools);
}

void KXPreviewSvc::setApplyPreset(bool apply)
{
    if (mJobQueue)
        mJobQueue->setApplyPreset(apply);
}

KXPreviewSvcFSM* KXPreviewSvc::getStateMachine(const QString& extension, const QString& strategy) const
{
    if (extension.isEmpty() || sShutdown || !mFSMEngine || !mFSMEngine->factory())
        return nullptr;
    return mFSMEngine->factory()->getStateMachine(extension, strategy);
}

KXPreviewSvcFSM* KXPreviewSvc::getStateMachine(const QString& name) const
{
    if (name.isEmpty() || sShutdown || !mFSMEngine || !mFSMEngine->factory())
        return nullptr;
    return mFSMEngine->factory()->getStateMachine(name);
}

KXSharedPtrCpp<KXPreviewSvcEntry> KXPreviewSvc::checkCacheCopy(const std::string& key)
{
    const QMutexLocker lock(&mCacheLock);
    return KXRetain(mMemoryCache.value(key, nullptr));
}

std::string KXPreviewSvc::cacheKeyOf(KXPreviewSvcParams* params)
{
    const KXExploreKey key = params->exploreKey();
    return key.isValid() ? key.value() : params->url().path().toStdString();
}

KXPreviewSvcEntry* KXPreviewSvc::getPreviewCopy(KXPreviewSvcParams* params)
{
    if (!params || !params->valid() || sShutdown)
        return nullptr;
    const KXQtPath path = params->url();
    logLine(4, QString("KXPS: getPreviewCopy() URL: %1").arg(path.path()));
    const std::string key = cacheKeyOf(params);
    const QMutexLocker lock(&mCacheLock);
    KXPreviewSvcEntry* entry = mMemoryCache.value(key, nullptr);
    if (entry) {
        entry->setThumbnailHQRequestedSize(params->thumbnailHQRequestedSize());
    } else if (!path.isEmpty()) {
        entry = new KXPreviewSvcEntry(this);
        entry->addClient(params->getClient());
        entry->setDebugLogging(mLogParams.level);
        entry->setUrl(path);
        entry->setExploreKey(params->exploreKey());
        entry->setThumbnailHQRequestedSize(params->thumbnailHQRequestedSize());
        mMemoryCache.insert(key, entry);
    }
    bool queued = false;
    if (entry) {
        if (!params->photoGuid().isEmpty())
            entry->setPhotoGuid(params->photoGuid());
        entry->setUrl(path);
        entry->incrementUse();
        if (const int status = queueJob(entry, params, queued); status != kKXNoError)
            logLine(4, QString("ERROR: KXPreviewSvc::getPreview( ): %1").arg(status));
        entry->AddRef();
    }
    params->setQueued(queued);
    if (queued)
        logLine(3, QString("KXPS: getPreviewCopy() Queued job %1").arg(params->jobID()));
    return entry;
}

int KXPreviewSvc::queueJob(KXPreviewSvcEntry* entry, KXPreviewSvcParams* params, bool& queued)
{
    queued = false;
    KX_REQUIRE(entry && params, kKXErrBadParam);
    logLine(4, QString("KXPreviewSvc::queueJobIfNecessary : %1").arg(entry->getUrl().path()));
    const KXPreviewSvcState state = entry->getState();
    if (!isValidStateToQueueJob(state)) {
        logLine(4, "isValidStateToQueueJob == FALSE");
        if (state == kPreviewEntryCancelled || isFinalState(state))
            return kKXNoError;
    }
    // A job without flags of its own waits for the photo's state machine, which this service doesn't run yet.
    if (params->jobFlags() == 0)
        return kKXNoError;
    const int status = queueJobImpl(entry, params);
    queued = params->queued();
    return status == kKXErrCancelled ? status : KX_LOGGED(status);
}

// Intake

int KXPreviewSvc::queueJob(KXPreviewSvcParams* params)
{
    KX_REQUIRE(params, kKXErrBadParam);
    const int status = queueJobImpl(nullptr, params);
    return status == kKXErrCancelled ? status : KX_LOGGED(status);
}

int KXPreviewSvc::queueJobImpl(KXPreviewSvcEntry* entry, KXPreviewSvcParams* params)
{
    if (!acceptingWork())
        return kKXErrNotReady;
    KX_REQUIRE(mJobQueue, kKXErrNotReady);
    if (params->defaultColorProfile().isEmpty())
        params->setDefaultColorProfile(mDefaultColorProfile);
    // A job without flags of its own leaves it to the photo's state machine, which this service doesn't run yet.
    if (params->jobFlags() == 0)
        return KX_NOT_BUILT("jobs decided by the preview state machines");
    if (entry) {
        params->setPriority(params->priority() + 10 * entry->cachePriority());
        entry->addClient(params->getClient());
        if (entry->getState() == kPreviewEntryLoading) {
            // A job for the entry is waiting already: it is hurried instead of doubled.
            int status = kKXNoError;
            if (KXPreviewSvcRunnable* waiting = mJobQueue->getJob(entry);
                waiting && waiting->previewParams()->jobFlags() == params->jobFlags())
                status = mJobQueue->changePriority(waiting->GetID(), params->priority());
            params->setQueued(false);
            return status;
        }
    }
    logLine(4, "KXPreviewSvc::queueJob() - Queueing job");
    const QMutexLocker lock(&mJobTableMutex);
    if (!sReadFromDiskCache)
        params->setReadFromDiskCache(false);
    if (const int status = mJobQueue->queueJob(entry, params); status != kKXNoError) {
        params->setQueued(false);
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    }
    const bool accepted = params->jobID() != KXPreviewSvcJobFastQueue::kInvalidJobID;
    if (accepted && entry) {
        entry->startJobResponseTimer();
        if (params->cacheResults())
            entry->setState(kPreviewEntryLoading);
        mJobTable.insert(entry, {params->getClient(), params->jobID(), params->priority()});
    }
    params->setQueued(accepted);
    return kKXNoError;
}
