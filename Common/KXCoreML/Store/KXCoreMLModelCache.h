#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Store/KXCoreMLModelCacheStore.h"
#include "Platform/Core/KXString.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class KXCoreMLArchiveManager;
class KXCoreMLArchiveSource;
class KXCoreMLModel;
struct KXCoreMLArchiveDeviceSource;
struct KXCoreMLDevice;

/// What tells two idle models apart: the model, the device that the job asked for and its profiling switch, and the
/// device and execution provider that the model is loaded on.
struct KXCoreMLModelCacheKey {
    KXString modelID;
    KXCoreMLConfigureParams params;
    KXCoreMLDeviceID deviceID;
    std::string provider;

    KXCoreMLModelCacheKey(CFStringRef modelID, const KXCoreMLConfigureParams& params, const KXCoreMLDevice& device);

    friend bool operator==(const KXCoreMLModelCacheKey& a, const KXCoreMLModelCacheKey& b)
    {
        return a.deviceID == b.deviceID && a.provider == b.provider && a.params == b.params && a.modelID == b.modelID;
    }
};

template <>
struct std::hash<KXCoreMLModelCacheKey> {
    size_t operator()(const KXCoreMLModelCacheKey& key) const;
};

/// Models loaded between jobs. A model that is checked out has left the cache, so no two jobs ever share one. On a
/// miss it loads the model on the first device that can, compiling the archive first where the device runs from a
/// compiled one; idle models are unloaded when their device's memory runs short or after two minutes. An idle model
/// whose archive has since been registered anew (a source of another archive ID) is unloaded rather than handed out, so
/// that a replaced archive's weights never run again; a model that is out when that happens finishes its job first.
///
/// No lock: the owner serializes every call (the inference service makes them all on its worker thread).
class KXCoreMLModelCache {
public:
    KXCoreMLModelCache() = default;
    ~KXCoreMLModelCache();
    KXCoreMLModelCache(const KXCoreMLModelCache&) = delete;
    KXCoreMLModelCache& operator=(const KXCoreMLModelCache&) = delete;

    /// An idle copy on any of the devices, else a new one loaded on the first device that can. `jobProgress` gets
    /// the stages "Installing AI", "Optimizing AI" and "Preparing AI"; the cancel of `serviceProgress` is honoured
    /// around compiling. Either may be null.
    int checkoutModelCopy(KXCoreMLArchiveManager& archives, CFStringRef modelID, const KXCoreMLConfigureParams& params,
                          const std::vector<std::shared_ptr<KXCoreMLDevice>>& devices, __KXProgress* jobProgress,
                          __KXProgress* serviceProgress, std::shared_ptr<KXCoreMLModel>& model);
    /// Keeps a configured model, with the model ID and parameters of its checkout, for the next job.
    void checkinModel(CFStringRef modelID, const KXCoreMLConfigureParams& params, std::shared_ptr<KXCoreMLModel> model);
    /// Unloads idle models, least recently checked in first, while their device would go past its memory budget
    /// with `bytesNeeded` more, and those idle for over two minutes.
    void prune(uint64_t bytesNeeded);
    void clear();
    void setCacheModels(bool cache);
    bool cacheModels() const { return mCacheModels; }
    size_t count() const { return mIdleModels.size(); }

private:
    int loadModelCopy(KXCoreMLArchiveManager& archives, CFStringRef modelID, const KXCoreMLConfigureParams& params,
                      const std::vector<KXCoreMLArchiveDeviceSource>& sources, __KXProgress* jobProgress,
                      __KXProgress* serviceProgress, std::shared_ptr<KXCoreMLModel>& model);
    int loadModelCopy(KXCoreMLArchiveManager& archives, CFStringRef modelID, const KXCoreMLConfigureParams& params,
                      const std::shared_ptr<KXCoreMLDevice>& device, const KXCoreMLArchiveSource& source,
                      __KXProgress* jobProgress, __KXProgress* serviceProgress, std::shared_ptr<KXCoreMLModel>& model);
    /// The parameters with the source archive, the compiled archive and the runtime cache of the source on the device.
    int prepareArchive(KXCoreMLArchiveManager& archives, CFStringRef modelID, const KXCoreMLConfigureParams& params,
                       const KXCoreMLArchiveSource& source, const std::shared_ptr<KXCoreMLDevice>& device,
                       __KXProgress* progress, KXCoreMLConfigureParams& resolved);
    int compileArchive(KXCoreMLArchiveManager& archives, CFStringRef modelID, const KXCoreMLConfigureParams& params,
                       const std::shared_ptr<KXCoreMLDevice>& device, __KXProgress* progress,
                       __KXProgress* cancelProgress);
    /// Configures a new model from the parameters' compiled archive, else their source archive.
    int loadModelCopy(KXCoreMLArchiveManager& archives, CFStringRef modelID, const KXCoreMLConfigureParams& params,
                      const std::shared_ptr<KXCoreMLDevice>& device, __KXProgress* progress,
                      std::shared_ptr<KXCoreMLModel>& model);
    /// An archive as registered, and its file as found on disk: registering the same file again makes a source of
    /// another unique ID, whose models are still those of the file.
    struct ArchiveIdentity {
        int uniqueID = 0;
        QString path;
        KXCoreMLModelSourceMetadata file;

        bool operator==(const ArchiveIdentity& other) const
        {
            return path == other.path && file.valid == other.file.valid && file.fileSize == other.file.fileSize
                && file.modificationTime == other.file.modificationTime;
        }
    };
    static ArchiveIdentity archiveIdentity(const KXCoreMLArchiveSource& source);
    /// Whether an idle model came from one of the sources that the registry now gives for its model.
    bool fromCurrentArchive(const KXCoreMLModel& model, const std::vector<KXCoreMLArchiveDeviceSource>& sources) const;
    /// Drops an idle model, and what is known of it.
    void unload(std::unordered_multimap<KXCoreMLModelCacheKey, std::shared_ptr<KXCoreMLModel>>::iterator idle);

    std::unordered_multimap<KXCoreMLModelCacheKey, std::shared_ptr<KXCoreMLModel>> mIdleModels;
    /// Steady-clock nanoseconds of each key's latest check-in; kept for good, also by `clear`.
    std::unordered_map<KXCoreMLModelCacheKey, uint64_t> mLastCheckin;
    /// The archive that each model loaded here came from, while the model is idle or out.
    std::unordered_map<const KXCoreMLModel*, ArchiveIdentity> mArchiveIDs;
    bool mCacheModels = true;
};
