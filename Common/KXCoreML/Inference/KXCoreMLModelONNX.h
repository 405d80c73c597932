/*
 * Declares a model that runs through ONNX Runtime, together with the static functions that load
 * the runtime, register its execution providers and turn what they report into devices. Control
 * passes through in two stages: startupEngine fills the device list, and later
 * createSessionOptions takes one of those devices and binds its provider to the options of a new
 * session. The static functions work on the state behind KXCoreMLONNXRuntimeState, which the whole
 * process shares, while the fields belong to one model. Sessions, options and devices refer to
 * objects of the runtime, so they must not be used with it after shutdownEngine.
 */
#pragma once

#include "Common/KXCoreML/Store/KXCoreMLModelPrivate.h"

#include <set>
#include <string>

// Only pointers and references to these types appear below, so declaring them is enough, and files
// that include this one need no ONNX Runtime headers.
struct KXCoreMLDeviceManagerParams;
class KXCoreMLBackendPolicy;
class KXCoreMLORTLogCapture;
class KXCoreMLTensorStorage;
struct OrtSession;
struct OrtAllocator;
struct OrtSessionOptions;
struct OrtKeyValuePairs;
struct OrtValue;
struct OrtStatus;

/// Runs one model on the ONNX runtime, which is loaded once per process when the engines start. A session is made
/// by one thread; afterwards several threads may allocate inputs and run batches at once.
class KXCoreMLModelONNX final : public KXCoreMLModelPrivate {
public:
    KXCoreMLModelONNX() = default;
    ~KXCoreMLModelONNX() override;

    CFStringRef engine() const override;
    uint64_t estimatedMemoryRequirements() const override { return mEstimatedMemory; }
    int configureWithArchive(const KXCoreMLConfigureParams& params, const std::shared_ptr<KXCoreMLDevice>& device,
                             KXCoreMLArchiveReader* reader) override;
    int allocateInputTensors(const KXCoreMLValueInfo* infos, const KXCoreMLShape* shapes, uint64_t count,
                             KXCoreMLFeatureValue* values) override;
    int evaluateBatch(const KXCoreMLFeatureValue* inputs, uint64_t inputCount, KXCoreMLFeatureValue* outputs,
                      uint64_t outputCount) override;
    int compileModelData(const KXCoreMLConfigureParams& params, const std::shared_ptr<KXCoreMLDevice>& device,
                         KXCoreMLArchiveReader* reader, const KXCoreMLModelInfo& entry, CFDataRef* compiled,
                         KXCoreMLModelType& type) override;
    bool supportsModelInfo(const KXCoreMLModelInfo& entry, const std::shared_ptr<KXCoreMLDevice>& device,
                           bool ignoreAllowDeny) const override;

    /// Loads the runtime once, registers its providers and appends a device for each that the policy names.
    static int startupEngine(const KXCoreMLDeviceManagerParams& params,
                             std::vector<std::shared_ptr<KXCoreMLDevice>>& devices);
    /// Every engine object must be gone; tensors may outlive it.
    static void shutdownEngine();

    // Runtime loading. Internal, and public for tests.
    static int initializeRuntime(const KXCoreMLDeviceManagerParams& params,
                                 std::vector<std::shared_ptr<KXCoreMLDevice>>& devices);
    // source only labels the log lines. registered is read as well as written: a provider already
    // named in it is skipped and each one registered here is added, so the order of the calls sets
    // the priority.
    static void searchExecutionProviders(CFURLRef folder, const char* source, const KXCoreMLBackendPolicy& policy,
                                         std::set<std::string>& registered);
    /// "libonnxruntime_providers_NAME.so", but not the shared helper library.
    static bool isProviderLibraryName(const std::string& fileName);
    // Appends to devices without clearing it. The runtime and its environment must exist.
    static void enumerateExecutionProviderDevices(const KXCoreMLBackendPolicy& policy,
                                                  std::vector<std::shared_ptr<KXCoreMLDevice>>& devices);
    // Null means that no capture goes by this id; the log callback then falls back to the general
    // log.
    static std::shared_ptr<KXCoreMLORTLogCapture> findLogCapture(const char* logID);
    static void writeLogCaptureLine(KXCoreMLORTLogCapture& capture, int severity, const char* category,
                                    const char* logID, const char* location, const char* message);
    static void logKeyValuePairs(const char* label, const OrtKeyValuePairs* pairs);
    // The result points into pairs and is not the caller's to free.
    static const char* keyValuePairValue(const OrtKeyValuePairs* pairs, const char* key);
    static std::string adapterDriverDescription(uint64_t luid);
    // An empty result means that there is no cache folder, and so nothing to configure.
    static std::string openVINOLoadConfig(const char* deviceType, const char* cacheFolder);
    static std::string jsonEscape(const char* text);

    // The execution-provider catalog.
    static void initializeWinML(CFURLRef runtimeFolder, const KXCoreMLBackendPolicy& policy,
                                std::set<std::string>& registered);
    static int32_t winMLEnsureReadyCallback(struct KXWinMLEp* provider, const struct KXWinMLEpInfo* info,
                                            void* context);
    static int32_t winMLRegisterCallback(struct KXWinMLEp* provider, const struct KXWinMLEpInfo* info, void* context);
    static int32_t checkWinMLProvider(const struct KXWinMLEpInfo* info, const KXCoreMLBackendPolicy* policy);
    static const char* winMLReasonText(int32_t code);
    static void logWinMLProvider(const char* action, const struct KXWinMLEpInfo* info, const char* reason,
                                 int32_t status);
    static const char* winMLReadyStateName(int32_t state);
    static const char* winMLCertificationName(int32_t certification);

    // Devices and session options.
    static bool createDeviceForEpDevice(const struct OrtEpDevice* epDevice, bool logDetails,
                                        std::shared_ptr<KXCoreMLDevice>& device);
    // A field whose key is missing keeps the value it had.
    static void fillDeviceFromHardwareMetadata(const OrtKeyValuePairs* metadata, KXCoreMLDevice& device);
    static void appendKeyValuePairs(const char* prefix, const OrtKeyValuePairs* pairs, std::string& text);
    // A null URL gives an empty path.
    static std::string pathFromURL(CFURLRef url);
    static int wrapOutputValue(OrtValue* value, KXCoreMLTensorStorage** storage);

    /// Handles a runtime status: logs its message and returns its error code, or 0 for none.
    static int handleStatus(OrtStatus* status);

private:
    // Runs with the runtime's mutex held by initializeRuntime, which also undoes a partial load,
    // so this can simply return at the first error.
    static int loadRuntime(const KXCoreMLDeviceManagerParams& params,
                           std::vector<std::shared_ptr<KXCoreMLDevice>>& devices);
    int loadSession(const KXCoreMLConfigureParams& params, const std::shared_ptr<KXCoreMLDevice>& device,
                    KXCoreMLArchiveReader* reader, const KXCoreMLModelInfo& entry);
    // verb is just the word that the log line begins with. On success the caller owns the options
    // and has to release them; on failure the options are null and boundDevice is empty.
    int createSessionOptions(const std::shared_ptr<KXCoreMLDevice>& device, const KXCoreMLConfigureParams& params,
                             const char* verb, KXCoreMLArchiveReader* reader, const KXCoreMLModelInfo& entry,
                             std::shared_ptr<KXCoreMLDevice>& boundDevice, OrtSessionOptions** options);
    // No reader, or a manifest without overrides, counts as success.
    static int applyOverrideDims(OrtSessionOptions* options, KXCoreMLArchiveReader* reader);
    // The append functions share one signature, so createSessionOptions can choose among them by
    // provider name and pass on the result. A provider that needs its own options gets a function
    // here and a branch there.
    static int appendWithoutOptions(OrtSessionOptions* options, const KXCoreMLConfigureParams& params,
                                    const KXCoreMLDevice& device);
    static int appendNvTensorRTRTX(OrtSessionOptions* options, const KXCoreMLConfigureParams& params,
                                   const KXCoreMLDevice& device);
    static int appendDirectML(OrtSessionOptions* options, const KXCoreMLConfigureParams& params,
                              const KXCoreMLDevice& device);
    static int appendCoreML(OrtSessionOptions* options, const KXCoreMLConfigureParams& params,
                            const KXCoreMLDevice& device);
    static int appendOpenVINO(OrtSessionOptions* options, const KXCoreMLConfigureParams& params,
                              const KXCoreMLDevice& device);
    void releaseSession();

    // These are raw pointers, so destroying the fields releases nothing. The release has to be
    // explicit and has to come before shutdownEngine, which drops the api it goes through.
    OrtSession* mSession = nullptr;
    OrtAllocator* mAllocator = nullptr;
    OrtAllocator* mTensorAllocator = nullptr;
    // Raw C strings too: clearing the vectors drops the pointers, not the memory behind them.
    std::vector<char*> mInputNames;
    std::vector<char*> mOutputNames;
    // Handed out by estimatedMemoryRequirements as it stands, so callers see 0 until it is set.
    uint64_t mEstimatedMemory = 0;
};
