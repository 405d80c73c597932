#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Document/KXImageFormatTypes.h"

#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace leveldb {
class DB;
class Iterator;
} // namespace leveldb

/// The index of one image cache: a LevelDB store with one JSON record for each cached image, a "METADATA" record with
/// the cache's totals, and "PERSISTENT:" markers that survive a purge. It knows nothing of files or images.
///
/// An entry's key is the photo's cache identifier, the entry type in decimal, the user reference and the display,
/// joined without separators; so the entries of one photo lie together, and an entry belongs to an identity only
/// when its raw key equals the key `makeKey` builds for it.
///
/// The index takes no lock: LevelDB serialises writes and allows reads and iterators beside them. A cursor belongs to
/// the thread that made it and must not outlive the index. Deleting the index closes the store.
class KXImageCacheDatabase {
public:
    static constexpr const char* kMetaDataKey = "METADATA";
    static constexpr const char* kPersistentPrefix = "PERSISTENT:";
    /// Present while a process has the cache open: found at opening, it tells of an unclean exit.
    static constexpr const char* kOpenMarkerKey = "OPEN";

    /// The record of one cached image.
    struct Entry {
        bool exists = false;
        QString id; ///< Names the entry's file: a 36-character UUID text.
        int32_t width = 0;
        int32_t height = 0;
        int64_t date = 0; ///< Seconds since 1970, UTC.
        int64_t size = 0; ///< Bytes of the cached file; 0 when not recorded.
        bool largestPossible = false;
        int32_t origin = 0;
        int32_t type = 0;
        QString userRef;
        QString display;
        KXColorProfileStandardProfile assignedProfile = KXColorProfileStandardProfile(0);
        KXImageFormatType format = kKXImageFormatUnknown;
        QString ext;
        QJsonObject optionalData;
        _KXPoint imageOrigin {0, 0};
        bool hasImageOrigin = false;

        void clear() { *this = Entry(); }
        /// `kKXErrGeneric` for text that is no object, an empty object, or one without an "id".
        int fromJson(const QByteArray& text);
        QByteArray toJson() const;
        QString dumpToString() const;

        static QString typeName(int type);
        static QString originName(int origin);
        static QString profileName(int profile);
    };

    /// The totals record. It carries the JSON names of its two values.
    struct MetaData {
        QString sizeKey;
        QString entriesKey;
        int64_t size = 0;
        int32_t entries = 0;

        int fromJson(const QByteArray& text);
        QByteArray toJson() const;
    };

    /// A cursor over the index, from `begin` or `seek`. After `next` yields an entry, `readEntry` and `removeAt` act
    /// on that entry.
    class Iterator {
    public:
        Iterator();
        ~Iterator();
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;

        const std::string& currentKey() const { return mCurrentKey; }

    private:
        friend class KXImageCacheDatabase;
        std::string mPrefix;
        std::string mCurrentKey;
        std::unique_ptr<leveldb::Iterator> mIterator;
        leveldb::DB* mDatabase = nullptr; ///< Borrowed from the index.
    };

    KXImageCacheDatabase();
    virtual ~KXImageCacheDatabase();
    KXImageCacheDatabase(const KXImageCacheDatabase&) = delete;
    KXImageCacheDatabase& operator=(const KXImageCacheDatabase&) = delete;

    /// Opens or creates the store in `path`; a store that can't be repaired is kept, and `kKXErrDatabase` returned.
    /// A store that the disk won't let the engine open for writing (a full or read-only disk, a folder this user may
    /// not write) is read from a copy: it answers reads, and every write gives `readOnlyReason`.
    int open(const KXQtPath& path);
    bool isOpen() const { return bool(mDatabase); }
    /// Why the store refuses writes (no space left, it can only be read), or 0.
    int readOnlyReason() const { return mReadOnlyReason; }

    int persistentKeyExists(const QString& key, bool& exists);
    int setPersistentKey(const QString& key);
    static bool isPersistentKey(const std::string& rawKey);

    static std::string makeKey(const QString& identifier, int type, const QString& userRef, const QString& display);
    /// Gives an entry without an id a new one, and stores it; with a persistent key, both in one flushed batch.
    int putEntry(const QString& identifier, int type, const QString& userRef, const QString& display, Entry& entry,
                 const QString& persistentKey = {});
    /// Stores an entry under a raw key that a cursor gave.
    int putEntryAt(const std::string& rawKey, const Entry& entry);
    /// An absent entry comes back cleared, with status 0.
    int findEntry(const QString& identifier, int type, const QString& userRef, const QString& display, Entry& entry);

    int begin(Iterator& cursor);
    int seek(const QString& prefix, Iterator& cursor);
    /// The next entry under the cursor's prefix. A record that can't be read or decoded is logged and passed over,
    /// so one damaged record hides no other.
    bool next(Iterator& cursor, Entry& entry);
    int readEntry(Iterator& cursor, Entry& entry);

    int removeEntry(const QString& identifier, int type, const QString& userRef, const QString& display);
    int removeAt(Iterator& cursor);
    int removeKey(const std::string& rawKey);
    /// Moves every entry of the old identifier with this type and user reference, whatever its display, in one batch.
    int moveEntries(const QString& oldIdentifier, const QString& newIdentifier, int type, const QString& userRef);

    /// An absent record leaves `data` as it was.
    int readMetaData(MetaData& data);
    int writeMetaData(const MetaData& data);
    /// Sums the sizes and counts the entries that exist.
    int computeTotals(std::atomic<uint64_t>& size, uint32_t& count);
    /// Deletes everything but the persistent markers.
    int purge();

    // The marker of an open cache, flushed when written and removed.
    int openMarkerExists(bool& exists);
    int setOpenMarker(bool present);

private:
    int openReadOnlyCopy(const KXQtPath& path, int reason);
    int putRaw(const std::string& key, const std::string& value, bool sync);

    std::unique_ptr<QTemporaryDir> mReadOnlyCopy; ///< Where a store that refuses writes is read from; goes after it.
    std::unique_ptr<leveldb::DB> mDatabase;
    int mReadOnlyReason = 0;
};
