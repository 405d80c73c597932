#pragma once

#include "Common/KXServices/NDService/IKXNDPhotoMetadataTools.h"
#include "Platform/Core/KXSharedPtr.h"

class KXExploreService;

/// The settings service's bridge into the running catalog service. Holds only the service; any thread. Item fields are
/// read and written under the item's lock, metadata records under their own.
class KXNDPhotoMetadataTools final : public IKXNDPhotoMetadataTools {
public:
    /// Takes over the caller's reference to the catalog service, which may be null.
    explicit KXNDPhotoMetadataTools(KXExploreService* catalog);
    ~KXNDPhotoMetadataTools() override;

    int doesVersionExist(const QString& guid, bool& exists) override;
    int getPhotoInfo(const QString& guid, QString& name, ExploreItemType& type, QString& original) override;
    int getPhotoDataCopy(const QString& guid, KXNDPhotoData** data) override;
    int setPhotoData(const QString& guid, KXNDPhotoData* data, bool force) override;
    int fastForwardMetafiles(const KXQtPath& sidecar, const QDateTime& modified, uint64_t size) override;
    int setPhotoGUID(const KXQtPath& path, const QString& current, QString& target) override;
    int setVersionGUID(const QString& current, QString& target) override;
    int setPhotoConflicted(const QString& guid, bool conflicted) override;
    int registerPhoto(const KXQtPath& path, const QString& guid) override;
    int registerVersion(const QString& name, const KXQtPath& folder, const QString& original,
                        const QString& guid) override;
    int getVersionGUID(const QString& photo, const QString& name, QString& guid) override;
    int getVersionsForPhoto(const QString& guid, QList<QString>& versions) override;
    int getPhotosForPath(const KXQtPath& path, QList<QString>& guids) override;
    int pauseWatcherForPath(const KXQtPath& path) override;
    int resumeWatcherForPath(const KXQtPath& path) override;
    int getVersionOriginalGUID(const QString& version, QString& original) override;
    int getPhotoChildren(const QString& guid, QList<QString>& children) override;

private:
    int children(const QString& guid, int flags, bool required, QList<QString>& children);

    KXSharedPtrCpp<KXExploreService> mCatalog;
};
