/*
 * Flattens the dependencies of an asset by a depth-first walk that marks each uuid on the way in
 * and places the asset on the way out. The two recursive overloads differ only in where they look
 * a dependency up: in a manifest in memory, or by a database search. Both end in
 * `insertPackageAsset`, which joins assets that come from the same file.
 */
#include "Common/Components/KXComponentAssetPackageSet.h"

#include "Common/Components/KXComponentMgrDB.h"
#include "Platform/Core/KXErrors.h"

void KXComponentAssetPackageSet::clear()
{
    mUuids.clear();
    mPackages.clear();
}

void KXComponentAssetPackageSet::insert(const KXComponentAssetPackageSet& other)
{
    mUuids.insert(other.mUuids.begin(), other.mUuids.end());
    mPackages.insert(mPackages.end(), other.mPackages.begin(), other.mPackages.end());
}

bool KXComponentAssetPackageSet::insert(const KXComponentMgrManifest& manifest, const KXComponentMgrAsset& asset)
{
    // Known before its dependencies are followed, so that a cycle ends.
    if (!mUuids.insert(asset.uuid).second)
        return false;
    for (const QString& dependency : asset.dependencies) {
        // The search goes on after a match; should a uuid appear in a second group, the nested
        // call finds it marked and adds nothing.
        for (const std::vector<KXComponentMgrAsset>& group : manifest.groups) {
            const auto found = std::ranges::find(group, dependency, &KXComponentMgrAsset::uuid);
            if (found != group.end())
                insert(manifest, *found);
        }
    }
    insertPackageAsset(asset);
    return true;
}

bool KXComponentAssetPackageSet::insert(const KXComponentMgrDB& database, const KXComponentMgrAsset& asset)
{
    if (!mUuids.insert(asset.uuid).second)
        return false;
    for (const QString& dependency : asset.dependencies) {
        KXComponentMgrManifest found;
        const int status = database.searchByUuid(dependency, found);
        // Followed only when the search gives exactly one group with something in it, whose first
        // asset is taken. The other outcomes are logged and the loop goes on, so the asset itself
        // is still placed.
        if (status != kKXNoError)
            KX_LOGGED(status);
        else if (found.groups.empty())
            KX_LOGGED(kKXErrNotFound);
        else if (found.groups.size() > 1 || found.groups.front().empty())
            KX_LOGGED(kKXErrGeneric);
        else
            insert(database, found.groups.front().front());
    }
    insertPackageAsset(asset);
    return true;
}

void KXComponentAssetPackageSet::insertPackageAsset(const KXComponentMgrAsset& asset)
{
    // Two assets zipped together have different checksums of their own but share the archive's, so
    // keying on that one puts both in one package.
    const QString& checksum = asset.isCompressed() ? asset.urlChecksum : asset.checksum;
    const auto found = std::ranges::find_if(mPackages, [&](const KXComponentAssetPackage& package) {
        return package.url == asset.url && package.checksum == checksum;
    });
    if (found != mPackages.end())
        found->assets.push_back(asset);
    else
        mPackages.push_back({.url = asset.url, .compress = asset.compress, .checksum = checksum, .assets = {asset}});
}
