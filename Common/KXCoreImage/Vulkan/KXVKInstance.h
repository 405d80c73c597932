#pragma once

#include "Common/KXCoreImage/Vulkan/KXVKApi.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class KXVKDevice;
class QVulkanInstance;

/// The process's entry into Vulkan: the instance, its validation messages, and the usable devices.
///
/// It takes Qt's default Vulkan instance where that will do, and creates its own otherwise: without a display, and
/// for validation, whose messages Qt's instance cannot deliver. The device manager starts and stops it from one
/// thread; it may be started again after `shutdown`.
class KXVKInstance final : public CBaseCore {
public:
    /// Receives validation messages, on whichever thread made the call that raised them.
    using DebugCallback = std::function<void(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                             VkDebugUtilsMessageTypeFlagsEXT type, const QString& message)>;

    /// The oldest Vulkan with timeline semaphores, on which all synchronisation rests.
    static constexpr uint32_t kApiVersion = VK_API_VERSION_1_2;

    static KXVKInstance* sharedInstance();

    int initialize();

    /// Shuts every device down and releases it. Returns the first failure.
    int shutdown();

    /// Creates a device for each usable adapter; with a surface, only for those that can present to it.
    int loadDevices(VkSurfaceKHR surface);

    /// Makes the first device the default one.
    int setupDefaultDevice();

    /// Makes the device of the adapter with this locally unique identifier the default one.
    int setupDefaultDeviceFromAdapterLuid(uint32_t lowPart, int32_t highPart);

    KXVKDevice* defaultDevice() const { return mDefaultDevice; }
    const std::vector<KXSharedPtrCpp<KXVKDevice>>& devices() const { return mDevices; }
    VkInstance nativeInstance() const { return mInstance; }

    /// The same instance as Qt's windows and RHI take it, or null where Qt has no Vulkan. GUI thread only.
    QVulkanInstance* qtInstance();

    bool enableValidationLayers() const { return mEnableValidationLayers; }
    void setEnableValidationLayers(bool enable) { mEnableValidationLayers = enable; }
    const std::set<std::string>& validationLayerNames() const { return mValidationLayerNames; }

    /// Replaces the default receiver, `logVulkanErrors`. Not to be called while other threads use Vulkan.
    void setDebugCallback(DebugCallback callback) { mDebugCallback = std::move(callback); }
    static void logVulkanErrors(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT type,
                                const QString& message);

    /// Where the devices keep their pipeline cache files.
    KXQtPath cacheFolderPath() const { return mCacheFolderPath; }
    void setCacheFolderPath(const KXQtPath& path) { mCacheFolderPath = path; }

    /// A switch of Vulkan over Metal; always off on this platform.
    bool moltenVKDebug() const { return false; }
    void setMoltenVKDebug(bool) {}

    static void vkGetPhysicalDeviceFeatures2(VkPhysicalDevice device, VkPhysicalDeviceFeatures2* features);
    static void vkGetPhysicalDeviceProperties2(VkPhysicalDevice device, VkPhysicalDeviceProperties2* properties);

    static VkResult CreateDebugUtilsMessengerEXT(VkInstance instance, const VkDebugUtilsMessengerCreateInfoEXT* info,
                                                 const VkAllocationCallbacks* allocator,
                                                 VkDebugUtilsMessengerEXT* messenger);
    static void DestroyDebugUtilsMessengerEXT(VkInstance instance, VkDebugUtilsMessengerEXT messenger,
                                              const VkAllocationCallbacks* allocator);

private:
    KXVKInstance();
    ~KXVKInstance() override;

    int startInstance();
    int initializeFunctionPointers();
    int getExtensions();
    int chooseExtensionsAndLayers();
    bool neededExtensionsExist(const std::vector<std::string>& names) const;
    bool checkValidationLayerSupport(const std::set<std::string>& names) const;
    bool adoptQtDefaultInstance();
    int createOwnInstance();
    int checkforVulkan11();
    VkDebugUtilsMessengerCreateInfoEXT createDebugInfoDesc();
    void loadDevice(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface);
    void releaseInstance();

    static VKAPI_ATTR VkBool32 VKAPI_CALL debugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                        VkDebugUtilsMessageTypeFlagsEXT type,
                                                        const VkDebugUtilsMessengerCallbackDataEXT* data, void* self);

    VkInstance mInstance = VK_NULL_HANDLE;
    bool mOwnsInstance = true;
    std::unique_ptr<QVulkanInstance> mQtWrapper; ///< Qt's view of an instance of our own.
    VkDebugUtilsMessengerEXT mDebugMessenger = VK_NULL_HANDLE;
    bool mEnableValidationLayers = false;
    std::set<std::string> mValidationLayerNames;
    bool mValidationLayersInstalled = false; ///< Whether the loader has every layer of mValidationLayerNames.
    std::set<std::string> mAvailableExtensions;
    std::set<std::string> mEnabledExtensions;
    DebugCallback mDebugCallback;
    KXQtPath mCacheFolderPath;
    bool mInitialized = false;
    KXVKDevice* mDefaultDevice = nullptr;
    std::vector<KXSharedPtrCpp<KXVKDevice>> mDevices;
};
