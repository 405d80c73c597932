#pragma once

#include "Common/Components/KXComponentMgrManifest.h"

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace leveldb {
class DB;
class WriteBatch;
} // namespace leveldb

/// The component manager's store: the current manifest of the running product, a pending manifest that the next
/// `open` puts in its place, and one record per installed asset, each the compact JSON of an asset record in one
/// LevelDB database.
///
/// Keys are "manifest_" (or "pending_manifest_") name "_" branch "_" version "_" type "_" uuid for manifest
/// entries, and "installed_" type "_" normalized path for installed assets, so that one location holds one install.
///
/// Any thread may query it and add installed assets once `open` succeeded; manifest changes come from one thread at
/// a time. LevelDB serves the concurrent calls; `mCacheLock` guards only the cache of decoded records, and is never
/// held across a LevelDB call or a parse.
class KXComponentMgrDB {
public:
    KXComponentMgrDB();
    ~KXComponentMgrDB();
    KXComponentMgrDB(const KXComponentMgrDB&) = delete;
    KXComponentMgrDB& operator=(const KXComponentMgrDB&) = delete;

    /// Opens or creates the database at `path` for the product that `name`, `branch` and `version` identify, then
    /// applies a pending manifest of that product and drops every manifest of any other.
    int open(const QString& name, const QString& branch, const QString& version, const KXQtPath& path);
    bool hasManifest() const;
    /// The current manifest, grouped by type and normalized path, each group highest version first. Results are
    /// appended, and every entry that is installed gets its installed path.
    int readManifest(KXComponentMgrManifest& manifest) const;
    /// Replaces the manifest of every product by these groups, or stores them as pending when their keys differ
    /// from the current manifest's. Entries without a uuid or a type are not stored.
    int writeManifest(const KXComponentMgrManifest& groups, bool pending);
    /// The installed record of the manifest asset when it matches, else a default record with an empty uuid.
    int findInstalledAsset(const KXComponentMgrAsset& asset, KXComponentMgrAsset& installed) const;
    int addInstalledAsset(const KXComponentMgrAsset& asset);

    // Queries of the current manifest, shaped as `readManifest`.
    int searchByUuid(const QString& uuid, KXComponentMgrManifest& manifest) const;
    /// The entries of the type whose uuid begins with `id`.
    int searchByTypeAndId(KXComponentAssetType type, const QString& id, KXComponentMgrManifest& manifest) const;
    int searchByTypeAndFactory(KXComponentAssetType type, bool factory, KXComponentMgrManifest& manifest) const;
    int searchByTypeFactoryAndPath(KXComponentAssetType type, bool factory, const QString& path,
                                   KXComponentMgrManifest& manifest) const;

private:
    int applyPendingManifest();
    int writeCurrentManifest(const KXComponentMgrManifest& groups);
    int writePendingManifest(const KXComponentMgrManifest& groups);
    int reconcileInstalledAssets();
    int fillInstalledPaths(KXComponentMgrManifest& manifest) const;
    using KeyFilter = std::function<bool(const std::string& key)>;
    using EntryFilter = std::function<bool(const KXComponentMgrAsset& entry)>;
    /// Scans the keys that begin with `prefix`, decodes those that `keyFilter` accepts, and groups the entries that
    /// `entryFilter` accepts. An empty filter accepts everything.
    int search(const std::string& prefix, const KeyFilter& keyFilter, const EntryFilter& entryFilter,
               KXComponentMgrManifest& manifest) const;
    /// Decodes through the cache.
    void readAssetRecord(const std::string& key, std::string_view value, KXComponentMgrAsset& asset) const;
    void cacheAssetRecord(const std::string& key, const KXComponentMgrAsset& asset) const;
    void evictCachedRecords(const std::string& prefix) const;
    /// Reads the installed record at the key. False when there is none; `status` tells an iterator failure.
    bool readInstalled(const std::string& key, KXComponentMgrAsset& record, int& status) const;
    int write(leveldb::WriteBatch& batch) const;

    std::string manifestPrefix(bool pending) const;
    std::string manifestAssetKey(KXComponentAssetType type, const QString& id, bool pending) const;
    static std::string installedKey(KXComponentAssetType type, const QString& path);

    std::unique_ptr<leveldb::DB> mDatabase;
    QString mName;
    QString mBranch;
    QString mVersion;
    mutable std::shared_mutex mCacheLock;
    mutable std::unordered_map<std::string, KXComponentMgrAsset> mCache; ///< Guarded by `mCacheLock`.
};
