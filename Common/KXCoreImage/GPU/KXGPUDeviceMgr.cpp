/*
 * Keeps the process-wide choice of graphics engine and the debug switches, and starts, queries and
 * stops the matching back end. A start runs from initialize through initializeBackEnd, which
 * prepares the cache folder, starts the back end and passes on the VRAM hint; initialize then sets
 * up the devices and logs the default one. An engine must be chosen first, or initialize fails.
 * The devices are looked up through KXGPUBackEnd on each query, so no pointer to them is kept
 * here.
 */
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"

#include "Common/Config/IKXGPUMemoryInfo.h"
#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/GPU/KXGPUBackEnd.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureAtlasManager.h"
#include "Common/Utilities/KXQtPath.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXProduct.h"

#include <QSysInfo>

#include <atomic>
#include <mutex>

namespace {

constexpr const char* kConfigBundle = "gpu_device_mgr";

// NotChosen also marks the choice as still open: setGraphicsEngine writes only while it finds this
// value.
std::atomic<KXGPUDeviceType> sEngine = KXGPUDeviceType::NotChosen;
// Not atomic, unlike its neighbours, so the two setters that write it must not overlap a start
// that reads it.
KXGPUBackEnd::Options sOptions;

std::atomic<bool> sLogPipelineCreation = false;
std::atomic<bool> sLogRenderQueue = false;
std::atomic<bool> sLogTexture = false;
std::atomic<bool> sEnablePix = false;
std::atomic<bool> sDisplayEngineName = false;
// Devices get a copy of this in initialize, so a later change of the setting doesn't reach the
// ones already running.
std::atomic<bool> sForceComputeOnGraphicsQueue = true;

// loadConfig walks this table, so a new switch is read from the settings only once it has a row
// here.
constexpr std::pair<const char*, std::atomic<bool>*> kSwitches[] = {
    {"log_pipeline_creation", &sLogPipelineCreation},
    {"log_render_queue", &sLogRenderQueue},
    {"log_texture", &sLogTexture},
    {"enable_pix", &sEnablePix},
    {"display_device_engine_name", &sDisplayEngineName},
    {"force_compute_on_graphics_queue", &sForceComputeOnGraphicsQueue},
};

int makeCacheFolder(CFStringRef productName, KXGPUDeviceType engine, KXQtPath& folder)
{
    const __KXProduct* product = KXProductGetProduct(productName);
    CFURLPtr supportFolder;
    KX_TRY(KXProductGetSupportURLCopy(product, true, kKXProductSupportAppData, nullptr, true, supportFolder.out()));

    folder.setPath(supportFolder.get(), true);
    // The two engines get separate subfolders, so their cache files never mix.
    folder.append(engine == KXGPUDeviceType::Vulkan ? "VulkanCache" : "DirectXCache", true);
    return folder.exists() ? kKXNoError : KX_LOGGED(KXQtPathUtils::createFolder(folder));
}

void logDevice(const KXGPUDevice& device)
{
    // The shift rounds down to whole megabytes: 8589934592 bytes give 8192, and anything under
    // 1048576 gives 0.
    const auto megabytes = [](uint64_t bytes) { return int(bytes >> 20); };
    KXLog("** Engine: %s", qUtf8Printable(KXGPUDeviceMgr::graphicsEngineText()));
    // The strings below are temporaries that live until the end of their statement, which is long
    // enough for the log call; their c_str() must not be stored.
    KXLog("** Vendor: %s", device.vendorName().c_str());
    KXLog("** Name: %s", device.name().c_str());
    KXLog("** Driver Version: %s", device.driverVersionStr().c_str());
    KXLog("** Vendor Driver Version: %s", device.vendorDriverVersionStr().c_str());
    KXLog("** VRAM Dedicated: %dMB", megabytes(device.dedicatedVideoMemory()));
    KXLog("** VRAM Dedicated System Memory: %dMB", megabytes(device.dedicatedSystemMemory()));
    KXLog("** VRAM Shared System Memory: %dMB", megabytes(device.sharedSystemMemory()));
    KXLog("****");
}

/// Answers the floors below for the device manager.
class DeviceMgrMemoryInfo final : public IKXGPUMemoryInfo {
public:
    uint64_t dedicatedVRAMInBytes() const override { return KXGPUDeviceMgr::dedicatedVRAMInBytes(); }
};

// Must stay above the registration that takes its address, since the statics of one source file
// are initialized in the order of their definition.
DeviceMgrMemoryInfo sMemoryInfo;

// Before any caller can ask, as the library loads: the floors below have no other way to find the GPU.
const bool sMemoryInfoRegistered = (IKXGPUMemoryInfo::setInstance(&sMemoryInfo), true);

} // namespace

void KXGPUDeviceMgr::setGraphicsEngine(KXGPUDeviceType engine)
{
    KXGPUDeviceType notChosen = KXGPUDeviceType::NotChosen;
    // The exchange succeeds only while nothing is chosen. After DirectX12, a call with Vulkan
    // changes nothing; the current engine is then written to the local variable and ignored.
    sEngine.compare_exchange_strong(notChosen, engine);
}

void KXGPUDeviceMgr::ensureDefaultEngine()
{
    // The settings are read on each call, but the callback is registered only once, so repeated
    // calls don't pile up callbacks.
    loadConfig(KXConfig::sharedInstance());
    static std::once_flag registered;
    std::call_once(registered, [] { KXConfig::sharedInstance()->registerCallback(kConfigBundle, loadConfig); });
    // Has no effect if the host has already chosen, which is why a preference must be set before
    // this method is called.
    setGraphicsEngine(KXGPUDeviceType::Vulkan);
}

KXGPUDeviceType KXGPUDeviceMgr::graphicsEngine()
{
    return sEngine;
}

QString KXGPUDeviceMgr::graphicsEngineText()
{
    switch (graphicsEngine()) {
    case KXGPUDeviceType::Vulkan: return "Vulkan";
    case KXGPUDeviceType::DirectX12: return "DirectX 12";
    default: return "Unkown";
    }
}

void KXGPUDeviceMgr::setEnableValidation(bool enable)
{
    sOptions.enableValidation = enable;
}

void KXGPUDeviceMgr::setNvidiaProfile(bool enable)
{
    // The profile switch reaches the back end as its createWindow option; nothing here acts on it.
    sOptions.createWindow = enable;
}

int KXGPUDeviceMgr::initialize(const KXGPUDeviceMgrInitParams& params)
{
    const KXGPUDeviceType engine = graphicsEngine();
    int status = kKXNoError;
    switch (engine) {
    case KXGPUDeviceType::Vulkan: status = initializeVulkan(params); break;
    case KXGPUDeviceType::DirectX12: status = initializeDirectX(params); break;
    default: return KX_LOGGED(kKXErrBadData);
    }
    // The steps below need running devices, so a failed start must leave here.
    KX_TRY(status);

    for (KXGPUDevice* device : devices(engine))
        device->setForceComputeOnGraphicsQueue(sForceComputeOnGraphicsQueue);
    // Can be dereferenced without a check: initializeBackEnd succeeds only with a default device,
    // and a chosen engine can't change.
    logDevice(*defaultDevice());
    return kKXNoError;
}

int KXGPUDeviceMgr::initializeVulkan(const KXGPUDeviceMgrInitParams& params)
{
    return initializeBackEnd(KXGPUDeviceType::Vulkan, params);
}

int KXGPUDeviceMgr::initializeDirectX(const KXGPUDeviceMgrInitParams& params)
{
    return initializeBackEnd(KXGPUDeviceType::DirectX12, params);
}

int KXGPUDeviceMgr::initializeBackEnd(KXGPUDeviceType engine, const KXGPUDeviceMgrInitParams& params)
{
    // The macros return from the function they stand in. Inside this lambda they only end the
    // start, so a failure at any step still reaches the callback below.
    const auto start = [&]() -> int {
        KXGPUBackEnd* backEnd = KXGPUBackEnd::forEngine(engine);
        if (!backEnd)
            return KX_LOGGED(kKXErrBadData);

        KXQtPath cacheFolder;
        KX_TRY(makeCacheFolder(params.product, engine, cacheFolder));
        KX_TRY(backEnd->start(cacheFolder, sOptions));

        KXGPUDevice* device = backEnd->defaultDevice();
        KX_REQUIRE(device, kKXErrNoObject);

        // A share of 0, the default, or below leaves the manager its own: with 0 there would be no budget, which
        // nothing ever exceeds, and below it a negative one.
        if (params.maxVRAMHintPercent > 0)
            device->setMaxVRAMHintPercent(params.maxVRAMHintPercent);
        return kKXNoError;
    };
    const int status = start();
    // The callback gets 0 whatever went wrong; the actual error is the return value. An empty
    // std::function would throw if called, hence the second test.
    if (status && params.failureCallback)
        params.failureCallback(0);
    return status;
}

void KXGPUDeviceMgr::shutdown()
{
    // Goes before the back ends, because what a device made must be released before the device is
    // destroyed.
    KXGPUTextureAtlasManager::shared()->shutdown();
    // Both engines are tried, whichever was chosen, and one without a back end is skipped.
    for (const KXGPUDeviceType engine : {KXGPUDeviceType::Vulkan, KXGPUDeviceType::DirectX12}) {
        if (KXGPUBackEnd* backEnd = KXGPUBackEnd::forEngine(engine))
            backEnd->shutdown();
    }
}

KXGPUDevice* KXGPUDeviceMgr::defaultDevice()
{
    return defaultDevice(graphicsEngine());
}

KXGPUDevice* KXGPUDeviceMgr::defaultDevice(KXGPUDeviceType engine)
{
    const KXGPUBackEnd* backEnd = KXGPUBackEnd::forEngine(engine);
    return backEnd ? backEnd->defaultDevice() : nullptr;
}

std::vector<KXGPUDevice*> KXGPUDeviceMgr::devices(KXGPUDeviceType engine)
{
    const KXGPUBackEnd* backEnd = KXGPUBackEnd::forEngine(engine);
    return backEnd ? backEnd->devices() : std::vector<KXGPUDevice*>();
}

uint32_t KXGPUDeviceMgr::maxTextureSize()
{
    const KXGPUDevice* device = defaultDevice();
    return device ? device->maxTextureSize() : 0;
}

// On arm64 the answer comes from system memory and needs no device, so it is there even before
// initialize. Elsewhere it is 0 until a default device exists.
uint64_t KXGPUDeviceMgr::dedicatedVRAMInBytes()
{
    // The graphics processors of ARM machines have no memory of their own to report.
    if (QSysInfo::buildCpuArchitecture() == "arm64") {
        constexpr uint64_t kLeastSharedBytes = uint64_t {2} << 30;
        // Half of the physical memory, but at least 2 GB: 16 GB gives 8 GB, while 3 GB would give
        // 1.5 GB and is raised to 2 GB.
        return std::max<uint64_t>(KXProcessGetPhysicalMem() / 2, kLeastSharedBytes);
    }
    const KXGPUDevice* device = defaultDevice();
    return device ? device->dedicatedVideoMemory() : 0;
}

QString KXGPUDeviceMgr::windowTitleName()
{
    const KXGPUDevice* device = defaultDevice();
    if (!displayEngineName() || !device)
        return {};
    // Passing both strings to one arg() call replaces the markers in a single pass, so a "%1"
    // within a device name stays as it is.
    return QString("%1 - %2").arg(graphicsEngineText(), QString::fromStdString(device->name()));
}

void KXGPUDeviceMgr::dumpBudgets()
{
    // Asks the Vulkan back end whichever engine was chosen; the DirectX one isn't asked.
    if (const KXGPUBackEnd* backEnd = KXGPUBackEnd::forEngine(KXGPUDeviceType::Vulkan))
        backEnd->dumpBudgets();
}

void KXGPUDeviceMgr::loadConfig(KXConfig* config)
{
    if (!config)
        return;
    for (const auto& [key, flag] : kSwitches) {
        // Starts from the present flag, so a key for which valueBool leaves the variable alone
        // keeps its setting. Each flag is stored atomically, but the set is not: a reader may see
        // some new values beside old ones.
        bool value = *flag;
        config->valueBool(kConfigBundle, key, value);
        *flag = value;
    }
}

// This and the readers below load the flag anew on each call, so a changed setting shows at the
// next one.
bool KXGPUDeviceMgr::logPipelineCreation()
{
    return sLogPipelineCreation;
}

bool KXGPUDeviceMgr::logRenderQueue()
{
    return sLogRenderQueue;
}

bool KXGPUDeviceMgr::logTexture()
{
    return sLogTexture;
}

bool KXGPUDeviceMgr::enablePix()
{
    return sEnablePix;
}

bool KXGPUDeviceMgr::displayEngineName()
{
    return sDisplayEngineName;
}
