#pragma once

// The allocator behind every Vulkan image and buffer. Drivers allow few memory objects and make them slowly, so
// resources share large blocks; only very large ones get a memory object of their own. Every call is thread-safe.

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>

using VmaAllocator = class KXGPUAllocator*;
using VmaAllocation = struct KXGPUAllocation*;

/// The loader's two entry points, through which the allocator fetches all others.
struct VmaVulkanFunctions {
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
    PFN_vkGetDeviceProcAddr vkGetDeviceProcAddr = nullptr;
};

/// The allocator looks the device's type up itself: a device that runs on the CPU has the process's own memory.
struct VmaAllocatorCreateInfo {
    uint32_t flags = 0; ///< None are defined.
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkInstance instance = VK_NULL_HANDLE;
    uint32_t vulkanApiVersion = VK_API_VERSION_1_0; ///< The highest version whose calls the allocator may use.
    VmaVulkanFunctions functions;
};

enum VmaMemoryUsage {
    VMA_MEMORY_USAGE_AUTO, ///< Device-local memory, unless the flags ask for host access.
};

enum VmaAllocationCreateFlagBits : uint32_t {
    VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT = 0x800, ///< The memory will be mapped, and may be read.
};

struct VmaAllocationCreateInfo {
    VmaMemoryUsage usage = VMA_MEMORY_USAGE_AUTO;
    uint32_t flags = 0;
    VkMemoryPropertyFlags requiredFlags = 0;
};

/// Where an allocation lies.
struct VmaAllocationInfo {
    uint32_t memoryType = 0;
    VkDeviceMemory deviceMemory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
};

struct VmaBudget {
    VkDeviceSize usage = 0;  ///< Bytes taken from the driver, unused parts of blocks included.
    VkDeviceSize budget = 0; ///< Bytes that this process should stay below.
};

VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* createInfo, VmaAllocator* allocator);

/// Frees all blocks. No allocation may be used afterwards.
void vmaDestroyAllocator(VmaAllocator allocator);

/// Creates an optimally tiled image and binds memory to it. On failure nothing is left behind. `info` may be null.
VkResult vmaCreateImage(VmaAllocator allocator, const VkImageCreateInfo* imageInfo,
                        const VmaAllocationCreateInfo* request, VkImage* image, VmaAllocation* allocation,
                        VmaAllocationInfo* info);
void vmaDestroyImage(VmaAllocator allocator, VkImage image, VmaAllocation allocation);

/// Creates a buffer and binds memory to it. On failure nothing is left behind. `info` may be null.
VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo* bufferInfo,
                         const VmaAllocationCreateInfo* request, VkBuffer* buffer, VmaAllocation* allocation,
                         VmaAllocationInfo* info);
void vmaDestroyBuffer(VmaAllocator allocator, VkBuffer buffer, VmaAllocation allocation);

/// The host address of a host-visible allocation. Each successful call needs its `vmaUnmapMemory`.
VkResult vmaMapMemory(VmaAllocator allocator, VmaAllocation allocation, void** data);
void vmaUnmapMemory(VmaAllocator allocator, VmaAllocation allocation);

/// Fills one record for each memory heap of the device.
void vmaGetHeapBudgets(VmaAllocator allocator, VmaBudget* budgets);

/// Makes every allocation that would bring the live total above `bytes` fail as out of device memory, which some
/// drivers never do by themselves. `VK_WHOLE_SIZE` lifts the limit.
void vmaSetAllocationLimit(VmaAllocator allocator, VkDeviceSize bytes);
