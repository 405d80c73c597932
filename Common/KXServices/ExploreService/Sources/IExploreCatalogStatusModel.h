#pragma once

#include "Platform/Core/CBaseCore.h"

class KXExploreKey;

/// The state of cataloging that the host receives from the catalog service.
struct KXExploreCatalogStatus {
    bool active = false; ///< Set by the catalog watcher controller when it fills the record.
    bool paused = false; ///< Set by the controller: cataloging is paused.
    bool scanning = false;
    int photos = 0; ///< Photos not excluded.
    int photosWithPendingPreviews = 0;
    int photosNeedingAnalysis = 0;
    int excludedPhotos = 0;

    bool operator==(const KXExploreCatalogStatus&) const = default;
};

/// Per-photo preview and analysis state, and per-folder scanning state, as cataloging reports it. Any thread may call.
class IExploreCatalogStatusModel : public CBaseCore {
public:
    virtual void setPhotoAnalyzed(const KXExploreKey& key, bool analyzed) = 0;
    virtual void setPhotoHasPreview(const KXExploreKey& key, bool hasPreview) = 0;
    virtual void setPhotoExcluded(const KXExploreKey& key, bool excluded) = 0;
    virtual void setFolderScanning(const KXExploreKey& key, bool scanning) = 0;
    virtual void setPreviewsPending(const KXExploreKey& key, int count) = 0;
    /// A non-zero error counts as a preview error; the photo has its preview either way.
    virtual void photoPreviewDone(const KXExploreKey& key, int error) = 0;
    virtual void photoAnalysisDone(const KXExploreKey& key, int status) = 0;
    virtual bool isPreviewPending(const KXExploreKey& key) = 0;
};
