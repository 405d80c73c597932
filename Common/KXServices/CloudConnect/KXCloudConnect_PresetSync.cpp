#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/NDService/IKXNDServiceIterators.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <map>
#include <set>

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The usage of saved export settings, which only the upload takes.
constexpr KXNDUsage kUsageExport = static_cast<KXNDUsage>(5);

/// A preset of a built-in collection lives in its fixed local category, found by usage, type and plug-in ID.
struct BuiltInHome {
    const char* plugin; ///< Matched against the preset's plug-in IDs; null matches by usage alone.
    KXNDUsage usage;
    const char* type;
    const char* categoryPlugin;
};
constexpr BuiltInHome kBuiltInHomes[] = {
    {"metadata.styles", kKXNDUsageStyle, "metadata_template", "metadata.styles"},
    {"smart_import.styles", kKXNDUsageStyle, "smart_import", "smart_import.styles"},
    {nullptr, kKXNDUsageSearch, "browse_search", "browse.filter.pane"},
};

/// The presets and styles of the usages in one space that the server holds, with their dates.
int searchCloud(KXCloudConnectService& service, std::vector<int> usages, int space, KXHttp& http,
                __KXProgress* progress, std::vector<std::pair<std::string, QDateTime>>& found)
{
    return logged(service.searchPresets({.usages = std::move(usages), .presetSpace = space}, found, &http, progress));
}

} // namespace

bool KXCloudConnect::ignorePreset(const std::string&)
{
    return false;
}

int KXCloudConnect::fixupSyncPresetCategories(KXNDPresetWrapper* preset)
{
    KX_REQUIRE(preset, kKXErrBadParam);
    if (!mSettingsService)
        return kKXNoError;
    const std::vector<std::string>& plugins = preset->pluginID();
    for (const BuiltInHome& home : kBuiltInHomes) {
        const bool matches = home.plugin ? std::find(plugins.begin(), plugins.end(), home.plugin) != plugins.end()
                                         : preset->usage() == home.usage;
        if (!matches)
            continue;
        KXSharedPtrCpp<KXNDPresetCategory> category;
        KX_TRY(logged(mSettingsService->getCategoryCopy(home.usage, home.type, home.categoryPlugin, category)));
        if (category)
            preset->setCategoryMembership(category->uuid());
        return kKXNoError;
    }
    return kKXNoError;
}

int KXCloudConnect::syncPresets(bool, int assetSpace, __KXProgress* progress)
{
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    KXNDService* settings = mSettingsService.get();
    if (!settings)
        return kKXNoError;
    KXHttp http;
    std::vector<std::pair<std::string, QDateTime>> cloud;
    KX_TRY(searchCloud(*mService, {kKXNDUsagePreset, kKXNDUsageStyle, kKXNDUsageSearch}, assetSpace, http, progress,
                       cloud));
    KXQtLog::log(1, mLog, "Vyn Sync: There are ", cloud.size(), " presets and styles in the cloud.\n");
    std::vector<std::string> fetch;
    std::map<std::string, int32_t> localVersion;
    int missing = 0;
    for (const auto& [uuid, time] : cloud) {
        KXSharedPtrCpp<KXNDPresetWrapper> local;
        logged(settings->getPresetCopy(uuid, local));
        if (!local) {
            // A preset deleted here whose deletion has not reached the server yet is not missing: fetched now, it
            // would come back here and, once the server's copy is gone, go up again from here.
            if (mController && mController->isPresetDeletionPending(uuid))
                continue;
            fetch.push_back(uuid);
            ++missing;
            continue;
        }
        localVersion[uuid] = local->presetVersion();
        if (local->modified() < time)
            fetch.push_back(uuid);
    }
    if (KXProgressGetCancel(progress))
        return kKXErrCancelled;
    int synced = 0;
    if (!fetch.empty()) {
        std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> presets;
        logged(mService->getPresets(fetch, presets, &http, progress));
        for (const auto& preset : presets) {
            int result = logged(fixupSyncPresetCategories(preset.get()));
            // A copy here at the search that carries a version, and one not lower than then, is kept: the other
            // clients' edits of it come with their Preset Changed messages. A preset that had no copy here at the
            // search is saved.
            const auto known = localVersion.find(preset->uuid());
            bool keep = false;
            if (known != localVersion.end()) {
                KXSharedPtrCpp<KXNDPresetWrapper> local;
                logged(settings->getPresetCopy(preset->uuid(), local));
                keep = local && local->presetVersion() >= 1 && local->presetVersion() >= known->second;
            }
            if (keep) {
                KXQtLog::log(1, mLog, "Vyn Sync: Not going to save cloud preset ",
                             QString::fromStdString(preset->uuid()), " because local is same / newer.\n");
            } else if (known != localVersion.end()) {
                // A preset that was here at the search and has been deleted here since stays deleted: saved now, it
                // would come back here and, once its deletion has reached the server, go up again from here.
                bool saved = false;
                result = logged(settings->savePresetIfPresent(preset.get(), QDateTime(), false, kContext, saved));
                if (result == kKXNoError && !saved)
                    continue;
            } else {
                result = logged(settings->savePreset(preset.get(), false, kContext));
            }
            if (result == kKXNoError)
                ++synced;
        }
    }
    logged(syncPresetCategories(progress));
    if (KXProgressGetCancel(progress))
        return kKXErrCancelled;
    logged(syncPresetsImpl(kCloudAssetSpaceFactory, progress));
    const int result = logged(syncPresetsImpl(kCloudAssetSpaceUser, progress));
    KXQtLog::log(1, mLog, "Vyn Sync: syncronized ", synced, " presets and styles. ", missing, " were missing.\n");
    return result;
}

int KXCloudConnect::syncPresetsImpl(int assetSpace, __KXProgress* progress)
{
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    // Only `syncPresets` calls this, and only with a settings service.
    KXNDService* settings = mSettingsService.get();
    KXHttp http;
    std::vector<std::pair<std::string, QDateTime>> cloud;
    KX_TRY(searchCloud(*mService, {kKXNDUsagePreset, kKXNDUsageStyle, kKXNDUsageSearch, kUsageExport}, assetSpace, http,
                       progress, cloud));
    std::set<std::string> inCloud;
    for (const auto& entry : cloud)
        inCloud.insert(entry.first);

    // The last search's status, until a queueing call gives one of its own.
    int result = kKXNoError;
    std::vector<std::string> uploads;
    std::vector<std::string> categories;
    for (const KXNDUsage usage : {kKXNDUsagePreset, kKXNDUsageStyle, kKXNDUsageSearch, kUsageExport}) {
        KXNDSearchParams params;
        params.factory = assetSpace == kCloudAssetSpaceFactory;
        params.usage = usage;
        KXSharedPtrCpp<IKXNDServicePresetIterator> found;
        result = logged(settings->searchPresets(params, found, progress));
        // A search that fails part of the way still hands over what it found; a settings service that has stopped
        // hands over nothing.
        if (!found)
            continue;
        // The iterator lends its presets.
        KXNDPresetWrapper* local = nullptr;
        while (found->next(&local)) {
            if (inCloud.contains(local->uuid()) || ignorePreset(local->uuid()))
                continue;
            uploads.push_back(local->uuid());
            for (const std::string& category : local->categories()) {
                if (std::find(categories.begin(), categories.end(), category) == categories.end())
                    categories.push_back(category);
            }
        }
    }
    // A facade stopped before or during the searches has no controller left to queue with.
    if (!mController)
        return KX_LOGGED(kKXErrNotReady);
    // Every category reaches the server before any preset that is in it.
    std::vector<int> categoryJobs;
    for (const std::string& category : categories) {
        int id = -1;
        result = logged(
            mController->queueStorePresetCategories(category, KXCloudConnectController::kPriorityDefault, {}, id));
        if (id != -1)
            categoryJobs.push_back(id);
    }
    if (uploads.empty())
        return result;
    std::set<int> presetJobs;
    for (const std::string& uuid : uploads) {
        int id = -1;
        result
            = logged(mController->queueStorePreset(uuid, KXCloudConnectController::kPriorityDefault, categoryJobs, id));
        if (id != -1)
            presetJobs.insert(id);
    }
    mController->groupJobs(presetJobs);
    return result;
}
