/*
 * Creates contexts, images, buffers, pipelines and semaphores for the device, and destroys raw
 * Vulkan handles. The public buffer factories describe their needs in a BufferKind, which
 * createBufferOfKind passes to createBuffer for allocation and then, if it has a memory class,
 * registers with mMemoryMgr. Image creation depends on mTextureSupport, so
 * initializeTextureSupportCache has to run before createImage; an empty table rejects every
 * format. The destroy methods share one template that also clears the caller's handle.
 */
#include "Common/KXCoreImage/Vulkan/KXVKBufferInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKContext.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Common/KXCoreImage/Vulkan/KXVKImage.h"
#include "Common/KXCoreImage/Vulkan/KXVKImageInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKMemoryMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKPipeline.h"
#include "Common/KXCoreImage/Vulkan/KXVKSemaphore.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

namespace {

// These usage sets serve both the support query and createImage. They must stay the same in both
// places, or a cached answer would describe a different image from the one created.
constexpr VkImageUsageFlags kSampledUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT
                                          | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
constexpr VkImageUsageFlags kStorageUsage = kSampledUsage | VK_IMAGE_USAGE_STORAGE_BIT;

// Coherent memory lets CPU writes reach the device without explicit flushes.
constexpr VkMemoryPropertyFlags kHostMemory
    = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkBufferUsageFlags kCopySource = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
constexpr VkBufferUsageFlags kCopyTarget = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
constexpr const char* kStagingName = "KXVKDevice::createStagingBuffer";

// For host memory, createBuffer passes the result on as required flags, so asking for caching
// limits the choice to cached types instead of merely preferring them.
VkMemoryPropertyFlags withCaching(VkMemoryPropertyFlags memory, bool cached)
{
    return cached ? memory | VK_MEMORY_PROPERTY_HOST_CACHED_BIT : memory;
}

// The caller's handle is nulled before the destroy call, so a second call with the same variable
// does nothing. Copies of the handle held elsewhere are not cleared, and the GPU must have
// finished with the object.
template <class Handle>
void destroyHandle(VkDevice device, Handle& handle, void (*destroy)(VkDevice, Handle, const VkAllocationCallbacks*))
{
    if (handle)
        destroy(device, std::exchange(handle, VK_NULL_HANDLE), nullptr);
}

} // namespace

/// How one of the buffer factories makes its buffers. Those with a memory class are counted by the memory manager.
struct KXVKDevice::BufferKind {
    KXGPUBufferUsage usage;
    VkBufferUsageFlags usageFlags;
    VkMemoryPropertyFlags memory = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    std::optional<KXGPUMemoryClass> memoryClass;
    const char* name = kStagingName;
};

// The output is cleared first and set only after initialize succeeds, so a failing call leaves it
// null instead of exposing a half-built context.
int KXVKDevice::createContext(std::shared_ptr<KXGPUContext>& context)
{
    context.reset();
    auto created = std::make_shared<KXVKContext>();
    KX_TRY(created->initialize(this));
    context = std::move(created);
    return kKXNoError;
}

int KXVKDevice::makeMainThreadContext(std::shared_ptr<KXGPUContext>& context)
{
    return keptContext(mMainThreadContext, context);
}

int KXVKDevice::makeInpaintContext(std::shared_ptr<KXGPUContext>& context)
{
    return keptContext(mInpaintContext, context);
}

// Creates the context on first request and then hands out the same one. The lock stays held during
// creation, so two threads asking at once cannot build two. After a failure kept is still null, so
// the next call tries again, and the caller's context is left unchanged.
int KXVKDevice::keptContext(std::shared_ptr<KXGPUContext>& kept, std::shared_ptr<KXGPUContext>& context)
{
    const std::lock_guard lock(mKeptContextMutex);
    if (!kept)
        KX_TRY(createContext(kept));
    context = kept;
    return kKXNoError;
}

int KXVKDevice::createTimelineSemaphore(std::shared_ptr<KXGPUSemaphore>& semaphore)
{
    semaphore.reset();
    auto created = std::make_shared<KXVKSemaphore>();
    KX_TRY(created->initializeTimeline(this));
    semaphore = std::move(created);
    return kKXNoError;
}

std::unique_ptr<KXGPUPipeline> KXVKDevice::createPipelineInstance()
{
    return std::make_unique<KXVKPipeline>(this);
}

std::shared_ptr<KXGPUImage> KXVKDevice::createImageInstance()
{
    return std::make_shared<KXVKImage>(this);
}

int KXVKDevice::initializeTextureSupportCache()
{
    // A failed query is recorded as "not supported" and does not count as an error, so one
    // rejected combination does not stop the remaining queries.
    const auto query = [this](VkFormat format, VkImageType type, VkImageUsageFlags usage) {
        TextureSupport support;
        const VkResult result = vkGetPhysicalDeviceImageFormatProperties(
            mPhysicalDevice, format, type, VK_IMAGE_TILING_OPTIMAL, usage, 0, &support.limits);
        support.supported = result == VK_SUCCESS;
        return support;
    };

    // The numeric value of Unknown sets the table length, so only formats numbered below it get an
    // entry. Assigning also discards answers from an earlier call.
    mTextureSupport.assign(size_t(KXGPUFormat::Unknown), {});
    for (size_t index = 0; index < mTextureSupport.size(); ++index) {
        const VkFormat format = GPUFormatToVkFormat(KXGPUFormat(index));
        // Formats without a Vulkan counterpart skip the queries and keep their value-initialized
        // entries.
        for (uint32_t typeIndex = 0; format != VK_FORMAT_UNDEFINED && typeIndex < kImageTypeCount; ++typeIndex) {
            const VkImageType type = textureSupportImageTypeForIndex(typeIndex);
            mTextureSupport[index][typeIndex]
                = {query(format, type, kSampledUsage), query(format, type, kStorageUsage)};
        }
    }
    return kKXNoError;
}

bool KXVKDevice::supportsTexture(const KXGPUImageInfoParams& params) const
{
    const auto format = size_t(params.validTextureFormat());
    // Rejects Unknown, whose value equals the filled table's size, and rejects every format while
    // the table is still empty.
    if (format >= mTextureSupport.size())
        return false;

    const TextureSupportEntry& entry = mTextureSupport[format][textureSupportImageTypeIndex(params.size())];
    const auto& [supported, limits] = params.storageBinding() ? entry.storage : entry.sampled;
    // Width and depth can be 0 after normalizing, when the input was negative or the width was
    // zero, so both are tested. Height is raised to at least 1 and needs no such test.
    const VkExtent3D extent = normalizedTextureExtent(params.size());
    return supported && extent.width > 0 && extent.depth > 0 && extent.width <= limits.maxExtent.width
        && extent.height <= limits.maxExtent.height && extent.depth <= limits.maxExtent.depth
        && params.mipLevels() <= limits.maxMipLevels && limits.maxArrayLayers > 0;
}

int KXVKDevice::createImage(const KXGPUImageInfoParams& params, KXGPUImageInfo*& info)
{
    info = nullptr;
    // Checking first means the description below is built only from a format, type and usage the
    // driver has already accepted, within its size and mip limits.
    KX_REQUIRE(supportsTexture(params), kKXErrUnsupported);

    const VkImageCreateInfo description {
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .imageType = imageType(params.size()),
        .format = GPUFormatToVkFormat(params.validTextureFormat()),
        .extent = normalizedTextureExtent(params.size()),
        .mipLevels = params.mipLevels(),
        .arrayLayers = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        .usage = params.storageBinding() ? kStorageUsage : kSampledUsage,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
    };
    auto created = KXMakeShared<KXVKImageInfo>();
    created->describe(params);
    KX_VK_TRY(this, created->allocate(mAllocator, description));
    // Set only after allocation succeeds, so info stays null on failure. The caller takes over the
    // detached pointer.
    info = created.detach();
    return kKXNoError;
}

// The limit is not stored here, so a call made before mAllocator exists has no later effect.
void KXVKDevice::setAllocationLimit(uint64_t bytes)
{
    if (mAllocator)
        vmaSetAllocationLimit(mAllocator, bytes);
}

// The output is assigned before allocation, so after a failure it may hold a buffer object without
// storage. createBufferOfKind keeps that from its callers by passing a local variable.
int KXVKDevice::createBuffer(uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags memory, const void* data,
                             const std::string& name, std::shared_ptr<KXVKBufferInfo>& buffer)
{
    buffer = std::make_shared<KXVKBufferInfo>();
    buffer->setName(name);
    const VkBufferCreateInfo description {
        .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
        .size = size,
        .usage = usage,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
    };
    VmaAllocationCreateInfo request;
    // Both host bits must be present for this branch. Random access covers CPU reads as well as
    // writes, which download buffers need.
    if ((memory & kHostMemory) == kHostMemory) {
        request.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
        request.requiredFlags = memory;
    }

    KX_VK_TRY(this, buffer->allocate(nativeDevice(), mAllocator, description, request));
    // A non-null data pointer must provide at least size bytes. With null, nothing is written and
    // the contents are undefined.
    if (data)
        KX_TRY(buffer->writeData(data, size));
    return kKXNoError;
}

int KXVKDevice::createStagingBuffer(uint64_t size, VkBufferUsageFlags usage, bool cached, const void* data,
                                    std::shared_ptr<KXVKBufferInfo>& buffer)
{
    KX_TRY(createBuffer(size, usage, withCaching(kHostMemory, cached), data, kStagingName, buffer));
    // The class is set before registration, so the manager receives a buffer that already carries
    // it. A buffer whose allocation or first write failed never gets this far.
    buffer->setMemoryClass(KXGPUMemoryClass::Upload);
    mMemoryMgr->registerBuffer(buffer.get());
    return kKXNoError;
}

int KXVKDevice::createBufferOfKind(const BufferKind& kind, uint64_t size, bool cached,
                                   std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    buffer.reset();
    std::shared_ptr<KXVKBufferInfo> created;
    KX_TRY(createBuffer(size, kind.usageFlags, withCaching(kind.memory, cached), nullptr, kind.name, created));
    created->setUsage(kind.usage);
    // Without a memory class the buffer is still returned, but the manager is not told about it.
    if (kind.memoryClass) {
        created->setMemoryClass(*kind.memoryClass);
        mMemoryMgr->registerBuffer(created.get());
    }
    // Publishing last means the caller sees either a finished buffer or the null set at the start.
    buffer = std::move(created);
    return kKXNoError;
}

int KXVKDevice::createUploadBuffer(uint64_t size, bool cached, std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    // The CPU fills this buffer and the GPU copies out of it, hence the copy-source usage with
    // host memory.
    const BufferKind kind {KXGPUBufferUsage::Upload, kCopySource, kHostMemory, KXGPUMemoryClass::Upload};
    return createBufferOfKind(kind, size, cached, buffer);
}

int KXVKDevice::createDownloadBuffer(uint64_t size, bool cached, std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    // Data flows the other way here: the GPU copies in and the CPU reads, so passing cached as
    // true can make those reads faster.
    const BufferKind kind {KXGPUBufferUsage::Download, kCopyTarget, kHostMemory, KXGPUMemoryClass::Readback,
                           "KXVKDevice::createDownloadBuffer"};
    return createBufferOfKind(kind, size, cached, buffer);
}

int KXVKDevice::createDeviceBufferVertex(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    // Designated initializers skip the memory field, which keeps its device-local default. The
    // copy-target usage is needed because no data is written at creation.
    const BufferKind kind {.usage = KXGPUBufferUsage::Vertex,
                           .usageFlags = kCopyTarget | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                           .memoryClass = KXGPUMemoryClass::DeviceLocal};
    return createBufferOfKind(kind, size, false, buffer);
}

int KXVKDevice::createDeviceBufferIndex(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    const BufferKind kind {KXGPUBufferUsage::Index, kCopyTarget | VK_BUFFER_USAGE_INDEX_BUFFER_BIT};
    return createBufferOfKind(kind, size, false, buffer);
}

int KXVKDevice::createDeviceBufferUniform(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    // Copy-target usage lets a transfer command fill the buffer later, as this factory takes no
    // initial data.
    const BufferKind kind {KXGPUBufferUsage::Uniform, kCopyTarget | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT};
    return createBufferOfKind(kind, size, false, buffer);
}

VkFormat KXVKDevice::GPUFormatToVkFormat(KXGPUFormat format)
{
    return VkFormat(KXGPUFormatToVkFormat(format));
}

KXGPUFormat KXVKDevice::VkFormatToGPUFormat(VkFormat format)
{
    return KXGPUFormatFromVkFormat(format);
}

VkFormat KXVKDevice::imageFormat(int bitsPerChannel, int channelCount)
{
    constexpr VkFormat kBytes[]
        = {VK_FORMAT_R8_UINT, VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8B8_UINT, VK_FORMAT_R8G8B8A8_UINT};
    constexpr VkFormat kWords[]
        = {VK_FORMAT_R16_UINT, VK_FORMAT_R16G16_UINT, VK_FORMAT_R16G16B16_UINT, VK_FORMAT_R16G16B16A16_UINT};
    // This check guards the array index below. A valid request such as 16 bits and 3 channels
    // picks kWords[2], VK_FORMAT_R16G16B16_UINT.
    if (channelCount < 1 || channelCount > 4 || (bitsPerChannel != 8 && bitsPerChannel != 16))
        return VK_FORMAT_UNDEFINED;
    return (bitsPerChannel == 8 ? kBytes : kWords)[channelCount - 1];
}

VkImageType KXVKDevice::imageType(const _KXVec3& extent)
{
    // Goes through the same index as supportsTexture, so an image is created with the type its
    // support was checked for.
    return textureSupportImageTypeForIndex(textureSupportImageTypeIndex(extent));
}

VkImageViewType KXVKDevice::imageViewType(const _KXVec3& extent)
{
    if (extent.z != 0)
        return VK_IMAGE_VIEW_TYPE_3D;
    return extent.y != 0 ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_1D;
}

// Turns unused dimensions into 1, as Vulkan requires: (512, 0, 0) becomes 512x1x1. A negative
// depth becomes 0 instead, which supportsTexture then rejects.
VkExtent3D KXVKDevice::normalizedTextureExtent(const _KXVec3& extent)
{
    const int depth = extent.z == 0 ? 1 : std::max(extent.z, 0);
    return {uint32_t(std::max(extent.x, 0)), uint32_t(std::max(extent.y, 1)), uint32_t(depth)};
}

// Relies on the Vulkan values 0, 1 and 2 for 1D, 2D and 3D, which double as table indices. A depth
// of 1 still counts as 2D, so (64, 64, 1) gives 1.
uint32_t KXVKDevice::textureSupportImageTypeIndex(const _KXVec3& extent)
{
    if (extent.z > 1)
        return VK_IMAGE_TYPE_3D;
    return extent.y != 0 ? VK_IMAGE_TYPE_2D : VK_IMAGE_TYPE_1D;
}

VkImageType KXVKDevice::textureSupportImageTypeForIndex(uint32_t index)
{
    // An index outside the table falls back to 2D instead of casting to an invalid enum value.
    return index < kImageTypeCount ? VkImageType(index) : VK_IMAGE_TYPE_2D;
}

uint32_t KXVKDevice::findMemoryType(uint32_t typeBits, VkMemoryPropertyFlags flags) const
{
    for (uint32_t type = 0; type < mMemoryProperties.memoryTypeCount; ++type) {
        // Bit n of typeBits says whether type n is allowed. With typeBits 6, type 0 is skipped,
        // and type 2 is returned if type 1 lacks a wanted flag. The first match wins.
        if ((typeBits >> type & 1) && (mMemoryProperties.memoryTypes[type].propertyFlags & flags) == flags)
            return type;
    }
    // Signals that nothing matched. Callers must test for it before using the result as a type
    // index.
    return UINT32_MAX;
}

// Asks whether an image shared through an opaque file descriptor must have a memory allocation of
// its own.
bool KXVKDevice::requiresDedicatedMemoryFeature(VkFormat format, const _KXVec3& extent, VkImageTiling tiling,
                                                VkImageUsageFlags usage) const
{
    const VkPhysicalDeviceExternalImageFormatInfo sharing {
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO,
        .handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT,
    };
    const VkPhysicalDeviceImageFormatInfo2 question {
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2, &sharing, format, imageType(extent), tiling, usage};
    // The external properties are chained into the answer, so the driver fills both structures in
    // one call.
    VkExternalImageFormatProperties external {VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES};
    VkImageFormatProperties2 answer {VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2, &external};
    // A failed query is logged and also gives false, so callers cannot tell it from "not
    // required".
    if (KX_LOGGED(vkGetPhysicalDeviceImageFormatProperties2(mPhysicalDevice, &question, &answer)) != VK_SUCCESS)
        return false;
    return external.externalMemoryProperties.externalMemoryFeatures & VK_EXTERNAL_MEMORY_FEATURE_DEDICATED_ONLY_BIT;
}

void KXVKDevice::destoryImageView(VkImageView& view)
{
    destroyHandle(mDevice, view, vkDestroyImageView);
}

// Only the buffer handle goes away; memory bound to it has to be released separately.
void KXVKDevice::destroyBuffer(VkBuffer& buffer)
{
    destroyHandle(mDevice, buffer, vkDestroyBuffer);
}

// Destroying a pool also frees its command buffers, so none of them may still be executing.
void KXVKDevice::destroyCommandPool(VkCommandPool& pool)
{
    destroyHandle(mDevice, pool, vkDestroyCommandPool);
}

// Descriptor sets allocated from the pool are freed with it and must not be used afterwards.
void KXVKDevice::destroyDescriptorPool(VkDescriptorPool& pool)
{
    destroyHandle(mDevice, pool, vkDestroyDescriptorPool);
}

void KXVKDevice::destroyDescriptorSetLayout(VkDescriptorSetLayout& layout)
{
    destroyHandle(mDevice, layout, vkDestroyDescriptorSetLayout);
}

void KXVKDevice::destroyEvent(VkEvent& event)
{
    destroyHandle(mDevice, event, vkDestroyEvent);
}

void KXVKDevice::destroyFence(VkFence& fence)
{
    destroyHandle(mDevice, fence, vkDestroyFence);
}

void KXVKDevice::destroyFrameBuffer(VkFramebuffer& frameBuffer)
{
    destroyHandle(mDevice, frameBuffer, vkDestroyFramebuffer);
}

// As with buffers, the memory behind the image is not released here.
void KXVKDevice::destroyImage(VkImage& image)
{
    destroyHandle(mDevice, image, vkDestroyImage);
}

void KXVKDevice::destroyPipeline(VkPipeline& pipeline)
{
    destroyHandle(mDevice, pipeline, vkDestroyPipeline);
}

// Pipelines already built with the cache stay valid.
void KXVKDevice::destroyPipelineCache(VkPipelineCache& cache)
{
    destroyHandle(mDevice, cache, vkDestroyPipelineCache);
}

void KXVKDevice::destroyPipelineLayout(VkPipelineLayout& layout)
{
    destroyHandle(mDevice, layout, vkDestroyPipelineLayout);
}

void KXVKDevice::destroyRenderPass(VkRenderPass& pass)
{
    destroyHandle(mDevice, pass, vkDestroyRenderPass);
}

void KXVKDevice::destroySampler(VkSampler& sampler)
{
    destroyHandle(mDevice, sampler, vkDestroySampler);
}

void KXVKDevice::destroySemaphore(VkSemaphore& semaphore)
{
    destroyHandle(mDevice, semaphore, vkDestroySemaphore);
}

// A module is needed only while pipelines are being created from it, so it can go before they do.
void KXVKDevice::destroyShaderModule(VkShaderModule& module)
{
    destroyHandle(mDevice, module, vkDestroyShaderModule);
}

// vkFreeMemory has the same signature as the destroy functions, so it fits the template. Buffers
// and images bound to this memory must no longer be in use.
void KXVKDevice::freeMemory(VkDeviceMemory& memory)
{
    destroyHandle(mDevice, memory, vkFreeMemory);
}
