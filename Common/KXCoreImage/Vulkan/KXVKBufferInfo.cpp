/*
 * Creates a buffer with its memory, maps it for the CPU and frees both. Where mAllocation is set,
 * the memory belongs to the allocator and its calls are used; otherwise the plain Vulkan calls
 * work on mMemory.
 */
#include "Common/KXCoreImage/Vulkan/KXVKBufferInfo.h"

#include "Platform/Core/KXErrors.h"

KXVKBufferInfo::~KXVKBufferInfo()
{
    if (mAllocation) {
        vmaDestroyBuffer(mAllocator, mBuffer, mAllocation);
        mBuffer = VK_NULL_HANDLE;
        mAllocation = nullptr;
    } else if (mBuffer) {
        vkDestroyBuffer(mNativeDevice, mBuffer, nullptr);
        vkFreeMemory(mNativeDevice, mMemory, nullptr);
    }
    mNativeDevice = VK_NULL_HANDLE;
}

VkResult KXVKBufferInfo::allocate(VkDevice device, VmaAllocator allocator, const VkBufferCreateInfo& description,
                                  const VmaAllocationCreateInfo& request)
{
    mNativeDevice = device;
    mAllocator = allocator;
    const VkResult result
        = vmaCreateBuffer(allocator, &description, &request, &mBuffer, &mAllocation, &mAllocationInfo);
    // The sizes are recorded even when the creation failed, so only the result tells whether there
    // is a buffer.
    setSize(description.size);
    setAllocatedSize(mAllocationInfo.size);
    return result;
}

int KXVKBufferInfo::map(void** out)
{
    // Mappings don't nest: a second map before unmap is refused. A failed one leaves mMapped false
    // and needs no unmap.
    KX_REQUIRE(out && !mMapped, kKXErrBadData);
    if (mAllocation)
        KX_TRY(vmaMapMemory(mAllocator, mAllocation, out));
    else
        KX_TRY(vkMapMemory(mNativeDevice, mMemory, 0, size(), 0, out));
    mMapped = true;
    return kKXNoError;
}

void KXVKBufferInfo::unmap()
{
    if (!mMapped) {
        KX_LOGGED(kKXErrBadData);
        return;
    }
    if (mAllocation)
        vmaUnmapMemory(mAllocator, mAllocation);
    else
        vkUnmapMemory(mNativeDevice, mMemory);
    mMapped = false;
}
