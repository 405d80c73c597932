/*
 * Opens and closes the preset store, keeps loaded sidecars in a cache by path, and judges from
 * size and time whether a sidecar on disk has changed. Store calls run under a StoreReadHold,
 * which lets them nest on one thread, while opening, pausing and shutting down take the same lock
 * exclusively. A sidecar goes from disk into the cache, and photos that only the catalog knows are
 * then added to it. The cache lock is let go before the store lock is asked for, since the store
 * lock comes first in the nesting order. initialize() has to succeed before the rest is of use,
 * though many calls answer a missing store with kKXNoError and no result.
 */
#include "Common/KXServices/NDService/KXNDModel.h"

#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"
#include "Common/KXServices/NDService/KXNDFileMetadataModel.h"
#include "Common/KXServices/NDService/KXNDModelSidecarWriterThread.h"
#include "Common/KXServices/NDService/KXNDPhotoData.h"
#include "Common/KXServices/NDService/KXNDReconciler.h"
#include "Common/KXServices/NDService/KXNDReconcilerTools.h"
#include "Common/KXServices/NDService/KXNDServiceErrors.h"
#include "Common/KXServices/NDService/KXNDServiceLevelDB.h"
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFString.h"

#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>
#include <vector>

#include <sys/stat.h>

KXNDModel::KXNDModel() = default;

KXNDModel::~KXNDModel()
{
    // The writer goes first because it was given a pointer to this model; the members it could
    // reach are released only after it is gone.
    mWriterThread.reset();
    {
        const QWriteLocker lock(&mSettingsFilesLock);
        mSettingsFiles.clear();
    }
    mSidecarTools = nullptr;
    mFileMetadataModel = nullptr;
    {
        const QWriteLocker lock(&mStoreLock);
        mStore = nullptr;
    }
    mParams = nullptr;
}

namespace {

/// The models whose store lock the calling thread holds shared, innermost last.
thread_local std::vector<const KXNDModel*> tStoreHolds;

} // namespace

// A nested hold leaves mModel null, so its destructor does nothing and the outermost hold unlocks.
// The list of holds belongs to the thread, so a hold must end on the thread that made it.
KXNDModel::StoreReadHold::StoreReadHold(const KXNDModel* model)
{
    if (std::find(tStoreHolds.begin(), tStoreHolds.end(), model) != tStoreHolds.end())
        return;
    model->mStoreLock.lockForRead();
    tStoreHolds.push_back(model);
    mModel = model;
}

KXNDModel::StoreReadHold::~StoreReadHold()
{
    if (!mModel)
        return;
    // A model is in the list at most once per thread, because a nested hold adds nothing, so
    // erasing the first match removes exactly this hold's entry.
    tStoreHolds.erase(std::find(tStoreHolds.begin(), tStoreHolds.end(), mModel));
    mModel->mStoreLock.unlock();
}

void KXNDModel::logInfo(const QString& text) const
{
    if (mLogLevel.load() > 0)
        KXLogUTF8("KXNDModel[INFO] %s", qUtf8Printable(text));
}

// Sets the model up in order of dependence: resolver and tools, store, file-metadata model, and
// last the writer thread, which gets the model itself. If the store doesn't open, the error
// returns before the writer exists, which is why other methods test mWriterThread for null.
int KXNDModel::initialize(KXNDServiceParams* params)
{
    KX_REQUIRE(params, kKXErrBadParam);
    const KXQtPath location = params->databaseLocation();
    mSidecarPathResolver = params->sidecarPathResolver();
    mPhotoMetadataTools = params->photoMetadataTools();
    mSidecarTools = KXAdopt(new (std::nothrow) KXNDServiceSidecarTools);
    KX_REQUIRE(mSidecarTools, kKXErrMemory);
    mParams = KXRetain(params);
    // An empty location means working without a store: mStore stays null and the file-metadata
    // model below is given a null pointer.
    if (!location.isEmpty()) {
        const QWriteLocker lock(&mStoreLock);
        mStore = KXAdopt<IKXNDServiceDatabase>(new KXNDServiceLevelDB);
        KX_TRY(mStore->open(location.appended(QStringLiteral("Core"), true)));
    }
    mFileMetadataModel = KXMakeShared<KXNDFileMetadataModel>(mStore.get(), mSidecarPathResolver);
    mWriterThread = std::make_unique<KXNDModelSidecarWriterThread>(this);
    mWriterThread->start(QThread::InheritPriority);
    return kKXNoError;
}

// A failed close is kept in `result` instead of being returned at once, so that the writer is
// stopped in that case too. A second call finds both the store and the writer gone and returns
// kKXNoError.
int KXNDModel::shutdown()
{
    int result = kKXNoError;
    {
        // The exclusive lock ends with this block, before the writer is stopped: a batch in hand
        // that asked for the store lock could otherwise never finish, and stop() would wait for
        // it.
        const QWriteLocker lock(&mStoreLock);
        if (mStore) {
            result = mStore->close();
            mStore = nullptr;
        }
    }
    if (mWriterThread) {
        mWriterThread->stop();
        mWriterThread.reset();
    }
    return result;
}

// Pauses are counted and need as many resumes. After two pauses, the first resume brings the count
// to 1 and leaves the store closed; the second brings it to 0 and reopens it. The store object is
// kept, unlike in shutdown(), so that resume() has something to reopen.
int KXNDModel::pause()
{
    // Raised before the lock is requested, so isPaused() is already true while this thread waits
    // for running store calls to end.
    ++mPauseCount;
    const QWriteLocker lock(&mStoreLock);
    if (mStore)
        KX_TRY(mStore->close());
    return kKXNoError;
}

int KXNDModel::resume()
{
    if (--mPauseCount != 0)
        return kKXNoError;
    const QWriteLocker lock(&mStoreLock);
    if (mStore)
        KX_TRY(mStore->reopen());
    return kKXNoError;
}

// Tries the folder with a store of its own and leaves the model's store alone. The folder is
// opened as given, whereas initialize() opens the "Core" entry below its location, so a caller has
// to pass the folder of the store itself.
bool KXNDModel::isDatabaseValid(const KXQtPath& folder)
{
    if (folder.isEmpty())
        return false;
    KXNDServiceLevelDB store;
    const int opened = store.open(folder);
    if (opened != kKXNoError)
        KXLog("KXNDModel::isDatabaseValid() open() returned %d.", opened);
    store.close();
    return opened == kKXNoError;
}

std::list<std::string> KXNDModel::processTypes() const
{
    return mParams ? mParams->photoSettingPresetTypes(kKXVeskPluginIDProcess) : std::list<std::string>();
}

bool KXNDModel::isWritePending(const KXQtPath& path) const
{
    return mWriterThread && mWriterThread->isPending(path);
}

// Waits until no one holds the path, then claims it. The claim isn't recursive: a thread that
// asked twice for one path would wait for itself, so code that already holds it must call
// reconcile() with `takePathLock` false.
KXNDModelPathLock::KXNDModelPathLock(KXNDModel* model, const KXQtPath& path)
    : mModel(model)
    , mPath(path)
{
    std::unique_lock lock(mModel->mPathLocksLock);
    mModel->mPathLocksChanged.wait(lock, [&] { return !mModel->mPathLocks.contains(mPath); });
    mModel->mPathLocks.insert(mPath);
}

KXNDModelPathLock::~KXNDModelPathLock()
{
    {
        const std::lock_guard lock(mModel->mPathLocksLock);
        mModel->mPathLocks.remove(mPath);
    }
    // Waiters for all paths share one condition variable. Waking a single one could pick a thread
    // that waits for another path, and the one waiting for this path would sleep on.
    mModel->mPathLocksChanged.notify_all();
}

// The caller must hold the store lock shared, since the tools get the bare store pointer. The path
// lock lasts until the return, so the cache is updated before another thread can reconcile the
// same path. `messages` and `replaced` may be null.
int KXNDModel::reconcile(const KXQtPath& path, KXNDSettingsFile* file, bool& changed, bool& writeBack,
                         std::vector<KXNDServiceMsg>* messages, bool reconcileExisting,
                         QMap<QString, QString>* replaced, bool takePathLock)
{
    std::unique_ptr<KXNDModelPathLock> pathLock;
    if (takePathLock)
        pathLock = std::make_unique<KXNDModelPathLock>(this, path);
    KXNDReconcilerTools tools(this, store(), mSidecarPathResolver, mFileMetadataModel.get(), mPhotoMetadataTools);
    KXNDReconciler reconciler(&tools);
    reconciler.setLogLevel(mLogLevel.load());
    std::vector<KXNDServiceMsg> discarded;
    const int status
        = reconciler.reconcile(path, file, changed, writeBack, messages ? *messages : discarded, reconcileExisting);
    // Handed over before the status is looked at, so the caller gets the replaced guids after a
    // failed run as well.
    if (replaced)
        *replaced = reconciler.replacedGuids();
    // The sidecar as read and reconciled is what the cache holds from now on, so that the next write of it starts
    // from what the disk had. A copy cached before, or made up from the catalog, would write the other photos'
    // entries back without what only the sidecar held for them (a cull group, faces), and that would be gone.
    if (status == kKXNoError && takePathLock && file->type() == KXNDSettingsFile::kTypePhotoSidecar) {
        const QWriteLocker cache(&mSettingsFilesLock);
        mSettingsFiles[path] = KXRetain(file);
    }
    return status;
}

// Looks under the shared lock first, so that the common case of a cached sidecar doesn't block
// other readers. The caller owns the reference returned in `file`, also when adding the catalog's
// photos fails after it was set.
int KXNDModel::getSettingsFile(const KXQtPath& path, KXNDSettingsFile** file, bool readFromDisk)
{
    *file = nullptr;
    {
        const QReadLocker lock(&mSettingsFilesLock);
        if (const auto found = mSettingsFiles.find(path); found != mSettingsFiles.end()) {
            *file = KXRetain(found->second.get()).detach();
            return kKXNoError;
        }
    }
    KXSharedPtrCpp<KXNDSettingsFile> loaded;
    {
        // Another thread may have loaded the sidecar between the two locks, hence the second look.
        // The exclusive lock is kept during the read from disk, so two threads can't each cache a
        // separate object for one path and lose each other's changes.
        const QWriteLocker lock(&mSettingsFilesLock);
        if (const auto found = mSettingsFiles.find(path); found != mSettingsFiles.end()) {
            loaded = found->second;
        } else {
            // A sidecar that exists but can't be read fails here, so that no write replaces it.
            if (readFromDisk)
                KX_TRY(mSidecarTools->readSidecar(path, loaded.out()));
            // Reached without an error when nothing was to be read or the read gave no file: the
            // sidecar starts out empty and takes its photos from the catalog below.
            if (!loaded) {
                loaded = KXMakeShared<KXNDSettingsFile>();
                loaded->setVersion(kKXProductVersionNumber->toQString().toInt());
                loaded->setType(KXNDSettingsFile::kTypePhotoSidecar);
            }
            mSettingsFiles[path] = loaded;
        }
    }
    *file = KXRetain(loaded.get()).detach();
    KX_TRY(addCatalogPhotosToSettingsFile(path, loaded.get()));
    return kKXNoError;
}

int KXNDModel::getSettingsFileForPhoto(const QString& guid, const KXQtPath& path, KXNDSettingsFile** file,
                                       bool readFromDisk)
{
    *file = nullptr;
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mSidecarPathResolver, kKXErrNoObject);
    // A path from the caller wins, and the resolver is asked only when it is empty. A photo
    // without a sidecar gives kKXNoError and a null file, so callers must test the pointer as well
    // as the status.
    KXQtPath sidecar = path;
    if (sidecar.isEmpty()) {
        bool flag = false;
        KX_TRY(mSidecarPathResolver->sidecarPathForPhoto(guid, sidecar, flag));
    }
    if (sidecar.isEmpty())
        return kKXNoError;
    KX_TRY(getSettingsFile(sidecar, file, readFromDisk));
    return kKXNoError;
}

// Searches the cached sidecars one by one for the photo, without asking the resolver, so it also
// finds a photo under a path that the resolver no longer gives. A photo in no cached sidecar gives
// kKXNoError, an empty path and a null file.
int KXNDModel::findCachedSettingsFileForPhoto(const QString& guid, KXQtPath& path, KXNDSettingsFile** file,
                                              bool readAgain)
{
    path.clear();
    *file = nullptr;
    KXSharedPtrCpp<KXNDSettingsFile> found;
    {
        const QReadLocker lock(&mSettingsFilesLock);
        for (const auto& [key, cached] : mSettingsFiles) {
            if (cached->photoKeys().contains(guid)) {
                found = cached;
                path = key;
                break;
            }
        }
    }
    if (!found)
        return kKXNoError;
    // The file read again replaces only the local pointer. The cache keeps the entry it had, so
    // the caller gets the state on disk without changing what others see.
    if (readAgain)
        KX_TRY(mSidecarTools->readSidecar(path, found.out()));
    *file = KXRetain(found.get()).detach();
    KX_TRY(addCatalogPhotosToSettingsFile(path, found.get()));
    return kKXNoError;
}

// The locked part is a function of its own because KX_TRY leaves a function early: whatever
// addCatalogPhotosNoLock() returns, control comes back here and the file is unlocked.
int KXNDModel::addCatalogPhotosToSettingsFile(const KXQtPath& path, KXNDSettingsFile* file)
{
    KX_REQUIRE(file, kKXErrBadParam);
    if (!mPhotoMetadataTools)
        return kKXNoError;
    QList<QString> guids;
    KX_TRY(mPhotoMetadataTools->getPhotosForPath(path, guids));
    // The store's lock comes before a file's own lock; the look-ups below run under this one hold.
    const StoreReadHold store(this);
    file->lock();
    const int walked = addCatalogPhotosNoLock(file, guids);
    file->unlock();
    return walked;
}

int KXNDModel::addCatalogPhotosNoLock(KXNDSettingsFile* file, const QList<QString>& guids)
{
    for (const QString& guid : guids) {
        // A photo that the file already has is left untouched, so what was read from the sidecar
        // takes precedence over the catalog. This also makes repeated calls harmless.
        if (file->photoSettingsNoLock(guid))
            continue;
        const auto photo = KXMakeShared<KXNDPhotoSettings>();
        photo->setGuid(guid);
        QString name;
        ExploreItemType type = kExploreItemTypeUnknown;
        QString original;
        KX_TRY(mPhotoMetadataTools->getPhotoInfo(guid, name, type, original));
        photo->setName(name);
        photo->setType(type);
        photo->setOriginal(original);
        KXSharedPtrCpp<KXNDPhotoData> data;
        KX_TRY(mPhotoMetadataTools->getPhotoDataCopy(guid, data.out()));
        if (data) {
            photo->layerCount = data->layerCount;
            photo->setGuidLocked(data->guidLocked);
            photo->setBlurhash(data->blurhash);
            // An index of -1 stands for no group and isn't copied, which leaves the new record's
            // own default in place.
            if (data->cullGroupIndex != -1)
                photo->cullGroupIndex = data->cullGroupIndex;
            photo->setFaces(data->faces());
            photo->setFaceScanTimestamp(data->faceScanTimestamp);
            photo->mlClassification().copyFrom(data->classification);
            if (data->metadata())
                photo->setMetadata(data->metadata());
        }
        QList<std::string> types;
        KX_TRY(getSettingTypesForPhoto(guid, types, true));
        for (const std::string& settingType : types) {
            KXSharedPtrCpp<KXNDPresetWrapper> record;
            // A copy, because getSettingForPhoto() takes the guid by non-const reference and could
            // change it, while the loop still needs the original as the key.
            QString photoGuid = guid;
            KX_TRY(getSettingForPhoto(photoGuid, settingType, true, record.out()));
            if (record) {
                // Both entries are needed: the file stores the setting under its uuid, and the
                // photo maps the setting's type to that uuid.
                file->setSettingNoLock(record->uuid(), record.get());
                photo->setSettingFor(settingType, record->uuid());
            }
        }
        // Done last, so that a photo whose look-ups failed isn't in the file half filled, and a
        // later call tries it again. Photos finished earlier in the loop stay.
        file->setPhotoSettingsNoLock(guid, photo.get());
    }
    return kKXNoError;
}

// Moves the cache entry only; the file on disk and the stored metadata aren't touched here. A path
// that isn't cached is no error.
int KXNDModel::renameCachedSettingsFile(const KXQtPath& oldPath, const KXQtPath& newPath)
{
    const QWriteLocker lock(&mSettingsFilesLock);
    const auto found = mSettingsFiles.find(oldPath);
    if (found == mSettingsFiles.end())
        return kKXNoError;
    KXSharedPtrCpp<KXNDSettingsFile> file = found->second;
    mSettingsFiles.erase(found);
    // try_emplace() doesn't overwrite: if `newPath` is cached already, that entry stays and the
    // file from `oldPath` leaves the cache.
    mSettingsFiles.try_emplace(newPath, file);
    return kKXNoError;
}

// Forgets the sidecar whatever it holds, where pruneSidecar() spares one that still has photos.
// The cache lock ends with its block, before the store lock is taken, to keep the nesting order.
int KXNDModel::removeSidecar(const KXQtPath& path)
{
    {
        const QWriteLocker lock(&mSettingsFilesLock);
        mSettingsFiles.erase(path);
    }
    const StoreReadHold lock(this);
    if (mStore)
        KX_TRY(mStore->deleteFileMetadata(path));
    return kKXNoError;
}

int KXNDModel::pruneSidecar(const KXQtPath& path)
{
    {
        const QWriteLocker lock(&mSettingsFilesLock);
        if (const auto found = mSettingsFiles.find(path); found != mSettingsFiles.end()) {
            // Photos in the cached file mean that the sidecar is still in use, so its stored
            // metadata stays too. A path that isn't cached counts as unused, and its metadata is
            // deleted.
            if (found->second && !found->second->photoKeys().isEmpty())
                return kKXNoError;
            mSettingsFiles.erase(found);
        }
    }
    const StoreReadHold lock(this);
    if (mStore)
        KX_TRY(mStore->deleteFileMetadata(path));
    return kKXNoError;
}

// Compares the file on disk with its recorded size and time. A difference is reported but not
// recorded here, so later checks report it again until the record is updated elsewhere.
int KXNDModel::isSidecarNewer(const KXQtPath& path, bool& newer, bool& created)
{
    newer = false;
    created = false;
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    // While a write of our own is queued or running, a difference on disk may come from that write
    // and must not be taken for a foreign change.
    if (isWritePending(path))
        return kKXNoError;
    KX_REQUIRE(mFileMetadataModel, kKXErrNotReady);
    KXSharedPtrCpp<KXNDFileMetadata> record;
    KX_TRY(mFileMetadataModel->metadataForPath(path, record.out(), created));
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    // Limits how often the disk is examined. With an interval of 2 and a last check at second 100,
    // a call at 101 returns at once (102 > 101) and one at 102 examines the file. A change made in
    // between is therefore reported a little later.
    if (record->lastChecked() + mSidecarCheckInterval > now)
        return kKXNoError;
    struct ::stat status {};
    const int examined = path.stat(status);
    record->setLastChecked(now);
    // A file that can't be examined is recorded as missing and isn't reported as newer. As the
    // recorded size is now 0, a file that comes back with, say, 500 bytes differs and is then
    // reported.
    if (examined != kKXNoError) {
        record->setExists(false);
        record->setSize(0);
        record->setTimestamp(QDateTime());
        logInfo(QStringLiteral("isSidecarNewer(%1) writeSidecarMetadata()").arg(path.path()));
        KX_TRY(mFileMetadataModel->writeSidecarMetadata(path, record.get()));
        return kKXNoError;
    }
    // The file's size as a 32-bit value, sign-extended, as the records have always compared it.
    if (uint64_t(int64_t(int32_t(status.st_size))) != record->size()) {
        newer = true;
    } else {
        const QDateTime recorded = record->timestamp();
        // Reached only when the sizes agree. The comparison is in whole seconds and strict, so a
        // file with the recorded time isn't newer; with a different size it would be newer
        // whatever its time.
        newer = int64_t(status.st_mtime) > recorded.toSecsSinceEpoch();
    }
    return kKXNoError;
}

int KXNDModel::isSidecarNewerForPhoto(const QString& guid, bool& newer, bool& created)
{
    newer = false;
    created = false;
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    if (!mSidecarTools || !mSidecarPathResolver)
        return kKXNoError;
    KXQtPath path;
    bool flag = false;
    const int resolved = mSidecarPathResolver->sidecarPathForPhoto(guid, path, flag);
    // Having no sidecar is an ordinary answer that callers can tell apart by its code, so it is
    // returned as it is, ahead of the KX_TRY below.
    if (resolved == kKXErrNoSidecar)
        return resolved;
    if (path.isEmpty())
        return resolved;
    KX_TRY(resolved);
    KX_TRY(isSidecarNewer(path, newer, created));
    return kKXNoError;
}

// Without a store the result is kKXNoError and a null iterator, so callers must test the pointer
// before they walk it. The other look-ups that return an object do the same, except
// searchPresets().
int KXNDModel::categoriesByTypeCopy(const QString& type, IKXNDServiceCategoryIterator** categories)
{
    *categories = nullptr;
    KX_REQUIRE(!type.isEmpty(), kKXErrBadParam);
    const StoreReadHold lock(this);
    if (!mStore)
        return kKXNoError;
    KX_TRY(mStore->categoriesByTypeCopy(type, categories));
    return kKXNoError;
}

int KXNDModel::categoriesByUsageCopy(KXNDUsage usage, const std::string& pluginID,
                                     IKXNDServiceCategoryIterator** categories)
{
    *categories = nullptr;
    const StoreReadHold lock(this);
    if (!mStore)
        return kKXNoError;
    KX_TRY(mStore->categoriesByUsageCopy(usage, pluginID, categories));
    return kKXNoError;
}

// `exists` isn't written when there is no store, so the caller must give it a value beforehand;
// presetExists() sets its own to false first.
int KXNDModel::categoryPreviewExists(const std::string& uuid, bool& exists)
{
    const StoreReadHold lock(this);
    return mStore ? mStore->categoryPreviewExists(uuid, exists) : kKXNoError;
}

int KXNDModel::deleteAllSidecarMetadata()
{
    const StoreReadHold lock(this);
    if (!mStore)
        return kKXNoError;
    // Also after a purge that failed on some records: the records in memory are read again from the store.
    const int status = mStore->deleteAllSidecarMetadata();
    if (mFileMetadataModel)
        mFileMetadataModel->clearMetadataCache();
    return status == kKXNoError ? status : KX_LOGGED(status);
}

int KXNDModel::deleteCategory(KXNDPresetCategory* category)
{
    KX_REQUIRE(category, kKXErrBadParam);
    const StoreReadHold lock(this);
    if (!mStore)
        return kKXNoError;
    // The category goes before its preview: if deleting it fails, it still has its picture. If
    // only the preview fails, the error is returned though the category is already gone.
    KX_TRY(mStore->deleteCategory(category));
    KX_TRY(mStore->deleteCategoryPreview(category->uuid()));
    return kKXNoError;
}

int KXNDModel::getCategoryByNameCopy(const QString& type, const QString& name, KXNDPresetCategory** category,
                                     KXNDUsage usage, const std::string& pluginID)
{
    *category = nullptr;
    KX_REQUIRE(!type.isEmpty() && !name.isEmpty(), kKXErrBadParam);
    const StoreReadHold lock(this);
    if (!mStore)
        return kKXNoError;
    KX_TRY(mStore->getCategoryByNameCopy(type, name, category, usage, pluginID));
    return kKXNoError;
}

int KXNDModel::getCategoryByUUIDCopy(const std::string& uuid, KXNDPresetCategory** category)
{
    *category = nullptr;
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    const StoreReadHold lock(this);
    if (!mStore)
        return kKXNoError;
    KX_TRY(mStore->getCategoryByUUIDCopy(uuid, category));
    return kKXNoError;
}

int KXNDModel::getCategoryCopy(KXNDUsage usage, const QString& type, const std::string& pluginID,
                               KXNDPresetCategory** category)
{
    *category = nullptr;
    KX_REQUIRE(!type.isEmpty() && !pluginID.empty(), kKXErrBadParam);
    const StoreReadHold lock(this);
    if (!mStore)
        return kKXNoError;
    KX_TRY(mStore->getCategoryCopy(usage, type, pluginID, category));
    return kKXNoError;
}

// `unique` keeps the caller's value when there is no store, so it needs one before the call.
int KXNDModel::isNameUnique(const QString& name, KXNDUsage usage, bool& unique)
{
    KX_REQUIRE(!name.isEmpty(), kKXErrBadParam);
    const StoreReadHold lock(this);
    if (!mStore)
        return kKXNoError;
    KX_TRY(mStore->isNameUnique(name, usage, unique));
    return kKXNoError;
}

int KXNDModel::presetExists(const std::string& uuid, bool& exists)
{
    exists = false;
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    const StoreReadHold lock(this);
    if (!mStore)
        return kKXNoError;
    KX_TRY(mStore->presetExists(uuid, exists));
    return kKXNoError;
}

int KXNDModel::presetsByCategoryCopy(KXNDPresetCategory* category, IKXNDServicePresetIterator** presets)
{
    *presets = nullptr;
    KX_REQUIRE(category, kKXErrBadParam);
    const StoreReadHold lock(this);
    if (!mStore)
        return kKXNoError;
    KX_TRY(mStore->presetsByCategoryCopy(category, presets));
    return kKXNoError;
}

int KXNDModel::readCategoryPreview(const std::string& uuid, QImage& image)
{
    const StoreReadHold lock(this);
    return mStore ? mStore->readCategoryPreview(uuid, image) : kKXNoError;
}

int KXNDModel::saveCategory(KXNDPresetCategory* category)
{
    KX_REQUIRE(category, kKXErrBadParam);
    // The time is set on the caller's own object, in UTC, and stays changed even if there is no
    // store or the save fails.
    category->setModified(QDateTime::currentDateTimeUtc());
    const StoreReadHold lock(this);
    if (!mStore)
        return kKXNoError;
    KX_TRY(mStore->saveCategory(category));
    return kKXNoError;
}

int KXNDModel::saveCategoryPreview(const std::string& uuid, const QImage& image)
{
    const StoreReadHold lock(this);
    return mStore ? mStore->saveCategoryPreview(uuid, image) : kKXNoError;
}

int KXNDModel::searchPresets(const KXNDSearchParams& params, IKXNDServicePresetIterator** presets,
                             __KXProgress* progress)
{
    *presets = nullptr;
    const StoreReadHold lock(this);
    // A missing store is an error here, unlike in the other look-ups, so the caller can tell a
    // search that couldn't run from one that found nothing.
    KX_REQUIRE(mStore, kKXErrNotReady);
    KX_TRY(mStore->searchPresets(params, presets, progress));
    return kKXNoError;
}
