/*
 * Resizes an image by a single factor, either as a GPU quad or on the CPU. outputImage returns the
 * input itself when the scale is close enough to 1, and otherwise an image built on this filter
 * with the scaled extent. The map methods multiply by the scale going forward and by its
 * reciprocal going backward. roiForRect and vertexData both build on mapRectBackward, so the
 * region asked for and the texture coordinates follow the same geometry. The CPU path applies that
 * scale through an affine transform about the same origin.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Core/KXLog.h"

namespace {

// A scale off by 0.001 moves the far edge of a 1000-pixel side by one pixel.
constexpr float kIdentityTolerance = 0.001f;
// Counted in input pixels, since roiForRect adds it after mapping the rectangle back.
constexpr float kFootprint = 1;

} // namespace

const KXFilterDefinition KXCoreFilterBilinearScaleTransform::kDefinition {
    .className = "KXCoreFilterBilinearScaleTransform",
    .displayName = "Bilinear Scale Transform",
    .name = "BilinearScaleTransform",
    .title = "BILINEAR SCALE TRANSFORM",
    .params = {floatParam(kKXBilinearScale, "Scale", {.initial = 1, .identity = 1, .min = 0, .max = 16})},
};

KX_REGISTER_FILTER(KXCoreFilterBilinearScaleTransform);

KXCoreFilterBilinearScaleTransform::KXCoreFilterBilinearScaleTransform()
{
    // With clamp-to-edge addressing, samples beyond the input repeat its edge pixels and the
    // border colour doesn't come into play.
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    setSamplerMagFilter(KXGPUSamplerDesc::Filter::Linear);
    setSamplerMinFilter(KXGPUSamplerDesc::Filter::Linear);
    setSamplerBorderColor({0, 0, 0, 0});
}

// The test works in both directions: 0.5 and 2 give true, 1.0005 gives false.
bool KXCoreFilterBilinearScaleTransform::willDownsample(float scale)
{
    return !KXFloatsEqual(scale, 1, kIdentityTolerance);
}

void KXCoreFilterBilinearScaleTransform::copy(const KXCoreFilter* from)
{
    // The flag is a plain member and not a parameter of kDefinition, so it has to be copied by
    // hand, and only when copyBase returns a source.
    if (const auto* source = copyBase(from))
        mQuantizeOutput = source->mQuantizeOutput;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterBilinearScaleTransform::outputImage()
{
    const float s = scale();
    if (!willDownsample(s))
        return inputImageAtIndexShared(0);

    const _KXRectF e = inputExtent();
    // The position scales along with the size, because the fixed point is (0, 0) and not the
    // image's corner: (100, 50, 400, 200) at 0.5 becomes (50, 25, 200, 100).
    _KXRectF extent = KXRectFMake(e.x * s, e.y * s, e.width * s, e.height * s);
    if (mQuantizeOutput) {
        extent = KXRectFToKXRectFISQ(extent);
        // A 40-pixel side at scale 0.01 comes to 0.4 of a pixel; the lower bound keeps one pixel
        // to draw, whatever the snapping makes of it.
        extent.width = std::max(extent.width, 1.0f);
        extent.height = std::max(extent.height, 1.0f);
    }
    return KXCoreImage::imageFromKXCoreFilter(this, extent);
}

std::string KXCoreFilterBilinearScaleTransform::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat(
        "BILINEAR SCALE TRANSFORM filter<%p, scale:%.2f, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
        scale(), inputImage(), e.x, e.y, e.width, e.height);
}

std::string KXCoreFilterBilinearScaleTransform::graphvizInfo() const
{
    return KXUtilsFormat("scale:%4f", scale());
}

// At scale 0.5, a tile from x = 200 to 300 maps back to 400 to 600 before it is grown. The result
// isn't clipped to the input; applyToCPUImage does that for itself.
_KXRectF KXCoreFilterBilinearScaleTransform::roiForRect(int index, _KXRectF rect) const
{
    // Grown by the bilinear footprint: a sample near the edge of a tile also reads the pixel beyond it.
    return KXRectFOutset(mapRectBackward(index, rect), kFootprint);
}

_KXPointF KXCoreFilterBilinearScaleTransform::mapPointForward(int, _KXPointF point) const
{
    const float s = scale();
    return {point.x * s, point.y * s};
}

_KXPointF KXCoreFilterBilinearScaleTransform::mapPointBackward(int, _KXPointF point) const
{
    // Dividing in double and rounding to float gives the same k as the float division in
    // mapPointsBackward, so single points and batches agree.
    const float k = float(1.0 / double(scale()));
    return {point.x * k, point.y * k};
}

int KXCoreFilterBilinearScaleTransform::mapPointsForward(int, int count, _KXPointF* points) const
{
    // The scale is read once for the whole batch, and the points are overwritten in place.
    const float s = scale();
    for (int i = 0; i < count; ++i)
        points[i] = {points[i].x * s, points[i].y * s};
    return kKXNoError;
}

int KXCoreFilterBilinearScaleTransform::mapPointsBackward(int, int count, _KXPointF* points) const
{
    const float k = 1.0f / scale();
    for (int i = 0; i < count; ++i)
        points[i] = {points[i].x * k, points[i].y * k};
    return kKXNoError;
}

_KXRectF KXCoreFilterBilinearScaleTransform::mapRectForward(int, _KXRectF rect) const
{
    const float s = scale();
    return {rect.x * s, rect.y * s, rect.width * s, rect.height * s};
}

_KXRectF KXCoreFilterBilinearScaleTransform::mapRectBackward(int, _KXRectF rect) const
{
    const float k = float(1.0 / double(scale()));
    return {rect.x * k, rect.y * k, rect.width * k, rect.height * k};
}

int KXCoreFilterBilinearScaleTransform::vertexData(_KXRectF rect, KXGPUVertexData* data) const
{
    // The quad's texture coordinates are the exact back-mapping of the pixels it covers. Snapping them to the whole
    // pixels that they touch would stretch each tile a little differently, and show seams between tiles.
    KX_REQUIRE(data, kKXErrUnexpected);
    const KXCoreImage* input = inputImage();
    KX_REQUIRE(input, kKXErrNoObject);
    const _KXRectF drawn = KXRectFToKXRectFISQ(rect);
    // At scale 0.5 a drawn span of 0 to 100 maps back to 0 to 200, which on a texture 400 wide is
    // 0 to 0.5.
    const _KXRectF source = KXRectFCreateResIndependent(input->textureExtent(), mapRectBackward(0, drawn));
    data->setGeometryMode(KXGPUTopology::TriangleStrip);
    data->setVertexCount(4);
    for (const _KXRectF corners : {drawn, source}) {
        // The current data size is where the next array starts, so the array must be described
        // before its corners are added. Positions come first, then texture coordinates, with
        // corners in the same order so that they pair up.
        KX_TRY(data->addContiguousArrayDescVec2F(data->dataSize()));
        data->addKXVec2F(KXRectFTopLeft(corners));
        data->addKXVec2F(KXRectFTopRight(corners));
        data->addKXVec2F(KXRectFBottomLeft(corners));
        data->addKXVec2F(KXRectFBottomRight(corners));
    }
    return kKXNoError;
}

int KXCoreFilterBilinearScaleTransform::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    KX_REQUIRE(variables, kKXErrBadParam);
    // The matrix is enough, as the scaling already lies in the texture coordinates that vertexData
    // wrote.
    KXFilterUniforms(*variables).vertexStage().set("mvpMatrix", mvpMatrix());
    return kKXNoError;
}

int KXCoreFilterBilinearScaleTransform::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    using Filter = KXGPUSamplerDesc::Filter;
    sampler->magFilter = Filter::Linear;
    sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    sampler->minFilter = Filter::Linear;

    const KXCoreImage* input = inputImageAtIndex(int(index));
    const KXGPUTexture* texture = input ? input->rootTexture() : nullptr;
    // Mip levels help only when shrinking: at 0.25, four input pixels across fall on one output
    // pixel, more than a bilinear sample reads. The level count is one above the last level's
    // index, so this maxLod shuts out no level.
    if (scale() < 1 && texture && texture->mipmap()) {
        sampler->minFilter = Filter::LinearMipmapLinear;
        sampler->maxLod = float(texture->mipLevels());
    }
    return kKXNoError;
}

int KXCoreFilterBilinearScaleTransform::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    KX_REQUIRE(source, kKXErrUnexpected);

    // This rectangle only decides whether there is anything to read; the transform below is given
    // the whole source. If either clipped rectangle is empty, the call succeeds and writes
    // nothing.
    _KXRect sourceRect = KXRectFToKXRectISQ(roiForRect(0, rect));
    sourceRect.width = std::max(sourceRect.width, 1);
    sourceRect.height = std::max(sourceRect.height, 1);
    sourceRect = KXRectIntersect(sourceRect, KXImageGetBounds(source));
    const _KXRect destinationRect = KXRectIntersect(KXRectFToKXRectISQ(rect), KXImageGetBounds(destination));
    if (KXRectEmpty(sourceRect) || KXRectEmpty(destinationRect))
        return kKXNoError;

    // The same scale as on the GPU, about the origin. Factors taken from the clipped rectangles would differ from band
    // to band, and from tile to tile.
    const float s = scale();
    const KXAffineTransform transform = KXAffineTransformMake(0, s, s, 0, 0, 0, 0);
    return KXImageTransformImageWithMethodReplicatingEdges(source, destination, destinationRect, transform,
                                                           kKXImageTransformBilinear);
}
