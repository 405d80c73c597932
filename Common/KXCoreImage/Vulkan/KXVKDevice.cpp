/*
 * Wraps a physical device and, later, the logical device made from it. initialize() reads
 * properties, features and queue families, chooses the extensions and computes a score, so that
 * devices can be compared before one is opened. makeLogicalDevice() then picks queue families for
 * the surface, creates the native device and builds the caches, allocator, queues, transfer
 * manager and semaphores on top of it. The feature flags found in the first phase decide what the
 * second one enables. Teardown stops the queues and waits for the GPU before the objects go, with
 * the logical device last.
 */
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"

#include "Common/KXCoreImage/GPU/KXGPUTransferMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKInstance.h"
#include "Common/KXCoreImage/Vulkan/KXVKMemoryMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKPipelineCache.h"
#include "Common/KXCoreImage/Vulkan/KXVKSamplerMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKSemaphore.h"
#include "Common/KXQtCore/KXGPUQueue.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace {

constexpr const char* kRequiredExtensions[]
    = {"VK_KHR_swapchain", "VK_KHR_maintenance1", "VK_KHR_external_memory", "VK_KHR_external_semaphore"};
constexpr const char* kDynamicRenderingExtensions[]
    = {"VK_KHR_dynamic_rendering", "VK_KHR_depth_stencil_resolve", "VK_KHR_create_renderpass2"};
constexpr const char* kImagelessFramebufferExtensions[]
    = {"VK_KHR_imageless_framebuffer", "VK_KHR_maintenance2", "VK_KHR_image_format_list"};
constexpr const char* kDeviceFaultExtensions[] = {"VK_EXT_device_fault"};

// Added to the largest texture size in rateDevice(), so they mainly separate devices whose limits
// are equal.
constexpr int kDiscreteScore = 1000;
constexpr int kIntegratedScore = 900;
constexpr size_t kBinarySemaphoreCount = 100;
constexpr float kQueuePriority = 1.0f;

/// Puts `link` in front of the structures that `head` chains.
template <class Head, class Link>
void chain(Head& head, Link& link)
{
    // The newest link goes first: chaining A and then B gives head, B, A. The cast is needed
    // because some heads, such as VkDeviceCreateInfo, hold a pointer to const.
    link.pNext = const_cast<void*>(head.pNext);
    head.pNext = &link;
}

} // namespace

KXVKDevice::KXVKDevice() = default;

KXVKDevice::~KXVKDevice()
{
    if (!mDevice)
        return;

    // Users of the allocator go before it, and everything before the logical device.
    stopQueues();
    if (mTransferMgr)
        mTransferMgr->shutdown();
    mTransferMgr.reset();
    mMainThreadContext.reset();
    mInpaintContext.reset();
    mMemoryMgr.reset();
    mPipelineCache.reset();
    mSamplerMgr.reset();
    mBinarySemaphores.clear();
    vmaDestroyAllocator(mAllocator);
    vkDestroyDevice(mDevice, nullptr);
}

int KXVKDevice::initialize(KXVKInstance* instance, VkPhysicalDevice physicalDevice, VkSurfaceKHR surface)
{
    mInstance = instance;
    mPhysicalDevice = physicalDevice;
    KX_REQUIRE(instance && physicalDevice, kKXErrBadData);

    // Comes first, because the extension choice reads the feature structures and the rating reads
    // the queue families.
    readPropertiesAndFeatures();
    cacheBudgetHeapIndices();
    KX_TRY(initializeTextureSupportCache());
    KXLogUTF8("Vulkan Device: %s (%s) - Max Texture Size: %u", name().c_str(), driverVersionStr().c_str(),
              maxTextureSize());
    KX_TRY(configureExtensions());
    // An unsuitable device is no error here; it just scores 0.
    mScore = rateDevice(surface);
    return kKXNoError;
}

void KXVKDevice::readPropertiesAndFeatures()
{
    // The ID structure is chained in so that the same query fills the adapter LUID that
    // matchesAdapterLuid() compares.
    VkPhysicalDeviceProperties2 properties {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &mIdProperties};
    KXVKInstance::vkGetPhysicalDeviceProperties2(mPhysicalDevice, &properties);
    mProperties = properties.properties;
    vkGetPhysicalDeviceMemoryProperties(mPhysicalDevice, &mMemoryProperties);

    VkPhysicalDeviceFeatures2 features {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // The driver fills the chained members in place. configureExtensions() later reads them to see
    // which optional features exist.
    chain(features, mFaultFeatures);
    chain(features, mVulkan12Features);
    chain(features, mDynamicRenderingFeatures);
    KXVKInstance::vkGetPhysicalDeviceFeatures2(mPhysicalDevice, &features);
    mFeatures = features.features;

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(mPhysicalDevice, &familyCount, nullptr);
    mQueueFamilies.resize(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(mPhysicalDevice, &familyCount, mQueueFamilies.data());
}

int KXVKDevice::configureExtensions()
{
    std::vector<VkExtensionProperties> records;
    KX_TRY(KXVKEnumerate(records, vkEnumerateDeviceExtensionProperties, mPhysicalDevice, nullptr));
    std::set<std::string> available;
    for (const VkExtensionProperties& record : records)
        available.insert(record.extensionName);

    // Enables a group entirely or not at all. If one name of the three imageless framebuffer
    // extensions is missing, none of the three is enabled.
    const auto enableGroup = [&](std::span<const char* const> group) {
        if (!std::ranges::all_of(group, [&](const char* name) { return available.contains(name); }))
            return false;
        mEnabledExtensions.insert(group.begin(), group.end());
        return true;
    };
    KX_REQUIRE(enableGroup(kRequiredExtensions), kKXErrBadData);
    // The feature bit is tested first, so the extensions of an unsupported feature are not
    // enabled. Both the bit and the whole group are needed for the flag.
    mSupportsDynamicRendering = mDynamicRenderingFeatures.dynamicRendering && enableGroup(kDynamicRenderingExtensions);
    if (mVulkan12Features.imagelessFramebuffer)
        enableGroup(kImagelessFramebufferExtensions);
    mDeviceFaultEnabled = mFaultFeatures.deviceFault && enableGroup(kDeviceFaultExtensions);
    return kKXNoError;
}

// A discrete device with a maximum texture size of 16384 scores 17384, and an integrated one with
// the same limit 17284. A larger texture limit can outweigh the kind of device: an integrated one
// with 32768 scores 33668.
int KXVKDevice::rateDevice(VkSurfaceKHR surface) const
{
    if (!isDeviceSuitable(surface))
        return 0;
    return int(maxTextureSize()) + (isDiscrete() ? kDiscreteScore : 0) + (isIntegrated() ? kIntegratedScore : 0);
}

bool KXVKDevice::isDeviceSuitable(VkSurfaceKHR surface) const
{
    bool graphics = false;
    bool compute = false;
    // Without a surface there is nothing to present to, so the requirement counts as met.
    bool present = !surface;
    for (uint32_t family = 0; family < mQueueFamilies.size(); ++family) {
        if (mQueueFamilies[family].queueCount == 0)
            continue;
        // The abilities may come from different families; no single family has to offer them all.
        graphics = graphics || (mQueueFamilies[family].queueFlags & VK_QUEUE_GRAPHICS_BIT);
        compute = compute || (mQueueFamilies[family].queueFlags & VK_QUEUE_COMPUTE_BIT);
        present = present || canPresent(family, surface);
    }
    if (!graphics || !compute || !present || !mFeatures.samplerAnisotropy)
        return false;
    if (!surface)
        return true;
    const SwapChainSupportDetails support = querySwapChainSupport(surface);
    return !support.formats.empty() && !support.presentModes.empty();
}

// Returns the lowest index that matches among the families that have queues, or nothing.
template <class Predicate>
std::optional<uint32_t> KXVKDevice::firstQueueFamily(Predicate matches) const
{
    for (uint32_t family = 0; family < mQueueFamilies.size(); ++family) {
        if (mQueueFamilies[family].queueCount > 0 && matches(family, mQueueFamilies[family].queueFlags))
            return family;
    }
    return std::nullopt;
}

// Answers false for a null surface, which the family searches below rely on.
bool KXVKDevice::canPresent(uint32_t family, VkSurfaceKHR surface) const
{
    VkBool32 supported = VK_FALSE;
    if (surface)
        vkGetPhysicalDeviceSurfaceSupportKHR(mPhysicalDevice, family, surface, &supported);
    return supported;
}

KXVKDevice::QueueFamilyIndices KXVKDevice::findQueueFamilies(VkSurfaceKHR surface) const
{
    const std::optional<uint32_t> graphics = findGraphicsQueueFamily(surface);
    // The other two searches start from the graphics family, so without one all three indices stay
    // empty.
    if (!graphics)
        return {};
    return {graphics, findPresentQueueFamily(*graphics, surface), findComputeQueueFamily(*graphics)};
}

std::optional<uint32_t> KXVKDevice::findGraphicsQueueFamily(VkSurfaceKHR surface) const
{
    // A family that can both draw and present is preferred, so that one queue can serve both. With
    // no such family, or no surface, the first graphics family is taken.
    const auto presenting = firstQueueFamily([&](uint32_t family, VkQueueFlags flags) {
        return (flags & VK_QUEUE_GRAPHICS_BIT) && canPresent(family, surface);
    });
    if (presenting)
        return presenting;
    return firstQueueFamily([](uint32_t, VkQueueFlags flags) { return flags & VK_QUEUE_GRAPHICS_BIT; });
}

std::optional<uint32_t> KXVKDevice::findPresentQueueFamily(uint32_t graphics, VkSurfaceKHR surface) const
{
    if (canPresent(graphics, surface))
        return graphics;
    return firstQueueFamily([&](uint32_t family, VkQueueFlags) { return canPresent(family, surface); });
}

// Prefers a family that computes but does not draw. With family 0 for graphics and compute and
// family 1 for compute alone, the result is 1; with family 0 alone it is 0, and
// supportsDedicatedComputeQueue() is then false.
std::optional<uint32_t> KXVKDevice::findComputeQueueFamily(uint32_t graphics) const
{
    const auto dedicated = firstQueueFamily([](uint32_t, VkQueueFlags flags) {
        return (flags & VK_QUEUE_COMPUTE_BIT) && !(flags & VK_QUEUE_GRAPHICS_BIT);
    });
    if (!dedicated && (mQueueFamilies[graphics].queueFlags & VK_QUEUE_COMPUTE_BIT))
        return graphics;
    return dedicated;
}

// Needs a real surface; isDeviceSuitable() returns before this call when it has none.
KXVKDevice::SwapChainSupportDetails KXVKDevice::querySwapChainSupport(VkSurfaceKHR surface) const
{
    SwapChainSupportDetails details;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(mPhysicalDevice, surface, &details.capabilities);
    KXVKEnumerate(details.formats, vkGetPhysicalDeviceSurfaceFormatsKHR, mPhysicalDevice, surface);
    KXVKEnumerate(details.presentModes, vkGetPhysicalDeviceSurfacePresentModesKHR, mPhysicalDevice, surface);
    return details;
}

VkExtent2D KXVKDevice::chooseSwapExtent(const VkSurfaceCapabilitiesKHR& capabilities)
{
    // A width of UINT32_MAX means that the surface leaves the size to the swap chain. Any other
    // value is the surface's own size and must be used.
    if (capabilities.currentExtent.width != UINT32_MAX)
        return capabilities.currentExtent;
    constexpr uint32_t kSide = 500;
    // Brings 500 into the permitted range: limits of 1 to 4096 give 500, 1 to 300 give 300, and
    // 800 to 4096 give 800.
    const auto inRange = [](uint32_t least, uint32_t most) {
        return most < kSide ? most : least > kSide ? least : kSide;
    };
    return {inRange(capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
            inRange(capabilities.minImageExtent.height, capabilities.maxImageExtent.height)};
}

// Opens the device and builds what depends on it, stopping at the first error. Once a logical
// device exists, further calls return without doing anything, even for another surface.
int KXVKDevice::makeLogicalDevice(VkSurfaceKHR surface)
{
    if (mDevice)
        return kKXNoError;

    // The indices must be known first, as createNativeDevice() requests its queues from them.
    mFamilyIndices = findQueueFamilies(surface);
    KX_TRY(createNativeDevice());

    mPipelineCache = std::make_unique<KXVKPipelineCache>(this);
    KX_TRY(mPipelineCache->setCacheFolder(mInstance->cacheFolderPath()));
    mMemoryMgr = std::make_unique<KXVKMemoryMgr>(this);
    KX_TRY(mMemoryMgr->initialize());
    mSamplerMgr = std::make_unique<KXVKSamplerMgr>();
    KX_TRY(mSamplerMgr->initialize(this));
    KX_TRY(initializeMemoryAllocator());
    KX_TRY(initializeGraphicsQueue());
    KX_TRY(initializeComputeQueue());
    mTransferMgr = std::make_unique<KXGPUTransferMgr>(this);
    KX_TRY(mTransferMgr->initialize());
    KX_TRY(initializeBinarySemaphores());
    return kKXNoError;
}

std::vector<VkDeviceQueueCreateInfo> KXVKDevice::configureQueueCreateInfos(const QueueFamilyIndices& families)
{
    // Vulkan wants each family listed once. Graphics 0, compute 1 and present 0 become the two
    // entries 0 and 1.
    std::set<uint32_t> distinct;
    for (const std::optional<uint32_t>& family : {families.graphics, families.compute, families.present}) {
        if (family)
            distinct.insert(*family);
    }

    std::vector<VkDeviceQueueCreateInfo> infos;
    for (uint32_t family : distinct) {
        // The priority pointer refers to a constant of static storage, so it stays valid after
        // this method returns.
        infos.push_back({
            .sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
            .queueFamilyIndex = family,
            .queueCount = 1,
            .pQueuePriorities = &kQueuePriority,
        });
    }
    return infos;
}

int KXVKDevice::createNativeDevice()
{
    const std::vector<VkDeviceQueueCreateInfo> queues = configureQueueCreateInfos(mFamilyIndices);
    const std::vector<const char*> extensions = KXVKNamePointers(mEnabledExtensions);
    const std::vector<const char*> layers = KXVKNamePointers(mInstance->validationLayerNames());

    // Only the features in use are requested, in fresh structures, rather than passing back
    // everything the driver reported in the members.
    const VkPhysicalDeviceFeatures features {.samplerAnisotropy = VK_TRUE};
    VkPhysicalDeviceVulkan12Features vulkan12 {
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES,
        .timelineSemaphore = VK_TRUE,
    };
    VkPhysicalDeviceDynamicRenderingFeatures dynamicRendering {
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES, .dynamicRendering = VK_TRUE};
    VkPhysicalDeviceFaultFeaturesEXT fault {.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FAULT_FEATURES_EXT,
                                            .deviceFault = VK_TRUE};

    VkDeviceCreateInfo info {
        .sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
        .queueCreateInfoCount = KXVKCount(queues),
        .pQueueCreateInfos = queues.data(),
        .enabledLayerCount = KXVKCount(layers),
        .ppEnabledLayerNames = layers.data(),
        .enabledExtensionCount = KXVKCount(extensions),
        .ppEnabledExtensionNames = extensions.data(),
        .pEnabledFeatures = &features,
    };
    chain(info, vulkan12);
    // These two structures may be chained only if configureExtensions() enabled their extensions,
    // which is what the flags record.
    if (mSupportsDynamicRendering)
        chain(info, dynamicRendering);
    if (mDeviceFaultEnabled)
        chain(info, fault);

    VkDevice device = VK_NULL_HANDLE;
    KX_VK_TRY(this, vkCreateDevice(mPhysicalDevice, &info, nullptr, &device));
    // Set only on success, because the destructor and makeLogicalDevice() take a non-null handle
    // to mean that a device exists.
    mDevice = device;

    // One queue is created per family, so its index is 0. When presenting uses the graphics
    // family, both handles name the same queue.
    if (mFamilyIndices.graphics)
        vkGetDeviceQueue(mDevice, *mFamilyIndices.graphics, 0, &mNativeGraphicsQueue);
    // With no separate compute family the compute handle is not fetched, and
    // initializeComputeQueue() starts no queue for it.
    if (supportsDedicatedComputeQueue())
        vkGetDeviceQueue(mDevice, *mFamilyIndices.compute, 0, &mNativeComputeQueue);
    if (mFamilyIndices.present)
        vkGetDeviceQueue(mDevice, *mFamilyIndices.present, 0, &mNativePresentQueue);
    return kKXNoError;
}

int KXVKDevice::initializeMemoryAllocator()
{
    // The allocator loads the other Vulkan functions it needs through these two entry points.
    const VmaAllocatorCreateInfo info {
        .flags = 0,
        .physicalDevice = mPhysicalDevice,
        .device = mDevice,
        .instance = mInstance->nativeInstance(),
        .vulkanApiVersion = VK_API_VERSION_1_1,
        .functions = {vkGetInstanceProcAddr, vkGetDeviceProcAddr},
    };
    KX_VK_TRY(this, vmaCreateAllocator(&info, &mAllocator));
    return kKXNoError;
}

int KXVKDevice::initializeGraphicsQueue()
{
    return startQueue(KXGPUQueueRole::Graphics, mGraphicsQueue);
}

int KXVKDevice::initializeComputeQueue()
{
    return supportsDedicatedComputeQueue() ? startQueue(KXGPUQueueRole::Compute, mComputeQueue) : kKXNoError;
}

int KXVKDevice::startQueue(KXGPUQueueRole role, std::unique_ptr<KXGPUQueue>& queue)
{
    queue = std::make_unique<KXGPUQueue>(QStringLiteral("KXVKQueue"));
    KX_TRY(queue->startup(this, role));
    return kKXNoError;
}

// Fills the ring up to kBinarySemaphoreCount. An error ends the loop and keeps those already made.
int KXVKDevice::initializeBinarySemaphores()
{
    while (mBinarySemaphores.size() < kBinarySemaphoreCount) {
        auto semaphore = std::make_shared<KXVKSemaphore>();
        KX_TRY(semaphore->initializeBinary(this));
        mBinarySemaphores.push_back(std::move(semaphore));
    }
    return kKXNoError;
}

// Hands out the semaphores in rotation. With 100 of them, a counter going from 99 to 100 gives
// index 0, and the same semaphore returns after 100 calls, so its earlier use must be over by
// then. Gives null before any exist.
KXVKSemaphore* KXVKDevice::nextBinarySemaphore()
{
    if (mBinarySemaphores.empty())
        return nullptr;
    return mBinarySemaphores[++mBinarySemaphoreCounter % mBinarySemaphores.size()].get();
}

// Saves the pipeline cache even if stopping the queues failed, and reports the queue error first.
// The logical device stays open until the destructor, whose own call to stopQueues() then finds no
// queues left and only waits for the device.
int KXVKDevice::shutdown()
{
    const int queueStatus = stopQueues();
    const int saveStatus = mPipelineCache ? KX_LOGGED(mPipelineCache->saveCacheFile()) : kKXNoError;
    return queueStatus != kKXNoError ? queueStatus : saveStatus;
}

int KXVKDevice::stopQueues()
{
    // Both queues are shut down whatever the first one returns; the compute error takes precedence
    // in the result.
    const int computeStatus = mComputeQueue ? KX_LOGGED(mComputeQueue->shutdown()) : kKXNoError;
    const int graphicsStatus = mGraphicsQueue ? KX_LOGGED(mGraphicsQueue->shutdown()) : kKXNoError;

    // Each queue's jobs may wait on the other's semaphore, so neither goes before the device is idle.
    if (mDevice) {
        // Waiting for the device counts as use of all its queues, so no other thread may submit
        // meanwhile.
        const auto lock = lockQueues();
        vkDeviceWaitIdle(mDevice);
    }
    mComputeQueue.reset();
    mGraphicsQueue.reset();
    return computeStatus != kKXNoError ? computeStatus : graphicsStatus;
}

bool KXVKDevice::enableValidation() const
{
    return mInstance && mInstance->enableValidationLayers();
}

void KXVKDevice::name(char* buffer, size_t size) const
{
    std::strncpy(buffer, mProperties.deviceName, size);
    // strncpy() adds no terminator when the name fills the buffer, so the last byte is set by
    // hand. `size` must be at least 1.
    buffer[size - 1] = '\0';
}

std::string KXVKDevice::driverVersionStr() const
{
    return createDriverVersionText(vendorID(), mProperties.driverVersion);
}

std::string KXVKDevice::createDriverVersionText(uint32_t vendor, uint32_t version)
{
    if (version == 0)
        return "Unknown";
    if (vendor == kVendorIDNvidia)
        return KXUtilsFormat("%u.%u.%u.%u", version >> 22, version >> 14 & 0xFF, version >> 6 & 0xFF, version & 0x3F);
    if (vendor == kVendorIDIntel)
        return KXUtilsFormat("%u.%u", version >> 14, version & 0x3FFF);
    return KXUtilsFormat("%u.%u.%u", VK_VERSION_MAJOR(version), VK_VERSION_MINOR(version), VK_VERSION_PATCH(version));
}

KXGPUDeviceGraphicsHardwareVersion KXVKDevice::graphicsHardwareVersion() const
{
    const uint32_t version = mProperties.apiVersion;
    return {VK_VERSION_MAJOR(version), VK_VERSION_MINOR(version), VK_VERSION_PATCH(version)};
}

bool KXVKDevice::matchesAdapterLuid(uint32_t lowPart, int32_t highPart) const
{
    // Lays the two halves out as the 8 bytes that Vulkan reports, low part first. The comparison
    // is made only if the device has a LUID, since the bytes mean nothing otherwise.
    const uint32_t luid[] = {lowPart, uint32_t(highPart)};
    static_assert(sizeof(luid) == VK_LUID_SIZE);
    return hasAdapterLUID() && std::memcmp(mIdProperties.deviceLUID, luid, VK_LUID_SIZE) == 0;
}

bool KXVKDevice::supportsDedicatedComputeQueue() const
{
    // Both indices must be present: two empty ones would compare equal, and one empty one would
    // pass for a different family.
    return mFamilyIndices.graphics && mFamilyIndices.compute && mFamilyIndices.graphics != mFamilyIndices.compute;
}

uint32_t KXVKDevice::nativeQueueFamilyIndex(KXGPUQueueRole role) const
{
    const auto& family = role == KXGPUQueueRole::Compute ? mFamilyIndices.compute : mFamilyIndices.graphics;
    // If compute shares the graphics family, both roles give the same index. A family that was not
    // found gives VK_QUEUE_FAMILY_IGNORED, which is not a usable index.
    return family.value_or(VK_QUEUE_FAMILY_IGNORED);
}

KXGPUPipelineCache* KXVKDevice::pipelineCache()
{
    return mPipelineCache.get();
}

VkPipelineCache KXVKDevice::nativePipelineCache() const
{
    // Null until makeLogicalDevice() has built the cache. Vulkan accepts a null cache when
    // creating pipelines and then works without one.
    return mPipelineCache ? mPipelineCache->nativePipelineCache() : VK_NULL_HANDLE;
}

KXGPUMemoryMgr* KXVKDevice::memoryMgr()
{
    return mMemoryMgr.get();
}
