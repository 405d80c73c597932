#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/Vulkan/KXVKCmdBuffer.h"
#include "Common/KXCoreImage/Vulkan/KXVKContext.h"
#include "Common/KXCoreImage/Vulkan/KXVKImage.h"
#include "Platform/Core/KXErrors.h"

#include <QtGui/private/qrhi_p.h>

#include <algorithm>

namespace {

struct RhiFormat {
    KXGPUFormat format;
    QRhiTexture::Format rhiFormat;
};

/// The RHI makes its own view of the image, so it must know the image's very format.
constexpr RhiFormat kRhiFormats[] = {
    {KXGPUFormat::R16_SFLOAT, QRhiTexture::R16F},      {KXGPUFormat::R16G16B16A16_SFLOAT, QRhiTexture::RGBA16F},
    {KXGPUFormat::R32_SFLOAT, QRhiTexture::R32F},      {KXGPUFormat::R32G32B32A32_SFLOAT, QRhiTexture::RGBA32F},
    {KXGPUFormat::R8G8B8A8_UNORM, QRhiTexture::RGBA8},
};

} // namespace

int KXVKContext::makeRhiTexture(QRhi* rhi, KXGPUTexture* texture, QRhiTexture*& rhiTexture)
{
    rhiTexture = nullptr;
    KX_REQUIRE(rhi && texture, kKXErrBadData);
    std::shared_ptr<KXGPUImage> gpuImage;
    KX_TRY(texture->acquireGPUImage(this, gpuImage));
    auto* image = dynamic_cast<KXVKImage*>(gpuImage.get());
    KX_REQUIRE(image && image->nativeImage() && image->imageInfo()->imageType() == VK_IMAGE_TYPE_2D, kKXErrBadData);
    const auto* format = std::ranges::find(kRhiFormats, image->storageFormat(), &RhiFormat::format);
    KX_REQUIRE(format != std::end(kRhiFormats), kKXErrUnsupported);

    // Given any other layout, the RHI would change it without the image's knowing.
    if (image->imageLayout() != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
        KX_TRY(runSingleCommand("KXVKContext makeRhiTexture", [&](KXGPUCmdBuffer& cmdBuffer) {
            KX_TRY(cmdBuffer.useImage(gpuImage));
            return image->transitionLayout(cmdBuffer.nativeCmdBuffer(),
                                           KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        }));
    }

    const _KXVec3 extent = image->extent();
    std::unique_ptr<QRhiTexture> wrapper(rhi->newTexture(format->rhiFormat, QSize(extent.x, extent.y)));
    KX_REQUIRE(wrapper->createFrom({reinterpret_cast<quint64>(image->nativeImage()), image->imageLayout()}),
               kKXErrBadData);
    rhiTexture = wrapper.release();
    rhiTexture->deleteLater();
    return kKXNoError;
}
