#pragma once

#include "Common/KXCoreImage/GPU/KXGPUBufferInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"
#include "Platform/GPUMemory/KXGPUAllocator.h"

/// A Vulkan buffer with its memory, made by the device's buffer factories. One thread at a time maps and writes it.
class KXVKBufferInfo final : public KXGPUBufferInfo {
public:
    ~KXVKBufferInfo() override;

    /// Creates the native buffer and its memory through the allocator. Called once.
    VkResult allocate(VkDevice device, VmaAllocator allocator, const VkBufferCreateInfo& description,
                      const VmaAllocationCreateInfo& request);

    int map(void** out) override;
    void unmap() override;
    void* nativeBuffer() const override { return mBuffer; }

private:
    VkBuffer mBuffer = VK_NULL_HANDLE;
    /// The buffer's memory where it was not made through the allocator.
    VkDeviceMemory mMemory = VK_NULL_HANDLE;
    VmaAllocation mAllocation = nullptr;
    VmaAllocationInfo mAllocationInfo {};
    VkDevice mNativeDevice = VK_NULL_HANDLE;
    VmaAllocator mAllocator = nullptr;
};

inline VkBuffer KXVKBuffer(const KXGPUBufferInfo& buffer)
{
    return static_cast<VkBuffer>(buffer.nativeBuffer());
}
