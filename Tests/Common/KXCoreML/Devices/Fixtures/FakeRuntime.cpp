// A stand-in for the runtime library that forwards every call to the real one and adds one accelerator device, whose
// sessions run on the CPU. Setting KX_FAKE_DEVICE_FAILS makes sessions of that device fail, as a lost device would.
// Compiling for it compiles whatever the CPU can, instead of failing when nothing was compiled. Setting
// KX_FAKE_ENVIRONMENT_FAILS makes the runtime refuse to start.

#include <onnxruntime/onnxruntime_c_api.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Filled in stages, each by the function before it in the chain: OrtGetApiBase sets gRealBase,
// getApi sets gReal and getCompileApi sets gRealCompile. A replacement function can only be
// reached through a table handed out after its pointer was set.
const OrtApiBase* gRealBase = nullptr;
const OrtApi* gReal = nullptr;
const OrtCompileApi* gRealCompile = nullptr;
// Changed copies of the real tables. Callers keep pointers to them, so they live as long as the
// library.
OrtApi gApi;
OrtCompileApi gCompileApi;
OrtApiBase gBase;

// Only the addresses of these two matter, as handles that can't equal a real device's. The real
// runtime must never be given them, which is why the functions below compare first and forward
// only other handles.
int gFakeDeviceObject;
int gFakeHardwareObject;
const auto* const kFakeDevice = reinterpret_cast<const OrtEpDevice*>(&gFakeDeviceObject);
const auto* const kFakeHardware = reinterpret_cast<const OrtHardwareDevice*>(&gFakeHardwareObject);
// Found while listing the devices, and needed when a session is given the accelerator; the devices
// must therefore be listed first.
const OrtEpDevice* gCPUDevice = nullptr;
std::vector<const OrtEpDevice*> gDevices;

OrtStatus* ORT_API_CALL getEpDevices(const OrtEnv* env, const OrtEpDevice* const** devices, size_t* count) noexcept
{
    const OrtEpDevice* const* real = nullptr;
    size_t realCount = 0;
    if (OrtStatus* status = gReal->GetEpDevices(env, &real, &realCount))
        return status;
    gDevices.assign(real, real + realCount);
    for (const OrtEpDevice* device : gDevices) {
        if (std::strcmp(gReal->EpDevice_EpName(device), "CPUExecutionProvider") == 0)
            gCPUDevice = device;
    }
    // Inserted after the loop, because the real EpDevice_EpName can't take the made-up handle. A
    // real list of just the CPU becomes accelerator, CPU with a count of 2. The insertion can move
    // the storage, so the pointer is taken afterwards; it holds until the next call refills the
    // list.
    gDevices.insert(gDevices.begin(), kFakeDevice);
    *devices = gDevices.data();
    *count = gDevices.size();
    return nullptr;
}

const char* ORT_API_CALL epName(const OrtEpDevice* device) noexcept
{
    return device == kFakeDevice ? "OpenVINOExecutionProvider" : gReal->EpDevice_EpName(device);
}

const OrtHardwareDevice* ORT_API_CALL epHardware(const OrtEpDevice* device) noexcept
{
    // Leads from the made-up device to the made-up hardware, whose type and IDs the hardware
    // functions below then answer.
    return device == kFakeDevice ? kFakeHardware : gReal->EpDevice_Device(device);
}

const OrtKeyValuePairs* ORT_API_CALL epMetadata(const OrtEpDevice* device) noexcept
{
    return device == kFakeDevice ? nullptr : gReal->EpDevice_EpMetadata(device);
}

const OrtKeyValuePairs* ORT_API_CALL epOptions(const OrtEpDevice* device) noexcept
{
    return device == kFakeDevice ? nullptr : gReal->EpDevice_EpOptions(device);
}

OrtHardwareDeviceType ORT_API_CALL hardwareType(const OrtHardwareDevice* device) noexcept
{
    return device == kFakeHardware ? OrtHardwareDeviceType_GPU : gReal->HardwareDevice_Type(device);
}

uint32_t ORT_API_CALL hardwareVendor(const OrtHardwareDevice* device) noexcept
{
    return device == kFakeHardware ? 0x1234 : gReal->HardwareDevice_VendorId(device);
}

uint32_t ORT_API_CALL hardwareDevice(const OrtHardwareDevice* device) noexcept
{
    return device == kFakeHardware ? 0x42 : gReal->HardwareDevice_DeviceId(device);
}

const OrtKeyValuePairs* ORT_API_CALL hardwareMetadata(const OrtHardwareDevice* device) noexcept
{
    return device == kFakeHardware ? nullptr : gReal->HardwareDevice_Metadata(device);
}

OrtStatus* ORT_API_CALL appendProvider(OrtSessionOptions* options, OrtEnv* env, const OrtEpDevice* const* devices,
                                       size_t count, const char* const* keys, const char* const* values,
                                       size_t optionCount) noexcept
{
    if (count == 1 && devices[0] == kFakeDevice) {
        // Read on each call, so a test can switch the failure on for a single job. The status is
        // made by the real runtime, so the caller can release it like any other.
        if (std::getenv("KX_FAKE_DEVICE_FAILS"))
            return gReal->CreateStatus(ORT_FAIL, "the fake device is gone");
        // Puts the real CPU device in the accelerator's place and drops the options, which were
        // meant for another provider.
        return gReal->SessionOptionsAppendExecutionProvider_V2(options, env, &gCPUDevice, 1, nullptr, nullptr, 0);
    }
    return gReal->SessionOptionsAppendExecutionProvider_V2(options, env, devices, count, keys, values, optionCount);
}

OrtStatus* ORT_API_CALL setCompileFlags(OrtModelCompilationOptions* options, uint32_t flags) noexcept
{
    // Clears only the lowest bit, the one that makes compiling fail when nothing was compiled;
    // flags of 5 become 4.
    return gRealCompile->ModelCompilationOptions_SetFlags(options, flags & ~uint32_t(1));
}

OrtStatus* ORT_API_CALL createEnvironment(OrtLoggingFunction logger, void* parameter, OrtLoggingLevel level,
                                          const char* name, OrtEnv** env) noexcept
{
    if (std::getenv("KX_FAKE_ENVIRONMENT_FAILS"))
        return gReal->CreateStatus(ORT_FAIL, "the fake runtime refuses to start");
    return gReal->CreateEnvWithCustomLogger(logger, parameter, level, name, env);
}

const OrtCompileApi* ORT_API_CALL getCompileApi() noexcept
{
    gRealCompile = gReal->GetCompileApi();
    if (!gRealCompile)
        return nullptr;
    // The whole table is copied before one entry is replaced, so the other compile functions go
    // straight to the real runtime.
    gCompileApi = *gRealCompile;
    gCompileApi.ModelCompilationOptions_SetFlags = setCompileFlags;
    return &gCompileApi;
}

const OrtApi* ORT_API_CALL getApi(uint32_t version) noexcept
{
    gReal = gRealBase->GetApi(version);
    // The real runtime gives null for an API version that it doesn't support, and the caller gets
    // the same answer.
    if (!gReal)
        return nullptr;
    // The copy has to come before the replacements, or it would undo them. Functions that aren't
    // replaced keep pointing into the real runtime.
    gApi = *gReal;
    gApi.GetEpDevices = getEpDevices;
    gApi.EpDevice_EpName = epName;
    gApi.EpDevice_Device = epHardware;
    gApi.EpDevice_EpMetadata = epMetadata;
    gApi.EpDevice_EpOptions = epOptions;
    gApi.HardwareDevice_Type = hardwareType;
    gApi.HardwareDevice_VendorId = hardwareVendor;
    gApi.HardwareDevice_DeviceId = hardwareDevice;
    gApi.HardwareDevice_Metadata = hardwareMetadata;
    gApi.SessionOptionsAppendExecutionProvider_V2 = appendProvider;
    // The compile functions sit in a table of their own, so this entry must be replaced too for
    // setCompileFlags to be reached.
    gApi.GetCompileApi = getCompileApi;
    gApi.CreateEnvWithCustomLogger = createEnvironment;
    return &gApi;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const OrtApiBase* OrtGetApiBase()
{
    if (!gRealBase) {
        // RTLD_LOCAL keeps the real library's symbols out of the global scope, as it exports
        // OrtGetApiBase under the same name as this function. It is never closed, since the copied
        // tables point into its code.
        void* library = dlopen(KX_REAL_RUNTIME, RTLD_NOW | RTLD_LOCAL);
        const auto real
            = library ? reinterpret_cast<const OrtApiBase* (*)()>(dlsym(library, "OrtGetApiBase")) : nullptr;
        // gRealBase stays null after a failure, so the next call tries to load the library again.
        if (!real)
            return nullptr;
        gRealBase = real();
        gBase = *gRealBase;
        // Only GetApi is replaced; the rest of the base table still answers from the real runtime.
        gBase.GetApi = getApi;
    }
    return &gBase;
}
