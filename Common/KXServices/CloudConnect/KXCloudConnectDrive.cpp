/*
 * Finds, downloads and deletes a user's files on Backblaze, Dropbox or Google storage. A download
 * opens a drive with access, works out the folder and the file name for the service in use,
 * fetches the bytes and narrows the result code. On Dropbox and Google the folder is reached from
 * root to cache to photo folder; the first two are remembered per account, and missing ones are
 * created under a lock. Folder requests share one back-off, so a 429 met by one job delays the
 * others. The Backblaze wipe lists and deletes in rounds, with its batches on a pool of its own.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectDrive.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/Remote/Auth/KXAuthorize.h"
#include "Common/Remote/Drives/KXRemoteDriveBackblaze.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLocale.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"

#include <QThread>
#include <QThreadPool>

namespace {

constexpr const char* kRootFolderName = "VynSync";
constexpr const char* kCacheFolderName = "cache";
// Used both as the thread count of the wipe's pool and as the number of batches in a round, so
// each batch can have a thread at once.
constexpr int kWipeBatches = 16;

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// A download's outcome as the jobs see it: the file, no such file, a cancel, or 1091 for anything else.
int downloadResult(int code)
{
    if (code == kKXNoError || code == kKXErrFileNotFound || code == kKXErrCancelled)
        return code;
    // Logged before it is folded into the general code, because the caller can no longer see the
    // original one.
    KX_LOGGED(code);
    return kKXErrRemoteUnexpectedReply;
}

} // namespace

KXCloudConnectDrive::KXCloudConnectDrive(KXCloudConnect* facade)
    : mFacade(facade)
{
    // The clock must run before the first request: mLastThrottle is a reading of it, and
    // backoffDelay() compares the two.
    mClock.start();
}

KXCloudConnectDrive::~KXCloudConnectDrive() = default;

// The suffixes are part of the stored names. Changing one would make this code look for existing
// files under names they do not have.
QString KXCloudConnectDrive::fileSuffix(int kind)
{
    switch (kind) {
    case KXCloudConnect::kThumbnail: return "_thumb";
    case KXCloudConnect::kPreview: return "_preview";
    case KXCloudConnect::kOriginalPreview: return "_op";
    case KXCloudConnect::kEditablePreview: return "_proxy";
    case KXCloudConnect::kOriginal: return "_original";
    default: return "_unknown";
    }
}

int KXCloudConnectDrive::backblazeFileName(const QString& prefix, const QString& guid, int kind, QString& name)
{
    name.clear();
    // With prefix "u1" and GUID "ab12", a preview becomes "u1/ab12_preview.jpg", an editable proxy
    // "u1/ab12_proxy.kxphoto" and an original "u1/ab12_original".
    const QString ending
        = kind == KXCloudConnect::kEditablePreview ? ".kxphoto" : (kind == KXCloudConnect::kOriginal ? "" : ".jpg");
    name = prefix + '/' + guid + fileSuffix(kind) + ending;
    return kKXNoError;
}

// What `name` means depends on the service: a path that includes the user ID on Backblaze, a bare
// file name on Dropbox, and the identifier from the photo's preview data on Google. Without a
// drive, without its auth object or with another service, the name stays empty and the result is
// still kKXNoError.
int KXCloudConnectDrive::storageFileName(KXRemoteDrive* drive, const QString& guid, int kind, QString& name)
{
    name.clear();
    const KXRemoteServiceType service = drive && drive->auth() ? drive->auth()->remoteService() : kKXRemoteServiceNone;
    switch (service) {
    case kKXRemoteServiceBackblaze: return backblazeFileName(mFacade->userID(), guid, kind, name);
    case kKXRemoteServiceDropbox:
        name = guid + fileSuffix(kind) + (kind == KXCloudConnect::kEditablePreview ? ".kxphoto" : ".jpg");
        return kKXNoError;
    case kKXRemoteServiceGoogle: {
        KXCloudConnectPreviewData data;
        if (const int error = mFacade->getPreviewDataForGuid(guid, kind, false, data); error != kKXNoError)
            return logged(error);
        // Without an identifier there is nothing to ask Google for, so this counts as a missing
        // file and not as a failed request.
        if (data.id.isEmpty())
            return kKXErrFileNotFound;
        name = data.id;
        return kKXNoError;
    }
    default: return kKXNoError;
    }
}

int KXCloudConnectDrive::backoffDelay()
{
    // The back-off ends once the storage has answered no 429 for the throttle interval.
    if (mBackoffDelay > 0 && mClock.elapsed() - mLastThrottle > kThrottleInterval + mBackoffDelay)
        mBackoffDelay = 0;
    return mBackoffDelay;
}

int KXCloudConnectDrive::resetBackoff()
{
    // Reads and clears in one atomic step, so a delay set by another thread is either returned
    // here or left in force. The count and time of the last 429 stay.
    return mBackoffDelay.exchange(0);
}

template <typename Request>
bool KXCloudConnectDrive::throttled(KXRemoteDriveResult& result, Request&& request)
{
    // Only a 429 leads to another attempt; any other answer, good or bad, ends the loop at once.
    // The sleeps block the calling thread, and lookUpOrCreate() makes some of these calls with a
    // folder mutex held, so other threads that need that mutex wait as well.
    bool ok = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each attempt starts from an empty result, so the status and identifiers of an earlier
        // attempt cannot be taken for those of this one.
        result = {};
        ok = request(result);
        if (result.httpResult().httpCode != 429)
            break;
        ++mThrottleCount;
        // retryAfter is in seconds and the sleep in milliseconds: 2 gives 2000, and a missing or
        // zero value gives one second.
        const int delay = result.httpResult().retryAfter > 0 ? result.httpResult().retryAfter * 1000 : 1000;
        mBackoffDelay = delay;
        mLastThrottle = mClock.elapsed();
        QThread::msleep(delay);
    }
    // This pause comes after the loop so that it also slows callers whose own request went
    // through. One 429 with retryAfter 2 followed by a quick success sleeps 2000 ms in the loop
    // and 2000 ms here.
    if (const int delay = backoffDelay(); delay > 0)
        QThread::msleep(delay);
    return ok;
}

bool KXCloudConnectDrive::cachedFolderId(const QString& accountKey, const QString& name, QString& folderId)
{
    const std::lock_guard lock(mCacheMutex);
    // The account is part of the key, so the folders of two accounts stay apart: "root" for
    // account "42" is kept as "root42". An empty identifier counts as not remembered.
    const auto found = mFolderIds.find(name + accountKey);
    folderId = found == mFolderIds.end() ? QString() : found->second;
    return !folderId.isEmpty();
}

void KXCloudConnectDrive::rememberFolderId(const QString& accountKey, const QString& name, const QString& folderId)
{
    const std::lock_guard lock(mCacheMutex);
    mFolderIds[name + accountKey] = folderId;
}

void KXCloudConnectDrive::clearFolderIds()
{
    const std::lock_guard lock(mCacheMutex);
    mFolderIds.clear();
}

bool KXCloudConnectDrive::lookUpOrCreate(KXRemoteDrive* drive, const QString& parent, const QString& name, bool create,
                                         const QString& cacheKey, std::mutex& mutex, const char* failureText,
                                         QString& folderId, int* lastStatus)
{
    const QString account = drive->auth() ? drive->auth()->uniqueID() : QString();
    // Dropbox addresses its items by path: a folder's identifier there is its path, which the next look-up and the
    // file names build on.
    const bool byPath = drive->auth() && drive->auth()->remoteService() == kKXRemoteServiceDropbox;
    const auto identifier
        = [byPath](const KXRemoteDriveResult& r) { return byPath ? r.fileInfo().driveID() : r.fileInfo().remoteID(); };
    KXRemoteDriveResult result;
    if (!cacheKey.isEmpty() && cachedFolderId(account, cacheKey, folderId))
        return true;
    // A folder that is not remembered is first looked up without the lock; only its creation needs it.
    if (cacheKey.isEmpty()
        && throttled(result, [&](KXRemoteDriveResult& r) { return drive->findOneFile(parent, name, r); })
        && !identifier(result).isEmpty()) {
        folderId = identifier(result);
        return true;
    }
    const std::lock_guard lock(mutex);
    // Checked again under the lock, because another thread may have made and remembered the folder
    // while this one waited.
    if (!cacheKey.isEmpty() && cachedFolderId(account, cacheKey, folderId))
        return true;
    // The look-up is repeated under the lock for the same reason. Without it, two threads that
    // both missed the folder would both create it, and Google Drive accepts two folders of the
    // same name in one place.
    if (throttled(result, [&](KXRemoteDriveResult& r) { return drive->findOneFile(parent, name, r); })
        && !identifier(result).isEmpty()) {
        folderId = identifier(result);
        if (!cacheKey.isEmpty())
            rememberFolderId(account, cacheKey, folderId);
        return true;
    }
    if (!create)
        return false;
    const bool created
        = throttled(result, [&](KXRemoteDriveResult& r) { return drive->createFolder(parent, name, r); });
    // Set only once a creation was tried. On the other paths the caller's value stays, so it has
    // to be initialised beforehand.
    if (lastStatus)
        *lastStatus = result.httpResult().httpCode;
    if (!created || identifier(result).isEmpty()) {
        if (failureText)
            KXLogUTF8(failureText, result.httpResult().httpCode);
        return false;
    }
    folderId = identifier(result);
    if (!cacheKey.isEmpty())
        rememberFolderId(account, cacheKey, folderId);
    return true;
}

bool KXCloudConnectDrive::rootFolderId(KXRemoteDrive* drive, bool create, QString& folderId)
{
    folderId.clear();
    if (drive->appFolder()) {
        // A drive that works inside its app folder has its root there.
        folderId = "/";
        rememberFolderId(drive->auth() ? drive->auth()->uniqueID() : QString(), "root", folderId);
        return true;
    }
    // The first "root" is the parent handed to the drive, the second the key under which the
    // identifier is remembered.
    return lookUpOrCreate(drive, "root", kRootFolderName, create, "root", mRootMutex,
                          "CloudConnect: Failed to create the vyn folder. Code: %d\n", folderId);
}

bool KXCloudConnectDrive::cacheFolderId(KXRemoteDrive* drive, bool create, QString& folderId)
{
    QString root;
    // The root look-up has released mRootMutex by the time it returns, so that mutex and
    // mFolderMutex are never held together here.
    if (!rootFolderId(drive, create, root))
        return false;
    return lookUpOrCreate(drive, root, kCacheFolderName, create, "cache", mFolderMutex,
                          "CloudConnect: Failed to create the photo cache folder. Code: %d\n", folderId);
}

// Resolves the whole chain and creates what is missing, also when called for a download or a
// deletion. The cache folder must be settled before the photo folder's own look-up starts: both
// lock mFolderMutex, which is not recursive, so nesting them would deadlock.
int KXCloudConnectDrive::photoFolderId(KXRemoteDrive* drive, const QString& guid, QString& folderId)
{
    folderId.clear();
    if (guid.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    QString cache;
    if (!cacheFolderId(drive, true, cache))
        return KX_LOGGED(kKXErrRemoteUnexpectedReply);
    int lastStatus = 0;
    // Photos whose GUIDs start with the same three characters share a folder: "abcd12" and
    // "abcf90" both go to "abc". The empty cache key is what selects the look-up without a lock.
    if (!lookUpOrCreate(drive, cache, guid.left(3), true, {}, mFolderMutex, nullptr, folderId, &lastStatus)) {
        // Photo folders are not remembered: there are thousands of them.
        return lastStatus == 429 ? int(kKXErrTooManyRequests) : int(kKXErrRemoteUnexpectedReply);
    }
    return folderId.isEmpty() ? int(kKXErrRemoteUnexpectedReply) : int(kKXNoError);
}

// On success the caller owns the reference in `drive` and has to adopt or release it. On failure
// `drive` is null, and `held` releases the drive that was made.
int KXCloudConnectDrive::open(__KXProgress* progress, KXRemoteDrive*& drive)
{
    drive = nullptr;
    KXRemoteDrive* made = nullptr;
    if (const int error = mFacade->createFileStorageDrive(made); error != kKXNoError)
        return logged(error);
    auto held = KXSharedPtrCpp<KXRemoteDrive>::adopt(made);
    held->setProgress(progress);
    if (!held->auth()->acquireAccess())
        return KX_LOGGED(kKXErrRemoteUnauthorized);
    drive = held.detach();
    return kKXNoError;
}

int KXCloudConnectDrive::downloadFile(const QString& guid, int kind, __KXProgress* progress, QByteArray& bytes)
{
    bytes.clear();
    KXRemoteDrive* raw = nullptr;
    KX_TRY(open(progress, raw));
    const auto drive = KXSharedPtrCpp<KXRemoteDrive>::adopt(raw);
    const KXRemoteServiceType service = drive->auth()->remoteService();
    QString folder;
    // Only these two services keep photos in folders. On Backblaze the bucket takes the folder's
    // place, and the user ID is part of the file name.
    if (service == kKXRemoteServiceGoogle || service == kKXRemoteServiceDropbox) {
        if (const int error = photoFolderId(drive.get(), guid, folder); error != kKXNoError)
            return logged(error);
    } else if (service == kKXRemoteServiceBackblaze) {
        folder = mFacade->config()->getStorageBucket();
    }
    QString name;
    if (const int error = storageFileName(drive.get(), guid, kind, name); error != kKXNoError)
        return logged(error);
    KXRemoteDriveResult result;
    // Only the code of the transfer itself is narrowed. Errors from opening the drive, finding the
    // folder or building the name return earlier with their own codes, such as
    // kKXErrTooManyRequests.
    return downloadResult(drive->getFile(folder, name, bytes, result));
}

int KXCloudConnectDrive::downloadStorageFile(const QString& prefix, const QString& guid, int kind,
                                             __KXProgress* progress, QByteArray& bytes)
{
    bytes.clear();
    KXRemoteDrive* raw = nullptr;
    KX_TRY(open(progress, raw));
    const auto drive = KXSharedPtrCpp<KXRemoteDrive>::adopt(raw);
    QString name;
    // The name takes the Backblaze form without a look at the drive's service, so this call is
    // meant for storage that is a bucket.
    KX_TRY(backblazeFileName(prefix, guid, kind, name));
    KXRemoteDriveResult result;
    return downloadResult(drive->getFile(mFacade->config()->getStorageBucket(), name, bytes, result));
}

int KXCloudConnectDrive::downloadFileFromFolder(const QString& folder, const QString& guid, int kind,
                                                __KXProgress* progress, QByteArray& bytes)
{
    return downloadStorageFile(folder, guid, kind, progress, bytes);
}

int KXCloudConnectDrive::downloadAssetFile(const QString& assetPath, __KXProgress* progress, QByteArray& bytes)
{
    bytes.clear();
    if (assetPath.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    KXRemoteDrive* raw = nullptr;
    KX_TRY(open(progress, raw));
    const auto drive = KXSharedPtrCpp<KXRemoteDrive>::adopt(raw);
    if (drive->auth()->remoteService() != kKXRemoteServiceBackblaze)
        return KX_LOGGED(kKXErrNotImplemented);
    KXRemoteDriveResult result;
    // With user "u1", the path "a/b.jpg" is fetched as "u1/a/b.jpg", so callers pass it without
    // the user ID.
    return downloadResult(
        drive->getFile(mFacade->config()->getStorageBucket(), mFacade->userID() + '/' + assetPath, bytes, result));
}

int KXCloudConnectDrive::deleteRemoteFiles(const QString& fileName, const QString& remoteId, __KXProgress* progress)
{
    KXRemoteDrive* raw = nullptr;
    KX_TRY(open(progress, raw));
    const auto drive = KXSharedPtrCpp<KXRemoteDrive>::adopt(raw);
    KXRemoteDriveResult result;
    // The user ID is added here, so a name that already holds it would point to another file.
    return logged(drive->deleteItems({{mFacade->userID() + '/' + fileName, remoteId}}, result));
}

int KXCloudConnectDrive::deletePreviewFile(const QString& guid, int kind, __KXProgress* progress)
{
    KXRemoteDrive* raw = nullptr;
    KX_TRY(open(progress, raw));
    const auto drive = KXSharedPtrCpp<KXRemoteDrive>::adopt(raw);
    KXRemoteDriveDeleteParam item;
    // Backblaze deletes a file version by its name and identifier together, so the identifier has
    // to come from the preview data first. If none is recorded, nothing is stored and the deletion
    // counts as done.
    if (drive->auth()->remoteService() == kKXRemoteServiceBackblaze) {
        KXCloudConnectPreviewData data;
        if (const int error = mFacade->getPreviewDataForGuid(guid, kind, true, data); error != kKXNoError)
            return logged(error);
        if (data.id.isEmpty())
            return kKXNoError;
        if (const int error = storageFileName(drive.get(), guid, kind, item.name); error != kKXNoError)
            return logged(error);
        item.fileID = data.id;
    } else {
        QString folder;
        if (const int error = photoFolderId(drive.get(), guid, folder); error != kKXNoError)
            return logged(error);
        QString name;
        if (const int error = storageFileName(drive.get(), guid, kind, name); error != kKXNoError)
            return logged(error);
        // Dropbox needs the full path, so the folder is put in front. On Google, storageFileName()
        // has already returned the file's identifier, which stands alone.
        item.name = drive->auth()->remoteService() == kKXRemoteServiceDropbox ? folder + '/' + name : name;
    }
    KXRemoteDriveResult result;
    return logged(drive->deleteItems({item}, result));
}

int KXCloudConnectDrive::resetBackblazeStorage(KXRemoteDrive* drive, __KXProgress* progress)
{
    QElapsedTimer clock;
    clock.start();
    QThreadPool pool;
    pool.setMaxThreadCount(kWipeBatches);
    std::atomic<int> processed = 0;
    std::atomic<int> failures = 0;
    const bool logging = mFacade->logger().level > 0;
    const QString user = mFacade->userID();
    // Each round lists the files anew, so those that an earlier round could not delete come up
    // again. An empty listing ends the work early; otherwise it stops after kMaxWipeRounds rounds,
    // also with kKXNoError.
    for (int round = 1; round <= kMaxWipeRounds; ++round) {
        KXProgressDoProgressBeginStage(progress, 0, KXLocaleGetString(CFSTR("Finding previews..."))->toQString(), 0);
        QElapsedTimer listing;
        listing.start();
        KXRemoteDriveResult result;
        drive->children(user + '/', 0, result);
        const QList<KXRemoteDriveFileResult> files = result.fileIDs();
        if (logging)
            KXLogUTF8("Vyn Sync: Drive::children() took %ld ms and returned %d items.\n", long(listing.elapsed()),
                      int(files.size()));
        if (files.isEmpty()) {
            if (logging) {
                KXLogUTF8("Vyn Sync: Drive::resetBackblazeStorage() used %d iterations.\n", round);
                KXLogUTF8("Vyn Sync: Drive::resetBackblazeStorage() deleted %d files.\n", processed.load());
                KXLogUTF8("Vyn Sync: Drive::resetBackblazeStorage() elapsed time %ld ms.\n", long(clock.elapsed()));
            }
            KXProgressDoProgressEndStage(progress);
            return kKXNoError;
        }
        KXProgressDoProgressBeginStage(progress, 1, KXLocaleGetString(CFSTR("Removing previews..."))->toQString(),
                                       files.size());
        // Each round waits for its own batches, so that two rounds never delete one file at once.
        const int before = processed;
        // The last batch takes the remainder of the division. With 100 files the share is 6:
        // fifteen batches take files 0 to 89 and the last takes 90 to 99. With 10 files the share
        // is 0, and the last batch takes them all.
        const int share = int(files.size()) / kWipeBatches;
        for (int batch = 0; batch < kWipeBatches; ++batch) {
            const int first = batch * share;
            const int last = batch == kWipeBatches - 1 ? int(files.size()) : first + share;
            std::vector<std::pair<QString, QString>> names;
            for (int index = first; index < last; ++index)
                names.emplace_back(files[index].fileName, files[index].fileID);
            pool.start(new DeleteFileJob(std::move(names), drive, progress, &failures, &processed));
        }
        while (processed - before < int(files.size())) {
            // Serves as a tick: it returns after a second or as soon as the pool is idle, and then
            // the progress is updated. The loop counts files handled, not files deleted.
            pool.waitForDone(1000);
            KXProgressDoProgressUpdateStage(progress, processed - before);
        }
    }
    pool.waitForDone();
    return kKXNoError;
}

// The job takes its own references to the drive and the progress object and gives them back in its
// destructor, which the pool runs after run() because of auto-deletion. The two counters are plain
// pointers, so they must outlive the job.
DeleteFileJob::DeleteFileJob(std::vector<std::pair<QString, QString>> files, KXRemoteDrive* drive,
                             __KXProgress* progress, std::atomic<int>* failures, std::atomic<int>* processed)
    : mFiles(std::move(files))
    , mDrive(drive)
    , mProgress(progress)
    , mFailures(failures)
    , mProcessed(processed)
{
    mDrive->AddRef();
    if (mProgress)
        KXProgressRetain(mProgress);
    setAutoDelete(true);
}

DeleteFileJob::~DeleteFileJob()
{
    if (mProgress)
        KXProgressRelease(mProgress);
    mDrive->Release();
}

void DeleteFileJob::run()
{
    auto* b2 = dynamic_cast<KXRemoteDriveBackblaze*>(mDrive);
    // Each batch has its own KXHttp, so parallel batches do not share one.
    auto http = std::make_unique<KXHttp>();
    for (const auto& [name, id] : mFiles) {
        // Up to four attempts per file. On a drive of another type `b2` is null and no attempt is
        // made, yet the files still count as processed.
        for (int attempt = 0; b2 && attempt < 4; ++attempt) {
            KXRemoteDriveResult result;
            const int code = b2->deleteItem({name, id}, http.get(), result);
            if (code == kKXNoError)
                break;
            if (code == kKXErrRemoteConnection || code == kKXErrRemoteRejected) {
                // After a connection error or a rejection the next attempt starts at once on a
                // fresh KXHttp instead of reusing the old one.
                http = std::make_unique<KXHttp>();
            } else if (code == kKXErrStorageRejected || code == kKXErrTooManyRequests || code == kKXErrGeneric) {
                // The wait grows with the attempt: none after the first, then 1000, 2000 and 3000
                // ms.
                QThread::msleep(std::min(attempt, 3) * 1000);
            } else {
                logged(code);
                ++*mFailures;
            }
        }
        // Counted once per file, whatever the outcome. The loop in resetBackblazeStorage() waits
        // for this number to reach the size of the listing, so a file left out would keep it
        // waiting forever.
        ++*mProcessed;
    }
}
