/*
 * Works out which assets this machine should have and what is still to be installed. A manifest is
 * fetched and stored as groups of variants; one variant is picked from each group, the picks are
 * narrowed to an install scope, and the rest is gathered into packages with a summary of counts
 * and bytes. The database tells which of those assets are already installed. Making a plan
 * installs nothing, though a pending manifest update does fill the package cache.
 */
#include "Common/Components/KXComponentMgr.h"
#include "Common/Components/KXComponentMgrAPI.h"
#include "Common/Components/KXComponentMgrDB.h"
#include "Common/Components/KXComponentMgrUtils.h"
#include "Common/Config/IKXGPUMemoryInfo.h"
#include "Common/Utilities/KXQtSysInfo.h"
#include "Platform/Core/KXErrors.h"

#include <QStorageInfo>

#include <map>
#include <set>

namespace {

/// 0 without a GPU layer, so that an asset that needs GPU memory is not planned.
uint64_t dedicatedVRAMInBytes()
{
    const IKXGPUMemoryInfo* const gpu = IKXGPUMemoryInfo::instance();
    return gpu ? gpu->dedicatedVRAMInBytes() : 0;
}

} // namespace

int KXComponentMgr::updateManifest(bool pending, __KXProgress* progress, KXComponentMgrManifest* manifest)
{
    KXComponentMgrAPI api;
    api.endpointUrl(mConfig.useLocalServer);
    KXComponentMgrManifest fetched;
    int httpCode = 0;
    const int status = api.getManifest(mConfig, fetched.groups, httpCode, progress);
    if (mConfig.logLevel > 0)
        KXLogUTF8("CMAN: Manifest API returned %d.", httpCode);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // Treated as a failure so that an empty reply cannot replace the manifest already stored.
    if (fetched.groups.empty()) {
        KXLogUTF8("CMAN: Manifest is empty. Something is wrong.");
        return KX_LOGGED(kKXErrFailed);
    }
    // For a pending update the required and silent packages are put in the cache before the
    // manifest is written. If a download fails, the database keeps its previous manifest.
    if (pending) {
        std::vector<KXComponentMgrAsset> assets;
        if (const int selected = selectManifestAssets(fetched, assets); selected != kKXNoError)
            return KX_LOGGED(selected);
        InstallPlan plan;
        if (const int planned
            = createInstallPlanForScope(kKXComponentMgrInstallScopeRequiredAndSilent, fetched, assets, plan);
            planned != kKXNoError)
            return KX_LOGGED(planned);
        for (const KXComponentAssetPackage& package : plan.packages) {
            bool downloaded = false;
            if (const int prepared = preparePackageCache(package, progress, downloaded); prepared != kKXNoError)
                return KX_LOGGED(prepared);
        }
    }
    if (const int written = mDatabase->writeManifest(fetched, pending); written != kKXNoError)
        return KX_LOGGED(written);
    KXLogUTF8("CMAN: Updated manifest.");
    // Moved out last, since the write above still needs the groups. A caller without use for the
    // content passes null, as startupAttempt does.
    if (manifest)
        *manifest = std::move(fetched);
    return kKXNoError;
}

int KXComponentMgr::selectManifestAssets(const KXComponentMgrManifest& manifest,
                                         std::vector<KXComponentMgrAsset>& assets)
{
    for (const std::vector<KXComponentMgrAsset>& group : manifest.groups) {
        // The type is read from the first variant below, which an empty group does not have.
        if (group.empty())
            continue;
        KXComponentMgrAsset chosen;
        int status = kKXNoError;
        // A selector registered for the type takes the place of selectBestAsset. The first variant
        // speaks for the group, so all its variants are expected to share one type.
        const auto selector = mAssetSelectors.find(group.front().type);
        if (selector != mAssetSelectors.end() && selector->second)
            status = selector->second(group, chosen);
        else
            status = selectBestAsset(group, chosen);
        // One group without a usable variant fails the whole selection; it is not passed over.
        if (status != kKXNoError)
            return KX_LOGGED(status);
        // Picks are appended and the vector is not cleared, so callers start with an empty one.
        assets.push_back(std::move(chosen));
    }
    return kKXNoError;
}

int KXComponentMgr::selectBestAsset(const std::vector<KXComponentMgrAsset>& candidates,
                                    KXComponentMgrAsset& asset) const
{
    // Candidates are taken in order of preference: if the first fails and the second and third
    // pass, the second is used.
    const auto found = std::ranges::find_if(candidates, meetsMinimumRequirements);
    if (found != candidates.end())
        asset = *found;
    // Without a match asset is not written, and its empty uuid is what reveals the failure.
    // Callers therefore have to pass a fresh asset, as old values would be taken for a result.
    KX_REQUIRE(!asset.uuid.isEmpty() && asset.type != kKXComponentAssetTypeNone, kKXErrNoSuitableAsset);
    return kKXNoError;
}

bool KXComponentMgr::meetsMinimumRequirements(const KXComponentMgrAsset& asset)
{
    const KXComponentMgrAsset::Requirements& needs = asset.requirements;
    // Where assets come in a "mac" and a "win" kind, every system but the Mac takes the "win" one.
    if (needs.platform == u"mac" && !KXQtSysInfo::isMacPlatform())
        return false;
    // Any platform text other than "mac" and "win", including an empty one, puts no limit on the
    // system.
    if (needs.platform == u"win" && KXQtSysInfo::isMacPlatform())
        return false;
    // An asset's video memory need is in MiB.
    constexpr uint64_t kBytesPerMiB = 1024 * 1024;
    // The division rounds down, so a need of 4096 is met by exactly 4 GiB but not by one byte
    // less. A need of 0 skips the GPU query and passes even without a GPU layer; a negative need
    // is raised to 0 and rejects nothing.
    if (needs.vram != 0 && dedicatedVRAMInBytes() / kBytesPerMiB < uint64_t(std::max(needs.vram, 0)))
        return false;
    if (needs.minOS.isEmpty())
        return true;
    return needs.minOS < KXQtSysInfo::osVersion();
}

int KXComponentMgr::filterAssetsForScope(KXComponentMgrInstallScope scope,
                                         const std::vector<KXComponentMgrAsset>& assets,
                                         std::vector<KXComponentMgrAsset>& out) const
{
    out.clear();
    // The two required scopes go by the asset's own flags alone and do not consult the registered
    // filters. Any one of the three flags makes an asset required; silentUpdate counts only in the
    // wider scope.
    if (scope == kKXComponentMgrInstallScopeRequired || scope == kKXComponentMgrInstallScopeRequiredAndSilent) {
        for (const KXComponentMgrAsset& asset : assets) {
            const bool required = asset.forceOnStart || asset.blockingUpdate || asset.requiresRestart;
            if (required || (scope == kKXComponentMgrInstallScopeRequiredAndSilent && asset.silentUpdate))
                out.push_back(asset);
        }
        return kKXNoError;
    }
    // A filter judges all assets of its type together, so they are grouped before it is called.
    std::map<KXComponentAssetType, std::vector<KXComponentMgrAsset>> byType;
    for (const KXComponentMgrAsset& asset : assets)
        byType[asset.type].push_back(asset);
    std::set<KXComponentAssetType> filtered;
    std::unordered_set<QString> chosen;
    for (const auto& [type, group] : byType) {
        const auto filter = mAssetScopeFilters.find(type);
        // A type without a filter stays out of filtered, and the last loop then keeps all its
        // assets.
        if (filter == mAssetScopeFilters.end() || !filter->second)
            continue;
        filtered.insert(type);
        std::vector<KXComponentMgrAsset> kept;
        if (const int status = filter->second(scope, group, kept); status != kKXNoError)
            return KX_LOGGED(status);
        for (const KXComponentMgrAsset& asset : kept)
            chosen.insert(asset.uuid);
    }
    // Walking the original list again keeps its order, which the map, sorted by type, has lost. If
    // a filter keeps one of three assets, the other two are dropped here; if it keeps none, the
    // whole type goes.
    for (const KXComponentMgrAsset& asset : assets) {
        if (!filtered.contains(asset.type) || chosen.contains(asset.uuid))
            out.push_back(asset);
    }
    return kKXNoError;
}

int KXComponentMgr::createInstallPlanForScope(KXComponentMgrInstallScope scope, const KXComponentMgrManifest& manifest,
                                              const std::vector<KXComponentMgrAsset>& assets, InstallPlan& plan) const
{
    std::vector<KXComponentMgrAsset> scoped;
    if (const int status = filterAssetsForScope(scope, assets, scoped); status != kKXNoError)
        return KX_LOGGED(status);
    if (const int status = createInstallPlan(manifest, scoped, plan); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXComponentMgr::createInstallPlan(const KXComponentMgrManifest& manifest,
                                      const std::vector<KXComponentMgrAsset>& assets, InstallPlan& plan) const
{
    plan = {};
    // The input is const, so a copy is sorted, and the packages are built in install order.
    std::vector<KXComponentMgrAsset> ordered = assets;
    KXComponentMgrUtils::stableSortAssetsForInstall(ordered);
    for (const KXComponentMgrAsset& asset : ordered)
        plan.packages.insert(manifest, asset);
    // pendingUuids ends up holding just the assets not yet installed, so an empty set means that
    // the plan has nothing to do.
    if (const int status = createScopeSummary(plan.packages, plan.summary, &plan.pendingUuids); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXComponentMgr::createScopeSummary(const KXComponentAssetPackageSet& packages,
                                       KXComponentMgrInstallSummary::ScopeSummary& summary,
                                       std::unordered_set<QString>* pendingUuids) const
{
    summary = {};
    if (pendingUuids)
        pendingUuids->clear();
    // Asking a volume for its root is slow, so each root folder is asked once.
    std::map<QString, QString> volumeOfRoot;
    std::map<QString, qint64> bytesOfVolume;
    std::unordered_set<QString> counted;
    for (const KXComponentAssetPackage& package : packages) {
        bool missing = false;
        for (const KXComponentMgrAsset& asset : package.assets) {
            KXComponentMgrAsset installed;
            if (const int status = mDatabase->findInstalledAsset(asset, installed); status != kKXNoError)
                return KX_LOGGED(status);
            if (installed.uuid == asset.uuid)
                continue;
            missing = true;
            // An asset that appears in two packages adds its size to its volume only once.
            if (counted.insert(asset.uuid).second) {
                const QString root = assetStorageRoot(asset).platformSpecificPath();
                auto volume = volumeOfRoot.find(root);
                if (volume == volumeOfRoot.end()) {
                    const QStorageInfo storage(root);
                    // If the volume cannot be determined, the folder path itself serves as the
                    // key. Folders on the same volume share an entry: 300 bytes in one and 200 in
                    // another are reported as 500.
                    volume = volumeOfRoot.emplace(root, storage.isValid() ? storage.rootPath() : root).first;
                }
                bytesOfVolume[volume->second] += std::max<int64_t>(asset.size, 0);
            }
            if (pendingUuids)
                pendingUuids->insert(asset.uuid);
        }
        if (!missing)
            continue;
        // These totals cover the whole package as soon as one asset is missing, while the volume
        // figures cover the missing assets alone. With sizes 10, 20 and 30 and only the second
        // missing, installBytes grows by 60, assetCount by 3 and the volume by 20.
        summary.downloadBytes += KXComponentMgrUtils::estimatedDownloadBytes(package.assets);
        summary.assetCount += int(package.assets.size());
        for (const KXComponentMgrAsset& asset : package.assets)
            summary.installBytes += std::max<int64_t>(asset.size, 0);
    }
    for (const auto& [root, bytes] : bytesOfVolume) {
        // A volume whose missing assets all have size 0 or less is left out of the summary.
        if (bytes > 0)
            summary.volumes.push_back({root, bytes});
    }
    return kKXNoError;
}

KXQtPath KXComponentMgr::assetStorageRoot(const KXComponentMgrAsset& asset) const
{
    // The first three types go to the asset folder whether or not they are factory assets; for the
    // others the factory flag decides.
    switch (asset.type) {
    case kKXComponentAssetTypeAppData:
    case kKXComponentAssetTypeLensProfile:
    case kKXComponentAssetTypeAIModel: return mConfig.assetFolder;
    case kKXComponentAssetTypePreset: return asset.factory ? mConfig.factoryPresetsFolder : mConfig.userPresetsFolder;
    default:
        if (!asset.factory)
            return mConfig.assetFolder;
        // The alternate extras setting matters only for factory assets of the remaining types.
        return mAlternateExtras ? mConfig.alternateExtrasFolder : mConfig.factoryExtrasFolder;
    }
}
