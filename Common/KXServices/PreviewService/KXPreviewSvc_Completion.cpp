// Completing a finished preview job: its results go to the disk caches, the photo's catalog item hears how the
// file read, and the job's own done callback is called.

#include "Common/KXServices/ExploreService/Items/ExploreItemType.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMEngine.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMMemento.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXMetaData.h"

#include <QDateTime>
#include <QLocale>

namespace {

constexpr int kKXErrUnsupportedFile = 1052;
// Replaces the other three codes once noteFailedJob has dealt with them; updatePhotoEntry takes it
// for an unsupported file as well.
constexpr int kKXErrUnsupportedFileReported = 1054;
constexpr int kKXErrCorruptFile = 1083;
constexpr int kKXErrCorruptFile2 = 1084;
constexpr int kCatalogChangeHint = 0x20100;
// Set for every failed status first; only the two corrupt-file codes then change it to
// kCorruptFileDamaged.
constexpr int kCorruptProcessingFailed = 3;
constexpr int kCorruptFileDamaged = 1;

} // namespace

// Wraps loadJobDone in the memory accounting: the entry is measured before and after, and the
// difference goes to the cache total. After shutdown it returns at once, so neither subscribers
// nor the job's done callback hear of the job.
void KXPreviewSvc::onPreviewDataAvailable(KXPreviewSvcRunnable* runnable)
{
    if (!runnable)
        return;
    logLine(4, QString("KXPreviewSvc::onPreviewDataAvailable( %1 )").arg(runnable->getUrl().path()));
    if (isShutdown())
        return;
    KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXRetain(runnable->getPreviewEntry());
    // A job that carries no entry is matched by its URL. The reference is taken while mCacheLock
    // is still held, so the entry can't go away between the lookup and its use.
    if (!entry) {
        const QMutexLocker lock(&mCacheLock);
        entry = KXRetain(checkMemoryCache(runnable->getUrl()));
    }
    const uint64_t before = entry ? entry->memoryKB(true) : 0;
    loadJobDone(runnable, entry.get());
    const uint64_t after = entry ? entry->memoryKB(true) : 0;
    // The lock is taken only now because loadJobDone dispatches results and runs a callback. The
    // difference is signed since a job may also release images: 4000 KB before and 500 KB after
    // gives -3500.
    const QMutexLocker lock(&mCacheLock);
    adjustMemoryCacheSizeKBNoLock(int64_t(after) - int64_t(before));
}

// Sorts the job into one of four outcomes (file out of reach, failed, canceled, finished), reports
// it, then moves the state machine. The order matters: the entry's state and images are settled
// before subscribers and the callback hear of the job, and the engine, which may go on to the next
// state, comes last.
void KXPreviewSvc::loadJobDone(KXPreviewSvcRunnable* runnable, KXPreviewSvcEntry* jobEntry)
{
    if (!runnable)
        return;
    const KXSharedPtrCpp<KXPreviewSvcEntry> held = KXRetain(jobEntry);
    logLine(4, QString("KXPreviewSvc::loadJobDone( jobID: %1 URL: %2 )")
                   .arg(runnable->GetID())
                   .arg(runnable->getUrl().path()));
    KXPreviewSvcParams* params = runnable->previewParams();
    int error = runnable->getError();
    const bool canceled = runnable->canceled();
    bool continueProcessing = true;
    bool succeeded = false;
    bool failed = false;
    // A job that doesn't cache its results leaves the entry alone.
    KXPreviewSvcEntry* entry = params->cacheResults() ? jobEntry : nullptr;
    if (entry) {
        entry->stopJobResponseTimer();
        entry->incrementJobCounter();
    }
    // Neither succeeded nor failed is set here, so subscribers get no result. The error stays
    // non-zero, though, so the state machine still goes back a state.
    if (KXQtPathUtils::isFileAccessError(error)) {
        // Locked or out of reach at this moment: no result, and the photo may be asked for again.
        if (entry) {
            entry->incrementErrorTries();
            entry->setState(kPreviewEntryGood);
        }
    } else if (error != kKXNoError && error != kKXErrCancelled) {
        failed = true;
        error = noteFailedJob(runnable, entry, error, continueProcessing);
    } else if (canceled || error == kKXErrCancelled) {
        logLine(4, "This job was canceled");
        if (entry)
            entry->setState(kPreviewEntryGood);
    } else {
        // A job that ran without error can still fail here, when its results can't be kept. That
        // status then becomes the job's error for the report and for the state machine.
        const int status = keepJobResults(runnable, entry, continueProcessing);
        succeeded = status == kKXNoError;
        failed = !succeeded;
        if (failed)
            error = status;
    }
    reportJobDone(runnable, entry, succeeded, failed, error);
    // A job that keeps nothing in the entry leaves its state and its machines to the entry's own jobs.
    if (entry && entry->getState() == kPreviewEntryLoading)
        setEntryStateToNotProcessing(entry);
    if (mLogParams.level >= 3)
        KXLogUTF8("KXPS: %u loadJobDone( Job: %d, pJob: %d, Entry: %d )",
                  static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch()), runnable->GetID(),
                  static_cast<int>(reinterpret_cast<intptr_t>(runnable)),
                  static_cast<int>(reinterpret_cast<intptr_t>(jobEntry)));
    // The state machine moves on: a success completes the state, a failure goes back a state and counts.
    KXPreviewSvcFSM* machine = params->stateMachine();
    // No memento means the machine stays where it is. That holds for a canceled job, for one that
    // keeps nothing in the entry, and for a file that updatePhotoEntry found unsupported or
    // corrupt, where going back a state would only try the same file again.
    KXPreviewSvcFSMMemento* memento = (!canceled && error != kKXErrCancelled && continueProcessing && entry && machine)
                                        ? entry->mementoForFSM(machine)
                                        : nullptr;
    if (memento)
        advanceStateMachine(memento, runnable, entry, error);
}

// Records a failure in the entry and the catalog and returns the error to go on with. For 1083 the
// entry first becomes an error, the catalog is told 1083, then the entry becomes not valid and
// 1054 is returned. Other codes come back unchanged.
int KXPreviewSvc::noteFailedJob(KXPreviewSvcRunnable* runnable, KXPreviewSvcEntry* entry, int error,
                                bool& continueProcessing)
{
    KXPreviewSvcParams* params = runnable->previewParams();
    if (entry) {
        // A missing file counts as a failed try but doesn't put the entry in the error state; if
        // it is still loading, loadJobDone takes it out of that state later.
        if (error != kKXErrFileNotFound)
            entry->setState(kPreviewEntryError);
        entry->incrementErrorTries();
    }
    // Must come before the code is replaced below: given 1054 instead of 1083, updatePhotoEntry
    // would mark a damaged file as unsupported and not report it as bad.
    if (params->exploreKey().isValid())
        updatePhotoEntry(params->photoGuid(), error, runnable->getDoc(), runnable->cacheHit(), continueProcessing);
    if (error == kKXErrUnsupportedFile || error == kKXErrCorruptFile || error == kKXErrCorruptFile2) {
        error = kKXErrUnsupportedFileReported;
        if (entry)
            entry->setState(kPreviewEntryFileNotValid);
    }
    return error;
}

// Stores a finished job's results and returns the status that decides whether the job counts as a
// success. Without an entry only the document's catalog update and the disk cache step are done,
// and the disk cache's status is returned.
int KXPreviewSvc::keepJobResults(KXPreviewSvcRunnable* runnable, KXPreviewSvcEntry* entry, bool& continueProcessing)
{
    KXPreviewSvcParams* params = runnable->previewParams();
    __KXDoc* doc = runnable->getDoc();
    const int flags = params->jobFlags();
    if (entry)
        entry->setFinalImage(runnable->finalImage());
    if (doc) {
        updatePhotoFromJobDocument(runnable, entry, doc);
        // With no entry the document is passed as null, so updatePhotoEntry leaves the item's
        // supported and corrupt marks and its layer count alone.
        if (params->exploreKey().isValid() && params->exploreKey().origin() == KXExploreKey::kOriginExploreService)
            updatePhotoEntry(params->photoGuid(), kKXNoError, entry ? doc : nullptr, runnable->cacheHit(),
                             continueProcessing);
        if (entry && params->retainKXDoc())
            entry->setOriginalDoc(doc);
    }
    int status = KX_LOGGED(runnable->updateDiskCache());
    // A disk cache that kept nothing fails the step though the entry then keeps the images in memory.
    const int cached = status;
    // A maximum of 0 means no limit. The total doesn't count this job's images yet, since
    // onPreviewDataAvailable adds them after loadJobDone returns. The entry's own URL is passed
    // along as the one to spare.
    if (entry && params->retainInMemory() && mMemoryCacheMaxSizeKB != 0 && mMemoryCacheMaxSizeKB < mMemoryCacheSizeKB) {
        // A rename writes the entry's path under its lock: read it the same way.
        KXQtPath spared;
        {
            const QMutexLocker locked(entry);
            spared = entry->getUrl();
        }
        status = KX_LOGGED(reduceMemoryCacheSize(spared));
    }
    if (!entry)
        return status;
    if (params->retainOriginal() || params->storeInOriginal())
        entry->setOriginal(runnable->getOriginal());
    if (!params->storeInOriginal()) {
        status = entry->setImage(flags, runnable->jobTime(), runnable->results());
        // An unsupported file (1054) is told by the entry's state, not the log.
        if (status != kKXNoError && status != kKXErrCancelled && status != kKXErrUnsupportedFileReported)
            KX_LOGGED(status);
        // Images stored in memory leave the disk cache's failure standing; a failed store is the step's own.
        if (status == kKXNoError && cached != kKXNoError && cached != kKXErrCancelled)
            status = cached;
    }
    _KXSize size {0, 0};
    // Only a cache hit whose entry doesn't know its document size yet asks the catalog for it.
    if (runnable->cacheHit() && !entry->getDocumentSize(size) && entry->exploreKey().isValid()) {
        // Without the host's metadata tools the catalog's size can't be asked for: the step fails as not ready.
        status = KX_LOGGED(mMetadataTools ? mMetadataTools->documentSizeForKey(entry->exploreKey(), size)
                                          : int(kKXErrNotReady));
        entry->setDocumentSize(size);
    }
    if (runnable->results().previews.isEmpty())
        noteMissingThumbnails(entry, flags);
    // One-shot is tested first, so such an entry ends in no more processing even when the step
    // failed. For the others a failed status makes the file not valid.
    entry->setState(entry->getOneShot()    ? kPreviewEntryNoMoreProcessing
                    : status != kKXNoError ? kPreviewEntryFileNotValid
                                           : kPreviewEntryGood);
    return status;
}

// Brings the entry's orientation and the catalog's record into line with the document just read,
// and turns the document's images if they were found to lie wrong. It does nothing unless the job
// has an entry and an explore key, the document has metadata, and the explore service is running
// and not about to shut down.
void KXPreviewSvc::updatePhotoFromJobDocument(KXPreviewSvcRunnable* runnable, KXPreviewSvcEntry* entry, __KXDoc* doc)
{
    KXPreviewSvcParams* params = runnable->previewParams();
    __KXMetaData* metadata = KXDocGetMetaData(doc);
    if (!entry || !metadata || runnable->exploreKey().empty() || !KXExploreService::sRunning
        || KXExploreService::sAboutToShutdown)
        return;
    KXMetaDataOrientation before = params->orientation();
    // Starts equal to the job's orientation, so the entry gets that value back if the update below
    // doesn't change it.
    KXMetaDataOrientation after = before;
    KXMetaDataOrientation camera = KXMetaDataOrientation(0);
    if (KXMetaDataGetCameraOrientation(metadata, &camera))
        entry->setCameraOrientation(camera);
    bool wrong = false;
    // A job that extracts the embedded thumbnail skips this, so it changes neither the catalog nor
    // the entry's orientation, and wrong stays false.
    if (!(params->jobFlags() & kKXImageFormatExtractThumbnail)) {
        // Without the host's metadata tools the catalog's record can't be brought up to date, and the job's
        // orientation stands.
        KX_LOGGED(mMetadataTools ? mMetadataTools->updatePhotoFromDocument(
                      entry->exploreKey(), runnable->kxDocImpl(), metadata, KXDocGetColorProfile(doc),
                      runnable->blurhash(), runnable->calibration(), wrong, after)
                                 : int(kKXErrNotReady));
        entry->setOrientation(after);
    }
    if (wrong) {
        logLine(1, QString("Orientation wrong for image %1").arg(entry->getUrl().filename()));
        KX_LOGGED(fixOrientation(doc, before, after));
    }
}

// Tells the outside about the job: first the logs, then the subscribers, last the job's own
// callback. A canceled job has neither succeeded nor failed, so subscribers get nothing, but its
// callback is still called.
void KXPreviewSvc::reportJobDone(KXPreviewSvcRunnable* runnable, KXPreviewSvcEntry* entry, bool succeeded, bool failed,
                                 int error)
{
    KXPreviewSvcParams* params = runnable->previewParams();
    const int flags = params->jobFlags();
    QSet<int> clients = entry ? entry->getClients() : QSet<int>();
    // The job's own client is added so that it gets the result even when there is no entry to list
    // the clients.
    clients.insert(params->getClient());
    const int cachePriority = entry ? entry->cachePriority() : 0;
    int priority = -1;
    {
        // Taking the record out of the table ends the entry's claim on a running job. The priority
        // kept there is preferred; -1 means no record was found, and the priority in the job's
        // parameters is used.
        const QMutexLocker lock(&mJobTableMutex);
        // A job that leaves its entry alone leaves the entry's record to the entry's own job.
        if (entry && mJobTable.contains(entry))
            priority = mJobTable.take(entry).priority;
    }
    if (priority == -1)
        priority = params->priority();
    // jobTime is in nanoseconds: 1,500,000 is passed as 1 ms here, while the line logged before
    // the callback shows 1.5.
    logPerformance(params->getClient(), priority, flags, int(runnable->jobTime() / 1000000), cachePriority,
                   int(runnable->latencyTime()), runnable->cacheHit(), params->hasPhotoSettings(),
                   params->userRequestID());
    jobDoneLogging(entry, runnable, priority);
    if (succeeded)
        dispatchToSubscriptions(clients, makeResult(params, runnable, kKXNoError), false);
    else if (failed)
        dispatchToSubscriptions(clients, makeResult(params, runnable, error), true);
    // Images are dropped only after the dispatch, and only if the job didn't ask to keep them and
    // the entry has no cache priority. This comes before the callback, which should therefore take
    // its images from the runnable and not from the entry.
    if (entry && !params->retainInMemory() && cachePriority == 0)
        releaseEntryImages(entry);
    if (const auto callback = params->jobDoneCallback()) {
        logLine(1, QString("KXPS: Job %1 DONE t=%2 ms (PRI=%3 SN=%4 CACHE=%5 Err=%6 Preset=%7 %8) for %9\n")
                       .arg(runnable->GetID())
                       .arg(QString::number(double(runnable->jobTime()) / 1e6, 'g', QLocale::FloatingPointShortest))
                       .arg(params->priority())
                       .arg(params->serial())
                       .arg(runnable->cacheHit() ? 1 : 0)
                       .arg(runnable->getError())
                       .arg(params->hasPhotoSettings() ? "Yes" : "No")
                       .arg(getNameFromPreviewFlags(params->jobFlags()))
                       .arg(params->url().filename()));
        callback(runnable);
    }
}

// Called when a job gave no previews at all, to record in the entry that what it asked for doesn't
// exist. The flags are tested one by one because a job may ask for several kinds; a request by
// size clears both high-quality marks.
void KXPreviewSvc::noteMissingThumbnails(KXPreviewSvcEntry* entry, int flags)
{
    if (flags & kKXImageFormatExtractThumbnail)
        entry->setThumbnailLQExists(false);
    if (flags & kKXImageFormatBySize) {
        entry->setThumbnailHQExists(false);
        entry->setThumbnailHQRequestedSizeExists(false);
    }
    if (flags & kKXImageFormatExtractFullSizePreview)
        entry->setThumbnailHQExists(false);
}

void KXPreviewSvc::releaseEntryImages(KXPreviewSvcEntry* entry)
{
    entry->clearOriginal();
    entry->setOriginalDoc(nullptr);
    entry->clearComposite();
    entry->setCompositeMips(nullptr);
    entry->clearBestPreview();
    entry->setBestPreviewMips(nullptr);
    entry->clearThumbnailHQ();
    entry->clearThumbnailLQ();
}

// Moves one memento on after its job. Completion, error count and current state change together
// under the transition lock, and the engine then decides what runs next.
void KXPreviewSvc::advanceStateMachine(KXPreviewSvcFSMMemento* memento, KXPreviewSvcRunnable* runnable,
                                       KXPreviewSvcEntry* jobEntry, int error)
{
    const KXSharedPtrCpp<KXPreviewSvcFSMMemento> kept = KXRetain(memento);
    KXPreviewSvcParams* params = runnable->previewParams();
    if (params->stateID() == -1)
        logLine(4, QString("Job %1 has no state ID.").arg(runnable->GetID()));
    memento->lockForStateTransition();
    const KXSharedPtrCpp<KXPreviewSvcFSMState> current = memento->currentStateCopy();
    // The state is complete only if the machine is still in the one the job was started for; a
    // late job must not complete another state.
    if (current && current->id() == params->stateID())
        memento->setStateComplete(true);
    // Several machines of the entry may wait for the same job, so its ID is cleared from every
    // memento that holds it.
    for (KXPreviewSvcFSMMemento* other : jobEntry->getFSMMementos()) {
        if (other->jobID() == runnable->GetID())
            other->setJobID(0);
    }
    if (error == kKXNoError) {
        memento->clearErrors();
    } else {
        memento->incrementErrors();
        KXPreviewSvcFSMState* last = memento->lastState();
        // After a failure in B that followed A, A becomes current again and counts as complete, so
        // the engine goes on from there. With no earlier state, or one that is the same as the
        // current, the current state is cleared.
        if (!last || last == current.get()) {
            memento->setCurrentState(nullptr);
        } else {
            memento->setCurrentState(last);
            memento->setStateComplete(true);
            logLine(1, QString("KXPS: Job %1 failed. Setting its state to <%2>")
                           .arg(runnable->GetID())
                           .arg(last->description()));
        }
    }
    // Unlocked before the engine is called, so that the engine doesn't work on the memento while
    // this method holds its transition lock.
    memento->unlockForStateTransition();
    // A job that ends while the service is destroyed finds the engine already gone: the destructor stops it before
    // it drains the queue.
    if (mFSMEngine)
        mFSMEngine->processStatesForMemento(memento);
}

// Writes the outcome of a read to the photo's catalog item: it reads a copy, changes it under the
// item's lock and hands it back to the catalog. continueProcessing becomes false only for
// unsupported or corrupt files; if there is no catalog, the caller's value stands.
void KXPreviewSvc::updatePhotoEntry(const QString& guid, int status, __KXDoc* doc, bool cacheHit,
                                    bool& continueProcessing)
{
    const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    if (!catalog)
        return;
    continueProcessing = true;
    KXExploreBaseItem* read = nullptr;
    const int found = catalog->readCopy(guid, 0, read);
    const KXSharedPtrCpp<KXExploreBaseItem> item = KXAdopt(read);
    if (found != kKXNoError) {
        KX_LOGGED(found);
        return;
    }
    if (!item || item->isCloudConnectObject() || item->deleted())
        return;
    // Gives the file's own modification time, not the time of processing; the current time is used
    // only when the file's can't be read. Both are in UTC.
    const auto processedDate = [&] {
        QDateTime date;
        if (const int dated = item->path().lastModifiedDate(date); dated != kKXNoError) {
            KX_LOGGED(dated);
            date = QDateTime::currentDateTimeUtc();
        }
        return date.toUTC();
    };
    {
        const KXExploreItemLocker lock(item.get());
        if (status == kKXNoError) {
            if (doc && !KXPreviewSvcEntry::isFileSupported(doc)) {
                item->setSuported(false);
            } else if (doc) {
                // The date is written only when an earlier bad mark is lifted, so a photo that was
                // fine keeps the one it has.
                if (item->corrupt() != 0 || !item->supported()) {
                    item->setCorrupt(0);
                    item->setLastDateProcessed(processedDate());
                }
                auto* photo = dynamic_cast<KXExplorePhoto*>(item.get());
                // The layer count is taken only from a document that was really read; on a cache
                // hit the stored count stays.
                if (!cacheHit && photo && KXDocGetLayerCount(doc) > 0)
                    photo->setLayerCount(KXDocGetLayerCount(doc));
                item->setSuported(true);
            }
        } else {
            if (auto* photo = dynamic_cast<KXExplorePhoto*>(item.get()))
                photo->incrementProcessingErrors();
            if (item->type() != kExploreItemTypeVersion)
                item->setLastDateProcessed(processedDate());
            // The general mark goes first and the damaged one may replace it below. An unsupported
            // file keeps the general mark and loses its supported flag.
            item->setCorrupt(kCorruptProcessingFailed);
            if (status == kKXErrUnsupportedFile || status == kKXErrUnsupportedFileReported) {
                item->setSuported(false);
                continueProcessing = false;
            } else if (status == kKXErrCorruptFile || status == kKXErrCorruptFile2) {
                KXLogUTF8("Corrupt (err=%d) photo detected: %s\r", status, qUtf8Printable(item->path().path()));
                item->setCorrupt(kCorruptFileDamaged);
                if (mBadFilesProvider)
                    mBadFilesProvider->reportBadFile(item->path());
                continueProcessing = false;
            }
        }
    }
    // The item's lock is released by now, and the changed copy is handed over whole.
    KX_LOGGED(catalog->update(item.get(), kCatalogChangeHint, QString()));
}

// Turns the document's images from one orientation to another. Values 1, 3, 6 and 8 stand for
// turns of 0, 180, 90 and 270 degrees clockwise, and the difference is applied: from 6 to 8 is 270
// - 90 = 180. If both are the same turned value, the full turn is applied, so 6 to 6 gives 90
// clockwise. Other targets change nothing; other starting values count as upright.
int KXPreviewSvc::fixOrientation(__KXDoc* doc, KXMetaDataOrientation from, KXMetaDataOrientation to)
{
    using Turn = int (*)(const __KXImage*, KXImageDataSourceType, __KXImage**);
    const auto turnFor = [&]() -> Turn {
        const int t = int(to);
        switch (int(from)) {
        case 3:
            return t == 1 || t == 3 ? KXImageRotate180
                 : t == 6           ? KXImageRotate90CCW
                 : t == 8           ? KXImageRotate90CW
                                    : nullptr;
        case 6:
            return t == 1           ? KXImageRotate90CCW
                 : t == 3 || t == 6 ? KXImageRotate90CW
                 : t == 8           ? KXImageRotate180
                                    : nullptr;
        case 8:
            return t == 1           ? KXImageRotate90CW
                 : t == 3 || t == 8 ? KXImageRotate90CCW
                 : t == 6           ? KXImageRotate180
                                    : nullptr;
        default: return t == 3 ? KXImageRotate180 : t == 6 ? KXImageRotate90CW : t == 8 ? KXImageRotate90CCW : nullptr;
        }
    };
    const Turn turn = turnFor();
    if (!turn)
        return kKXNoError;
    int status = kKXNoError;
    // Images the document lacks are skipped, and one that can't be turned stays as it was.
    const auto apply = [&](__KXImage* image, const std::function<void(__KXImage*)>& set) {
        if (!image)
            return;
        KXSharedPtrC<__KXImage> turned;
        status = turn(image, kKXImageDataSourceDefault, turned.out());
        if (status == kKXNoError && turned)
            set(turned);
    };
    apply(KXDocGetCompositeImage(doc), [&](__KXImage* image) { KXDocSetCompositeImage(doc, image); });
    // Asking for a layer by index needs at least one layer; only the first is turned.
    if (KXDocGetLayerCount(doc) > 0) {
        __KXLayer* layer = KXDocGetLayerAtIndex(doc, 0);
        apply(KXLayerGetImage(layer), [&](__KXImage* image) { KXLayerSetImage(layer, image); });
    }
    apply(KXDocGetThumbnail(doc), [&](__KXImage* image) { KXDocSetThumbnail(doc, image); });
    apply(KXDocGetIntermediatePreview(doc), [&](__KXImage* image) { KXDocSetIntermediatePreview(doc, image); });
    apply(KXDocGetFullSizePreview(doc), [&](__KXImage* image) { KXDocSetFullSizePreview(doc, image); });
    return status;
}

// Fills in the metadata's dimensions from the document's bounds when a side is missing and the
// bounds know it.
void KXPreviewSvc::populateMissingMetaData(__KXDoc* doc)
{
    __KXMetaData* metadata = KXDocGetMetaData(doc);
    if (!metadata)
        return;
    const _KXRect bounds = KXDocGetBounds(doc);
    _KXSize dimensions {0, 0};
    KXMetaDataGetDimensions(metadata, &dimensions);
    // Both sides are written together so that they come from the same source: 0 x 3000 with bounds
    // of 4000 x 3000 becomes 4000 x 3000. Metadata with both sides set is left alone, even if the
    // bounds differ.
    if ((dimensions.width == 0 && bounds.width > 0) || (dimensions.height == 0 && bounds.height > 0))
        KXMetaDataSetDimensions(metadata, {bounds.width, bounds.height});
}
