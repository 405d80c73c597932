#pragma once

#include "Common/KXServices/NDService/IKXNDPhotoMetadataTools.h"
#include "Common/KXServices/NDService/IKXNDSidecarPathResolver.h"

#include <QMutex>

/// The example host's catalog: the one photo that a command edits, under a GUID that its sidecar may change. It maps
/// the photo to the sidecar beside it for the settings service. Any thread.
class HostPhotoCatalog final : public IKXNDSidecarPathResolver, public IKXNDPhotoMetadataTools {
public:
    HostPhotoCatalog(const QString& path, const QString& guid);

    // Both bases count references; the resolver's count is the one used.
    int AddRef() const override { return IKXNDSidecarPathResolver::AddRef(); }
    int Release() const override { return IKXNDSidecarPathResolver::Release(); }

    /// The photo's GUID now.
    QString guid() const;

    bool canWriteSidecarForPhoto(const QString& guid) override;
    int sidecarPathForPhoto(const QString& guid, KXQtPath& path, bool& flag) override;
    int photoGuidForPath(const KXQtPath& path, QString& guid) override;
    int photoPathForGuid(const QString& guid, KXQtPath& path) override;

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
    bool isPhoto(const QString& guid) const;

    const QString mPath;
    mutable QMutex mMutex;
    QString mGuid; // Guarded by `mMutex`.
};
