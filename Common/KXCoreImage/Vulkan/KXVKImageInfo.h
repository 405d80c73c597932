#pragma once

#include "Common/KXCoreImage/GPU/KXGPUImageInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"
#include "Platform/GPUMemory/KXGPUAllocator.h"

/// A Vulkan image with its memory. The device creates it, and the memory manager hands it from user to user.
class KXVKImageInfo final : public KXGPUImageInfo {
public:
    ~KXVKImageInfo() override;

    /// Creates the native image. Called once.
    VkResult allocate(VmaAllocator allocator, const VkImageCreateInfo& description);

    VkImage image() const { return mImage; }
    VkImageType imageType() const { return mImageType; }
    /// A mip chain has been generated into the image at least once.
    bool mipmapsGenerated() const { return mMipmapsGenerated; }
    void setMipmapsGenerated() { mMipmapsGenerated = true; }

private:
    VkImage mImage = VK_NULL_HANDLE;
    VkImageType mImageType = VK_IMAGE_TYPE_2D;
    VmaAllocator mAllocator = nullptr;
    VmaAllocation mAllocation = nullptr;
    bool mMipmapsGenerated = false;
};
