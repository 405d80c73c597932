#pragma once

#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFile.h"

#include <QList>

/// An item that remembers the sidecars beside its file, at most one of each kind.
class IExploreItemMetadataFiles {
public:
    virtual ~IExploreItemMetadataFiles() = default;

    virtual int metadataFiles(QList<KXExploreMetadataFile>& files) const = 0;
    /// Adds the file, or replaces the one of its kind.
    virtual int updateMetadataFile(const KXExploreMetadataFile* file) = 0;
    virtual void removeMetadataFile(int type) = 0;
    virtual void clearMetadataFiles() = 0;
};
