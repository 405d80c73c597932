/*
 * Brings a photo's sidecar in line with the catalog and records what was written. updateSidecar()
 * reads the photo's file-metadata record and decides whether a sidecar is written at all;
 * writeSidecarForPhoto() then finds the path, loads the settings file and has
 * updatePhotoInSettingsFile() pull the catalog's data into it, and writeSidecarFile() puts it on
 * disk. The settings file's changed flag links these steps: it is cleared before the refresh,
 * decides whether a write is needed, and is cleared again once the write is recorded. Writers of
 * one path exclude each other through mWriteClaims, and calls into the file-metadata model are
 * made under a StoreReadHold.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"
#include "Common/KXServices/NDService/KXNDFileMetadataModel.h"
#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDModelSidecarWriterThread.h"
#include "Common/KXServices/NDService/KXNDPhotoData.h"
#include "Common/KXServices/NDService/KXNDServiceErrors.h"
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Platform/Core/KXErrors.h"

#include <QFile>
#include <QReadLocker>
#include <QThread>

#include <sys/stat.h>

void KXNDModel::logSidecarWrite(const KXQtPath& path, const QString& context) const
{
    if (mLogLevel.load() > 0)
        KXLogUTF8("KXNDModel[INFO] writing sidecar: %s. context: %s.", qUtf8Printable(path.path()),
                  qUtf8Printable(context));
}

// An empty path means the resolver picks the sidecar's place. With force set, the catalog's
// metadata replaces what the settings file holds instead of merging into it, and the sidecar is
// written even if the refresh changed nothing.
int KXNDModel::writeSidecarForPhoto(const QString& guid, const KXQtPath& path, bool force)
{
    KX_REQUIRE(mSidecarPathResolver, kKXErrNoObject);
    KXQtPath sidecar = path;
    if (sidecar.isEmpty()) {
        bool flag = false;
        KX_TRY(mSidecarPathResolver->sidecarPathForPhoto(guid, sidecar, flag));
        KX_REQUIRE(!sidecar.isEmpty(), kKXErrFailed);
    }
    KXSharedPtrCpp<KXNDSettingsFile> file;
    KX_TRY(getSettingsFileForPhoto(guid, sidecar, file.out(), true));
    if (!file)
        return kKXNoError;
    // Clearing the flag first makes isChanged() below speak for this refresh alone; a change left
    // over from loading would otherwise cause a write each time.
    file->setChanged(false);
    file->setType(KXNDSettingsFile::kTypePhotoSidecar);
    KX_TRY(updatePhotoInSettingsFile(file.get(), guid, force));
    if (!file->isChanged() && !force)
        return kKXNoError;
    logSidecarWrite(sidecar, QStringLiteral("writeSidecarForPhoto() inForce ? %1").arg(force ? 1 : 0));
    KX_LOGGED(writeSidecarFile(sidecar, file.get()));
    return kKXNoError;
}

// Copies the catalog's view of one item into its entry in the settings file, then does the same
// for its children. A GUID new to the file gets an entry first.
int KXNDModel::updatePhotoInSettingsFile(KXNDSettingsFile* file, const QString& guid, bool replaceMetadata)
{
    KXSharedPtrCpp<KXNDPhotoSettings> photo = KXAdopt(file->photoSettingsCopy(guid));
    if (!photo) {
        photo = KXMakeShared<KXNDPhotoSettings>();
        photo->setGuid(guid);
        file->setPhotoSettings(guid, photo.get());
    }
    // Without the catalog's tools nothing of the photo can be taken in, nor its sidecar written: the refresh fails, so
    // that no caller takes a write that can't happen for one done.
    KX_REQUIRE(mPhotoMetadataTools, kKXErrNoObject);
    QString name;
    ExploreItemType type = kExploreItemTypeUnknown;
    QString original;
    KX_TRY(mPhotoMetadataTools->getPhotoInfo(guid, name, type, original));
    // getPhotoInfo() leaves the type unknown when the catalog has no item for the GUID. That is no
    // error, and an entry that was already in the file keeps its values.
    if (type == kExploreItemTypeUnknown)
        return kKXNoError;
    photo->setName(name);
    photo->setType(type);
    photo->setOriginal(original);
    KXSharedPtrCpp<KXNDPhotoData> data;
    KX_TRY(mPhotoMetadataTools->getPhotoDataCopy(guid, data.out()));
    if (data) {
        photo->layerCount = data->layerCount;
        photo->setGuidLocked(data->guidLocked);
        photo->setBlurhash(data->blurhash);
        if (replaceMetadata)
            photo->setMetadata(data->metadata());
        else
            photo->mergeMetadata(data->metadata());
        // The lock is taken only after setMetadata() or mergeMetadata(), which lock the entry
        // themselves; the face and timestamp setters below take no lock of their own.
        photo->lock();
        // -1 stands for no group in the catalog's data, so an index already read from the sidecar
        // is kept.
        if (data->cullGroupIndex != -1)
            photo->cullGroupIndex = data->cullGroupIndex;
        photo->setFaceScanTimestamp(data->faceScanTimestamp);
        photo->setFaces(data->faces());
        photo->mlClassification().copyFrom(data->classification);
        photo->unlock();
    }
    QList<QString> children;
    KX_LOGGED(mPhotoMetadataTools->getPhotoChildren(guid, children));
    // Children share the parent's settings file: a photo with two versions in the catalog fills
    // three entries.
    for (const QString& child : children)
        updatePhotoInSettingsFile(file, child, replaceMetadata);
    return kKXNoError;
}

int KXNDModel::claimWrite(const KXQtPath& path)
{
    // A claim is held only for the length of one write, so it is tried again at once until the other writer is done.
    for (;;) {
        // The guard lives for one pass of the loop, so the lock is free between attempts and
        // releaseWrite() can get in to remove the claim. Holding it across passes would leave both
        // sides waiting for ever.
        const std::lock_guard lock(mWriteClaimsLock);
        if (!mWriteClaims.contains(path)) {
            mWriteClaims.insert(path);
            return kKXNoError;
        }
    }
}

void KXNDModel::releaseWrite(const KXQtPath& path)
{
    const std::lock_guard lock(mWriteClaimsLock);
    mWriteClaims.remove(path);
}

// Writes the settings file to the path, or deletes the sidecar if the file is empty. The folder's
// watcher is paused around the work, and each outcome runs down to the single exit so that it is
// resumed.
int KXNDModel::writeSidecarFile(const KXQtPath& path, KXNDSettingsFile* file)
{
    KX_REQUIRE(mPhotoMetadataTools, kKXErrNoObject);
    const KXQtPath folder = path.pathOnly();
    int result = KX_LOGGED(mPhotoMetadataTools->pauseWatcherForPath(folder));
    if (result == kKXNoError && file->isEmpty()) {
        result = KX_LOGGED(mSidecarTools->deleteSidecar(path));
        if (result == kKXNoError) {
            const StoreReadHold store(this);
            result = KX_LOGGED(mFileMetadataModel->removeMetadataForPath(path));
        }
    } else if (result == kKXNoError) {
        // The claim covers only the write itself and is released before the status is looked at,
        // so the error dialog never runs while another writer waits for this path.
        claimWrite(path);
        int64_t written = 0;
        const int status = mSidecarTools->writeSidecar(path, file, written);
        releaseWrite(path);
        if (status == kKXErrCannotOpen) {
            if (mParams && mParams->errorDialogCallback())
                mParams->errorDialogCallback()(
                    path, QStringLiteral("The sidecar for %1 will not be written. The volume is not writeable.")
                              .arg(path.filename()));
            result = kKXErrCannotOpen;
        } else if (status != kKXNoError) {
            result = KX_LOGGED(status);
        } else {
            // Time and size are passed on as a pair describing the sidecar just written. The time
            // is in whole seconds, UTC: an st_mtime of 1700000000 becomes 2023-11-14 22:13:20.
            struct ::stat info {};
            result = KX_LOGGED(path.stat(info));
            if (result == kKXNoError) {
                const QDateTime modified = QDateTime::fromSecsSinceEpoch(info.st_mtime, Qt::UTC);
                result = KX_LOGGED(mPhotoMetadataTools->fastForwardMetafiles(path, modified, uint64_t(written)));
                int recorded = kKXNoError;
                {
                    // The file-metadata model writes into the store: the writer thread records its writes under the
                    // store's shared lock too, so that shutdown never closes the store in the middle of one.
                    const StoreReadHold store(this);
                    recorded = KX_LOGGED(mFileMetadataModel->recordSidecarWrite(path, modified, uint64_t(written)));
                }
                // The model's record is attempted even if the catalog's call failed, and its error
                // takes precedence. The changed flag is cleared only when both went through, so a
                // half-recorded write still counts as changed.
                if (recorded != kKXNoError)
                    result = recorded;
                if (result == kKXNoError)
                    file->setChanged(false);
            }
        }
    }
    mPhotoMetadataTools->resumeWatcherForPath(folder);
    return result;
}

// With sidecar writing switched on, the photo's sidecar is refreshed, and forced if the record
// says that none exists yet. With it switched off, only a sidecar that is already on disk is kept
// up to date.
int KXNDModel::updateSidecar(const QString& guid, bool force)
{
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KXSharedPtrCpp<KXNDFileMetadata> record;
    bool created = false;
    {
        // The file-metadata model reads and writes the store: under its shared lock, so that a pause or a shutdown on
        // another thread never closes the store in the middle of a call.
        const StoreReadHold store(this);
        KX_TRY(mFileMetadataModel->metadataForPhoto(guid, record.out(), created));
    }
    if (!record)
        return kKXNoError;
    if (mParams && mParams->writeSidecarFiles()) {
        KX_TRY(writeSidecarForPhoto(guid, KXQtPath(), record->exists() ? force : true));
        return kKXNoError;
    }
    if (!record->exists())
        return kKXNoError;
    KX_REQUIRE(mSidecarPathResolver, kKXErrNoObject);
    KXQtPath path;
    bool flag = false;
    KX_TRY(mSidecarPathResolver->sidecarPathForPhoto(guid, path, flag));
    if (path.exists()) {
        KX_TRY(writeSidecarForPhoto(guid, path, force));
        return kKXNoError;
    }
    // The record claims a sidecar that is no longer on disk. It is corrected and stored, and no
    // new sidecar is made, since writing is switched off here.
    record->setExists(false);
    logInfo(QStringLiteral("updateSidecar(%1) writeSidecarMetadata()").arg(path.path()));
    const StoreReadHold store(this);
    KX_TRY(mFileMetadataModel->writeSidecarMetadata(path, record.get()));
    return kKXNoError;
}
