/*
 * Keeps the index of an image cache in a LevelDB database, as JSON records under keys joined from
 * identifier, type, user reference and display. The same key space holds the totals record, the
 * open marker and the prefixed persistent keys, which the cursor walk passes over. `open` must
 * succeed before anything else is of use; when the disk is full or refuses access, it serves a
 * temporary copy instead, and every change is then refused with the code kept in
 * `mReadOnlyReason`. Walks start with `begin` or `seek` and advance with `next`, which also sets
 * the key that `readEntry` and `removeAt` work on.
 */
#include "Common/KXServices/ImageCache/KXImageCacheDatabase.h"

#include "Common/Utilities/KXLevelDBUtils.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/System/KXSystemErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <cmath>

namespace {

/// 512,000 bytes, not 512 KiB: what the caches have always used.
constexpr size_t kWriteBufferSize = 512000;

// An empty prefix matches every text, which is how a cursor from `begin` covers the whole index.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

leveldb::WriteOptions syncWrite()
{
    leveldb::WriteOptions options;
    // The write returns only once the engine's log has been flushed to disk, so it outlasts a
    // crash of the machine, at the price of a slower call.
    options.sync = true;
    return options;
}

/// A stored count or time: 0 for what no 64-bit integer holds (a damaged record), else the number without its fraction.
int64_t wholeNumber(const QJsonValue& value)
{
    // A missing or non-numeric value becomes 0 here. The range is checked before the cast because
    // converting a double that the integer can't hold is undefined in C++.
    const double number = value.toDouble();
    constexpr double kLimit = 9223372036854774784.0; // The largest double below 2^63.
    return std::isfinite(number) && std::abs(number) <= kLimit ? int64_t(number) : 0;
}

/// Logs an engine call's failure and gives its code: where the disk refused it (no space left, a file that can only be
/// read, a name too long), the system's code for why, else `code`.
int logStatus(const char* format, const leveldb::Status& status, int code)
{
    // `format` must hold exactly one `%s`, which takes the engine's text.
    KXLogUTF8(format, status.ToString().c_str());
    return KX_LOGGED(status.IsIOError() ? KXErrorFromErrnoText(status.ToString(), code) : code);
}

} // namespace

// Entry

int KXImageCacheDatabase::Entry::fromJson(const QByteArray& text)
{
    // Cleared first, so that a caller who reuses one entry in a loop never sees fields of the
    // previous record after a failure.
    clear();
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonObject object = document.object();
    if (document.isNull() || !document.isObject() || object.isEmpty())
        return KX_LOGGED(kKXErrGeneric);
    id = object.value("id").toString();
    // The ID is what ties a record to its image file, so a record without one is refused, whatever
    // else it holds.
    if (id.isEmpty())
        return KX_LOGGED(kKXErrGeneric);
    exists = object.value("exists").toBool();
    const QJsonObject dimensions = object.value("dimensions").toObject();
    width = dimensions.value("w").toInt();
    height = dimensions.value("h").toInt();
    date = wholeNumber(object.value("date"));
    size = wholeNumber(object.value("size"));
    largestPossible = object.value("largestPossible").toBool();
    origin = object.value("origin").toInt();
    type = object.value("type").toInt();
    userRef = object.value("userRef").toString();
    display = object.value("display").toString();
    // Read at 64-bit width to match `toJson`: `toInt` would give 0 for a code outside the range of
    // int.
    assignedProfile = KXColorProfileStandardProfile(object.value("assignedProfile").toInteger());
    format = KXImageFormatType(object.value("format").toInt());
    ext = object.value("ext").toString();
    optionalData = object.value("optional-data").toObject();
    // Presence counts, not the value: an origin of (0, 0) that was stored stays distinct from no
    // origin at all.
    if (object.contains("image-origin")) {
        const QJsonObject point = object.value("image-origin").toObject();
        imageOrigin = {point.value("x").toInt(), point.value("y").toInt()};
        hasImageOrigin = true;
    }
    return kKXNoError;
}

QByteArray KXImageCacheDatabase::Entry::toJson() const
{
    QJsonObject object;
    object["exists"] = exists;
    object["id"] = id;
    object["dimensions"] = QJsonObject {{"w", width}, {"h", height}};
    // Fields at their default are left out to keep records short; `fromJson` reads an absent field
    // as 0, false or empty, so nothing is lost.
    if (date != 0)
        object["date"] = qint64(date);
    if (size != 0)
        object["size"] = qint64(size);
    if (largestPossible)
        object["largestPossible"] = true;
    object["origin"] = origin;
    object["type"] = type;
    if (!userRef.isEmpty())
        object["userRef"] = userRef;
    if (!display.isEmpty())
        object["display"] = display;
    if (assignedProfile != 0)
        object["assignedProfile"] = qint64(assignedProfile);
    object["format"] = int(format);
    if (!ext.isEmpty())
        object["ext"] = ext;
    if (!optionalData.isEmpty())
        object["optional-data"] = optionalData;
    if (hasImageOrigin)
        object["image-origin"] = QJsonObject {{"x", imageOrigin.x}, {"y", imageOrigin.y}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString KXImageCacheDatabase::Entry::typeName(int type)
{
    static const char* const kNames[] = {"Default", "Thumbnail", "Variable", "Full", "Fit"};
    // An unknown type gives an empty name, unlike an unknown origin, which gives "Unknown".
    return type >= 0 && type < 5 ? QString(kNames[type]) : QString();
}

QString KXImageCacheDatabase::Entry::originName(int origin)
{
    static const char* const kNames[] = {"Unknown", "Default", "Proxy", "Composite", "Rawlix", "Sync", "Embedded Jpeg"};
    return origin >= 1 && origin <= 6 ? QString(kNames[origin]) : QString("Unknown");
}

QString KXImageCacheDatabase::Entry::profileName(int profile)
{
    // Compared as unsigned, because a four-character code with its top bit set would be negative
    // as an int.
    switch (uint32_t(profile)) {
    case 1: return "Custom";
    case kKXColorProfileAdobeRGB: return "AdobeRGB 1998";
    case 0x636d796b: // 'cmyk'
        return "CMYK";
    case kKXColorProfileDisplay: return "Display";
    case kKXColorProfileProPhoto22: return "ProPhoto 2.2";
    case kKXColorProfileProPhoto: return "ProPhoto";
    case kKXColorProfileSRGB: return "sRGB";
    default: return "Unknown";
    }
}

// For reading by people only: types, origins and profiles are written as names, which `fromJson`
// would not turn back into numbers.
QString KXImageCacheDatabase::Entry::dumpToString() const
{
    QJsonObject object;
    object["id"] = id;
    object["exists"] = exists;
    object["type"] = typeName(type);
    object["origin"] = originName(origin);
    if (!userRef.isEmpty())
        object["userRef"] = userRef;
    if (!display.isEmpty())
        object["display"] = display;
    if (date != 0)
        object["date"] = qint64(date);
    if (size != 0)
        object["size"] = qint64(size);
    if (largestPossible)
        object["largestPossible"] = true;
    object["assignedProfile"] = profileName(assignedProfile);
    object["dimensions"] = QJsonObject {{"w", width}, {"h", height}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// MetaData

int KXImageCacheDatabase::MetaData::fromJson(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonObject object = document.object();
    // Returns before either total is assigned, so after a failure the object keeps the values it
    // had.
    KX_REQUIRE(document.isObject() && !object.isEmpty(), kKXErrGeneric);
    size = wholeNumber(object.value(sizeKey));
    entries = object.value(entriesKey).toInt();
    return kKXNoError;
}

QByteArray KXImageCacheDatabase::MetaData::toJson() const
{
    return QJsonDocument(QJsonObject {{sizeKey, qint64(size)}, {entriesKey, entries}}).toJson(QJsonDocument::Compact);
}

// Iterator

KXImageCacheDatabase::Iterator::Iterator() = default;
// Defined here, where the LevelDB headers are included, so that the held engine iterator is
// destroyed with its complete type in view.
KXImageCacheDatabase::Iterator::~Iterator() = default;

// Index

KXImageCacheDatabase::KXImageCacheDatabase() = default;
// Cursors must be gone before this runs: LevelDB wants its iterators deleted before their
// database, and a cursor holds only a bare pointer to it.
KXImageCacheDatabase::~KXImageCacheDatabase() = default;

int KXImageCacheDatabase::open(const KXQtPath& path)
{
    // One object opens one database in its life; a second call is an error and leaves the first
    // database in use.
    if (mDatabase) {
        KXLogUTF8("KXImageCacheDatabase::open(%s): Database output pointer is not empty\n", qPrintable(path.path()));
        return KX_LOGGED(kKXErrDatabase);
    }
    leveldb::Options options;
    options.create_if_missing = true;
    // Makes the engine report damage it finds as an error early, rather than read on past it.
    options.paranoid_checks = true;
    options.write_buffer_size = kWriteBufferSize;
    std::unique_ptr<leveldb::DB> opened;
    const leveldb::Status status
        = KXLevelDBUtils::open(options, path, KXLevelDBUtils::kDatabaseIntentPersistent, opened);
    if (!status.ok() || !opened) {
        KXLogUTF8("KXImageCacheDatabase::open(%s): %s\n", qPrintable(path.path()), status.ToString().c_str());
        const int result
            = status.IsIOError() ? KXErrorFromErrnoText(status.ToString(), kKXErrDatabase) : kKXErrDatabase;
        // Only a full disk or refused access leads to the copy, and only if the database folder is
        // there to be copied. Any other failure, such as damaged data, goes back to the caller.
        if ((result == kKXSystemErrDiskFull || result == kKXSystemErrAccessDenied) && QFileInfo(path.path()).isDir())
            return openReadOnlyCopy(path, result);
        return KX_LOGGED(result);
    }
    mDatabase = std::move(opened);
    return kKXNoError;
}

// Opens a temporary copy of the index so that its records can still be read. `reason` is the
// failure that led here: it is returned if the copy fails too, and otherwise becomes the answer to
// each later change.
int KXImageCacheDatabase::openReadOnlyCopy(const KXQtPath& path, int reason)
{
    std::unique_ptr<QTemporaryDir> copy;
    std::unique_ptr<leveldb::DB> opened;
    const auto open = [&](const KXQtPath&, const KXQtPath& at) {
        leveldb::Options options;
        // `create_if_missing` stays off, so a copy without a database fails instead of passing for
        // an empty index.
        options.paranoid_checks = true;
        options.write_buffer_size = kWriteBufferSize;
        const leveldb::Status status
            = KXLevelDBUtils::open(options, at, KXLevelDBUtils::kDatabaseIntentPersistent, opened);
        if (status.ok() && opened)
            return kKXNoError;
        KXLogUTF8("KXImageCacheDatabase::open(%s): %s\n", qPrintable(at.path()), status.ToString().c_str());
        return kKXErrDatabase;
    };
    if (KXQtPathUtils::openTemporaryCopy(path, QStringLiteral("kx-cache-XXXXXX"), QStringLiteral("Database.db"), open,
                                         copy)
        != kKXNoError)
        return KX_LOGGED(reason);
    KXLogUTF8("KXImageCacheDatabase::open(%s): read from a copy; it refuses writes (%d)\n", qPrintable(path.path()),
              reason);
    mDatabase = std::move(opened);
    // Kept as a member because a `QTemporaryDir` by default deletes its folder when destroyed,
    // which would take the files from under the open database.
    mReadOnlyCopy = std::move(copy);
    // This code is what makes the index read-only. The engine itself would accept writes to the
    // copy, and they would vanish with the folder.
    mReadOnlyReason = reason;
    return kKXNoError;
}

bool KXImageCacheDatabase::isPersistentKey(const std::string& rawKey)
{
    return startsWith(rawKey, kPersistentPrefix);
}

int KXImageCacheDatabase::persistentKeyExists(const QString& key, bool& exists)
{
    exists = false;
    if (key.isEmpty())
        return kKXErrBadParam;
    if (!mDatabase)
        return kKXErrDatabase;
    std::string value;
    const leveldb::Status status = mDatabase->Get({}, kPersistentPrefix + utf8(key), &value);
    if (status.ok()) {
        exists = true;
        return kKXNoError;
    }
    // An absent key is an answer and not a failure: the call succeeds with `exists` false.
    if (status.IsNotFound())
        return kKXNoError;
    return logStatus("KXImageCacheDatabase::persistentKeyExists: %s", status, kKXErrRecord);
}

int KXImageCacheDatabase::setPersistentKey(const QString& key)
{
    bool exists = false;
    if (const int status = persistentKeyExists(key, exists); status != kKXNoError)
        return status;
    // Saves a slow synchronous write when the key is already there, and lets the call succeed even
    // on a read-only copy.
    if (exists)
        return kKXNoError;
    if (mReadOnlyReason != kKXNoError)
        return mReadOnlyReason;
    const leveldb::Status status = mDatabase->Put(syncWrite(), kPersistentPrefix + utf8(key), "1");
    if (!status.ok())
        return logStatus("KXImageCacheDatabase::setPersistentKey: %s", status, kKXErrRecord);
    return kKXNoError;
}

// The parts run together with no separator: "ab", 1, "u" and "d" give "ab1ud". Different parts can
// therefore give keys that begin alike, which is why `findEntry` and `moveEntries` also compare
// the decoded fields. The format is the key of stored records, so a change to it would hide them.
std::string KXImageCacheDatabase::makeKey(const QString& identifier, int type, const QString& userRef,
                                          const QString& display)
{
    return utf8(identifier) + std::to_string(type) + utf8(userRef) + utf8(display);
}

int KXImageCacheDatabase::putRaw(const std::string& key, const std::string& value, bool sync)
{
    if (mReadOnlyReason != kKXNoError)
        return mReadOnlyReason;
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    // Without `sync` the call is quick, but the latest records may be lost if the machine goes
    // down.
    const leveldb::Status status = mDatabase->Put(sync ? syncWrite() : leveldb::WriteOptions(), key, value);
    if (!status.ok())
        return logStatus("leveldb::Put() error: %s", status, kKXErrRecord);
    return kKXNoError;
}

int KXImageCacheDatabase::putEntry(const QString& identifier, int type, const QString& userRef, const QString& display,
                                   Entry& entry, const QString& persistentKey)
{
    if (mReadOnlyReason != kKXNoError)
        return mReadOnlyReason;
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    // The new ID goes back to the caller through `entry`. An ID that is already set is kept, so a
    // rewritten record goes on naming the same file.
    if (entry.id.isEmpty())
        entry.id = KXQtStringUtils::createUniqueID();
    const std::string key = makeKey(identifier, type, userRef, display);
    const QByteArray json = entry.toJson();
    if (persistentKey.isEmpty())
        return putRaw(key, json.toStdString(), false);
    // The record and its persistent key go into one batch, which the engine applies as a whole, so
    // neither is ever stored without the other.
    leveldb::WriteBatch batch;
    batch.Put(key, leveldb::Slice(json.constData(), size_t(json.size())));
    batch.Put(kPersistentPrefix + utf8(persistentKey), "1");
    const leveldb::Status status = mDatabase->Write(syncWrite(), &batch);
    if (!status.ok())
        return logStatus("leveldb::Put() error: %s", status, kKXErrRecord);
    return kKXNoError;
}

// Rewrites a record under the key it was found at. The key is not rebuilt from the entry, so the
// caller must leave type, user reference and display as they were, or `findEntry` will no longer
// match the record.
int KXImageCacheDatabase::putEntryAt(const std::string& rawKey, const Entry& entry)
{
    KX_REQUIRE(!rawKey.empty() && !entry.id.isEmpty(), kKXErrBadParam);
    return putRaw(rawKey, entry.toJson().toStdString(), false);
}

// Finding nothing is a success too; the caller tells it by the empty `entry.id`.
int KXImageCacheDatabase::findEntry(const QString& identifier, int type, const QString& userRef, const QString& display,
                                    Entry& entry)
{
    entry.clear();
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    const std::string key = makeKey(identifier, type, userRef, display);
    Iterator cursor;
    KX_TRY(seek(QString::fromStdString(key), cursor));
    Entry found;
    while (next(cursor, found)) {
        // The cursor yields each record whose key merely starts with `key`, so the whole key and
        // the decoded fields are compared before one is accepted.
        if (found.type == type && found.userRef == userRef && found.display == display && cursor.currentKey() == key) {
            entry = std::move(found);
            break;
        }
    }
    return kKXNoError;
}

int KXImageCacheDatabase::begin(Iterator& cursor)
{
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    cursor.mPrefix.clear();
    cursor.mCurrentKey.clear();
    // The engine's iterator sees the database as it is at this moment; records added later don't
    // turn up in the walk.
    cursor.mIterator.reset(mDatabase->NewIterator({}));
    cursor.mIterator->SeekToFirst();
    cursor.mDatabase = mDatabase.get();
    return kKXNoError;
}

int KXImageCacheDatabase::seek(const QString& prefix, Iterator& cursor)
{
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    cursor.mPrefix = utf8(prefix);
    cursor.mCurrentKey.clear();
    cursor.mIterator.reset(mDatabase->NewIterator({}));
    // Lands on the first key not less than the prefix, which may already lie beyond it; `next`
    // makes that check.
    cursor.mIterator->Seek(cursor.mPrefix);
    cursor.mDatabase = mDatabase.get();
    return kKXNoError;
}

bool KXImageCacheDatabase::next(Iterator& cursor, Entry& entry)
{
    entry.clear();
    if (!cursor.mIterator)
        return false;
    leveldb::Iterator& it = *cursor.mIterator;
    for (; it.Valid(); it.Next()) {
        // Stays on this key after the iterator has stepped on, so `readEntry` and `removeAt` act
        // on the record just returned. When `next` returns false it may hold a key outside the
        // prefix, so those two calls belong only after a true result.
        cursor.mCurrentKey = it.key().ToString();
        const std::string& key = cursor.mCurrentKey;
        // Tested before the prefix, so that a special key lying among the records is skipped and
        // doesn't end the walk.
        if (key == kMetaDataKey || key == kOpenMarkerKey || isPersistentKey(key))
            continue;
        // Keys are sorted, so the first one without the prefix means that no more will follow.
        if (!startsWith(key, cursor.mPrefix))
            return false;
        // The record as it is now, not as the cursor's snapshot saw it: one deleted since is passed over.
        std::string value;
        const leveldb::Status status = cursor.mDatabase->Get({}, key, &value);
        if (status.IsNotFound() || value.empty())
            continue;
        if (!status.ok())
            logStatus("leveldb::Get() error: %s", status, kKXErrRecord);
        if (entry.fromJson(QByteArray::fromStdString(value)) != kKXNoError) {
            KXLogUTF8("KXImageCacheDatabase: passing over an undecodable record\n");
            continue;
        }
        // Steps on before returning, so that the next call starts at the following record and the
        // caller may delete this one.
        it.Next();
        return true;
    }
    return false;
}

int KXImageCacheDatabase::readEntry(Iterator& cursor, Entry& entry)
{
    entry.clear();
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    std::string value;
    const leveldb::Status status = mDatabase->Get({}, cursor.mCurrentKey, &value);
    // The record was deleted since the cursor passed it: a success, with an entry whose ID is
    // empty.
    if (status.IsNotFound())
        return kKXNoError;
    if (!status.ok())
        return logStatus("leveldb::Get() error: %s", status, kKXErrRecord);
    const int decoded = entry.fromJson(QByteArray::fromStdString(value));
    return decoded == kKXErrCancelled ? decoded : KX_LOGGED(decoded);
}

int KXImageCacheDatabase::removeKey(const std::string& rawKey)
{
    if (mReadOnlyReason != kKXNoError)
        return mReadOnlyReason;
    // Also catches `removeAt` on a cursor that has not been advanced yet, whose current key is
    // empty. Removing a key that isn't stored counts as success in LevelDB.
    KX_REQUIRE(!rawKey.empty(), kKXErrBadParam);
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    const leveldb::Status status = mDatabase->Delete({}, rawKey);
    if (!status.ok())
        return logStatus("leveldb::Delete() error: %s", status, kKXErrRecord);
    return kKXNoError;
}

int KXImageCacheDatabase::removeEntry(const QString& identifier, int type, const QString& userRef,
                                      const QString& display)
{
    return removeKey(makeKey(identifier, type, userRef, display));
}

int KXImageCacheDatabase::removeAt(Iterator& cursor)
{
    return removeKey(cursor.mCurrentKey);
}

// Gives records a new identifier by moving them to new keys. The values are copied byte for byte,
// so the IDs, and with them the image files, stay as they are.
int KXImageCacheDatabase::moveEntries(const QString& oldIdentifier, const QString& newIdentifier, int type,
                                      const QString& userRef)
{
    if (mReadOnlyReason != kKXNoError)
        return mReadOnlyReason;
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    const std::string prefix = makeKey(oldIdentifier, type, userRef, {});
    std::unique_ptr<leveldb::Iterator> it(mDatabase->NewIterator({}));
    leveldb::WriteBatch batch;
    int count = 0;
    for (it->Seek(prefix); it->Valid() && startsWith(it->key().ToString(), prefix); it->Next()) {
        const std::string key = it->key().ToString();
        if (key == kMetaDataKey || key == kOpenMarkerKey || isPersistentKey(key))
            continue;
        Entry entry;
        const bool decoded = entry.fromJson(QByteArray::fromStdString(it->value().ToString())) == kKXNoError;
        if (!decoded)
            entry.clear();
        // Only records of this very type and user reference move; a longer key that merely begins alike stays.
        if (decoded
            && (entry.type != type || entry.userRef != userRef
                || key != makeKey(oldIdentifier, type, userRef, entry.display)))
            continue;
        // Deleted before the new key is put: a batch runs in order, so if both identifiers are the
        // same, the record survives.
        batch.Delete(key);
        batch.Put(makeKey(newIdentifier, type, entry.userRef, entry.display), it->value());
        ++count;
    }
    if (count == 0)
        return kKXNoError;
    // One batch for all of them, so a crash leaves either the old keys or the new ones, never a
    // mixture.
    const leveldb::Status status = mDatabase->Write(syncWrite(), &batch);
    if (!status.ok())
        return logStatus("leveldb::Put() error: %s", status, kKXErrRecord);
    return kKXNoError;
}

int KXImageCacheDatabase::readMetaData(MetaData& data)
{
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    std::string value;
    const leveldb::Status status = mDatabase->Get({}, kMetaDataKey, &value);
    // A new index has no totals yet; the call succeeds and leaves `data` as the caller set it up.
    if (status.IsNotFound())
        return kKXNoError;
    if (!status.ok())
        return logStatus("leveldb::Get() error: %s", status, kKXErrRecord);
    return data.fromJson(QByteArray::fromStdString(value));
}

int KXImageCacheDatabase::writeMetaData(const MetaData& data)
{
    return putRaw(kMetaDataKey, data.toJson().toStdString(), true);
}

int KXImageCacheDatabase::computeTotals(std::atomic<uint64_t>& size, uint32_t& count)
{
    // Reset and then added up in place, so a thread that reads the total during the walk sees a
    // partial sum.
    size = 0;
    count = 0;
    Iterator cursor;
    KX_TRY(begin(cursor));
    Entry entry;
    while (next(cursor, entry)) {
        // Records not marked as existing count for nothing: of two records of 300 and 200 bytes,
        // the second unmarked, the totals are 300 and 1.
        if (entry.exists) {
            size += uint64_t(entry.size);
            ++count;
        }
    }
    return kKXNoError;
}

int KXImageCacheDatabase::purge()
{
    if (mReadOnlyReason != kKXNoError)
        return mReadOnlyReason;
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    std::unique_ptr<leveldb::Iterator> it(mDatabase->NewIterator({}));
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
        // Only persistent keys outlast a purge. The totals record and the open marker go with the
        // entries, so whoever needs them afterwards must write them again.
        if (isPersistentKey(it->key().ToString()))
            continue;
        // Each key is deleted by itself, so a failure midway leaves the remaining records in the
        // index. Deleting during the walk doesn't disturb it, as the iterator keeps its own view.
        const leveldb::Status status = mDatabase->Delete({}, it->key());
        if (!status.ok())
            return logStatus("leveldb::Delete() error: %s", status, kKXErrRecord);
    }
    return kKXNoError;
}

int KXImageCacheDatabase::openMarkerExists(bool& exists)
{
    exists = false;
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    std::string value;
    const leveldb::Status status = mDatabase->Get({}, kOpenMarkerKey, &value);
    if (status.ok())
        exists = true;
    else if (!status.IsNotFound())
        return logStatus("leveldb::Get() error: %s", status, kKXErrRecord);
    return kKXNoError;
}

int KXImageCacheDatabase::setOpenMarker(bool present)
{
    if (mReadOnlyReason != kKXNoError)
        return mReadOnlyReason;
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    // Synchronous in both directions, so the marker's state on disk is settled before the caller
    // goes on. Clearing a marker that isn't there succeeds.
    const leveldb::Status status
        = present ? mDatabase->Put(syncWrite(), kOpenMarkerKey, "1") : mDatabase->Delete(syncWrite(), kOpenMarkerKey);
    if (!status.ok())
        return logStatus("leveldb::Put() error: %s", status, kKXErrRecord);
    return kKXNoError;
}
