/*
 * Resamples an image through a 4 x 4 matrix and answers the geometry questions around it: which
 * input area an output rectangle reads, and where points, rectangles and angles land. The matrix
 * leads from input to output, so sampling, the backward mappings and the border test use its
 * inverse. On the GPU path vertexData leaves two matrices in mutable members and
 * updateShaderVariables hands them to the shader, so vertexData has to run first for the same
 * pass. CPU paths call finishOnCPU after sampling.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterMatrixTransform.h"

#include "Common/KXCoreImage/Filters/Geometry/KXCoreGeometryQuad.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXLog.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace {

/// A bilinear sample reads up to a pixel beyond the position it is taken at.
constexpr float kFootprint = 1;

// Uses only the size, not the origin: with an extent at x 100 and a width of 200, position 300
// becomes 1.5. The division is done in double and rounded to float once.
QMatrix4x4 reciprocalScaling(_KXRectF rect)
{
    QMatrix4x4 scaling;
    scaling.scale(float(1.0 / double(rect.width)), float(1.0 / double(rect.height)), 1);
    return scaling;
}

// QMatrix4x4::map takes the point at z = 0 and divides by the resulting w, so projective matrices
// work here as well as affine ones.
_KXPointF map(const QMatrix4x4& matrix, _KXPointF point)
{
    const QPointF mapped = matrix.map(QPointF(point.x, point.y));
    return {float(mapped.x()), float(mapped.y())};
}

} // namespace

KXCoreFilterMatrixTransform::KXCoreFilterMatrixTransform(CFStringRef matrixKey, CFStringRef inPlaceKey,
                                                         bool snapsToPixels)
    : mMatrixKey(matrixKey)
    , mInPlaceKey(inPlaceKey)
    , mSnapsToPixels(snapsToPixels)
{
    // roiForRect depends on this mode: only with it, and without a custom border colour, is the
    // needed rectangle clamped to the input.
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    setSamplerMagFilter(KXGPUSamplerDesc::Filter::Linear);
    setSamplerMinFilter(KXGPUSamplerDesc::Filter::Linear);
    setSamplerBorderColor({0, 0, 0, 0});
}

QMatrix4x4 KXCoreFilterMatrixTransform::transformNorm() const
{
    const QMatrix4x4 scaling = reciprocalScaling(inputExtent());
    // A translation by 50 pixels on an input 200 pixels wide becomes 0.25, while a plain scaling
    // comes out unchanged.
    return scaling * transform() * scaling.inverted();
}

void KXCoreFilterMatrixTransform::copy(const KXCoreFilter* from)
{
    KXCoreFilter::copy(from);
    // The flags and the colour come only from a filter of this one's own class; from its twin, only the base part.
    const auto* source = dynamic_cast<const KXCoreFilterMatrixTransform*>(from);
    if (source && typeid(*source) == typeid(*this)) {
        mRemoveAlphaPremultiply = source->mRemoveAlphaPremultiply;
        mHasCustomBorderColor = source->mHasCustomBorderColor;
        mCustomBorderColor = source->mCustomBorderColor;
    }
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterMatrixTransform::outputImage()
{
    const QMatrix4x4 matrix = transform();
    // An identity matrix hands on the input image itself, without a pass of this filter.
    if (matrix.isIdentity())
        return inputImageAtIndexShared(0);
    const _KXRectF extent = isInPlaceTransform() ? inputExtent() : KXCoreImageUtils::KXRectFMap(matrix, inputExtent());
    return KXCoreImage::imageFromKXCoreFilter(this, mSnapsToPixels ? KXRectFToKXRectFISQ(extent) : extent);
}

std::string KXCoreFilterMatrixTransform::name() const
{
    // The suffix follows the same flag as the kernel choice in fragmentListingSpirV, so the two
    // variants have different names.
    return KXCoreFilter::name() + (mRemoveAlphaPremultiply ? "RAPM" : "");
}

_KXRectF KXCoreFilterMatrixTransform::roiForRect(int index, _KXRectF rect) const
{
    // Grown for the bilinear footprint, or tiles would sample their own edges where the whole samples a neighbour.
    const _KXRectF needed = KXRectFOutset(mapRectBackward(index, rect), kFootprint);
    // A position beyond the input repeats the input's edge, so a tile that lies wholly beyond it still needs that edge.
    const _KXRectF e = inputExtent(index);
    // With another address mode or a custom border colour, a position beyond the input doesn't
    // stand for the input's edge, so the rectangle goes back unclamped. An empty input has no edge
    // to keep.
    if (samplerAddressMode() != KXGPUSamplerDesc::AddressMode::ClampToEdge || mHasCustomBorderColor || KXRectFEmpty(e)
        || KXRectFEmpty(needed))
        return needed;
    // For an input from 0 to 100, a tile that needs 150 to 200 gets left 99 and right 100, the
    // last column; one that needs 40 to 60 keeps 40 to 60.
    const float left = std::clamp(needed.x, e.x, e.right() - 1);
    const float top = std::clamp(needed.y, e.y, e.bottom() - 1);
    // The lower bound left + 1 keeps the result at least a pixel wide, and the max keeps the
    // bounds of the clamp in order when e.right() - 1 was rounded.
    const float right = std::clamp(needed.right(), left + 1, std::max(e.right(), left + 1));
    const float bottom = std::clamp(needed.bottom(), top + 1, std::max(e.bottom(), top + 1));
    return {left, top, right - left, bottom - top};
}

_KXPointF KXCoreFilterMatrixTransform::mapPointForward(int, _KXPointF point) const
{
    return map(transform(), point);
}

_KXPointF KXCoreFilterMatrixTransform::mapPointBackward(int, _KXPointF point) const
{
    return map(transform().inverted(), point);
}

int KXCoreFilterMatrixTransform::mapPointsForward(int, int count, _KXPointF* points) const
{
    // Fetched once for the whole array, since transform() reads the parameter on each call. The
    // points are overwritten in place.
    const QMatrix4x4 matrix = transform();
    for (int i = 0; i < count; ++i)
        points[i] = map(matrix, points[i]);
    return kKXNoError;
}

int KXCoreFilterMatrixTransform::mapPointsBackward(int, int count, _KXPointF* points) const
{
    const QMatrix4x4 inverse = transform().inverted();
    for (int i = 0; i < count; ++i)
        points[i] = map(inverse, points[i]);
    return kKXNoError;
}

_KXRectF KXCoreFilterMatrixTransform::mapRectForward(int, _KXRectF rect) const
{
    return KXCoreImageUtils::KXRectFMap(transform(), rect);
}

_KXRectF KXCoreFilterMatrixTransform::mapRectBackward(int, _KXRectF rect) const
{
    return KXCoreImageUtils::KXRectFMap(transform().inverted(), rect);
}

float KXCoreFilterMatrixTransform::mapAngleForward(int, float angle) const
{
    const QMatrix4x4 m = transform();
    // A negative determinant of the upper 2 x 2 part means that the matrix mirrors: scaling x by
    // -1 turns an angle of 30 into -30. A rotation in the matrix isn't added to the angle.
    const bool mirrors = double(m(0, 0)) * m(1, 1) - double(m(0, 1)) * m(1, 0) < 0;
    return mirrors ? -angle : angle;
}

float KXCoreFilterMatrixTransform::mapAngleBackward(int index, float angle) const
{
    // The inverse of an affine matrix has a determinant of the same sign, and negating twice
    // restores the angle, so one method serves both directions.
    return mapAngleForward(index, angle);
}

float KXCoreFilterMatrixTransform::scalingFactorForward(int) const
{
    const QMatrix4x4 m = transform();
    // The probe step (√½, √½) has length 1, so its mapped length is the scale along the diagonal:
    // scaling by 3 and 1 gives √(4.5 + 0.5), about 2.24. Subtracting the mapped origin takes the
    // translation out.
    const double half = std::sqrt(0.5);
    const QPointF step = m.map(QPointF(half, half)) - m.map(QPointF(0, 0));
    return float(std::hypot(step.x(), step.y()));
}

KXGPUSpirvCode* KXCoreFilterMatrixTransform::fragmentListingSpirV() const
{
    return KXGPUSpirvCode::forKernel(mRemoveAlphaPremultiply ? KX_KERNEL(AffineTransformRAPM_frag)
                                                             : KX_KERNEL(AffineTransform_frag));
}

int KXCoreFilterMatrixTransform::vertexData(_KXRectF rect, KXGPUVertexData* data) const
{
    KX_REQUIRE(data, kKXErrUnexpected);
    const KXCoreImage* input = inputImage();
    KX_REQUIRE(input, kKXErrNoObject);

    return KXCoreGeometryQuadVertexData(rect, mSnapsToPixels ? rect : KXRectFToKXRectFISQ(rect), *input, *data,
                                        mVertexToImage, mImageToTexture);
}

int KXCoreFilterMatrixTransform::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    KX_REQUIRE(variables, kKXErrBadParam);
    KXFilterUniforms uniforms(*variables);
    uniforms.vertexStage().set("mvpMatrix", mvpMatrix());
    // Inverted because the lookup starts at an output position and needs the input position to
    // sample.
    uniforms.set("uTransformMatrix", transformNorm().inverted());
    uniforms.set("uV2IMatrix", mVertexToImage);
    uniforms.set("uI2TMatrix", mImageToTexture);
    uniforms.set("hasCustomBorderColor", mHasCustomBorderColor);
    uniforms.set("customBorderColor", mCustomBorderColor);
    return kKXNoError;
}

int KXCoreFilterMatrixTransform::finishOnCPU(__KXImage* destination, _KXRect rect) const
{
    if (!mHasCustomBorderColor && !mRemoveAlphaPremultiply)
        return kKXNoError;
    const QMatrix4x4 inverse = transform().inverted();
    const _KXRectF e = inputExtent();
    return KXImageMapRows(destination, destination, rect, nullptr, [&](std::span<_KXVec4F> pixels, int x, int y) {
        for (size_t i = 0; i < pixels.size(); ++i) {
            _KXVec4F& color = pixels[i];
            if (mHasCustomBorderColor) {
                // Tests the pixel's centre. With a shift of 10 to the right, output pixel 9 maps
                // from 9.5 to -0.5 and takes the border colour, while pixel 10 maps to 0.5 and
                // keeps its own.
                const _KXPointF source = map(inverse, {float(x) + float(i) + 0.5f, float(y) + 0.5f});
                if (source.x > e.right() || source.x < e.x || source.y > e.bottom() || source.y < e.y)
                    color = mCustomBorderColor;
            }
            // Comes after the border test, so the custom colour is divided by its own alpha too.
            // At alpha 0.5 a component of 0.25 becomes 0.5; at alpha 0 the components become 0
            // instead of being divided by zero.
            if (mRemoveAlphaPremultiply) {
                const float scale = color.w > 0 ? 1 / color.w : 0;
                color = {color.x * scale, color.y * scale, color.z * scale, color.w};
            }
        }
    });
}

std::string KXCoreFilterMatrixTransform::describeMatrix(const char* title) const
{
    // This is the matrix from input to output, not the inverse that the shader receives.
    const QMatrix4x4 m = transform();
    std::string text = KXUtilsFormat("%s filter%p, inputImage:<%p, %s>", title, this, inputImage(),
                                     KXCoreImageUtils::extentStringFromRect(inputExtent()).c_str());
    for (int row = 0; row < 4; ++row)
        text += KXUtilsFormat("\n   %8.2f %8.2f %8.2f %8.2f", m(row, 0), m(row, 1), m(row, 2), m(row, 3));
    return text;
}

std::string KXCoreFilterMatrixTransform::graphvizMatrix(bool wide) const
{
    const QMatrix4x4 m = transform();
    std::string text = wide ? KXUtilsFormat("filter scale factor:%9.4f", scaleFactor())
                            : KXUtilsFormat("filter scale factor:%.2f", scaleFactor());
    for (int row = 0; row < 4; ++row) {
        text += wide ? KXUtilsFormat("\n%9.4f %9.4f %9.4f %9.4f", m(row, 0), m(row, 1), m(row, 2), m(row, 3))
                     : KXUtilsFormat("\n%.2f %.2f %.2f %.2f", m(row, 0), m(row, 1), m(row, 2), m(row, 3));
    }
    return text;
}
