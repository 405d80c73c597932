/*
 * Brings up Vulkan for the process and keeps the devices that passed its checks. `initialize`
 * loads the entry points, picks extensions and layers, then borrows Qt's default instance or
 * creates one; `mOwnsInstance` records which, and so who destroys it. `loadDevices` needs that
 * instance and fills `mDevices`, from which either setup method picks the default. `shutdown` goes
 * the other way: devices first, then the messenger and the instance. Validation messages arrive in
 * `debugCallback`, which passes them to `mDebugCallback`.
 */
#include "Common/KXCoreImage/Vulkan/KXVKInstance.h"

#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QGuiApplication>
#include <QThread>
#include <QtGui/private/qvulkandefaultinstance_p.h>

#include <algorithm>

namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

/// The switch that turns off the loader's device-selection layer, which looks for a display to rank devices by.
constexpr const char* kDeviceSelectionSwitch = "NODEVICE_SELECT";

/// Enabled where the loader has them, so that Qt can make a window surface on any window system.
constexpr const char* kWindowSystemExtensions[]
    = {"VK_KHR_xcb_surface", "VK_KHR_xlib_surface", "VK_KHR_wayland_surface"};

/// The loader's answer to the layers that devices name for the sake of older loaders.
constexpr QLatin1String kIgnoredWarning("loader_create_device_chain: Using deprecated and ignored "
                                        "'ppEnabledLayerNames' member of 'VkDeviceCreateInfo' when creating a Vulkan "
                                        "device.");

// Both are filled by `checkforVulkan11`. The wrappers further down call them without a check, so
// features and properties may be queried only after that step.
PFN_vkGetPhysicalDeviceFeatures2 gGetFeatures2 = nullptr;
PFN_vkGetPhysicalDeviceProperties2 gGetProperties2 = nullptr;

template <class Function>
Function findFunction(VkInstance instance, const char* name)
{
    return reinterpret_cast<Function>(vkGetInstanceProcAddr(instance, name));
}

// Tries the core name, then the extension's: after "vkGetPhysicalDeviceFeatures2" comes
// "vkGetPhysicalDeviceFeatures2KHR". The second is what an instance below Vulkan 1.1 offers,
// through the VK_KHR_get_physical_device_properties2 extension that `chooseExtensionsAndLayers`
// requires.
template <class Function>
Function findPromotedFunction(VkInstance instance, const std::string& name)
{
    const auto core = findFunction<Function>(instance, name.c_str());
    return core ? core : findFunction<Function>(instance, (name + "KHR").c_str());
}

/// Whether Qt runs on a window system, and this is its thread. Its other platforms have no Vulkan.
bool qtCanUseVulkan()
{
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application || application->thread() != QThread::currentThread())
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

} // namespace

KXVKInstance::KXVKInstance() = default;

KXVKInstance::~KXVKInstance()
{
    releaseInstance();
}

KXVKInstance* KXVKInstance::sharedInstance()
{
    // Never destroyed. A process may exit with its devices still running (only a shutdown stops them), and an
    // instance destroyed at unload would go before them: the process then aborts on its way out.
    static auto* const instance = new KXVKInstance;
    return instance;
}

int KXVKInstance::initialize()
{
    if (mInitialized)
        return kKXNoError;

    KX_TRY(startInstance());
    // Set only once every step has passed, so that a failed start isn't taken for a finished one.
    mInitialized = true;
    return kKXNoError;
}

int KXVKInstance::startInstance()
{
    // The order matters: volk's function pointers are null until this call has run, and the choice
    // of extensions needs the list that `getExtensions` fills.
    KX_TRY(initializeFunctionPointers());
    KX_TRY(getExtensions());
    KX_TRY(chooseExtensionsAndLayers());
    if (mEnableValidationLayers && !mDebugCallback)
        mDebugCallback = logVulkanErrors;

    if (!adoptQtDefaultInstance())
        KX_TRY(createOwnInstance());
    // Needed for a borrowed instance as well: the instance-level functions, such as the one that
    // lists physical devices, are loaded into volk's pointers here.
    volkLoadInstance(mInstance);
    KX_TRY(checkforVulkan11());

    if (mEnableValidationLayers) {
        const VkDebugUtilsMessengerCreateInfoEXT info = createDebugInfoDesc();
        KX_TRY(CreateDebugUtilsMessengerEXT(mInstance, &info, nullptr, &mDebugMessenger));
    }
    return kKXNoError;
}

int KXVKInstance::initializeFunctionPointers()
{
    KX_TRY(volkInitialize());
    return kKXNoError;
}

int KXVKInstance::getExtensions()
{
    std::vector<VkExtensionProperties> extensions;
    KX_TRY(KXVKEnumerate(extensions, vkEnumerateInstanceExtensionProperties, nullptr));
    mAvailableExtensions.clear();
    for (const VkExtensionProperties& extension : extensions)
        mAvailableExtensions.insert(extension.extensionName);
    return kKXNoError;
}

int KXVKInstance::chooseExtensionsAndLayers()
{
    // These are hard requirements: a missing one ends the start, whereas a missing window-system
    // extension is merely left out.
    std::vector<std::string> required = {"VK_KHR_get_physical_device_properties2", "VK_KHR_surface"};
    if (mEnableValidationLayers)
        required.emplace_back("VK_EXT_debug_utils");
    KX_REQUIRE(neededExtensionsExist(required), kKXErrBadData);

    mEnabledExtensions = {required.begin(), required.end()};
    for (const char* name : kWindowSystemExtensions) {
        if (mAvailableExtensions.contains(name))
            mEnabledExtensions.insert(name);
    }

    mValidationLayerNames.clear();
    mValidationLayersInstalled = false;
    if (mEnableValidationLayers) {
        mValidationLayerNames.insert(kValidationLayer);
        mValidationLayersInstalled = checkValidationLayerSupport(mValidationLayerNames);
        // Only logged: the start goes on without the layer. The messenger can still be created,
        // because it depends on VK_EXT_debug_utils, which was required above, and not on the
        // layer.
        if (!mValidationLayersInstalled)
            KX_LOGGED(kKXErrBadData);
    }
    return kKXNoError;
}

bool KXVKInstance::neededExtensionsExist(const std::vector<std::string>& names) const
{
    return std::ranges::all_of(names, [this](const std::string& name) { return mAvailableExtensions.contains(name); });
}

bool KXVKInstance::checkValidationLayerSupport(const std::set<std::string>& names) const
{
    std::vector<VkLayerProperties> layers;
    KXVKEnumerate(layers, vkEnumerateInstanceLayerProperties);
    return std::ranges::all_of(names, [&](const std::string& name) {
        return std::ranges::any_of(layers, [&](const VkLayerProperties& layer) { return name == layer.layerName; });
    });
}

bool KXVKInstance::adoptQtDefaultInstance()
{
    if (!qtCanUseVulkan())
        return false;

    // Qt makes its default instance once, and a flag set afterwards doesn't change it, so a
    // request that comes too late can only be logged.
    if (mEnableValidationLayers && QVulkanDefaultInstance::hasInstance()
        && !QVulkanDefaultInstance::flags().testFlag(QVulkanDefaultInstance::EnableValidation))
        KXLogUTF8("KXVKInstance::initialize validation requested after Qt created its default Vulkan instance");
    // Has to come before `instance()`, which creates Qt's default on first use with the flags set
    // by then. It is set even where this method goes on to decline, so that an instance Qt makes
    // later for itself follows the same choice.
    QVulkanDefaultInstance::setFlag(QVulkanDefaultInstance::EnableValidation, mEnableValidationLayers);
    // Qt's instance has no debug-utils extension, on which the validation messages are hooked: under validation an
    // instance of our own carries it.
    if (mEnableValidationLayers)
        return false;

    const QVulkanInstance* shared = QVulkanDefaultInstance::instance();
    if (!shared || !shared->isValid())
        return false;
    mInstance = shared->vkInstance();
    mOwnsInstance = false;
    return true;
}

int KXVKInstance::createOwnInstance()
{
    // An instance of our own serves a process without a window system, and the library picks its device itself, so
    // the loader's implicit device-selection layer has nothing to choose; it would only look for a display, and where
    // the user's runtime folder is unset that prints errors on every command.
    if (!qEnvironmentVariableIsSet(kDeviceSelectionSwitch))
        qputenv(kDeviceSelectionSwitch, "1");

    const VkApplicationInfo application {.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO, .apiVersion = kApiVersion};
    // Synchronization checks aren't among the layer's defaults and are asked for through the
    // `pNext` chain. `vkCreateInstance` reads both structures through pointers, so they must live
    // until it returns.
    const VkValidationFeatureEnableEXT checks = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
    const VkValidationFeaturesEXT validation {
        .sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT,
        .enabledValidationFeatureCount = 1,
        .pEnabledValidationFeatures = &checks,
    };

    // Layers that the loader doesn't have would fail the instance: without them the back end runs unchecked.
    std::vector<const char*> layers;
    if (mValidationLayersInstalled)
        layers = KXVKNamePointers(mValidationLayerNames);
    std::vector<const char*> extensions = KXVKNamePointers(mEnabledExtensions);
    // The validation layer itself provides this extension, so it is requested only along with the
    // layer; without it, the unknown name would fail the instance.
    if (!layers.empty())
        extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);

    const VkInstanceCreateInfo info {
        .sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
        .pNext = layers.empty() ? nullptr : &validation,
        .pApplicationInfo = &application,
        .enabledLayerCount = KXVKCount(layers),
        .ppEnabledLayerNames = layers.data(),
        .enabledExtensionCount = KXVKCount(extensions),
        .ppEnabledExtensionNames = extensions.data(),
    };
    VkInstance instance = VK_NULL_HANDLE;
    KX_TRY(vkCreateInstance(&info, nullptr, &instance));
    mInstance = instance;
    mOwnsInstance = true;
    return kKXNoError;
}

int KXVKInstance::checkforVulkan11()
{
    gGetFeatures2 = findPromotedFunction<PFN_vkGetPhysicalDeviceFeatures2>(mInstance, "vkGetPhysicalDeviceFeatures2");
    gGetProperties2
        = findPromotedFunction<PFN_vkGetPhysicalDeviceProperties2>(mInstance, "vkGetPhysicalDeviceProperties2");
    KX_REQUIRE(gGetFeatures2 && gGetProperties2, kKXErrBadData);
    return kKXNoError;
}

QVulkanInstance* KXVKInstance::qtInstance()
{
    if (!mInstance || !qtCanUseVulkan())
        return nullptr;
    if (!mOwnsInstance)
        return QVulkanDefaultInstance::instance();

    // Built on first use and kept until `releaseInstance`. A wrapper whose `create` fails is
    // dropped, and the next call tries again.
    if (!mQtWrapper) {
        auto wrapper = std::make_unique<QVulkanInstance>();
        QByteArrayList extensions;
        for (const std::string& name : mEnabledExtensions)
            extensions.append(name.c_str());
        // Given a handle before `create`, Qt adopts it in place of making an instance, and doesn't
        // destroy it. Qt can't find out how the handle was made, so it has to be told the
        // extensions and the version.
        wrapper->setVkInstance(mInstance);
        wrapper->setExtensions(extensions);
        wrapper->setApiVersion(QVersionNumber(VK_API_VERSION_MAJOR(kApiVersion), VK_API_VERSION_MINOR(kApiVersion)));
        wrapper->setFlags(QVulkanInstance::NoDebugOutputRedirect);
        if (wrapper->create())
            mQtWrapper = std::move(wrapper);
    }
    return mQtWrapper.get();
}

int KXVKInstance::loadDevices(VkSurfaceKHR surface)
{
    KX_REQUIRE(mInstance, kKXErrBadData);

    std::vector<VkPhysicalDevice> physicalDevices;
    KX_TRY(KXVKEnumerate(physicalDevices, vkEnumeratePhysicalDevices, mInstance));
    KX_REQUIRE(!physicalDevices.empty(), kKXErrBadData);
    // One bad device doesn't fail the load: `loadDevice` logs it and leaves it out. Success here
    // can therefore leave `mDevices` empty, which the setup methods report as `kKXErrNotFound`.
    for (VkPhysicalDevice physicalDevice : physicalDevices)
        loadDevice(physicalDevice, surface);
    return kKXNoError;
}

void KXVKInstance::loadDevice(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface)
{
    auto device = KXMakeShared<KXVKDevice>();
    int status = device->initialize(this, physicalDevice, surface);
    const QString name = QString::fromStdString(device->name());
    // Judged before `makeLogicalDevice`, so that an unfit device never gets a logical one. A score
    // of 0 drops the device without an error; a score of 1 is enough to keep it.
    if (status == kKXNoError && device->score() < 1) {
        KXQtStringUtils::KXLogQString(QStringLiteral("Vulkan Device: %1 Does not meet requirements").arg(name));
        return;
    }
    if (status == kKXNoError)
        status = device->makeLogicalDevice(surface);
    if (status != kKXNoError) {
        KX_LOGGED(status);
        KXQtStringUtils::KXLogQString(QStringLiteral("Vulkan Device: %1 Failed to initialize").arg(name));
        return;
    }
    mDevices.push_back(std::move(device));
}

int KXVKInstance::setupDefaultDevice()
{
    KX_REQUIRE(!mDevices.empty(), kKXErrNotFound);
    // Takes the front of the list, which `loadDevices` fills in the order that Vulkan reports; the
    // score isn't compared here. The pointer is a plain one, so it must be cleared along with the
    // list.
    mDefaultDevice = mDevices.front().get();
    return kKXNoError;
}

int KXVKInstance::setupDefaultDeviceFromAdapterLuid(uint32_t lowPart, int32_t highPart)
{
    // Dropped before the search, so that a failed match leaves no default rather than the earlier
    // one.
    mDefaultDevice = nullptr;
    KX_REQUIRE(!mDevices.empty(), kKXErrNotFound);

    QStringList candidates;
    for (const auto& device : mDevices) {
        if (device->matchesAdapterLuid(lowPart, highPart)) {
            mDefaultDevice = device.get();
            return kKXNoError;
        }
        const QLatin1String luid(device->hasAdapterLUID() ? "has LUID" : "no LUID");
        // Both values go into one `arg` call, which replaces the markers in a single pass: a
        // device name that contains "%2" comes through unchanged.
        candidates.append(QStringLiteral("%1 (%2)").arg(QString::fromStdString(device->name()), luid));
    }
    KXQtStringUtils::KXLogQString(
        QStringLiteral("Vulkan: No device matched Qt default adapter LUID (%1,%2). Available devices: [%3]")
            .arg(lowPart)
            .arg(highPart)
            .arg(candidates.join(u", ")));
    return KX_LOGGED(kKXErrNotFound);
}

int KXVKInstance::shutdown()
{
    int status = kKXNoError;
    for (const auto& device : mDevices) {
        status = device->shutdown();
        KX_LOGGED(status);
    }
    mDefaultDevice = nullptr;
    mDevices.clear();
    releaseInstance();
    mInitialized = false;
    return status;
}

void KXVKInstance::releaseInstance()
{
    // The wrapper and the messenger both use the instance, so they go before it. A borrowed
    // instance is merely forgotten, as Qt still owns it. With the handles set to null, a second
    // call, such as the destructor's after `shutdown`, finds nothing to destroy.
    mQtWrapper.reset();
    if (mDebugMessenger)
        DestroyDebugUtilsMessengerEXT(mInstance, mDebugMessenger, nullptr);
    if (mInstance && mOwnsInstance)
        vkDestroyInstance(mInstance, nullptr);
    mDebugMessenger = VK_NULL_HANDLE;
    mInstance = VK_NULL_HANDLE;
}

void KXVKInstance::vkGetPhysicalDeviceFeatures2(VkPhysicalDevice device, VkPhysicalDeviceFeatures2* features)
{
    gGetFeatures2(device, features);
}

void KXVKInstance::vkGetPhysicalDeviceProperties2(VkPhysicalDevice device, VkPhysicalDeviceProperties2* properties)
{
    gGetProperties2(device, properties);
}

VkResult KXVKInstance::CreateDebugUtilsMessengerEXT(VkInstance instance, const VkDebugUtilsMessengerCreateInfoEXT* info,
                                                    const VkAllocationCallbacks* allocator,
                                                    VkDebugUtilsMessengerEXT* messenger)
{
    // The function belongs to an extension, so it is looked up by name. The lookup gives null
    // where the instance lacks the extension, and that becomes an ordinary error code here.
    const auto create = findFunction<PFN_vkCreateDebugUtilsMessengerEXT>(instance, "vkCreateDebugUtilsMessengerEXT");
    return create ? create(instance, info, allocator, messenger) : VK_ERROR_EXTENSION_NOT_PRESENT;
}

void KXVKInstance::DestroyDebugUtilsMessengerEXT(VkInstance instance, VkDebugUtilsMessengerEXT messenger,
                                                 const VkAllocationCallbacks* allocator)
{
    const auto destroy = findFunction<PFN_vkDestroyDebugUtilsMessengerEXT>(instance, "vkDestroyDebugUtilsMessengerEXT");
    if (destroy)
        destroy(instance, messenger, allocator);
}

VkDebugUtilsMessengerCreateInfoEXT KXVKInstance::createDebugInfoDesc()
{
    // `debugCallback` casts `pUserData` back to this class, so the object must outlive the
    // messenger; the destructor ensures it through `releaseInstance`.
    return {
        .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
        .messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT
                         | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT
                         | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
        .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT
                     | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT,
        .pfnUserCallback = debugCallback,
        .pUserData = this,
    };
}

VkBool32 KXVKInstance::debugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                     VkDebugUtilsMessageTypeFlagsEXT type,
                                     const VkDebugUtilsMessengerCallbackDataEXT* data, void* self)
{
    if (const DebugCallback& receiver = static_cast<KXVKInstance*>(self)->mDebugCallback)
        receiver(severity, type, QString::fromUtf8(data->pMessage));
    // False lets the Vulkan call that caused the message go on; true would make it fail with a
    // validation error.
    return VK_FALSE;
}

void KXVKInstance::logVulkanErrors(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT,
                                   const QString& message)
{
    const bool isError = severity == VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    // A message carries a single severity. A warning is dropped only if its whole text equals
    // `kIgnoredWarning`; one with other words around it is still logged.
    const bool isLogged = isError || severity == VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT
                       || severity == VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT
                       || (severity == VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT && message != kIgnoredWarning);
    if (isLogged)
        KXQtStringUtils::KXLogQString(QStringLiteral("Validation Layer: %1").arg(message));
    // Messages about objects that outlive their parent are logged as text above, but not reported
    // as an error code as well.
    if (isError && !message.contains(u"has not been destroyed"))
        KX_LOGGED(kKXErrBadData);
}
