/*
 * Remembers in a LevelDB store which photos were imported, identified by file name and time in
 * milliseconds. The constructor opens the store, and lookups and additions then go through
 * mDatabase. If opening fails, the object stays usable but mDatabase is null: lookups find nothing
 * and additions return an error. A photo's key is its entire record, as the stored value is empty.
 */
#include "Common/KXImportDuplicateDetector/KXImportDuplicateDetector.h"

#include "Common/Utilities/KXLevelDBUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <leveldb/db.h>

namespace {

/// What the store buffers of its writes in memory before it sorts them into a file.
constexpr size_t kWriteBufferBytes = 512000;

} // namespace

KXImportDuplicateDetector::KXImportDuplicateDetector(const KXQtPath& folder)
    : mFolder(folder)
{
    if (mFolder.path().isEmpty())
        return;
    if (const int status = openDB(); status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
}

KXImportDuplicateDetector::~KXImportDuplicateDetector() = default;

std::string KXImportDuplicateDetector::makeKey(const QString& fileName, const QDateTime& date)
{
    // Without a separator, "A1" at 23 ms and "A12" at 3 ms would be one photo.
    return fileName.toStdString() + '\x1f' + QString::number(date.toMSecsSinceEpoch(), 10).toStdString();
}

// The key without a separator, which is looked up but not written. Both photos in makeKey's
// example give "A123" here, so a match is less certain than one on the newer key.
std::string KXImportDuplicateDetector::makeLegacyKey(const QString& fileName, const QDateTime& date)
{
    return fileName.toStdString() + QString::number(date.toMSecsSinceEpoch(), 10).toStdString();
}

bool KXImportDuplicateDetector::alreadyImported(const QString& fileName, const QDateTime& date)
{
    // An empty name is never a duplicate, and setAlreadyImported accepts it without storing
    // anything.
    if (fileName.isEmpty())
        return false;
    std::string key = makeKey(fileName, date);
    if (findImportedPhoto(key) == kKXNoError)
        return true;
    std::string legacy = makeLegacyKey(fileName, date);
    // Errors count as not found, so a store that can't be read makes a photo look new instead of
    // stopping the caller.
    return findImportedPhoto(legacy) == kKXNoError;
}

int KXImportDuplicateDetector::setAlreadyImported(const QString& fileName, const QDateTime& date)
{
    if (fileName.isEmpty())
        return kKXNoError;
    std::string key = makeKey(fileName, date);
    Record record;
    return addImportedPhoto(key, record);
}

int KXImportDuplicateDetector::addImportedPhoto(std::string& key, Record&)
{
    if (!mDatabase)
        return KX_LOGGED(kKXErrDatabase);
    if (key.empty())
        return KX_LOGGED(kKXErrBadParam);
    // Putting an existing key again just replaces its empty value, so marking a photo twice does
    // no harm. The default options don't wait for the disk: a crash of the whole machine can lose
    // the latest marks.
    const leveldb::Status status = mDatabase->Put(leveldb::WriteOptions(), key, leveldb::Slice());
    if (!status.ok()) {
        KXLog("KXImportDuplicateDetector::Put() error: %s", status.ToString().c_str());
        return KX_LOGGED(kKXErrRecord);
    }
    return kKXNoError;
}

int KXImportDuplicateDetector::findImportedPhoto(std::string& key)
{
    Record record;
    return get(key, record);
}

int KXImportDuplicateDetector::get(const std::string& key, Record&)
{
    if (!mDatabase)
        return KX_LOGGED(kKXErrDatabase);
    if (key.empty())
        return KX_LOGGED(kKXErrBadParam);
    std::string value;
    const leveldb::Status status = mDatabase->Get(leveldb::ReadOptions(), key, &value);
    if (status.ok())
        return kKXNoError;
    // The normal result for a new photo, so unlike the other failures it is not logged.
    if (status.IsNotFound())
        return kKXErrMissingKey;
    KXLog("KXImportDuplicateDetector::Get() error: %s", status.ToString().c_str());
    return KX_LOGGED(kKXErrRecord);
}

int KXImportDuplicateDetector::openDB()
{
    if (mFolder.path().isEmpty())
        return kKXErrNotFound;
    leveldb::Options options;
    options.create_if_missing = true;
    // Makes LevelDB stop early when it detects damaged data, so corruption can make opening fail.
    options.paranoid_checks = true;
    options.write_buffer_size = kWriteBufferBytes;
    std::unique_ptr<leveldb::DB> database;
    const leveldb::Status status
        = KXLevelDBUtils::open(options, mFolder, KXLevelDBUtils::kDatabaseIntentPersistent, database);
    if (!status.ok() || !database) {
        KXLogUTF8("KXImportDuplicateDetector::open(%s): %s\n", mFolder.path().toUtf8().constData(),
                  status.ToString().c_str());
        return KX_LOGGED(kKXErrDatabase);
    }
    // Set only after a successful open, since the other methods take a non-null mDatabase as the
    // sign that the store is ready.
    mDatabase = std::move(database);
    return kKXNoError;
}
