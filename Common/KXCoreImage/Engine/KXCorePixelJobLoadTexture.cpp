/*
 * Drops the old texture, then has the GPU context create one from the CPU pixels, published only
 * on success.
 */
#include "Common/KXCoreImage/Engine/KXCorePixelJobLoadTexture.h"

#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

int KXCorePixelJobLoadTexture::runImpl()
{
    setTexture(nullptr);
    KX_REQUIRE(gpuContext() && pixels(), kKXErrNoObject);
    // The extent is the image's bounds, origin included, so the texture keeps the image's place.
    KXGPUTextureCreateParams params(pixels(), KXRectToKXRectF(KXImageGetBounds(pixels())));
    params.setMipmap(generateMipmaps());
    params.setUsage(KXGPUTextureUsage::RenderOutput);

    KXSharedPtrCpp<KXGPUTexture> result;
    KX_TRY(gpuContext()->createTexture(params, result.outRef()));
    setTexture(result);
    return kKXNoError;
}
