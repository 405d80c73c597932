/*
 * Turns what the runtime reports about a device into a KXCoreMLDevice, and such a device back into
 * session options bound to its provider. createDeviceForEpDevice reads ids, type and metadata and
 * builds the text that keys compiled models. Later createSessionOptions makes the log,
 * optimisation and threading settings, checks the model against the device and picks an append
 * function by vendor and provider name; all but the DirectML one end in appendProvider. The
 * device's epDevice links the two halves. The calls go through the process-wide api, so the
 * runtime must be loaded first.
 */
#include "Common/KXCoreML/Inference/KXCoreMLModelONNX.h"

#include "Common/KXCoreImage/Direct3D/KXDXAdapters.h"
#include "Common/KXCoreML/Inference/KXCoreMLONNXRuntime.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"

#include <onnxruntime/onnxruntime_session_options_config_keys.h>

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// Compared with device->id.vendorID, which createDeviceForEpDevice takes from
// HardwareDevice_VendorId.
constexpr int64_t kVendorNVIDIA = 0x10DE;
constexpr int64_t kVendorQualcomm = 0x4D4F4351;
constexpr int64_t kVendorAMD = 0x1002;

// Dereferences the table without a test, so it may be called only while the runtime is loaded.
const OrtApi& api()
{
    return *KXCoreMLONNXRuntimeState().api;
}

/// The UTF-8 path of a runtime cache, when the cache may be used at all.
std::string runtimeCachePath(const KXCoreMLConfigureParams& params)
{
    // An empty result stands for no cache, whether caching was switched off at the start or this
    // model has no cache URL. Callers then leave the cache option out.
    if (!KXCoreMLONNXRuntimeState().runtimeCache || !params.runtimeCacheURL())
        return {};
    // The C string is released with std::free, not delete; the unique_ptr does so even if building
    // the std::string throws.
    const std::unique_ptr<char, decltype(&std::free)> path(
        KXFileMgrGetFileSystemRepresentationUTF8Copy(params.runtimeCacheURL()), std::free);
    return path ? std::string(path.get()) : std::string();
}

// The pointer arrays borrow from entries, which must stay unchanged until the call returns.
// Exactly one device is passed, so the session is bound to that device and not to others of the
// same provider. Without entries both arrays are null and the count is 0.
int appendProvider(OrtSessionOptions* options, const KXCoreMLDevice& device,
                   const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [key, value] : entries) {
        keys.push_back(key.c_str());
        values.push_back(value.c_str());
    }
    const OrtEpDevice* devices[] = {device.epDevice};
    return KXCoreMLModelONNX::handleStatus(api().SessionOptionsAppendExecutionProvider_V2(
        options, KXCoreMLONNXRuntimeState().env, devices, 1, keys.empty() ? nullptr : keys.data(),
        values.empty() ? nullptr : values.data(), keys.size()));
}

// Reads decimal digits at the start and ignores what follows: "12 MB" gives 12 and "0x1F" gives 0.
// Null, "" and "x1" return false, and so does " 12", because from_chars skips no white space. On
// false the value is untouched, so callers give it a starting value.
template <class Integer>
bool parseLeadingInteger(const char* text, Integer& value)
{
    if (!text)
        return false;
    const char* end = text + std::strlen(text);
    return std::from_chars(text, end, value).ptr != text;
}

} // namespace

std::string KXCoreMLModelONNX::pathFromURL(CFURLRef url)
{
    const std::unique_ptr<char, decltype(&std::free)> path(
        url ? KXFileMgrGetFileSystemRepresentationUTF8Copy(url) : nullptr, std::free);
    return path ? std::string(path.get()) : std::string();
}

void KXCoreMLModelONNX::appendKeyValuePairs(const char* prefix, const OrtKeyValuePairs* pairs, std::string& text)
{
    if (!KXCoreMLONNXRuntimeState().api || !prefix || !pairs)
        return;
    const char* const* keys = nullptr;
    const char* const* values = nullptr;
    size_t count = 0;
    api().GetKeyValuePairs(pairs, &keys, &values, &count);
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < count; ++i)
        entries.emplace_back(keys && keys[i] ? keys[i] : "", values && values[i] ? values[i] : "");
    // Sorting makes the text independent of the order in which the runtime lists the pairs.
    // createDeviceForEpDevice puts this text into the compile cache key, where a mere change of
    // order would otherwise look like another device. With the prefix "ort.ep.option.", the pair a
    // and 1 adds the line "ort.ep.option.a=1".
    std::ranges::sort(entries);
    for (const auto& [key, value] : entries)
        text += prefix + key + "=" + value + "\n";
}

void KXCoreMLModelONNX::fillDeviceFromHardwareMetadata(const OrtKeyValuePairs* metadata, KXCoreMLDevice& device)
{
    if (!metadata)
        return;
    if (const char* description = keyValuePairValue(metadata, "Description"); description && *description)
        device.name = description;
    // Comes after the description, because the LUID supplies a name only when the description left
    // it empty.
    if (uint64_t luid = 0; parseLeadingInteger(keyValuePairValue(metadata, "LUID"), luid)) {
        device.luid = luid;
        if (device.name.empty())
            device.name = adapterDriverDescription(luid);
    }
    // Without this key the adapter index stays at the 0 that createDeviceForEpDevice gave it.
    if (int64_t index = 0; parseLeadingInteger(keyValuePairValue(metadata, "DxgiAdapterNumber"), index))
        device.id.adapterIndex = index;
}

// The order of the steps matters: ids and type come first, then the metadata, which may replace
// the adapter index, then the fixed CPU id over all of these, and only then the cache key, which
// contains the ids. No path fails, so the result is always true.
bool KXCoreMLModelONNX::createDeviceForEpDevice(const OrtEpDevice* epDevice, bool logDetails,
                                                std::shared_ptr<KXCoreMLDevice>& result)
{
    const KXCoreMLONNXRuntime& runtime = KXCoreMLONNXRuntimeState();
    const OrtHardwareDevice* hardware = api().EpDevice_Device(epDevice);
    const OrtHardwareDeviceType hardwareType = api().HardwareDevice_Type(hardware);
    const OrtKeyValuePairs* providerMetadata = api().EpDevice_EpMetadata(epDevice);
    const OrtKeyValuePairs* providerOptions = api().EpDevice_EpOptions(epDevice);
    const OrtKeyValuePairs* hardwareMetadata = api().HardwareDevice_Metadata(hardware);

    auto device = std::make_shared<KXCoreMLDevice>();
    result = device;
    device->id
        = {int64_t(api().HardwareDevice_VendorId(hardware)), int64_t(api().HardwareDevice_DeviceId(hardware)), 0};
    const char* provider = api().EpDevice_EpName(epDevice);
    device->executionProvider = provider ? provider : "";
    switch (hardwareType) {
    case OrtHardwareDeviceType_GPU: device->type = kKXCoreMLDeviceTypeGPU; break;
    case OrtHardwareDeviceType_NPU: device->type = kKXCoreMLDeviceTypeNPU; break;
    // Hardware that is neither GPU nor NPU counts as a CPU by type, but only hardware reported as
    // a CPU gets the fixed CPU id below.
    default: device->type = kKXCoreMLDeviceTypeCPU; break;
    }
    device->epDevice = epDevice;
    fillDeviceFromHardwareMetadata(hardwareMetadata, *device);
    // 0 means that the metadata gave no LUID, so there is no adapter to look for.
    if (device->luid != 0) {
        for (KXDXDevice* dxDevice : KXDXAdapters::devices()) {
            if (KXDXAdapters::luid(dxDevice) == device->luid) {
                device->dxDevice = dxDevice;
                break;
            }
        }
    }
    // Replaces vendor, device and adapter index together, because createSessionOptions recognises
    // the CPU by comparing the whole id.
    if (hardwareType == OrtHardwareDeviceType_CPU)
        device->id = kKXCoreMLDeviceIDCPU;

    // Spells out hardware ids, provider, runtime version and build, and the provider's metadata
    // and options. A change in any of these changes the text, so a model compiled under the old
    // conditions is not taken for one compiled under the new. The device's display name is not
    // added.
    std::string key = "device.vendor=" + std::to_string(device->id.vendorID) + "\n";
    key += "device.id=" + std::to_string(device->id.deviceID) + "\n";
    key += "device.provider=" + device->executionProvider + "\n";
    if (runtime.api) {
        if (runtime.base && runtime.base->GetVersionString)
            key += std::string("ort.version=") + runtime.base->GetVersionString() + "\n";
        if (api().GetBuildInfoString)
            key += std::string("ort.build=") + api().GetBuildInfoString() + "\n";
        appendKeyValuePairs("ort.ep.metadata.", providerMetadata, key);
        appendKeyValuePairs("ort.ep.option.", providerOptions, key);
    }
    device->setCompileCacheKey(key);

    // Decided by provider name alone, whatever the vendor; the names must match what
    // EpDevice_EpName reports, letter for letter.
    device->compilesAheadOfTime = device->executionProvider == "QNNExecutionProvider"
                               || device->executionProvider == "NvTensorRTRTXExecutionProvider"
                               || device->executionProvider == "OpenVINOExecutionProvider";
    if (logDetails) {
        logKeyValuePairs("hardware_metadata", hardwareMetadata);
        logKeyValuePairs("ep_metadata", providerMetadata);
        logKeyValuePairs("ep_options", providerOptions);
    }
    // Strips white space at both ends and keeps it inside, so " GPU 0 " becomes "GPU 0".
    static const QRegularExpression kOuterSpace("^\\s+|\\s+$");
    device->name = QString::fromStdString(device->name).replace(kOuterSpace, QString()).toStdString();
    return true;
}

int KXCoreMLModelONNX::applyOverrideDims(OrtSessionOptions* options, KXCoreMLArchiveReader* reader)
{
    KX_REQUIRE(options, kKXErrBadParam);
    const CFDictionaryRef manifest = reader ? reader->manifest().toCFDictionary() : nullptr;
    const CFDictionaryRef overrides
        = manifest ? CFCast<CFDictionary>(manifest->value(CFSTR("override_dims"))) : nullptr;
    if (!overrides)
        return kKXNoError;
    for (const auto& [name, value] : *overrides) {
        const CFNumberRef number = CFCast<CFNumber>(value);
        // Passes over entries that are not numbers and numbers with a fraction. 512 and 512.0 go
        // through; 0.5 does not, since its integer part 0 differs from it.
        if (!number || (number->isReal() && double(number->toInteger()) != number->toReal()))
            continue;
        const std::string text = name->toStdString();
        // A dimension can be addressed by its denotation or by its symbolic name, and the
        // manifest's key does not say which it is, so both are set. A failure is logged by
        // handleStatus and the remaining entries are still applied.
        handleStatus(api().AddFreeDimensionOverride(options, text.c_str(), number->toInteger()));
        handleStatus(api().AddFreeDimensionOverrideByName(options, text.c_str(), number->toInteger()));
    }
    return kKXNoError;
}

int KXCoreMLModelONNX::createSessionOptions(const std::shared_ptr<KXCoreMLDevice>& device,
                                            const KXCoreMLConfigureParams& params, const char* verb,
                                            KXCoreMLArchiveReader* reader, const KXCoreMLModelInfo& entry,
                                            std::shared_ptr<KXCoreMLDevice>& boundDevice, OrtSessionOptions** result)
{
    // Both results are cleared first, so a failure at any later point leaves nothing that the
    // caller could use or release by mistake.
    boundDevice.reset();
    *result = nullptr;
    OrtSessionOptions* options = nullptr;
    KX_TRY(handleStatus(api().CreateSessionOptions(&options)));
    // The checking macros return from this lambda and not from the function, so each failure after
    // CreateSessionOptions arrives at the one place below that releases the options. A check moved
    // out of the lambda would leak them.
    const int status = [&]() -> int {
        // The log id comes back to ortLogCallback with the session's messages and is what finds
        // the capture. Severity 0 is verbose, so the capture gets the full detail.
        if (params.diagnosticLogCapture()) {
            if (!params.diagnosticLogID().empty())
                KX_TRY(handleStatus(api().SetSessionLogId(options, params.diagnosticLogID().c_str())));
            KX_TRY(handleStatus(api().SetSessionLogSeverityLevel(options, 0)));
            KX_TRY(handleStatus(api().SetSessionLogVerbosityLevel(options, 0)));
        }
        // The basic level is limited to general rewrites such as constant folding, made before the
        // graph is divided among the providers. The higher levels add fusions and layout changes,
        // which stay off here.
        KX_TRY(handleStatus(api().SetSessionGraphOptimizationLevel(options, ORT_ENABLE_BASIC)));
        // Sequential mode runs one operator after another, so parallel work happens inside an
        // operator.
        KX_TRY(handleStatus(api().SetSessionExecutionMode(options, ORT_SEQUENTIAL)));
        // The runtime's threads sleep between a run's operators and between runs rather than spin: a job's own work on
        // each tile (preparing its input, blending its output) runs on other threads meanwhile, and on a busy machine
        // spinning threads take the cores that work and the other operators' threads wait for.
        KX_TRY(handleStatus(api().AddSessionConfigEntry(options, kOrtSessionOptionsConfigAllowIntraOpSpinning, "0")));
        KX_TRY(applyOverrideDims(options, reader));
        if (params.profile()) {
            CFURLPtr folder;
            KX_TRY(KXFileMgrGetFolderPathCopy(kKXFolderDomainUser, kKXFolderTypeDiagnostics, CFSTR("+profile"),
                                              folder.out()));
            // The runtime takes this path as a prefix and adds a time stamp and an ending, so the
            // model's name is appended as the start of a file name, not as a folder.
            const CFURLPtr prefix = folder->appending(CFStringToQString(name()));
            KX_REQUIRE(prefix, kKXErrMemory);
            KX_TRY(handleStatus(api().EnableProfiling(options, pathFromURL(prefix).c_str())));
        }
        KX_REQUIRE(entry.supportedByExecutionProvider(device, params.ignoreAllowDeny()), kKXErrBadParam);
        // The append functions hand epDevice straight to the runtime, so a device without one has
        // to stop here.
        KX_REQUIRE(device->epDevice, kKXErrBadParam);

        // The log keeps device 0 for the CPU and counts the others from 1, so adapter index 0
        // appears as device=1.
        const bool cpu = device->id == kKXCoreMLDeviceIDCPU;
        KXLog("Inference: %s model=%s engine=ort provider=%s name=%s vendor_id=%d device_id=%d device=%d type=%s", verb,
              CFStringToStdString(name()).c_str(), device->executionProvider.c_str(), device->name.c_str(),
              int(device->id.vendorID), int(device->id.deviceID), cpu ? 0 : int(device->id.adapterIndex + 1),
              reader ? CFStringToStdString(reader->type()).c_str() : "");

        const std::string& provider = device->executionProvider;
        const int64_t vendor = device->id.vendorID;
        // The first three branches need both vendor and provider to match. A pair that fits no
        // branch, such as NvTensorRTRTXExecutionProvider with another vendor, falls to the last
        // line and is appended without options. The Qualcomm and AMD branches do the same as that
        // line, so a provider that needs no options works without a branch of its own.
        if (vendor == kVendorNVIDIA && provider == "NvTensorRTRTXExecutionProvider")
            return KX_LOGGED(appendNvTensorRTRTX(options, params, *device));
        if (vendor == kVendorQualcomm && provider == "QNNExecutionProvider")
            return KX_LOGGED(appendWithoutOptions(options, params, *device));
        if (vendor == kVendorAMD && (provider == "VitisAIExecutionProvider" || provider == "MIGraphXExecutionProvider"))
            return KX_LOGGED(appendWithoutOptions(options, params, *device));
        if (provider == "DmlExecutionProvider")
            return KX_LOGGED(appendDirectML(options, params, *device));
        if (provider == "CoreMLExecutionProvider")
            return KX_LOGGED(appendCoreML(options, params, *device));
        if (provider == "OpenVINOExecutionProvider")
            return KX_LOGGED(appendOpenVINO(options, params, *device));
        return KX_LOGGED(appendWithoutOptions(options, params, *device));
    }();
    if (status != kKXNoError) {
        api().ReleaseSessionOptions(options);
        return KX_LOGGED(status);
    }
    boundDevice = device;
    *result = options;
    return kKXNoError;
}

int KXCoreMLModelONNX::appendWithoutOptions(OrtSessionOptions* options, const KXCoreMLConfigureParams&,
                                            const KXCoreMLDevice& device)
{
    return appendProvider(options, device, {});
}

int KXCoreMLModelONNX::appendNvTensorRTRTX(OrtSessionOptions* options, const KXCoreMLConfigureParams& params,
                                           const KXCoreMLDevice& device)
{
    const std::string cache = runtimeCachePath(params);
    // Without a cache the option is left out rather than sent with an empty path.
    if (cache.empty())
        return appendProvider(options, device, {});
    return appendProvider(options, device, {{"nv_runtime_cache_path", cache}});
}

int KXCoreMLModelONNX::appendCoreML(OrtSessionOptions* options, const KXCoreMLConfigureParams& params,
                                    const KXCoreMLDevice& device)
{
    // Options travel as text, even the numeric flags. "0" for RequireStaticInputShapes lets the
    // provider take nodes whose input shapes are dynamic, and "1" for EnableOnSubgraphs lets it
    // take nodes inside the bodies of control-flow operators.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"ModelFormat", "MLProgram"},
        {"MLComputeUnits", "ALL"},
        {"RequireStaticInputShapes", "0"},
        {"EnableOnSubgraphs", "1"},
        {"AllowLowPrecisionAccumulationOnGPU", "1"},
    };
    if (const std::string cache = runtimeCachePath(params); !cache.empty())
        entries.emplace_back("ModelCacheDirectory", cache);
    return appendProvider(options, device, entries);
}

int KXCoreMLModelONNX::appendOpenVINO(OrtSessionOptions* options, const KXCoreMLConfigureParams& params,
                                      const KXCoreMLDevice& device)
{
    // Stands if the hardware is none of the three types below, and leaves the choice of device to
    // OpenVINO. The word is used twice, as device_type and as the key in load_config, so the cache
    // setting applies to the device that is asked for.
    const char* word = "AUTO";
    switch (api().HardwareDevice_Type(api().EpDevice_Device(device.epDevice))) {
    case OrtHardwareDeviceType_CPU: word = "CPU"; break;
    case OrtHardwareDeviceType_GPU: word = "GPU"; break;
    case OrtHardwareDeviceType_NPU: word = "NPU"; break;
    default: break;
    }
    std::vector<std::pair<std::string, std::string>> entries = {{"device_type", word}};
    const std::string cache = runtimeCachePath(params);
    // For a GPU with its cache in /c, the entries are device_type=GPU and
    // load_config={"GPU":{"CACHE_DIR":"/c"}}. Without a cache the config is empty and only
    // device_type is sent.
    if (const std::string config = openVINOLoadConfig(word, cache.empty() ? nullptr : cache.c_str()); !config.empty())
        entries.emplace_back("load_config", config);
    return appendProvider(options, device, entries);
}

// Besides two entries of the runtime state this needs dxDevice, which createDeviceForEpDevice sets
// only if the device's LUID matches a known adapter. If one of them is missing, the call fails
// with kKXErrGeneric and createSessionOptions releases the options.
int KXCoreMLModelONNX::appendDirectML(OrtSessionOptions*, const KXCoreMLConfigureParams&, const KXCoreMLDevice& device)
{
    // DirectML needs a GPU device of the other graphics back end, which this system never has.
    KX_REQUIRE(KXCoreMLONNXRuntimeState().dmlApi && KXCoreMLONNXRuntimeState().dmlCreateDevice && device.dxDevice,
               kKXErrGeneric);
    return KX_NOT_BUILT("DirectML sessions");
}
