/*
 * Answers lookups on the open catalog: items by key or guid, their existence, type and locality,
 * and facts taken from an item, such as its dimensions. The key and guid reads clear their out
 * parameter, then go through `readOpenModel`, which guards the call and lends out the catalog's
 * model; `readAs` and `castRead` narrow the result to the class asked for. The type predicates
 * build on `readCopy`, which also runs `updateMetadata`, a step the typed reads leave out. A raw
 * item from `readCopy` carries a reference that the caller must adopt or release.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbumModel.h"
#include "Common/KXServices/ExploreService/Service/IExplorePreviewBridge.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceLog.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceSession.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Platform/Core/KXGeometry.h"

#include <QElapsedTimer>

namespace {

using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;

/// What each read opens with: the service held shared for the call, the argument checked, and an open catalog,
/// whose absence answers `noModel`. Then `read` runs on the catalog's model, and its failure is logged here.
template <class Read>
int readOpenModel(const KXExploreService* service, bool argumentValid, int noModel, Read&& read)
{
    // The lock lives until `read` has returned, so the model reference passed to it is used under
    // the lock only. Callers can capture by reference because `read` runs before this function
    // returns.
    const KXExploreService::SharedLock lock(service);
    // The argument is judged before the catalog: an invalid key with no catalog open answers
    // `kKXErrBadParam`, not `noModel`.
    KX_REQUIRE(argumentValid, kKXErrBadParam);
    KX_REQUIRE(service->model(), noModel);
    KX_TRY(read(*service->model()));
    return kKXNoError;
}

/// Hands the read item over as `Item`. On a mismatch the read reference goes and the answer is
/// `kKXErrWrongItemType`, which the caller logs.
template <class Item>
int castRead(KXExploreBaseItem* read, Item*& out)
{
    // Takes over the reference that came with `read`, so an early return releases it; `detach`
    // below gives it up again once `out` carries it to the caller.
    auto item = ItemPtr::adopt(read);
    out = dynamic_cast<Item*>(item.get());
    // A null `read` is no mismatch: `out` is null too and the answer is `kKXNoError`. Success
    // therefore does not mean that an item was found, and callers must test the pointer.
    if (item && !out)
        return kKXErrWrongItemType;
    (void)item.detach();
    return kKXNoError;
}

/// Reads through the model with the caller's arguments, ahead of the cast to the class asked for.
template <class Item, class Read>
int readAs(Item*& out, Read&& read)
{
    // Cleared before the read, so a failed read or a mismatch leaves null behind and not the
    // caller's old pointer.
    out = nullptr;
    KXExploreBaseItem* raw = nullptr;
    if (const int status = read(raw); status != kKXNoError)
        return status;
    return castRead(raw, out);
}

// A version counts as a photo here, so tests built on this accept both types. Code that needs to
// tell them apart has to compare the type itself, as `isVersion` does.
bool isPhotoType(int type)
{
    return type == kExploreItemTypePhoto || type == kExploreItemTypeVersion;
}

} // namespace

int KXExploreService::readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item,
                               KXExploreServiceSession* session)
{
    // Cleared ahead of the checks in `readOpenModel`, so a rejected key or a closed catalog also
    // leaves null.
    item = nullptr;
    QElapsedTimer timer;
    timer.start();
    KX_TRY(readOpenModel(this, key.isValid(), kKXErrNoCatalogModel, [&](KXExploreModel& model) -> int {
        KX_TRY(model.readCopy(key, flags, item, session));
        // A key without an item is a success with a null `item`, and there is then no metadata to
        // update. If `updateMetadata` fails, the error comes back with `item` already set, so an
        // item and a failure can arrive together.
        return item ? updateMetadata(item, flags) : kKXNoError;
    }));
    // Only successful reads are timed in the log, since a failure has already returned above.
    if (KXExploreServiceLog::enabled(4))
        KXExploreServiceLog::write(4, QStringLiteral("KXExploreService[INFO]::readCopy() took %1 ms.\n")
                                          .arg(KXExploreServiceLog::elapsed(timer)));
    return kKXNoError;
}

// More lenient than the other typed key reads: an item that is neither photo nor version gives
// `kKXNoError` and a null `photo`, where `readFolderCopy` would answer `kKXErrWrongItemType` for a
// wrong class.
int KXExploreService::readPhotoCopy(const KXExploreKey& key, KXExplorePhoto*& photo, KXExploreServiceSession* session)
{
    photo = nullptr;
    return readOpenModel(this, key.isValid(), kKXErrNoCatalogModel, [&](KXExploreModel& model) -> int {
        KXExploreBaseItem* raw = nullptr;
        KX_TRY(model.readCopy(key, kExploreReadDefault, raw, session));
        auto item = ItemPtr::adopt(raw);
        // Leaving here lets `item` release the reference to the unwanted object.
        if (!item || !isPhotoType(item->type()))
            return kKXNoError;
        // `detach` passes the reference on to `castRead`, which adopts it afresh; passing `get()`
        // would have two owners release the same reference.
        return castRead(item.detach(), photo);
    });
}

int KXExploreService::readFolderCopy(const KXExploreKey& key, KXExploreFolder*& folder,
                                     KXExploreServiceSession* session)
{
    folder = nullptr;
    return readOpenModel(this, key.isValid(), kKXErrNoCatalogModel, [&](KXExploreModel& model) {
        return readAs(folder,
                      [&](KXExploreBaseItem*& raw) { return model.readCopy(key, kExploreReadDefault, raw, session); });
    });
}

// Goes to the model directly, so `flags` steer the model's read but no `updateMetadata` follows,
// unlike `readCopy` with the same key and flags.
int KXExploreService::readAlbumCopy(const KXExploreKey& key, int flags, KXExploreAlbum*& album,
                                    KXExploreServiceSession* session)
{
    album = nullptr;
    return readOpenModel(this, key.isValid(), kKXErrNoCatalogModel, [&](KXExploreModel& model) {
        return readAs(album, [&](KXExploreBaseItem*& raw) { return model.readCopy(key, flags, raw, session); });
    });
}

int KXExploreService::readSmartAlbumCopy(const KXExploreKey& key, int flags, KXExploreSmartAlbum2*& album,
                                         KXExploreServiceSession* session)
{
    album = nullptr;
    return readOpenModel(this, key.isValid(), kKXErrNoCatalogModel, [&](KXExploreModel& model) {
        return readAs(album, [&](KXExploreBaseItem*& raw) { return model.readCopy(key, flags, raw, session); });
    });
}

// The cast accepts nothing but a `KXExploreVersion`: a plain photo under the key answers
// `kKXErrWrongItemType`, though `readPhotoCopy` would hand it over.
int KXExploreService::readVersionCopy(const KXExploreKey& key, KXExploreVersion*& version,
                                      KXExploreServiceSession* session)
{
    version = nullptr;
    return readOpenModel(this, key.isValid(), kKXErrNoCatalogModel, [&](KXExploreModel& model) {
        return readAs(version,
                      [&](KXExploreBaseItem*& raw) { return model.readCopy(key, kExploreReadDefault, raw, session); });
    });
}

/// Answers `kKXErrWrongItemType` without a catalog, as the callers of the guid reads expect.
int KXExploreService::readCopy(const QString& guid, int flags, KXExploreBaseItem*& item,
                               KXExploreServiceSession* session, bool indexOnly)
{
    item = nullptr;
    return readOpenModel(this, !guid.isEmpty(), kKXErrWrongItemType, [&](KXExploreModel& model) -> int {
        KX_TRY(model.readCopy(guid, flags, item, session, indexOnly));
        return item ? updateMetadata(item, flags) : kKXNoError;
    });
}

// The model has its own guid reads for photos, folders, albums and versions, so these overloads
// need no cast here; the null passed last stands in the place of a session.
int KXExploreService::readPhotoCopy(const QString& guid, bool allowCloud, KXExplorePhoto*& photo)
{
    photo = nullptr;
    return readOpenModel(this, !guid.isEmpty(), kKXErrNoCatalogModel,
                         [&](KXExploreModel& model) { return model.readPhotoCopy(guid, allowCloud, photo, nullptr); });
}

int KXExploreService::readFolderCopy(const QString& guid, int flags, KXExploreFolder*& folder)
{
    folder = nullptr;
    return readOpenModel(this, !guid.isEmpty(), kKXErrNoCatalogModel,
                         [&](KXExploreModel& model) { return model.readFolderCopy(guid, flags, folder, nullptr); });
}

int KXExploreService::readAlbumCopy(const QString& guid, int flags, KXExploreAlbum*& album)
{
    album = nullptr;
    return readOpenModel(this, !guid.isEmpty(), kKXErrNoCatalogModel,
                         [&](KXExploreModel& model) { return model.readAlbumCopy(guid, flags, album, nullptr); });
}

int KXExploreService::readSmartAlbumCopy(const QString& guid, int flags, KXExploreSmartAlbum2*& album)
{
    album = nullptr;
    return readOpenModel(this, !guid.isEmpty(), kKXErrNoCatalogModel, [&](KXExploreModel& model) {
        // Smart albums go through the general guid read and the cast instead, with the model's
        // last argument, `indexOnly` in this class's own guid read, set to true.
        return readAs(album, [&](KXExploreBaseItem*& raw) { return model.readCopy(guid, flags, raw, nullptr, true); });
    });
}

int KXExploreService::readVersionCopy(const QString& guid, KXExploreVersion*& version)
{
    version = nullptr;
    return readOpenModel(this, !guid.isEmpty(), kKXErrNoCatalogModel,
                         [&](KXExploreModel& model) { return model.readVersionCopy(guid, version, nullptr); });
}

// Reads the keys in order and leaves out those without an item, so `items` can be shorter than
// `keys` and positions need not match. With keys A, B, C and no item for B, the list is A, C. The
// first failure ends the loop, and items read before it stay in the list with their references,
// for the caller to release.
int KXExploreService::readCopy(const std::vector<KXExploreKey>& keys, int flags, QList<KXExploreBaseItem*>& items,
                               KXExploreServiceSession* session)
{
    items.clear();
    // Held across the whole loop, while `readCopy` takes the same lock again for each key. The
    // lock must therefore let a thread that already holds it shared take it shared once more.
    const SharedLock lock(this);
    for (const KXExploreKey& key : keys) {
        KXExploreBaseItem* item = nullptr;
        KX_TRY(readCopy(key, flags, item, session));
        if (item)
            items.append(item);
    }
    return kKXNoError;
}

int KXExploreService::exists(const KXExploreKey& key, bool& exists)
{
    exists = false;
    return readOpenModel(this, key.isValid(), kKXErrNoCatalogModel,
                         [&](KXExploreModel& model) { return model.exists(key, exists); });
}

int KXExploreService::exists(const QString& guid, ExploreItemType type, bool& exists)
{
    exists = false;
    return readOpenModel(this, !guid.isEmpty(), kKXErrNoCatalogModel,
                         [&](KXExploreModel& model) { return model.exists(guid, type, exists); });
}

int KXExploreService::typeFromKey(const KXExploreKey& key, ExploreItemType& type, KXExploreServiceSession* session)
{
    type = kExploreItemTypeUnknown;
    const SharedLock lock(this);
    // The catalog is checked before the key, the reverse of `readOpenModel`: an invalid key with
    // no catalog open answers `kKXErrNoCatalogModel` here.
    KX_REQUIRE(model(), kKXErrNoCatalogModel);
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    KX_TRY(model()->typeFromKey(key, type, session));
    return kKXNoError;
}

int KXExploreService::isLocal(const KXExploreKey& key, bool& local)
{
    local = false;
    return readOpenModel(this, key.isValid(), kKXErrNoCatalogModel, [&](KXExploreModel& model) {
        // A key that is not from the cloud names an item of this catalog, so being local is simply
        // existing in the model.
        if (key.origin() != KXExploreKey::kOriginCloudConnect)
            return model.exists(key, local);
        // The value of a cloud key is looked up as a guid, with the type left unknown because the
        // key alone does not tell it.
        return model.exists(QString::fromStdString(key.value()), kExploreItemTypeUnknown, local);
    });
}

/// Answers `kKXErrWrongItemType` without a catalog, as the guid reads do.
int KXExploreService::isLocal(const QString& guid, bool& local)
{
    local = false;
    return readOpenModel(this, !guid.isEmpty(), kKXErrWrongItemType,
                         [&](KXExploreModel& model) { return model.isLocal(guid, local); });
}

namespace {

/// The type of the key's item; unknown for an absent item and after any failure, which `log` says whether to log.
template <class Read>
ExploreItemType typeOfRead(Read&& read, bool log)
{
    KXExploreBaseItem* raw = nullptr;
    const int status = read(raw);
    // Adopted before the status is looked at, because `readCopy` can set the item and still fail
    // in `updateMetadata`; the reference is released on both paths.
    const auto item = ItemPtr::adopt(raw);
    if (status != kKXNoError) {
        if (log)
            KX_LOGGED(status);
        return kExploreItemTypeUnknown;
    }
    return item ? item->type() : kExploreItemTypeUnknown;
}

ExploreItemType typeOfKey(KXExploreService& service, const KXExploreKey& key, int flags, bool log)
{
    return typeOfRead([&](KXExploreBaseItem*& raw) { return service.readCopy(key, flags, raw); }, log);
}

} // namespace

// This and the next four predicates answer false both for another type and for a failed read, and
// pass `log` as false. A caller that must tell the two apart needs `readCopy` or `typeFromKey`.
bool KXExploreService::isAlbum(const KXExploreKey& key)
{
    return typeOfKey(*this, key, kExploreReadDefault, false) == kExploreItemTypeAlbum;
}

bool KXExploreService::isFolder(const KXExploreKey& key)
{
    return typeOfKey(*this, key, kExploreReadDefault, false) == kExploreItemTypeFolder;
}

bool KXExploreService::isVersion(const KXExploreKey& key)
{
    return typeOfKey(*this, key, kExploreReadDefault, false) == kExploreItemTypeVersion;
}

bool KXExploreService::isSmartAlbum(const KXExploreKey& key)
{
    return typeOfKey(*this, key, kExploreReadDefault, false) == kExploreItemTypeSmartAlbum2;
}

bool KXExploreService::isSmartAlbum(const QString& guid)
{
    return typeOfRead([&](KXExploreBaseItem*& raw) { return readCopy(guid, kExploreReadDefault, raw); }, false)
        == kExploreItemTypeSmartAlbum2;
}

// True for versions as well as photos. A failed read is logged here and gives the unknown type,
// hence false.
bool KXExploreService::isPhotoAnalog(const KXExploreKey& key)
{
    return isPhotoAnalog(typeOfKey(*this, key, kExploreReadDefault, true));
}

bool KXExploreService::isPhotoAnalog(const KXExploreBaseItem* item)
{
    return item && isPhotoAnalog(item->type());
}

bool KXExploreService::isPhotoAnalog(int type)
{
    return isPhotoType(type);
}

bool KXExploreService::isVideoAnalog(const KXExploreKey& key)
{
    // Reads with `kExploreReadNoServer`, where the other key predicates use the default flags.
    return isVideoAnalog(typeOfKey(*this, key, kExploreReadNoServer, true));
}

bool KXExploreService::isVideoAnalog(const KXExploreBaseItem* item)
{
    return item && isVideoAnalog(item->type());
}

bool KXExploreService::isVideoAnalog(int type)
{
    return type == kExploreItemTypeVideo;
}

// Decided from the key's origin alone, so it needs neither the lock nor an open catalog, and does
// not show that the item exists.
KXExploreClient KXExploreService::clientFromKey(const KXExploreKey& key)
{
    return key.origin() == KXExploreKey::kOriginCloudConnect ? kExploreClientCloud : kExploreClientLocal;
}

// Returns the interface of the same object without taking a reference, so it must not be used
// after the caller has let go of `item`. Null comes back for a null item, for types other than
// photo, version and video, and for an item whose class does not match its type.
IExploreItemAddable* KXExploreService::getAddable(KXExploreBaseItem* item)
{
    if (!item)
        return nullptr;
    if (isPhotoType(item->type())) {
        auto* photo = dynamic_cast<KXExplorePhoto*>(item);
        return photo ? static_cast<IExploreItemAddable*>(photo) : nullptr;
    }
    if (item->type() == kExploreItemTypeVideo) {
        auto* video = dynamic_cast<KXExploreVideo*>(item);
        return video ? static_cast<IExploreItemAddable*>(video) : nullptr;
    }
    return nullptr;
}

int KXExploreService::getPhotoDimensions(const KXExploreKey& key, _KXSize& size)
{
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(readCopy(key, kExploreReadCompleteMetadata, raw));
    const auto item = ItemPtr::adopt(raw);
    auto* photo = dynamic_cast<KXExplorePhoto*>(item.get());
    // A missing item ends here too: `readCopy` succeeds with null, the cast of null gives null,
    // and the answer is `kKXErrBadParam`, the same as for a folder or a video. `size` is written
    // on success only.
    KX_REQUIRE(photo, kKXErrBadParam);
    // The copy of the record takes the photo's lock itself.
    const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(photo->metadataCopy());
    KX_REQUIRE(metadata, kKXErrNoObject);
    size = metadata->dimensions();
    return kKXNoError;
}

int KXExploreService::getPreview(const KXExploreKey& key, bool flag, __KXImage*& image)
{
    image = nullptr;
    IExplorePreviewBridge* bridge = getPreviewBridgeCopy();
    if (!bridge)
        return kKXErrNotReady;
    // The status is kept in a variable so that the bridge copy is released whether or not the
    // preview was made.
    const int status = bridge->getPreview(key, flag, image);
    releasePreviewBridgeCopy(bridge);
    return status;
}

// An absent item, or one without metadata, is a success with `data` null. Callers have to test
// `data` and not the status alone.
int KXExploreService::createLensCorrectionData(const KXExploreKey& key, void*& data)
{
    data = nullptr;
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(readCopy(key, kExploreReadDefault, raw));
    const auto item = ItemPtr::adopt(raw);
    if (!item)
        return kKXNoError;
    const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(item->metadataCopy());
    if (!metadata)
        return kKXNoError;
    KX_TRY(metadata->createLensCorrectionData(data));
    return kKXNoError;
}

int KXExploreService::getDatabaseGuid(QString& guid)
{
    guid.clear();
    const SharedLock lock(this);
    KX_REQUIRE(model(), kKXErrNoCatalogModel);
    KX_TRY(model()->getDatabaseGuid(guid));
    return kKXNoError;
}

// Asks the smart album model and makes no check for an open catalog. Having no status to return,
// it logs a missing model as `kKXErrMemory` and answers null.
KXExploreSmartAlbum2* KXExploreService::getSmartAlbumByGuidCopy(const QString& guid)
{
    const SharedLock lock(this);
    KXExploreSmartAlbumModel* albums = smartAlbumModel();
    if (!albums) {
        KX_LOGGED(kKXErrMemory);
        return nullptr;
    }
    return albums->getSmartAlbumByGuidCopy(guid);
}

KXExploreSmartAlbum2* KXExploreService::getSmartAlbumByNameCopy(const QString& name)
{
    const SharedLock lock(this);
    KXExploreSmartAlbumModel* albums = smartAlbumModel();
    if (!albums) {
        KX_LOGGED(kKXErrMemory);
        return nullptr;
    }
    return albums->getSmartAlbumByNameCopy(name);
}

// The list variant can report the missing smart album model to the caller, so it returns
// `kKXErrMemory` and leaves `albums` empty.
int KXExploreService::getSmartAlbumsCopy(QList<KXExploreSmartAlbum2*>& albums)
{
    albums.clear();
    const SharedLock lock(this);
    KXExploreSmartAlbumModel* model = smartAlbumModel();
    KX_REQUIRE(model, kKXErrMemory);
    KX_TRY(model->getSmartAlbumsCopy(albums));
    return kKXNoError;
}
