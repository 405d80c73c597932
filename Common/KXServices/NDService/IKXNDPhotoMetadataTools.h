#pragma once

#include "Common/KXServices/ExploreService/Items/ExploreItemType.h"
#include "Common/Utilities/KXQtPath.h"

#include <QDateTime>
#include <QList>
#include <QString>

class KXNDPhotoData;

/// The settings service's way into the catalog for its sidecar work. Any thread; every operation returns a status and
/// clears its out lists first.
class IKXNDPhotoMetadataTools : public CBaseCore {
public:
    virtual int doesVersionExist(const QString& guid, bool& exists) = 0;
    /// The item's name and type, and for a version its original.
    virtual int getPhotoInfo(const QString& guid, QString& name, ExploreItemType& type, QString& original) = 0;
    /// A new bundle for the caller, or none when the catalog has no such item.
    virtual int getPhotoDataCopy(const QString& guid, KXNDPhotoData** data) = 0;
    virtual int setPhotoData(const QString& guid, KXNDPhotoData* data, bool force) = 0;
    virtual int fastForwardMetafiles(const KXQtPath& sidecar, const QDateTime& modified, uint64_t size) = 0;
    virtual int setPhotoGUID(const KXQtPath& path, const QString& current, QString& target) = 0;
    virtual int setVersionGUID(const QString& current, QString& target) = 0;
    virtual int setPhotoConflicted(const QString& guid, bool conflicted) = 0;
    virtual int registerPhoto(const KXQtPath& path, const QString& guid) = 0;
    virtual int registerVersion(const QString& name, const KXQtPath& folder, const QString& original,
                                const QString& guid)
        = 0;
    virtual int getVersionGUID(const QString& photo, const QString& name, QString& guid) = 0;
    virtual int getVersionsForPhoto(const QString& guid, QList<QString>& versions) = 0;
    /// The photos that share the path's sidecar, then their versions.
    virtual int getPhotosForPath(const KXQtPath& path, QList<QString>& guids) = 0;
    virtual int pauseWatcherForPath(const KXQtPath& path) = 0;
    virtual int resumeWatcherForPath(const KXQtPath& path) = 0;
    virtual int getVersionOriginalGUID(const QString& version, QString& original) = 0;
    virtual int getPhotoChildren(const QString& guid, QList<QString>& children) = 0;
};
