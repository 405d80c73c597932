#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/KXErrors.h"

/// What the catalog watcher knows of one cataloged folder's photos since the folder was last peeked.
struct KXWatchedFolderStats {
    /// Photos, videos and versions that the last peek counted.
    int photoCount = 0;
    /// Photos whose cataloging finished well since the last peek.
    int metadataDone = 0;
    int metadataErrors = 0;
    /// Counted as processed in the percentage; nothing in the catalog changes it.
    int previewsQueued = 0;
    int previewErrors = 0;
    int previewsDone = 0;
    /// Printed in the statistics lines; nothing in the catalog changes it.
    int previewsPending = 0;
    /// False once a failure was reported for a photo whose volume is offline.
    bool volumeOnline = true;

    /// 100 for an empty folder; else the processed share of `photoCount`, capped at 100 and truncated.
    int percentage() const;
};

/// Keeps one statistics record for each cataloged folder. This base keeps nothing: every operation answers
/// `kKXErrNotImplemented`. Each operation is atomic on its own; a read, change and store of a record are three.
class KXExploreCatalogWatcherControllerModel {
public:
    virtual ~KXExploreCatalogWatcherControllerModel() = default;

    /// A key without a record leaves `stats` as it was.
    virtual int getFolderStats(const KXExploreKey&, KXWatchedFolderStats&) { return kKXErrNotImplemented; }
    /// Replaces any record that the key has.
    virtual int setFolderStats(const KXExploreKey&, const KXWatchedFolderStats&) { return kKXErrNotImplemented; }
    virtual int removeFolder(const KXExploreKey&) { return kKXErrNotImplemented; }
    /// Moves the old key's record, if any, to the new key, replacing what the new key had.
    virtual int renameFolder(const KXExploreKey& /*newKey*/, const KXExploreKey& /*oldKey*/)
    {
        return kKXErrNotImplemented;
    }
};
