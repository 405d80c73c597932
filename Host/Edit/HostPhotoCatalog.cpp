/*
 * Answers a settings service's lookups between photo paths, GUIDs and one sidecar from memory
 * alone. Registration and GUID changes fill the two guarded members, and the lookups then resolve
 * a GUID to a path, where an empty path means an unknown photo. The edited photo's path and the
 * sidecar path are const, so they are read without the mutex. Versions and child photos are not
 * tracked: queries for them succeed with empty results.
 */
#include "Host/Edit/HostPhotoCatalog.h"

#include "Common/KXServices/NDService/KXNDPhotoData.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"

#include <QFileInfo>

HostPhotoCatalog::HostPhotoCatalog(const QString& path, const QString& guid)
    : mPath(path)
    , mSidecar(KXNDService::sidecarPathForImage(KXQtPath(path)))
    , mGuid(guid)
{
}

QString HostPhotoCatalog::guid() const
{
    const QMutexLocker lock(&mMutex);
    return mGuid;
}

QString HostPhotoCatalog::pathOfNoLock(const QString& guid) const
{
    // Without this check an empty GUID would match the edited photo whenever its own GUID is
    // empty.
    if (guid.isEmpty())
        return {};
    if (guid == mGuid)
        return mPath;
    // The map is keyed by path, so this searches the values one by one and gives an empty string
    // when none matches.
    return mOthers.key(guid);
}

QString HostPhotoCatalog::pathOf(const QString& guid) const
{
    // The mutex is not recursive, so a method that already holds it must call pathOfNoLock
    // instead.
    const QMutexLocker lock(&mMutex);
    return pathOfNoLock(guid);
}

bool HostPhotoCatalog::sharesSidecar(const QString& path) const
{
    return KXNDService::sidecarPathForImage(KXQtPath(path)).path() == mSidecar.path();
}

bool HostPhotoCatalog::canWriteSidecarForPhoto(const QString& guid)
{
    return !pathOf(guid).isEmpty();
}

int HostPhotoCatalog::sidecarPathForPhoto(const QString& guid, KXQtPath& path, bool&)
{
    // Cleared first, so that a caller who gets the error is not left with an old path.
    path.clear();
    if (pathOf(guid).isEmpty())
        return kKXErrNoSidecar;
    path = mSidecar;
    return kKXNoError;
}

int HostPhotoCatalog::photoGuidForPath(const KXQtPath& path, QString& guid)
{
    const QMutexLocker lock(&mMutex);
    // An unknown path gives an empty GUID and still no error, so callers have to test the GUID.
    guid = path.path() == mPath ? mGuid : mOthers.value(path.path());
    return kKXNoError;
}

int HostPhotoCatalog::photoPathForGuid(const QString& guid, KXQtPath& path)
{
    const QString found = pathOf(guid);
    path = found.isEmpty() ? KXQtPath() : KXQtPath(found);
    return kKXNoError;
}

int HostPhotoCatalog::doesVersionExist(const QString&, bool& exists)
{
    exists = false;
    return kKXNoError;
}

int HostPhotoCatalog::getPhotoInfo(const QString& guid, QString& name, ExploreItemType& type, QString& original)
{
    const QString path = pathOf(guid);
    const bool photo = !path.isEmpty();
    name = photo ? QFileInfo(path).fileName() : QString();
    type = photo ? kExploreItemTypePhoto : kExploreItemTypeUnknown;
    original.clear();
    return kKXNoError;
}

// An unknown GUID gives null with no error. Otherwise the caller gets a new default object each
// time, to which the catalog keeps no pointer.
int HostPhotoCatalog::getPhotoDataCopy(const QString& guid, KXNDPhotoData** data)
{
    *data = pathOf(guid).isEmpty() ? nullptr : new KXNDPhotoData;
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
    // Held from the lookups to the write, so no other thread can take the target GUID between the
    // check and the change.
    const QMutexLocker lock(&mMutex);
    const QString path = pathOfNoLock(current);
    if (path.isEmpty())
        return kKXErrNotFound;
    // Two photos never share a GUID.
    if (const QString holder = pathOfNoLock(target); !holder.isEmpty() && holder != path)
        return kKXErrNameTaken;
    // Only the GUID changes, the path stays the key. With A on one photo and B on another,
    // changing A to B gives kKXErrNameTaken, while changing A to A passes, as the holder is the
    // same path.
    if (path == mPath)
        mGuid = target;
    else
        mOthers.insert(path, target);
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
    // The catalog holds the edited photo, which a sidecar may name under its own GUID, and the other photos of its
    // sidecar.
    const QMutexLocker lock(&mMutex);
    if (path.path() == mPath) {
        mGuid = guid;
        return kKXNoError;
    }
    // A photo of another sidecar is skipped without an error, so success does not mean that it was
    // added.
    if (guid.isEmpty() || !sharesSidecar(path.path()))
        return kKXNoError;
    if (const QString holder = pathOfNoLock(guid); !holder.isEmpty() && holder != path.path())
        return kKXErrNameTaken;
    // Registering a known path again replaces its former GUID.
    mOthers.insert(path.path(), guid);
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
    // File extensions are not compared, so a path that differs from the edited photo's only there
    // still gets the whole group.
    if (photo.pathOnly() != path.pathOnly() || photo.baseName() != path.baseName())
        return kKXNoError;
    const QMutexLocker lock(&mMutex);
    guids.append(mGuid);
    guids.append(mOthers.values());
    return kKXNoError;
}

// The flag is atomic and needs no mutex. It starts false and is never reset, so writes stay
// allowed once they are.
int HostPhotoCatalog::pauseWatcherForPath(const KXQtPath&)
{
    // The service writes a sidecar only once this has let it.
    return mSidecarWritable ? int(kKXNoError) : int(kKXErrNotReady);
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
