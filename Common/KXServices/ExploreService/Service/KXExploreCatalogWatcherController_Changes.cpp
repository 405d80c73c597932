/*
 * Turns file changes and finished photo work into folder counts and progress. The data source
 * callback sorts changes into removals, updated items and folders to peek, each list behind its
 * own lock, and wakes the thread. Peeking a folder checks its photos and stores fresh counts,
 * which `photoDone` and `photoCatalogFailed` then adjust one photo at a time. Those two share
 * `mFolderStatsLock`, so that their read, change and write of the counts stay whole.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/IExplorePreviewBridge.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalog.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogProgress.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogStatusModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreWFCModelMemoryImpl.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QElapsedTimer>

namespace {

/// The source name of the folder writes that a peek makes.
const QString kWriterName = QStringLiteral("KXExploreCatalogWatcherController");

/// Progress is reported at every whole percent for big folders, at every second one for the others.
constexpr int kBigFolderPhotos = 1000;

// Takes ownership of a raw pointer handed out through an output argument. Where it is wrapped
// before the status check, an early return still releases it.
template <class Item>
KXSharedPtrCpp<Item> adopted(Item* item)
{
    return KXSharedPtrCpp<Item>::adopt(item);
}

/// Asks the preview generator for the photo's preview.
int requestPreviewOf(IExplorePreviewBridge* bridge, const KXExploreKey& key, bool& hasPreview, bool& valid)
{
    // If no location can be made, `hasPreview` and `valid` keep the values they came with, so
    // callers must set them first.
    KXPhotoLocation* made = nullptr;
    if (const int status = KXPhotoLocationFactory::initialize(key, made); status != kKXNoError)
        return status;
    const auto location = adopted(made);
    return bridge->requestPreview(location.get(), hasPreview, valid);
}

/// The folder that holds a photo, as a photo's completion reads it.
struct PhotoFolder {
    KXExploreKey key;
    // Used to find out whether the photo's volume is online after a failure.
    KXQtPath photoPath;
    /// Null where the folder can't be read; then the fields below stay empty.
    KXSharedPtrCpp<KXExploreFolder> folder;
    QString guid;
    KXQtPath path;
    // Becomes the folder's photo count when a photo fails to be cataloged.
    int children = 0;
};

/// Reads the photo's folder; false, with a failure logged, where the photo can't be read, is gone or has no folder.
bool readPhotoFolder(KXExploreService& service, const KXExploreKey& photoKey, PhotoFolder& out)
{
    KXExploreBaseItem* read = nullptr;
    if (const int found = service.readCopy(photoKey, kExploreReadDefault, read); found != kKXNoError) {
        KX_LOGGED(found);
        return false;
    }
    const auto photo = adopted(read);
    if (!photo)
        return false;
    {
        KXExploreItemLocker locker(photo.get());
        out.key = photo->parent();
        out.photoPath = photo->path();
    }
    if (!out.key.isValid())
        return false;

    KXExploreFolder* readFolder = nullptr;
    // A failure here is logged but doesn't fail the call: the counts are looked up by key alone,
    // and only the progress report and the child count need the folder itself.
    KX_LOGGED(service.readFolderCopy(out.key, readFolder));
    out.folder = adopted(readFolder);
    if (out.folder) {
        KXExploreItemLocker locker(out.folder.get());
        out.guid = out.folder->guid();
        out.path = out.folder->path();
        out.children = out.folder->countChildren();
    }
    return true;
}

} // namespace

void KXExploreCatalogWatcherController::setFolderScanning(const KXExploreKey& folder, bool scanning)
{
    mStatusModel->setFolderScanning(folder, scanning);
}

// Applies renames at once, puts removals and modified items on their lists, and gathers the
// folders that other changes concern. A result whose key is a cataloged folder also has the
// scanning mark cleared, for itself and for its parent.
void KXExploreCatalogWatcherController::dataSourceChangedCallback(const KXExploreDSPathResultList& results,
                                                                  const KXExploreDataSourceResultContext& context)
{
    // The same folders may be watched by other registrations, whose results aren't the catalog's.
    if (context.watcherName != kClientName)
        return;

    QElapsedTimer timer;
    timer.start();
    std::unordered_set<KXExploreKey> folders;
    std::vector<KXExploreKey> parents;
    // Stays false for a batch of nothing but renames or sidecar changes, which needs no work from
    // the thread.
    bool wakeThread = false;

    for (const KXExploreDSPathResult& result : results) {
        if (!result.exists)
            continue;
        KXExploreKey key;
        if (const int status = mService->keyFromPath(result.path, key); status != kKXNoError) {
            KX_LOGGED(status);
            continue;
        }
        if (!key.isValid())
            continue;

        // Each `break` below leaves only the switch, so the folder check after it runs for all
        // kinds of change, sidecar changes included.
        switch (result.changeKind) {
        case kKXExploreDSRemoved: {
            {
                std::lock_guard lock(mRemovalLock);
                mRemovals.push_back(result.path);
            }
            if (mProgress)
                mProgress->updateEntriesForPath(result.path, key);
            mStatusModel->removePhotoEntry(key);
            wakeThread = true;
            break;
        }
        case kKXExploreDSModified: {
            // Only the sidecars changed: the photo itself needs no new preview.
            if (result.changeDetail == kKXExploreDSMetadataFilesChanged)
                break;
            KXExploreBaseItem* read = nullptr;
            const int status = mService->readCopy(key, kExploreReadDefault, read);
            auto item = adopted(read);
            KX_LOGGED(status);
            // An item that couldn't be read isn't queued, though the thread is woken all the same.
            if (item) {
                std::lock_guard lock(mUpdateLock);
                mUpdates.push_back(std::move(item));
            }
            wakeThread = true;
            break;
        }
        case kKXExploreDSRenamed: {
            KXExploreKey oldKey;
            const int status = mService->keyFromPath(result.oldPath, oldKey);
            KX_LOGGED(status);
            if (mProgress && status == kKXNoError && oldKey.isValid())
                mProgress->updateEntriesForRenamedPath(result.path, result.oldPath, oldKey);
            mFolderModel->renameFolder(key, oldKey);
            break;
        }
        default:
            if (result.path.isFolder()) {
                log(2, false, u"KXExploreCatalogWatcherController::dataSourceChangedCallback(): ", result.path.path());
                if (mProgress)
                    mProgress->addSubfolderProgress(key, result.path);
                folders.insert(key);
            } else {
                KXExploreKey folderKey;
                KX_LOGGED(mService->keyFromPath(result.path.pathOnly(), folderKey));
                if (folderKey.isValid()) {
                    // Being a set, this holds one entry for the folder even if fifty new photos
                    // arrive in it.
                    folders.insert(folderKey);
                    mStatusModel->addPhotoEntry(key);
                    // From here on the key stands for the folder, so the check below clears the
                    // scanning mark of the folder that holds the photo.
                    key = folderKey;
                }
            }
            break;
        }

        if (KXExploreService::isKeyFolderType(key)) {
            KXExploreFolder* read = nullptr;
            KX_LOGGED(mService->readFolderCopy(key, read));
            auto folder = adopted(read);
            if (folder) {
                KXExploreItemLocker locker(folder.get());
                if (folder->catalog()) {
                    parents.push_back(folder->parent());
                    mStatusModel->setFolderScanning(key, false);
                }
            }
        }
    }

    // Runs after the loop, with no item locked. A parent listed twice merely gets the same call
    // again.
    for (const KXExploreKey& parent : parents)
        mStatusModel->setFolderScanning(parent, false);

    if (folders.empty()) {
        if (wakeThread)
            wake();
    } else {
        {
            std::lock_guard lock(mFolderWorkLock);
            // Moves over only the keys that aren't waiting yet: with A and B waiting, a batch of B
            // and C adds C alone.
            mFolderWork.merge(folders);
        }
        // Called once the lock is released, so the woken thread doesn't run straight into it.
        wake();
    }

    if (const qint64 elapsed = timer.elapsed(); elapsed >= 1)
        log(1, true, u"KXExploreCatalogWatcherController::dataSourceChangedCallback() took ", elapsed, u" ms.");
}

// Drops what is kept for a removed path: for a file its preview, for a folder its progress entries
// and its place in the folder model. Without a preview generator nothing is invalidated for a
// file, and the call still succeeds.
int KXExploreCatalogWatcherController::processRemoval(const KXQtPath& path)
{
    GeneratorUse bridge(this);
    KXExploreKey key;
    int status = mService->keyFromPath(path, key);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    KXPhotoLocation* made = nullptr;
    status = KXPhotoLocationFactory::initialize(path, made);
    auto location = adopted(made);
    if (status != kKXNoError)
        return KX_LOGGED(status);

    if (!path.isFolder()) {
        if (bridge)
            status = KX_LOGGED(bridge.get()->invalidatePreview(location.get()));
    } else {
        if (mProgress)
            mProgress->updateEntriesForPath(path, key);
        status = KX_LOGGED(mFolderModel->removeFolder(key));
    }
    return status;
}

// Returns the status of the last folder peeked; an earlier failure shows only in the log and
// doesn't stop the rest. An empty set, or a stop before the first folder, yields `kKXNoError`.
int KXExploreCatalogWatcherController::catalogFolders(const std::unordered_set<KXExploreKey>& folders)
{
    QElapsedTimer timer;
    timer.start();
    int status = kKXNoError;
    for (const KXExploreKey& folder : folders) {
        if (stopping())
            break;
        status = KX_LOGGED(peekCatalogedFolder(folder));
    }
    if (logLevel() >= 2)
        log(2, true, u"KXExploreCatalogWatcherController::catalogFolders() took ", timer.elapsed(), u" ms.");
    return status;
}

// Counts the folder's photos from zero and replaces the stored numbers, so peeking twice doesn't
// count a photo twice. A folder that reads as null without an error is treated as done.
int KXExploreCatalogWatcherController::peekCatalogedFolder(const KXExploreKey& folderKey)
{
    QElapsedTimer timer;
    timer.start();
    KXWatchedFolderStats stats;

    KXExploreFolder* read = nullptr;
    int status = mService->readFolderCopy(folderKey, read);
    auto folder = adopted(read);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    if (!folder)
        return kKXNoError;

    KXQtPath folderPath;
    qint64 elapsed = 0;
    // A lambda, so that a failing step can leave early while the closing log line is still
    // written; `elapsed` is then still 0.
    const auto peek = [&]() -> int {
        const bool cataloged = mService->isFolderCataloged(folderKey);
        QString guid;
        {
            KXExploreItemLocker locker(folder.get());
            folderPath = folder->path();
            guid = folder->guid();
            // Brings the item in line when the service knows the folder as cataloged but the item
            // doesn't say so yet. The opposite mismatch is left alone.
            if (!folder->catalog() && cataloged) {
                folder->setCatalog(true);
                folder->setCatalogCount(1);
            }
        }
        // Written on every peek, changed or not, and a failure ends the peek before any photo is
        // checked.
        KX_TRY(mService->update(folder.get(), 0, kWriterName));

        std::vector<KXExploreKey> children;
        {
            KXExploreItemLocker locker(folder.get());
            KX_TRY(folder->getChildren(children));
        }

        for (const KXExploreKey& child : children) {
            // A stop ends the counting but not the peek: the numbers reached so far are still
            // stored and reported.
            if (stopping())
                break;
            KXQtPath childPath;
            ExploreItemType type = kExploreItemTypeUnknown;
            if (const int found = mService->pathFromKey(child, childPath, type, nullptr); found != kKXNoError) {
                KX_LOGGED(found);
                continue;
            }
            if (!KXExploreService::isPhotoAnalog(type) && !KXExploreService::isVideoAnalog(type))
                continue;
            bool hasMetadata = false, hasPreview = false, valid = true;
            const int checked = checkPhoto(child, hasMetadata, hasPreview, valid);
            if (logLevel() >= 2 && !hasPreview)
                KXLogUTF8("Catalog photo %s has no preview. metadata=%s valid=%s\n", qUtf8Printable(childPath.path()),
                          hasMetadata ? "yes" : "no", valid ? "yes" : "no");
            // Photos found invalid are left out of the total instead of being counted as errors.
            // Of 10 photos, 2 of them corrupt and 5 others with a preview, 8 are counted and 5
            // previews are done.
            if (checked == kKXNoError && valid) {
                ++stats.photoCount;
                if (hasPreview)
                    ++stats.previewsDone;
                if (hasMetadata)
                    ++stats.metadataDone;
            }
        }

        KX_TRY(mFolderModel->setFolderStats(folderKey, stats));
        const int percent = stats.percentage();
        if (mProgress)
            mProgress->updateSubfolderProgress(folderKey, folderPath, guid, percent, !isPaused());
        elapsed = timer.elapsed();
        log(1, true, u" >>> Catalog STATS for \"", folderPath.platformSpecificPath(), u"\"  >>> ", percent, u"% \r\n",
            u">>> photo count: ", stats.photoCount, u" previews: ", stats.previewsQueued, u" previews done: ",
            stats.previewsDone, u" preview errors: ", stats.previewErrors, u" previews pending: ",
            stats.previewsPending);
        return kKXNoError;
    };
    status = peek();
    log(2, true, u"KXExploreCatalogWatcherController::peekCatalogedFolder(): processing ", folderPath.path(), u" took ",
        elapsed, u" ms.");
    return status;
}

// Requests the photo's preview as part of the check. The outputs are set first, so each early
// return hands back a defined result: without a generator, or if the photo reads as null, it
// counts as valid but without a preview.
int KXExploreCatalogWatcherController::checkPhoto(const KXExploreKey& key, bool& hasMetadata, bool& hasPreview,
                                                  bool& valid)
{
    // Nothing consults the photo's metadata here, so it always counts as missing.
    hasMetadata = false;
    valid = true;
    hasPreview = false;
    GeneratorUse bridge(this);
    if (!bridge)
        return kKXNoError;

    KXExploreBaseItem* read = nullptr;
    KX_TRY(mService->readCopy(key, kExploreReadDefault, read));
    auto item = adopted(read);
    if (!item)
        return kKXNoError;
    bool corrupt = false;
    {
        KXExploreItemLocker locker(item.get());
        corrupt = item->corrupt() != 0;
    }
    // Leaves before the preview request, so a corrupt photo isn't passed to the generator from
    // here.
    if (corrupt) {
        valid = false;
        hasPreview = false;
        return kKXNoError;
    }
    KX_TRY(requestPreviewOf(bridge.get(), key, hasPreview, valid));
    return kKXNoError;
}

// Thins out the reports, but lets 100 percent through even when paused or offline. At 37 percent a
// folder of 1500 photos reports, while one of 500 waits for 38; exactly 1000 photos still use the
// step of 2.
bool KXExploreCatalogWatcherController::reportsProgress(const KXWatchedFolderStats& stats, int percent, bool paused)
{
    if (percent == 100)
        return true;
    const int step = stats.photoCount > kBigFolderPhotos ? 1 : 2;
    // Zero has to be ruled out by itself, as it is a multiple of any step. Reports also stop once
    // errors and queued previews cover all photos: with 10 photos, 4 errors and 6 queued, 10 > 10
    // fails.
    return !paused && stats.volumeOnline && stats.photoCount > stats.previewErrors + stats.previewsQueued && percent > 0
        && percent % step == 0;
}

// Books one finished photo in its folder's counts. Nothing is booked without a preview generator,
// even for metadata, or if the photo's folder can't be determined. Only preview completions move
// the progress.
void KXExploreCatalogWatcherController::photoDone(const KXExploreKey& key, int status, bool fromCataloger)
{
    GeneratorUse bridge(this);
    if (!bridge)
        return;

    PhotoFolder parent;
    if (!readPhotoFolder(*mService, key, parent))
        return;
    const KXExploreKey& parentKey = parent.key;

    const bool accessError = KXQtPathUtils::isFileAccessError(status);
    const QString label
        = !fromCataloger ? QStringLiteral("Preview") : (status == kKXNoError ? QStringLiteral("Metadata") : QString());
    // A file that was locked or forbidden is tried again, and counts nowhere.
    if (accessError) {
        if (!fromCataloger) {
            bool hasPreview = false, valid = true;
            // If the new request fails, the method leaves before counts and progress are touched.
            // Otherwise it goes on, and the counts are stored again unchanged.
            if (KX_LOGGED(requestPreviewOf(bridge.get(), key, hasPreview, valid)) != kKXNoError)
                return;
        } else {
            log(2, false, u"Need to extract metadata for watched photo ", key.show());
            if (mCataloger)
                KX_LOGGED(mCataloger->queueFile(key, 0, 0));
        }
    }
    // Asked before the lock is taken, so a slow volume doesn't hold up other completions.
    const bool volumeOffline = status != kKXNoError && !accessError && !KXQtPathUtils::isVolumeOnline(parent.photoPath);

    // Two completions in one folder must not overwrite each other's counts.
    KXWatchedFolderStats stats;
    int percent = 0;
    {
        std::lock_guard lock(mFolderStatsLock);
        if (const int got = mFolderModel->getFolderStats(parentKey, stats); got != kKXNoError) {
            KX_LOGGED(got);
            return;
        }
        if (!accessError) {
            // Refers to the one counter that this completion raises: a failed preview raises
            // `previewErrors`, a successful metadata run `metadataDone`.
            int& count = fromCataloger ? (status == kKXNoError ? stats.metadataDone : stats.metadataErrors)
                                       : (status == kKXNoError ? stats.previewsDone : stats.previewErrors);
            ++count;
        }
        // Only ever cleared here, not set again. While it is false, `reportsProgress` lets through
        // nothing but 100 percent.
        if (volumeOffline)
            stats.volumeOnline = false;
        percent = stats.percentage();
        if (const int stored = mFolderModel->setFolderStats(parentKey, stats); stored != kKXNoError) {
            KX_LOGGED(stored);
            return;
        }
    }
    log(3, false, label, u" photo done for ", key.show());
    log(2, true, u" >>> photo done(", parent.path.path(), u") STATS: photo count: ", stats.photoCount, u" previews: ",
        stats.previewsQueued, u" previews done: ", stats.previewsDone, u" preview errors: ", stats.previewErrors,
        u" previews pending: ", stats.previewsPending);

    if (!fromCataloger && mProgress && parent.folder)
        mProgress->updateSubfolderProgress(parentKey, parent.path, parent.guid, percent,
                                           reportsProgress(stats, percent, isPaused()));
}

// Books a metadata error in the counts of the photo's folder. Unlike `photoDone` it needs no
// preview generator and tries nothing again.
void KXExploreCatalogWatcherController::photoCatalogFailed(const KXExploreKey& key)
{
    PhotoFolder parent;
    if (!readPhotoFolder(*mService, key, parent))
        return;
    const KXExploreKey& parentKey = parent.key;

    KXWatchedFolderStats stats;
    int stored = kKXNoError;
    {
        std::lock_guard lock(mFolderStatsLock);
        if (const int got = mFolderModel->getFolderStats(parentKey, stats); got != kKXNoError) {
            KX_LOGGED(got);
            return;
        }
        // The current number of children replaces the stored photo count, which stays as it was if
        // the folder couldn't be read.
        if (parent.folder)
            stats.photoCount = parent.children;
        ++stats.metadataErrors;
        // The status is kept for the check after the lock, so progress goes out only if the counts
        // were stored.
        stored = KX_LOGGED(mFolderModel->setFolderStats(parentKey, stats));
    }
    log(2, false, u" done for ", key.show());
    log(2, true, u" >>> done() STATS: photo count: ", stats.photoCount, u" previews: ", stats.previewsQueued,
        u" previews done: ", stats.previewsDone, u" preview errors: ", stats.previewErrors, u" previews pending: ",
        stats.previewsPending);
    // The folder is reported complete: a photo that can't be cataloged mustn't hold its progress back.
    if (stored == kKXNoError && mProgress && parent.folder)
        mProgress->updateSubfolderProgress(parentKey, parent.path, parent.guid, 100, true);
}

// Passes the offline path on for each root that lies at or below it. With /Volumes/Pics offline,
// the root /Volumes/Pics/Trips is updated and /Users/Shared isn't.
void KXExploreCatalogWatcherController::dataSourceOffline(const KXQtPath& path)
{
    if (!mProgress)
        return;
    for (const KXExploreKey& root : rootsCopy()) {
        KXExploreFolder* read = nullptr;
        // A read failure ends the pass over the roots, whereas a root that reads as null is just
        // skipped.
        if (const int status = mService->readFolderCopy(root, read); status != kKXNoError) {
            KX_LOGGED(status);
            return;
        }
        auto folder = adopted(read);
        if (!folder)
            continue;
        QString guid;
        KXQtPath folderPath;
        {
            KXExploreItemLocker locker(folder.get());
            guid = folder->guid();
            folderPath = folder->path();
        }
        if (folderPath.startsWith(path))
            mProgress->updateEntriesForOfflinePath(root, guid, path);
    }
}
