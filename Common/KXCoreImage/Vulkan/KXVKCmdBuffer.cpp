/*
 * Ends command recording and records the copy of an upload's buffer into its image. The upload is
 * checked in full before the first command is recorded.
 */
#include "Common/KXCoreImage/Vulkan/KXVKCmdBuffer.h"

#include "Common/KXCoreImage/GPU/KXGPUUploadInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKBufferInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKContext.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Common/KXCoreImage/Vulkan/KXVKImage.h"
#include "Platform/Core/KXErrors.h"

int KXVKCmdBuffer::endRecordingNative(const KXGPUNativeCmdBufferHdl& handle)
{
    KX_VK_TRY(context()->device(), vkEndCommandBuffer(KXVKCommands(handle)));
    return kKXNoError;
}

int KXVKCmdBuffer::recordUpload(const std::shared_ptr<KXGPUUploadInfo>& upload)
{
    KX_REQUIRE(upload && upload->isValid(), kKXErrBadData);
    auto* image = dynamic_cast<KXVKImage*>(upload->image().get());
    const auto* buffer = dynamic_cast<KXVKBufferInfo*>(upload->buffer().get());
    KX_REQUIRE(image && image->imageInfo() && buffer, kKXErrBadData);
    KX_REQUIRE(context() && dynamic_cast<KXVKDevice*>(context()->device()), kKXErrBadData);
    // A smaller buffer would make the copy read past its end.
    KX_REQUIRE(buffer->size() >= image->imageInfo()->byteSize(), kKXErrBadData);

    const KXGPUNativeCmdBufferHdl& handle = nativeCmdBuffer();
    // The copy needs the image in the transfer layout, and shaders need it in the read-only one
    // afterwards. A failure on the way returns with the earlier commands already recorded.
    KX_TRY(image->transitionLayout(handle, KXGPULayout::IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    KX_TRY(KXVKDevice::copyBufferToImage(KXVKCommands(handle), KXVKBuffer(*buffer), image->nativeImage(), {},
                                         image->extent()));
    KX_TRY(image->transitionLayout(handle, KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
    // The recorded commands only refer to the buffer and the image, which must live until the GPU
    // has run them.
    return KX_LOGGED(keepUpload(upload));
}
