/*
 * Answers the service's sidecar and photo questions from one in-memory map of GUID to photo path,
 * so tests can run without a real catalog. Tests fill the map through addPhoto, and the service
 * changes it through registerPhoto and setPhotoGUID; the lookups read it under the same mutex.
 * Public fields switch on single refusals. Calls for which the map has no place, such as storing
 * photo data or versions, report success and keep nothing.
 */
#pragma once

#include "Common/KXServices/NDService/IKXNDPhotoMetadataTools.h"
#include "Common/KXServices/NDService/IKXNDSidecarPathResolver.h"
#include "Common/KXServices/NDService/KXNDPhotoData.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QMap>
#include <QMutex>
#include <QSet>

#include <map>

/// A catalog of photos by GUID and path, standing for the host's resolver and the catalog's photo tools. Paths compare
/// exactly, as on disk. Any thread.
class NDTestCatalog final : public IKXNDSidecarPathResolver, public IKXNDPhotoMetadataTools {
public:
    // Both bases count references; the resolver's count is the one used.
    int AddRef() const override { return IKXNDSidecarPathResolver::AddRef(); }
    int Release() const override { return IKXNDSidecarPathResolver::Release(); }

    // A GUID already in the map gets the new path. The default argument is evaluated at each call,
    // so each photo added without a GUID gets a new one.
    QString addPhoto(const QString& path, const QString& guid = KXQtStringUtils::createUniqueID())
    {
        const QMutexLocker lock(&mMutex);
        mPhotos[guid] = path;
        return guid;
    }
    void removePhoto(const QString& guid)
    {
        const QMutexLocker lock(&mMutex);
        mPhotos.erase(guid);
    }
    // Scans in GUID order, so if two GUIDs share a path the lowest one is returned. The result is
    // empty if the path is unknown.
    QString guidOf(const QString& path) const
    {
        const QMutexLocker lock(&mMutex);
        for (const auto& [guid, photo] : mPhotos) {
            if (photo == path)
                return guid;
        }
        return {};
    }
    // Counts registerPhoto calls only; photos that a test adds through addPhoto don't raise it.
    int registered() const { return mRegistered.load(); }

    /// Photos whose GUID may not change; set before the service runs.
    QSet<QString> locked;
    /// Every GUID counts as taken.
    bool refuseEveryGuid = false;
    /// The catalog can't record a written sidecar among its photos' metafiles.
    bool refuseMetafiles = false;
    /// Photos that the resolver knows but gives no sidecar path for.
    QSet<QString> withoutSidecar;
    /// Versions the catalog has, by GUID, and the GUID of each version's name; set before the service runs.
    QSet<QString> versions;
    QMap<QString, QString> versionGuids;

    bool canWriteSidecarForPhoto(const QString&) override { return true; }
    // Three outcomes: an unknown GUID is an error, a GUID in `withoutSidecar` is a success with an
    // empty path, and any other known photo gets its sidecar path. The flag argument is left as
    // the caller set it.
    int sidecarPathForPhoto(const QString& guid, KXQtPath& path, bool&) override
    {
        const QMutexLocker lock(&mMutex);
        path.clear();
        const auto found = mPhotos.find(guid);
        if (found == mPhotos.end())
            return kKXErrNoSidecar;
        if (!withoutSidecar.contains(guid))
            path = KXNDService::sidecarPathForImage(KXQtPath(found->second));
        return kKXNoError;
    }
    int photoGuidForPath(const KXQtPath& path, QString& guid) override
    {
        // Taken without `mMutex`, since guidOf locks it itself. An unknown path is a success with
        // an empty GUID.
        guid = guidOf(path.path());
        return kKXNoError;
    }
    int photoPathForGuid(const QString& guid, KXQtPath& path) override
    {
        const QMutexLocker lock(&mMutex);
        const auto found = mPhotos.find(guid);
        path = found != mPhotos.end() ? KXQtPath(found->second) : KXQtPath();
        return kKXNoError;
    }

    int doesVersionExist(const QString& guid, bool& exists) override
    {
        // Only the `versions` set decides; registerVersion doesn't add to it.
        exists = versions.contains(guid);
        return kKXNoError;
    }
    // An unknown GUID still succeeds, and the unknown type with an empty name is what tells the
    // caller. The last argument is never written.
    int getPhotoInfo(const QString& guid, QString& name, ExploreItemType& type, QString&) override
    {
        const QMutexLocker lock(&mMutex);
        const auto found = mPhotos.find(guid);
        name = found != mPhotos.end() ? QFileInfo(found->second).fileName() : QString();
        type = found != mPhotos.end() ? kExploreItemTypePhoto : kExploreItemTypeUnknown;
        return kKXNoError;
    }
    // A known photo gives a new default record at each call, since setPhotoData stores nothing
    // that could be read back. An unknown one gives null with success.
    int getPhotoDataCopy(const QString& guid, KXNDPhotoData** data) override
    {
        *data = nullptr;
        const QMutexLocker lock(&mMutex);
        if (mPhotos.count(guid))
            *data = new KXNDPhotoData;
        return kKXNoError;
    }
    int setPhotoData(const QString&, KXNDPhotoData*, bool) override { return kKXNoError; }
    int fastForwardMetafiles(const KXQtPath&, const QDateTime&, uint64_t) override
    {
        return refuseMetafiles ? kKXErrNotFound : kKXNoError;
    }
    // The checks run in order: locked, target taken, current unknown. Moving a known photo to its
    // own GUID therefore answers kKXErrNameTaken. `target` is never changed.
    int setPhotoGUID(const KXQtPath&, const QString& current, QString& target) override
    {
        const QMutexLocker lock(&mMutex);
        if (locked.contains(current))
            return kKXErrNothingMerged;
        if (mPhotos.count(target) || refuseEveryGuid)
            return kKXErrNameTaken;
        const auto found = mPhotos.find(current);
        if (found == mPhotos.end())
            return kKXErrNotFound;
        // Copied before the erase, which invalidates `found`.
        const QString path = found->second;
        mPhotos.erase(found);
        mPhotos[target] = path;
        return kKXNoError;
    }
    int setVersionGUID(const QString&, QString&) override { return kKXNoError; }
    int setPhotoConflicted(const QString&, bool) override { return kKXNoError; }
    int registerPhoto(const KXQtPath& path, const QString& guid) override
    {
        // Counted even if the GUID is already known. addPhoto takes the mutex itself, so it must
        // not be held here.
        ++mRegistered;
        addPhoto(path.path(), guid);
        return kKXNoError;
    }
    int registerVersion(const QString&, const KXQtPath&, const QString&, const QString&) override { return kKXNoError; }
    // Looks up by version name alone, whichever photo is asked about; an unknown name gives an
    // empty GUID.
    int getVersionGUID(const QString&, const QString& name, QString& guid) override
    {
        guid = versionGuids.value(name);
        return kKXNoError;
    }
    int getVersionsForPhoto(const QString&, QList<QString>& versions) override
    {
        versions.clear();
        return kKXNoError;
    }
    int getPhotosForPath(const KXQtPath& path, QList<QString>& guids) override
    {
        guids.clear();
        const QMutexLocker lock(&mMutex);
        for (const auto& [guid, photo] : mPhotos) {
            const KXQtPath file(photo);
            // The extension plays no part, so one sidecar path can match several photos of a
            // folder.
            if (file.pathOnly() == path.pathOnly() && file.baseName() == path.baseName())
                guids.append(guid);
        }
        return kKXNoError;
    }
    int pauseWatcherForPath(const KXQtPath&) override { return kKXNoError; }
    int resumeWatcherForPath(const KXQtPath&) override { return kKXNoError; }
    int getVersionOriginalGUID(const QString&, QString& original) override
    {
        original.clear();
        return kKXNoError;
    }
    int getPhotoChildren(const QString&, QList<QString>& children) override
    {
        children.clear();
        return kKXNoError;
    }

private:
    // Not recursive: a method that holds it must not call addPhoto, removePhoto or guidOf. Mutable
    // so that the const guidOf can lock it.
    mutable QMutex mMutex;
    std::map<QString, QString> mPhotos; // Guarded by `mMutex`: GUID to photo path.
    // Atomic because it is raised and read outside `mMutex`.
    std::atomic<int> mRegistered {0};
};
