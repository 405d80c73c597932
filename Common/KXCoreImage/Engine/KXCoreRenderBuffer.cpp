/*
 * Manages one GPU texture that is reused from picture to picture while its size stays the same.
 * realloc() supplies it before drawing, setExtent() places it in the layer, and takeImage() gives
 * it away, after which the next realloc() has to create another. The GPU context must be set
 * before a texture can be made.
 */
#include "Common/KXCoreImage/Engine/KXCoreRenderBuffer.h"

#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Platform/Core/KXErrors.h"

int KXCoreRenderBuffer::realloc(_KXRectF rect, int depth, int planes)
{
    // Only the size is compared, so a kept texture also keeps its origin until setExtent() moves
    // it.
    if (mTexture && KXRectFToKXRectFISQ(mTexture->extent()).size() == rect.size())
        return kKXNoError;

    KX_REQUIRE(mContext, kKXErrNoObject);
    KXGPUTextureCreateParams params(rect, depth, planes);
    params.setUsage(KXGPUTextureUsage::ViewLayerOutput);
    KX_TRY(mContext->createTexture(params, mTexture.outRef()));
    mTexture->setName(mName);
    if (KXGPUMemoryMgr::memoryManagerTracing()) {
        traceUsage("KXCoreRenderBuffer::realloc", mName,
                   KXUtilsFormat("buffer:%p texture:%p %s", this, mTexture.get(), describeTexture().c_str()));
    }
    return kKXNoError;
}

void KXCoreRenderBuffer::setExtent(_KXRectF extent)
{
    mExtent = extent;
    if (mTexture)
        mTexture->setExtentOrigin(extent.origin());
}

KXSharedPtrCpp<KXCoreImage> KXCoreRenderBuffer::takeImage()
{
    // Moving leaves mTexture null, so hasImage() turns false and a later releaseTexture() can't
    // touch the image given away.
    const KXSharedPtrCpp<KXGPUTexture> texture = std::move(mTexture);
    return texture ? KXCoreImage::imageFromKXGPUTexture(texture, KXRectFToKXRectFISQ(texture->extent())) : nullptr;
}

std::string KXCoreRenderBuffer::describeTexture() const
{
    const _KXRectF extent = mTexture ? KXRectFToKXRectFISQ(mTexture->extent()) : _KXRectF {};
    // For example, 8294400 bytes print as 7.910MB.
    return KXUtilsFormat("extent:(%.1f %.1f %.1f %.1f) bytes:%.3fMB", extent.x, extent.y, extent.width, extent.height,
                         mTexture ? double(mTexture->vramInBytes()) / 1048576.0 : 0.0);
}

void KXCoreRenderBuffer::traceUsage(const char* event, const QString& owner, const std::string& detail) const
{
    if (KXGPUMemoryMgr* memory = mContext ? mContext->device()->memoryMgr() : nullptr)
        memory->traceTextureUsageDeltaEvent(KXGPUTextureUsage::ViewLayerOutput, event, qUtf8Printable(owner),
                                            detail.c_str());
}
