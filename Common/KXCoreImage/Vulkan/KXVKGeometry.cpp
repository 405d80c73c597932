/*
 * Checks that the vertex data has the Vulkan layout, then exposes the base class's buffers as
 * native handles.
 */
#include "Common/KXCoreImage/Vulkan/KXVKGeometry.h"

#include "Common/KXCoreImage/GPU/KXGPUBuffer.h"
#include "Common/KXCoreImage/Vulkan/KXVKBufferInfo.h"
#include "Platform/Core/KXErrors.h"

int KXVKGeometry::createBuffers()
{
    // `layout()` casts without a check, so data of another type has to be stopped here.
    KX_REQUIRE(dynamic_cast<KXVKVertexData*>(mVertexData.get()), kKXErrBadData);
    return KXGPUGeometry::createBuffers();
}

void KXVKGeometry::didRecreateBuffers()
{
    mVertexBuffers.assign(vertexInputBindingDesc().size(), KXVKBuffer(*mVertexBuffer->bufferInfo()));
}

VkBuffer KXVKGeometry::indexBuffer() const
{
    return mIndexBuffer && mIndexBuffer->bufferInfo() ? KXVKBuffer(*mIndexBuffer->bufferInfo()) : VK_NULL_HANDLE;
}
