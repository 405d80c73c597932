#pragma once

#include "Common/KXServices/NDService/KXNDFileMetadata.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QHash>
#include <QMutex>

class IKXNDServiceDatabase;
class IKXNDSidecarPathResolver;

/// The cache of what was last seen of each sidecar, by exact path, over the preset store's file-metadata entries.
/// Any thread; one mutex guards the map, store calls included. Records handed out carry a reference and are used
/// without the model's lock.
class KXNDFileMetadataModel : public CBaseCore {
public:
    /// Keeps a reference on the store; borrows the resolver, which may be null.
    KXNDFileMetadataModel(IKXNDServiceDatabase* store, IKXNDSidecarPathResolver* resolver);
    ~KXNDFileMetadataModel() override;

    /// The path's record, from the map, the store or made new (`created`). A reference for the caller.
    int metadataForPath(const KXQtPath& path, KXNDFileMetadata** record, bool& created);
    /// The record of the photo's sidecar; none when the photo has no sidecar path.
    int metadataForPhoto(const QString& guid, KXNDFileMetadata** record, bool& created);
    /// Notes a write (or a reading) of the sidecar: it exists, with this time and size, checked now.
    int recordSidecarWrite(const KXQtPath& path, const QDateTime& timestamp, uint64_t size);
    /// Stores the record when it changed.
    int writeSidecarMetadata(const KXQtPath& path, KXNDFileMetadata* record);
    int removeMetadataForPath(const KXQtPath& path);
    void clearMetadataCache();

private:
    QMutex mMutex;
    QHash<KXQtPath, KXSharedPtrCpp<KXNDFileMetadata>> mRecords; // Guarded by `mMutex`.
    IKXNDSidecarPathResolver* mResolver;
    KXSharedPtrCpp<IKXNDServiceDatabase> mStore;
};
