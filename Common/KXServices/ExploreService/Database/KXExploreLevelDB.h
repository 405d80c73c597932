#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Search/IExploreDatabase.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/System/KXSystemErrors.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class KXExploreFolder;
class KXExploreWriteBatch;

/// The catalog's store, on LevelDB. `KXExploreDatabaseKeys.h` describes its key space.
///
/// Any thread may read and write, and each write is atomic. `open`, `reopen`, `clear` and `upgrade` are for one thread
/// at a time. `close` may overlap reads and writes: each of them holds the engine for its own work, so the files are
/// let go when the last of them ends. The catalog service closes its store on a pause while its readers run on.
class KXExploreLevelDB : public IExploreDatabase {
public:
    /// The current schema version.
    static constexpr int kDocumentVersion = 10;

    KXExploreLevelDB();
    ~KXExploreLevelDB() override;

    /// Waits briefly for a store that is in use, and repairs a corrupt one once. One that stays in use is left as it
    /// is, and gives `kKXErrDatabase`.
    int open(const KXQtPath& folder, int& version, bool& upgradeRequired) override;
    /// Opens the folder of the last `open` again.
    int reopen();
    int close() override;
    int clear() override;
    int upgrade(KXExploreService* service, IKXExploreToolsForUpgrade* tools, CFStringRef version,
                std::vector<KXExploreKey>& keys, __KXProgress* progress) override;

    int verifyDatabase(const KXQtPath& folder, bool& ok) override;
    bool isValid(const KXQtPath& folder) override;
    /// Why `isValid` refuses the folder: 0 where it doesn't, `kKXSystemErrDiskFull`, `kKXSystemErrAccessDenied` or
    /// `kKXSystemErrNameTooLong` where the disk refuses the writes that an open makes, else `kKXErrDatabase` or
    /// `kKXErrRecord` for a store that is missing or damaged beyond repair. A store that the engine finds damaged is
    /// repaired once, as `open` does, on a copy that takes its place.
    static int check(const KXQtPath& folder);
    /// Finishes or undoes the swap of a repair that was stopped halfway (its process killed), from what it left beside
    /// the store in `folder`: the repaired copy ("_repairing") and the damaged store set aside ("_damaged"). A store
    /// set aside whose copy had not yet taken its place gets the copy, once the copy reads back as a catalog, or else
    /// comes back itself; beside a store in its place, a copy not yet swapped or a store already replaced is deleted.
    /// Anything else is left as it is. Called before the store is judged or opened.
    static void settleRepair(const KXQtPath& folder);

    bool empty() override { return mEmpty; }
    int currentVersion() override { return mVersion; }
    int formatVersion(QString& text) override;
    int getDatabaseGuid(QString& guid) override;
    /// The open engine, borrowed: valid while the store stays open; null when closed.
    leveldb::DB* implementation() override { return engine().get(); }
    void setGuidIndex(bool on) override { mGuidIndex = on; }
    /// Whether item writes and removals wait for the disk. Named records always do.
    void setSyncWrite(bool on) { mSyncWrite = on; }
    /// Whether every write is refused, with `reason`: the store is a copy of one that can only be read, and what is
    /// written to it would be lost. The reason is the disk's own refusal, so that a full disk is not told as one that
    /// can only be read. Set it before the store is shared between threads.
    void setReadOnly(bool on, int reason = kKXSystemErrAccessDenied)
    {
        mReadOnly = on;
        mReadOnlyReason = reason;
    }
    bool readOnly() const { return mReadOnly; }

    int read(const KXExploreKey& key, bool readFlag, KXExploreBaseItem*& item) override;
    void readMany(const std::vector<const KXExploreKey*>& keys, std::vector<KXExploreBaseItem*>& items) override;
    void readEach(const std::vector<const KXExploreKey*>& keys,
                  const std::function<void(size_t, KXExploreBaseItem*)>& visit) override;
    int update(KXExploreBaseItem* item) override;
    int update(const QList<KXExploreBaseItem*>& items) override;
    /// Moves the item's record from its last key to its key.
    int rekey(KXExploreBaseItem* item);
    int remove(const KXExploreKey& key) override;
    int remove(KXExploreBaseItem* item) override;
    /// The schema version that the version record holds now, which `upgrade` raises step by step.
    int storedVersion(int& schemaVersion);

    int keyFromGuid(const QString& guid, KXExploreKey& key) override;
    int pathFromKey(const KXExploreKey& key, KXQtPath& path, ExploreItemType& type) override;
    int getCatalogFolders(__KXProgress* progress, std::vector<KXExploreKey>& keys) override;

    int search(const KXExploreSearchParams& params, const KXExploreSortParams& sort, __KXProgress* progress,
               IKXExploreToolsForFilter* tools, QList<KXExploreBaseItem*>& results) override;
    int searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort, __KXProgress* progress,
                       IKXExploreToolsForFilter* tools, QList<KXExploreBaseItem*>& results) override;
    int dump(const KXQtPath& file) override;

    int get(const QString& key, QByteArray& value) override;
    int put(const QString& key, const QByteArray& value) override;
    int put(const QString& key, const std::string& value) override;
    int remove(const QString& key) override;
    int getByPrefix(const QString& prefix, std::vector<QByteArray>& values) override;

protected:
    /// The prefix of a type's records; false, with `prefix` empty, for a type that has none.
    static bool prefixFromEnum(ExploreItemType type, std::string& prefix);
    /// Where a key's item is stored: a guid key of a type with a prefix lies under the prefix and the guid.
    static std::string translateKey(const KXExploreKey& key);
    /// Whether the text begins like the key of an item record ("VERSION" too). A stored value that does is a database
    /// key.
    static bool isKey(std::string_view text);
    /// Whether a scan of items passes over the record.
    static bool skipKey(std::string_view key);
    /// Writes one batch of item changes to the engine: the one place where item records reach the disk, and so where a
    /// test store makes them fail as a full or failing disk would.
    virtual int apply(KXExploreWriteBatch& batch, bool sync, const char* operation);
    /// Makes the item that a record holds; `item` takes a new item with one reference that the caller releases, the
    /// half-read one too when the record fails to decode.
    static int instantiateBaseItem(const char* data, size_t size, bool readFlag, KXExploreBaseItem*& item);
    /// Gives an item that was read the key of its record.
    static void setKey(const std::string& text, KXExploreBaseItem* item);
    int updateImpl(KXExploreBaseItem* item);
    int updateCatalogFolder(KXExploreFolder* folder);
    /// The item type that a record's header names.
    static int typeFromHeader(const char* data, size_t size, ExploreItemType& type);
    /// Lists the items under a key prefix, for `dump`: each one's key in Base64 on a line, then its `show` text.
    QString showBaseItem(const std::string& prefix, KXExploreBaseItem::ShowType type);
    /// The keyword set as indented JSON, for `dump`.
    QString showKeywords();

private:
    /// Returns false to end a walk.
    using RecordVisitor = std::function<bool(std::string_view key, std::string_view value)>;
    /// Returns false to end a walk, the ranges after the record's too.
    using RangesVisitor = std::function<bool(size_t range, std::string_view key, std::string_view value)>;

    /// What the store made of one record of a walk.
    struct DecodedRecord {
        std::string_view key;
        size_t range = 0;         ///< The index of the walk's range that the record lies in.
        bool skipped = false;     ///< The record holds no item: an index, a marker or the version.
        int decoded = kKXNoError; ///< The code of making its item; a damaged record has no item.
        KXSharedPtrCpp<KXExploreBaseItem> item;
        std::vector<std::string> log; ///< What making its item logged, written when the record is visited.
    };
    /// Returns false to end a walk.
    using DecodedVisitor = std::function<bool(DecodedRecord& record)>;

    /// The records from the key `first` on, for as long as their keys begin with `prefix`.
    struct Range {
        std::string_view first;
        std::string_view prefix;
    };

    struct VersionRecord;

    /// Fails for an item whose guid can't be indexed without overwriting another record.
    static int checkGuid(const KXExploreBaseItem* item);
    static void addItem(KXExploreWriteBatch& batch, const KXExploreBaseItem* item, bool indexGuid);

    std::shared_ptr<leveldb::DB> engine() const;
    int readRecord(std::string_view key, std::string& value, bool& found) const;
    int walk(const Range& range, const RecordVisitor& visit) const;
    /// Walks the ranges in their order with one iterator, so that all of them are read from one view of the store. An
    /// iterator failure in one range doesn't keep the later ones from being walked; it is the walk's answer after the
    /// last.
    int walk(const std::vector<Range>& ranges, const RangesVisitor& visit) const;
    /// Walks the ranges on a thread of its own and makes each record's item on several more, batches ahead of the
    /// visitor, which sees every record in the walk's order on the calling thread; returning false ends the walk. The
    /// key stays valid for the length of the visit.
    int decodeItems(const std::vector<Range>& ranges, const DecodedVisitor& visit) const;
    /// Runs one search over the ranges: each item is registered with `tools`, tested against `node` and appended to
    /// `results` on a match; a result limit counts the matches of all ranges, the progress the records visited in
    /// each range from its start. Returns what ends the search (a registry, progress or iterator failure), else the
    /// decoding code of the last record met.
    int searchRanges(const std::vector<Range>& ranges, KXExploreSearchNode* node, const KXExploreSearchParams* limit,
                     __KXProgress* progress, IKXExploreToolsForFilter* tools, QList<KXExploreBaseItem*>& results) const;
    /// Reads the version record and, when there is none and `create` is set, writes a new one.
    int checkVersion(bool create, VersionRecord& record, bool& found);
    /// Opens the store in `name` as it is, neither creating nor repairing it, and reads its version record: 0 for a
    /// catalog that opens and whose record is whole. `corrupt` says whether the engine found the files damaged.
    static int probeStore(const std::string& name, bool& corrupt);
    /// Repairs a copy of the damaged store in `folder` and puts the copy in its place once it reads back as a
    /// catalog. Until then the store stays as it was: one beyond repair is judged, and kept, as it was found, and a
    /// disk without room for the copy leaves it alone.
    static int repairStore(const KXQtPath& folder, const std::string& name);

    int readVersion(VersionRecord& record, bool& found) const;
    /// The guid of a new catalog.
    static QString assignVersionGuid();
    int writeVersion(const VersionRecord& record);
    int updateVersion(int schemaVersion);

    mutable std::mutex mMutex;
    std::shared_ptr<leveldb::DB> mDatabase; // Guarded by `mMutex`; null while the store is closed.
    QString mDatabaseGuid;
    int mVersion = 0;
    bool mGuidIndex = false;
    KXQtPath mPath;
    bool mSyncWrite = false;
    bool mReadOnly = false;
    int mReadOnlyReason = kKXSystemErrAccessDenied;
    bool mEmpty = false;
};
