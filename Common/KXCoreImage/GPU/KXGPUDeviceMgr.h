#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTypes.h"
#include "Platform/Foundation/CFBase.h"

#include <QString>

#include <functional>
#include <vector>

class KXConfig;
class KXGPUDevice;

struct KXGPUDeviceMgrInitParams {
    /// The name of the product whose per-user support folder holds the pipeline caches. A start without one fails.
    CFStringRef product = nullptr;

    /// The share of the device's budget that images may take. 0 or less keeps the memory manager's default.
    float maxVRAMHintPercent = 0;

    /// Called with 0 when the engine can't be started.
    std::function<void(int)> failureCallback = {};
};

/// The process's entry to the GPU. A host calls `setGraphicsEngine` if it has a preference, `ensureDefaultEngine`, and
/// `initialize`. The setters, `initialize` and `shutdown` must not run beside each other or beside GPU work; the rest
/// is safe on any thread.
class KXGPUDeviceMgr {
public:
    KXGPUDeviceMgr() = delete;

    /// Only the first choice counts, for the life of the process.
    static void setGraphicsEngine(KXGPUDeviceType engine);

    /// Reads the "gpu_device_mgr" settings, follows their changes, and chooses Vulkan if nothing is chosen yet.
    static void ensureDefaultEngine();

    static KXGPUDeviceType graphicsEngine();
    static QString graphicsEngineText();

    /// These two take effect at the next `initialize`.
    static void setEnableValidation(bool enable);
    static void setNvidiaProfile(bool enable);

    static int initialize(const KXGPUDeviceMgrInitParams& params);

    /// Waits for the pending work and destroys the devices. All that they made must have been released.
    static void shutdown();

    /// Null while the engine isn't running.
    static KXGPUDevice* defaultDevice();
    static KXGPUDevice* defaultDevice(KXGPUDeviceType engine);
    static std::vector<KXGPUDevice*> devices(KXGPUDeviceType engine);

    /// Limits of the default device; 0 without one.
    static uint32_t maxTextureSize();
    static uint64_t dedicatedVRAMInBytes();

    /// The engine and the device, if the settings ask to show them; else empty.
    static QString windowTitleName();
    static void dumpBudgets();

    /// No engine has this, so a filter binds an image to every input that its kernel declares.
    static bool supportsDynamicInputImages(KXGPUDeviceType) { return false; }
    static bool isExplicit() { return true; }

    static void loadConfig(KXConfig* config);
    static bool logPipelineCreation();
    static bool logRenderQueue();
    static bool logTexture();
    static bool enablePix();
    static bool displayEngineName();

private:
    /// The start of one engine's back end: its cache folder, its instance and its default device, which is the one on
    /// the adapter that the canvas draws with. A failure is handed to the parameters' failure callback.
    static int initializeVulkan(const KXGPUDeviceMgrInitParams& params);
    static int initializeDirectX(const KXGPUDeviceMgrInitParams& params);
    static int initializeBackEnd(KXGPUDeviceType engine, const KXGPUDeviceMgrInitParams& params);
};
