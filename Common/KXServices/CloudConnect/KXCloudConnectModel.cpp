/*
 * Keeps the sync's items, assets, previews and other records in a LevelDB store, with an object
 * cache in front of it for the items. Item reads ask the cache first, then the store, and register
 * what they find; item updates and removals go to both and append change messages for the caller
 * to send on. Assets, previews and client records skip the cache and live in the store as JSON
 * under prefixed keys. Methods reach the store through a hold on `mStoreLock`, while closing and
 * reopening it rely on the caller having locked it exclusively. `open` comes first, and `load`
 * then fills the cache once.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectJobDB.h"

#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchEngine.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/System/KXSystemErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScopeGuard>

#include <leveldb/db.h>
#include <leveldb/iterator.h>

namespace {

/// Logs a failed write and makes it the result unless an earlier one failed: a later success hides no failure.
void keepFirstFailure(int& result, int error)
{
    // With the codes success, A, success, B in turn, the result stays A: success returns here and
    // B finds the result taken.
    if (error == kKXNoError)
        return;
    // A cancellation still becomes the result, but it is not logged as an error.
    if (error != kKXErrCancelled)
        KX_LOGGED(error);
    if (result == kKXNoError)
        result = error;
}

} // namespace

// The session owns a reference of its own to the database, so the object outlives the model's
// pointer for as long as the session exists. A null database is accepted and stays null.
KXCloudConnectDatabaseSession::KXCloudConnectDatabaseSession(IExploreDatabase* database)
    : mDatabase(database)
{
    if (mDatabase)
        mDatabase->AddRef();
}

KXCloudConnectDatabaseSession::~KXCloudConnectDatabaseSession()
{
    if (mDatabase)
        mDatabase->Release();
}

// The caller gets a reference of its own and must release it; the result is null when the session
// has no database.
IExploreDatabase* KXCloudConnectDatabaseSession::databaseCopy()
{
    if (mDatabase)
        mDatabase->AddRef();
    return mDatabase;
}

KXCloudConnectModel::KXCloudConnectModel()
    : mCache(KXMakeShared<KXExploreObjectCache>())
{
}

KXCloudConnectModel::~KXCloudConnectModel() = default;

// Builds the key under which the sync model knows an item. The origin matters: the `readCopy` for
// one key rejects a key of another origin. The GUID flag is what lets `remove` copy the key's
// value into its change message.
KXExploreKey KXCloudConnectModel::makeGuidKey(const QString& guid, int itemType)
{
    KXExploreKey key(guid, KXExploreKey::kOriginCloudConnect);
    key.setGuid(true);
    key.setItemType(itemType);
    return key;
}

KXCloudConnectModel::StoreHold::StoreHold(std::shared_mutex& lock, const KXSharedPtrCpp<IExploreDatabase>& store)
    : mLock(lock, std::defer_lock)
    , mStore(store)
{
    // The lock stays taken until the hold is destroyed, so `lockExclusive` waits for the holds
    // that are still alive.
    mLock.lock();
}

// Keep the result in a local variable for as long as the store is used: a temporary hold unlocks
// at the end of its statement. The store inside may be null, which is why callers test the hold
// before use. `std::shared_mutex` is not recursive, so a method that has a hold must not call
// another that takes one.
KXCloudConnectModel::StoreHold KXCloudConnectModel::store() const
{
    return StoreHold(mStoreLock, mStore);
}

int KXCloudConnectModel::open(const KXQtPath& folder, KXCloudConnectController* controller, bool syncWrite,
                              bool& upgradeNeeded)
{
    upgradeNeeded = false;
    KX_REQUIRE(!folder.isEmpty(), kKXErrBadParam);
    mSyncWrite = syncWrite;
    // A folder whose parents are missing is made first; where it can't be, the store's open reports it.
    QDir().mkpath(folder.path());
    mPath = folder;
    mPath.append(kStoreName, true);
    KX_REQUIRE(!mPath.isEmpty(), kKXErrBadParam);
    // A store object left from an earlier open is used again, and it keeps the sync setting it was
    // made with.
    if (!mStore) {
        KXSharedPtrCpp<KXExploreLevelDB> made = KXMakeShared<KXExploreLevelDB>();
        made->setSyncWrite(syncWrite);
        mStore = made;
    }
    // When the disk denies access or is full and the store's folder exists, a working copy turns
    // the failure into success, and the caller learns of it only through the read-only state.
    // Other errors, or a copy that fails too, give back the error of this first open.
    if (const int error = mStore->open(mPath, mVersion, upgradeNeeded); error != kKXNoError) {
        // A store that the disk refuses an open's writes to still answers reads, from a copy.
        const bool refused = error == kKXSystemErrAccessDenied || error == kKXSystemErrDiskFull;
        if (!refused || !QFileInfo(mPath.path()).isDir() || openReadOnlyCopy(error, upgradeNeeded) != kKXNoError)
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
    }
    // This comes after the fallback because `openReadOnlyCopy` replaces `mStore`: a job database
    // made earlier would have been given the store that failed to open.
    mJobDB = KXMakeShared<KXCloudConnectJobDB>(mStore.get(), controller);
    return kKXNoError;
}

// Opens a temporary copy of the store for reading and puts it in place of `mStore`. The members
// change only once the copy is open, so a failure leaves them as they were and returns `reason`,
// not the copy's own error.
int KXCloudConnectModel::openReadOnlyCopy(int reason, bool& upgradeNeeded)
{
    upgradeNeeded = false;
    std::unique_ptr<QTemporaryDir> copy;
    KXSharedPtrCpp<KXExploreLevelDB> store;
    // Each call makes a fresh store object, and the captured `store` keeps the last one for use
    // after the copy has succeeded.
    const auto open = [&](const KXQtPath&, const KXQtPath& at) {
        store = KXMakeShared<KXExploreLevelDB>();
        store->setSyncWrite(mSyncWrite);
        return store->open(at, mVersion, upgradeNeeded);
    };
    if (KXQtPathUtils::openTemporaryCopy(mPath, QStringLiteral("kx-sync-XXXXXX"), QString::fromLatin1(kStoreName), open,
                                         copy)
        != kKXNoError)
        return KX_LOGGED(reason);
    // Writes are refused from here on, with the reason the real store could not be opened;
    // otherwise they would land in a temporary folder and be lost with it.
    store->setReadOnly(true, reason);
    KXLogUTF8("KXCloudConnectModel::open(%s): read from a copy; it refuses writes (%d)\n", qPrintable(mPath.path()),
              reason);
    // The new store is set before the new folder: an earlier copy's folder is deleted by the next
    // assignment, after the model has let go of the store inside it.
    mStore = store;
    mReadOnlyCopy = std::move(copy);
    mReadOnlyReason = reason;
    return kKXNoError;
}

int KXCloudConnectModel::close()
{
    // The order counts: the job database was built on the store, and the store may lie in the
    // temporary folder, which `QTemporaryDir` deletes when it is destroyed. So users go first,
    // then the store, then its folder.
    mJobDB = nullptr;
    mCache = nullptr;
    mStore = nullptr;
    mReadOnlyCopy.reset();
    mReadOnlyReason = kKXNoError;
    return kKXNoError;
}

namespace {

// Passes a code through unchanged and logs it on the way, except success and cancellation, so that
// it can wrap a return value.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The search of the store for the records of one item kind.
KXExploreSearchParams searchOfType(ExploreItemType type)
{
    KXExploreSearchParams params;
    params.setTypes({type}, kSearchOpIs);
    return params;
}

} // namespace

// Reads `mStore` directly, because taking a hold would lock the mutex that this thread already
// owns. The store object itself stays, so `reopen` can open it again; a model without a store
// counts as closed.
int KXCloudConnectModel::closeDatabase()
{
    // The caller holds the store exclusively (`lockExclusive`) while it is closed.
    return mStore ? mStore->close() : kKXNoError;
}

// Opens the store again at the path that `open` worked out, and fails with a bad parameter if
// `open` never set one. It takes no lock itself. Only the store is opened: the cache and the job
// database stay as they are.
int KXCloudConnectModel::reopen(bool& upgradeNeeded)
{
    upgradeNeeded = false;
    KX_REQUIRE(!mPath.isEmpty(), kKXErrBadParam);
    if (!mStore) {
        KXSharedPtrCpp<KXExploreLevelDB> made = KXMakeShared<KXExploreLevelDB>();
        made->setSyncWrite(mSyncWrite);
        mStore = made;
    }
    // A store read from a copy opens its copy again.
    const KXQtPath at
        = mReadOnlyCopy ? KXQtPath(mReadOnlyCopy->filePath(QString::fromLatin1(kStoreName)), true) : mPath;
    return logged(mStore->open(at, mVersion, upgradeNeeded));
}

// Reads the albums from the store into the cache, whether or not `load` has run, and does not
// touch `mLoaded`.
int KXCloudConnectModel::loadAlbums(IKXExploreToolsForFilter* tools)
{
    const auto database = store();
    KX_REQUIRE(mCache && database, kKXErrNoObject);
    KX_REQUIRE(tools, kKXErrBadParam);
    QList<KXExploreBaseItem*> albums;
    // The search hands over a reference for each album. The cache retains its own, so these are
    // released on every way out, including a failed search.
    const auto release = qScopeGuard([&albums] {
        for (KXExploreBaseItem* album : std::as_const(albums))
            album->Release();
    });
    KX_TRY(
        logged(database->search(searchOfType(kExploreItemTypeAlbum), KXExploreSortParams(), nullptr, tools, albums)));
    for (KXExploreBaseItem* album : std::as_const(albums))
        mCache->update(album);
    return kKXNoError;
}

int KXCloudConnectModel::clear()
{
    // The hold made for this check ends with the statement. It must be gone before the exclusive
    // lock below, or the thread would wait for itself.
    KX_REQUIRE(store(), kKXErrNotReady);
    mCache->clear(false);
    const std::unique_lock lock(mStoreLock);
    // Tested again because the store may have been taken away between the end of the hold and the
    // exclusive lock.
    if (mStore)
        mStore->clear();
    return kKXNoError;
}

// A model without a store answers false, so false does not prove that there are records.
bool KXCloudConnectModel::empty()
{
    const auto database = store();
    return database && database->empty();
}

// Fills the cache with the store's folders, photos, albums and versions. The cache is updated
// after all four searches have succeeded, so an error in one of them leaves it without any of
// these items and `count` at zero.
int KXCloudConnectModel::load(IKXExploreToolsForFilter* tools, __KXProgress* progress, int& count)
{
    count = 0;
    // Whatever the outcome, the model is loaded once: a later call reads nothing.
    const auto loaded = qScopeGuard([this] { mLoaded = true; });
    const auto database = store();
    KX_REQUIRE(mCache && database, kKXErrNoObject);
    if (mLoaded || database->empty())
        return kKXNoError;
    QList<KXExploreBaseItem*> items;
    const auto release = qScopeGuard([&items] {
        for (KXExploreBaseItem* item : std::as_const(items))
            item->Release();
    });
    for (const ExploreItemType type :
         {kExploreItemTypeFolder, kExploreItemTypePhoto, kExploreItemTypeAlbum, kExploreItemTypeVersion})
        KX_TRY(logged(database->search(searchOfType(type), KXExploreSortParams(), progress, tools, items)));
    // Marks the items as already stored; without it `update` would announce each of them as an
    // addition.
    for (KXExploreBaseItem* item : std::as_const(items))
        item->setRecorded(true);
    mCache->update(items, false);
    count = int(items.size());
    return kKXNoError;
}

// Puts an item into the cache unless one with the same key is there already. In that case the
// caller's reference is released and `item` is replaced by the cached object, so pointers to the
// old one must not be used afterwards. `registered` tells the two cases apart.
int KXCloudConnectModel::registerItem(KXExploreBaseItem*& item, bool& registered, bool lock)
{
    std::unique_lock guard(mRegisterMutex, std::defer_lock);
    // The mutex makes the lookup and the insertion one step, so two threads reading the same key
    // end up with one object. With `lock` false that holds only if the caller already has the
    // mutex.
    if (lock)
        guard.lock();
    registered = false;
    KX_REQUIRE(item, kKXErrBadParam);
    KX_REQUIRE(mCache, kKXErrNoObject);
    try {
        KXExploreBaseItem* cached = nullptr;
        if (mCache->readCopy(item->id(), cached) && cached) {
            item->Release();
            item = cached;
            return kKXNoError;
        }
        mCache->update(item);
        registered = true;
        return kKXNoError;
    } catch (...) {
        return KX_LOGGED(kKXErrGeneric);
    }
}

// Appends a retained item for each key found, from the cache or else from the store. A key that is
// in neither is skipped without an error, so the result can be shorter than `keys` and positions
// need not match. The caller releases the items.
int KXCloudConnectModel::readCopy(const std::vector<KXExploreKey>& keys, int flags,
                                  std::vector<KXExploreBaseItem*>& items, IKXExploreDatabaseSession*)
{
    KX_REQUIRE(!keys.empty(), kKXErrBadParam);
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    for (const KXExploreKey& key : keys) {
        KXExploreBaseItem* item = nullptr;
        if (mCache->readCopy(key, item) && item) {
            items.push_back(item);
            continue;
        }
        // Only bit 20 of the flags reaches the store. The returned code is not looked at: a null
        // item alone decides that there is nothing to add.
        database->read(key, flags & (1 << 20), item);
        if (!item)
            continue;
        // Set before registering, so that the object other threads get from the cache already
        // carries the mark.
        item->setCloudConnectObject(true);
        bool registered = false;
        if (const int error = registerItem(item, registered, true); error != kKXNoError)
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
        // The cache retains what it registers, and an item that it held already comes back retained: either way the
        // caller's reference is the one that the read made.
        items.push_back(item);
    }
    return kKXNoError;
}

// Success with a null item means that the key was not found, so callers must test both the code
// and the item.
int KXCloudConnectModel::readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item,
                                  IKXExploreDatabaseSession* session)
{
    item = nullptr;
    KX_REQUIRE(key.origin() == KXExploreKey::kOriginCloudConnect, kKXErrBadParam);
    std::vector<KXExploreBaseItem*> items;
    KX_TRY(readCopy(std::vector<KXExploreKey> {key}, flags, items, session));
    if (!items.empty())
        item = items.front();
    for (size_t index = 1; index < items.size(); ++index)
        items[index]->Release();
    return kKXNoError;
}

// Runs the search in the store or in the cache, as the node's type says. Any other type is no
// error: the result is success with a null view.
int KXCloudConnectModel::searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                        IKXExploreToolsForFilter* tools, KXExploreResultView*& view,
                                        __KXProgress* progress, IKXExploreDatabaseSession*)
{
    view = nullptr;
    if (node->searchType() == KXExploreSearchNode::kSearchTypeDatabase) {
        KXExploreSearchEngine engine;
        engine.setModel(this);
        engine.setProgress(progress);
        engine.setToolsForFilter(tools);
        // The session keeps a database reference for the length of the search, and `adopt` takes
        // over the reference from `createSession`, so it ends with this block.
        const auto session = KXSharedPtrCpp<KXCloudConnectDatabaseSession>::adopt(createSession());
        engine.setSession(session.get());
        return logged(engine.searchAdvanced(node, sort, view));
    }
    if (node->searchType() != KXExploreSearchNode::kSearchTypeObjectCache)
        return kKXNoError;
    return mCache->searchAdvanced(node, sort, tools, view, progress);
}

int KXCloudConnectModel::getAllCatalogFolders(std::vector<KXExploreKey>& keys, __KXProgress*,
                                              IKXExploreDatabaseSession*)
{
    return findCatalogFolders(false, keys);
}

int KXCloudConnectModel::getRootCatalogedFolders(std::vector<KXExploreKey>& keys, __KXProgress*,
                                                 IKXExploreDatabaseSession*)
{
    return findCatalogFolders(true, keys);
}

// Searches the cache and not the store, so folders that have not been loaded or read yet are not
// found. `keys` is emptied first and stays empty on an error or when there is no view.
int KXCloudConnectModel::findCatalogFolders(bool rootsOnly, std::vector<KXExploreKey>& keys)
{
    keys.clear();
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypeFolder}, kSearchOpIs);
    if (rootsOnly)
        params.setCatalogRoot(true);
    else
        params.setCatalog(true);
    KXExploreSearchNode node(params);
    KXExploreResultView* found = nullptr;
    const int error = mCache->searchAdvanced(&node, KXExploreSortParams(), nullptr, found, nullptr);
    const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(found);
    if (error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    if (view)
        keys = view->keys();
    return kKXNoError;
}

// Looks in the cache, then in the store. The second step is a full read, so an item found there
// also enters the cache. A failed read counts as not existing.
bool KXCloudConnectModel::exists(const QString& guid)
{
    if (mCache->guidExists(guid))
        return true;
    KXExploreBaseItem* item = nullptr;
    if (readCopy(makeGuidKey(guid), 0, item, nullptr) != kKXNoError || !item)
        return false;
    item->Release();
    return true;
}

// Appends to `keys` without emptying it. Before `load` has run it returns success and adds
// nothing.
int KXCloudConnectModel::getRootFolders(IKXExploreToolsForFilter* tools, std::vector<KXExploreKey>& keys)
{
    if (!mLoaded)
        return kKXNoError;
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypeFolder}, kSearchOpIs);
    params.setCloudConnectRoot(true);
    KXExploreSearchNode node(params);
    KXExploreResultView* found = nullptr;
    const int error = mCache->searchAdvanced(&node, KXExploreSortParams(), tools, found, nullptr);
    const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(found);
    if (error != kKXNoError)
        return logged(error);
    for (int index = 0; view && index < view->count(); ++index) {
        KXExploreBaseItem* item = nullptr;
        // A row whose item can't be fetched is left out, and the rest are still listed.
        if (view->itemAtCopy(index, item) != kKXNoError || !item)
            continue;
        keys.push_back(item->id());
        item->Release();
    }
    return kKXNoError;
}

// Writes each item to the cache and the store, marks it as synced, and appends messages for those
// that were new or changed. A failed write does not stop the loop; the first error is returned at
// the end.
int KXCloudConnectModel::update(const QList<KXExploreBaseItem*>& items, const QString& givenContext,
                                std::vector<KXExploreServiceChange>& changes)
{
    const QString context = givenContext.isEmpty() ? QString(kContext) : givenContext;
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    int result = kKXNoError;
    for (KXExploreBaseItem* item : items) {
        item->setCloudConnect(kKXCloudConnectStateSynced);
        // Taken before the flags are reset further down, since it decides later whether the item
        // is announced at all.
        const bool changed = item->isChanged() || !item->recorded();
        KXExploreMessage kind = kExploreChangeUpdate;
        if (item->id().isEmpty() || !item->recorded()) {
            kind = kExploreChangeAdd;
            item->setChanged(true);
            // An item without a GUID gets a new one, and its key is built from it. This must come
            // before the cache and store updates, which file the item by that key.
            if (item->guidEmpty()) {
                item->setGuid(KXQtStringUtils::createUniqueID());
                item->setID(makeGuidKey(item->guid(), item->type()));
            }
        }
        mCache->update(item);
        keepFirstFailure(result, database->update(item));
        // The model's copy is a cloud object, as a read from the store marks it: the catalog hands its updates back
        // here. A folder of this client that the download stored would otherwise be written into the catalog, which
        // refuses a key of the sync model.
        item->setCloudConnectObject(true);
        std::vector<KXExploreServiceChangeHint> hints;
        item->getChangeHints(hints);
        item->setChanged(false);
        item->setRecorded(true);
        item->postUpdateCleanup();
        // An unchanged item has been written but sends no message.
        if (!changed)
            continue;
        // Without hints one general message is sent, otherwise one for each hint. A recorded item
        // with two hints gives two update messages; a new item with none gives a single add
        // message.
        if (hints.empty()) {
            KXExploreServiceChange change;
            change.message = kind;
            change.itemType = item->type();
            change.key = item->id();
            change.guid = item->guid();
            change.reason = context;
            changes.push_back(change);
        }
        for (const KXExploreServiceChangeHint& hint : hints) {
            KXExploreServiceChange change;
            change.message = kind;
            change.itemType = item->type();
            change.key = item->id();
            change.guid = item->guid();
            change.hint = hint.hint;
            change.hintKey = hint.key;
            change.hintGuid = hint.guid;
            change.reason = context;
            changes.push_back(change);
        }
    }
    return result;
}

// Removes each key from the cache and the store and appends one message for it, also when the
// store reports a failure. The first error is returned after all keys are done.
int KXCloudConnectModel::remove(const std::vector<KXExploreKey>& keys, std::vector<KXExploreServiceChange>& changes)
{
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    int result = kKXNoError;
    for (const KXExploreKey& key : keys) {
        // A removed version's message names its original photo, whose version count changes.
        QString original;
        KXExploreBaseItem* cached = nullptr;
        // Has to happen before the cache drops the version. Only the cache is asked, so a version
        // that is not in it sends an empty text.
        if (key.itemType() == kExploreItemTypeVersion && mCache->readCopy(key, cached)) {
            const auto held = KXSharedPtrCpp<KXExploreBaseItem>::adopt(cached);
            if (const auto* version = dynamic_cast<const KXExploreVersion*>(held.get()))
                original = version->original();
        }
        mCache->remove(key);
        keepFirstFailure(result, database->remove(key));
        KXExploreServiceChange change;
        change.message = kExploreChangeRemove;
        change.itemType = key.itemType();
        change.key = key;
        if (key.isGuid())
            change.guid = QString::fromStdString(key.value());
        change.reason = kContext;
        change.cloudSynced = true;
        change.text = original;
        changes.push_back(change);
    }
    return result;
}

// Compares the changed dates of the item and of the copy the model has. Dates 200 against 100 give
// true, 100 against 100 false. A null item, a failed read, or metadata missing on either side also
// gives false.
bool KXCloudConnectModel::isNewer(KXExploreBaseItem* item)
{
    KXExploreBaseItem* stored = nullptr;
    if (!item || readCopy(item->id(), 0, stored, nullptr) != kKXNoError || !stored)
        return false;
    const auto held = KXSharedPtrCpp<KXExploreBaseItem>::adopt(stored);
    const auto mine = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(item->metadataCopy());
    const auto theirs = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(stored->metadataCopy());
    return mine && theirs && mine->changedDate() > theirs->changedDate();
}

// The caller owns the returned session. The hold ends with this method, so the session keeps the
// database object alive but does not keep the store locked.
KXCloudConnectDatabaseSession* KXCloudConnectModel::createSession()
{
    const auto database = store();
    return new KXCloudConnectDatabaseSession(database.get());
}

int KXCloudConnectModel::readCopyByGuid(IKXExploreModel* model, const QString& guid, KXExploreBaseItem*& item)
{
    return logged(model->readCopy(makeGuidKey(guid), 0, item, nullptr));
}

namespace {

// GUID `abc` with type 2 gives `ASSET_2_abc`. The searches below rely on this order, with the type
// before the GUID, and on `mAssetPrefix` matching the start.
QString assetKey(const QString& guid, int type)
{
    return QString("ASSET_%1_%2").arg(type).arg(guid);
}

} // namespace

int KXCloudConnectModel::storeAssets(const std::vector<KXCloudConnectAsset*>& assets)
{
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    // One asset without a GUID and none is written: its key would be of no asset.
    for (const KXCloudConnectAsset* asset : assets)
        KX_REQUIRE(!asset->guid.isEmpty(), kKXErrBadParam);
    int result = kKXNoError;
    for (const KXCloudConnectAsset* asset : assets)
        keepFirstFailure(result, database->put(assetKey(asset->guid, asset->type), recordBytes(asset->toJson())));
    return result;
}

// No record is not an error: the result is success with a null asset. An asset that is found
// belongs to the caller, who releases it.
int KXCloudConnectModel::getAssetCopy(const QString& guid, int type, KXCloudConnectAsset*& asset)
{
    asset = nullptr;
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    QByteArray bytes;
    if (const int read = database->get(assetKey(guid, type), bytes); read != kKXNoError)
        return logged(read);
    if (bytes.isEmpty())
        return kKXNoError;
    auto found = KXMakeShared<KXCloudConnectAsset>();
    KX_TRY(found->fromJson(QJsonDocument::fromJson(bytes).object()));
    asset = found.detach();
    return kKXNoError;
}

int KXCloudConnectModel::getAssetsForGuid(const QString& guid, std::vector<KXCloudConnectAsset*>& assets)
{
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    // The GUID is the last part of the key, after the type's number: every asset record is walked.
    const std::string prefix = mAssetPrefix.toStdString();
    const std::string wanted = guid.toStdString();
    int result = kKXNoError;
    // LevelDB needs its iterators gone before the database closes. The iterator is declared after
    // the hold, so it is destroyed first, while the store is still locked.
    const std::unique_ptr<leveldb::Iterator> iterator(database->implementation()->NewIterator(leveldb::ReadOptions()));
    for (iterator->Seek(prefix); iterator->Valid(); iterator->Next()) {
        const leveldb::Slice key = iterator->key();
        // LevelDB keeps its keys sorted, so the first key without the prefix ends the range.
        if (!key.starts_with(prefix))
            break;
        const std::string_view text(key.data(), key.size());
        // Only the first underscore after the prefix separates type and GUID, so a GUID may
        // contain underscores: with the prefix `ASSET_`, the key `ASSET_12_ab_c` is type 12 and
        // GUID `ab_c`.
        const size_t separator = text.find('_', prefix.size());
        if (separator == std::string_view::npos || text.substr(separator + 1) != wanted)
            continue;
        const leveldb::Slice value = iterator->value();
        auto asset = KXMakeShared<KXCloudConnectAsset>();
        const QJsonObject record = QJsonDocument::fromJson(QByteArray(value.data(), qsizetype(value.size()))).object();
        if (const int error = asset->fromJson(record); error != kKXNoError) {
            // A record that can't be read is skipped and the walk goes on, so the list can hold
            // assets even when an error is returned. With several such records the last error is
            // kept.
            result = logged(error);
            continue;
        }
        assets.push_back(asset.detach());
    }
    return result;
}

// Waits for the living holds to end and keeps new ones out until `unlockExclusive`, which the same
// thread must call. In between, that thread may use `closeDatabase` and `reopen`, but no method
// that calls `store`.
void KXCloudConnectModel::lockExclusive()
{
    mStoreLock.lock();
}

void KXCloudConnectModel::unlockExclusive()
{
    mStoreLock.unlock();
}

// Without a store nothing is written and the result is still success.
int KXCloudConnectModel::dump(const KXQtPath& path)
{
    const auto database = store();
    return database ? database->dump(path) : kKXNoError;
}

// Appends the message for an item that is about to be stored, so it must run before `update`:
// afterwards the item would exist and an addition would look like a change. An added item's
// message has its GUID but no key.
void KXCloudConnectModel::makeChange(KXExploreBaseItem* item, std::vector<KXExploreServiceChange>& changes)
{
    KXExploreServiceChange change;
    change.itemType = item->type();
    change.guid = item->guid();
    change.hasHint = 1;
    if (exists(item->guid())) {
        change.message = kExploreChangeUpdate;
        change.key = item->id();
        const int type = item->type();
        if (type == kExploreItemTypePhoto || type == kExploreItemTypeVersion || type == kExploreItemTypeVideo) {
            // A record newer than the stored copy changed its metadata.
            if (isNewer(item))
                change.hint = 2;
        }
    } else {
        change.message = kExploreChangeAdd;
    }
    changes.push_back(change);
}

int KXCloudConnectModel::deleteAsset(const QString& guid, int type)
{
    return logged(removeRecord(assetKey(guid, type)));
}

// Walks the key ranges of the wanted types, or of all assets if none is named, and adds those that
// match the other parameters too. The caller releases them.
int KXCloudConnectModel::searchAssets(const _KXCloudConnectAssetSearchParams& params,
                                      std::vector<KXCloudConnectAsset*>& assets)
{
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    // Each asset type has a key range of its own: a search of some types walks only theirs.
    std::vector<std::string> prefixes;
    if (params.types.empty())
        prefixes.push_back(mAssetPrefix.toStdString());
    // The closing underscore keeps types apart: without it, a search for type 1 would also walk
    // the records of type 12. A type named twice is walked twice and its assets are added twice.
    for (const int type : params.types)
        prefixes.push_back(QString("%1%2_").arg(mAssetPrefix).arg(type).toStdString());
    int result = kKXNoError;
    for (const std::string& prefix : prefixes) {
        const std::unique_ptr<leveldb::Iterator> iterator(
            database->implementation()->NewIterator(leveldb::ReadOptions()));
        for (iterator->Seek(prefix); iterator->Valid() && iterator->key().starts_with(prefix); iterator->Next()) {
            const leveldb::Slice value = iterator->value();
            auto asset = KXMakeShared<KXCloudConnectAsset>();
            const QJsonObject record
                = QJsonDocument::fromJson(QByteArray(value.data(), qsizetype(value.size()))).object();
            if (const int error = asset->fromJson(record); error != kKXNoError) {
                result = logged(error);
                continue;
            }
            if (asset->matches(params))
                assets.push_back(asset.detach());
        }
    }
    return result;
}

// Removes the client's own record and nothing else; its items, assets and previews stay.
int KXCloudConnectModel::removeClient(const QString& clientGuid)
{
    return removeRecord("CLIENT_" + clientGuid);
}

QByteArray KXCloudConnectModel::recordBytes(const QJsonObject& record)
{
    return QJsonDocument(record).toJson(QJsonDocument::Indented);
}

int KXCloudConnectModel::putRecord(const QString& key, const QJsonObject& record)
{
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    return database->put(key, recordBytes(record));
}

int KXCloudConnectModel::removeRecord(const QString& key)
{
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    return database->remove(key);
}

// Appends one object for each record under the prefix. A value that is not valid JSON gives an
// empty object rather than an error.
int KXCloudConnectModel::getRecords(const QString& prefix, std::vector<QJsonObject>& records)
{
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    std::vector<QByteArray> values;
    KX_TRY(database->getByPrefix(prefix, values));
    for (const QByteArray& value : values)
        records.push_back(QJsonDocument::fromJson(value).object());
    return kKXNoError;
}

// A missing record gives success and an empty object, so callers can't tell it from a stored
// record that is empty.
int KXCloudConnectModel::getRecord(const QString& key, QJsonObject& record)
{
    record = {};
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    QByteArray value;
    KX_TRY(database->get(key, value));
    if (!value.isEmpty())
        record = QJsonDocument::fromJson(value).object();
    return kKXNoError;
}

// When there is no record, `data` is left as the caller passed it, with success as the result.
int KXCloudConnectModel::getPreviewData(const QString& guid, int kind, KXCloudConnectPreviewData& data)
{
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    QByteArray value;
    // Storing, reading and deleting must build this key alike: GUID `abc` with kind 2 gives
    // `PREVIEW_abc2`.
    KX_TRY(database->get(QString("PREVIEW_%1%2").arg(guid).arg(kind), value));
    if (!value.isEmpty())
        data.fromJson(QJsonDocument::fromJson(value).object());
    return kKXNoError;
}

int KXCloudConnectModel::storePreviewData(const QString& guid, int kind, const KXCloudConnectPreviewData& data)
{
    return putRecord(QString("PREVIEW_%1%2").arg(guid).arg(kind), data.toJson());
}

int KXCloudConnectModel::deletePreviewData(const QString& guid, int kind)
{
    return removeRecord(QString("PREVIEW_%1%2").arg(guid).arg(kind));
}

int KXCloudConnectModel::deleteAllPreviewData(const QString& guid)
{
    // Every kind is removed, whatever failed before it.
    int result = kKXNoError;
    // The kinds are listed by hand, so a new kind of preview must be added here or its records
    // stay behind.
    for (const int kind : {kCloudPreviewOriginalPreview, kCloudPreviewEditable, kCloudPreviewOriginal})
        keepFirstFailure(result, deletePreviewData(guid, kind));
    return result;
}

int KXCloudConnectModel::removeFilePreviewData(const QString& guid)
{
    return deleteAllPreviewData(guid);
}
