/*
 * Lets a caller ask for particular assets at run time and turns the request into a package set for
 * the worker thread. The database finds the matching variant groups, one variant that suits this
 * machine is picked from each group, and the packages holding the picks go to the thread, either
 * as a foreground install or into its background queue. The entry points that reach the thread
 * need it and the database, and return kKXErrMemory while either is absent.
 */
#include "Common/Components/KXComponentMgr.h"
#include "Common/Components/KXComponentMgrDB.h"
#include "Common/Components/KXComponentMgrThread.h"
#include "Common/Components/KXComponentMgrUtils.h"
#include "Common/Components/KXCoreStackAsset.h"
#include "Platform/Core/KXErrors.h"

int KXComponentMgr::singleAssetPackages(KXComponentAssetType type, const QString& id,
                                        KXComponentAssetPackageSet& packages, KXComponentMgrAsset& chosen) const
{
    KXComponentMgrManifest found;
    if (const int status = mDatabase->searchByTypeAndId(type, id, found); status != kKXNoError)
        return KX_LOGGED(status);
    // The id has to lead to exactly one group: none gives kKXErrNotFound, and two or more give
    // kKXErrGeneric because nothing here could choose between them.
    KX_REQUIRE(!found.groups.empty(), kKXErrNotFound);
    KX_REQUIRE(found.groups.size() == 1, kKXErrGeneric);
    if (const int status = selectBestAsset(found.groups.front(), chosen); status != kKXNoError)
        return KX_LOGGED(status);
    packages.insert(*mDatabase, chosen);
    return kKXNoError;
}

int KXComponentMgr::insertSuitableVariants(const KXComponentMgrManifest& groups,
                                           KXComponentAssetPackageSet& packages) const
{
    // Pointers into the groups are gathered first and inserted only when every group has a match,
    // so a failure on the third of three groups leaves packages as it was.
    std::vector<const KXComponentMgrAsset*> chosen;
    for (const std::vector<KXComponentMgrAsset>& group : groups.groups) {
        // The first variant that passes wins, so the order inside a group is its order of
        // preference. An empty group has no match and fails the call.
        const auto suitable = std::ranges::find_if(group, meetsMinimumRequirements);
        KX_REQUIRE(suitable != group.end(), kKXErrNoSuitableAsset);
        chosen.push_back(&*suitable);
    }
    for (const KXComponentMgrAsset* asset : chosen)
        packages.insert(*mDatabase, *asset);
    return kKXNoError;
}

int KXComponentMgr::installAssetIfMissing(KXComponentAssetType type, const QString& id, __KXProgress* progress,
                                          KXComponentMgrAsset& asset)
{
    KX_REQUIRE(mDatabase && mThread, kKXErrMemory);
    KXComponentAssetPackageSet packages;
    KXComponentMgrAsset chosen;
    if (const int status = singleAssetPackages(type, id, packages, chosen); status != kKXNoError)
        return KX_LOGGED(status);
    bool installed = false;
    if (const int status = mThread->installForgroundPackages(packages, progress, installed); status != kKXNoError)
        return KX_LOGGED(status);
    // This lookup has to follow the install: it fills asset with the database's installed record
    // for the chosen variant, not with the manifest entry.
    if (const int status = mDatabase->findInstalledAsset(chosen, asset); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXComponentMgr::installAssetIfMissingAsync(KXComponentAssetType type, const QString& id)
{
    KX_REQUIRE(mDatabase && mThread, kKXErrMemory);
    KXComponentAssetPackageSet packages;
    KXComponentMgrAsset chosen;
    if (const int status = singleAssetPackages(type, id, packages, chosen); status != kKXNoError)
        return KX_LOGGED(status);
    // Success covers the queueing alone, so the caller gets neither a record nor an installed
    // flag.
    if (const int status = mThread->queueBackgroundPackages(packages); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXComponentMgr::installFactoryAssetsIfMissing(KXComponentAssetType type, __KXProgress* progress, bool& installed)
{
    // Cleared ahead of the checks so that the flag is defined on each early return.
    installed = false;
    KX_REQUIRE(mDatabase && mThread, kKXErrMemory);
    KXComponentMgrManifest found;
    if (const int status = mDatabase->searchByTypeAndFactory(type, true, found); status != kKXNoError)
        return KX_LOGGED(status);
    KXComponentAssetPackageSet packages;
    // A search without any groups goes on with an empty set, whereas singleAssetPackages turns
    // that case into kKXErrNotFound.
    KX_TRY(insertSuitableVariants(found, packages));
    if (const int status = mThread->installForgroundPackages(packages, progress, installed); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXComponentMgr::ensureAssets(const std::vector<t_KXCoreStackAsset>& assets, __KXProgress* progress, bool& installed)
{
    installed = false;
    KX_REQUIRE(mDatabase && mThread, kKXErrMemory);
    if (assets.empty())
        return kKXNoError;
    KXComponentMgrManifest wanted;
    for (const t_KXCoreStackAsset& request : assets) {
        // A request has its own type codes and an integer factory flag, so both are converted for
        // the search. One failing search ends the call before the thread is given anything.
        if (const int status = mDatabase->searchByTypeFactoryAndPath(
                KXComponentMgrUtils::supportTypeToAssetType(request.type), request.factory != 0, request.name, wanted);
            status != kKXNoError)
            return KX_LOGGED(status);
    }
    KXComponentAssetPackageSet packages;
    KX_TRY(insertSuitableVariants(wanted, packages));
    if (const int status = mThread->installForgroundPackages(packages, progress, installed); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}
