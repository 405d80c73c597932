#pragma once

#include "Common/Components/KXComponentMgrManifest.h"

#include <list>
#include <unordered_set>

class KXComponentMgrDB;

/// One downloaded file and the assets that it delivers: a zip archive of several assets, or one plain asset.
struct KXComponentAssetPackage {
    QString url;
    /// "zip" for an archive.
    QString compress;
    /// The archive's checksum for a zipped asset, the asset's own for a plain one. With `url`, the package's key.
    QString checksum;
    /// In the order in which they joined; never empty.
    std::vector<KXComponentMgrAsset> assets;
};

/// The packages that a list of assets needs, in the order in which they are downloaded and installed: each asset
/// once, what it depends on first, and assets of one file in one package, so that each file is fetched once. Has no
/// lock: a set belongs to one thread at a time, or its owner guards it.
class KXComponentAssetPackageSet {
public:
    using iterator = std::list<KXComponentAssetPackage>::iterator;
    using const_iterator = std::list<KXComponentAssetPackage>::const_iterator;

    KXComponentAssetPackageSet() = default;
    KXComponentAssetPackageSet(const KXComponentAssetPackageSet&) = default;
    KXComponentAssetPackageSet& operator=(KXComponentAssetPackageSet&&) = default;
    ~KXComponentAssetPackageSet() = default;

    iterator begin() { return mPackages.begin(); }
    iterator end() { return mPackages.end(); }
    const_iterator begin() const { return mPackages.begin(); }
    const_iterator end() const { return mPackages.end(); }
    /// The set must hold a package.
    const KXComponentAssetPackage& front() const { return mPackages.front(); }
    /// Takes the first package off. Its assets stay known, so they can't be inserted again until `clear`.
    void pop_front() { mPackages.pop_front(); }
    /// The number of packages.
    size_t size() const { return mPackages.size(); }
    void clear();

    /// Appends the other set's packages as they are, without merging them with these.
    void insert(const KXComponentAssetPackageSet& other);
    /// Places the asset after the assets that it depends on, which are looked up in the manifest. False when the
    /// set had the asset already. Dependencies that the manifest lacks are left out.
    bool insert(const KXComponentMgrManifest& manifest, const KXComponentMgrAsset& asset);
    /// The same with the database's current manifest. A dependency that it can't name once is logged and left out.
    bool insert(const KXComponentMgrDB& database, const KXComponentMgrAsset& asset);

private:
    void insertPackageAsset(const KXComponentMgrAsset& asset);

    std::unordered_set<QString> mUuids;
    std::list<KXComponentAssetPackage> mPackages;
};
