#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

class KXExploreBaseItem;
class QElapsedTimer;
class KXExplorePhoto;
class KXExploreService;

/// Walks the synced RAW photos of this catalog and brings the JPEG beside each ("<base name>.jpg" in its folder) in
/// line with the configuration's pair switch: synced as well while pairs are synced, released when they are not.
/// Never stored; a failed run is tried once more. A new pair audit cancels a running one.
class KXCloudConnectAuditPhotoPairsJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectAuditPhotoPairsJob(KXCloudConnectController* controller);
    QString description() const override { return "Audit Photo Pairs ///"; }
    QJsonObject toJson() const override { return {}; }
    int execute() override;

    /// The JPEG half of a RAW photo, with a reference for the caller (null when there is none), and `count` the
    /// synced containers that hold both: the synced parent folder, and each synced album that holds the JPEG.
    static int findPairedJpeg(KXExploreService& catalog, const KXExplorePhoto* raw, KXExploreBaseItem*& pair,
                              int& count);

private:
    /// The walk over the synced photos of a running catalog: how many it found and how many were RAW files.
    int walk(KXExploreService& catalog, bool syncPairs, QElapsedTimer& timer, int& count, int& raws);
};
