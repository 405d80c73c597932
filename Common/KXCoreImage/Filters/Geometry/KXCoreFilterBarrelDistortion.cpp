#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBarrelDistortion.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Effects/KXEffectsGeometry.h"

#include <cmath>
#include <limits>

const KXFilterDefinition KXCoreFilterBarrelDistortion::kDefinition {
    .className = "KXCoreFilterBarrelDistortion",
    .displayName = "BarrelDistortion",
    .name = "BarrelDistortion",
    .title = "BARREL DISTORTION",
    .params = {floatParam(kKXBarrelDistortionAmount, "Amount", {.initial = 0, .identity = 0, .min = -1, .max = 1})},
    .fragment = KX_KERNEL(BarrelDistortion_frag),
};

KX_REGISTER_FILTER(KXCoreFilterBarrelDistortion);

namespace {

QMatrix4x4 reciprocalScaling(_KXRectF rect)
{
    QMatrix4x4 scaling;
    scaling.scale(float(1.0 / double(rect.width)), float(1.0 / double(rect.height)), 1);
    return scaling;
}

/// What the CPU's mapping needs of the input's extent.
struct BarrelContext {
    float k;
    float cx, cy;
    float halfWidth, halfHeight;
    float reciprocalHalfWidth, reciprocalHalfHeight;
};

_KXPointF barrelSource(_KXPointF p, const void* context)
{
    const auto& c = *static_cast<const BarrelContext*>(context);
    const float dx = (p.x - c.cx) * c.reciprocalHalfWidth;
    const float dy = (p.y - c.cy) * c.reciprocalHalfHeight;
    const float squared = dx * dx + dy * dy;
    // At the centre the radius is 0 and so is what it scales; 0^k would be 0 or undefined.
    const float f = squared > 0 ? std::pow(squared, c.k) : 0.0f;
    return {dx * f * c.halfWidth + c.cx, dy * f * c.halfHeight + c.cy};
}

} // namespace

KXSharedPtrCpp<KXCoreImage> KXCoreFilterBarrelDistortion::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

std::string KXCoreFilterBarrelDistortion::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("BARREL DISTORTION filter<%p, amount:%.2f, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f "
                         "h:%.2f)>>",
                         this, amount(), inputImage(), e.x, e.y, e.width, e.height);
}

_KXPointF KXCoreFilterBarrelDistortion::mapPoint(int index, _KXPointF p, bool forward) const
{
    const _KXRectF e = inputExtent(index);
    const double cx = double(e.x) + 0.5 * double(e.width);
    const double cy = double(e.y) + 0.5 * double(e.height);
    if (double(p.x) == cx && double(p.y) == cy)
        return p;
    const float a = forward ? 1 / mappedAmount() : mappedAmount();
    const float dx = float(2 * (double(p.x) - cx) / double(e.width));
    const float dy = float(2 * (double(p.y) - cy) / double(e.height));
    const float theta = std::atan2(dy, dx);
    const float cosine = std::cos(theta), sine = std::sin(theta);
    float r = std::hypot(dx, dy);
    if (forward)
        r = std::abs(cosine) > 0.001f ? dx / cosine : dy / sine;
    const float scaled = std::pow(r, a);
    const float x = scaled * cosine * e.width;
    const float y = scaled * sine * e.height;
    return {float(cx + 0.5 * double(x)), float(cy + 0.5 * double(y))};
}

_KXPointF KXCoreFilterBarrelDistortion::mapPointForward(int index, _KXPointF point) const
{
    return mapPoint(index, point, true);
}

_KXPointF KXCoreFilterBarrelDistortion::mapPointBackward(int index, _KXPointF point) const
{
    return mapPoint(index, point, false);
}

_KXRectF KXCoreFilterBarrelDistortion::mapRect(int index, _KXRectF r, bool forward, bool allEdges) const
{
    // The distortion bends straight edges, so each is sampled at every whole unit along it: the left and right edges
    // give the horizontal range, the top and bottom edges the vertical one, unless `allEdges` asks for the bounds of
    // the whole outline.
    float minX = std::numeric_limits<float>::max(), maxX = -minX;
    float minY = minX, maxY = -minX;
    for (float y = r.y; y < r.y + r.height; y += 1) {
        for (const float x : {r.x, r.x + r.width}) {
            const _KXPointF q = mapPoint(index, {x, y}, forward);
            minX = std::min(minX, q.x);
            maxX = std::max(maxX, q.x);
            if (allEdges) {
                minY = std::min(minY, q.y);
                maxY = std::max(maxY, q.y);
            }
        }
    }
    for (float x = r.x; x < r.x + r.width; x += 1) {
        for (const float y : {r.y, r.y + r.height}) {
            const _KXPointF q = mapPoint(index, {x, y}, forward);
            minY = std::min(minY, q.y);
            maxY = std::max(maxY, q.y);
            if (allEdges) {
                minX = std::min(minX, q.x);
                maxX = std::max(maxX, q.x);
            }
        }
    }
    // An edge too short to be sampled maps as its corners do.
    if (minX > maxX || minY > maxY) {
        const _KXPointF a = mapPoint(index, r.origin(), forward);
        const _KXPointF b = mapPoint(index, {r.right(), r.bottom()}, forward);
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

_KXRectF KXCoreFilterBarrelDistortion::roiForRect(int index, _KXRectF rect) const
{
    // A tile samples up to a pixel beyond each position, and its corners lie on any edge's extremes, not only on
    // the edges that give a range in `mapRectBackward`; without both a tile would read its own border where the whole
    // reads a neighbour.
    return KXRectFOutset(mapRect(index, rect, false, true), 1.0f);
}

_KXRectF KXCoreFilterBarrelDistortion::mapRectForward(int index, _KXRectF rect) const
{
    return mapRect(index, rect, true);
}

_KXRectF KXCoreFilterBarrelDistortion::mapRectBackward(int index, _KXRectF rect) const
{
    return mapRect(index, rect, false);
}

int KXCoreFilterBarrelDistortion::vertexData(_KXRectF rect, KXGPUVertexData* data) const
{
    KX_REQUIRE(data, kKXErrUnexpected);
    const KXCoreImage* input = inputImage();
    KX_REQUIRE(input, kKXErrNoObject);

    data->setGeometryMode(KXGPUTopology::TriangleStrip);
    data->setVertexCount(4);
    KX_TRY(data->addContiguousArrayDescVec2F(data->dataSize()));
    data->addKXVec2F(KXRectFTopLeft(rect));
    data->addKXVec2F(KXRectFTopRight(rect));
    data->addKXVec2F(KXRectFBottomLeft(rect));
    data->addKXVec2F(KXRectFBottomRight(rect));
    KX_TRY(data->addContiguousArrayDescVec2F(data->dataSize()));
    for (const _KXPointF corner : {_KXPointF {0, 0}, {1, 0}, {0, 1}, {1, 1}})
        data->addKXVec2F(corner);

    // Normalised image positions run from 0 to 1 over the extent itself, so that the kernel bends about the same
    // centre as the CPU and the point mapping wherever the extent lies.
    const _KXRectF e = input->extent();
    const _KXRectF t = input->textureExtent();
    mViewToImage = reciprocalScaling(e);
    mViewToImage.translate(rect.x - e.x, rect.y - e.y);
    mViewToImage.scale(rect.width, rect.height);
    mImageToTexture = reciprocalScaling(t);
    mImageToTexture.translate(e.x - t.x, e.y - t.y);
    mImageToTexture.scale(e.width, e.height);
    return kKXNoError;
}

int KXCoreFilterBarrelDistortion::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    KX_REQUIRE(variables, kKXErrBadParam);
    KXFilterUniforms uniforms(*variables);
    uniforms.vertexStage().set("mvpMatrix", mvpMatrix());
    uniforms.set("uAmount", mappedAmount());
    uniforms.set("uMatV2I", mViewToImage);
    uniforms.set("uMatI2T", mImageToTexture);
    return kKXNoError;
}

int KXCoreFilterBarrelDistortion::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    const _KXRectF e = inputExtent();
    const float halfWidth = 0.5f * e.width, halfHeight = 0.5f * e.height;
    const BarrelContext context {
        ((0.3f * amount() + 1) - 1) * 0.5f,
        e.x + halfWidth,
        e.y + halfHeight,
        halfWidth,
        halfHeight,
        float(1.0 / double(halfWidth)),
        float(1.0 / double(halfHeight)),
    };
    // Outside the photo the CPU reads what the kernel's sampler reads there.
    const bool clamp = samplerAddressMode() == KXGPUSamplerDesc::AddressMode::ClampToEdge;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsDistortImage(source, destination, &integerRect, barrelSource, &context, nullptr, clamp));
}
