/*
 * Keeps two maps, photo states and folder scan flags, which setters and completion reports change
 * one entry at a time, and reduces them to a single counted record. Readers of the record see the
 * last stored copy, so a change shows up only after the next refresh. New pending counts and
 * completions trigger that refresh themselves once the interval has passed; the other changes wait
 * for a call of refresh().
 */
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogStatusModel.h"

#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

KXExploreCatalogStatusModel::KXExploreCatalogStatusModel(KXExploreService* service)
    : mService(service)
{
    // elapsed() is undefined on a timer that was never started, and refreshWhenDue() may run
    // before any refresh().
    mRefreshTimer.start();
}

bool KXExploreCatalogStatusModel::isPhotoLike(const KXExploreKey& key) const
{
    return mService && mService->isPhotoAnalog(key);
}

// Creates an all-zero entry for an unknown key, then runs `change` with the photo lock held.
// QMutex isn't recursive here, so `change` must not call a method that takes this lock.
template <class Change>
void KXExploreCatalogStatusModel::changePhoto(const KXExploreKey& key, Change&& change)
{
    QMutexLocker locker(&mPhotoLock);
    change(mPhotos[key]);
}

void KXExploreCatalogStatusModel::setPhotoAnalyzed(const KXExploreKey& key, bool analyzed)
{
    changePhoto(key, [&](PhotoEntry& entry) { entry.analyzed = analyzed; });
}

void KXExploreCatalogStatusModel::setPhotoHasPreview(const KXExploreKey& key, bool hasPreview)
{
    changePhoto(key, [&](PhotoEntry& entry) { entry.hasPreview = hasPreview; });
}

void KXExploreCatalogStatusModel::setPhotoExcluded(const KXExploreKey& key, bool excluded)
{
    changePhoto(key, [&](PhotoEntry& entry) { entry.excluded = excluded; });
}

void KXExploreCatalogStatusModel::setFolderScanning(const KXExploreKey& key, bool scanning)
{
    QMutexLocker locker(&mFolderLock);
    mFolders[key] = scanning;
}

// The count replaces the old one: 3 followed by 2 leaves 2. The refresh comes after changePhoto()
// has released the photo lock, because computeStatus() takes it again.
void KXExploreCatalogStatusModel::setPreviewsPending(const KXExploreKey& key, int count)
{
    changePhoto(key, [&](PhotoEntry& entry) { entry.pendingPreviews = count; });
    refreshWhenDue();
}

void KXExploreCatalogStatusModel::photoPreviewDone(const KXExploreKey& key, int error)
{
    if (!isPhotoLike(key))
        return;
    changePhoto(key, [&](PhotoEntry& entry) {
        if (error != 0)
            ++entry.previewErrors;
        entry.hasPreview = true;
        entry.pendingPreviews = 0;
    });
    refreshWhenDue();
}

void KXExploreCatalogStatusModel::photoAnalysisDone(const KXExploreKey& key, int /*status*/)
{
    if (!isPhotoLike(key))
        return;
    changePhoto(key, [](PhotoEntry& entry) { entry.analyzed = true; });
    refreshWhenDue();
}

bool KXExploreCatalogStatusModel::isPreviewPending(const KXExploreKey& key)
{
    QMutexLocker locker(&mPhotoLock);
    const auto found = mPhotos.find(key);
    return found != mPhotos.end() && found->second.pendingPreviews > 0;
}

void KXExploreCatalogStatusModel::addPhotoEntry(const KXExploreKey& key)
{
    if (!isPhotoLike(key))
        return;
    QMutexLocker locker(&mPhotoLock);
    mPhotos.try_emplace(key);
}

void KXExploreCatalogStatusModel::removePhotoEntry(const KXExploreKey& key)
{
    if (!isPhotoLike(key))
        return;
    QMutexLocker locker(&mPhotoLock);
    mPhotos.erase(key);
}

bool KXExploreCatalogStatusModel::photoEntry(const KXExploreKey& key, PhotoEntry& entry) const
{
    QMutexLocker locker(&mPhotoLock);
    const auto found = mPhotos.find(key);
    if (found == mPhotos.end())
        return false;
    entry = found->second;
    return true;
}

KXExploreCatalogStatus KXExploreCatalogStatusModel::computeStatus() const
{
    KXExploreCatalogStatus status;
    {
        QMutexLocker locker(&mPhotoLock);
        for (const auto& [key, entry] : mPhotos) {
            // An excluded photo counts nowhere else: of 10 entries with 2 excluded, photos is 8
            // and excludedPhotos is 2.
            if (entry.excluded) {
                ++status.excludedPhotos;
                continue;
            }
            ++status.photos;
            if (entry.pendingPreviews > 0)
                ++status.photosWithPendingPreviews;
            if (!entry.analyzed)
                ++status.photosNeedingAnalysis;
        }
    }
    // The photo lock is already released here, so the counts and the scanning flag may stem from
    // slightly different moments.
    QMutexLocker locker(&mFolderLock);
    status.scanning = std::any_of(mFolders.begin(), mFolders.end(), [](const auto& folder) { return folder.second; });
    return status;
}

void KXExploreCatalogStatusModel::refresh()
{
    // Counting comes first, outside the record lock, so that getStatus() waits only for the copy
    // and not for a walk over the photos.
    const KXExploreCatalogStatus status = computeStatus();
    QMutexLocker locker(&mRecordLock);
    mStatus = status;
    mRefreshTimer.restart();
}

void KXExploreCatalogStatusModel::refreshWhenDue()
{
    {
        QMutexLocker locker(&mRecordLock);
        // At exactly 1000 ms nothing happens yet; 1001 ms leads to a refresh. The scope ends
        // before refresh(), which takes the record lock again and would otherwise deadlock.
        if (mRefreshTimer.elapsed() <= kRefreshIntervalMs)
            return;
    }
    refresh();
}

void KXExploreCatalogStatusModel::getStatus(KXExploreCatalogStatus& status) const
{
    QMutexLocker locker(&mRecordLock);
    status = mStatus;
}

void KXExploreCatalogStatusModel::statusReport(QString& report) const
{
    KXExploreCatalogStatus status;
    getStatus(status);
    const auto percentOfPhotos = [&](int count) {
        // Without photos this would divide by zero. Starting with 100.0 keeps the arithmetic in
        // floating point: 1 of 8 gives 12.5.
        return status.photos == 0 ? QStringLiteral("0")
                                  : QString::number(100.0 * count / status.photos, 'g', QLocale::FloatingPointShortest);
    };
    report = QStringLiteral("KXExploreCatalogStatusModel:\nPhotos: %1\nPreviews Pending: %2 (%3%)\nNeeds Analysis: %4  "
                            "(%5%)\nScanning: %6\n")
                 .arg(status.photos)
                 .arg(status.photosWithPendingPreviews)
                 .arg(percentOfPhotos(status.photosWithPendingPreviews))
                 .arg(status.photosNeedingAnalysis)
                 .arg(percentOfPhotos(status.photosNeedingAnalysis))
                 .arg(status.scanning ? QStringLiteral("Yes") : QStringLiteral("No"));
}
