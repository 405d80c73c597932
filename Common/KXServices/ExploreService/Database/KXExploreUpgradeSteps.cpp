/*
 * Brings an older catalog's store up to date in steps, which the table at the end lists in order.
 * For each one a runner makes a step object, gives it the store and the progress, and calls the
 * function here that does the work. Those functions load items through the store's search or read
 * a keyword record, change things in memory, and write the result back. Loops that write go on
 * after a failed write and still return an error, so a step may run again over records that it has
 * already changed and has to stand that. The 15.0.1 step is the largest: it gives items new keys
 * and moves the links to them.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreUpgradeSteps.h"

#include "Common/KXCoreML/Features/KXCoreMLClassModel.h"
#include "Common/KXServices/ExploreService/Database/IKXExploreRunningMetadata.h"
#include "Common/KXServices/ExploreService/Database/IKXExploreToolsForUpgrade.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Database/KXExploreMetadataModel.h"
#include "Common/KXServices/ExploreService/Database/KXExploreWriteBatch.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreHierarchicalKeywordsModel.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Search/KXHistogramClassifier.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreMLFaceModel.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLocale.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFString.h"

#include <QElapsedTimer>

#include <leveldb/db.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace {

using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;

// Keeps a cancellation out of the log and logs other errors. The error comes back to the caller,
// who can log and return it in one go.
int noted(int error)
{
    return error == kKXErrCancelled ? error : KX_LOGGED(error);
}

/// A stage title in the user's language.
QString title(CFStringRef text)
{
    return KXLocaleGetString(text)->toQString();
}

/// Reads every item of the kinds through the store's search, with the step's tools. A failure is the step's to log.
int loadItems(const KXExploreUpgradeSteps::Context& context, IKXExploreToolsForFilter& tools,
              std::initializer_list<ExploreItemType> types, std::vector<ItemPtr>& items)
{
    KXExploreSearchParams params;
    params.setTypes(QSet<int>(types.begin(), types.end()), kSearchOpIs);
    KXExploreSearchNode node;
    node.setLeftParams(params);
    QList<KXExploreBaseItem*> found;
    // Items may have been found before a failure, which is why the error is kept and returned only
    // after the list has been taken over.
    const int error = context.database->searchAdvanced(&node, KXExploreSortParams(), context.progress, &tools, found);
    // The list holds a reference to each item that it found, whatever happened after, in the store's order.
    for (KXExploreBaseItem* item : found)
        items.push_back(ItemPtr::adopt(item));
    return error;
}

/// Fills the index of guids, which older catalogs lack.
int upgrade121(const KXExploreUpgradeSteps::Context& context)
{
    KXExplore121Upgrade::ToolsForFilter tools;
    QElapsedTimer timer;
    timer.start();
    KXProgressDoProgressBeginStage(context.progress, 0, title(CFSTR("Loading Objects")), 0);
    std::vector<ItemPtr> items;
    int result = loadItems(context, tools,
                           {kExploreItemTypeFolder, kExploreItemTypePhoto, kExploreItemTypeAlbum,
                            kExploreItemTypeVersion, kExploreItemTypeVideo},
                           items);
    int count = 0;
    if (result != kKXNoError) {
        noted(result);
    } else {
        KXProgressDoProgressBeginStage(context.progress, 1, title(CFSTR("Saving Indexes")), int64_t(items.size()));
        for (const ItemPtr& item : items) {
            const QString guid = item->guid();
            // An item without a guid has nothing to be indexed under, and isn't counted.
            if (guid.isEmpty()) {
                continue;
            }
            // A write that fails fails the step, so that the next opening does it again.
            if (const int error = context.database->put(guid, item->id().value()); error != kKXNoError) {
                noted(error);
                // The first error is kept while the loop goes on, so one bad record doesn't keep
                // the others out of the index. Doing the step again writes the same pairs of guid
                // and key once more, which changes nothing.
                if (result == kKXNoError) {
                    result = error;
                }
            }
            // Progress moves at 1,000, 2,000 and so on, so 2,500 guids make two updates.
            if (++count % 1000 == 0) {
                KXProgressDoProgressUpdateStage(context.progress, count);
            }
        }
    }
    KXLog("2018.1 DB Upgrade finished in %d ms. Updated %d objects.", int(timer.elapsed()), count);
    return result;
}

/// Moves the flat keywords into the keyword paths.
int upgrade135(const KXExploreUpgradeSteps::Context& context)
{
    QElapsedTimer timer;
    timer.start();
    const auto service = IKXExploreRunningMetadata::running();
    KXExploreMetadataModel* metadata = service ? service->metadataModel() : nullptr;
    // The keyword tree comes from the running metadata service. Without it the step ends as not
    // ready before it writes anything.
    if (!metadata) {
        KXLog("2019.5 DB Upgrade finished in %d ms. Updated %d kewyords.", int(timer.elapsed()), 0);
        return KX_LOGGED(kKXErrNotReady);
    }
    const auto hierarchy
        = KXSharedPtrCpp<KXExploreHierarchicalKeywordsModel>::adopt(metadata->getHierarchicalKeywordsModelCopy());
    KXProgressDoProgressBeginStage(context.progress, 0, title(CFSTR("Upgrading Keywords")), 0);
    KXExploreTextSet::Texts keywords;
    int result = KXExploreMetadataModel::loadSet(context.database, KXExploreMetadataModel::kKeywordsRecord, keywords);
    if (result != kKXNoError) {
        noted(result);
        // Whatever was read before the failure is dropped, so the log line below reports no
        // keywords as moved.
        keywords.clear();
    } else {
        // The tree is filled in memory and saved once after the last keyword, so the store gets no
        // tree for each keyword on the way.
        for (const QString& keyword : keywords) {
            hierarchy->add(keyword, true);
        }
        // A tree that can't be saved fails the step: marked done, the keywords would never reach the tree.
        result = hierarchy->save(context.database);
    }
    KXLog("2019.5 DB Upgrade finished in %d ms. Updated %d kewyords.", int(timer.elapsed()), int(keywords.size()));
    return result;
}

// Replaces the keywords that the tree knows with their paths and keeps the others as they are. Two
// keywords may lead to one path, so repeats go at the end: if A and B both give path P and C is
// unknown, then A, B, C becomes P, C.
QStringList normalized(const KXExploreHierarchicalKeywordsModel& hierarchy, const QStringList& keywords)
{
    QStringList list;
    for (const QString& keyword : keywords) {
        QString path;
        list.append(hierarchy.normalizeKeywordToMKL(keyword, path) ? path : keyword);
    }
    list.removeDuplicates();
    return list;
}

/// Gives every photo, version and video keywords that name the paths of the catalog.
int upgrade1351(const KXExploreUpgradeSteps::Context& context)
{
    KXExplore1351Upgrade::ToolsForFilter tools;
    QElapsedTimer timer;
    timer.start();
    const auto service = IKXExploreRunningMetadata::running();
    KXExploreMetadataModel* metadata = service ? service->metadataModel() : nullptr;
    // Paths are looked up in the service's keyword tree, so without the service there is nothing
    // to normalize against.
    if (!metadata) {
        KXLog("2019.5.1 DB Upgrade finished in %d ms. Updated %d photos.", int(timer.elapsed()), 0);
        return KX_LOGGED(kKXErrNotReady);
    }
    const auto hierarchy
        = KXSharedPtrCpp<KXExploreHierarchicalKeywordsModel>::adopt(metadata->getHierarchicalKeywordsModelCopy());
    KXProgressDoProgressBeginStage(context.progress, 0, title(CFSTR("Loading Photos")), 0);
    std::vector<ItemPtr> items;
    int result
        = loadItems(context, tools, {kExploreItemTypePhoto, kExploreItemTypeVersion, kExploreItemTypeVideo}, items);
    int count = 0;
    if (result != kKXNoError) {
        noted(result);
    } else {
        KXProgressDoProgressBeginStage(context.progress, 1, title(CFSTR("Updating Keywords")), int64_t(items.size()));
        for (const ItemPtr& item : items) {
            const auto record = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(item->metadataCopy());
            if (!record) {
                continue;
            }
            const QStringList keywords = record->keywords();
            const QStringList paths = record->hierarchicalKeywords();
            // There are three cases. Keywords without paths give both lists the normalized result.
            // Existing paths are normalized themselves, and the flat keywords stay as they are.
            // With both lists empty the item is skipped, so it is neither written nor counted.
            if (!keywords.isEmpty() && paths.isEmpty()) {
                const QStringList list = normalized(*hierarchy, keywords);
                record->setKeywords(list);
                record->setHierarchicalKeywords(list);
            } else if (!paths.isEmpty()) {
                record->setHierarchicalKeywords(normalized(*hierarchy, paths));
            } else {
                continue;
            }
            int error = kKXNoError;
            {
                // The lock covers the write and is gone before an error is logged or progress is
                // reported.
                const KXExploreItemLocker locker(item);
                error = context.database->update(item);
            }
            // A photo that can't be written fails the step, so that the next opening gives it its keyword paths.
            if (error != kKXNoError) {
                noted(error);
                if (result == kKXNoError) {
                    result = error;
                }
            }
            if (++count % 1000 == 0) {
                KXProgressDoProgressUpdateStage(context.progress, count);
            }
        }
    }
    KXLog("2019.5.1 DB Upgrade finished in %d ms. Updated %d photos.", int(timer.elapsed()), count);
    return result;
}

/// Turns the store's waiting for the disk on for as long as it lives.
class SyncWrites {
public:
    // The destructor turns the waiting off rather than going back to an earlier setting. Two of
    // these must therefore not overlap on one store: the first to go would switch it off for the
    // other.
    explicit SyncWrites(KXExploreLevelDB* database)
        : mDatabase(database)
    {
        mDatabase->setSyncWrite(true);
    }
    ~SyncWrites() { mDatabase->setSyncWrite(false); }
    // A copy that went early would end the waiting while the original was still meant to keep it
    // on.
    Q_DISABLE_COPY_MOVE(SyncWrites)

private:
    KXExploreLevelDB* mDatabase;
};

// Tells a version by the prefix of its key, with no need to load the item.
bool isVersionKey(const KXExploreKey& key)
{
    return key.value().starts_with(KXExploreKeyFactory::kVersionPrefix);
}

/// The steps of the 15.0.1 upgrade, which share its count of errors, its map from old keys to new and its timing.
class Upgrade1501 {
public:
    explicit Upgrade1501(const KXExploreUpgradeSteps::Context& context)
        : mContext(context)
    {
        // Two timers start together: this one runs to the end, and `mPhase` is restarted whenever
        // a phase is logged.
        mTotal.start();
        mPhase.start();
    }

    int run();

private:
    // `run` leaves through here on success and failure alike, so the total time and the error
    // count reach the log in both cases.
    int finish(int result) const
    {
        KXLogUTF8("15.0.1 DB Upgrade: total time %ld ms. %d errors.\n", long(mTotal.elapsed()), mErrors);
        return result;
    }
    /// The new key of an old one; false for a key that no loaded object had.
    bool mapped(const KXExploreKey& key, KXExploreKey& to) const
    {
        const auto found = mKeyMap.find(key);
        if (found == mKeyMap.end())
            return false;
        to = found->second;
        return true;
    }
    // Points the item at its parent's new key, which needs the finished key map, so `computeKeys`
    // has to come first. A parent that isn't in the map stays as it is and counts as an error; an
    // item with no valid parent is left alone.
    void moveParent(KXExploreBaseItem* item)
    {
        if (const KXExploreKey parent = item->parent(); parent.isValid()) {
            KXExploreKey to;
            if (mapped(parent, to))
                item->setParent(to);
            else
                ++mErrors;
        }
    }

    void computeKeys(const std::vector<ItemPtr>& loaded);
    std::unordered_set<const KXExploreBaseItem*> findDuplicates(const std::vector<ItemPtr>& media);
    void moveFolderLinks(const std::vector<ItemPtr>& folders);
    int save(const std::vector<ItemPtr>& loaded, const std::unordered_set<const KXExploreBaseItem*>& pruned);
    int moveMarkers(KXExploreBaseItem* item) const;
    int moveAlbumMembers(const std::vector<ItemPtr>& albums);

    // Held by reference, so the context has to outlive this object.
    const KXExploreUpgradeSteps::Context& mContext;
    QElapsedTimer mTotal;
    QElapsedTimer mPhase;
    // Goes to the log. It counts links that lead nowhere as well as failed writes, and doesn't
    // decide the step's result.
    int mErrors = 0;
    // Also for the log: folders that changed, and albums, whose state is synced.
    int mSynced = 0;
    // Leads from old key to new for the items that got through `computeKeys`. A version maps to
    // itself, so links to it resolve as others do.
    std::map<KXExploreKey, KXExploreKey> mKeyMap;
};

// Gives the items their new keys in memory and records each change in the map; nothing is written
// before `save`. An item whose key can't be made is counted, keeps its key and gets no entry in
// the map.
void Upgrade1501::computeKeys(const std::vector<ItemPtr>& loaded)
{
    for (const ItemPtr& item : loaded) {
        const KXExploreKey oldKey = item->id();
        KXExploreKey newKey = oldKey;
        // A version keeps its key but still goes into the map below, so that folders and albums
        // that list it find it there.
        if (item->type() != kExploreItemTypeVersion) {
            if (const int error = KXExploreKeyFactory::makeKey(item->type(), item->path(), newKey);
                error != kKXNoError) {
                noted(error);
                ++mErrors;
                continue;
            }
            if (!newKey.isValid()) {
                KXLogUTF8("15.0.1 DB Upgrade: Error computing new key for %s.\n", qUtf8Printable(item->name()));
                ++mErrors;
                continue; // It stays under the key it has.
            }
        }
        // The same old key twice is counted but stops nothing: the later item's new key replaces
        // the earlier one's in the map.
        if (mKeyMap.contains(oldKey))
            ++mErrors;
        item->setID(newKey);
        mKeyMap[oldKey] = newKey;
    }
    KXLogUTF8("15.0.1 DB Upgrade: %ld ms to compute keys.\n", long(mPhase.restart()));
}

// Groups photos and videos by file and returns those that `save` has to leave out. The pointers in
// the set hold no reference, so they are good only while the caller keeps the loaded items.
std::unordered_set<const KXExploreBaseItem*> Upgrade1501::findDuplicates(const std::vector<ItemPtr>& media)
{
    // A version shares its original's file, and is no duplicate of it: only photos and videos are compared.
    KXProgressDoProgressBeginStage(mContext.progress, 1, title(CFSTR("Check for duplicates")), int64_t(media.size()));
    std::unordered_map<QString, std::vector<ItemPtr>> byPath;
    std::vector<QString> duplicatePaths;
    for (const ItemPtr& item : media) {
        if (item->type() == kExploreItemTypeVersion)
            continue;
        QString path = item->path().path();
        // Where paths ignore case, `/Pics/A.jpg` and `/pics/a.JPG` are one file and have to fall
        // into one group.
        if (!kKXPathsAreCaseSensitive)
            path = path.toLower();
        auto& group = byPath[path];
        group.push_back(item);
        // A path is listed at the moment its group reaches two, so a file with three objects is
        // still listed once.
        if (group.size() == 2)
            duplicatePaths.push_back(path);
    }
    // Of the objects of one file, the one whose guid is newest stays.
    std::unordered_set<const KXExploreBaseItem*> pruned;
    for (size_t index = 0; index < duplicatePaths.size(); ++index) {
        std::vector<std::pair<QDateTime, ItemPtr>> dated;
        // Without tools the dates are all empty and equal. The stable sort then keeps the loaded
        // order, and the object that was loaded first stays.
        for (const ItemPtr& item : byPath[duplicatePaths[index]])
            dated.emplace_back(mContext.tools ? mContext.tools->dateForGuid(item->guid()) : QDateTime(), item);
        // The newest comes first: guids from days 3, 9 and 5 end up as 9, 5, 3. The object at
        // index 0 stays, and the loop from 1 prunes the other two.
        std::stable_sort(dated.begin(), dated.end(),
                         [](const auto& left, const auto& right) { return left.first > right.first; });
        for (size_t other = 1; other < dated.size(); ++other) {
            pruned.insert(dated[other].second.get());
            KXLogUTF8("15.0.1 DB Upgrade: Pruning duplicate %s.\n", qUtf8Printable(dated[other].second->guid()));
        }
        if (index % 100 == 0)
            KXProgressDoProgressUpdateStage(mContext.progress, int64_t(index));
    }
    KXLogUTF8("15.0.1 DB Upgrade: Found %d duplicate objects. Pruned %d.\n", int(duplicatePaths.size()),
              int(pruned.size()));
    KXLogUTF8("15.0.1 DB Upgrade: %ld ms to detect and fix duplicates.\n", long(mPhase.restart()));
    return pruned;
}

// Moves the folders' parents and child lists to the new keys in memory, for `save` to write. A
// folder stays locked from the reading of its children until the last one is put back.
void Upgrade1501::moveFolderLinks(const std::vector<ItemPtr>& folders)
{
    for (const ItemPtr& item : folders) {
        auto* folder = dynamic_cast<KXExploreFolder*>(item.get());
        if (!folder) {
            ++mErrors;
            continue;
        }
        moveParent(folder);
        const KXExploreItemLocker locker(folder);
        std::vector<KXExploreKey> children;
        if (const int error = folder->getChildren(children); error != kKXNoError)
            noted(error);
        // The order that the user gave the children goes with them to their new keys.
        QMap<KXExploreKey, int> order;
        folder->getChildrenOrder(order);
        // The list is rebuilt from nothing, so the children and their order must both have been
        // read by now.
        folder->clearChildren();
        for (const KXExploreKey& child : children) {
            KXExploreKey to;
            // A child whose key isn't in the map is not put back, and counts as an error.
            if (!mapped(child, to)) {
                ++mErrors;
                continue;
            }
            folder->addChild(to);
            if (const auto position = order.constFind(child); position != order.cend())
                folder->setChildOrder(to, position.value());
        }
        // Tested after the rebuild, which may itself be what changed the folder.
        if (folder->isChanged() && folder->getCloudConnect() == kKXCloudConnectStateSynced)
            ++mSynced;
    }
    KXLogUTF8("15.0.1 DB Upgrade: %ld ms to fix %d folders.\n", long(mPhase.restart()), int(folders.size()));
}

// Writes the loaded items, without the pruned ones, under their new keys. A failed item doesn't
// stop the rest; the first error is returned, so that the step fails as a whole.
int Upgrade1501::save(const std::vector<ItemPtr>& loaded, const std::unordered_set<const KXExploreBaseItem*>& pruned)
{
    std::vector<ItemPtr> saving;
    for (const ItemPtr& item : loaded) {
        if (!pruned.contains(item.get()))
            saving.push_back(item);
    }
    KXProgressDoProgressBeginStage(mContext.progress, 1, title(CFSTR("Saving Objects")), int64_t(saving.size()));
    int result = kKXNoError;
    for (size_t index = 0; index < saving.size(); ++index) {
        const KXExploreItemLocker locker(saving[index]);
        int error = mContext.database->rekey(saving[index]);
        // The markers move only after the folder has its new record, so they don't name a folder
        // that the store failed to write.
        if (error == kKXNoError)
            error = moveMarkers(saving[index].get());
        if (error != kKXNoError) {
            noted(error);
            ++mErrors;
            if (result == kKXNoError)
                result = error;
        }
        if (index % 100 == 0)
            KXProgressDoProgressUpdateStage(mContext.progress, int64_t(index));
    }
    KXLogUTF8("15.0.1 DB Upgrade: %ld ms to save %d objects.\n", long(mPhase.restart()), int(saving.size()));
    return result;
}

// Replaces a folder's markers with ones named for its new key. Items that aren't folders, folders
// with no last key and folders whose key didn't change have nothing to move.
int Upgrade1501::moveMarkers(KXExploreBaseItem* item) const
{
    // The store finds watched folders by their markers, which are named for the folder's key: a folder that moved
    // takes them along, as a write of the folder under its new key would leave them.
    auto* folder = dynamic_cast<KXExploreFolder*>(item);
    if (!folder || !folder->lastID().isValid() || folder->lastID() == folder->id())
        return kKXNoError;
    // The store names a marker for its folder's key without the key's first four bytes.
    const size_t prefix = KXExploreKeyFactory::kFolderPrefix.size();
    const std::string& was = folder->lastID().value();
    // With a prefix of four bytes, a key made of those four and `XYZ` leaves `XYZ`. The two marker
    // names are then `kCatalogFolder` and `kCatalogFolderRoot`, each followed by `XYZ`.
    const std::string rest = folder->id().value().substr(prefix);
    const std::string watched(KXExploreKeyFactory::kCatalogFolder);
    const std::string root(KXExploreKeyFactory::kCatalogFolderRoot);
    KXExploreWriteBatch batch;
    // `substr` throws when it starts past the end of the text, so an old key shorter than the
    // prefix is passed over.
    if (was.size() >= prefix) {
        // The removals go in ahead of the puts because a batch is applied in order. If the old and
        // new keys differ only in the prefix, the marker names are the same, and the put has to
        // win.
        batch.remove(watched + was.substr(prefix));
        batch.remove(root + was.substr(prefix));
    }
    // A marker is a record with an empty value, so its being there is all that it says. Where the
    // flag is off the name is removed, in case a marker is already stored under it.
    const auto mark = [&](const std::string& marker, bool on) { on ? batch.put(marker, {}) : batch.remove(marker); };
    mark(watched + rest, folder->catalog());
    mark(root + rest, folder->catalogRoot());
    // The step writes with the store's waiting for the disk on.
    leveldb::WriteOptions options;
    options.sync = true;
    // A batch is written as a whole or not at all, so an interrupted write can't leave the old
    // markers gone and the new ones missing.
    KX_REQUIRE(mContext.database->implementation()->Write(options, batch.batch()).ok(), kKXErrRecord);
    return kKXNoError;
}

// Albums keep their own keys here, and only the members that they list move. The lists are all
// changed in memory first; then the albums are written, whether or not a member changed.
int Upgrade1501::moveAlbumMembers(const std::vector<ItemPtr>& albums)
{
    int result = kKXNoError;
    for (const ItemPtr& item : albums) {
        auto* album = dynamic_cast<KXExploreAlbum*>(item.get());
        if (!album) {
            ++mErrors;
            continue;
        }
        std::vector<KXExploreKey> members;
        {
            const KXExploreItemLocker locker(album);
            if (const int error = album->getChildren(members); error != kKXNoError)
                result = noted(error);
        }
        for (const KXExploreKey& member : members) {
            KXExploreKey to;
            if (mapped(member, to)) {
                const KXExploreItemLocker locker(album);
                // Swaps one key for another, where a folder's list is cleared and built again. The
                // album is locked for the swap and not for the look-up before it.
                album->rekeyChild(member, to);
            } else if (!isVersionKey(member)) {
                // Versions don't get here: their keys don't change, so one that is missing from
                // the map needs no move.
                ++mErrors;
            }
        }
    }
    for (const ItemPtr& album : albums) {
        const KXExploreItemLocker locker(album);
        if (album->getCloudConnect() == kKXCloudConnectStateSynced)
            ++mSynced;
        result = mContext.database->update(album);
        if (result != kKXNoError) {
            noted(result);
            ++mErrors;
        }
    }
    KXLogUTF8("15.0.1 DB Upgrade: %ld ms to upgrade %d albums.\n", long(mPhase.restart()), int(albums.size()));
    return result;
}

// The order of the phases matters. The keys are all worked out before a link is moved, links are
// moved before the items are saved, and the albums follow with the finished map.
int Upgrade1501::run()
{
    KXExplore1501Upgrade::ToolsForFilter tools;
    // Lives until `run` returns, so the saving of items and of albums alike waits for the disk.
    const SyncWrites syncWrites(mContext.database);
    KXProgressDoProgressBeginStage(mContext.progress, 0, title(CFSTR("Loading Objects")), 0);
    std::vector<ItemPtr> loaded;
    if (const int error = loadItems(
            mContext, tools,
            {kExploreItemTypeFolder, kExploreItemTypePhoto, kExploreItemTypeVersion, kExploreItemTypeVideo}, loaded);
        error != kKXNoError)
        return finish(noted(error));
    KXLogUTF8("15.0.1 DB Upgrade: %ld ms to load %d objects.\n", long(mPhase.restart()), int(loaded.size()));
    std::vector<ItemPtr> media;
    std::vector<ItemPtr> folders;
    // Folders are set apart because `moveFolderLinks` moves their parents along with their
    // children. Photos, versions and videos get their parents moved in the loop below.
    for (const ItemPtr& item : loaded)
        (item->type() == kExploreItemTypeFolder ? folders : media).push_back(item);

    KXProgressDoProgressBeginStage(mContext.progress, 1, title(CFSTR("Compute keys")), int64_t(media.size()));
    computeKeys(loaded);
    for (const ItemPtr& item : media)
        moveParent(item.get());
    const std::unordered_set<const KXExploreBaseItem*> pruned = findDuplicates(media);
    moveFolderLinks(folders);
    // A failure here doesn't end the step: the albums are still brought up to date, and the error
    // is returned at the end.
    const int saved = save(loaded, pruned);

    std::vector<ItemPtr> albums;
    if (const int error = loadItems(mContext, tools, {kExploreItemTypeAlbum}, albums); error != kKXNoError)
        return finish(noted(error));
    const int moved = moveAlbumMembers(albums);
    KXLogUTF8("15.0.1 DB Upgrade: %d objects are in %s.\n", mSynced, "Cloud Sync");
    // Records that couldn't be written fail the step, so that it runs again.
    return finish(saved != kKXNoError ? saved : moved);
}

/// Gives folders, photos and videos the keys that their paths make, keeps one object for each file, and moves every
/// link to the new keys.
int upgrade1501(const KXExploreUpgradeSteps::Context& context)
{
    return Upgrade1501(context).run();
}

/// Keeps the first failure of a run of writes that goes on after one.
class FirstFailure {
public:
    // Logs and counts a failure, and remembers it if it is the first. A success, then error A,
    // then error B leave `first` at A and `count` at 2.
    void add(int error)
    {
        if (error != kKXNoError) {
            noted(error);
            ++mCount;
            if (mFirst == kKXNoError) {
                mFirst = error;
            }
        }
    }
    int first() const { return mFirst; }
    int count() const { return mCount; }

private:
    int mFirst = kKXNoError;
    int mCount = 0;
};

/// Puts every version into the folder of its original.
int upgrade151(const KXExploreUpgradeSteps::Context& context)
{
    KXExplore151Upgrade::ToolsForFilter tools;
    const SyncWrites syncWrites(context.database);
    QElapsedTimer timer;
    timer.start();
    KXProgressDoProgressBeginStage(context.progress, 0, title(CFSTR("Loading Versions")), 0);
    std::vector<ItemPtr> items;
    // A failed load ends the step before anything is written, so the next run starts from the same
    // store.
    if (const int error = loadItems(context, tools, {kExploreItemTypeVersion}, items); error != kKXNoError) {
        noted(error);
        KXLogUTF8("15.1 DB Upgrade: total time %ld ms. %d errors.\n", long(timer.elapsed()), 0);
        return error;
    }
    KXLogUTF8("15.1 DB Upgrade: %ld ms to load %d objects.\n", long(timer.elapsed()), int(items.size()));
    QElapsedTimer saving;
    saving.start();
    KXProgressDoProgressBeginStage(context.progress, 0, title(CFSTR("Updating Versions")), int64_t(items.size()));
    FirstFailure failures;
    for (size_t index = 0; index < items.size(); ++index) {
        if (auto* version = dynamic_cast<KXExploreVersion*>(items[index].get())) {
            KXExploreKey photoKey;
            // The way goes from the guid of the original to the photo's key, then to the photo,
            // then to the photo's folder. If the photo can't be read, that is logged and the
            // version keeps the parent it has.
            if (const int error = context.database->keyFromGuid(version->original(), photoKey); error != kKXNoError) {
                noted(error);
            }
            ItemPtr photo;
            if (const int error = context.database->read(photoKey, false, photo.outRef()); error != kKXNoError) {
                noted(error);
            }
            ItemPtr parent;
            if (photo) {
                const KXExploreKey folderKey = photo->parent();
                if (const int error = context.database->read(folderKey, false, parent.outRef()); error != kKXNoError) {
                    noted(error);
                }
                // The version gets the folder's key even if the folder itself couldn't be read;
                // just the adding of the child below needs the folder.
                const KXExploreItemLocker locker(version);
                version->setParent(folderKey);
            }
            if (auto* folder = dynamic_cast<KXExploreFolder*>(parent.get())) {
                const KXExploreItemLocker locker(folder);
                // The folder is written back at once, so that the next version from the same
                // folder reads it with this child already in the list.
                folder->addChild(version->id());
                if (const int error = context.database->update(folder); error != kKXNoError) {
                    noted(error);
                }
            }
            // Version and folder are locked one after the other, not both together. Of the
            // look-ups and writes in this loop, this write alone decides the step's result; the
            // others are logged.
            const KXExploreItemLocker locker(version);
            failures.add(context.database->update(version));
        }
        if (index % 100 == 0) {
            KXProgressDoProgressUpdateStage(context.progress, int64_t(index));
        }
    }
    KXLogUTF8("15.1 DB Upgrade: %ld ms to save %d objects.\n", long(saving.elapsed()), int(items.size()));
    KXLogUTF8("15.1 DB Upgrade: total time %ld ms. %d errors.\n", long(timer.elapsed()), failures.count());
    return failures.first();
}

/// Reads the make of tier-2 photos from one maker's cameras again, and with it their tier.
int upgrade1601(const KXExploreUpgradeSteps::Context& context)
{
    KXExplore1601PatchUpgrade::ToolsForFilter tools;
    const SyncWrites syncWrites(context.database);
    QElapsedTimer timer;
    timer.start();
    KXProgressDoProgressBeginStage(context.progress, 0, title(CFSTR("Loading Photos")), 0);
    std::vector<ItemPtr> items;
    if (const int error = loadItems(context, tools, {kExploreItemTypePhoto}, items); error != kKXNoError) {
        noted(error);
        KXLogUTF8("16.0.1 Patch DB Upgrade: total time %ld ms. %d errors.\n", long(timer.elapsed()), 0);
        return error;
    }
    KXLogUTF8("16.0.1 Patch DB Upgrade: %ld ms to load %d objects.\n", long(timer.elapsed()), int(items.size()));
    KXProgressDoProgressBeginStage(context.progress, 0, title(CFSTR("Updating Photos")), int64_t(items.size()));
    // Asks for the metadata without images and passes over the XMP sidecar, so the make comes from
    // the photo's own file.
    constexpr int kMetadataOnly = kKXImageFormatGetMetaData | kKXImageFormatNoImages | kKXImageFormatIgnoreXMPSidecar;
    FirstFailure failures;
    int updated = 0;
    int unreadable = 0;
    for (size_t index = 0; index < items.size(); ++index) {
        // Stands at the top because the loop goes on early in several places, and a report at the
        // end would miss the items that are skipped.
        if (index % 100 == 0) {
            KXProgressDoProgressUpdateStage(context.progress, int64_t(index));
        }
        auto* photo = dynamic_cast<KXExplorePhoto*>(items[index].get());
        KXExploreMetadataProperties* metadata = photo ? photo->metadata() : nullptr;
        // The tests run from left to right, so tier and make are read only from a photo and
        // metadata that exist. Upper case makes the match blind to case, and `contains` allows
        // other text around the name.
        if (!photo || photo->getTier() != KXExplorePhoto::kRawTier2 || !metadata
            || !metadata->make().toUpper().contains(QStringLiteral("OLYMP"))) {
            continue;
        }
        const KXSharedPtrC<CFURLRef> url = KXSharedPtrC<CFURLRef>::adopt(photo->path().createCFUrl());
        if (!url) {
            continue;
        }
        __KXDoc* document = nullptr;
        const int opened = KXImageFormatGetPreviews(url, kMetadataOnly, nullptr, nullptr, &document);
        if (opened != kKXNoError || !document) {
            // A file that can't be read keeps its tier and counts as an error, but doesn't hold the upgrade back: it
            // would fail at every later opening just the same.
            if (document) {
                // A document can have been made even though the call reported an error, and it has
                // to be released on this path too.
                KXDocRelease(document);
            }
            // An open that reports no error but gives no document is logged as a general failure.
            noted(opened != kKXNoError ? opened : kKXErrFailed);
            ++unreadable;
            continue;
        }
        // The tier stays unknown, and is stored as unknown, when the file has no metadata, lacks a
        // make or a model, or the tier test fails.
        KXExplorePhoto::RawTier tier = KXExplorePhoto::kRawTierUnknown;
        QString make;
        if (const __KXMetaData* read = KXDocGetMetaData(document)) {
            const CFStringPtr makeText = KXMetaDataGetMakeCopy(read);
            const CFStringPtr modelText = KXMetaDataGetModelCopy(read);
            if (makeText) {
                make = CFStringToQString(makeText);
            }
            // The tier test needs make and model together. A make without a model is still stored
            // further down.
            if (makeText && modelText) {
                bool isTier1 = false;
                if (const int error = KXImageFormatIsTier1(makeText, modelText, &isTier1); error != kKXNoError) {
                    noted(error);
                } else {
                    tier = isTier1 ? KXExplorePhoto::kRawTier1 : KXExplorePhoto::kRawTier2;
                }
            }
        }
        // `read` belongs to the document and must not be used from here on. The make has become a
        // `QString` of its own by now, so it outlives the release.
        KXDocRelease(document);
        const KXExploreItemLocker locker(photo);
        photo->setRawTier(tier);
        // An empty text would wipe out the make that the photo already has.
        if (!make.isEmpty()) {
            metadata->setMake(make);
        }
        const int error = context.database->update(photo);
        failures.add(error);
        updated += error == kKXNoError ? 1 : 0;
    }
    KXLogUTF8("16.0.1 Patch Upgrade: updated %d photos.\n", updated);
    // Unreadable files show in the logged count but not in the result, which comes from the
    // writes. With 3 unreadable files and 1 failed write the log says 4 errors, and the step
    // returns the error of that write.
    KXLogUTF8("16.0.1 Patch DB Upgrade: total time %ld ms. %d errors.\n", long(timer.elapsed()),
              failures.count() + unreadable);
    return failures.first();
}

/// The numbers of the labels that older releases stored by name.
bool classIDForLabel(const QString& label, int& id)
{
    // Built on the first call and shared by later ones. The match is exact, case included:
    // `histo20` gives the low key class, while `Histo20` isn't found. On a miss `id` is left as it
    // was.
    static const QHash<QString, int> table = {
        {QStringLiteral("city"), KXExploreUtils::kCityClass},
        {QStringLiteral("county"), KXExploreUtils::kCountyClass},
        {QStringLiteral("state"), KXExploreUtils::kStateClass},
        {QStringLiteral("country"), KXExploreUtils::kCountryClass},
        {QStringLiteral("histo20"), KXHistogramClassifier::kLowKeyClass},
        {QStringLiteral("histo21"), KXHistogramClassifier::kHighKeyClass},
        {QStringLiteral("histo1"), KXHistogramClassifier::kMonochromeClass},
        {QStringLiteral("histo2"), KXHistogramClassifier::kMutedClass},
        {QStringLiteral("histo3"), KXHistogramClassifier::kVividClass},
        {QStringLiteral("histo10"), KXHistogramClassifier::kLowContrastClass},
        {QStringLiteral("histo11"), KXHistogramClassifier::kHighContrastClass},
        {QStringLiteral("fm01"), KXExploreMLFaceModel::kOneFaceID},
        {QStringLiteral("fm02"), KXExploreMLFaceModel::kTwoFacesID},
        {QStringLiteral("fm03"), KXExploreMLFaceModel::kSeveralFacesID},
        {QStringLiteral("fm04"), KXExploreMLFaceModel::kMaleID},
        {QStringLiteral("fm05"), KXExploreMLFaceModel::kFemaleID},
        {QStringLiteral("fm06"), KXExploreMLFaceModel::kBabyToddlerID},
        {QStringLiteral("fm07"), KXExploreMLFaceModel::kChildID},
        {QStringLiteral("fm08"), KXExploreMLFaceModel::kTeenYoungAdultID},
        {QStringLiteral("fm09"), KXExploreMLFaceModel::kAdultID},
        {QStringLiteral("fm10"), KXExploreMLFaceModel::kElderlyID},
    };
    const auto found = table.constFind(label);
    if (found == table.cend()) {
        return false;
    }
    id = found.value();
    return true;
}

/// The class model knows the numbers of the object classes by name once the host has loaded it.
bool openImagesClassToID(const QString& name, int& id)
{
    // Set first, so that the caller has a defined number whatever the model answers.
    id = 0;
    return KXCoreMLClassModel::sharedInstance()->openImagesClassToID(name.toStdString(), id);
}

/// Gives the classifiers' labels that still carry a class name the number of that class.
int upgrade175(const KXExploreUpgradeSteps::Context& context)
{
    KXExplore175Upgrade::ToolsForFilter tools;
    const SyncWrites syncWrites(context.database);
    QElapsedTimer timer;
    timer.start();
    KXProgressDoProgressBeginStage(context.progress, 0, title(CFSTR("Loading Photos")), 0);
    std::vector<ItemPtr> items;
    if (const int error
        = loadItems(context, tools, {kExploreItemTypePhoto, kExploreItemTypeVersion, kExploreItemTypeVideo}, items);
        error != kKXNoError) {
        noted(error);
        KXLogUTF8("17.5 Patch DB Upgrade: total time %ld ms. %d errors.\n", long(timer.elapsed()), 0);
        return error;
    }
    KXLogUTF8("17.5 Patch DB Upgrade: %ld ms to load %d objects.\n", long(timer.elapsed()), int(items.size()));
    KXProgressDoProgressBeginStage(context.progress, 0, title(CFSTR("Updating Photos")), int64_t(items.size()));
    FirstFailure failures;
    int updated = 0;
    for (size_t index = 0; index < items.size(); ++index) {
        if (index % 100 == 0) {
            KXProgressDoProgressUpdateStage(context.progress, int64_t(index));
        }
        // Items of a class that carries no classification are passed over and not written.
        auto* classified = dynamic_cast<KXExploreMLClassification*>(items[index].get());
        if (!classified) {
            continue;
        }
        // Held from the first label to the write, so nobody else who takes the lock sees a set of
        // labels that is half changed.
        const KXExploreItemLocker locker(items[index]);
        if (auto* objects = classified->getClassification(KXExploreUtils::kAIKeywords_ObjectClasses)) {
            for (auto& entry : objects->entries) {
                int id = 0;
                // A label without a name has nothing to look up. Labels that an earlier run
                // changed are in this state, so a second run leaves them alone.
                if (entry.id.isEmpty()) {
                    continue;
                }
                if (openImagesClassToID(entry.id, id)) {
                    // The name is cleared only once its number is in place. A name that the model
                    // doesn't know is kept and isn't a failure, so another run can try it again.
                    entry.labelId = id;
                    entry.id.clear();
                } else {
                    qDebug() << "Unknown class id " << entry.id;
                }
            }
        }
        // These three kinds use the fixed table instead of the class model. An entry named
        // `histo2` gets the number of the muted class and loses its name; one that the table
        // doesn't know keeps its name.
        for (const QString& type : {KXExploreUtils::kAIKeywords_HistogramClasses, QStringLiteral("kxeffects_faces1"),
                                    KXExploreUtils::kAIKeywords_MapBoxClasses}) {
            if (auto* group = classified->getClassification(type)) {
                for (auto& entry : group->entries) {
                    if (int id = 0; !entry.id.isEmpty() && classIDForLabel(entry.id, id)) {
                        entry.labelId = id;
                        entry.id.clear();
                    }
                }
            }
        }
        // A classified item is written whether or not a label changed, so the logged number of
        // updated photos counts the writes that succeeded, not the labels that were converted.
        const int error = context.database->update(items[index]);
        failures.add(error);
        updated += error == kKXNoError ? 1 : 0;
    }
    KXLogUTF8("17.5 Patch Upgrade: updated %d photos.\n", updated);
    KXLogUTF8("17.5 Patch DB Upgrade: total time %ld ms. %d errors.\n", long(timer.elapsed()), failures.count());
    return failures.first();
}

} // namespace

// The step keeps a reference of its own, so the progress lasts until the step goes or is given
// another.
void KXExploreUpgradeStep::setProgress(__KXProgress* progress)
{
    mProgress = KXRetainC(progress);
}

// Bundles what the functions above work with. The progress pointer is lent by this step, so the
// context is good only while the step lives.
KXExploreUpgradeSteps::Context KXExploreUpgradeStep::context(KXExploreService* service,
                                                             IKXExploreToolsForUpgrade* tools,
                                                             std::vector<KXExploreKey>* keys) const
{
    return {mDatabase, service, tools, keys, mProgress.get()};
}

int KXExplore121Upgrade::upgrade()
{
    // This step works with the store and the progress alone, so it leaves the arguments of
    // `context` at their defaults.
    return upgrade121(context());
}

int KXExplore135Upgrade::upgrade()
{
    return upgrade135(context());
}

int KXExplore1351Upgrade::upgrade()
{
    return upgrade1351(context());
}

int KXExplore1501Upgrade::upgrade(KXExploreService* service, IKXExploreToolsForUpgrade* tools,
                                  std::vector<KXExploreKey>& keys)
{
    // The key list comes in as a reference and goes on as a pointer, because the steps that have
    // no list share the same context type.
    return upgrade1501(context(service, tools, &keys));
}

int KXExplore151Upgrade::upgrade(KXExploreService* service, IKXExploreToolsForUpgrade* tools,
                                 std::vector<KXExploreKey>& keys)
{
    return upgrade151(context(service, tools, &keys));
}

int KXExplore1601PatchUpgrade::upgrade(KXExploreService* service, IKXExploreToolsForUpgrade* tools,
                                       std::vector<KXExploreKey>& keys)
{
    return upgrade1601(context(service, tools, &keys));
}

int KXExplore175Upgrade::upgrade(KXExploreService* service, IKXExploreToolsForUpgrade* tools,
                                 std::vector<KXExploreKey>& keys)
{
    return upgrade175(context(service, tools, &keys));
}

namespace KXExploreUpgradeSteps {

namespace {

/// Makes a step for the run's store, gives it the run's progress, and runs it once.
template <typename Upgrade>
int runStep(const Context& context)
{
    Upgrade step(context.database);
    step.setProgress(context.progress);
    // Decided when the template is compiled: a step whose `upgrade` takes no arguments is called
    // as it is, and the others are given the service, the tools and the key list.
    if constexpr (requires { step.upgrade(); }) {
        return step.upgrade();
    } else {
        // `changedKeys` is dereferenced here, so it must not be null in a run that includes one of
        // these steps.
        return step.upgrade(context.service, context.tools, *context.changedKeys);
    }
}

} // namespace

const std::vector<Step>& steps()
{
    // Built once and handed out by reference for the rest of the program. The order matters:
    // `KXExplore135Upgrade` fills the keyword tree in which `KXExplore1351Upgrade` looks keywords
    // up, so it has to stand ahead of it.
    static const std::vector<Step> table = {
        {3, 3, runStep<KXExplore121Upgrade>},   {4, 4, runStep<KXExplore135Upgrade>},
        {6, 6, runStep<KXExplore1351Upgrade>},  {8, 7, runStep<KXExplore1501Upgrade>},
        {8, 8, runStep<KXExplore151Upgrade>},   {9, 9, runStep<KXExplore1601PatchUpgrade>},
        {10, 10, runStep<KXExplore175Upgrade>},
    };
    return table;
}

} // namespace KXExploreUpgradeSteps
