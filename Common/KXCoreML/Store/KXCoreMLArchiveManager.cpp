#include "Common/KXCoreML/Store/KXCoreMLArchiveManager.h"

#include "Common/KXCoreML/Inference/KXCoreMLDeviceManager.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFArray.h"

namespace {

/// Cached models idle for longer are unloaded.
constexpr auto kMaxIdle = std::chrono::seconds(120);

} // namespace

int KXCoreMLArchiveManager::registerArchive(CFURLRef url)
{
    KXSharedPtrCpp<KXCoreMLArchiveReader> reader;
    KX_TRY(KXCoreMLArchiveCreateReaderForURL(url, reader.out()));
    const KXCoreMLManifest& manifest = reader->manifest();
    std::vector<KXCoreMLArchiveSource> sources;
    if (!manifest.modelInfos().empty())
        sources.emplace_back(url, manifest.modelInfos().front());
    {
        std::lock_guard lock(mMutex);
        mSources[KXString(reader->name())] = std::move(sources);
        mManifests[KXString(reader->name())] = manifest;
    }
    publish();
    return kKXNoError;
}

int KXCoreMLArchiveManager::registerArchives(__KXProduct* product)
{
    for (const bool user : {false, true}) {
        CFURLPtr folder;
        if (KXProductGetSupportURLCopy(product, user, kKXProductSupportAIModels, nullptr, false, folder.out())
                != kKXNoError
            || !folder || !KXFileMgrPathExists(folder))
            continue;
        CFArrayPtr files;
        if (KX_LOGGED(KXFileMgrGetFolderContentsCopy(folder, false, true, files.out())) != kKXNoError)
            continue;
        // The user's archives come last, so that they replace shared ones of the same name.
        for (const CFTypePtr& file : *files) {
            const CFURLRef url = CFCast<CFURL>(file);
            if (url && url->lastPathComponent().endsWith(".kxmlc", Qt::CaseInsensitive))
                KX_LOGGED(registerArchive(url));
        }
    }
    return kKXNoError;
}

void KXCoreMLArchiveManager::clear()
{
    std::lock_guard lock(mMutex);
    mSources.clear();
    mManifests.clear();
}

KXCoreMLArchiveManager::Manifests KXCoreMLArchiveManager::manifests() const
{
    std::lock_guard lock(mMutex);
    return mManifests;
}

void KXCoreMLArchiveManager::addManifestCallback(ManifestCallback callback, const void* key)
{
    std::lock_guard lock(mMutex);
    mCallbacks[key] = std::move(callback);
}

void KXCoreMLArchiveManager::removeManifestCallback(const void* key)
{
    std::lock_guard lock(mMutex);
    mCallbacks.erase(key);
}

void KXCoreMLArchiveManager::publish()
{
    Manifests copy;
    std::map<const void*, ManifestCallback> callbacks;
    {
        std::lock_guard lock(mMutex);
        copy = mManifests;
        callbacks = mCallbacks;
    }
    for (const auto& [key, callback] : callbacks)
        callback(copy, key);
}

bool KXCoreMLArchiveManager::archiveDeviceSources(CFStringRef modelID, const KXCoreMLConfigureParams& params,
                                                  const std::vector<std::shared_ptr<KXCoreMLDevice>>& devices,
                                                  std::vector<KXCoreMLArchiveDeviceSource>& sources) const
{
    std::lock_guard lock(mMutex);
    sources.clear();
    const auto found = modelID ? mSources.find(KXString(modelID)) : mSources.end();
    if (found == mSources.end())
        return false;
    for (const std::shared_ptr<KXCoreMLDevice>& device : devices) {
        for (const KXCoreMLArchiveSource& source : found->second) {
            if (device && source.supportedByDevice(device, params.ignoreAllowDeny()))
                sources.push_back({device, source});
        }
    }
    return !sources.empty();
}

bool KXCoreMLArchiveManager::hasSupportedArchive(CFStringRef modelID, const KXCoreMLConfigureParams& params,
                                                 const std::vector<std::shared_ptr<KXCoreMLDevice>>& devices) const
{
    std::vector<KXCoreMLArchiveDeviceSource> sources;
    return archiveDeviceSources(modelID, params, devices, sources);
}

int KXCoreMLArchiveManager::archiveURLCopy(CFStringRef, const KXCoreMLConfigureParams& params,
                                           const KXCoreMLArchiveSource& source, const std::shared_ptr<KXCoreMLDevice>&,
                                           __KXProgress* progress, KXCoreMLConfigureParams& result) const
{
    result = params;
    KX_TRY(KXProgressCheckCancel(progress));
    KX_REQUIRE(source.url() && KXFileMgrPathExists(source.url()), kKXErrFileNotFound);
    result.setSourceURL(source.url());
    // Compiled archives and runtime caches live in the model cache's store, which this library doesn't keep.
    result.setCompiledURL(nullptr);
    result.setRuntimeCacheURL(nullptr);
    return kKXNoError;
}

namespace {

/// The model manifest that an AI-model asset carries in its metadata, as Base64.
bool assetManifest(const KXComponentMgrAsset& asset, KXCoreMLManifest& manifest)
{
    if (asset.metadata.isEmpty())
        return false;
    const CFDataPtr data = CFData::make(QByteArray::fromBase64(asset.metadata.toLatin1()));
    return KXCoreMLManifest::createManifest(data.get(), manifest) == kKXNoError;
}

/// Problems are compared within a major version: 100000 to 199999 are one.
QString problemKey(const KXCoreMLProblemID& problem)
{
    return problem.name()->toQString() + u'#' + QString::number(problem.version() / 100000);
}

} // namespace

int KXCoreMLArchiveManager::filterComponentManagerAssets(KXComponentMgrInstallScope scope,
                                                         const std::vector<KXComponentMgrAsset>& assets,
                                                         std::vector<KXComponentMgrAsset>& filtered) const
{
    filtered.clear();
    struct Candidate {
        const KXComponentMgrAsset* asset;
        std::vector<KXCoreMLProblemID> problems;
    };
    std::vector<Candidate> candidates;
    std::map<QString, int> newest;
    for (const KXComponentMgrAsset& asset : assets) {
        KXCoreMLManifest manifest;
        if (!assetManifest(asset, manifest))
            continue;
        Candidate candidate {&asset, {}};
        for (const std::vector<KXCoreMLProblemID>& set : manifest.problemSets())
            candidate.problems.insert(candidate.problems.end(), set.begin(), set.end());
        if (candidate.problems.empty())
            continue;
        for (const KXCoreMLProblemID& problem : candidate.problems) {
            const auto [found, inserted] = newest.try_emplace(problemKey(problem), problem.version());
            if (!inserted)
                found->second = std::max(found->second, problem.version());
        }
        candidates.push_back(std::move(candidate));
    }
    for (const Candidate& candidate : candidates) {
        const bool isNewest = std::ranges::any_of(candidate.problems, [&](const KXCoreMLProblemID& problem) {
            return newest.at(problemKey(problem)) == problem.version();
        });
        if (scope == kKXComponentMgrInstallScopeComplete || isNewest)
            filtered.push_back(*candidate.asset);
    }
    return kKXNoError;
}

int KXCoreMLArchiveManager::selectBestComponentManagerAsset(const std::vector<KXComponentMgrAsset>& assets,
                                                            KXComponentMgrAsset& best) const
{
    std::vector<std::shared_ptr<KXCoreMLDevice>> devices;
    KX_TRY(KXCoreMLDeviceManager::sharedInstance().enumerateDevices(devices));

    // Every candidate is a component source, so sources order by the asset's version and then by the model.
    struct Candidate {
        const KXComponentMgrAsset* asset;
        KXCoreMLModelInfo info;
        bool operator>(const Candidate& other) const
        {
            if (asset->version != other.asset->version)
                return asset->version > other.asset->version;
            return info > other.info;
        }
    };
    std::vector<Candidate> candidates;
    for (const KXComponentMgrAsset& asset : assets) {
        KXCoreMLManifest manifest;
        if (!assetManifest(asset, manifest) || manifest.modelInfos().empty())
            continue;
        // Only the first model of the manifest counts, as for an archive on disk.
        const KXCoreMLModelInfo& info = manifest.modelInfos().front();
        if (info.supportedBySystem())
            candidates.push_back({&asset, info});
    }
    for (const std::shared_ptr<KXCoreMLDevice>& device : devices) {
        const Candidate* chosen = nullptr;
        for (const Candidate& candidate : candidates) {
            if (candidate.info.supportedByDevice(device, false) && (!chosen || candidate > *chosen))
                chosen = &candidate;
        }
        if (chosen) {
            best = *chosen->asset;
            return kKXNoError;
        }
    }
    return KX_LOGGED(kKXErrNoSuitableAsset);
}

int KXCoreMLModelCache::checkoutModelCopy(KXCoreMLArchiveManager& archives, CFStringRef modelID,
                                          const KXCoreMLConfigureParams& params,
                                          const std::vector<std::shared_ptr<KXCoreMLDevice>>& devices,
                                          __KXProgress* jobProgress, __KXProgress* serviceProgress,
                                          std::shared_ptr<KXCoreMLModel>& model)
{
    model.reset();
    std::vector<KXCoreMLArchiveDeviceSource> sources;
    KX_REQUIRE(archives.archiveDeviceSources(modelID, params, devices, sources), kKXErrNotFound);

    for (const KXCoreMLArchiveDeviceSource& pair : sources) {
        const auto cached = std::ranges::find_if(mEntries, [&](const Entry& entry) {
            return entry.modelID == KXString(modelID) && entry.params == params && entry.device == pair.device;
        });
        if (cached != mEntries.end()) {
            model = std::move(cached->model);
            mEntries.erase(cached);
            return kKXNoError;
        }
    }

    int status = kKXErrNotFound;
    for (const KXCoreMLArchiveDeviceSource& pair : sources) {
        status = [&]() -> int {
            KX_TRY(KXProgressCheckCancel(jobProgress));
            KX_TRY(KXProgressCheckCancel(serviceProgress));
            KXCoreMLConfigureParams load;
            KX_TRY(archives.archiveURLCopy(modelID, params, pair.source, pair.device, jobProgress, load));
            KXSharedPtrCpp<KXCoreMLArchiveReader> reader;
            KX_TRY(KXCoreMLArchiveCreateReaderForURL(load.loadURL(), reader.out()));
            auto loaded = std::make_shared<KXCoreMLModel>();
            KX_TRY(loaded->configureWithArchive(load, pair.device, reader));
            model = std::move(loaded);
            return kKXNoError;
        }();
        if (status == kKXNoError || status == kKXErrCancelled)
            return status;
        KXLog("Inference: Failed to load model=%s for device=%s with provider=%s, trying next device if available",
              CFStringToStdString(modelID).c_str(), pair.device->name.c_str(), pair.device->executionProvider.c_str());
    }
    return KX_LOGGED(status);
}

void KXCoreMLModelCache::checkinModel(CFStringRef modelID, const KXCoreMLConfigureParams& params,
                                      std::shared_ptr<KXCoreMLModel> model)
{
    if (!mCacheModels || !model)
        return;
    mEntries.push_back(
        {KXString(modelID), params, model->device(), std::move(model), std::chrono::steady_clock::now()});
    prune(0);
}

void KXCoreMLModelCache::prune(uint64_t extraBytes)
{
    if (!mCacheModels)
        return clear();
    const auto now = std::chrono::steady_clock::now();
    // Least recently used first.
    std::ranges::stable_sort(mEntries, {}, &Entry::used);
    for (auto entry = mEntries.begin(); entry != mEntries.end();) {
        uint64_t budget = 0;
        uint64_t used = 0;
        const KXCoreMLDeviceID id = entry->device ? entry->device->id : kKXCoreMLDeviceIDCPU;
        KXCoreMLDeviceManager::sharedInstance().memoryInfoByID(id, budget, used);
        const bool overBudget = used > budget || extraBytes > budget - used;
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry->used);
        if (!overBudget && age <= kMaxIdle) {
            ++entry;
            continue;
        }
        const KXCoreMLDevice& device = entry->device ? *entry->device : KXCoreMLDevice();
        const std::string name = CFStringToStdString(entry->modelID.toCFString());
        const std::string engine = CFStringToStdString(entry->model->engine());
        if (overBudget)
            KXLog("Inference: Unloading model=%s engine=%s provider=%s name=%s vendor_id=%d device_id=%d device=%d "
                  "current=%.3fGB budget=%.3fGB",
                  name.c_str(), engine.c_str(), device.executionProvider.c_str(), device.name.c_str(),
                  int(device.id.vendorID), int(device.id.deviceID), int(device.id.adapterIndex + 1), used / 1e9,
                  budget / 1e9);
        else
            KXLog("Inference: Unloading model=%s engine=%s provider=%s name=%s vendor_id=%d device_id=%d device=%d "
                  "age=%ds",
                  name.c_str(), engine.c_str(), device.executionProvider.c_str(), device.name.c_str(),
                  int(device.id.vendorID), int(device.id.deviceID), int(device.id.adapterIndex + 1), int(age.count()));
        entry = mEntries.erase(entry);
    }
}

void KXCoreMLModelCache::clear()
{
    mEntries.clear();
}

void KXCoreMLModelCache::setCacheModels(bool cache)
{
    mCacheModels = cache;
    if (!cache)
        clear();
}
