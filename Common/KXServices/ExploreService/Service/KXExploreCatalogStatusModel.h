#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Sources/IExploreCatalogStatusModel.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QString>

#include <map>

class KXExploreService;

/// Tracks, per photo, whether it has a preview, how many previews are pending for it, whether it is analysed and
/// whether it is excluded, and per folder whether it is being scanned. From these it keeps the status record that the
/// catalog service hands to the host, recomputed at most once per refresh interval.
///
/// Any thread may call. Three mutexes, never held together: the photo lock over the photo map, the folder lock over
/// the folder map, and the record lock over the current status record.
class KXExploreCatalogStatusModel final : public IExploreCatalogStatusModel {
public:
    /// How often the record follows the model's own operations, in milliseconds.
    static constexpr qint64 kRefreshIntervalMs = 1000;

    /// One photo's state; all zero when a key is first touched.
    struct PhotoEntry {
        bool hasPreview = false;
        int pendingPreviews = 0;
        bool analyzed = false;
        bool excluded = false;
        int previewErrors = 0;
    };

    /// `service` tells photo-like keys (photos and versions); it is borrowed. Without one, no key is photo-like.
    explicit KXExploreCatalogStatusModel(KXExploreService* service);

    void setPhotoAnalyzed(const KXExploreKey& key, bool analyzed) override;
    void setPhotoHasPreview(const KXExploreKey& key, bool hasPreview) override;
    void setPhotoExcluded(const KXExploreKey& key, bool excluded) override;
    void setFolderScanning(const KXExploreKey& key, bool scanning) override;
    void setPreviewsPending(const KXExploreKey& key, int count) override;
    void photoPreviewDone(const KXExploreKey& key, int error) override;
    void photoAnalysisDone(const KXExploreKey& key, int status) override;
    bool isPreviewPending(const KXExploreKey& key) override;

    /// For a photo-like key without an entry, an all-zero one.
    void addPhotoEntry(const KXExploreKey& key);
    /// For a photo-like key, drops its entry.
    void removePhotoEntry(const KXExploreKey& key);
    /// Recomputes the status record now.
    void refresh();
    /// A copy of the status record as last refreshed.
    void getStatus(KXExploreCatalogStatus& status) const;
    /// The status record as text, for the log.
    void statusReport(QString& report) const;

    /// A copy of a photo's entry; false when it has none.
    bool photoEntry(const KXExploreKey& key, PhotoEntry& entry) const;

private:
    bool isPhotoLike(const KXExploreKey& key) const;
    KXExploreCatalogStatus computeStatus() const;
    void refreshWhenDue();
    template <class Change>
    void changePhoto(const KXExploreKey& key, Change&& change);

    KXExploreService* const mService;

    mutable QMutex mPhotoLock;
    std::map<KXExploreKey, PhotoEntry> mPhotos; // Guarded by `mPhotoLock`.

    mutable QMutex mFolderLock;
    std::map<KXExploreKey, bool> mFolders; // Guarded by `mFolderLock`.

    mutable QMutex mRecordLock;
    KXExploreCatalogStatus mStatus; // Guarded by `mRecordLock`.
    QElapsedTimer mRefreshTimer;    // Guarded by `mRecordLock`.
};
