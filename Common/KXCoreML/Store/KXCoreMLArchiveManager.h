#pragma once

#include "Common/Components/KXComponentMgr.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveSource.h"
#include "Common/KXCoreML/Store/KXCoreMLManifest.h"
#include "Common/KXCoreML/Store/KXCoreMLModelCacheStore.h"

#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>

struct __KXProduct;
class KXCoreMLArchiveReader;

/// The model archives of the product, by model ID: the archive's name. Any thread may ask; the mutex guards the maps.
class KXCoreMLArchiveManager {
public:
    using Manifests = std::map<KXString, KXCoreMLManifest>;
    using ManifestCallback = std::function<void(const Manifests& manifests, const void* key)>;

    /// Opens the model cache store of the product, then registers every ".kxmlc" archive in the product's AI-model
    /// folders, the user's first, and every factory AI-model asset of the component manager. Always 0.
    int registerArchives(__KXProduct* product);
    KXCoreMLArchiveManager() = default;
    ~KXCoreMLArchiveManager();
    void clear();

    Manifests manifests() const;
    void addManifestCallback(ManifestCallback callback, const void* key);
    void removeManifestCallback(const void* key);

    bool archiveDeviceSources(CFStringRef modelID, const KXCoreMLConfigureParams& params,
                              const std::vector<std::shared_ptr<KXCoreMLDevice>>& devices,
                              std::vector<KXCoreMLArchiveDeviceSource>& sources) const;
    bool hasSupportedArchive(CFStringRef modelID, const KXCoreMLConfigureParams& params,
                             const std::vector<std::shared_ptr<KXCoreMLDevice>>& devices) const;
    /// The parameters for loading a source on a device: its archive as the source URL, and the compiled archive and
    /// runtime cache that the model cache store keeps for it. Fails with a failure on record for the combination.
    int archiveURLCopy(CFStringRef modelID, const KXCoreMLConfigureParams& params, const KXCoreMLArchiveSource& source,
                       const std::shared_ptr<KXCoreMLDevice>& device, __KXProgress* progress,
                       KXCoreMLConfigureParams& result) const;

    /// Hand the outcome of a compile or a configure to the model cache store; a cancel is never recorded.
    void recordArchiveCompileStatus(CFStringRef modelID, CFURLRef sourceURL,
                                    const std::shared_ptr<KXCoreMLDevice>& device, int status);
    void recordArchiveLoadStatus(CFStringRef modelID, CFURLRef sourceURL, const std::shared_ptr<KXCoreMLDevice>& device,
                                 int status);

    /// Installs a component source's asset in the background; 0 when it is there already or not a component source.
    int scheduleDownload(CFStringRef modelID, const KXCoreMLArchiveSource& source);
    /// Installs a component source's asset now, when its file is missing.
    int scheduleDownloadSync(CFStringRef modelID, __KXProgress* progress, const KXCoreMLArchiveSource& source);
    /// The source has a URL and its file exists.
    bool downloaded(const KXCoreMLArchiveSource& source) const;

    int filterComponentManagerAssets(KXComponentMgrInstallScope scope, const std::vector<KXComponentMgrAsset>& assets,
                                     std::vector<KXComponentMgrAsset>& filtered) const;
    int selectBestComponentManagerAsset(const std::vector<KXComponentMgrAsset>& assets,
                                        KXComponentMgrAsset& best) const;

private:
    void registerDiskArchiveSources(__KXProduct* product);
    void registerDiskArchiveSourcesInFolder(CFURLRef folder);
    void registerDiskArchiveSource(CFURLRef url);
    void registerComponentManagerArchiveSources(const std::shared_ptr<KXComponentMgr>& componentMgr);
    void registerComponentManagerArchiveSource(const KXComponentMgrAsset& asset);
    /// Under `mMutex`: publishes the source when it beats the published one, and lists it.
    void addSourceLocked(const KXString& modelID, KXCoreMLArchiveSource source, const KXCoreMLManifest& manifest);
    void clearArchivesSource(KXCoreMLArchiveSourceType type);
    void sortArchivesSources();
    void archivesSourcesChanged();
    int archiveURLCopy(CFStringRef modelID, const KXCoreMLArchiveSource& source, __KXProgress* progress,
                       CFURLPtr& url) const;
    int downloadArchiveFromSource(CFStringRef modelID, __KXProgress* progress, KXCoreMLArchiveSource& source) const;
    int downloadArchiveFromSourceAsync(CFStringRef modelID, KXCoreMLArchiveSource& source) const;
    int downloadComponentManagerArchive(CFStringRef modelID, __KXProgress* progress,
                                        KXCoreMLArchiveSource& source) const;
    int downloadComponentManagerArchiveAsync(CFStringRef modelID, KXCoreMLArchiveSource source) const;
    void updateArchiveSourceURL(CFStringRef modelID, const KXCoreMLArchiveSource& source) const;

    mutable std::mutex mMutex;
    /// Every usable source of a model, the best first. Guarded by `mMutex`, as are the two below.
    mutable std::map<KXString, std::vector<KXCoreMLArchiveSource>> mSources;
    Manifests mManifests;
    std::map<KXString, KXCoreMLArchiveSource> mPublished;
    /// Never held together with `mMutex`; shared while the callbacks run.
    mutable std::shared_mutex mCallbackMutex;
    std::map<const void*, ManifestCallback> mCallbacks; // Guarded by `mCallbackMutex`.
    /// Has a lock of its own.
    mutable KXCoreMLModelCacheStore mCacheStore;
};
