/*
 * Turns requests for photo previews into jobs on a queue and remembers, per photo, the entry that
 * holds the results and the job under way. A request comes in through getPreviewCopy, which finds
 * or makes the entry; queueJob then asks the request's state machine, if it has one, for the next
 * step, and queueJobImpl hands the job to the queue and records it. execute takes a shorter way to
 * queueJobImpl for the state that a memento is in. initialize has to run first, as it creates the
 * queue and the engine with its thread.
 */
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXQtCoreRawCalibration.h"
#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMEngine.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Document/KXImageFormat.h"

#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageFormatTypes.h"
#include <cstdlib>

#include <QDateTime>
#include <QElapsedTimer>

#include <map>

// Atomic because getStateMachine and getPreviewCopy read it without the instance mutex.
std::atomic<bool> KXPreviewSvc::sShutdown {false};
bool KXPreviewSvc::sLogPerformance = false;
bool KXPreviewSvc::sReadFromDiskCache = true;
std::shared_ptr<KXPreviewSvc> KXPreviewSvc::sInstance;
QMutex KXPreviewSvc::sInstanceMutex;

namespace {

/// Requests at this priority or above reset an entry whose state went stale.
constexpr int kHighestPriority = 120;
const QString kBundle = QStringLiteral("preview_service");
constexpr int kLoggingTimerLevel = 3;
constexpr int kLoggingIntervalMS = 1000;

} // namespace

std::shared_ptr<KXPreviewSvc> KXPreviewSvc::instance()
{
    const QMutexLocker lock(&sInstanceMutex);
    // After shutdown no new service is made, so callers must expect null from then on.
    if (!sInstance && !sShutdown)
        sInstance = std::make_shared<KXPreviewSvc>();
    return sInstance;
}

KXPreviewSvc::KXPreviewSvc()
{
    mLogParams.level = 0;
    mLogParams.flags = 1;
    mLoggingReportTimer.setObjectName("mLoggingReportTimer");
    mLastTrim.start();
}

// The engine goes before the queue, because it was given a pointer to this service, whose execute
// uses the queue. Its thread has finished by the time the QThread object is handed to deleteLater.
KXPreviewSvc::~KXPreviewSvc()
{
    disconnect(&mLoggingReportTimer, &QTimer::timeout, this, &KXPreviewSvc::onLoggingTimer);
    mMetadataTools.reset();
    terminateFSMEngine();
    if (mFSMThread)
        mFSMThread.release()->deleteLater();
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
    // A second call keeps the queue that is already there.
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
    // UniqueConnection keeps a repeated call from running onLoggingTimer twice per timeout.
    connect(&mLoggingReportTimer, &QTimer::timeout, this, &KXPreviewSvc::onLoggingTimer, Qt::UniqueConnection);
    mFSMThread = std::make_unique<QThread>();
    mFSMThread->setObjectName("KXPreviewSvcFSMEngine");
    mFSMEngine = KXAdopt(new KXPreviewSvcFSMEngine(this, productName));
    // The engine moves before its thread starts, so events sent to it are handled there and not on
    // the caller's thread.
    mFSMEngine->moveToThread(mFSMThread.get());
    mFSMThread->start();
    if (productName) {
        const QDateTime now = QDateTime::currentDateTime();
        KXQtPath log = KXQtPathUtils::getUserAppDataPathForProductPath(productName);
        log.setFolder(true);
        // The numbers carry no leading zeros: 7 March, 9:05 gives PreviewSvcPerfLog_3_7_9_5.csv.
        log.append(QString("PreviewSvcPerfLog_%1_%2_%3_%4.csv")
                       .arg(now.date().month())
                       .arg(now.date().day())
                       .arg(now.time().hour())
                       .arg(now.time().minute()));
        mPerfLogPath = log;
    }
    const int started = mFSMEngine->start();
    // Cancellation is passed on without a log line; other failures are logged. The queueing
    // methods below keep the same rule.
    return started == kKXNoError || started == kKXErrCancelled ? started : KX_LOGGED(started);
}

void KXPreviewSvc::loadConfig(KXConfig* config)
{
    // The instance mutex is held only while the pointer is copied. The copy keeps the service
    // alive while the settings are applied, even if shutdown lets go of sInstance meanwhile.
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
    // A failed read puts the default back, whatever it left in the variable.
    if (config->valueBool(kBundle, "apply_preset", applyPreset) != kKXNoError)
        applyPreset = true;
    config->valueBool(kBundle, "single_thread", singleThread);
    config->valueBool(kBundle, "read_from_disk_cache", sReadFromDiskCache);
    // These two values are kept nowhere else, so a configuration loaded before the queue exists
    // has no effect on them.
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
    // Level 3 and above runs the report timer once a second; level 2 stops it.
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

// Holds the instance mutex to the end, so a concurrent instance() call waits and then gets null.
// The flag is raised first to turn new requests away; then the queue stops, then the engine, and
// only after both is the cache emptied.
void KXPreviewSvc::shutdown()
{
    const QMutexLocker lock(&sInstanceMutex);
    sShutdown.exchange(true);
    QElapsedTimer timer;
    timer.start();
    int level = 0;
    if (sInstance) {
        level = sInstance->mLogParams.level;
        if (sLogPerformance) {
            KXQtPath log = sInstance->mPerfLogPath;
            sInstance->writePerformanceDataToLog(log);
        }
        if (sInstance->mJobQueue)
            sInstance->mJobQueue->shutdown();
        sInstance->terminateFSMEngine();
    }
    if (sInstance)
        sInstance->emptyMemoryCache({});
    // Takes the class's own reference away. If nobody else holds one, the destructor runs as this
    // method returns, still under the instance mutex because `last` is declared after `lock`; the
    // destructor therefore must not call instance().
    const std::shared_ptr<KXPreviewSvc> last = std::move(sInstance);
    if (last && level > 0)
        KXLogUTF8("KXPreviewSvc: Waited %.02f ms to shutdown.", double(timer.nsecsElapsed()) / 1e6);
}

// Runs from shutdown and again from the destructor, so each step allows for what is already gone.
// The engine is released only after its thread has finished; before that, an event could still be
// running in it.
void KXPreviewSvc::terminateFSMEngine()
{
    if (mFSMEngine) {
        mFSMEngine->stop();
        mFSMEngine->clear();
    }
    if (mFSMThread) {
        mFSMThread->quit();
        mFSMThread->wait();
    }
    mFSMEngine.reset();
}

int KXPreviewSvc::shutdownByClient(int client)
{
    if (!mJobQueue)
        return kKXNoError;
    QList<int> cancelled;
    // The table's mutex is taken only after the queue has returned the cancelled ids, so other
    // threads can use the table while the queue works on them.
    const int status = mJobQueue->shutdownByClient(client, cancelled, mJobQueue->shutdownByClientTimeout());
    const QMutexLocker lock(&mJobTableMutex);
    for (const int id : cancelled)
        forgetJobNoLock(id);
    return status;
}

bool KXPreviewSvc::isServiceBusy() const
{
    // Without a queue the service counts as busy, not as idle.
    return !mJobQueue || mJobQueue->isBusy();
}

void KXPreviewSvc::setClientConfig(int client, const KXPreviewSvcClientConfig& config)
{
    if (mJobQueue)
        mJobQueue->setClientConfig(client, config);
}

// State machine jobs run under a client id of their own, so limits, pauses and settings per client
// reach them through mFSMClientID.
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
    // The reference is added under the lock, so no other holder of that lock can drop the entry
    // between the lookup and the retain.
    return KXRetain(mMemoryCache.value(key, nullptr));
}

std::string KXPreviewSvc::cacheKeyOf(KXPreviewSvcParams* params)
{
    const KXExploreKey key = params->exploreKey();
    // The explore key wins over the path, so an entry with a valid key is still found after its
    // file's path has changed.
    return key.isValid() ? key.value() : params->url().path().toStdString();
}

// Finds or makes the entry for a request, tries to queue a job for it and returns the entry with
// one reference for the caller. Null means invalid parameters, shutdown, an excluded path, or an
// unknown photo without a path. Whether a job was added is told by params->queued(), not by the
// return value.
KXPreviewSvcEntry* KXPreviewSvc::getPreviewCopy(KXPreviewSvcParams* params)
{
    if (!params || !params->valid() || sShutdown)
        return nullptr;
    const KXQtPath path = params->url();
    logLine(4, QString("KXPS: getPreviewCopy() URL: %1").arg(path.path()));
    {
        const QMutexLocker lock(&mExclusionLock);
        if (mExclusions.count(path))
            return nullptr;
    }
    const std::string key = cacheKeyOf(params);
    // Held until the entry is returned, so two requests for one photo can't both make an entry.
    // queueJob takes the job table's mutex inside this one; code that nests them the other way
    // round could deadlock.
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
        // An entry found in the cache may have been made with another path, so it takes over the
        // request's.
        entry->setUrl(path);
        entry->incrementUse();
        // A failure here is only logged: the caller still gets the entry with whatever it already
        // holds.
        if (const int status = queueJob(entry, params, queued); status != kKXNoError)
            logLine(4, QString("ERROR: KXPreviewSvc::getPreview( ): %1").arg(status));
        entry->AddRef();
    }
    params->setQueued(queued);
    if (queued)
        logLine(3, QString("KXPS: getPreviewCopy() Queued job %1").arg(params->jobID()));
    return entry;
}

// Decides whether a request needs a new job. First the entry's state may end the request or have a
// stale job cleared; then the state machine may name the work; last, the job is queued, or the one
// under way gets a new priority. kKXNoError with `queued` false is a normal outcome and means that
// no job was added.
int KXPreviewSvc::queueJob(KXPreviewSvcEntry* entry, KXPreviewSvcParams* params, bool& queued)
{
    queued = false;
    KX_REQUIRE(entry && params, kKXErrBadParam);
    logLine(4, QString("KXPreviewSvc::queueJobIfNecessary : %1").arg(entry->getUrl().path()));
    const KXPreviewSvcState state = entry->getState();
    if (!isValidStateToQueueJob(state)) {
        logLine(4, "isValidStateToQueueJob == FALSE");
        if (state == kPreviewEntryCancelled)
            return kKXNoError;
        // Only a request of priority 120 or more clears a stale entry; one of 119, or one still at
        // the unset -1, goes on with the state as it is.
        if (entry->isStateStale() && params->priority() >= kHighestPriority && !isFinalState(state)) {
            logLine(4, "Preview State: Stale. Resetting. ");
            const QMutexLocker lock(&mJobTableMutex);
            if (mJobTable.contains(entry)) {
                const int stale = mJobTable.value(entry).jobID;
                logLine(2, QString("Deleting Stale Job : %1").arg(stale));
                mJobQueue->cancelJob(stale, false);
                mJobTable.remove(entry);
                setEntryStateToNotProcessing(entry);
                for (KXPreviewSvcFSMMemento* memento : entry->getFSMMementos()) {
                    if (memento->jobID() == stale)
                        memento->setJobID(0);
                }
            }
            // If the entry stayed in Loading, queueJobImpl would at most hurry a waiting job and
            // would queue nothing.
            if (entry->getState() != kPreviewEntryNoMoreProcessing)
                entry->setState(kPreviewEntryGood);
        } else if (isFinalState(state)) {
            return kKXNoError;
        }
    }
    KXPreviewSvcFSM* machine = params->stateMachine();
    KXPreviewSvcFSMMemento* memento = nullptr;
    if (machine) {
        // The memento keeps this entry's progress through the machine between requests, so it is
        // made once and then reused.
        memento = entry->mementoForFSM(machine);
        if (!memento) {
            memento = machine->makeMemento(entry, this);
            memento->setUserDescription(params->url().filename());
            memento->setEntry(entry);
            for (const QString& display : params->transformsForDisplay())
                memento->addDisplayProfile(display);
            entry->addFSMMemento(memento);
        }
        memento->setSerial(params->serial());
        std::vector<std::string> ids;
        for (KXNDPresetWrapper* settings : params->photoSettings())
            ids.push_back(settings->uuid());
        memento->setNDESettings(ids);
        for (const QString& display : params->transformsForDisplay()) {
            // A display profile that the memento lacks makes it start over, since the steps done
            // so far didn't take that profile into account.
            if (!memento->displayProfiles().contains(display)) {
                memento->addDisplayProfile(display);
                memento->reset();
                break;
            }
        }
        if (params->resetFSM())
            memento->reset();
    }
    int status = kKXNoError;
    bool locked = false;
    // Flags set by the requester already say what to do, so the machine isn't asked.
    if (params->jobFlags() != 0) {
        queued = true;
    } else if (machine && memento) {
        // The lock spans the transition and the storing of the job id below, so a thread that
        // takes it can't advance the memento between the two. Any return added after this point
        // has to unlock it.
        memento->lockForStateTransition();
        locked = true;
        bool changed = false;
        KXPreviewSvcFSMState* entered = nullptr;
        status = machine->nextState(memento, false, entry, changed, entered);
        if (status != kKXNoError) {
            memento->unlockForStateTransition();
            return status == kKXErrCancelled ? status : KX_LOGGED(status);
        }
        // When no new state was entered, the current one gets another try, provided that it isn't
        // complete and no job is loading the entry.
        KXPreviewSvcFSMState* acting = entered;
        if (!acting && memento->currentState() && !memento->stateComplete()
            && entry->getState() != kPreviewEntryLoading)
            acting = memento->currentState();
        if (acting && acting->instructions()) {
            queued = acting->instructions()->queueJob();
            if (queued) {
                params->setStateID(acting->id());
                updateParamsFromInstructions(params, acting->instructions());
            }
        }
    }
    if (!queued) {
        if (entry->cachePriority() >= 1 && entry->getState() == kPreviewEntryLoading && memento
            && memento->currentState()) {
            const KXPreviewSvcFSMInstructions* instructions = memento->currentState()->instructions();
            // The same sum that queueJobImpl makes for a new job: cache priority 2 and an
            // instruction priority of 50 give 70.
            params->setPriority(10 * entry->cachePriority() + (instructions ? instructions->priority() : 0));
            bool changed = false;
            status = changePriority(entry, params, changed);
            if (status != kKXNoError && status != kKXErrCancelled)
                KX_LOGGED(status);
        } else {
            logLine(4, "KXPreviewSvc::queueJob() - NOT queueing job");
        }
    } else {
        status = queueJobImpl(entry, params);
        queued = params->queued();
        if (status == kKXNoError && memento && queued) {
            memento->setJobID(params->jobID());
            // The value -1 marks a memento that has had no job yet; later jobs leave the first id
            // in place.
            if (memento->initialJobID() == -1)
                memento->setInitialJobID(params->jobID());
        } else if (status != kKXNoError && status != kKXErrCancelled) {
            KX_LOGGED(status);
        }
    }
    if (locked)
        memento->unlockForStateTransition();
    return status;
}

// Copies a state's instructions into the job's parameters. A priority other than -1 was chosen
// earlier and stays, while threads, flags, memory retention, implementation and metadata type are
// overwritten. The catalog is asked only if the parameters already carry a valid explore key.
void KXPreviewSvc::updateParamsFromInstructions(KXPreviewSvcParams* params, KXPreviewSvcFSMInstructions* instructions)
{
    if (params->priority() == -1)
        params->setPriority(instructions->priority());
    params->setThreads(instructions->threads());
    params->setJobFlags(instructions->flags());
    params->setRetainInMemory(instructions->retainInMemory());
    params->setImplementation(instructions->implementation());
    params->setMetaType(instructions->metaType());
    if (!instructions->requestingUser().isEmpty())
        params->setUserRequestID(instructions->requestingUser());
    QString blurhash;
    _KXSize documentSize {0, 0};
    if (params->exploreKey().isValid()) {
        int orientation = 0;
        int cameraOrientation = 0;
        QString make;
        QString model;
        void* lens = nullptr;
        KXQtCoreRawCalibration* calibration = nullptr;
        // A host that never set its metadata tools can't tell the photo's data: the read fails as not ready.
        const int status = mMetadataTools ? mMetadataTools->photoDataForKey(params->exploreKey(), false, orientation,
                                                                            cameraOrientation, make, model, lens,
                                                                            documentSize, blurhash, calibration)
                                          : int(kKXErrNotReady);
        // Both results are taken over before the status is looked at, so they are released on a
        // failed read too.
        const KXSharedPtrCpp<KXQtCoreRawCalibration> heldCalibration = KXAdopt(calibration);
        const KXLensCorrectionDataPtr heldLens(lens);
        // A failed read doesn't stop the job here, whereas execute gives up when its own read
        // fails.
        if (status != kKXNoError && status != kKXErrCancelled)
            KX_LOGGED(status);
        params->setCalibration(calibration);
    }
    // Computing and generating exclude each other: the first needs an empty blurhash, the second a
    // known one and a job that extracts a thumbnail.
    if (instructions->computeBlurhash() && blurhash.isEmpty())
        params->setComputeBlurhash(true);
    if (instructions->generateBlurhash() && !blurhash.isEmpty()
        && (params->jobFlags() & kKXImageFormatExtractThumbnail)) {
        params->setGenerateBlurhash(blurhash);
        params->setBlurhashAspectRatio(float(documentSize.width) / float(documentSize.height));
    }
}

// Queues the job for the state that a memento is in. It fills new parameters from the
// instructions, the entry, the host's catalog and the photo's settings, then calls queueJobImpl
// directly, without the state checks and the transition that queueJob makes. kKXNoError doesn't
// prove that a job was queued: a missing settings service, a memento without an entry and a
// cancelled entry return it as well.
int KXPreviewSvc::execute(KXPreviewSvcFSMMemento* memento, KXPreviewSvcFSMInstructions* instructions)
{
    const KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>();
    const KXSharedPtrCpp<KXNDService> settings = KXNDService::sharedInstanceAddRef();
    if (!settings)
        return kKXNoError;
    KX_REQUIRE(memento, kKXErrBadParam);
    KXPreviewSvcEntry* entry = memento->entry();
    if (!entry)
        return kKXNoError;
    // Keeps the entry alive until this method returns, since the memento hands out a plain
    // pointer.
    const KXSharedPtrCpp<KXPreviewSvcEntry> held = KXRetain(entry);
    KX_REQUIRE(memento->currentState(), kKXErrNoObject);
    // An entry with cache priority 0 gets a job only when the queue is idle, so it doesn't compete
    // with other work.
    if (entry->cachePriority() == 0 && mJobQueue->isBusy()) {
        logLine(2, QString("execute() not queueing job because priority is zero: %1").arg(memento->userDescription()));
        return kKXNoError;
    }
    if (entry->getState() == kPreviewEntryCancelled)
        return kKXNoError;
    QString clientName;
    const QSet<int> clients = entry->getClients();
    // A name is looked up only while at most two clients share the entry: the state machines'
    // client and client 7 give the name of 7, while a third client leaves the name empty for the
    // disk cache provider.
    if (clients.size() <= 2) {
        for (const int client : clients) {
            if (client != mFSMClientID) {
                QString name;
                if (getClientName(client, name))
                    clientName = name;
            }
        }
    }
    updateParamsFromInstructions(params, instructions);
    params->setStateID(memento->currentState()->id());
    params->setCacheOriginal(true);
    const QString guid = entry->photoGuid();
    {
        // The entry's identity and the photo's catalog data are read together, under the entry's lock.
        const QMutexLocker locked(entry);
        params->setUrl(entry->getUrl());
        params->setExploreKey(entry->exploreKey());
        params->setOrientation(entry->orientation());
        params->setCameraOrientation(entry->cameraOrientation());
        params->setClient(mFSMClientID);
        params->setDefaultColorProfile(mDefaultColorProfile);
        params->setStateMachine(memento->stateMachine());
        params->setSerial(memento->serial());
        params->setDisableNoiseAndSharpen(true);
        params->setTransformsForDisplay(memento->displayProfiles());
        if (params->userRequestID().isEmpty())
            params->setUserRequestID("FSM");
        if (instructions->setMagicSize())
            params->setThumbnailHQRequestedSize(mMagicPreviewSize);
        if (instructions->readFromCacheOnly())
            params->setUseOnlyDiskCache(true);
        if (instructions->syncWriteToDiskCache())
            params->setSyncWriteToDiskCache(true);
        if (!instructions->readFromCache())
            params->setReadFromDiskCache(false);
        if (!instructions->requestingUser().isEmpty())
            params->setUserRequestID(instructions->requestingUser());
        if (entry->exploreKey().isValid()) {
            int orientation = 0;
            int cameraOrientation = 0;
            QString make;
            QString model;
            void* lens = nullptr;
            _KXSize size {0, 0};
            QString blurhash;
            KXQtCoreRawCalibration* calibration = nullptr;
            // Without the host's metadata tools the photo's data can't be read, and the job is not queued.
            const int status = mMetadataTools ? mMetadataTools->photoDataForKey(entry->exploreKey(), true, orientation,
                                                                                cameraOrientation, make, model, lens,
                                                                                size, blurhash, calibration)
                                              : int(kKXErrNotReady);
            const KXSharedPtrCpp<KXQtCoreRawCalibration> heldCalibration = KXAdopt(calibration);
            const KXLensCorrectionDataPtr heldLens(lens);
            if (status != kKXNoError)
                return status == kKXErrCancelled ? status : KX_LOGGED(status);
            params->setCalibration(calibration);
            // The catalog's orientation replaces the one taken from the entry above.
            params->setOrientation(KXMetaDataOrientation(orientation));
            params->setCameraOrientation(KXMetaDataOrientation(cameraOrientation));
            params->setCameraMake(make);
            params->setCameraModel(model);
            params->setLensCorrectionData(lens);
        }
    }
    // The value grows with the error count and has a random part: one error gives 200 to 299, two
    // give 300 to 498.
    if (memento->errors() > 0)
        params->setBreatheTicks((rand() % 100 + 100) * memento->errors() + 100);
    params->setAlwaysWriteThumbnailToCache(instructions->alwaysWriteThumbnailToCache());
    if (mDiskCacheProvider) {
        KXSharedPtrCpp<KXImageCacheCollection> collection;
        bool save = true;
        // The collection pointer receives the reference that the provider hands out and gives it
        // back at the end of the block. If the provider has no caches for the photo, the
        // parameters keep their own settings.
        if (mDiskCacheProvider->diskCacheForPhoto(entry->exploreKey(), clientName, collection.outRef(), save)) {
            params->setDiskCacheCollection(collection);
            params->setSaveToDiskCache(save);
        }
    }
    // The photo's edit: the record under the preferred settings key when there is one, else its own.
    if (!guid.isEmpty()) {
        QString photo = guid;
        KXSharedPtrCpp<KXNDPresetWrapper> found;
        // A failed read is logged and the job goes on without the photo's edit.
        const int read = settings->getSettingForPhotoCopy(photo, found, mPreferredNDESettingsKey, false);
        if (read != kKXNoError && read != kKXErrCancelled)
            KX_LOGGED(read);
        params->setPhotoGuid(photo);
        if (found && KXNDService::hasPhotoSettings(found.get()))
            params->addPhotoSettings(found.get());
    }
    const int status = queueJobImpl(entry, params);
    if (status == kKXNoError)
        memento->setJobID(params->jobID());
    else if (status != kKXErrCancelled)
        KX_LOGGED(status);
    return status;
}

// Intake

int KXPreviewSvc::queueJob(KXPreviewSvcParams* params)
{
    KX_REQUIRE(params, kKXErrBadParam);
    // A job without an entry gets no cache priority added, isn't compared with a waiting job and
    // isn't recorded in the job table.
    const int status = queueJobImpl(nullptr, params);
    return status == kKXErrCancelled ? status : KX_LOGGED(status);
}

// Both queueJob methods and execute end here. An error means that the job was refused; on success
// the caller still has to look at params->queued(), which is false when an existing job serves the
// entry or the queue didn't take the new one.
int KXPreviewSvc::queueJobImpl(KXPreviewSvcEntry* entry, KXPreviewSvcParams* params)
{
    if (!acceptingWork())
        return kKXErrNotReady;
    if (params->defaultColorProfile().isEmpty())
        params->setDefaultColorProfile(mDefaultColorProfile);
    if (entry) {
        // Each step of cache priority is worth ten: a priority of 50 and a cache priority of 3
        // give 80. The sum is stored in the parameters, so passing the same ones in again would
        // add it again.
        params->setPriority(params->priority() + 10 * entry->cachePriority());
        entry->addClient(params->getClient());
        if (entry->getState() == kPreviewEntryLoading) {
            // A job for the entry is waiting already: it is hurried instead of doubled.
            int status = kKXNoError;
            // A waiting job with other flags does different work, so its priority is left alone.
            // Nothing is queued in either case.
            if (KXPreviewSvcRunnable* waiting = mJobQueue->getJob(entry);
                waiting && waiting->previewParams()->jobFlags() == params->jobFlags()) {
                bool changed = false;
                status = changePriority(entry, params, changed);
                if (status != kKXNoError && status != kKXErrCancelled)
                    KX_LOGGED(status);
            }
            params->setQueued(false);
            return status;
        }
    }
    logLine(4, "KXPreviewSvc::queueJob() - Queueing job");
    // Queueing, the change to Loading and the table record happen under one lock, so code that
    // takes it can't see the job half recorded, even if a worker finishes it at once.
    const QMutexLocker lock(&mJobTableMutex);
    if (!sReadFromDiskCache)
        params->setReadFromDiskCache(false);
    if (const int status = mJobQueue->queueJob(entry, params); status != kKXNoError) {
        params->setQueued(false);
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    }
    // The queue can report success without taking the job; the invalid id then tells the
    // difference.
    const bool accepted = params->jobID() != KXPreviewSvcJobFastQueue::kInvalidJobID;
    if (accepted && entry) {
        entry->startJobResponseTimer();
        // A job whose results aren't cached leaves the entry's state alone, so it doesn't make
        // later requests wait for it.
        if (params->cacheResults())
            entry->setState(kPreviewEntryLoading);
        // Filed by entry, so that queueJob can find and cancel the job once it has gone stale.
        mJobTable.insert(entry, {params->getClient(), params->jobID(), params->priority()});
    }
    params->setQueued(accepted);
    if (accepted)
        logForQueuedJob(entry, params);
    return kKXNoError;
}
