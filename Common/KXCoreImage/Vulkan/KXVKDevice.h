#pragma once

#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"
#include "Platform/GPUMemory/KXGPUAllocator.h"

#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class KXVKBufferInfo;
class KXVKInstance;
class KXVKMemoryMgr;
class KXVKPipelineCache;
class KXVKSamplerMgr;
class KXVKSemaphore;

/// One Vulkan adapter with its logical device, its queues and the managers that all contexts share.
///
/// The instance creates it, calls `initialize` and `makeLogicalDevice`, and ends with `shutdown`, all on one thread.
/// In between, any thread may use it. Nothing that it made may outlive it.
class KXVKDevice final : public KXGPUDevice {
public:
    struct QueueFamilyIndices {
        std::optional<uint32_t> graphics;
        std::optional<uint32_t> present;
        std::optional<uint32_t> compute;
    };

    struct SwapChainSupportDetails {
        VkSurfaceCapabilitiesKHR capabilities {};
        std::vector<VkSurfaceFormatKHR> formats;
        std::vector<VkPresentModeKHR> presentModes;
    };

    KXVKDevice();
    ~KXVKDevice() override;

    // Selection and creation: KXVKDevice.cpp

    /// Examines and rates the adapter. One that is unsuitable is no failure, and scores 0. `surface` may be null.
    int initialize(KXVKInstance* instance, VkPhysicalDevice physicalDevice, VkSurfaceKHR surface);
    int makeLogicalDevice(VkSurfaceKHR surface);

    /// Lets pending work finish, stops the queues and saves the pipeline cache. Returns the first failure.
    int shutdown();

    void setInstance(KXVKInstance* instance) { mInstance = instance; }
    bool enableValidation() const;
    int score() const { return mScore; }
    void setScore(int score) { mScore = score; }

    KXGPUDeviceType engineType() const override { return KXGPUDeviceType::Vulkan; }
    std::string name() const override { return properties().deviceName; }
    /// Copies as much of the name as fits, always with a closing zero.
    void name(char* buffer, size_t size) const;
    std::string driverVersionStr() const override;
    std::string vendorDriverVersionStr() const override { return driverVersionStr(); }
    /// A driver's version in its vendor's notation.
    static std::string createDriverVersionText(uint32_t vendor, uint32_t version);
    uint32_t vendorId() const override { return vendorID(); }
    uint32_t vendorID() const { return properties().vendorID; }
    uint32_t deviceId() const override { return deviceID(); }
    uint32_t deviceID() const { return properties().deviceID; }
    bool isVendorIDAmd() const { return vendorID() == kVendorIDAmd; }
    VkPhysicalDeviceType flags() const { return properties().deviceType; }
    bool isDiscrete() const override { return flags() == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU; }
    bool isIntegrated() const { return flags() == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU; }
    KXGPUDeviceGraphicsHardwareVersion graphicsHardwareVersion() const override;
    bool hasAdapterLUID() const { return mIdProperties.deviceLUIDValid == VK_TRUE; }
    bool matchesAdapterLuid(uint32_t lowPart, int32_t highPart) const;

    uint32_t maxTextureSize() const override { return properties().limits.maxImageDimension2D; }
    uint64_t maxStorageBufferRange() const override { return properties().limits.maxStorageBufferRange; }
    float maxSamplerAnisotropy() const { return properties().limits.maxSamplerAnisotropy; }
    uint64_t minUniformBufferOffsetAlignment() const { return properties().limits.minUniformBufferOffsetAlignment; }
    uint32_t memoryHeapCount() const { return mMemoryProperties.memoryHeapCount; }
    bool hasSeparateHeaps() const { return memoryHeapCount() > 1; }
    bool supportsDynamicRendering() const { return mSupportsDynamicRendering; }
    bool supportsDedicatedComputeQueue() const;

    VkPhysicalDevice physicalDevice() const { return mPhysicalDevice; }
    VkDevice nativeDevice() const { return mDevice; }
    VkQueue nativeGraphicsQueue() const { return mNativeGraphicsQueue; }
    /// A second graphics queue is never made.
    VkQueue nativeGraphicsQueue2() const { return VK_NULL_HANDLE; }
    /// Null without a dedicated compute family.
    VkQueue nativeComputeQueue() const { return mNativeComputeQueue; }
    VkQueue nativePresentQueue() const { return mNativePresentQueue; }
    /// `VK_QUEUE_FAMILY_IGNORED` before the logical device is made.
    uint32_t nativeQueueFamilyIndex(KXGPUQueueRole role) const;
    VmaAllocator allocator() const { return mAllocator; }

    KXVKSamplerMgr* samplerMgr() const { return mSamplerMgr.get(); }
    KXGPUPipelineCache* pipelineCache() override;
    VkPipelineCache nativePipelineCache() const;
    KXGPUMemoryMgr* memoryMgr() override;
    KXGPUTransferMgr* transferMgr() override { return mTransferMgr.get(); }
    KXGPUQueue* graphicsQueue() override { return mGraphicsQueue.get(); }
    KXGPUQueue* computeQueue() override { return mComputeQueue ? mComputeQueue.get() : graphicsQueue(); }

    /// The next of a ring of a hundred binary semaphores.
    KXVKSemaphore* nextBinarySemaphore();

    QueueFamilyIndices findQueueFamilies(VkSurfaceKHR surface) const;
    SwapChainSupportDetails querySwapChainSupport(VkSurfaceKHR surface) const;
    /// The surface's own extent or, where it leaves that open, the one nearest to 500 x 500.
    static VkExtent2D chooseSwapExtent(const VkSurfaceCapabilitiesKHR& capabilities);

    // Metal and OpenGL interoperation and frame capture, none of which this platform has.
    void* metalDevice() const { return nullptr; }
    bool checkOpenGLInterop() const { return false; }
    void startCapture() {}
    void stopCapture() {}
    uint64_t cacheMetalRecommendedWorkingSetBytes() const { return 0; }

    // Resources: KXVKDevice_Resources.cpp

    int createContext(std::shared_ptr<KXGPUContext>& context) override;
    int makeMainThreadContext(std::shared_ptr<KXGPUContext>& context) override;
    int makeInpaintContext(std::shared_ptr<KXGPUContext>& context) override;
    int createTimelineSemaphore(std::shared_ptr<KXGPUSemaphore>& semaphore) override;

    std::unique_ptr<KXGPUPipeline> createPipelineInstance() override;
    std::shared_ptr<KXGPUImage> createImageInstance() override;

    bool supportsTexture(const KXGPUImageInfoParams& params) const override;
    int createImage(const KXGPUImageInfoParams& params, KXGPUImageInfo*& info) override;

    /// Makes allocations fail as out of device memory once their total would pass `bytes`; `VK_WHOLE_SIZE` lifts it.
    void setAllocationLimit(uint64_t bytes);

    /// `data`, unless null, holds `size` bytes to start the buffer with.
    int createBuffer(uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags memory, const void* data,
                     const std::string& name, std::shared_ptr<KXVKBufferInfo>& buffer);
    int createStagingBuffer(uint64_t size, VkBufferUsageFlags usage, bool cached, const void* data,
                            std::shared_ptr<KXVKBufferInfo>& buffer);
    int createUploadBuffer(uint64_t size, bool cached, std::shared_ptr<KXGPUBufferInfo>& buffer) override;
    int createDownloadBuffer(uint64_t size, bool cached, std::shared_ptr<KXGPUBufferInfo>& buffer) override;
    int createDeviceBufferVertex(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer) override;
    int createDeviceBufferIndex(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer) override;
    int createDeviceBufferUniform(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer) override;

    static VkFormat GPUFormatToVkFormat(KXGPUFormat format);
    static KXGPUFormat VkFormatToGPUFormat(VkFormat format);
    /// The unsigned integer format of 8 or 16 bits and 1 to 4 channels.
    static VkFormat imageFormat(int bitsPerChannel, int channelCount);
    static VkImageType imageType(const _KXVec3& extent);
    static VkImageViewType imageViewType(const _KXVec3& extent);
    /// The extent as Vulkan takes it: an unused dimension counts as 1, and a negative width or depth as 0.
    static VkExtent3D normalizedTextureExtent(const _KXVec3& extent);
    static uint32_t textureSupportImageTypeIndex(const _KXVec3& extent);
    static VkImageType textureSupportImageTypeForIndex(uint32_t index);

    /// The first memory type among `typeBits` that has all the flags; `UINT32_MAX` if none has.
    uint32_t findMemoryType(uint32_t typeBits, VkMemoryPropertyFlags flags) const;

    /// Whether such an image needs a memory object of its own in order to be shared with another program.
    bool requiresDedicatedMemoryFeature(VkFormat format, const _KXVec3& extent, VkImageTiling tiling,
                                        VkImageUsageFlags usage) const;

    // Each destroys the object unless the handle is null, and clears the handle.
    void destoryImageView(VkImageView& view);
    void destroyBuffer(VkBuffer& buffer);
    void destroyCommandPool(VkCommandPool& pool);
    void destroyDescriptorPool(VkDescriptorPool& pool);
    void destroyDescriptorSetLayout(VkDescriptorSetLayout& layout);
    void destroyEvent(VkEvent& event);
    void destroyFence(VkFence& fence);
    void destroyFrameBuffer(VkFramebuffer& frameBuffer);
    void destroyImage(VkImage& image);
    void destroyPipeline(VkPipeline& pipeline);
    void destroyPipelineCache(VkPipelineCache& cache);
    void destroyPipelineLayout(VkPipelineLayout& layout);
    void destroyRenderPass(VkRenderPass& pass);
    void destroySampler(VkSampler& sampler);
    void destroySemaphore(VkSemaphore& semaphore);
    void destroyShaderModule(VkShaderModule& module);
    void freeMemory(VkDeviceMemory& memory);

    // Barriers, copies and submission: KXVKDevice_Commands.cpp

    /// Records the barrier that takes mip levels of an image, level 0 unless others are named, from one layout to
    /// another, with the stages and accesses of that change. 1006 for a change that the engine never makes. The format
    /// is not used.
    static int transitionImageLayout(VkCommandBuffer commands, VkImage image, VkFormat format, VkImageLayout oldLayout,
                                     VkImageLayout newLayout, KXGPUQueueRole role, uint32_t firstLevel = 0,
                                     uint32_t levelCount = 1);
    static int createImageBarrier(VkCommandBuffer commands, VkImage image, VkAccessFlags srcAccess,
                                  VkAccessFlags dstAccess, VkImageLayout oldLayout, VkImageLayout newLayout,
                                  VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages,
                                  const VkImageSubresourceRange& range);
    static int createBufferBarrier(VkCommandBuffer commands, VkBuffer buffer, uint64_t size, VkAccessFlags srcAccess,
                                   VkAccessFlags dstAccess, VkPipelineStageFlags srcStages,
                                   VkPipelineStageFlags dstStages);
    static int createMemoryBarrier(VkCommandBuffer commands, VkAccessFlags srcAccess, VkAccessFlags dstAccess,
                                   VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages);

    // Buffers hold tightly packed rows. Images are in the transfer layouts.
    static int copyBufferToImage(VkCommandBuffer commands, VkBuffer buffer, VkImage image, const _KXVec3& offset,
                                 const _KXVec3& extent);
    static int copyImageToBuffer(VkCommandBuffer commands, VkImage image, VkImageLayout layout, const _KXRect& rect,
                                 VkBuffer buffer);
    /// Copies an area of the rectangle's size from origin to origin.
    static int copyImageToImage(VkCommandBuffer commands, VkImage source, const _KXRect& rect, VkImage destination);
    /// Copies whole mip levels of two images whose first level has this extent.
    static int copyImageLevels(VkCommandBuffer commands, VkImage source, VkImage destination, VkExtent3D extent,
                               uint32_t levelCount);

    int recordBufferCopy(const KXGPUNativeCmdBufferHdl& handle, uint64_t size,
                         const std::shared_ptr<KXGPUBufferInfo>& source,
                         const std::shared_ptr<KXGPUBufferInfo>& destination) override;
    int recordImageDownload(const KXGPUNativeCmdBufferHdl& handle, KXGPUImage* image, _KXRect rect,
                            const std::shared_ptr<KXGPUBufferInfo>& buffer) override;

    int runJob(KXGPUQueueRole role, const std::shared_ptr<KXGPUJob>& job) override;
    int submitWork(VkQueue queue, const VkSubmitInfo* infos, uint32_t count, VkFence fence, bool wait);
    int waitForFences(const std::vector<VkFence>& fences, bool waitAll, uint64_t timeoutNanoseconds);

    /// Keeps other threads off the native queues. Held while a batch is built and submitted, and around every call
    /// in which Qt submits or presents.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> lockQueues() { return std::unique_lock(mSubmitMutex); }

    // Budgets and failures: KXVKDevice_Diagnostics.cpp

    uint64_t budgetBytes() const override;
    /// The heaps that only the GPU reaches or, on a device that has none, all its device-local heaps.
    uint64_t dedicatedVideoMemory() const override;
    uint64_t dedicatedSystemMemory() const override { return 0; }
    uint64_t sharedSystemMemory() const override;
    void dumpBudgets();
    QString createMemoryInfo() const;

    void reportGPUFailure(int code, const char* file, int line) override;
    static const char* vkResultName(int result);
    /// Logs the fault records that `getFault` reports for a lost `device`. Records come through an incomplete
    /// answer too: the driver gives that when it has more records than are asked for, or a dump that isn't.
    static void logDeviceFault(VkDevice device, PFN_vkGetDeviceFaultInfoEXT getFault);

private:
    /// What the device can do with images of one format, type and usage.
    struct TextureSupport {
        bool supported = false;
        VkImageFormatProperties limits {};
    };
    struct TextureSupportEntry {
        TextureSupport sampled;
        TextureSupport storage;
    };
    static constexpr size_t kImageTypeCount = 3;

    struct BufferKind;

    const VkPhysicalDeviceProperties& properties() const { return mProperties; }
    void readPropertiesAndFeatures();
    int configureExtensions();
    int rateDevice(VkSurfaceKHR surface) const;
    bool isDeviceSuitable(VkSurfaceKHR surface) const;
    bool canPresent(uint32_t family, VkSurfaceKHR surface) const;
    template <class Predicate>
    std::optional<uint32_t> firstQueueFamily(Predicate matches) const;
    std::optional<uint32_t> findGraphicsQueueFamily(VkSurfaceKHR surface) const;
    std::optional<uint32_t> findPresentQueueFamily(uint32_t graphics, VkSurfaceKHR surface) const;
    std::optional<uint32_t> findComputeQueueFamily(uint32_t graphics) const;
    static std::vector<VkDeviceQueueCreateInfo> configureQueueCreateInfos(const QueueFamilyIndices& families);
    int createNativeDevice();
    int initializeMemoryAllocator();
    int initializeGraphicsQueue();
    int initializeComputeQueue();
    int startQueue(KXGPUQueueRole role, std::unique_ptr<KXGPUQueue>& queue);
    int initializeBinarySemaphores();
    int stopQueues();

    int initializeTextureSupportCache();
    int keptContext(std::shared_ptr<KXGPUContext>& kept, std::shared_ptr<KXGPUContext>& context);
    int createBufferOfKind(const BufferKind& kind, uint64_t size, bool cached,
                           std::shared_ptr<KXGPUBufferInfo>& buffer);

    void cacheBudgetHeapIndices();
    bool heapHasType(uint32_t heap, VkMemoryPropertyFlags with, VkMemoryPropertyFlags without = 0) const;
    uint64_t sizeOfHeaps(const std::vector<uint32_t>& heaps) const;
    void logDeviceFaultDiagnostics() const;

    KXVKInstance* mInstance = nullptr;
    VkPhysicalDevice mPhysicalDevice = VK_NULL_HANDLE;
    VkDevice mDevice = VK_NULL_HANDLE;
    VmaAllocator mAllocator = nullptr;
    int mScore = 0;

    VkPhysicalDeviceProperties mProperties {};
    VkPhysicalDeviceIDProperties mIdProperties {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
    VkPhysicalDeviceMemoryProperties mMemoryProperties {};
    VkPhysicalDeviceFeatures mFeatures {};
    VkPhysicalDeviceVulkan12Features mVulkan12Features {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceDynamicRenderingFeatures mDynamicRenderingFeatures {
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
    VkPhysicalDeviceFaultFeaturesEXT mFaultFeatures {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FAULT_FEATURES_EXT};
    std::set<std::string> mEnabledExtensions;
    bool mSupportsDynamicRendering = false;
    bool mDeviceFaultEnabled = false;
    std::vector<std::array<TextureSupportEntry, kImageTypeCount>> mTextureSupport; ///< By format.
    std::vector<uint32_t> mDedicatedHeaps; ///< Heaps with device-local memory that the host can't map.
    std::vector<uint32_t> mSharedHeaps;    ///< The other heaps with device-local memory.

    std::vector<VkQueueFamilyProperties> mQueueFamilies;
    QueueFamilyIndices mFamilyIndices;
    std::recursive_mutex mSubmitMutex; ///< Guards the use of the three native queues.
    VkQueue mNativeGraphicsQueue = VK_NULL_HANDLE;
    VkQueue mNativePresentQueue = VK_NULL_HANDLE;
    VkQueue mNativeComputeQueue = VK_NULL_HANDLE;
    std::unique_ptr<KXGPUQueue> mGraphicsQueue;
    std::unique_ptr<KXGPUQueue> mComputeQueue;

    std::unique_ptr<KXVKPipelineCache> mPipelineCache;
    std::unique_ptr<KXVKMemoryMgr> mMemoryMgr;
    std::unique_ptr<KXVKSamplerMgr> mSamplerMgr;
    std::unique_ptr<KXGPUTransferMgr> mTransferMgr;

    std::vector<std::shared_ptr<KXVKSemaphore>> mBinarySemaphores;
    std::atomic<uint64_t> mBinarySemaphoreCounter = 0;

    std::mutex mKeptContextMutex; ///< Guards the two contexts below.
    std::shared_ptr<KXGPUContext> mMainThreadContext;
    std::shared_ptr<KXGPUContext> mInpaintContext;
};
