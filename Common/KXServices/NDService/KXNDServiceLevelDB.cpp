/*
 * Stores presets, categories, previews, photo links and sidecar metadata as entries of one LevelDB
 * database, and reads them back by exact key. open() puts the database handle in mDB, and the
 * operations on entries refuse to run without it, so after a failed open or a close() they return
 * errors until open() or reopen() succeeds. On reads, a missing entry counts as success with
 * nothing found, so callers must look at the result as well as the code. A preset's settings and
 * metadata go into one WriteBatch, which LevelDB applies as a whole or not at all.
 */
#include "Common/KXServices/NDService/KXNDServiceLevelDB.h"

#include "Common/KXServices/NDService/KXNDFileMetadata.h"
#include "Common/KXServices/NDService/KXNDPresetIterators.h"
#include "Common/KXServices/NDService/KXNDServiceErrors.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QBuffer>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace {

// With `sync` set, LevelDB waits until the write has reached the disk. Without it, a crash of the
// machine can lose the last writes, though a crash of the process alone does not.
leveldb::WriteOptions writeOptions(bool sync)
{
    leveldb::WriteOptions options;
    options.sync = sync;
    return options;
}

// Folds every LevelDB failure into kKXErrRecord. A missing key is not ok() either, so a reader for
// which absence is normal must test IsNotFound() before it calls this.
int statusCode(const leveldb::Status& status)
{
    return status.ok() ? kKXNoError : kKXErrRecord;
}

} // namespace

// Both are defined here because the header only forward-declares leveldb::DB, and the unique_ptr
// in mDB needs the full type to delete it.
KXNDServiceLevelDB::KXNDServiceLevelDB() = default;
KXNDServiceLevelDB::~KXNDServiceLevelDB() = default;

int KXNDServiceLevelDB::open(const KXQtPath& folder)
{
    // Another handle of this store would only fail on LevelDB's lock.
    mDB.reset();
    leveldb::Options options;
    options.create_if_missing = true;
    options.paranoid_checks = true;
    leveldb::DB* opened = nullptr;
    const leveldb::Status status
        = leveldb::DB::Open(options, KXQtStringUtils::createUnicodeStdString(folder.path()), &opened);
    // Takes ownership before the status is looked at, so that each return path frees the handle.
    std::unique_ptr<leveldb::DB> database(opened);
    if (!status.ok() || !database) {
        KXLog("leveldb::DB::Open() error: %d\n", errno);
        KXLogUTF8("KXExploreLevelDB::open(%s): %s", qUtf8Printable(folder.path()), status.ToString().c_str());
        // Locked is not damaged: the caller must not take it for a store to restore.
        return KX_LOGGED(kKXErrDatabase);
    }
    // mPath changes only together with a successful open. After a failure mDB is empty, while
    // mPath still names the last store that did open.
    mDB = std::move(database);
    mPath = folder;
    return kKXNoError;
}

int KXNDServiceLevelDB::reopen()
{
    // Uses the folder of the last successful open, which close() leaves in place, so a closed
    // store can be brought back without naming it again.
    return open(mPath);
}

int KXNDServiceLevelDB::close()
{
    mDB.reset();
    return kKXNoError;
}

// Tests a store by opening it, and closes it again on return. LevelDB lets only one handle hold a
// store at a time, so this also fails for a folder that is already open, and an error alone does
// not prove damage. `valid` is written only on success.
int KXNDServiceLevelDB::verify(const KXQtPath& folder, bool& valid)
{
    leveldb::Options options;
    options.create_if_missing = false;
    options.paranoid_checks = true;
    leveldb::DB* database = nullptr;
    const leveldb::Status status
        = leveldb::DB::Open(options, KXQtStringUtils::createUnicodeStdString(folder.path()), &database);
    const std::unique_ptr<leveldb::DB> held(database);
    if (!status.ok() || !database)
        return KX_LOGGED(kKXErrDatabase);
    valid = true;
    return kKXNoError;
}

// Adds a preset's two entries to the caller's batch and writes nothing to the store itself. Both
// forms are built before the first Put, so a record that can't be serialised leaves the batch as
// it was. For the uuid "ab12" the keys are "ab12" and "M_ab12".
int KXNDServiceLevelDB::putRecord(leveldb::WriteBatch& batch, KXNDPresetWrapper* record)
{
    std::string settings;
    KX_TRY(record->makeRawSettings(settings));
    std::string metadata;
    KX_TRY(record->makeRawMetadata(false, metadata));
    batch.Put(record->uuid(), settings);
    batch.Put(metadataKey(record->uuid()), metadata);
    return kKXNoError;
}

// The keys come from record->uuid(). The `uuid` argument is only checked for being non-empty, so
// the record must already carry its id.
int KXNDServiceLevelDB::savePreset(const std::string& uuid, KXNDPresetWrapper* record)
{
    KX_REQUIRE(mDB, kKXErrFailed);
    KX_REQUIRE(!uuid.empty() && record, kKXErrBadParam);
    leveldb::WriteBatch batch;
    KX_TRY(putRecord(batch, record));
    for (const std::string& category : record->categories())
        KX_TRY(addCategoryMembership(record->uuid(), category));
    for (const std::string& category : record->deletedCategoryMemberships())
        KX_TRY(removeCategoryMembership(record->uuid(), category));
    KX_TRY(statusCode(mDB->Write(writeOptions(false), &batch)));
    return kKXNoError;
}

int KXNDServiceLevelDB::addCategoryMembership(const std::string& record, const std::string& category)
{
    KX_REQUIRE(mDB, kKXErrNotReady);
    KX_REQUIRE(!record.empty() && !category.empty(), kKXErrBadParam);
    // The key alone carries the membership, so the value stays empty. With the category first, as
    // in "cat7#ab12", the records of one category lie next to each other and a prefix scan can
    // find them.
    KX_TRY(statusCode(mDB->Put(writeOptions(false), membershipKey(category, record), leveldb::Slice())));
    return kKXNoError;
}

int KXNDServiceLevelDB::removeCategoryMembership(const std::string& record, const std::string& category)
{
    KX_REQUIRE(mDB, kKXErrNotReady);
    KX_REQUIRE(!record.empty() && !category.empty(), kKXErrBadParam);
    // LevelDB treats the deletion of an absent key as success, so removing a membership that was
    // never stored is no error.
    KX_TRY(statusCode(mDB->Delete(writeOptions(false), membershipKey(category, record))));
    return kKXNoError;
}

// Builds a new object from the settings entry and, if there is one, the metadata entry. No
// settings entry means no preset: the result is kKXNoError with a null *record, which
// presetsByCategoryCopy() relies on. *record is set last, so an error never comes with an object.
int KXNDServiceLevelDB::getPresetCopy(const std::string& uuid, KXNDPresetWrapper** record)
{
    *record = nullptr;
    KX_REQUIRE(mDB, kKXErrFailed);
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    std::string value;
    leveldb::Status status = mDB->Get(leveldb::ReadOptions(), uuid, &value);
    if (status.IsNotFound())
        return kKXNoError;
    KX_TRY(statusCode(status));
    auto made = KXSharedPtrCpp<KXNDPresetWrapper>::adopt(new (std::nothrow) KXNDPresetWrapper);
    KX_REQUIRE(made, kKXErrMemory);
    made->setUUID(uuid);
    KX_TRY(made->readRawSettings(value));
    status = mDB->Get(leveldb::ReadOptions(), metadataKey(uuid), &value);
    if (!status.IsNotFound()) {
        KX_TRY(statusCode(status));
        KX_TRY(made->readRawMetadata(false, value));
    }
    // setSettingForPhoto() stores a record again only when it is marked as changed, so a fresh
    // copy has to start unmarked.
    made->setChanged(false);
    *record = made.detach();
    return kKXNoError;
}

// `uuid` serves only for the empty check: a key with a prefix such as "IMG_" is never empty, so
// testing the key would let an empty id through. The value is read only to learn whether the key
// is there.
int KXNDServiceLevelDB::uuidKeyExists(const std::string& uuid, const std::string& key, bool& exists)
{
    exists = false;
    KX_REQUIRE(mDB, kKXErrNotReady);
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    std::string value;
    const leveldb::Status status = mDB->Get(leveldb::ReadOptions(), key, &value);
    if (status.IsNotFound())
        return kKXNoError;
    KX_TRY(statusCode(status));
    exists = true;
    return kKXNoError;
}

int KXNDServiceLevelDB::presetExists(const std::string& uuid, bool& exists)
{
    return uuidKeyExists(uuid, uuid, exists);
}

int KXNDServiceLevelDB::deletePreset(const std::string& uuid, KXNDPresetWrapper* record)
{
    KX_REQUIRE(mDB, kKXErrFailed);
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    leveldb::WriteBatch batch;
    batch.Delete(uuid);
    // Without a record its categories are unknown and the membership keys stay behind.
    // presetsByCategoryCopy() passes over such entries.
    if (record) {
        for (const std::string& category : record->categories())
            batch.Delete(membershipKey(category, uuid));
        // savePreset() is what takes dropped memberships out of the store, so those of a record
        // not saved since may still be there.
        for (const std::string& category : record->deletedCategoryMemberships())
            batch.Delete(membershipKey(category, uuid));
    }
    KX_TRY(statusCode(mDB->Write(writeOptions(true), &batch)));
    return kKXNoError;
}

int KXNDServiceLevelDB::deleteRecord(const std::string& uuid)
{
    KX_REQUIRE(mDB, kKXErrFailed);
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    KX_TRY(statusCode(mDB->Delete(writeOptions(false), uuid)));
    return kKXNoError;
}

// Links a photo to its record for one setting type. A changed record goes into the same batch as
// the link, so the link can't reach the store without the data it points to. An unchanged record
// is taken to be stored already, and only the link is written.
int KXNDServiceLevelDB::setSettingForPhoto(const QString& photoKey, const std::string& type, KXNDPresetWrapper* record)
{
    KX_REQUIRE(mDB, kKXErrFailed);
    KX_REQUIRE(!photoKey.isEmpty() && record && record->isValid() && !record->uuid().empty(), kKXErrBadParam);
    leveldb::WriteBatch batch;
    if (record->changed()) {
        KX_TRY(putRecord(batch, record));
        record->setChanged(false);
    }
    batch.Put(photoKey.toStdString() + type, record->uuid());
    KX_TRY(statusCode(mDB->Write(writeOptions(true), &batch)));
    return kKXNoError;
}

// Writes the link alone and does not check that a record with this uuid exists, unlike
// setSettingForPhoto(), which can store the record along with it.
int KXNDServiceLevelDB::setSettingUuid(const QString& photoKey, const std::string& type, const std::string& uuid)
{
    KX_REQUIRE(mDB, kKXErrFailed);
    KX_REQUIRE(!photoKey.isEmpty() && !uuid.empty(), kKXErrBadParam);
    KX_TRY(statusCode(mDB->Put(writeOptions(false), photoKey.toStdString() + type, uuid)));
    return kKXNoError;
}

int KXNDServiceLevelDB::removeSettingForPhoto(const QString& photoKey, const std::string& type)
{
    KX_REQUIRE(mDB, kKXErrFailed);
    KX_REQUIRE(!photoKey.isEmpty(), kKXErrBadParam);
    KX_TRY(statusCode(mDB->Delete(writeOptions(false), photoKey.toStdString() + type)));
    return kKXNoError;
}

int KXNDServiceLevelDB::getSettingUuid(const std::string& photoKey, const std::string& type, std::string& uuid)
{
    KX_REQUIRE(mDB, kKXErrFailed);
    KX_REQUIRE(!photoKey.empty() && !type.empty(), kKXErrBadParam);
    const leveldb::Status status = mDB->Get(leveldb::ReadOptions(), photoKey + type, &uuid);
    if (status.IsNotFound()) {
        // Otherwise a uuid left in the caller's string from an earlier call would pass for a
        // result.
        uuid.clear();
        return kKXNoError;
    }
    KX_TRY(statusCode(status));
    return kKXNoError;
}

int KXNDServiceLevelDB::saveCategory(KXNDPresetCategory* category)
{
    KX_REQUIRE(mDB, kKXErrNotReady);
    KX_REQUIRE(category, kKXErrBadParam);
    std::string value;
    KX_TRY(category->makeRawData(value));
    KX_TRY(statusCode(mDB->Put(writeOptions(true), categoryKey(category->uuid()), value)));
    return kKXNoError;
}

// Works in three separate writes: the category entry, its memberships, its preview. A step that
// fails ends the call, and the deletions before it stand. The presets in the category are not
// touched.
int KXNDServiceLevelDB::deleteCategory(KXNDPresetCategory* category)
{
    KX_REQUIRE(mDB, kKXErrNotReady);
    KX_REQUIRE(category, kKXErrBadParam);
    KX_TRY(statusCode(mDB->Delete(writeOptions(false), categoryKey(category->uuid()))));
    // Only the category's own memberships: the key of a record whose uuid begins with this one's is not one of them.
    KX_TRY(deleteKeysWithPrefix(category->uuid() + "#"));
    KX_TRY(deleteCategoryPreview(category->uuid()));
    return kKXNoError;
}

int KXNDServiceLevelDB::deleteKeysWithPrefix(const std::string& prefix)
{
    KX_REQUIRE(mDB, kKXErrNotReady);
    // An empty prefix would match every key and empty the whole store.
    KX_REQUIRE(!prefix.empty(), kKXErrBadParam);
    leveldb::WriteBatch batch;
    int count = 0;
    KX_TRY(scan(prefix, [&](const std::string& key, const std::string&) {
        // This only queues the deletion; the batch is written once the scan is over.
        batch.Delete(key);
        ++count;
        return true;
    }));
    if (count > 0)
        KX_TRY(statusCode(mDB->Write(writeOptions(false), &batch)));
    return kKXNoError;
}

int KXNDServiceLevelDB::getCategoryByUUIDCopy(const std::string& uuid, KXNDPresetCategory** category)
{
    *category = nullptr;
    KX_REQUIRE(mDB, kKXErrNotReady);
    std::string value;
    const leveldb::Status status = mDB->Get(leveldb::ReadOptions(), categoryKey(uuid), &value);
    if (status.IsNotFound())
        return kKXNoError;
    KX_TRY(statusCode(status));
    KXNDPresetCategory* made = KXMakeShared<KXNDPresetCategory>().detach();
    *category = made;
    // *category is already set here, so when parsing fails the caller receives an object to
    // release along with the error.
    KX_TRY(made->readRawData(value));
    // Set after the read, so the id that was asked for prevails over whatever the stored bytes
    // supplied.
    made->setUUID(uuid);
    return kKXNoError;
}

int KXNDServiceLevelDB::saveCategoryPreview(const std::string& uuid, const QImage& image)
{
    KX_REQUIRE(mDB, kKXErrNotReady);
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    KX_TRY(statusCode(mDB->Put(writeOptions(false), imageKey(uuid), bytes.toStdString())));
    return kKXNoError;
}

// A missing preview is success and leaves `image` as it was passed in; categoryPreviewExists() can
// tell whether one is stored.
int KXNDServiceLevelDB::readCategoryPreview(const std::string& uuid, QImage& image)
{
    KX_REQUIRE(mDB, kKXErrNotReady);
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    std::string value;
    const leveldb::Status status = mDB->Get(leveldb::ReadOptions(), imageKey(uuid), &value);
    if (status.IsNotFound())
        return kKXNoError;
    KX_TRY(statusCode(status));
    QByteArray bytes = QByteArray::fromStdString(value);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    image.load(&buffer, "PNG");
    return kKXNoError;
}

int KXNDServiceLevelDB::deleteCategoryPreview(const std::string& uuid)
{
    KX_REQUIRE(mDB, kKXErrNotReady);
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    KX_TRY(statusCode(mDB->Delete(writeOptions(true), imageKey(uuid))));
    return kKXNoError;
}

int KXNDServiceLevelDB::categoryPreviewExists(const std::string& uuid, bool& exists)
{
    return uuidKeyExists(uuid, imageKey(uuid), exists);
}

// Replaces the record already stored for this sidecar, if there is one. The key is the bare path
// without a prefix, which is why deleteAllSidecarMetadata() has to recognise these entries by
// their value.
int KXNDServiceLevelDB::saveFileMetadata(const KXQtPath& sidecar, KXNDFileMetadata* record)
{
    KX_REQUIRE(mDB, kKXErrFailed);
    KX_REQUIRE(!sidecar.isEmpty() && record, kKXErrBadParam);
    std::string text;
    KX_TRY(record->toText(text));
    KX_TRY(statusCode(mDB->Put(writeOptions(false), fileMetadataKey(sidecar), text)));
    return kKXNoError;
}

int KXNDServiceLevelDB::getFileMetadataCopy(const KXQtPath& sidecar, KXNDFileMetadata** record)
{
    *record = nullptr;
    KX_REQUIRE(mDB, kKXErrNotReady);
    KX_REQUIRE(!sidecar.isEmpty(), kKXErrBadParam);
    std::string value;
    const leveldb::Status status = mDB->Get(leveldb::ReadOptions(), fileMetadataKey(sidecar), &value);
    if (status.IsNotFound())
        return kKXNoError;
    KX_TRY(statusCode(status));
    KXNDFileMetadata* made = KXMakeShared<KXNDFileMetadata>().detach();
    *record = made;
    // As in getCategoryByUUIDCopy(), the object is handed out before it is parsed, so it can come
    // together with an error.
    KX_TRY(made->fromText(value));
    return kKXNoError;
}

int KXNDServiceLevelDB::deleteFileMetadata(const KXQtPath& sidecar)
{
    KX_REQUIRE(mDB, kKXErrNotReady);
    KX_REQUIRE(!sidecar.isEmpty(), kKXErrBadParam);
    KX_TRY(statusCode(mDB->Delete(writeOptions(true), fileMetadataKey(sidecar))));
    return kKXNoError;
}
