/*
 * Hands out device memory for images and buffers, cutting small requests from shared blocks and
 * giving large ones a block of their own. A create call makes the resource, asks what memory it
 * needs, tries the fitting memory types from best to worst, and binds the resource to the range it
 * got; a failure on the way undoes the earlier steps. Each allocation keeps an iterator to its
 * block, which is why the blocks live in a std::list, where adding or erasing one leaves the
 * iterators to others valid. Resources must be destroyed before their allocator.
 */
#include "Platform/GPUMemory/KXGPUAllocator.h"

#include "Platform/GPUMemory/KXRangeAllocator.h"
#include "Platform/System/KXSystemMemory.h"

#include <algorithm>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A shared block takes 64 MiB or an eighth of its heap, whichever is less: a heap of 256 MiB gets
// blocks of 32 MiB.
constexpr VkDeviceSize kMaxBlockSize = VkDeviceSize(64) << 20;
constexpr VkDeviceSize kMinBlocksPerHeap = 8;

/// The rest of a heap is left to the driver and to other programs.
constexpr VkDeviceSize kBudgetPercent = 80;

/// Memory with these properties behaves specially, and is used only when asked for.
constexpr VkMemoryPropertyFlags kSpecialMemory = VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT
                                               | VK_MEMORY_PROPERTY_PROTECTED_BIT
                                               | VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD;

/// Buffers and images never share a block, so the device's buffer-image granularity needs no padding.
enum class ResourceKind { Buffer, Image };

/// One memory object of the driver.
struct Block {
    VkDeviceMemory memory;
    uint32_t memoryType;
    ResourceKind kind;
    // False for a block made for a single resource, which goes back to the driver as soon as that
    // resource is freed.
    bool isShared;
    KXRangeAllocator ranges;
    // Where the mapping of the whole block starts; meaningful only while mapCount is above 0.
    void* hostAddress = nullptr;
    // Counts the map calls of all allocations in the block together, because Vulkan doesn't let a
    // memory object be mapped twice at once.
    int mapCount = 0;
};

using BlockList = std::list<Block>;

struct DeviceFunctions {
    PFN_vkAllocateMemory allocateMemory;
    PFN_vkFreeMemory freeMemory;
    PFN_vkMapMemory mapMemory;
    PFN_vkUnmapMemory unmapMemory;
    PFN_vkCreateImage createImage;
    PFN_vkDestroyImage destroyImage;
    PFN_vkGetImageMemoryRequirements imageRequirements;
    PFN_vkBindImageMemory bindImage;
    PFN_vkCreateBuffer createBuffer;
    PFN_vkDestroyBuffer destroyBuffer;
    PFN_vkGetBufferMemoryRequirements bufferRequirements;
    PFN_vkBindBufferMemory bindBuffer;

    // Stops at the first function that the device lacks and returns false, so the table may be
    // used only after a true result.
    bool load(PFN_vkGetDeviceProcAddr lookUp, VkDevice device)
    {
        // The pointer type is deduced from the member being filled, so each cast matches its
        // function.
        const auto fetch = [&]<class Function>(Function& function, const char* name) {
            function = reinterpret_cast<Function>(lookUp(device, name));
            return function != nullptr;
        };
        return fetch(allocateMemory, "vkAllocateMemory") && fetch(freeMemory, "vkFreeMemory")
            && fetch(mapMemory, "vkMapMemory") && fetch(unmapMemory, "vkUnmapMemory")
            && fetch(createImage, "vkCreateImage") && fetch(destroyImage, "vkDestroyImage")
            && fetch(imageRequirements, "vkGetImageMemoryRequirements") && fetch(bindImage, "vkBindImageMemory")
            && fetch(createBuffer, "vkCreateBuffer") && fetch(destroyBuffer, "vkDestroyBuffer")
            && fetch(bufferRequirements, "vkGetBufferMemoryRequirements") && fetch(bindBuffer, "vkBindBufferMemory");
    }
};

} // namespace

// What a VmaAllocation points to. The offset and size in `info` are the exact range that free
// gives back, and must not change in between.
struct KXGPUAllocation {
    BlockList::iterator block;
    VmaAllocationInfo info;
};

// The public operations lock mMutex, which isn't recursive. The private helpers that touch the
// blocks rely on the lock being held already, and must not call a public operation.
class KXGPUAllocator {
public:
    KXGPUAllocator(VkDevice nativeDevice, const DeviceFunctions& functions,
                   const VkPhysicalDeviceMemoryProperties& memory, bool isSoftwareDevice)
        : device(nativeDevice)
        , vk(functions)
        , mMemory(memory)
        , mIsSoftwareDevice(isSoftwareDevice)
    {
    }

    ~KXGPUAllocator()
    {
        // Spare and still occupied blocks go alike, so an allocation that outlives the allocator
        // is left with an iterator to nothing.
        for (const Block& block : mBlocks)
            vk.freeMemory(device, block.memory, nullptr);
    }

    VkResult allocate(const VkMemoryRequirements& needs, const VmaAllocationCreateInfo& request, ResourceKind kind,
                      VmaAllocation& allocation)
    {
        const std::lock_guard lock(mMutex);
        // The limit is held against the bytes that resources use, not against the size of the
        // blocks, so the unused part of a block doesn't count.
        if (mLiveBytes + needs.size > mLimit)
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;

        // Returned as it is when no memory type suits the request. Otherwise the caller gets the
        // error of the last type tried.
        VkResult result = VK_ERROR_FEATURE_NOT_PRESENT;
        for (uint32_t memoryType : rankMemoryTypes(needs.memoryTypeBits, request)) {
            result = allocateFromType(needs, memoryType, kind, allocation);
            if (result == VK_SUCCESS)
                break;
        }
        return result;
    }

    void free(std::unique_ptr<KXGPUAllocation> allocation)
    {
        const std::lock_guard lock(mMutex);
        const auto block = allocation->block;
        block->ranges.free(allocation->info.offset, allocation->info.size);
        mLiveBytes -= allocation->info.size;

        // One empty block of each sort stays, so that a resource made and dropped in a loop costs no driver call.
        const auto isAnotherSpare = [&](const Block& other) {
            // The block being freed is itself empty by now, so it has to be left out or it would
            // count as its own spare.
            return &other != &*block && other.isShared && other.ranges.isUnused() && other.kind == block->kind
                && other.memoryType == block->memoryType;
        };
        if (block->ranges.isUnused() && (!block->isShared || std::ranges::any_of(mBlocks, isAnotherSpare))) {
            vk.freeMemory(device, block->memory, nullptr);
            mBlocks.erase(block);
        }
    }

    /// A memory object must not be bound on one thread while another maps it.
    template <class Bind, class Handle>
    VkResult bind(Bind bindMemory, Handle resource, const KXGPUAllocation& allocation)
    {
        // The lock is the one that map and unmap take, and it covers the whole block, as
        // neighbours share the memory object.
        const std::lock_guard lock(mMutex);
        return bindMemory(device, resource, allocation.info.deviceMemory, allocation.info.offset);
    }

    VkResult map(const KXGPUAllocation& allocation, void*& data)
    {
        const std::lock_guard lock(mMutex);
        Block& block = *allocation.block;
        // Vulkan allows mapping only for host-visible memory, so the driver isn't asked for
        // anything else.
        if (!isMappable(block))
            return VK_ERROR_MEMORY_MAP_FAILED;
        if (block.mapCount == 0) {
            // The whole block is mapped, not just this range, so that later calls for its
            // neighbours can use the same mapping. On failure the count stays at 0 and the next
            // call tries again.
            const VkResult result = vk.mapMemory(device, block.memory, 0, VK_WHOLE_SIZE, 0, &block.hostAddress);
            if (result != VK_SUCCESS)
                return result;
        }
        ++block.mapCount;
        // An allocation at offset 4096 gets the address 4096 bytes past the start of the block.
        data = static_cast<std::byte*>(block.hostAddress) + allocation.info.offset;
        return VK_SUCCESS;
    }

    void unmap(const KXGPUAllocation& allocation)
    {
        const std::lock_guard lock(mMutex);
        Block& block = *allocation.block;
        // Each successful map needs exactly one unmap. The count belongs to the block, so a
        // surplus call could end a mapping that a neighbour still uses.
        if (block.mapCount > 0 && --block.mapCount == 0)
            vk.unmapMemory(device, block.memory);
    }

    // The caller's array needs an entry for each memory heap of the device.
    void getBudgets(VmaBudget* budgets)
    {
        const std::lock_guard lock(mMutex);
        // Multiplying before dividing keeps the precision: a heap of 1000 bytes gets a budget of
        // 800.
        for (uint32_t heap = 0; heap < mMemory.memoryHeapCount; ++heap)
            budgets[heap] = {.usage = 0, .budget = mMemory.memoryHeaps[heap].size * kBudgetPercent / 100};
        // Usage counts whole blocks, with their gaps and the empty spares, because that is what
        // the driver has given out. It is therefore often higher than mLiveBytes.
        for (const Block& block : mBlocks)
            budgets[mMemory.memoryTypes[block.memoryType].heapIndex].usage += block.ranges.capacity();
    }

    void setLimit(VkDeviceSize bytes)
    {
        const std::lock_guard lock(mMutex);
        // A limit below the current use frees nothing; new allocations fail until enough others
        // have been freed.
        mLimit = bytes;
    }

    const VkDevice device;
    const DeviceFunctions vk;

private:
    /// The memory types that can serve a request, the best first.
    std::vector<uint32_t> rankMemoryTypes(uint32_t allowedTypes, const VmaAllocationCreateInfo& request) const
    {
        VkMemoryPropertyFlags required = request.requiredFlags;
        VkMemoryPropertyFlags preferred = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        VkMemoryPropertyFlags avoided = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        // Random access includes reads by the processor, which are slow from uncached memory.
        // Host-visible memory becomes a must, and cached memory outside the device's own comes
        // first.
        if (request.flags & VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT) {
            required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
            preferred = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
            avoided = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        }

        std::vector<uint32_t> types;
        for (uint32_t type = 0; type < mMemory.memoryTypeCount; ++type) {
            const VkMemoryPropertyFlags flags = mMemory.memoryTypes[type].propertyFlags;
            // Bit n of allowedTypes stands for memory type n, so 0b0110 admits types 1 and 2. A
            // special property rules a type out unless the request requires that very property.
            if ((allowedTypes >> type & 1) && (flags & required) == required && !(flags & kSpecialMemory & ~required))
                types.push_back(type);
        }
        // False sorts before true, so having the preferred property counts first and lacking the
        // avoided one second. By default, memory that is only device-local comes before memory
        // that is also host-visible, and both come before the rest. The sort is stable, so equals
        // keep the order in which the driver lists them.
        std::ranges::stable_sort(types, {}, [&](uint32_t type) {
            const VkMemoryPropertyFlags flags = mMemory.memoryTypes[type].propertyFlags;
            return std::pair((flags & preferred) == 0, (flags & avoided) != 0);
        });
        return types;
    }

    VkResult allocateFromType(const VkMemoryRequirements& needs, uint32_t memoryType, ResourceKind kind,
                              VmaAllocation& allocation)
    {
        const VkDeviceSize heapSize = mMemory.memoryHeaps[mMemory.memoryTypes[memoryType].heapIndex].size;
        const VkDeviceSize blockSize = std::min(kMaxBlockSize, heapSize / kMinBlocksPerHeap);

        // Only resources of up to half a block share one: with blocks of 64 MiB, 32 MiB still
        // shares and anything more doesn't.
        if (needs.size <= blockSize / 2) {
            // The first block with a fitting gap wins, in the order the blocks were added.
            for (auto block = mBlocks.begin(); block != mBlocks.end(); ++block) {
                const bool suits = block->isShared && block->memoryType == memoryType && block->kind == kind;
                if (suits && place(block, needs, allocation))
                    return VK_SUCCESS;
            }
            // addBlock appends, so the new block is the one just before the end of the list.
            if (addBlock(blockSize, memoryType, kind, true) == VK_SUCCESS
                && place(std::prev(mBlocks.end()), needs, allocation))
                return VK_SUCCESS;
        }

        // Large resources, and small ones for which no whole block is left, get memory of their own.
        const VkResult result = addBlock(needs.size, memoryType, kind, false);
        if (result != VK_SUCCESS)
            return result;
        // The block is exactly as large as the resource, which can therefore only start at offset
        // 0, a multiple of any alignment.
        return place(std::prev(mBlocks.end()), needs, allocation) ? VK_SUCCESS : VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }

    // Adds the block to the end of the list, or leaves the list as it was when the driver refuses.
    VkResult addBlock(VkDeviceSize size, uint32_t memoryType, ResourceKind kind, bool isShared)
    {
        const VkMemoryAllocateInfo info {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, size, memoryType};
        VkDeviceMemory memory = VK_NULL_HANDLE;
        const VkResult result = vk.allocateMemory(device, &info, nullptr, &memory);
        if (result != VK_SUCCESS)
            return result;
        mBlocks.push_back({memory, memoryType, kind, isShared, KXRangeAllocator(size)});
        // A software device works in the computer's ordinary memory, where the system's page size
        // matters.
        if (mIsSoftwareDevice)
            preferLargePages(mBlocks.back());
        return VK_SUCCESS;
    }

    // Maps the block just long enough to learn its address. This has to happen while the block is
    // new, before map can have mapped it, and it leaves mapCount alone. If the mapping fails, the
    // block simply goes without the request for large pages.
    void preferLargePages(const Block& block) const
    {
        void* address = nullptr;
        if (isMappable(block) && vk.mapMemory(device, block.memory, 0, VK_WHOLE_SIZE, 0, &address) == VK_SUCCESS) {
            KXSystemPreferLargePages(address, block.ranges.capacity());
            vk.unmapMemory(device, block.memory);
        }
    }

    bool isMappable(const Block& block) const
    {
        return mMemory.memoryTypes[block.memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    }

    // Takes a range of the block for a resource. Without a fitting gap it returns false and
    // changes neither `allocation` nor the byte count. The caller owns the new object until it
    // goes back through free.
    bool place(BlockList::iterator block, const VkMemoryRequirements& needs, VmaAllocation& allocation)
    {
        // An alignment of 0 is passed on as 1, which allows every offset.
        const auto offset = block->ranges.allocate(needs.size, std::max<VkDeviceSize>(needs.alignment, 1));
        if (!offset)
            return false;
        allocation = new KXGPUAllocation {block, {block->memoryType, block->memory, *offset, needs.size}};
        mLiveBytes += needs.size;
        return true;
    }

    const VkPhysicalDeviceMemoryProperties mMemory;
    const bool mIsSoftwareDevice;
    std::mutex mMutex; ///< Guards the members below.
    BlockList mBlocks;
    // The sum of the sizes of all live allocations; place adds to it and free subtracts the same
    // size.
    VkDeviceSize mLiveBytes = 0;
    // VK_WHOLE_SIZE is the largest 64-bit value, so there is no real limit until setLimit is
    // called.
    VkDeviceSize mLimit = VK_WHOLE_SIZE;
};

namespace {

/// The device functions that differ between images and buffers.
template <class Handle, class CreateInfo>
struct ResourceFunctions {
    ResourceKind kind;
    VkResult (*create)(VkDevice, const CreateInfo*, const VkAllocationCallbacks*, Handle*);
    void (*requirements)(VkDevice, Handle, VkMemoryRequirements*);
    VkResult (*bind)(VkDevice, Handle, VkDeviceMemory, VkDeviceSize);
    // Must accept a null allocation, as createResource also calls it when no memory was found.
    void (*destroy)(VmaAllocator, Handle, VmaAllocation);
};

// Creates a resource, finds memory for it and binds the two. The outputs are null unless all three
// steps succeed, so a caller never sees a half-made resource.
template <class Handle, class CreateInfo>
VkResult createResource(KXGPUAllocator& allocator, const ResourceFunctions<Handle, CreateInfo>& functions,
                        const CreateInfo& createInfo, const VmaAllocationCreateInfo& request, Handle& handleOut,
                        VmaAllocation& allocationOut, VmaAllocationInfo* info)
{
    handleOut = VK_NULL_HANDLE;
    allocationOut = nullptr;

    Handle handle = VK_NULL_HANDLE;
    VkResult result = functions.create(allocator.device, &createInfo, nullptr, &handle);
    if (result != VK_SUCCESS)
        return result;

    // Vulkan tells the memory needs only of a resource that exists, so the handle has to be
    // created before its memory.
    VkMemoryRequirements needs {};
    functions.requirements(allocator.device, handle, &needs);
    VmaAllocation allocation = nullptr;
    result = allocator.allocate(needs, request, functions.kind, allocation);
    if (result == VK_SUCCESS)
        result = allocator.bind(functions.bind, handle, *allocation);
    if (result != VK_SUCCESS) {
        // If allocate failed, `allocation` is still null and only the handle is destroyed. If bind
        // failed, the range is given back too.
        functions.destroy(&allocator, handle, allocation);
        return result;
    }

    handleOut = handle;
    allocationOut = allocation;
    if (info)
        *info = allocation->info;
    return VK_SUCCESS;
}

} // namespace

VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* createInfo, VmaAllocator* allocator)
{
    *allocator = nullptr;
    // The caller supplies just the two look-up functions; every other Vulkan function is fetched
    // through them, and a missing one makes the call fail before anything is allocated.
    const PFN_vkGetInstanceProcAddr instanceFunction = createInfo->functions.vkGetInstanceProcAddr;
    const auto getMemoryProperties = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(
        instanceFunction(createInfo->instance, "vkGetPhysicalDeviceMemoryProperties"));
    const auto getProperties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
        instanceFunction(createInfo->instance, "vkGetPhysicalDeviceProperties"));
    DeviceFunctions functions {};
    if (!getMemoryProperties || !getProperties
        || !functions.load(createInfo->functions.vkGetDeviceProcAddr, createInfo->device))
        return VK_ERROR_INITIALIZATION_FAILED;

    VkPhysicalDeviceMemoryProperties memory {};
    getMemoryProperties(createInfo->physicalDevice, &memory);
    VkPhysicalDeviceProperties properties {};
    getProperties(createInfo->physicalDevice, &properties);
    const bool isSoftwareDevice = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    *allocator = new KXGPUAllocator(createInfo->device, functions, memory, isSoftwareDevice);
    return VK_SUCCESS;
}

void vmaDestroyAllocator(VmaAllocator allocator)
{
    // A null allocator is allowed, as delete ignores it.
    delete allocator;
}

VkResult vmaCreateImage(VmaAllocator allocator, const VkImageCreateInfo* imageInfo,
                        const VmaAllocationCreateInfo* request, VkImage* image, VmaAllocation* allocation,
                        VmaAllocationInfo* info)
{
    const DeviceFunctions& vk = allocator->vk;
    const ResourceFunctions<VkImage, VkImageCreateInfo> functions {ResourceKind::Image, vk.createImage,
                                                                   vk.imageRequirements, vk.bindImage, vmaDestroyImage};
    return createResource(*allocator, functions, *imageInfo, *request, *image, *allocation, info);
}

void vmaDestroyImage(VmaAllocator allocator, VkImage image, VmaAllocation allocation)
{
    // The image goes before its memory, so that the range can't pass to another resource while the
    // image is still bound to it. Vulkan ignores a null image, so the outputs of a failed creation
    // may be passed in.
    allocator->vk.destroyImage(allocator->device, image, nullptr);
    if (allocation)
        allocator->free(std::unique_ptr<KXGPUAllocation>(allocation));
}

VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo* bufferInfo,
                         const VmaAllocationCreateInfo* request, VkBuffer* buffer, VmaAllocation* allocation,
                         VmaAllocationInfo* info)
{
    // Vulkan has no buffer of no bytes.
    if (bufferInfo->size == 0) {
        *buffer = VK_NULL_HANDLE;
        *allocation = nullptr;
        // createResource, which otherwise clears the outputs, isn't reached from here.
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    const DeviceFunctions& vk = allocator->vk;
    const ResourceFunctions<VkBuffer, VkBufferCreateInfo> functions {
        ResourceKind::Buffer, vk.createBuffer, vk.bufferRequirements, vk.bindBuffer, vmaDestroyBuffer};
    return createResource(*allocator, functions, *bufferInfo, *request, *buffer, *allocation, info);
}

void vmaDestroyBuffer(VmaAllocator allocator, VkBuffer buffer, VmaAllocation allocation)
{
    // The same order as for images: first the buffer, then the range it was bound to.
    allocator->vk.destroyBuffer(allocator->device, buffer, nullptr);
    if (allocation)
        allocator->free(std::unique_ptr<KXGPUAllocation>(allocation));
}

VkResult vmaMapMemory(VmaAllocator allocator, VmaAllocation allocation, void** data)
{
    *data = nullptr;
    // map writes the address only when it succeeds, so after a failure the caller finds null.
    return allocator->map(*allocation, *data);
}

void vmaUnmapMemory(VmaAllocator allocator, VmaAllocation allocation)
{
    allocator->unmap(*allocation);
}

void vmaGetHeapBudgets(VmaAllocator allocator, VmaBudget* budgets)
{
    allocator->getBudgets(budgets);
}

void vmaSetAllocationLimit(VmaAllocator allocator, VkDeviceSize bytes)
{
    allocator->setLimit(bytes);
}
