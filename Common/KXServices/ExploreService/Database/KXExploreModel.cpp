/*
 * Serves a catalog's items from a cache of live objects, backed by a database of records and, for
 * what is not local, by a cloud service when one is enabled. `start` makes the cache, the metadata
 * sets and the store, and `shutdown` takes them down in the order that their saving needs. A read
 * tries the cache, then the store, and enters what it finds in the cache. A write of one item
 * settles its key, refreshes the cache and the set of known keys, and then stores the record.
 * `mMutex` guards looking up and making items, while the known keys have a lock of their own that
 * is taken after it.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"

#include "Common/KXServices/CloudConnect/IKXCloudConnect.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Database/KXExploreMetadataModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFile.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreInParts.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreDatabaseSession.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreDatabaseErrors.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <thread>
#include <unordered_set>

namespace {

/// Whether the item's record lies under another key than its own, so that its next store moves it.
bool movedFrom(const KXExploreBaseItem* item)
{
    // An item without a valid last key counts as not moved, and so does one whose last key equals
    // its present one.
    const KXExploreKey last = item->lastID();
    return last.isValid() && !(last == item->id());
}

// A cancellation is an ordinary outcome, so it passes through without a log entry; other codes are
// logged and handed on.
int noted(int error)
{
    return error == kKXErrCancelled ? error : KX_LOGGED(error);
}

template <typename... Parts>
void note(int level, const Parts&... parts)
{
    KXQtLog::log(level, KXExploreParams::logParams(), parts...);
}

// Gives a reference of its own, or null when the item is of another class, so the result has to be
// tested before use.
template <typename Item>
KXSharedPtrCpp<Item> as(const KXSharedPtrCpp<KXExploreBaseItem>& item)
{
    return KXRetain(dynamic_cast<Item*>(item.get()));
}

/// Sorts keys by their values, as comparing the values does, and drops the later of each run of equal values. A key's
/// first sixteen bytes are compared as two numbers held beside it, so that most comparisons of a long list touch
/// neither the key nor its text, and a long list is sorted in parts on several threads, then merged.
void sortUniqueByValue(std::vector<const KXExploreKey*>& keys)
{
    struct Entry {
        uint64_t high = 0;
        uint64_t low = 0;
        const KXExploreKey* key = nullptr;
    };
    // The whole values decide only when both numbers tie. That covers long texts with a common
    // start as well as a short text beside the same text followed by zero bytes, which are padded
    // to equal numbers.
    const auto before = [](const Entry& a, const Entry& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        return a.key->value() < b.key->value();
    };
    std::vector<Entry> entries(keys.size());
    for (size_t index = 0; index < keys.size(); ++index) {
        // Bytes compare as unsigned numbers, as the text's comparison takes them; missing ones count as zero, and
        // the texts themselves then decide.
        const std::string& value = keys[index]->value();
        // Zeroed first, because a value shorter than sixteen bytes fills only the front of the
        // buffer.
        char bytes[16] = {};
        std::memcpy(bytes, value.data(), std::min(value.size(), sizeof(bytes)));
        // Big-endian loading makes the first byte the most significant, so that numbers order as
        // the texts do: "ab" gives a high number starting 0x6162 and "b" one starting 0x6200, and
        // "ab" comes first. Loading in the machine's own order would let later bytes outweigh
        // earlier ones.
        entries[index] = {qFromBigEndian<uint64_t>(bytes), qFromBigEndian<uint64_t>(bytes + 8), keys[index]};
    }
    constexpr size_t kPartMinimum = 1 << 16;
    const size_t parts = KXExplorePartsFor(entries.size(), kPartMinimum);
    std::vector<size_t> bounds;
    // One bound more than there are parts, so that part n runs from bound n up to bound n + 1. Ten
    // entries in three parts give 0, 3, 6 and 10: the rounding loses no entry and overlaps none.
    for (size_t part = 0; part <= parts; ++part)
        bounds.push_back(entries.size() * part / parts);
    // The parts are separate ranges of one vector, so the threads sort them without a lock.
    KXExploreInParts(entries.size(), parts, [&](size_t part, size_t, size_t) {
        std::sort(entries.begin() + ptrdiff_t(bounds[part]), entries.begin() + ptrdiff_t(bounds[part + 1]), before);
    });
    // The sorted parts are merged in pairs, the pairs of a round side by side. Each merge keeps the left part's equal
    // entries first, so that equal keys end in the order of their parts, as merging each part in turn leaves them.
    for (size_t width = 1; width < parts; width *= 2) {
        // Collects the left part of each pair in this round. With five parts, width 1 merges 0
        // with 1 and 2 with 3, width 2 merges 0-1 with 2-3, and width 4 merges 0-3 with 4; a part
        // without a partner waits for a later round.
        std::vector<size_t> lefts;
        for (size_t part = 0; part + width < parts; part += 2 * width)
            lefts.push_back(part);
        KXExploreInParts(lefts.size(), lefts.size(), [&](size_t merge, size_t, size_t) {
            const size_t part = lefts[merge];
            // The right end is capped at the last bound, since the last pair of a round may have a
            // short right half: with five parts and width 4 the end is min(8, 5).
            std::inplace_merge(entries.begin() + ptrdiff_t(bounds[part]),
                               entries.begin() + ptrdiff_t(bounds[part + width]),
                               entries.begin() + ptrdiff_t(bounds[std::min(part + 2 * width, parts)]), before);
        });
    }
    // The entries hold the pointers by now, so the list can be emptied and refilled in place.
    keys.clear();
    // Keys whose first sixteen bytes differ differ: only those that share them are compared whole.
    for (size_t index = 0; index < entries.size(); ++index) {
        const Entry& entry = entries[index];
        // `keys.back()` has the same value as the previous entry even when that entry was itself
        // dropped, so comparing with it is enough to find a run of any length. The test for index
        // 0 comes first because the list is still empty then.
        if (index == 0 || entry.high != entries[index - 1].high || entry.low != entries[index - 1].low
            || !(keys.back()->value() == entry.key->value()))
            keys.push_back(entry.key);
    }
}

} // namespace

// Takes a reference to the tools and nothing more; the store and the cache don't exist until
// `start`, and the methods that need them check for that.
KXExploreModel::KXExploreModel(IKXExploreToolsForFilter* tools)
    : mTools(KXRetain(tools))
{
}

// The members release the tools, the key factory and a cache that `shutdown` has not released; the cache stops its
// own thread when its last reference goes.
KXExploreModel::~KXExploreModel()
{
    // The future is valid only once `shutdown` has handed a cache to a background thread. Waiting
    // makes sure that this thread has finished before the model's members are destroyed.
    if (mCacheRelease.valid()) {
        mCacheRelease.wait();
    }
}

// Starting and stopping

int KXExploreModel::createDatabaseImpl(const KXExploreParams& params, IExploreDatabase*& database, KXQtPath& location)
{
    // Makes a store object but doesn't open it. Both results are emptied first, so that a refused
    // setting leaves no stale store or location with the caller.
    database = nullptr;
    location.clear();
    int datastore = 0;
    int type = 0;
    KX_REQUIRE(params.getIntParam(KXExploreParams::kDatastore, datastore), kKXErrDatastoreSettings);
    KX_REQUIRE(params.getIntParam(KXExploreParams::kDatastoreType, type), kKXErrDatastoreSettings);
    // Only a datastore of the folder type needs a location; for another type it stays empty.
    if (type == kDatastoreTypeFolder) {
        KX_REQUIRE(params.getKXQtPathParam(KXExploreParams::kDatastoreLocation, location) && !location.isEmpty(),
                   kKXErrDatastoreSettings);
    }
    // This kind is recognised but has no implementation here, so it gets an error of its own,
    // apart from the one for an unknown setting.
    if (datastore == kDatastoreLegacy) {
        return KX_LOGGED(kKXErrNotImplemented);
    }
    KX_REQUIRE(datastore == kDatastoreLevelDB, kKXErrDatastoreSettings);
    // The caller takes over this object; those in this file catch it through `outRef` of a shared
    // pointer.
    database = new KXExploreLevelDB;
    return kKXNoError;
}

int KXExploreModel::createDatabaseImpl(IExploreDatabase*& database, KXQtPath& location)
{
    return createDatabaseImpl(*KXExploreParams::globalInstance(), database, location);
}

bool KXExploreModel::isDatabaseValid(const KXQtPath& path)
{
    // The configured settings choose the kind of store, and that object then judges `path`. The
    // configured location is fetched only because the call gives it, and is not used. Settings
    // that yield no store count as not valid.
    KXSharedPtrCpp<IExploreDatabase> database;
    KXQtPath location;
    if (const int error = createDatabaseImpl(database.outRef(), location); error != kKXNoError) {
        noted(error);
        return false;
    }
    return database->isValid(path);
}

int KXExploreModel::checkDatabase(const KXQtPath& path)
{
    return KXExploreLevelDB::check(path);
}

void KXExploreModel::setReadOnly(bool on)
{
    // Acts only on a store that exists and is of this class, so a call before `start` has no
    // effect. `shutdown` asks the same switch to decide whether the metadata may be saved.
    if (auto* store = dynamic_cast<KXExploreLevelDB*>(mDatabase.get())) {
        store->setReadOnly(on);
    }
}

int KXExploreModel::start(bool& upgradeRequired)
{
    return start(*KXExploreParams::globalInstance(), upgradeRequired);
}

int KXExploreModel::start(const KXQtPath& location, bool& upgradeRequired)
{
    // The settings are built for this call alone, so opening a catalog at a given place leaves the
    // global ones untouched.
    KXExploreParams params;
    params.addParam(KXExploreParams::kDatastore, kDatastoreLevelDB);
    params.addParam(KXExploreParams::kDatastoreType, kDatastoreTypeFolder);
    params.addParam(KXExploreParams::kDatastoreLocation, QVariant::fromValue(location));
    return start(params, upgradeRequired);
}

// The other two overloads end here. The order matters: the store must be made before it is opened,
// and opened before the metadata can be read from it.
int KXExploreModel::start(const KXExploreParams& params, bool& upgradeRequired)
{
    upgradeRequired = false;
    mDatabase.reset();
    KXQtPath location;
    KX_TRY(createDatabaseImpl(params, mDatabase.outRef(), location));

    // Made before the store is opened. A failure further down returns with these members still in
    // place, and it is `shutdown` that takes them down.
    mKeyFactory = KXMakeShared<KXExploreKeyFactory>();
    mCache = KXMakeShared<KXExploreObjectCache>();
    mMetadataModel = KXMakeShared<KXExploreMetadataModel>();

    // The store lives in a "Core" folder beneath the configured location, not in the location
    // itself.
    location.append(QStringLiteral("Core"), true);
    if (const int error = mDatabase->open(location, mDatabaseVersion, upgradeRequired); error != kKXNoError) {
        return noted(error);
    }
    // Asked only now, as the store has to be open to tell whether it holds anything.
    mNewDatabase = mDatabase->empty();
    mDatabase->setGuidIndex(true);
    // A metadata set that can't be read fails the start, although the store itself is open by
    // then.
    if (const int error = mMetadataModel->load(mDatabase); error != kKXNoError) {
        return noted(error);
    }
    return kKXNoError;
}

int KXExploreModel::shutdown()
{
    // Every step runs, and the close's answer replaces the save's, except that a close that went well does not hide a
    // save that failed.
    int result = kKXNoError;
    // Success never overwrites an earlier error. If the save fails and the close succeeds, the
    // save's error is returned; if both fail, both are logged and the close's is returned.
    const auto keep = [&result](int error) {
        if (error != kKXNoError) {
            result = noted(error);
        }
    };
    // A store that refuses writes keeps what it was opened with.
    const auto* store = dynamic_cast<const KXExploreLevelDB*>(mDatabase.get());
    // The metadata goes first because its save needs the store still open. Each member is moved
    // into a local before its own teardown, so that the model no longer offers it meanwhile.
    // `store` is a plain pointer and must not be used once the database below is let go.
    if (auto metadata = std::move(mMetadataModel); metadata && !(store && store->readOnly())) {
        keep(mDatabase ? metadata->save(mDatabase) : kKXErrDatabase);
    }
    if (auto database = std::move(mDatabase)) {
        keep(database->close());
    }
    if (auto cache = std::move(mCache)) {
        cache->shutdown();
        // A big cache takes a while to let its items go, and nothing that follows needs them gone.
        mCacheRelease = std::async(std::launch::async, [cache = std::move(cache)]() mutable { cache.reset(); });
    }
    return result;
}

int KXExploreModel::upgrade(KXExploreService* service, IKXExploreToolsForUpgrade* tools, CFStringRef version,
                            std::vector<KXExploreKey>& changedKeys, __KXProgress* progress)
{
    // Without a store there is nothing to upgrade, and that counts as success.
    if (!mDatabase) {
        return kKXNoError;
    }
    if (const int error = mDatabase->upgrade(service, tools, version, changedKeys, progress); error != kKXNoError) {
        return noted(error);
    }
    return kKXNoError;
}

// Closes the store but keeps the object, so that `resumeDB` can reopen the same one. In between,
// the cache still answers for the items that it holds.
int KXExploreModel::pauseDB()
{
    const auto database = mDatabase;
    KX_REQUIRE(database, kKXErrDatabase);
    return database->close();
}

int KXExploreModel::resumeDB()
{
    // Reopening belongs to this class of store alone; having no store, or one of another class,
    // gives the same error.
    auto* store = dynamic_cast<KXExploreLevelDB*>(mDatabase.get());
    KX_REQUIRE(store, kKXErrDatabase);
    return store->reopen();
}

int KXExploreModel::clear()
{
    clearCache(false);
    // While this is set, `readOfType` takes a photo's guid that the cache lacks as absent without
    // asking the store, so it must not outlast the clearing.
    mPhotosLoaded = false;
    return kKXNoError;
}

void KXExploreModel::clearCache(bool flag)
{
    QElapsedTimer timer;
    timer.start();
    if (mCache) {
        mCache->clear(flag);
    }
    KXLog("KXExploreModel::clearCache() time: %d ms", int(timer.elapsed()));
}

int KXExploreModel::makeConnection(IExploreDatabase*& database)
{
    // The copy adds a reference and `detach` passes that one to the caller, who must release it.
    // Detaching the member itself would take the store away from the model.
    database = KXSharedPtrCpp<IExploreDatabase>(mDatabase).detach();
    KX_REQUIRE(database, kKXErrDatabase);
    return kKXNoError;
}

KXExploreKeyFactory* KXExploreModel::createKeyFactory()
{
    // As in `makeConnection`, the caller gets a reference of its own to the shared factory; no new
    // factory is made.
    return KXSharedPtrCpp<KXExploreKeyFactory>(mKeyFactory).detach();
}

void KXExploreModel::saveMetadataModel()
{
    // The local references keep both objects alive through the save, even if `shutdown` empties
    // the members meanwhile.
    const auto database = mDatabase;
    const auto metadata = mMetadataModel;
    // Spares the store a write when no value has come or gone. As the mark stays set, each call
    // after the first change writes the sets again.
    if (database && metadata && metadata->changed()) {
        noted(metadata->save(database));
    }
}

int KXExploreModel::currentVersion() const
{
    // Zero stands for having no store.
    return mDatabase ? mDatabase->currentVersion() : 0;
}

int KXExploreModel::getDatabaseGuid(QString& guid)
{
    if (!mDatabase) {
        return kKXErrDatabase;
    }
    return mDatabase->getDatabaseGuid(guid);
}

int KXExploreModel::dumpDatabase(const KXQtPath& path)
{
    const auto database = mDatabase;
    KX_REQUIRE(database, kKXErrDatabase);
    return database->dump(path);
}

void KXExploreModel::setCloudConnect(IKXCloudConnect* cloud)
{
    mCloud = KXRetain(cloud);
}

KXSharedPtrCpp<IKXCloudConnect> KXExploreModel::enabledCloud() const
{
    // Asked afresh at each use, since the service may be switched on or off while the model runs.
    // Callers need test only the pointer: no service and a disabled one both come back as null.
    KXSharedPtrCpp<IKXCloudConnect> cloud = mCloud;
    return cloud && cloud->isEnabled() ? cloud : nullptr;
}

QString KXExploreModel::showCacheList() const
{
    QString text;
    if (mCache) {
        for (const KXExploreKey& key : mCache->keys()) {
            text += QStringLiteral("%1\n").arg(key.show());
        }
    }
    return text;
}

// A session brings its own connection, which takes precedence over the model's store. The result
// may be null, so each caller checks it before use.
KXSharedPtrCpp<IExploreDatabase> KXExploreModel::databaseFor(IKXExploreDatabaseSession* session) const
{
    if (session) {
        // `databaseCopy` already gives a reference for the caller, so it is adopted and not
        // retained a second time.
        return KXSharedPtrCpp<IExploreDatabase>::adopt(session->databaseCopy());
    }
    return mDatabase;
}

// Known keys

bool KXExploreModel::isKnownKey(const KXExploreKey& key) const
{
    // A shared lock, so that many threads can ask at once; only adding and removing keys shuts
    // them out. Where `mMutex` is needed as well, it is taken before this lock, and reversing that
    // order could deadlock.
    const std::shared_lock guard(mKnownKeysMutex);
    return mKnownKeys.contains(key);
}

void KXExploreModel::addKnownKey(const KXExploreKey& key)
{
    const std::unique_lock guard(mKnownKeysMutex);
    mKnownKeys.insert(key);
}

void KXExploreModel::removeKnownKey(const KXExploreKey& key)
{
    const std::unique_lock guard(mKnownKeysMutex);
    mKnownKeys.erase(key);
}

// Reads

KXExploreModel::ItemPtr KXExploreModel::cacheRecordNoLock(const ItemPtr& item)
{
    // One guid has one live object: a record read under a stale key gives way to the object that is held.
    KXExploreBaseItem* held = nullptr;
    // Callers must go on with the object returned, not the one passed in, as the two differ when
    // the guid is already cached. A record without a guid can't be matched this way and enters the
    // cache as it is.
    if (const QString guid = item->guid();
        !guid.isEmpty() && mCache->guidExists(guid) && mCache->readCopy(guid, held)) {
        return ItemPtr::adopt(held);
    }
    // `update` relies on this mark: it adds an unmoved item's key to the known ones only when the
    // mark is missing, and lets a folder's write wait only when it is there.
    item->setRecorded(true);
    addKnownKey(item->id());
    mCache->update(item);
    return item;
}

// The caller holds `mMutex`. A key without a record is no error: the call succeeds and `item`
// stays null. With `noCache` the cache is neither asked nor filled, so the caller gets an object
// that other readers don't share through it.
int KXExploreModel::readCopyNoLock(const KXExploreKey& key, bool noCache, KXExploreBaseItem*& item,
                                   IKXExploreDatabaseSession* session)
{
    item = nullptr;
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    KX_REQUIRE(mCache, kKXErrNoObject);
    if (!noCache && mCache->readCopy(key, item)) {
        return kKXNoError;
    }
    const auto database = databaseFor(session);
    KX_REQUIRE(database, kKXErrDatabase);
    ItemPtr read;
    if (const int error = database->read(key, noCache, read.outRef()); error != kKXNoError) {
        return noted(error);
    }
    // Uncached reads skip this step, and so leave the known keys alone too.
    if (read && !noCache) {
        read = cacheRecordNoLock(read);
    }
    item = read.detach();
    return kKXNoError;
}

// The caller holds `mMutex`. The guid is turned into a key through the store's index, and the
// key's overload does the reading. The type and the last flag have no influence on the result.
int KXExploreModel::readCopyNoLock(const QString& guid, ExploreItemType, bool noCache, KXExploreBaseItem*& item,
                                   IKXExploreDatabaseSession* session, bool)
{
    item = nullptr;
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCache, kKXErrNoObject);
    if (!noCache && mCache->readCopy(guid, item)) {
        return kKXNoError;
    }
    const auto database = databaseFor(session);
    KX_REQUIRE(database, kKXErrDatabase);
    QElapsedTimer timer;
    timer.start();
    KXExploreKey key;
    const int looked = database->keyFromGuid(guid, key);
    // Logged before the result is checked, so that a failed lookup shows its time as well.
    note(2, "DB::readCopyNoLock() guid index lookup ", timer.elapsed(), " ms.");
    KX_TRY(looked);
    // A guid that the index doesn't know leaves the key invalid, and the call succeeds with a null
    // item.
    if (key.isValid()) {
        KX_TRY(readCopyNoLock(key, noCache, item, session));
    }
    return kKXNoError;
}

int KXExploreModel::readLocal(const KXExploreKey& key, bool noCache, ItemPtr& item, IKXExploreDatabaseSession* session)
{
    const std::lock_guard guard(mMutex);
    return readCopyNoLock(key, noCache, item.outRef(), session);
}

// The key's origin decides the way: a local key is read from the cache or the store, while a cloud
// key is first looked for locally by its guid and only then asked of the service.
int KXExploreModel::readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item,
                             IKXExploreDatabaseSession* session)
{
    item = nullptr;
    ItemPtr found;
    if (key.origin() != KXExploreKey::kOriginCloudConnect) {
        if (const int error = readLocal(key, flags & kExploreReadNoCache, found, session); error != kKXNoError) {
            return noted(error);
        }
        item = found.detach();
        return kKXNoError;
    }
    // The value of a cloud key is the item's guid, which is why the same item can be found under a
    // local key.
    const QString guid = QString::fromStdString(key.value());
    bool local = false;
    // This check reads the item into the cache, so the read by guid that follows finds it there.
    const int error = exists(guid, key.itemType(), local);
    if (error == kKXNoError && local) {
        return readCopy(guid, kExploreReadDefault, item, session, true);
    }
    // Reached when the item is not local and also when the local check failed: an enabled service
    // may still have the answer.
    if (const auto cloud = enabledCloud()) {
        if (const int failed = cloud->readCopy(key, flags, item); failed != kKXNoError) {
            return noted(failed);
        }
        return kKXNoError;
    }
    // With no service to ask, a failed local check is reported, while an item that is merely
    // absent gives success and a null `item`.
    return error == kKXNoError ? error : noted(error);
}

int KXExploreModel::readCopy(const QString& guid, int flags, KXExploreBaseItem*& item,
                             IKXExploreDatabaseSession* session, bool flag)
{
    item = nullptr;
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCache, kKXErrNoObject);
    ItemPtr found;
    {
        // The lock covers only the local part. It is released before the cloud is asked, so that a
        // slow answer doesn't hold up the other readers.
        const std::lock_guard guard(mMutex);
        if (mCache->guidExists(guid)) {
            if (const int error = readCopyNoLock(guid, kExploreItemTypeUnknown, flags & kExploreReadNoCache,
                                                 found.outRef(), session, flag);
                error != kKXNoError) {
                return noted(error);
            }
        }
    }
    if (!found && !(flags & kExploreReadLocalOnly)) {
        if (const auto cloud = enabledCloud()) {
            KXExploreKey key;
            key.set(guid, KXExploreKey::kOriginCloudConnect);
            if (const int error = cloud->readCopy(key, flags, item); error != kKXNoError) {
                return noted(error);
            }
            return kKXNoError;
        }
    }
    item = found.detach();
    return kKXNoError;
}

// Appends what it finds to `items`: the cloud's items first, then the local ones in the order of
// their keys. Keys without an item are passed over, so the result need not line up with `keys`:
// for local A, cloud B and an absent local C, it gains B and then A.
int KXExploreModel::readCopy(const std::vector<KXExploreKey>& keys, int flags, std::vector<KXExploreBaseItem*>& items,
                             IKXExploreDatabaseSession* session)
{
    std::vector<KXExploreKey> cloudKeys;
    // Points into `keys`, which must therefore stay unchanged until the call ends.
    std::vector<const KXExploreKey*> localKeys;
    localKeys.reserve(keys.size());
    for (const KXExploreKey& key : keys) {
        if (key.origin() == KXExploreKey::kOriginCloudConnect) {
            cloudKeys.push_back(key);
        } else {
            localKeys.push_back(&key);
        }
    }
    if (!cloudKeys.empty()) {
        // With no service enabled, the cloud keys are passed over without an error.
        if (const auto cloud = enabledCloud()) {
            if (const int error = cloud->readCopy(cloudKeys, flags, items); error != kKXNoError) {
                return noted(error);
            }
        }
    }
    if (!(flags & kExploreReadNoCache)) {
        // Done before the lock below is taken, because `prefetch` locks `mMutex` itself when it
        // hands its records to the cache.
        prefetch(localKeys, session);
    }
    const std::lock_guard guard(mMutex);
    // What the cache holds is looked up at once; each key that it lacks is then read in its turn.
    std::vector<KXExploreBaseItem*> found;
    if (mCache && !(flags & kExploreReadNoCache)) {
        mCache->readCopies(localKeys, found);
    }
    // Each found reference is owned here straight away, so a return in the middle of the loop
    // below releases those not yet handed out. Without a cache, or when it is bypassed, `found` is
    // empty and these stay null.
    std::vector<ItemPtr> cached(localKeys.size());
    for (size_t index = 0; index < found.size(); ++index) {
        cached[index] = ItemPtr::adopt(found[index]);
    }
    for (size_t index = 0; index < localKeys.size(); ++index) {
        ItemPtr item = std::move(cached[index]);
        if (!item) {
            if (const int error
                = readCopyNoLock(*localKeys[index], flags & kExploreReadNoCache, item.outRef(), session);
                error != kKXNoError) {
                // Items appended before the failure stay in the list and belong to the caller.
                return noted(error);
            }
        }
        if (item) {
            items.push_back(item.detach());
        }
    }
    return kKXNoError;
}

// Warms the cache for a long list and returns nothing. Leaving early, or missing a record, does no
// harm to the result, as the caller reads whatever the cache still lacks by itself.
void KXExploreModel::prefetch(const std::vector<const KXExploreKey*>& keys, IKXExploreDatabaseSession* session)
{
    std::vector<const KXExploreKey*> unread;
    if (!unreadKeys(keys, unread, session)) {
        return;
    }
    std::vector<KXExploreBaseItem*> read(unread.size(), nullptr);
    // The reading threads write to `read` without a lock, since each index belongs to one key and
    // the vector's size was fixed beforehand.
    readAside(unread, session, [&read](size_t index, KXExploreBaseItem* item) { read[index] = item; });
    // Takes over the references that the reads gave. The plain pointers in `read` stay usable
    // through `takeInRead`, and these references are dropped when the method ends.
    std::vector<ItemPtr> owned;
    owned.reserve(read.size());
    for (KXExploreBaseItem* item : read) {
        owned.push_back(ItemPtr::adopt(item));
    }
    takeInRead(unread, read);
}

// Answers whether reading ahead is worthwhile, and fills `unread` only if so; on false it is left
// empty. The pointers are those of `keys`, now sorted by value and without repeats.
bool KXExploreModel::unreadKeys(const std::vector<const KXExploreKey*>& keys, std::vector<const KXExploreKey*>& unread,
                                IKXExploreDatabaseSession* session)
{
    // Reading ahead pays from a few hundred records on; a shorter list is read as it is asked for.
    constexpr size_t kPrefetchMinimum = 256;
    unread.clear();
    if (keys.size() < kPrefetchMinimum || !mCache || !databaseFor(session)) {
        return false;
    }
    // The keys that the cache lacks are taken where they are, once each, in the store's order, so that each thread
    // reads records that lie together. What the cache holds is looked up first: a second read of keys that are all
    // cached, as a search's is after its walk, then sorts nothing.
    std::vector<const KXExploreKey*>& missing = unread;
    missing.reserve(keys.size());
    for (const KXExploreKey* key : keys) {
        // Invalid keys have no record, and cloud keys are not in the store.
        if (key->isValid() && key->origin() != KXExploreKey::kOriginCloudConnect) {
            missing.push_back(key);
        }
    }
    std::vector<char> held;
    mCache->containsEach(missing, held);
    size_t kept = 0;
    for (size_t index = 0; index < missing.size(); ++index) {
        if (!held[index]) {
            // Closes the gaps in place. `kept` never runs ahead of `index`, so only slots already
            // looked at are overwritten: with the flags 1, 0, 0, 1 the second and third keys move
            // to the front and the list shrinks to two.
            missing[kept++] = missing[index];
        }
    }
    missing.resize(kept);
    // Tested before the sort, so that a list that is mostly cached costs no sorting.
    if (missing.size() < kPrefetchMinimum) {
        missing.clear();
        return false;
    }
    sortUniqueByValue(missing);
    // Tested again because repeats are gone now: 300 keys of which 100 are repeats leave 200,
    // which is below the minimum.
    if (missing.size() < kPrefetchMinimum) {
        missing.clear();
        return false;
    }
    return true;
}

// Returns once all the pieces are read. `visit` is called from several threads at once, so it must
// not touch shared state without care; it receives the index within `keys` and takes over the
// item's reference.
void KXExploreModel::readAside(const std::vector<const KXExploreKey*>& keys, IKXExploreDatabaseSession* session,
                               const std::function<void(size_t, KXExploreBaseItem*)>& visit)
{
    // Decoding the records keeps a thread busy: a big read goes on as many as twelve.
    constexpr unsigned kPrefetchThreads = 12;
    const auto database = databaseFor(session);
    if (!database || keys.empty()) {
        return;
    }
    // The store answers reads from any thread. A record that fails to read is left for its own read to meet. The keys
    // are read in pieces that lie together in the store, each thread taking the next piece as it finishes one, so
    // that a thread slowed down by the others on the machine holds no one up for long.
    constexpr size_t kPiecesPerThread = 8;
    constexpr size_t kPieceMinimum = 256;
    // `hardware_concurrency` may answer 0 when it can't tell, hence the lower limit of one.
    const size_t parts = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kPrefetchThreads);
    // With twelve threads, 10,000 keys make 39 pieces of about 256 keys, a million are held to 96
    // pieces, and 600 keys are still cut into twelve pieces of 50 so that each thread may get one.
    const size_t pieces = std::clamp<size_t>(keys.size() / kPieceMinimum, parts, parts * kPiecesPerThread);
    std::atomic<size_t> nextPiece = 0;
    const auto readPart = [&](size_t) {
        // The atomic increment gives each piece number to exactly one thread. A thread stops at
        // the first number past the end, so the counter may finish above `pieces`.
        for (size_t piece = nextPiece++; piece < pieces; piece = nextPiece++) {
            const size_t first = keys.size() * piece / pieces;
            const size_t last = keys.size() * (piece + 1) / pieces;
            database->readEach(
                std::vector<const KXExploreKey*>(keys.begin() + ptrdiff_t(first), keys.begin() + ptrdiff_t(last)),
                [&](size_t index, KXExploreBaseItem* item) { visit(first + index, item); });
        }
    };
    std::vector<std::thread> readers;
    // Starts at one, because the calling thread does a share of the work itself. With a single
    // part no thread is started.
    for (size_t part = 1; part < parts; ++part) {
        readers.emplace_back(readPart, part);
    }
    readPart(0);
    for (std::thread& reader : readers) {
        // The readers use this method's locals by reference, so they must all have ended before it
        // returns.
        reader.join();
    }
}

// The two lists run in parallel: `items[n]` was read under `keys[n]`, and is null where that read
// gave nothing.
void KXExploreModel::takeInRead(const std::vector<const KXExploreKey*>& keys,
                                const std::vector<KXExploreBaseItem*>& items)
{
    if (!mCache) {
        return;
    }
    // Each record is taken in as its own read would take it (an item cached meanwhile, by a read or a write, is the
    // one that the reads give), all under one lock of the cache.
    KXExploreObjectCache::RecordedRead recorded;
    // Held until the known keys are complete as well. The helper thread below takes
    // `mKnownKeysMutex` while this thread waits for it, so it must never ask for `mMutex`.
    const std::lock_guard guard(mMutex);
    // The keys recorded under the keys they were read under are known as the cache takes the records in, on a thread
    // of their own that follows the cache's progress, in the order recorded; then the own keys of the others.
    std::future<void> known = std::async(std::launch::async, [this, &keys, &recorded] {
        const std::unique_lock knownKeys(mKnownKeysMutex);
        // Room for the largest possible number of new keys, so that the set need not grow again
        // and again during the inserts.
        mKnownKeys.reserve(mKnownKeys.size() + keys.size());
        // The keys lie where their reads found them, away from each other: each key is asked for a few keys ahead,
        // and then its text.
        constexpr size_t kPrefetchDistance = 8;
        // Filled by the cache while this thread reads it, so only places below the published count
        // may be touched.
        const std::vector<uint32_t>& taken = recorded.underReadKey;
        size_t next = 0;
        for (;;) {
            // The acquire order needs a release store on the cache's side: together they make the
            // entries that the number counts visible here before they are read.
            const size_t progress = recorded.progress.load(std::memory_order_acquire);
            // One number carries both facts: half of it is the count of published entries, and an
            // odd value says that no more will come. So 14 means seven entries with more to
            // follow, and 15 means seven and finished.
            const size_t published = progress / 2;
            const bool done = progress % 2 != 0;
            for (; next < published; ++next) {
                // The key's object is asked for sixteen places ahead and its text eight places
                // ahead. Finding the text's address reads the object, which by then has had eight
                // steps to arrive. Both tests keep within the published entries.
                if (next + 2 * kPrefetchDistance < published)
                    __builtin_prefetch(keys[taken[next + 2 * kPrefetchDistance]]);
                if (next + kPrefetchDistance < published)
                    __builtin_prefetch(keys[taken[next + kPrefetchDistance]]->value().data());
                const KXExploreKey& key = *keys[taken[next]];
                mKnownKeys.insert(key, KXExploreKnownKeys::hashOf(key.value()));
            }
            // `done` comes from the same load as `published`, so the loop above has already taken
            // in the last entries when it ends here.
            if (done)
                break;
            // Sleeps only while the number still equals the one just handled. If it has moved on
            // meanwhile, the wait returns at once and no step is missed.
            recorded.progress.wait(progress, std::memory_order_acquire);
        }
        // Read only after the finished mark, when the cache no longer adds to this list.
        for (const KXExploreKey& key : recorded.underOwnKey) {
            mKnownKeys.insert(key);
        }
    });
    mCache->takeRead(keys, items, recorded);
    // Waits for the helper, which uses `recorded` and `keys` by reference, and passes on an
    // exception thrown there.
    known.get();
}

int KXExploreModel::readOfType(const QString& guid, ExploreItemType type, bool isLoaded,
                               bool (*isClass)(KXExploreBaseItem*), ItemPtr& item, IKXExploreDatabaseSession* session)
{
    // The caller holds `mMutex`. A guid that the cache lacks is searched for among the records of the kind, unless
    // every item of the kind is cached already.
    item.reset();
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCache, kKXErrNoObject);
    if (mCache->readCopy(guid, item.outRef())) {
        // One guid names one item, so a cached item of another class is an error and not a reason
        // to search further.
        KX_REQUIRE(isClass(item.get()), kKXErrWrongItemClass);
        return kKXNoError;
    }
    // When all the items of the kind are cached, a miss is already the answer, and the slower
    // search of the store is spared.
    if (isLoaded) {
        return kKXNoError;
    }
    const auto database = databaseFor(session);
    KX_REQUIRE(database, kKXErrDatabase);
    ItemPtr read;
    KX_TRY(searchGuid(*database, guid, type, read));
    if (!read) {
        return kKXNoError;
    }
    KX_REQUIRE(isClass(read.get()), kKXErrWrongItemClass);
    // The cache lacks the guid, so the record enters it as found.
    addKnownKey(read->id());
    mCache->update(read);
    item = read;
    return kKXNoError;
}

/// Looks for the item of that kind and guid among the records.
int KXExploreModel::searchGuid(IExploreDatabase& database, const QString& guid, ExploreItemType type, ItemPtr& item)
{
    item.reset();
    KXExploreSearchParams params;
    // A version is a photo: a photo asked for by guid is looked for among the versions' records as well, as it is
    // found among the cached versions, so that a version the cache doesn't hold yet is still found.
    params.setTypes(type == kExploreItemTypePhoto ? QSet<int> {kExploreItemTypePhoto, kExploreItemTypeVersion}
                                                  : QSet<int> {type},
                    kSearchOpIs);
    params.setGuid(guid);
    // One match is enough, as the caller asks for a single item.
    params.setResultLimit(1);
    QList<KXExploreBaseItem*> results;
    // The results come with a reference each: the first item gets a further one for the caller,
    // and the list's own are all released below. An error is returned even if an item was found
    // before it arose.
    const int error = database.search(params, KXExploreSortParams(), nullptr, mTools.get(), results);
    for (KXExploreBaseItem* result : results) {
        if (!item) {
            item = KXRetain(result);
        }
        result->Release();
    }
    return error == kKXNoError ? kKXNoError : noted(error);
}

// The common path of the typed reads below: the cache and the store through `readOfType`, then
// `askCloud` only if both had nothing. An item that nobody has gives success with a null `copy`.
// `mMutex` stays held throughout, also while the cloud is asked.
template <class Item, class AskCloud>
int KXExploreModel::readCopyOfType(const QString& guid, ExploreItemType type, bool isLoaded, Item*& copy,
                                   IKXExploreDatabaseSession* session, const AskCloud& askCloud)
{
    copy = nullptr;
    const std::lock_guard guard(mMutex);
    ItemPtr item;
    // The class test captures nothing, so it passes as a plain function pointer and `readOfType`
    // needs no template of its own.
    KX_TRY(readOfType(
        guid, type, isLoaded, [](KXExploreBaseItem* read) { return dynamic_cast<Item*>(read) != nullptr; }, item,
        session));
    if (!item) {
        KX_TRY(askCloud(item));
    }
    if (!item) {
        return kKXNoError;
    }
    // The cloud's answer has not been through the class test above, so the cast here is what
    // catches an item of the wrong class.
    copy = as<Item>(item).detach();
    KX_REQUIRE(copy, kKXErrWrongItemClass);
    return kKXNoError;
}

int KXExploreModel::readAlbumCopy(const QString& guid, int flags, KXExploreAlbum*& album,
                                  IKXExploreDatabaseSession* session)
{
    return readCopyOfType(guid, kExploreItemTypeAlbum, mAlbumsLoaded, album, session, [&](ItemPtr& item) {
        const auto cloud = enabledCloud();
        KXExploreAlbum* found = nullptr;
        const int error = cloud ? cloud->readAlbumCopy(guid, flags, found) : kKXNoError;
        // Adopted before the error is looked at, so that an object given along with a failure is
        // released too.
        item = KXAdopt<KXExploreBaseItem>(found);
        return error;
    });
}

int KXExploreModel::readFolderCopy(const QString& guid, int flags, KXExploreFolder*& folder,
                                   IKXExploreDatabaseSession* session)
{
    return readCopyOfType(guid, kExploreItemTypeFolder, mFoldersLoaded, folder, session, [&](ItemPtr& item) {
        const auto cloud = enabledCloud();
        KXExploreFolder* found = nullptr;
        const int error = cloud ? cloud->readFolderCopy(guid, flags, found) : kKXNoError;
        item = KXAdopt<KXExploreBaseItem>(found);
        return error;
    });
}

int KXExploreModel::readPhotoCopy(const QString& guid, bool askCloud, KXExplorePhoto*& photo,
                                  IKXExploreDatabaseSession* session)
{
    return readCopyOfType(guid, kExploreItemTypePhoto, mPhotosLoaded, photo, session, [&](ItemPtr& item) {
        // Switching `askCloud` off keeps the read local; an absent photo then comes back as null
        // without an error.
        const auto cloud = askCloud ? enabledCloud() : nullptr;
        return cloud ? cloud->readCopy(guid, kExploreItemTypePhoto, 0, item.outRef()) : kKXNoError;
    });
}

int KXExploreModel::readVersionCopy(const QString& guid, KXExploreVersion*& version, IKXExploreDatabaseSession* session)
{
    // No mark says that all the versions are cached, so `false` is passed and a miss in the cache
    // always leads to a search of the store.
    return readCopyOfType(guid, kExploreItemTypeVersion, false, version, session, [&](ItemPtr& item) {
        const auto cloud = enabledCloud();
        return cloud ? cloud->readCopy(guid, kExploreItemTypeVersion, 0, item.outRef()) : kKXNoError;
    });
}

// Makes the item the one cached object for its key, or swaps it for the object that already is.
// `item` may therefore point elsewhere on return, and `registered` tells whether the caller's own
// object was taken in.
int KXExploreModel::registerItem(KXExploreBaseItem*& item, bool& registered, bool lock)
{
    registered = false;
    KX_REQUIRE(item, kKXErrBadParam);
    KX_REQUIRE(mCache, kKXErrNoObject);
    try {
        // Left unlocked at first, since `lock` is false for a caller that sees to the locking
        // itself.
        std::unique_lock guard(mMutex, std::defer_lock);
        if (lock) {
            guard.lock();
        }
        ItemPtr held;
        if (mCache->readCopy(item->id(), held.outRef())) {
            // The cached object stands for the item from now on: the caller's reference passes to it.
            if (held.get() != item) {
                // Owns the caller's old reference for the length of this block and then releases
                // it, while `item` leaves with the reference to the cached object. The caller thus
                // holds exactly one reference before and after.
                const ItemPtr given = KXAdopt(item);
                item = held.detach();
            }
            return kKXNoError;
        }
        mCache->update(item);
        addKnownKey(item->id());
        registered = true;
        return kKXNoError;
    } catch (...) {
        return KX_LOGGED(kKXErrGeneric);
    }
}

bool KXExploreModel::uniqueObject(KXExploreBaseItem* item)
{
    if (!mCache) {
        KX_LOGGED(kKXErrNoObject);
        return true;
    }
    ItemPtr held;
    // True if nothing is cached under the item's key or if it is the item itself; false only when
    // another object stands there.
    return !mCache->readCopy(item->id(), held.outRef()) || held.get() == item;
}

int KXExploreModel::exists(const KXExploreKey& key, bool& exists)
{
    exists = false;
    // The quick way: a known key needs neither `mMutex` nor the reading of a record.
    if (isKnownKey(key)) {
        exists = true;
        return kKXNoError;
    }
    ItemPtr item;
    if (const int error = readCopy(key, kExploreReadDefault, item.outRef(), nullptr); error != kKXNoError) {
        return noted(error);
    }
    if (item) {
        // The item's own key is recorded, which may differ from the one asked for if that was
        // stale. The stale key stays unknown and is read again next time.
        addKnownKey(item->id());
        exists = true;
    }
    return kKXNoError;
}

// Looks only in the cache and the store, never in the cloud, which is what lets `readCopy` use it
// to tell local items from remote ones.
int KXExploreModel::exists(const QString& guid, ExploreItemType type, bool& exists)
{
    exists = false;
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCache, kKXErrNoObject);
    ItemPtr item;
    {
        const std::lock_guard guard(mMutex);
        KX_TRY(readCopyNoLock(guid, type, false, item.outRef(), nullptr, false));
    }
    if (item) {
        addKnownKey(item->id());
        exists = true;
    }
    return kKXNoError;
}

int KXExploreModel::isLocal(const QString& guid, bool& local)
{
    KX_REQUIRE(mCache, kKXErrNoObject);
    // With all three kinds loaded the cache knows every guid that matters here; until then the
    // store's guid index has to be asked.
    if (mAlbumsLoaded && mPhotosLoaded && mFoldersLoaded) {
        local = mCache->guidExists(guid);
        return kKXNoError;
    }
    const auto database = mDatabase;
    KX_REQUIRE(database, kKXErrDatabase);
    KXExploreKey key;
    KX_TRY(database->keyFromGuid(guid, key));
    local = key.isValid();
    return kKXNoError;
}

int KXExploreModel::keyFromPath(const KXQtPath& path, KXExploreKey& key)
{
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    // The kind is judged by the path alone, and anything that is neither a folder nor a video gets
    // a photo's key. No item is read or made.
    const ExploreItemType type = path.isFolder() ? kExploreItemTypeFolder
                               : path.isVideo()  ? kExploreItemTypeVideo
                                                 : kExploreItemTypePhoto;
    if (const int error = KXExploreKeyFactory::makeKey(type, path, key); error != kKXNoError) {
        return noted(error);
    }
    return kKXNoError;
}

int KXExploreModel::pathFromKey(const KXExploreKey& key, KXQtPath& path, ExploreItemType& type,
                                IKXExploreDatabaseSession* session)
{
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    KX_REQUIRE(mCache, kKXErrNoObject);
    // With no item under the key, the call succeeds with this type and leaves `path` as it was, so
    // callers tell by the type.
    type = kExploreItemTypeUnknown;
    ItemPtr item;
    if (!mCache->readCopy(key, item.outRef())) {
        if (const int error = readCopy(key, kExploreReadNoServer, item.outRef(), session); error != kKXNoError) {
            return noted(error);
        }
    }
    if (item) {
        // The lock keeps the path and the type of one moment together while another thread may be
        // moving the item.
        const KXExploreItemLocker locker(item);
        path = item->path();
        type = item->type();
    }
    return kKXNoError;
}

// An unknown type together with success means that no item was found.
int KXExploreModel::typeFromKey(const KXExploreKey& key, ExploreItemType& type, IKXExploreDatabaseSession* session)
{
    type = kExploreItemTypeUnknown;
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    KX_REQUIRE(mCache, kKXErrNoObject);
    ItemPtr item;
    KX_TRY(readCopy(key, kExploreReadDefault, item.outRef(), session));
    if (item) {
        type = item->type();
    }
    return kKXNoError;
}

int KXExploreModel::getChildren(const KXExploreKey& key, std::vector<KXExploreKey>& children,
                                IKXExploreDatabaseSession* session)
{
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    KX_REQUIRE(mCache, kKXErrNoObject);
    ItemPtr item;
    {
        // Covers only finding the item. It is released before the item's own lock is taken, so the
        // two are not held together here.
        const std::lock_guard guard(mMutex);
        if (!mCache->readCopy(key, item.outRef())) {
            const auto database = databaseFor(session);
            KX_REQUIRE(database, kKXErrDatabase);
            KX_TRY(database->read(key, false, item.outRef()));
            if (item) {
                mCache->update(item);
            }
        }
    }
    if (item) {
        const KXExploreItemLocker locker(item);
        if (const int error = item->getChildren(children); error != kKXNoError) {
            // The failure is logged and the call still succeeds, just as it does for a key without
            // an item.
            noted(error);
        }
    }
    return kKXNoError;
}

// Making and writing items

int KXExploreModel::makeItem(const KXQtPath& path, ExploreItemType type, KXExploreBaseItem*& item, bool& created,
                             bool setPathFlag)
{
    item = nullptr;
    created = false;
    // Held from the lookup to the entry in the cache, so that two threads asking for the same path
    // end up with one object.
    const std::lock_guard guard(mMutex);
    KX_REQUIRE(mCache, kKXErrNoObject);
    KXExploreKey key;
    KX_TRY(keyFromPath(path, key));
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    ItemPtr found;
    // An item that already has this key is returned whatever its type; `type` matters only when a
    // new one is made.
    KX_TRY(readCopyNoLock(key, false, found.outRef(), nullptr));
    if (found) {
        item = found.detach();
        return kKXNoError;
    }

    ItemPtr made;
    switch (type) {
    case kExploreItemTypeFolder: made = KXMakeShared<KXExploreFolder>(); break;
    case kExploreItemTypePhoto: made = KXMakeShared<KXExplorePhoto>(); break;
    case kExploreItemTypeFile: made = KXMakeShared<KXExploreFile>(); break;
    case kExploreItemTypeVideo: made = KXMakeShared<KXExploreVideo>(); break;
    case kExploreItemTypeStack: made = KXMakeShared<KXExploreStack>(); break;
    // Albums, smart albums and versions are not made from a path alone.
    default: return KX_LOGGED(kKXErrNotImplemented);
    }
    // The key, path, name and guid are set before the item enters the cache, because some readers
    // look there without `mMutex` and would otherwise meet a half-made item.
    made->setID(key);
    made->setPath(path, setPathFlag);
    made->setName(path.filename());
    made->setGuid(KXQtStringUtils::createUniqueID());
    if (!path.isEmpty()) {
        QDateTime birth;
        path.created(birth);
        made->setCreationDate(birth.toUTC());
    }
    // The second test keeps a path that is its own folder, such as a root, from becoming its own
    // parent.
    if (const KXQtPath folder = path.pathOnly(); !folder.isEmpty() && !(folder == path)) {
        KXExploreKey parent;
        if (const int error = keyFromPath(KXQtPath(folder.path(), true), parent); error != kKXNoError) {
            // The new item goes to the caller together with the error, without having entered the
            // cache. The caller still has to release it.
            item = made.detach();
            return noted(error);
        }
        if (parent.isValid()) {
            made->setParent(parent);
        }
    }
    // The item now exists in the cache only; its record is written by a later `update`.
    mCache->update(made);
    addKnownKey(key);
    created = true;
    item = made.detach();
    return kKXNoError;
}

// Here the guid identifies the item and the path merely describes it. The kinds that can be made
// differ from the other overload: versions are possible, videos and stacks are not. The last flag
// has no influence.
int KXExploreModel::makeItem(const KXQtPath& path, const QString& guid, ExploreItemType type, KXExploreBaseItem*& item,
                             bool& created, bool)
{
    item = nullptr;
    created = false;
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    const std::lock_guard guard(mMutex);
    KX_REQUIRE(mCache, kKXErrNoObject);
    ItemPtr found;
    KX_TRY(readCopyNoLock(guid, type, false, found.outRef(), nullptr, true));
    if (found) {
        item = found.detach();
        return kKXNoError;
    }
    ItemPtr made;
    switch (type) {
    case kExploreItemTypeFolder: made = KXMakeShared<KXExploreFolder>(); break;
    case kExploreItemTypePhoto: made = KXMakeShared<KXExplorePhoto>(); break;
    case kExploreItemTypeFile: made = KXMakeShared<KXExploreFile>(); break;
    case kExploreItemTypeVersion: made = KXMakeShared<KXExploreVersion>(); break;
    default: return KX_LOGGED(kKXErrNotImplemented);
    }
    KXExploreKey key;
    if (!path.isEmpty()) {
        if (const int error = KXExploreKeyFactory::makeKey(type, path.filename(), key); error != kKXNoError) {
            item = made.detach();
            return noted(error);
        }
        made->setID(key);
    }
    // A version's key always comes from its guid, in place of one made from a file name above.
    if (type == kExploreItemTypeVersion) {
        if (const int error = KXExploreKeyFactory::makeKey(type, guid, key); error != kKXNoError) {
            item = made.detach();
            return noted(error);
        }
        made->setID(key);
    }
    // Catches what neither step gave a key: a photo with an empty path fails here, while a version
    // with an empty path has its guid's key and goes on.
    if (!made->id().isValid()) {
        item = made.detach();
        return KX_LOGGED(kKXErrFailed);
    }
    made->setGuid(guid);
    made->setRecorded(true);
    if (!path.isEmpty()) {
        made->setPath(path, true);
    }
    mCache->update(made);
    addKnownKey(made->id());
    created = true;
    item = made.detach();
    return kKXNoError;
}

// True if the item lies under one of the folders set to be ignored. Without that setting no item
// is ignored.
bool KXExploreModel::ignoreMetadata(KXExploreBaseItem* item)
{
    QList<KXQtPath> ignored;
    if (!KXExploreParams::globalInstance()->getKXQtPathsParam(KXExploreParams::kIgnoreMetadataPaths, ignored)) {
        return false;
    }
    const KXQtPath path = item->path();
    return std::any_of(ignored.cbegin(), ignored.cend(),
                       [&path](const KXQtPath& folder) { return path.startsWith(folder); });
}

void KXExploreModel::extractMetadata(KXExploreBaseItem* item, std::vector<KXExploreServiceChange>& changes)
{
    const auto metadataModel = mMetadataModel;
    KXExploreMetadataProperties* metadata = KXExploreMediaMetadata(item);
    if (!metadataModel) {
        return;
    }
    // Unchanged metadata has nothing new for the sets, so it is passed over. A failure to extract
    // is only logged, as it should not keep the item itself from being stored.
    if (metadata && metadata->isChanged() && !ignoreMetadata(item)) {
        noted(metadataModel->extractValues(metadata, changes));
    }
}

// Settles the key, refreshes the cache and the known keys, and only then stores the record, if the
// item changed at all. A failed write therefore leaves the item cached and still marked as
// changed, so that a later call writes it again.
int KXExploreModel::update(KXExploreBaseItem* item, std::vector<KXExploreServiceChangeHint>& hints,
                           std::vector<KXExploreServiceChange>& changes, IKXExploreDatabaseSession* session)
{
    KX_REQUIRE(item, kKXErrBadParam);
    KX_REQUIRE(mCache, kKXErrNoObject);
    KX_REQUIRE(!item->guid().isEmpty(), kKXErrBadParam);
    KXExploreKey newKey;

    const ExploreItemType type = item->type();
    const bool hasKey = item->id().isValid();
    // The key stands as long as neither name nor path changed. It still has to become known if the
    // item was never recorded; otherwise `newKey` stays invalid and nothing is added.
    if (hasKey && !item->nameChanged() && !item->pathChanged()) {
        if (!item->recorded()) {
            newKey = item->id();
        }
    } else {
        KXExploreKey key;
        bool remake = true;
        switch (type) {
        case kExploreItemTypeAlbum:
            // Albums, smart albums and versions keep the key that they have, so renaming an album
            // doesn't change its key.
            remake = !hasKey;
            if (remake) {
                KX_TRY(KXExploreKeyFactory::makeKey(type, item->name(), key));
            }
            break;
        case kExploreItemTypeSmartAlbum2:
            remake = !hasKey;
            if (remake) {
                // Built from the guid, as a name may change or repeat: a guid of "A1" gives the
                // value "SMRT2_A1".
                key.set(QStringLiteral("SMRT2_") + item->guid(), KXExploreKey::kOriginExploreService);
                key.setGuid(true);
            }
            break;
        case kExploreItemTypeVersion:
            remake = !hasKey;
            if (remake) {
                KX_TRY(KXExploreKeyFactory::makeKey(type, item->guid(), key));
            }
            break;
        case kExploreItemTypeStack:
            // A stack's first key comes from its guid; one that already has a key is treated as
            // the kinds below.
            if (!hasKey) {
                KX_TRY(KXExploreKeyFactory::makeKey(type, item->guid(), key));
                break;
            }
            [[fallthrough]];
        default:
            // A virtual item has its key made from its name, other items from their path, so
            // renaming or moving them leads to a new key.
            if (item->isVirtual()) {
                KX_TRY(KXExploreKeyFactory::makeKey(type, item->name(), key));
            } else {
                KX_TRY(KXExploreKeyFactory::makeKey(type, item->path(), key));
            }
            break;
        }
        if (remake) {
            KX_REQUIRE(key.isValid(), kKXErrFailed);
            // A key that differs makes the one it replaces the item's last key; the same key again changes nothing.
            item->setID(key);
            newKey = item->id();
        }
        KX_REQUIRE(item->id().isValid(), kKXErrFailed);
    }
    mCache->update(item);
    // Taken after the key is remade: a move makes the key it replaces the last key, and that one leaves the known
    // keys. A last key equal to the key stays known.
    const KXExploreKey lastKey = item->lastID();
    const bool moved = lastKey.isValid() && !(lastKey == item->id());
    // Both changes happen under one lock. When an item moves from key A to key B, no reader can
    // find both or neither of them known.
    if (newKey.isValid() || moved) {
        const std::unique_lock guard(mKnownKeysMutex);
        if (newKey.isValid()) {
            mKnownKeys.insert(newKey);
        }
        if (moved) {
            mKnownKeys.erase(lastKey);
        }
    }
    // An unchanged item has been cached and made known by now, but needs no write and gives no
    // hints.
    if (!item->isChanged()) {
        return kKXNoError;
    }
    const auto database = databaseFor(session);
    KX_REQUIRE(database, kKXErrDatabase);
    if (type == kExploreItemTypePhoto || type == kExploreItemTypeVersion || type == kExploreItemTypeVideo) {
        extractMetadata(item, changes);
    }
    // A folder whose record is deferred counts as written from here on, so its change mark is
    // cleared below; `storeDeferredFolder` sets it again if the late write fails.
    if (item->persistable() && !deferFolderRecord(item, session)) {
        if (const int error = database->update(item); error != kKXNoError) {
            return noted(error);
        }
    }
    // Taken after the write, so that a failed one announces nothing, and before the mark that the
    // item changed is cleared.
    item->getChangeHints(hints);
    item->setChanged(false);
    return kKXNoError;
}

KXExploreModel::FolderWriteScope*& KXExploreModel::FolderWriteScope::current()
{
    // Each thread has its own chain of open scopes, linked through `mOuter`, so one thread's scope
    // never delays another thread's writes. The reference lets the scopes replace the innermost
    // entry.
    static thread_local FolderWriteScope* scope = nullptr;
    return scope;
}

// Scopes must end on the thread that opened them and in the reverse order of their opening,
// because `finish` puts the outer scope back as the current one.
KXExploreModel::FolderWriteScope::FolderWriteScope(KXExploreModel* model)
    : mModel(KXRetain(model))
    , mOuter(current())
{
    current() = this;
}

KXExploreModel::FolderWriteScope::~FolderWriteScope()
{
    // The result is dropped here; a caller that wants to know about a failed write calls `finish`
    // itself first.
    finish();
}

int KXExploreModel::FolderWriteScope::finish()
{
    // Lets the destructor follow an explicit `finish` without storing anything twice.
    if (mFinished) {
        return kKXNoError;
    }
    mFinished = true;
    current() = mOuter;
    if (!mModel) {
        return kKXNoError;
    }
    // A joined scope hands its folders on to the one it lies in.
    for (FolderWriteScope* outer = mOuter; outer; outer = outer->mOuter) {
        if (outer->mModel == mModel) {
            for (auto& folder : mFolders) {
                // Only folders that the outer scope lacks move over: if it holds F1 and this one
                // holds F1 and F2, it ends with both, once each. The plain pointers in `mHeld`
                // stay valid because `mFolders` keeps a reference to each folder.
                if (outer->mHeld.insert(folder.get()).second) {
                    outer->mFolders.push_back(std::move(folder));
                }
            }
            mFolders.clear();
            return kKXNoError;
        }
    }
    int first = kKXNoError;
    for (const auto& folder : mFolders) {
        // A failure doesn't stop the loop: the remaining folders are still stored, and the first
        // error is the one returned.
        if (const int error = mModel->storeDeferredFolder(folder.get()); error != kKXNoError && first == kKXNoError) {
            first = error;
        }
    }
    mFolders.clear();
    return first;
}

// Returns true if the folder's record will be stored when a scope ends, and false if the caller
// must store it now.
bool KXExploreModel::deferFolderRecord(KXExploreBaseItem* item, IKXExploreDatabaseSession* session)
{
    // Only a plain write of the model's own store waits: a new record, a move or a new guid is stored at once.
    if (item->type() != kExploreItemTypeFolder || session || !item->recorded() || movedFrom(item)
        || item->guidChanged()) {
        return false;
    }
    FolderWriteScope* scope = FolderWriteScope::current();
    // Finds the innermost scope of this model on this thread, passing over those opened for other
    // models.
    while (scope && scope->mModel.get() != this) {
        scope = scope->mOuter;
    }
    if (!scope) {
        return false;
    }
    // A folder updated ten times within a scope is listed once. Its record is made from the live
    // object at the end, so the single write holds the last state.
    if (scope->mHeld.insert(item).second) {
        scope->mFolders.push_back(KXRetain(item));
    }
    return true;
}

int KXExploreModel::storeDeferredFolder(KXExploreBaseItem* item)
{
    const KXExploreItemLocker locker(item);
    // Things may have changed since the write was put off: a deleted folder must not get its
    // record back, and a folder on the move is left to its own `update`.
    if (item->deleted() || movedFrom(item) || !mCache) {
        return kKXNoError;
    }
    ItemPtr held;
    // Only the object that the cache holds for this key may write the record; another one is out
    // of date and would overwrite newer values.
    if (!mCache->readCopy(item->id(), held.outRef()) || held.get() != item) {
        return kKXNoError;
    }
    // A record that can't be stored leaves its folder changed, as a failed write does, so that its next write stores
    // it.
    const auto database = databaseFor(nullptr);
    const int error = database ? database->update(item) : kKXErrDatabase;
    if (error != kKXNoError) {
        item->setChanged(true);
        return noted(error);
    }
    return kKXNoError;
}

// Stores a batch in one call to the database. Unlike the single update, it only makes missing
// keys, from the path, and leaves existing ones alone even after a move; it also extracts no
// metadata, gives no hints and doesn't touch the known keys.
int KXExploreModel::update(const QList<KXExploreBaseItem*>& items, IKXExploreDatabaseSession* session)
{
    KX_REQUIRE(!items.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCache, kKXErrNoObject);
    for (KXExploreBaseItem* item : items) {
        if (item->id().isEmpty()) {
            KXExploreKey key;
            KX_TRY(KXExploreKeyFactory::makeKey(item->type(), item->path(), key));
            item->setID(key);
        }
    }
    const auto database = databaseFor(session);
    KX_REQUIRE(database, kKXErrDatabase);
    // Here the store comes before the cache: if it fails, the items keep their change marks and
    // are not entered in the cache by this call.
    if (const int error = database->update(items); error != kKXNoError) {
        return noted(error);
    }
    for (KXExploreBaseItem* item : items) {
        item->setChanged(false);
    }
    mCache->update(items, true);
    return kKXNoError;
}

int KXExploreModel::remove(KXExploreBaseItem* item, IKXExploreDatabaseSession* session)
{
    KX_REQUIRE(mCache, kKXErrNoObject);
    KX_REQUIRE(item, kKXErrBadParam);
    const auto database = databaseFor(session);
    KX_REQUIRE(database, kKXErrDatabase);
    // The record goes first. If that fails, the cache and the known keys are left as they were, so
    // the item can still be found.
    if (const int error = database->remove(item); error != kKXNoError) {
        return noted(error);
    }
    mCache->remove(item->id());
    removeKnownKey(item->id());
    return kKXNoError;
}

// Carries a photo's new guid to what refers to it: the cache, its versions and the albums it is
// in. The photo's own record is not written here. An error part-way returns at once, and the
// versions and albums already stored keep the new guid.
int KXExploreModel::setPhotoGUID(const QString& oldGuid, const QString& newGuid, KXExplorePhoto* photo,
                                 std::vector<KXExploreServiceChange>&, IKXExploreDatabaseSession* session)
{
    KX_REQUIRE(!oldGuid.isEmpty() && !newGuid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCache, kKXErrNoObject);
    mCache->setPhotoGUID(oldGuid, newGuid);
    std::vector<KXExploreKey> keys;
    KX_TRY(photo->getChildren(keys));
    const KXExploreKey photoKey = photo->id();
    for (const KXExploreKey& key : keys) {
        ItemPtr child;
        KX_TRY(readCopy(key, kExploreReadDefault, child.outRef(), session));
        // Only versions name their original by its guid; other children, and keys without an item,
        // need no change.
        if (!child || child->type() != kExploreItemTypeVersion) {
            continue;
        }
        auto version = as<KXExploreVersion>(child);
        KX_REQUIRE(version, kKXErrWrongItemClass);
        // Held over both the change and the write, so that the stored record matches what was set.
        const KXExploreItemLocker locker(version);
        version->setOriginal(newGuid);
        KX_TRY(update(QList<KXExploreBaseItem*> {version.get()}, session));
    }
    std::vector<KXExploreKey> albums;
    KX_TRY(photo->albumMembership(albums));
    for (const KXExploreKey& key : albums) {
        ItemPtr item;
        KX_TRY(readCopy(key, kExploreReadDefault, item.outRef(), session));
        auto album = as<KXExploreAlbum>(item);
        if (!album) {
            continue;
        }
        const KXExploreItemLocker locker(album);
        // An album's entry pairs the key with the guid. The key stays the same, so the old pair is
        // taken out and a new one put in.
        album->removeItem(photoKey, oldGuid);
        album->addItem(photoKey, newGuid);
        KX_TRY(update(QList<KXExploreBaseItem*> {album.get()}, session));
    }
    return kKXNoError;
}
