#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreMLClassification.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QDateTime>
#include <QString>

#include <vector>

class KXExploreFace;
class KXExploreMetadataProperties;

/// The per-photo catalog data that travels in a sidecar, read from and written to the catalog in one call.
class KXNDPhotoData : public CBaseCore {
public:
    KXNDPhotoData();
    ~KXNDPhotoData() override;

    int layerCount = 0;
    bool guidLocked = false;
    QString blurhash;
    int cullGroupIndex = -1; ///< -1: none
    QDateTime faceScanTimestamp;
    KXExploreMLClassification classification;

    /// Borrowed, or null.
    KXExploreMetadataProperties* metadata() const { return mMetadata.get(); }
    /// Retains the record.
    void setMetadata(KXExploreMetadataProperties* metadata);
    /// Borrowed.
    std::vector<KXExploreFace*> faces() const;
    /// Retains each face.
    void setFaces(const std::vector<KXExploreFace*>& faces);

private:
    KXSharedPtrCpp<KXExploreMetadataProperties> mMetadata;
    std::vector<KXSharedPtrCpp<KXExploreFace>> mFaces;
};
