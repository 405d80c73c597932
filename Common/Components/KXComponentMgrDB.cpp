/*
 * Keeps component manifests and the records of installed assets in a LevelDB database, as JSON
 * under prefixed keys. open() comes first: it sets the product, branch and version that go into
 * manifest keys, then puts a pending manifest in force. Searches scan a key range, filter and
 * group the decoded entries, and add installed paths. Writers change the database first and the
 * shared record cache second, because readers take a cached record without looking at the stored
 * value.
 */
#include "Common/Components/KXComponentMgrDB.h"

#include "Common/Components/KXComponentMgrUtils.h"
#include "Common/Utilities/KXLevelDBUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QDir>
#include <QJsonDocument>

#include <leveldb/write_batch.h>

#include <set>

namespace {

// No prefix may begin with another, since scans, deletions and cache eviction select by prefix.
// "pending_manifest_" doesn't begin with "manifest_", so the two stay apart.
const std::string kManifest = "manifest_";
const std::string kPendingManifest = "pending_manifest_";
const std::string kInstalled = "installed_";

leveldb::WriteOptions syncWrites()
{
    // With sync set, LevelDB flushes the write to storage before it returns, so a reported success
    // outlasts a system crash.
    leveldb::WriteOptions options;
    options.sync = true;
    return options;
}

std::string assetValue(const KXComponentMgrAsset& asset)
{
    QJsonObject json;
    KXComponentMgrUtils::assetToJson(asset, json);
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

KXComponentMgrAsset decode(std::string_view value)
{
    KXComponentMgrAsset asset;
    // QByteArray copies the bytes, so the asset doesn't depend on the iterator that owns them.
    // Malformed text yields an empty object.
    KXComponentMgrUtils::jsonToAsset(
        QJsonDocument::fromJson(QByteArray(value.data(), qsizetype(value.size()))).object(), asset);
    return asset;
}

// Type and uuid are both parts of a manifest key, so an entry lacking one has no key of its own.
bool storable(const KXComponentMgrAsset& asset)
{
    return !asset.uuid.isEmpty() && asset.type != kKXComponentAssetTypeNone;
}

/// Groups entries by type and normalized path, each group highest version first.
class Grouper {
public:
    void add(KXComponentMgrAsset asset) { mGroups[{asset.type, asset.normalizedPath()}].push_back(std::move(asset)); }
    void appendTo(KXComponentMgrManifest& manifest)
    {
        for (auto& [key, group] : mGroups) {
            // Versions 1, 3, 2 become 3, 2, 1; equal versions keep the order in which they were
            // added.
            std::ranges::stable_sort(group, std::greater {}, &KXComponentMgrAsset::version);
            manifest.groups.push_back(std::move(group));
        }
        mGroups.clear();
    }

private:
    std::map<std::pair<int32_t, QString>, std::vector<KXComponentMgrAsset>> mGroups;
};

/// Visits the keys that begin with `prefix`; `visit` returns false to stop.
template <class Visit>
leveldb::Status scan(leveldb::DB& database, const std::string& prefix, Visit visit)
{
    const std::unique_ptr<leveldb::Iterator> it(database.NewIterator({}));
    // LevelDB keeps keys sorted, so the matches are contiguous and the first other key ends the
    // scan. The value view lasts only until Next(), so a visitor must copy or decode what it
    // keeps.
    for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next()) {
        if (!visit(it->key().ToString(), std::string_view(it->value().data(), it->value().size())))
            break;
    }
    return it->status();
}

} // namespace

KXComponentMgrDB::KXComponentMgrDB() = default;
KXComponentMgrDB::~KXComponentMgrDB() = default;

int KXComponentMgrDB::open(const QString& name, const QString& branch, const QString& version, const KXQtPath& path)
{
    const KXQtPath folder = path.pathOnly();
    // mkdir() creates one level, so the parent of this folder must exist already.
    if (!folder.exists())
        KX_REQUIRE(QDir().mkdir(folder.path()), kKXErrFailed);
    leveldb::Options options;
    options.create_if_missing = true;
    std::unique_ptr<leveldb::DB> database;
    const leveldb::Status status = KXLevelDBUtils::open(options, path, KXLevelDBUtils::kDatabaseIntentCache, database);
    KX_REQUIRE(status.ok() && database, kKXErrDatabase);

    // Members change only once the database has opened. The names must be set before
    // applyPendingManifest(), which builds its key prefix from them.
    mDatabase = std::move(database);
    mName = name;
    mBranch = branch;
    mVersion = version;
    {
        // Cached records may come from a database opened before, where the same keys can hold
        // other assets.
        const std::unique_lock lock(mCacheLock);
        mCache.clear();
    }
    KX_TRY(applyPendingManifest());
    return kKXNoError;
}

// Puts a staged manifest in force and removes those of other products, branches and versions, in
// one batch that applies wholly or not at all. If version 2 opens a database holding only version
// 1's manifest, hasManifest() is false afterwards.
int KXComponentMgrDB::applyPendingManifest()
{
    const std::string prefix = manifestPrefix(false);
    // Swaps the prefix: "pending_manifest_P_B_2_T_id" becomes "manifest_P_B_2_T_id".
    const auto asCurrent
        = [](const std::string& pendingKey) { return kManifest + pendingKey.substr(kPendingManifest.size()); };
    bool pendingHere = false;
    scan(*mDatabase, kPendingManifest, [&](const std::string& key, std::string_view) {
        pendingHere = asCurrent(key).starts_with(prefix);
        return !pendingHere;
    });

    leveldb::WriteBatch batch;
    bool changed = false;
    scan(*mDatabase, kManifest, [&](const std::string& key, std::string_view) {
        if (pendingHere || !key.starts_with(prefix)) {
            batch.Delete(key);
            changed = true;
        }
        return true;
    });
    // Later operations in a batch win, so these puts must follow the deletions above, or an asset
    // in both manifests would vanish. Pending entries of other products are dropped unapplied.
    scan(*mDatabase, kPendingManifest, [&](const std::string& key, std::string_view value) {
        const std::string current = asCurrent(key);
        if (current.starts_with(prefix))
            batch.Put(current, leveldb::Slice(value.data(), value.size()));
        batch.Delete(key);
        changed = true;
        return true;
    });
    if (!changed)
        return kKXNoError;
    KX_TRY(write(batch));
    evictCachedRecords(kManifest);
    KX_TRY(reconcileInstalledAssets());
    return kKXNoError;
}

bool KXComponentMgrDB::hasManifest() const
{
    if (!mDatabase)
        return false;
    const std::string prefix = manifestPrefix(false);
    const std::unique_ptr<leveldb::Iterator> it(mDatabase->NewIterator({}));
    it->Seek(prefix);
    return it->Valid() && it->key().starts_with(prefix);
}

int KXComponentMgrDB::readManifest(KXComponentMgrManifest& manifest) const
{
    KX_TRY(search(manifestPrefix(false), {}, {}, manifest));
    return kKXNoError;
}

int KXComponentMgrDB::writeManifest(const KXComponentMgrManifest& groups, bool pending)
{
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    KX_TRY(pending ? writePendingManifest(groups) : writeCurrentManifest(groups));
    return kKXNoError;
}

int KXComponentMgrDB::writeCurrentManifest(const KXComponentMgrManifest& groups)
{
    // Pending entries go as well, so that the next open() doesn't replace this manifest with one
    // staged earlier.
    leveldb::WriteBatch batch;
    for (const std::string& prefix : {kPendingManifest, kManifest}) {
        scan(*mDatabase, prefix, [&](const std::string& key, std::string_view) {
            batch.Delete(key);
            return true;
        });
    }
    // Caching waits for the write to succeed, so a failed one leaves the cache as it was. If type
    // and uuid repeat, the last entry wins in both places.
    std::vector<std::pair<std::string, const KXComponentMgrAsset*>> written;
    for (const std::vector<KXComponentMgrAsset>& group : groups.groups) {
        for (const KXComponentMgrAsset& asset : group) {
            if (!storable(asset))
                continue;
            std::string key = manifestAssetKey(asset.type, asset.uuid, false);
            batch.Put(key, assetValue(asset));
            written.emplace_back(std::move(key), &asset);
        }
    }
    KX_TRY(write(batch));
    evictCachedRecords(kManifest);
    for (const auto& [key, asset] : written)
        cacheAssetRecord(key, *asset);
    KX_TRY(reconcileInstalledAssets());
    return kKXNoError;
}

int KXComponentMgrDB::writePendingManifest(const KXComponentMgrManifest& groups)
{
    // Both sets hold keys without their leading prefix, so that the offer can be compared with
    // what is stored. Product, branch, version, type and uuid count; an asset's other fields
    // don't.
    std::set<std::string> offered;
    for (const std::vector<KXComponentMgrAsset>& group : groups.groups) {
        for (const KXComponentMgrAsset& asset : group) {
            if (storable(asset))
                offered.insert(manifestAssetKey(asset.type, asset.uuid, false).substr(kManifest.size()));
        }
    }
    std::set<std::string> stored;
    scan(*mDatabase, kManifest, [&](const std::string& key, std::string_view) {
        stored.insert(key.substr(kManifest.size()));
        return true;
    });

    leveldb::WriteBatch batch;
    bool changed = false;
    // An earlier pending manifest goes in any case, even when the offer equals the stored one and
    // nothing new is staged.
    scan(*mDatabase, kPendingManifest, [&](const std::string& key, std::string_view) {
        batch.Delete(key);
        changed = true;
        return true;
    });
    if (offered != stored) {
        for (const std::vector<KXComponentMgrAsset>& group : groups.groups) {
            for (const KXComponentMgrAsset& asset : group) {
                if (storable(asset)) {
                    batch.Put(manifestAssetKey(asset.type, asset.uuid, true), assetValue(asset));
                    changed = true;
                }
            }
        }
    }
    if (changed)
        KX_TRY(write(batch));
    return kKXNoError;
}

// Entries of one type and normalized path share one installed record, so each group is checked
// against a single key. Changed records are written in one batch and cached afterwards.
int KXComponentMgrDB::reconcileInstalledAssets()
{
    Grouper grouper;
    const leveldb::Status scanned
        = scan(*mDatabase, manifestPrefix(false), [&](const std::string&, std::string_view value) {
              grouper.add(decode(value));
              return true;
          });
    KX_REQUIRE(scanned.ok(), kKXErrRecord);
    KXComponentMgrManifest manifest;
    grouper.appendTo(manifest);

    leveldb::WriteBatch batch;
    std::vector<std::pair<std::string, KXComponentMgrAsset>> refreshed;
    for (const std::vector<KXComponentMgrAsset>& group : manifest.groups) {
        const std::string key = installedKey(group.front().type, group.front().normalizedPath());
        KXComponentMgrAsset record;
        int status = kKXNoError;
        if (!readInstalled(key, record, status)) {
            // No error here means that nothing is installed under the key; a real error ends the
            // method before anything is written.
            KX_TRY(status);
            continue;
        }
        // The first accepted entry ends the search: with versions 3 and 2, entry 2 counts only if
        // 3 is refused.
        for (const KXComponentMgrAsset& entry : group) {
            bool changed = false;
            if (!KXComponentMgrUtils::reconcileInstalledAsset(entry, record, changed))
                continue;
            if (changed) {
                batch.Put(key, assetValue(record));
                refreshed.emplace_back(key, record);
            }
            break;
        }
    }
    if (refreshed.empty())
        return kKXNoError;
    KX_TRY(write(batch));
    for (const auto& [key, record] : refreshed)
        cacheAssetRecord(key, record);
    return kKXNoError;
}

int KXComponentMgrDB::findInstalledAsset(const KXComponentMgrAsset& asset, KXComponentMgrAsset& installed) const
{
    // Cleared first, so an empty result means not installed or not matching. The asset is read
    // afterwards and must be a different object.
    installed = {};
    KXComponentMgrAsset record;
    int status = kKXNoError;
    if (!readInstalled(installedKey(asset.type, asset.normalizedPath()), record, status)) {
        KX_TRY(status);
        return kKXNoError;
    }
    if (KXComponentMgrUtils::installedAssetMatchesManifest(asset, record))
        installed = std::move(record);
    return kKXNoError;
}

int KXComponentMgrDB::addInstalledAsset(const KXComponentMgrAsset& asset)
{
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    // The key has no uuid or version, so a newer version overwrites the older one's record at that
    // type and path.
    const std::string key = installedKey(asset.type, asset.normalizedPath());
    KX_REQUIRE(mDatabase->Put(syncWrites(), key, assetValue(asset)).ok(), kKXErrRecord);
    cacheAssetRecord(key, asset);
    return kKXNoError;
}

int KXComponentMgrDB::fillInstalledPaths(KXComponentMgrManifest& manifest) const
{
    // Covers groups that were in the manifest before search() appended its own, too.
    for (std::vector<KXComponentMgrAsset>& group : manifest.groups) {
        for (KXComponentMgrAsset& entry : group) {
            KXComponentMgrAsset record;
            int status = kKXNoError;
            if (!readInstalled(installedKey(entry.type, entry.normalizedPath()), record, status)) {
                KX_TRY(status);
                continue;
            }
            if (KXComponentMgrUtils::installedAssetMatchesManifest(entry, record))
                entry.installedPath = record.installedPath;
        }
    }
    return kKXNoError;
}

int KXComponentMgrDB::search(const std::string& prefix, const KeyFilter& keyFilter, const EntryFilter& entryFilter,
                             KXComponentMgrManifest& manifest) const
{
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    Grouper grouper;
    scan(*mDatabase, prefix, [&](const std::string& key, std::string_view value) {
        // The key filter runs first because it can reject an entry without decoding it.
        if (keyFilter && !keyFilter(key))
            return true;
        KXComponentMgrAsset asset;
        readAssetRecord(key, value, asset);
        if (!entryFilter || entryFilter(asset))
            grouper.add(std::move(asset));
        return true;
    });
    grouper.appendTo(manifest);
    KX_TRY(fillInstalledPaths(manifest));
    return kKXNoError;
}

int KXComponentMgrDB::searchByUuid(const QString& uuid, KXComponentMgrManifest& manifest) const
{
    KX_REQUIRE(!uuid.isEmpty(), kKXErrBadParam);
    // The type stands before the uuid in the key, so the whole manifest is scanned. The suffix
    // alone isn't enough: "_b" also ends the key of uuid "a_b", hence the check of the decoded
    // uuid.
    const std::string suffix = "_" + uuid.toStdString();
    KX_TRY(search(
        manifestPrefix(false), [&](const std::string& key) { return key.ends_with(suffix); },
        [&](const KXComponentMgrAsset& asset) { return asset.uuid == uuid; }, manifest));
    return kKXNoError;
}

int KXComponentMgrDB::searchByTypeAndId(KXComponentAssetType type, const QString& id,
                                        KXComponentMgrManifest& manifest) const
{
    KX_REQUIRE(type != kKXComponentAssetTypeNone, kKXErrBadParam);
    KX_TRY(search(
        manifestAssetKey(type, id, false), {}, [&](const KXComponentMgrAsset& asset) { return asset.type == type; },
        manifest));
    return kKXNoError;
}

int KXComponentMgrDB::searchByTypeAndFactory(KXComponentAssetType type, bool factory,
                                             KXComponentMgrManifest& manifest) const
{
    KX_REQUIRE(type != kKXComponentAssetTypeNone, kKXErrBadParam);
    // With an empty id the prefix ends in the type and "_". The type is still compared, because a
    // prefix "X_" would also cover a type written "X_Y".
    KX_TRY(search(
        manifestAssetKey(type, {}, false), {},
        [&](const KXComponentMgrAsset& asset) { return asset.type == type && asset.factory == factory; }, manifest));
    return kKXNoError;
}

int KXComponentMgrDB::searchByTypeFactoryAndPath(KXComponentAssetType type, bool factory, const QString& path,
                                                 KXComponentMgrManifest& manifest) const
{
    // Stored entries are compared in normalized form, and those without a path by their name.
    const QString normalized = KXComponentMgrUtils::normalizePath(path);
    KX_REQUIRE(type != kKXComponentAssetTypeNone && !normalized.isEmpty(), kKXErrBadParam);
    KX_TRY(search(
        manifestAssetKey(type, {}, false), {},
        [&](const KXComponentMgrAsset& asset) {
            return asset.type == type && asset.factory == factory && asset.normalizedPath() == normalized;
        },
        manifest));
    return kKXNoError;
}

void KXComponentMgrDB::readAssetRecord(const std::string& key, std::string_view value, KXComponentMgrAsset& asset) const
{
    {
        // The shared lock must end with this block, because cacheAssetRecord() locks the same
        // mutex exclusively and would deadlock. A hit ignores the value passed in, so writers have
        // to replace or evict what they change.
        const std::shared_lock lock(mCacheLock);
        const auto found = mCache.find(key);
        if (found != mCache.end()) {
            asset = found->second;
            return;
        }
    }
    asset = decode(value);
    cacheAssetRecord(key, asset);
}

void KXComponentMgrDB::cacheAssetRecord(const std::string& key, const KXComponentMgrAsset& asset) const
{
    const std::unique_lock lock(mCacheLock);
    mCache.insert_or_assign(key, asset);
}

void KXComponentMgrDB::evictCachedRecords(const std::string& prefix) const
{
    const std::unique_lock lock(mCacheLock);
    std::erase_if(mCache, [&](const auto& entry) { return entry.first.starts_with(prefix); });
}

bool KXComponentMgrDB::readInstalled(const std::string& key, KXComponentMgrAsset& record, int& status) const
{
    status = mDatabase ? kKXNoError : KX_LOGGED(kKXErrDatabase);
    if (!mDatabase)
        return false;
    const std::unique_ptr<leveldb::Iterator> it(mDatabase->NewIterator({}));
    // Seek() stops at the first key not below the one asked for, so "installed_T_a" may land on
    // "installed_T_ab"; the comparison below rejects that.
    it->Seek(key);
    if (!it->status().ok()) {
        status = KX_LOGGED(kKXErrRecord);
        return false;
    }
    if (!it->Valid() || it->key() != leveldb::Slice(key))
        return false;
    readAssetRecord(key, std::string_view(it->value().data(), it->value().size()), record);
    return true;
}

int KXComponentMgrDB::write(leveldb::WriteBatch& batch) const
{
    KX_REQUIRE(mDatabase->Write(syncWrites(), &batch).ok(), kKXErrRecord);
    return kKXNoError;
}

std::string KXComponentMgrDB::manifestPrefix(bool pending) const
{
    // The closing "_" keeps versions apart: "manifest_P_B_1_" doesn't match "manifest_P_B_10_".
    return (pending ? kPendingManifest : kManifest) + mName.toStdString() + "_" + mBranch.toStdString() + "_"
         + mVersion.toStdString() + "_";
}

std::string KXComponentMgrDB::manifestAssetKey(KXComponentAssetType type, const QString& id, bool pending) const
{
    return manifestPrefix(pending) + KXComponentMgrUtils::assetTypeToString(type).toStdString() + "_"
         + id.toStdString();
}

std::string KXComponentMgrDB::installedKey(KXComponentAssetType type, const QString& path)
{
    // Without product, branch or version in the key, installed records outlast a change of
    // manifest. Callers pass the normalized path.
    return kInstalled + KXComponentMgrUtils::assetTypeToString(type).toStdString() + "_" + path.toStdString();
}
