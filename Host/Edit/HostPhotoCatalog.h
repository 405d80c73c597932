#pragma once

#include "Common/KXServices/NDService/IKXNDPhotoMetadataTools.h"
#include "Common/KXServices/NDService/IKXNDSidecarPathResolver.h"

#include "Common/Utilities/KXQtPath.h"

#include <QMap>
#include <QMutex>

#include <atomic>

/// The example host's catalog: the photo that a command edits, under a GUID that its sidecar may change, and the other
/// photos of that sidecar (a RAW file and a JPEG of one name share it), under the GUIDs that the sidecar gives them, so
/// that their entries and settings go back into the sidecar as they came. It maps each of them to the sidecar beside
/// the edited photo for the settings service. Any thread.
class HostPhotoCatalog final : public IKXNDSidecarPathResolver, public IKXNDPhotoMetadataTools {
public:
    HostPhotoCatalog(const QString& path, const QString& guid);

    // Both bases count references; the resolver's count is the one used.
    int AddRef() const override { return IKXNDSidecarPathResolver::AddRef(); }
    int Release() const override { return IKXNDSidecarPathResolver::Release(); }

    /// The photo's GUID now.
    QString guid() const;
    /// From now on the settings service may write the sidecar. Until then each write that it tries (such as the one
    /// that takes in what it read of the sidecar) is refused, and the sidecar stays as it was: a command writes it
    /// only once its work has succeeded, with what it saves.
    void allowSidecarWrites() { mSidecarWritable = true; }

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
    /// The path of the photo that has the GUID; empty when none has it. Under `mMutex`.
    QString pathOfNoLock(const QString& guid) const;
    QString pathOf(const QString& guid) const;
    /// Whether the photo at `path` would share the edited photo's sidecar.
    bool sharesSidecar(const QString& path) const;

    const QString mPath;
    const KXQtPath mSidecar;
    mutable QMutex mMutex;
    QString mGuid;                  // Guarded by `mMutex`.
    QMap<QString, QString> mOthers; // The other photos of the sidecar, path to GUID. Guarded by `mMutex`.
    std::atomic<bool> mSidecarWritable {false};
};
