/*
 * Prepares what a geometry filter needs to draw one quad and look up its pixels, and adds an alpha
 * plane to the description of its output.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreGeometryQuad.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Core/KXErrors.h"

namespace {

QMatrix4x4 reciprocalScaling(_KXRectF rect)
{
    QMatrix4x4 scaling;
    // Divided in double precision and narrowed once, at the end.
    scaling.scale(float(1.0 / double(rect.width)), float(1.0 / double(rect.height)), 1);
    return scaling;
}

} // namespace

int KXCoreGeometryQuadVertexData(_KXRectF rect, _KXRectF quad, const KXCoreImage& input, KXGPUVertexData& data,
                                 QMatrix4x4& vertexToImage, QMatrix4x4& imageToTexture)
{
    data.setGeometryMode(KXGPUTopology::TriangleStrip);
    data.setVertexCount(4);
    KX_TRY(data.addContiguousArrayDescVec2F(data.dataSize()));
    data.addKXVec2F(KXRectFTopLeft(quad));
    data.addKXVec2F(KXRectFTopRight(quad));
    data.addKXVec2F(KXRectFBottomLeft(quad));
    data.addKXVec2F(KXRectFBottomRight(quad));
    KX_TRY(data.addContiguousArrayDescVec2F(data.dataSize()));
    for (const _KXPointF corner : {_KXPointF {0, 0}, {1, 0}, {0, 1}, {1, 1}})
        data.addKXVec2F(corner);

    const _KXRectF e = input.extent();
    const _KXRectF t = input.textureExtent();
    // The last call acts first: a unit coordinate is scaled to `rect`, shifted to its origin and
    // divided by the input's size. With `rect` spanning x 50..150 and an input 200 wide, 0 and 1
    // become 0.25 and 0.75. The input's origin is not subtracted, so these stay absolute positions
    // in units of its size.
    vertexToImage = reciprocalScaling(e);
    vertexToImage.translate(rect.x, rect.y);
    vertexToImage.scale(rect.width, rect.height);
    // Undoes that division, then measures from the texture's origin in units of the texture's
    // size: 0.25 is position 50 again, and 0.125 in a texture starting at 0 and 400 wide.
    imageToTexture = reciprocalScaling(t);
    imageToTexture.translate(-t.x, -t.y);
    imageToTexture.scale(e.width, e.height);
    return kKXNoError;
}

KXCoreImageDesc KXCoreGeometryDescWithAlpha(KXCoreImageDesc desc)
{
    // Depth and component type are kept; descriptions with another number of planes pass through
    // unchanged.
    if (desc.numPlanes() == 3)
        desc.setPixelFormat(
            KXGPUTextureDesc::pixelFormatFromLayout(desc.depth(), 4, KXGPUFormatComponentType(desc.pixelFormat())));
    return desc;
}
