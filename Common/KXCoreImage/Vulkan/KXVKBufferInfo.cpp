#include "Common/KXCoreImage/Vulkan/KXVKBufferInfo.h"

#include "Platform/Core/KXErrors.h"

KXVKBufferInfo::~KXVKBufferInfo()
{
    if (isMapped())
        unmapMemory();
    if (mAllocation)
        vmaDestroyBuffer(mAllocator, mBuffer, mAllocation);
}

VkResult KXVKBufferInfo::allocate(VmaAllocator allocator, const VkBufferCreateInfo& description,
                                  const VmaAllocationCreateInfo& request)
{
    mAllocator = allocator;
    VmaAllocationInfo allocationInfo;
    const VkResult result = vmaCreateBuffer(allocator, &description, &request, &mBuffer, &mAllocation, &allocationInfo);
    setSize(description.size);
    setAllocatedSize(allocationInfo.size);
    return result;
}

int KXVKBufferInfo::mapMemory(void** out)
{
    KX_REQUIRE(out && mAllocation && !mMapped, kKXErrBadData);
    KX_TRY(vmaMapMemory(mAllocator, mAllocation, out));
    mMapped = true;
    return kKXNoError;
}

void KXVKBufferInfo::unmapMemory()
{
    if (!mMapped) {
        KX_LOGGED(kKXErrBadData);
        return;
    }
    vmaUnmapMemory(mAllocator, mAllocation);
    mMapped = false;
}
