#include "Common/KXCoreImage/Engine/KXCorePixelJobBlit.h"

#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsCopy.h"

int KXCorePixelJobBlit::runImpl()
{
    KX_REQUIRE(mDestination, kKXErrNoObject);
    if (mDestination->hasTexture())
        KX_TRY(blitGPU());
    if (mDestination->cpuPixels())
        KX_TRY(blitCPU());
    return kKXNoError;
}

/// Leaves out what lies beyond the source, so that both copies of the destination keep their pixels there.
_KXRect KXCorePixelJobBlit::rectToCopy(const KXCorePixelPair& source) const
{
    return KXRectEmpty(mDrawR) ? source.bounds() : KXRectIntersect(mDrawR, source.bounds());
}

int KXCorePixelJobBlit::blitCPU()
{
    for (const KXCorePixelPair& source : mSources) {
        if (source.cpuPixels()) {
            const _KXRect area = rectToCopy(source);
            KX_TRY(KXEffectsCopyImage(source.cpuPixels(), mDestination->cpuPixels(), &area));
        }
    }
    return kKXNoError;
}

int KXCorePixelJobBlit::blitGPU()
{
    KX_REQUIRE(gpuContext(), kKXErrNoObject);
    KXGPUTexture* target = mDestination->texture();
    KXCoreContext context;
    KX_TRY(context.initializeWithTexture(target));
    context.updateRenderContext(gpuContext().get());

    for (const KXCorePixelPair& source : mSources) {
        const _KXRectF rect = KXRectToKXRectF(rectToCopy(source));
        if (KXRectFEmpty(rect))
            continue;
        KXSharedPtrCpp<KXCoreImage> image;
        KX_TRY(createTextureCoreImage(source, image));
        KX_TRY(context.drawTileToTexture2(image, rect, target, rect, false, target->extent(), target->extent().size()));
    }
    return target->mipmap() ? KX_LOGGED(gpuContext()->generateMipmaps(target)) : kKXNoError;
}

int KXCorePixelJobBlit::createTextureCoreImage(const KXCorePixelPair& pair, KXSharedPtrCpp<KXCoreImage>& image)
{
    KXSharedPtrCpp<KXGPUTexture> source = KXRetain(pair.texture());
    if (!source)
        KX_TRY(gpuContext()->createTexture({pair.cpuPixels(), pair.boundsF()}, source.outRef()));
    image = KXCoreImage::imageFromKXGPUTexture(source, source->extent());
    return kKXNoError;
}
