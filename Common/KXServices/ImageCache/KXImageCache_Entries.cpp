// Removing, moving, copying, rotating and dumping the entries of a cache.

#include "Common/KXServices/ImageCache/KXImageCache.h"

#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>

using Entry = KXImageCacheDatabase::Entry;

// Deletes an entry's file, takes its bytes off the total, then drops its record. Read the result
// and status together: true means that file and record are both gone; false with kKXNoError means
// that the file withstood the attempts and its record was kept; false with an error means that the
// path or the database failed. The callers in this file hold mCacheMutex, so the sleeps between
// attempts also delay whoever waits for that lock.
bool KXImageCache::removeEntryFile(const Entry& entry, const std::string& rawKey, int& status)
{
    KXQtPath path;
    status = makePathFromID(entry.id, formatOf(entry), entry.ext, path);
    if (status != kKXNoError)
        return false;
    // An empty path leaves no file to delete, so the loop is skipped and just the record goes.
    bool removed = path.isEmpty();
    for (int attempt = 0; !removed && attempt < mRemoveRetries; ++attempt) {
        // A file that is gone already counts as deleted, so that its record doesn't outlive it.
        removed = QFile::remove(path.path()) || !QFileInfo::exists(path.path());
        if (!removed)
            QThread::msleep(mRemoveRetryDelayMS);
    }
    if (!removed)
        return false;
    // A negative size has to become 0 before the cast: -1 as uint64_t would be
    // 18446744073709551615 and would ruin the total.
    decrementTotalSize(uint64_t(std::max<int64_t>(entry.size, 0)));
    status = KX_LOGGED(mDatabase->removeKey(rawKey));
    return status == kKXNoError;
}

// Removes the key's entries whatever their type or user reference. A read-only database is refused
// before a file is touched, since the records couldn't follow their files.
int KXImageCache::remove(const QString& key)
{
    const QMutexLocker lock(&mCacheMutex);
    KX_REQUIRE(!key.isEmpty(), kKXErrBadParam);
    if (const int refused = mDatabase->readOnlyReason(); refused != kKXNoError)
        return refused;
    KXImageCacheDatabase::Iterator cursor;
    KX_TRY(mDatabase->seek(key, cursor));
    Entry entry;
    while (mDatabase->next(cursor, entry)) {
        if (!belongsToKey(cursor, key, entry))
            continue;
        int status = kKXNoError;
        // Status alone steers the walk: a file that can't be deleted leaves it at kKXNoError and
        // the next entry follows, while a path or database error ends the call with the earlier
        // entries already gone.
        removeEntryFile(entry, cursor.currentKey(), status);
        KX_TRY(status);
    }
    return kKXNoError;
}

int KXImageCache::remove(const QString& key, int type, const QString& userRef)
{
    const QMutexLocker lock(&mCacheMutex);
    KX_REQUIRE(!key.isEmpty(), kKXErrBadParam);
    if (const int refused = mDatabase->readOnlyReason(); refused != kKXNoError)
        return refused;
    KXImageCacheDatabase::Iterator cursor;
    KX_TRY(mDatabase->seek(key, cursor));
    Entry entry;
    while (mDatabase->next(cursor, entry)) {
        // "*" accepts every user reference, the empty one included. Entries marked as not existing
        // or lacking an ID are passed over here, whereas the overload that takes just a key
        // removes them too.
        if (!belongsToKey(cursor, key, entry) || !entry.exists || entry.id.isEmpty() || entry.type != type
            || (userRef != "*" && entry.userRef != userRef))
            continue;
        int status = kKXNoError;
        removeEntryFile(entry, cursor.currentKey(), status);
        KX_TRY(status);
    }
    return kKXNoError;
}

// Type isn't something the cursor can seek by, so this walks the whole index from its beginning,
// under the lock.
int KXImageCache::remove(int type)
{
    const QMutexLocker lock(&mCacheMutex);
    if (const int refused = mDatabase->readOnlyReason(); refused != kKXNoError)
        return refused;
    KXImageCacheDatabase::Iterator cursor;
    KX_TRY(mDatabase->begin(cursor));
    Entry entry;
    while (mDatabase->next(cursor, entry)) {
        if (entry.type != type)
            continue;
        int status = kKXNoError;
        removeEntryFile(entry, cursor.currentKey(), status);
        KX_TRY(status);
    }
    return kKXNoError;
}

int KXImageCache::removeUserRefs(const QString& key, const QString& userRef)
{
    const QMutexLocker lock(&mCacheMutex);
    KX_REQUIRE(!key.isEmpty(), kKXErrBadParam);
    if (const int refused = mDatabase->readOnlyReason(); refused != kKXNoError)
        return refused;
    KXImageCacheDatabase::Iterator cursor;
    KX_TRY(mDatabase->seek(key, cursor));
    Entry entry;
    while (mDatabase->next(cursor, entry)) {
        if (!belongsToKey(cursor, key, entry))
            continue;
        KXQtPath path;
        KX_TRY(makePathFromID(entry.id, formatOf(entry), entry.ext, path));
        // Here "*" means entries that have a user reference. With references "", "a" and "b" under
        // one key, "*" removes "a" and "b" and keeps the first, which only an empty userRef
        // argument would match.
        const bool matches = userRef == "*" ? !entry.userRef.isEmpty() : entry.userRef == userRef;
        if (!matches)
            continue;
        int status = kKXNoError;
        removeEntryFile(entry, cursor.currentKey(), status);
        KX_TRY(status);
    }
    return kKXNoError;
}

// Renames the key in the index alone. File paths are built from the entry's ID, format and
// extension, not from its key, so the files stay where they are.
int KXImageCache::updatePath(const QString& oldKey, const QString& newKey)
{
    const QMutexLocker lock(&mCacheMutex);
    KX_REQUIRE(!oldKey.isEmpty() && !newKey.isEmpty(), kKXErrBadParam);
    if (const int refused = mDatabase->readOnlyReason(); refused != kKXNoError)
        return refused;
    KXImageCacheDatabase::Iterator cursor;
    KX_TRY(mDatabase->seek(oldKey, cursor));
    // The records are gathered first because moveEntries changes the very records that the cursor
    // is walking over.
    std::vector<Entry> collected;
    Entry entry;
    while (mDatabase->next(cursor, entry)) {
        if (belongsToKey(cursor, oldKey, entry))
            collected.push_back(entry);
    }
    for (const Entry& record : collected)
        KX_TRY(mDatabase->moveEntries(oldKey, newKey, record.type, record.userRef));
    return kKXNoError;
}

// Gives the destination its own file and ID for each matching entry, so that removing one of the
// two later doesn't take the other's pixels. Type, display, format and size are carried over from
// the source.
int KXImageCache::duplicate(const QString& sourceKey, const QString& destinationKey, const QString& sourceUserRef,
                            const QString& destinationUserRef)
{
    KX_REQUIRE(mDatabase, kKXErrNoObject);
    if (const int refused = mDatabase->readOnlyReason(); refused != kKXNoError)
        return refused;
    KXImageCacheDatabase::Iterator cursor;
    KX_TRY(mDatabase->seek(sourceKey, cursor));
    Entry source;
    while (mDatabase->next(cursor, source)) {
        if (!belongsToKey(cursor, sourceKey, source) || source.userRef != sourceUserRef)
            continue;
        const QString id = KXQtStringUtils::createUniqueID();
        // The subfolder is named by the leading characters of the new ID, so it has to be there
        // before the copy.
        ensureSubfolderExists(id);
        KXQtPath from;
        KXQtPath to;
        KX_TRY(makePathFromID(source.id, formatOf(source), source.ext, from));
        KX_TRY(makePathFromID(id, formatOf(source), source.ext, to));
        // The file is copied before its record is put: a failure in between leaves a file that no
        // record names, which recount deletes, and not a record without a file.
        KX_TRY(KXQtPathUtils::copyFile(from, to));
        Entry copy = source;
        copy.id = id;
        copy.userRef = destinationUserRef;
        // The current time makes the copy count as new when prune sorts by date, however old its
        // source is.
        copy.date = QDateTime::currentSecsSinceEpoch();
        copy.optionalData = {};
        KX_TRY(mDatabase->putEntry(destinationKey, copy.type, destinationUserRef, copy.display, copy));
        incrementTotalSize(uint64_t(copy.size));
    }
    return kKXNoError;
}

// Turns the pixels of the key's files by a quarter and saves them over the same files, so IDs and
// records stay as they are. Entries in the kKXImageFormatKXPhoto format are left out.
int KXImageCache::rotate90(const QString& key, bool clockwise)
{
    if (const int refused = mDatabase->readOnlyReason(); refused != kKXNoError)
        return refused;
    KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KX_REQUIRE(options, kKXErrNoObject);
    const KXImageFormatType format = mParams->imageFormatType();
    if (format == kKXImageFormatJPEG)
        KXImageFormatOptionsSetJpegQuality(options, 80);
    if (format == kKXImageFormatTIFF)
        options->compression = kKXImageFormatCompressionLZW;
    KXImageFormatOptionsSetLoad16Bit(options, false);
    KXImageFormatOptionsSetNoMetaData(options, true);
    KXImageFormatOptionsSetPreviewTypes(options, kKXImageFormatGetComposite);
    options->dataSourceType = kKXImageDataSourceMemory;

    KXImageCacheDatabase::Iterator cursor;
    KX_TRY(mDatabase->seek(key, cursor));
    std::vector<Entry> entries;
    Entry entry;
    while (mDatabase->next(cursor, entry)) {
        if (belongsToKey(cursor, key, entry) && entry.exists && entry.format != kKXImageFormatKXPhoto)
            entries.push_back(entry);
    }
    int status = kKXNoError;
    for (const Entry& record : entries) {
        KXQtPath path;
        KX_TRY(makePathFromID(record.id, formatOf(record), record.ext, path));
        const CFURLPtr url = path.url();
        if (!url) {
            status = KX_LOGGED(kKXErrNoObject);
            continue;
        }
        // From here to unlockCacheFile the code must not return early, or the file would stay
        // locked. That is why failures are put into status instead of going through KX_TRY.
        lockCacheFile(record.id);
        KXDocPtr doc;
        status = KXImageFormatCreateDocFromFile(url, nullptr, options, doc.out());
        if (status == kKXNoError && doc) {
            KXSharedPtrC<__KXImage> rotated;
            __KXImage* image = KXDocGetCompositeOrFirstLayerImage(doc);
            // Without an image nothing is rotated, the save below is skipped and the file keeps
            // its old content.
            if (image) {
                status = KX_LOGGED(clockwise ? KXImageRotate90CW(image, kKXImageDataSourceMemory, rotated.out())
                                             : KXImageRotate90CCW(image, kKXImageDataSourceMemory, rotated.out()));
            }
            KXDocPtr save;
            if (status == kKXNoError && rotated && (status = KX_LOGGED(createDocForSave(rotated, save))) == kKXNoError)
                status = KX_LOGGED(KXImageFormatSaveDoc(save, url, formatOf(record), options));
        } else if (status == kKXErrFileNotFound) {
            // A file that has gone has nothing to turn, so it doesn't count as a failure.
            status = kKXNoError;
        } else {
            KX_LOGGED(status);
        }
        unlockCacheFile(record.id);
    }
    return status;
}

QString KXImageCache::dumpToString(IImageCacheNameResolver*)
{
    const QMutexLocker lock(&mCacheMutex);
    QString text;
    KXImageCacheDatabase::Iterator cursor;
    // A failure to start the walk gives an empty text, the same as an index without entries.
    if (KX_LOGGED(mDatabase->begin(cursor)) != kKXNoError)
        return text;
    Entry entry;
    while (mDatabase->next(cursor, entry)) {
        text += QString::fromStdString(cursor.currentKey()) + "\r\n";
        text += entry.dumpToString() + "\r\n";
    }
    return text;
}
