/*
 * Downloads through the GPU context into a local image and publishes it only on success; earlier
 * pixels are dropped first.
 */
#include "Common/KXCoreImage/Engine/KXCorePixelJobDownloadTexture.h"

#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Platform/Core/KXErrors.h"

int KXCorePixelJobDownloadTexture::runImpl()
{
    setPixels(nullptr);
    KX_REQUIRE(gpuContext(), kKXErrNoObject);
    KXSharedPtrC<__KXImage> result;
    KX_TRY(gpuContext()->downloadTexture(texture(), result.outRef()));
    setPixels(result);
    return kKXNoError;
}
