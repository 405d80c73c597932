/*
 * Creates cloud jobs, puts them in the controller's queue and, for callers that need a file at
 * once, blocks until the bytes have come and turns them into an image or a document. The queueing
 * calls fill in a typed job and hand it to `enqueue`, which gives back an ID. The synchronous ones
 * meet in `waitForFileAtHead`, which puts a file job first in the queue and waits for its data
 * callback; `bytesToDoc` and `bytesToImage` then decode the result. The queued and running jobs,
 * the cancelled IDs and the stop flag are read under `mQueueMutex`, while the storage counters are
 * atomic and take no lock.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectFileJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobDB.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPreviewStateCache.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Document/KXImageFormat.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// Bounds how late a synchronous download notices a cancel or a stop, and is also the pause between
// checks that its job has left the running list.
constexpr auto kWaitStep = std::chrono::milliseconds(50);
constexpr int kPreviewFormat = kKXImageFormatJPEG;

// Logs a failure where it is passed on. A cancel is an expected outcome, so it goes through
// unlogged like success.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// One synchronous download: the caller's side of the hand-over. The job's callback writes the result and the bytes
/// before it sets `done`, so the waiter reads them only after.
struct SyncCall {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false; // Guarded by `mutex`.
    int result = 0;    // Guarded by `mutex`.
    QByteArray bytes;  // Guarded by `mutex`.
};

} // namespace

// Kinds count from 1 and the table from 0, so the order of the names must follow the values of the
// kinds: 7 reads index 6 and gives "kGetFile". With 32 names, 0 and 33 both fall outside and give
// "kUnknown".
QString KXCloudConnectJobKinds::jobTypeToString(int kind)
{
    static const char* const kNames[] = {"kAny",
                                         "kSync",
                                         "kPublish",
                                         "kStoreObjects",
                                         "kDeleteObjects",
                                         "kStorePreview",
                                         "kGetFile",
                                         "kDeleteFile",
                                         "kStoreNDE",
                                         "kDeleteNDE",
                                         "kDownloadAndCachePreview",
                                         "kStoreMessages",
                                         "kAudit",
                                         "kReconcile",
                                         "kStoreEditableProxy",
                                         "kDeletePreview",
                                         "kUnknown",
                                         "kStorePreviewData",
                                         "kStoreOriginal",
                                         "kEstimateStorage",
                                         "kDeletePreviewData",
                                         "kDeleteClient",
                                         "kAuditPhotoPairsJob",
                                         "kStorePreset",
                                         "kDeletePreset",
                                         "kStorePresetCategory",
                                         "kDeletePresetCategory",
                                         "kStoreAsset",
                                         "kSyncronizeAssets",
                                         "kGetAsset",
                                         "kDeleteAsset",
                                         "kRestoreFromBackup"};
    return kind >= 1 && kind <= int(std::size(kNames)) ? QString(kNames[kind - 1]) : QString("kUnknown");
}

QString KXCloudConnectJobKinds::fileKindToString(int kind)
{
    switch (kind) {
    case kThumbnail: return "Thumbnail";
    case kPreview: return "Preview";
    case kEditablePreview: return "Editable Preview";
    case kOriginal: return "Original";
    default: return "Unknown";
    }
}

// Makes a job of the given kind and gives it a fresh ID, but does not queue it. `job` is null
// after a refusal, both for a kind outside the range and for `kDeleteFile`, which has its own
// error code.
int KXCloudConnectController::createJob(int kind, KXCloudConnectControllerJob*& job)
{
    job = nullptr;
    KX_REQUIRE(kind >= kSync && kind <= kRestoreFromBackup, kKXErrMemory);
    KX_REQUIRE(kind != kDeleteFile, kKXErrNotImplemented);
    job = KXCloudConnectControllerJob::create(static_cast<KXCloudConnectJobType>(kind), this);
    job->mId = drawJobId();
    return kKXNoError;
}

// Rebuilds a saved job. A missing or non-numeric "type" is read as 0, so the range check in
// `createJob` decides what happens to it. `job` is set last, so the caller sees either a fully
// loaded job or null.
int KXCloudConnectController::createJobFromJson(const QJsonObject& record, KXCloudConnectControllerJob*& job)
{
    job = nullptr;
    KXCloudConnectControllerJob* made = nullptr;
    const int error = createJob(record["type"].toInt(), made);
    if (error != kKXNoError)
        return error; // Already logged by `createJob`.
    // The record's ID replaces the one that the factory gave.
    made->fromJson(record);
    job = made;
    return kKXNoError;
}

// Puts the job before all that are queued, so of two calls the later one's job stands first. The
// queue takes a reference of its own, which lets the caller drop its pointer at any time.
void KXCloudConnectController::queueAtHead(KXCloudConnectControllerJob* job)
{
    {
        const std::lock_guard lock(mQueueMutex);
        job->mQueuedAt = now();
        job->AddRef();
        mQueued.insert(mQueued.begin(), job);
    }
    // Notified after the lock is released, so a woken thread does not at once block on the mutex.
    mChanged.notify_all();
}

bool KXCloudConnectController::isCancelled(int jobId) const
{
    const std::lock_guard lock(mQueueMutex);
    return mCancelledIds.contains(jobId);
}

bool KXCloudConnectController::isStopping() const
{
    const std::lock_guard lock(mQueueMutex);
    return mStopping;
}

// The shutdown flag is tested first; the queue lock is taken through `isStopping` only when it is
// not set.
bool KXCloudConnectController::setsCancelledJobsAside() const
{
    return mShuttingDown || isStopping();
}

bool KXCloudConnectController::isRunning(int jobId) const
{
    const std::lock_guard lock(mQueueMutex);
    return mRunning.contains(jobId);
}

// Asks for more than `canStartJobs`, which takes no account of the login: a logged-out client with
// a working network can start jobs but does not count as reachable.
bool KXCloudConnectController::isNetworkReachable() const
{
    return canStartJobs() && mFacade->isLoggedIn();
}

bool KXCloudConnectController::canStartJobs() const
{
    return mNetworkUp && !mFacade->isClientOutdated();
}

// The two counters move one after the other, so a reader in between can see the account's figure
// changed and the client's not yet.
void KXCloudConnectController::incrementStorageUsed(qint64 accountKB, qint64 clientKB)
{
    mStorageUsed += accountKB;
    mClientStorageUsed += clientKB;
}

void KXCloudConnectController::decrementStorageUsed(qint64 accountKB, qint64 clientKB)
{
    // Never below 0: a counter that another client's changes moved is only an estimate.
    for (auto* counter : {&mStorageUsed, &mClientStorageUsed}) {
        const qint64 amount = counter == &mStorageUsed ? accountKB : clientKB;
        qint64 value = counter->load();
        // A failed exchange loads the current value into `value`, so the next round subtracts from
        // what another thread has just written and no update is lost. With 100 KB counted, taking
        // off 150 stores 0, not -50.
        while (!counter->compare_exchange_weak(value, std::max<qint64>(0, value - amount))) {}
    }
}

// Without a model or a job database there is nowhere to write, and that counts as success: a
// caller cannot tell from the result that the job was stored.
int KXCloudConnectController::saveJob(const KXCloudConnectControllerJob* job)
{
    if (KXCloudConnectModel* model = mFacade->model(); model && model->jobDB())
        return model->jobDB()->write(job);
    return kKXNoError;
}

// `id` stays -1 when the job cannot be created, so a caller must not take it for a job before
// checking the result.
int KXCloudConnectController::queueStorePreviewData(const std::vector<PreviewDataEntry>& entries, int& id)
{
    id = -1;
    KXSharedPtrCpp<KXCloudConnectStorePreviewDataJob> job;
    KX_TRY(createJobOf(kStorePreviewData, job));
    job->setPreviewData(entries);
    job->setPriority(kPriorityPreviewData);
    return enqueue(job.get(), {}, id);
}

int KXCloudConnectController::queueDeletePreviewData(const std::vector<std::pair<QString, int>>& entries)
{
    KXSharedPtrCpp<KXCloudConnectDeletePreviewDataJob> job;
    KX_TRY(createJobOf(kDeletePreviewData, job));
    job->setEntries(entries);
    job->setPriority(kPriorityPreviewData);
    int id = -1;
    return enqueue(job.get(), {}, id);
}

// A queued job for the same rendition serves this call too: its ID is returned and it keeps the
// priority and file kind that it was queued with. The arguments given here matter only when a new
// job is made.
int KXCloudConnectController::downloadAndCachePreview(const QString& renditionId, const QString& photoGuid,
                                                      int fileKind, int priority, int& id)
{
    id = -1;
    if (findQueuedJob(kDownloadAndCachePreview, renditionId, id))
        return kKXNoError;
    KXSharedPtrCpp<KXCloudConnectDownloadAndCachePreviewJob> job;
    KX_TRY(createJobOf(kDownloadAndCachePreview, job));
    job->setGuid(renditionId);
    job->setPhotoGuid(photoGuid);
    job->setFileKind(fileKind);
    job->setPriority(priority);
    return enqueue(job.get(), {}, id);
}

// Queues the deletion of one kind of a photo's preview. An equal request already in the queue
// makes this a successful no-op; equal means the same photo and the same file kind, so a thumbnail
// and a preview of one photo get a job each.
int KXCloudConnectController::deletePreview(const QString& guid, int fileKind, bool force)
{
    if (guid.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    // The search hands over a reference, which `adopt` takes so that it is released on return.
    const auto queued
        = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(findQueuedJobCopy([&](KXCloudConnectControllerJob* other) {
              const auto* deletion = dynamic_cast<const KXCloudConnectDeletePreviewJob*>(other);
              return deletion && deletion->photoGuid() == guid && deletion->fileKind() == fileKind;
          }));
    if (queued)
        return kKXNoError;
    KXSharedPtrCpp<KXCloudConnectDeletePreviewJob> job;
    KX_TRY(createJobOf(kDeletePreview, job));
    job->setPhotoGuid(guid);
    job->setFileKind(fileKind);
    job->setForce(force);
    int id = -1;
    return enqueue(job.get(), {}, id);
}

// Success does not promise data. A wait that ended by a cancel, a drop or a stop also returns
// `kKXNoError`, with `bytes` empty, so callers must test both.
int KXCloudConnectController::downloadSync(const QString& guid, int fileKind, const QString& storageFolder,
                                           bool runsWhilePaused, QByteArray& bytes)
{
    bytes.clear();
    KXSharedPtrCpp<KXCloudConnectGetFileJob> job;
    KX_TRY(createJobOf(kGetFile, job));
    job->setRunsWhilePaused(runsWhilePaused);
    job->setFileKind(fileKind);
    job->setPhotoGuid(guid);
    job->setPriority(kPriorityHigh);
    job->setStorageFolder(storageFolder);
    return waitForFileAtHead(job.get(), true, bytes);
}

// Queues the job first in line and blocks until its data callback has run or the wait is given up.
// The job's callback points into this call's stack, which dictates the shape of what follows: the
// wait may end early, but the function may not return while the job is running. With `endsOnStop`
// false, a stop by itself does not end the wait.
int KXCloudConnectController::waitForFileAtHead(KXCloudConnectGetFileJob* job, bool endsOnStop, QByteArray& bytes)
{
    bytes.clear();
    SyncCall call;
    job->setDataCallback([&call](const QString&, int, const QByteArray& data, int code) {
        const std::lock_guard lock(call.mutex);
        call.result = code;
        call.bytes = data;
        call.done = true;
        call.condition.notify_all();
    });
    // A reset or a stop drops a queued job unrun and tells only its completion: the waiter takes that as a cancel. The
    // completion of a job that ran comes after it has left the running list, when its waiter may be gone, so it
    // holds a flag of its own and nothing of this stack.
    const auto dropped = std::make_shared<std::atomic<bool>>(false);
    job->setCompletionCallback([dropped](KXCloudConnectControllerJob*) { *dropped = true; });
    const int id = job->id();
    queueAtHead(job);
    {
        std::unique_lock lock(call.mutex);
        while (!call.done) {
            // The wait has a time limit because a cancel, a drop or a stop does not signal this
            // condition; they are found by asking again. A cancel that comes 10 ms into a step is
            // noticed about 40 ms later, while arriving bytes wake the waiter at once.
            call.condition.wait_for(lock, kWaitStep);
            if (call.done)
                break;
            // The checks below take the queue lock. Letting go of the call's lock first means that
            // the two are not held together here, and that the callback can deliver while the
            // checks run.
            lock.unlock();
            // A stop leaves queued jobs unstarted: a plain download stops waiting for one then as well.
            const bool over = isCancelled(id) || *dropped || (endsOnStop && isStopping());
            lock.lock();
            if (over)
                break;
        }
    }
    // The callback holds this stack: it must be past running before the call returns.
    while (isRunning(id))
        QThread::msleep(kWaitStep.count());
    const std::lock_guard lock(call.mutex);
    // `done` is read once more because the callback may have delivered after the wait was given
    // up, in which case its bytes are still used. If it did not, the result is success with no
    // bytes.
    if (!call.done)
        return kKXNoError;
    bytes = call.bytes;
    return call.result;
}

// Fetches a preview and decodes it. On success `image` holds a reference that the caller must
// release. The preview is marked as available only after it has been decoded, so bytes that cannot
// be read return their error and leave the cached state as it was.
int KXCloudConnectController::downloadPreviewSync(const QString& guid, int fileKind, int priority, __KXProgress*,
                                                  __KXImage*& image)
{
    image = nullptr;
    if (mShuttingDown)
        return kKXErrNotReady;
    KXSharedPtrCpp<KXCloudConnectGetFileJob> job;
    KX_TRY(createJobOf(kGetFile, job));
    job->setFileKind(fileKind);
    job->setPhotoGuid(guid);
    job->setPriority(priority);
    QElapsedTimer timer;
    timer.start();
    QByteArray bytes;
    const int result = waitForFileAtHead(job.get(), false, bytes);
    KXCloudConnectPreviewStateCache* states = mFacade->previewStateCache();
    if (result == kKXNoError && bytes.isEmpty())
        KXQtLog::log(1, mLog, "Vyn Sync: Preview ", guid, " exists but returned no bytes.\n\n");
    if (result == kKXNoError && !bytes.isEmpty()) {
        __KXImage* decoded = nullptr;
        if (const int error = bytesToImage(bytes, decoded); error != kKXNoError)
            return logged(error);
        image = decoded;
        if (states)
            states->setState(guid, KXCloudConnectPreviewStateCache::kAvailable);
        // The time covers the wait in the queue and the decoding as well as the transfer.
        KXQtLog::log(1, mLog, "Vyn Sync: download preview ", guid, " took ", timer.elapsed(), " ms.\n");
    }
    if ((result == kKXErrFileNotFound || bytes.isEmpty()) && states)
        states->setState(guid, KXCloudConnectPreviewStateCache::kNotAvailable);
    return result;
}

// Returns success with a null `doc` when no bytes came, so the result alone does not show that
// there is a document.
int KXCloudConnectController::downloadEditablePreviewSync(const QString& guid, bool runsWhilePaused, __KXDoc*& doc)
{
    doc = nullptr;
    QByteArray bytes;
    if (const int error = downloadSync(guid, kEditablePreview, {}, runsWhilePaused, bytes); error != kKXNoError)
        return logged(error);
    if (bytes.isEmpty())
        return kKXNoError;
    const auto options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetThreadCount(options.get(), 1);
    KXImageFormatOptionsSetLoadGPUData(options.get(), true);
    return logged(bytesToDoc(bytes, kKXImageFormatKXPhoto, options.get(), doc));
}

// Decodes bytes of the given format into a document that the caller owns. `given` may be null. If
// it is not, it is retained rather than copied, so the option set below for the format is also
// changed in the caller's object.
int KXCloudConnectController::bytesToDoc(const QByteArray& bytes, int format, __KXImageFormatOptions* given,
                                         __KXDoc*& doc)
{
    doc = nullptr;
    KXImageFormatOptionsPtr options = given ? KXRetainC(given) : KXImageFormatOptionsCreate();
    // The bytes stay the caller's: the data only wraps them for the stream's life.
    const auto data = KXAdoptC(CFDataCreateWithBytesNoCopy({}, bytes.constData(), bytes.size(), kCFAllocatorNull));
    __KXStream* stream = KXStreamCreateForData(data.get());
    if (format == kKXImageFormatKXPhoto)
        KXImageFormatOptionsSetLoadGPUData(options.get(), true);
    else
        KXImageFormatOptionsSetAddTransparency(options.get(), true);
    const int result = KXImageFormatCreateDocFromStream(stream, static_cast<KXImageFormatType>(format), nullptr,
                                                        options.get(), &doc);
    // The stream goes before `data` does, and `data` before the caller's bytes, so nothing reads a
    // buffer that is gone.
    KXStreamRelease(stream);
    return logged(result);
}

// Wraps the thread count in options of its own; the overload above adds what the format needs.
int KXCloudConnectController::bytesToDoc(const QByteArray& bytes, int format, int threadCount, __KXDoc*& doc)
{
    const auto options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetThreadCount(options.get(), threadCount);
    return bytesToDoc(bytes, format, options.get(), doc);
}

// Writes `image` only when a document was read, so the caller must set it to null beforehand. The
// image is retained on its own because the document that holds it is released on return.
int KXCloudConnectController::bytesToImage(const QByteArray& bytes, __KXImage*& image)
{
    __KXDoc* raw = nullptr;
    const int result = bytesToDoc(bytes, kPreviewFormat, nullptr, raw);
    const auto doc = KXSharedPtrC<__KXDoc>::adopt(raw);
    // The reader's document of a picture holds it in its first layer.
    if (result == kKXNoError && doc)
        image = KXImageRetain(KXLayerGetImage(KXDocGetLayers(doc.get()).front().get()));
    return result;
}
