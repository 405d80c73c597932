#include "Host/Edit/HostPhotoCatalog.h"

#include "Common/KXServices/NDService/KXNDPhotoData.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"

#include <QFileInfo>

HostPhotoCatalog::HostPhotoCatalog(const QString& path, const QString& guid)
    : mPath(path)
    , mGuid(guid)
{
}

QString HostPhotoCatalog::guid() const
{
    const QMutexLocker lock(&mMutex);
    return mGuid;
}

bool HostPhotoCatalog::isPhoto(const QString& guid) const
{
    const QMutexLocker lock(&mMutex);
    return !guid.isEmpty() && guid == mGuid;
}

bool HostPhotoCatalog::canWriteSidecarForPhoto(const QString& guid)
{
    return isPhoto(guid);
}

int HostPhotoCatalog::sidecarPathForPhoto(const QString& guid, KXQtPath& path, bool&)
{
    path.clear();
    if (!isPhoto(guid))
        return kKXErrNoSidecar;
    path = KXNDService::sidecarPathForImage(KXQtPath(mPath));
    return kKXNoError;
}

int HostPhotoCatalog::photoGuidForPath(const KXQtPath& path, QString& guid)
{
    guid = path.path() == mPath ? this->guid() : QString();
    return kKXNoError;
}

int HostPhotoCatalog::photoPathForGuid(const QString& guid, KXQtPath& path)
{
    path = isPhoto(guid) ? KXQtPath(mPath) : KXQtPath();
    return kKXNoError;
}

int HostPhotoCatalog::doesVersionExist(const QString&, bool& exists)
{
    exists = false;
    return kKXNoError;
}

int HostPhotoCatalog::getPhotoInfo(const QString& guid, QString& name, ExploreItemType& type, QString& original)
{
    const bool photo = isPhoto(guid);
    name = photo ? QFileInfo(mPath).fileName() : QString();
    type = photo ? kExploreItemTypePhoto : kExploreItemTypeUnknown;
    original.clear();
    return kKXNoError;
}

int HostPhotoCatalog::getPhotoDataCopy(const QString& guid, KXNDPhotoData** data)
{
    *data = isPhoto(guid) ? new KXNDPhotoData : nullptr;
    return kKXNoError;
}

int HostPhotoCatalog::setPhotoData(const QString&, KXNDPhotoData*, bool)
{
    return kKXNoError;
}

int HostPhotoCatalog::fastForwardMetafiles(const KXQtPath&, const QDateTime&, uint64_t)
{
    return kKXNoError;
}

int HostPhotoCatalog::setPhotoGUID(const KXQtPath&, const QString& current, QString& target)
{
    const QMutexLocker lock(&mMutex);
    if (current != mGuid)
        return kKXErrNotFound;
    mGuid = target;
    return kKXNoError;
}

int HostPhotoCatalog::setVersionGUID(const QString&, QString&)
{
    return kKXNoError;
}

int HostPhotoCatalog::setPhotoConflicted(const QString&, bool)
{
    return kKXNoError;
}

int HostPhotoCatalog::registerPhoto(const KXQtPath& path, const QString& guid)
{
    // The catalog holds only the edited photo; a sidecar may name it under its own GUID.
    if (path.path() != mPath)
        return kKXNoError;
    const QMutexLocker lock(&mMutex);
    mGuid = guid;
    return kKXNoError;
}

int HostPhotoCatalog::registerVersion(const QString&, const KXQtPath&, const QString&, const QString&)
{
    return kKXNoError;
}

int HostPhotoCatalog::getVersionGUID(const QString&, const QString&, QString& guid)
{
    guid.clear();
    return kKXNoError;
}

int HostPhotoCatalog::getVersionsForPhoto(const QString&, QList<QString>& versions)
{
    versions.clear();
    return kKXNoError;
}

int HostPhotoCatalog::getPhotosForPath(const KXQtPath& path, QList<QString>& guids)
{
    guids.clear();
    const KXQtPath photo(mPath);
    if (photo.pathOnly() == path.pathOnly() && photo.baseName() == path.baseName())
        guids.append(guid());
    return kKXNoError;
}

int HostPhotoCatalog::pauseWatcherForPath(const KXQtPath&)
{
    return kKXNoError;
}

int HostPhotoCatalog::resumeWatcherForPath(const KXQtPath&)
{
    return kKXNoError;
}

int HostPhotoCatalog::getVersionOriginalGUID(const QString&, QString& original)
{
    original.clear();
    return kKXNoError;
}

int HostPhotoCatalog::getPhotoChildren(const QString&, QList<QString>& children)
{
    children.clear();
    return kKXNoError;
}
