/*
 * Creates the native image and its memory in one call to the allocator, and frees both together.
 */
#include "Common/KXCoreImage/Vulkan/KXVKImageInfo.h"

KXVKImageInfo::~KXVKImageInfo()
{
    // A null allocation means that nothing was created, so there is nothing to free.
    if (mAllocation)
        vmaDestroyImage(mAllocator, mImage, mAllocation);
}

VkResult KXVKImageInfo::allocate(VmaAllocator allocator, const VkImageCreateInfo& description)
{
    mAllocator = allocator;
    mImageType = description.imageType;
    const VmaAllocationCreateInfo request;
    VmaAllocationInfo allocationInfo;
    const VkResult result = vmaCreateImage(allocator, &description, &request, &mImage, &mAllocation, &allocationInfo);
    setAllocatedSize(allocationInfo.size);
    setOwnsNativeImage(result == VK_SUCCESS);
    return result;
}
