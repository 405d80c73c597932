#include "Common/KXCoreImage/Vulkan/KXVKBackEnd.h"

#include "Common/KXCoreImage/Vulkan/KXCoreVulkanWindow.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Common/KXCoreImage/Vulkan/KXVKInstance.h"
#include "Platform/Core/KXErrors.h"

KXVKBackEnd::KXVKBackEnd() = default;

KXVKBackEnd::~KXVKBackEnd() = default;

KXVKBackEnd* KXVKBackEnd::sharedInstance()
{
    // Never destroyed, because a window can't be once the application has gone.
    static auto* const backEnd = new KXVKBackEnd;
    return backEnd;
}

int KXVKBackEnd::start(const KXQtPath& cacheFolder, const Options& options)
{
    // A start while the engine runs would load every device again, and list each GPU twice.
    if (defaultDevice())
        return kKXNoError;
    return KX_LOGGED(initializeVulkan(cacheFolder, options));
}

int KXVKBackEnd::initializeVulkan(const KXQtPath& cacheFolder, const Options& options)
{
    KXVKInstance* instance = KXVKInstance::sharedInstance();
    instance->setEnableValidationLayers(options.enableValidation);
    instance->setCacheFolderPath(cacheFolder);
    KX_TRY(instance->initialize());

    if (options.createWindow) {
        if (!mWindow)
            mWindow = std::make_unique<KXCoreVulkanWindow>();
        mWindow->createSurface(); // On failure the devices load without one, and the swap chain tries again.
    }
    KX_TRY(instance->loadDevices(options.createWindow ? mWindow->surface() : VK_NULL_HANDLE));
    KX_TRY(instance->setupDefaultDevice());
    if (options.createWindow)
        KX_TRY(mWindow->initializeSwapChain());
    return kKXNoError;
}

void KXVKBackEnd::shutdown()
{
    // The window stays for the life of the process; what it holds of this device and instance goes with them.
    if (mWindow)
        mWindow->releaseVulkanObjects();
    KXVKInstance::sharedInstance()->shutdown();
}

KXGPUDevice* KXVKBackEnd::defaultDevice() const
{
    return KXVKInstance::sharedInstance()->defaultDevice();
}

std::vector<KXGPUDevice*> KXVKBackEnd::devices() const
{
    const auto& devices = KXVKInstance::sharedInstance()->devices();
    return {devices.begin(), devices.end()};
}

void KXVKBackEnd::dumpBudgets() const
{
    if (KXVKDevice* device = KXVKInstance::sharedInstance()->defaultDevice())
        device->dumpBudgets();
}
