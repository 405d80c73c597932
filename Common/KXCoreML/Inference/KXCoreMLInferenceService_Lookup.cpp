#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"

#include "Platform/Core/KXErrors.h"

#include <map>

int KXCoreMLInferenceService::latestModelIDForSelector(const KXCoreMLProblemIDSetSelector& selector,
                                                       std::vector<KXCoreMLProblemID>& problemIDs,
                                                       KXString& modelID) const
{
    for (const auto& [id, manifest] : mArchiveManager.manifests()) {
        for (const std::vector<KXCoreMLProblemID>& set : manifest.problemSets()) {
            if (!selector.matches(set))
                continue;
            std::vector<KXCoreMLProblemID> candidate = selector.sorted(set);
            bool wins = true;
            for (size_t i = 0; i < problemIDs.size() && i < candidate.size(); ++i) {
                if (candidate[i].version() != problemIDs[i].version()) {
                    wins = candidate[i].version() > problemIDs[i].version();
                    break;
                }
            }
            if (wins) {
                problemIDs = std::move(candidate);
                modelID = id;
            }
        }
    }
    return modelID.isEmpty() || problemIDs.empty() ? kKXErrNotFound : kKXNoError;
}

int KXCoreMLInferenceService::modelIDForProblem(CFStringRef problem, int version, KXString& modelID) const
{
    std::vector<KXCoreMLProblemID> ids;
    const KXCoreMLProblemIDSetSelector selector(
        KXCoreMLProblemIDSelector(problem, version, KXCoreMLProblemIDSelector::Equal));
    return latestModelIDForSelector(selector, ids, modelID);
}

int KXCoreMLInferenceService::latestModelIDForProblem(CFStringRef problem, int& version, KXString& modelID) const
{
    std::vector<KXCoreMLProblemID> ids;
    const int status
        = latestModelIDForSelector(KXCoreMLProblemIDSetSelector(KXCoreMLProblemIDSelector(problem)), ids, modelID);
    if (status == kKXNoError)
        version = ids.front().version();
    return status;
}

bool KXCoreMLInferenceService::modelSupported(CFStringRef problem, int version) const
{
    for (const auto& [id, manifest] : mArchiveManager.manifests()) {
        int found = 0;
        if (manifest.problemCount() == 1 && manifest.problemVersion(problem, found) && found == version)
            return true;
    }
    return false;
}

std::unordered_map<KXString, KXCoreMLManifest> KXCoreMLInferenceService::manifests() const
{
    const KXCoreMLArchiveManager::Manifests all = mArchiveManager.manifests();
    return {all.begin(), all.end()};
}

int KXCoreMLInferenceService::manifestsForProblem(CFStringRef problem, std::vector<KXCoreMLManifest>& manifests) const
{
    std::map<int, KXCoreMLManifest> byVersion;
    for (const auto& [id, manifest] : mArchiveManager.manifests()) {
        int version = 0;
        if (manifest.problemCount() == 1 && manifest.problemVersion(problem, version))
            byVersion.try_emplace(version, manifest);
    }
    manifests.clear();
    for (auto entry = byVersion.rbegin(); entry != byVersion.rend(); ++entry)
        manifests.push_back(entry->second);
    return kKXNoError;
}

void KXCoreMLInferenceService::addModelsDiscoveredCallback(std::function<void(const void* key)> callback,
                                                           const void* key)
{
    mArchiveManager.addManifestCallback(
        [callback = std::move(callback)](const KXCoreMLArchiveManager::Manifests&, const void* registered) {
            callback(registered);
        },
        key);
}

void KXCoreMLInferenceService::removeModelsDiscoveredCallback(const void* key)
{
    mArchiveManager.removeManifestCallback(key);
}

int KXCoreMLInferenceService::filterComponentManagerAssets(KXComponentMgrInstallScope scope,
                                                           const std::vector<KXComponentMgrAsset>& assets,
                                                           std::vector<KXComponentMgrAsset>& filtered) const
{
    return mArchiveManager.filterComponentManagerAssets(scope, assets, filtered);
}

int KXCoreMLInferenceService::selectBestComponentManagerAsset(const std::vector<KXComponentMgrAsset>& assets,
                                                              KXComponentMgrAsset& best) const
{
    return mArchiveManager.selectBestComponentManagerAsset(assets, best);
}
