#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Vocabulary/IExploreNamedRecords.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreDatabaseErrors.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QList>

#include <functional>
#include <string>
#include <vector>

class IKXExploreToolsForFilter;
class IKXExploreToolsForUpgrade;
class KXExploreBaseItem;
class KXExploreSearchNode;
class KXExploreSearchParams;
class KXExploreService;
class KXExploreSortParams;
class KXQtPath;
struct __KXProgress;

namespace leveldb {
class DB;
}

/// The catalog's persistent store: one record for each item, an index of their guids, and records kept by name.
///
/// Every item that comes back carries a reference for the caller. What needs an open store fails with `kKXErrDatabase`
/// while it is closed, and a failure of the engine is `kKXErrRecord`.
class IExploreDatabase : public CBaseCore, public IExploreNamedRecords {
public:
    /// Whether the engine can open the folder. Like `isValid`, it neither creates nor repairs anything.
    virtual int verifyDatabase(const KXQtPath& folder, bool& ok) = 0;
    /// Whether writing a single item also indexes its guid.
    virtual void setGuidIndex(bool) {}
    /// True when the store was new at `open`.
    virtual bool empty() = 0;
    /// The schema version that this library writes.
    virtual int formatVersion(QString& text) = 0;
    /// Writes the items and the keywords to a text file, for diagnosis.
    virtual int dump(const KXQtPath& file) = 0;
    /// Replaces the store with a new, empty one.
    virtual int clear() = 0;
    /// Opens or creates the store. `version` is that of its schema.
    virtual int open(const KXQtPath& folder, int& version, bool& upgradeRequired) = 0;
    virtual int close() = 0;

    /// `item` is null when there is no record, and after a failure. `readFlag` goes to the item's reader.
    virtual int read(const KXExploreKey& key, bool readFlag, KXExploreBaseItem*& item) = 0;
    /// Reads the items of many keys at once, each as `read` with `readFlag` false would: `items` gets one entry for
    /// each key, in their order, null where there is no record or it can't be read (which `read` of that key then
    /// meets again). The store reads them in its own order, a run of records that lie together in one pass.
    virtual void readMany(const std::vector<const KXExploreKey*>& keys, std::vector<KXExploreBaseItem*>& items) = 0;
    /// As `readMany`, handing each item to `visit` with the place of its key as soon as it is read, so that what the
    /// visitor lets go is never held with the rest. The visitor gets the item's reference.
    virtual void readEach(const std::vector<const KXExploreKey*>& keys,
                          const std::function<void(size_t, KXExploreBaseItem*)>& visit)
    {
        std::vector<KXExploreBaseItem*> items;
        readMany(keys, items);
        for (size_t index = 0; index < items.size(); ++index)
            if (items[index])
                visit(index, items[index]);
    }
    /// Writes all of the items, with their guids' index, or none.
    virtual int update(const QList<KXExploreBaseItem*>& items) = 0;
    /// Also drops the record under the item's last key, and keeps a folder's markers in step.
    virtual int update(KXExploreBaseItem* item) = 0;
    virtual int remove(const QString& key) = 0;
    virtual int remove(const KXExploreKey& key) = 0;
    virtual int remove(KXExploreBaseItem* item) = 0;

    /// These two leave their results alone when they find nothing.
    virtual int keyFromGuid(const QString& guid, KXExploreKey& key) = 0;
    virtual int pathFromKey(const KXExploreKey& key, KXQtPath& path, ExploreItemType& type) = 0;

    // The scans see the store as it was when they began, go in key order, and skip records that can't be read.
    /// These two register each item with `tools`, and append those that match. They don't sort.
    virtual int search(const KXExploreSearchParams& params, const KXExploreSortParams& sort, __KXProgress* progress,
                       IKXExploreToolsForFilter* tools, QList<KXExploreBaseItem*>& results)
        = 0;
    virtual int searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort, __KXProgress* progress,
                               IKXExploreToolsForFilter* tools, QList<KXExploreBaseItem*>& results)
        = 0;
    /// Appends the keys of the cataloged folders.
    virtual int getCatalogFolders(__KXProgress* progress, std::vector<KXExploreKey>& keys) = 0;

    /// Whether the folder holds a whole catalog, every block of which can be read.
    virtual bool isValid(const KXQtPath& folder) = 0;

    int get(const QString& key, QByteArray& value) override = 0;
    virtual int put(const QString& key, const std::string& value) = 0;
    int put(const QString& key, const QByteArray& value) override = 0;
    /// Appends the values of the records whose names begin with `prefix`, in the order of their names.
    virtual int getByPrefix(const QString& prefix, std::vector<QByteArray>& values) = 0;

    virtual int getDatabaseGuid(QString& guid) = 0;
    /// The schema version that `open` found.
    virtual int currentVersion() = 0;
    /// Borrowed until `close`; null while the store is closed.
    virtual leveldb::DB* implementation() = 0;
    /// Runs the upgrade steps that the schema lacks. After a failure, a later call goes on where this one stopped.
    virtual int upgrade(KXExploreService* service, IKXExploreToolsForUpgrade* tools, CFStringRef version,
                        std::vector<KXExploreKey>& keys, __KXProgress* progress)
        = 0;
};
