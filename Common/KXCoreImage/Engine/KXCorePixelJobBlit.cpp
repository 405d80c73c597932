/*
 * Copies a list of pixel pairs into a destination pair, separately for its texture and its CPU
 * pixels. The texture is drawn through a context made for the run, with CPU-only sources uploaded
 * first; the CPU pixels are copied directly. Sources go in list order, so where they overlap the
 * later one is drawn or copied last.
 */
#include "Common/KXCoreImage/Engine/KXCorePixelJobBlit.h"

#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Effects/KXEffectsCopy.h"

int KXCorePixelJobBlit::runImpl()
{
    KX_REQUIRE(mDestination, kKXErrNoObject);
    // A destination with both copies gets both, the texture first; if that fails, the CPU pixels
    // are left as they were.
    if (mDestination->hasTexture())
        KX_TRY(blitGPU());
    if (mDestination->cpuPixels())
        KX_TRY(blitCPU());
    return kKXNoError;
}

/// The rectangle asked for, copied from every source alike, or else each source's own bounds.
_KXRect KXCorePixelJobBlit::rectToCopy(const KXCorePixelPair& source) const
{
    return KXRectEmpty(mDrawR) ? source.bounds() : mDrawR;
}

int KXCorePixelJobBlit::blitCPU()
{
    for (const KXCorePixelPair& source : mSources) {
        // Only sources that have CPU pixels take part here; others are passed over without an
        // error.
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
    KX_TRY(context.initializeWithDesc({.renderContext = gpuContext().get(),
                                       .texture = target,
                                       .filterPathHint = kKXCoreFilterPathGPU,
                                       .destinationKind = kKXCoreDestinationTexture,
                                       .maxCPUCores = threads() ? threads() : KXProcessGetNumProcessors(),
                                       .depth = mDestination->depth(),
                                       .numPlanes = mDestination->planes(),
                                       .transparency = mDestination->transparency(),
                                       .progress = progress()}));
    KX_TRY(context.beginContext());
    // The status is held back so that the context is ended even when a source failed. That failure
    // is then returned ahead of one from ending.
    const int result = drawSources(context, target);
    const int ended = context.endContext();
    KX_TRY(result);
    return KX_LOGGED(ended);
}

int KXCorePixelJobBlit::drawSources(KXCoreContext& context, KXGPUTexture* target)
{
    const _KXRectF view = KXRectFToKXRectFISQ(target->extent());
    for (const KXCorePixelPair& source : mSources) {
        const _KXRectF rect = KXRectToKXRectF(rectToCopy(source));
        KXSharedPtrCpp<KXCoreImage> image;
        KX_TRY(createTextureCoreImage(source, image));
        KX_TRY(context.drawTileToTexture2(image, rect, target, rect, false, view, view.size()));
    }
    // Done once, after the last source, because the smaller levels must reflect all the copies.
    return target->mipmap() ? KX_LOGGED(gpuContext()->generateMipmaps(target)) : kKXNoError;
}

int KXCorePixelJobBlit::createTextureCoreImage(const KXCorePixelPair& pair, KXSharedPtrCpp<KXCoreImage>& image)
{
    image.reset();
    KXSharedPtrCpp<KXGPUTexture> source = KXRetain(pair.texture());
    // A pair's own texture is used as it is; only a pair without one has its CPU pixels made into
    // a temporary texture, at the pair's bounds.
    if (!source)
        KX_TRY(gpuContext()->createTexture({pair.cpuPixels(), pair.boundsF()}, source.outRef()));
    image = KXCoreImage::imageFromKXGPUTexture(source, KXRectFToKXRectFISQ(source->extent()));
    return kKXNoError;
}
