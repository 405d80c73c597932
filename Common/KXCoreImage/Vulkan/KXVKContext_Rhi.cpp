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
    KX_REQUIRE(rhi && texture, kKXErrBadData);
    KX_TRY(texture->finishCreation(this));
    const std::shared_ptr<KXGPUImage> gpuImage = texture->gpuImage();
    auto* image = dynamic_cast<KXVKImage*>(gpuImage.get());
    KX_REQUIRE(image, kKXErrBadData);
    // Wrapped in any format but its own, the image would be read through a view that Vulkan does not allow.
    const auto* format = std::ranges::find(kRhiFormats, image->storageFormat(), &RhiFormat::format);
    KX_REQUIRE(format != std::end(kRhiFormats), kKXErrBadData);

    const _KXRectF rect = KXRectFToKXRectFISQ(texture->extentF());
    rhiTexture = rhi->newTexture(format->rhiFormat, QSize(int(rect.width), int(rect.height)), 1, {});
    if (!rhiTexture->createFrom({reinterpret_cast<quint64>(image->nativeImage()), image->imageLayout()}))
        return KX_LOGGED(kKXErrBadData);
    rhiTexture->deleteLater();
    return kKXNoError;
}
