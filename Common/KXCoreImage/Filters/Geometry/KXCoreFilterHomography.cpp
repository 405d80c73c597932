/*
 * Warps a picture through a plane homography solved from four pairs of corners. A subclass
 * supplies the forward matrix; point and rectangle mapping use it in image coordinates, while the
 * two rendering paths use its normalised form, inverted, because they start from an output
 * position and look up the input. For a GPU draw, the vertex data must be built before the shader
 * variables are set, since the first leaves two matrices in the object for the second.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterHomography.h"

#include "Common/KXCoreImage/Filters/Geometry/KXCoreGeometryQuad.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Effects/KXEffectsHomography.h"

#include <opencv2/core.hpp>

#include <cmath>

namespace {

// QMatrix4x4::map divides by the resulting w, so the perspective is already applied to the
// returned point.
_KXPointF map(const QMatrix4x4& matrix, _KXPointF point)
{
    const QPointF mapped = matrix.map(QPointF(double(point.x), double(point.y)));
    return {float(mapped.x()), float(mapped.y())};
}

/// The determinant of the plane part (rows and columns 0, 1 and 3), relative to the size of its entries, so that a
/// homography of tiny normalised coordinates isn't mistaken for a singular one.
bool isInvertible(const QMatrix4x4& m)
{
    const int index[3] = {0, 1, 3};
    double a[3][3];
    double largest = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            a[r][c] = double(m(index[r], index[c]));
            largest = std::max(largest, std::abs(a[r][c]));
        }
    }
    // A NaN entry gets past std::max above, but it then makes the determinant NaN, which the last
    // test rejects.
    if (!std::isfinite(largest) || largest == 0)
        return false;
    const double determinant = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
                             - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                             + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // Scaling all entries by k scales the determinant by k cubed, hence the cube of the largest
    // entry. For a diagonal of 0.001, 0.001 and 1 the determinant is 1e-6, well above the limit of
    // 1e-9, so the matrix passes.
    return std::isfinite(determinant) && std::abs(determinant) > 1e-9 * largest * largest * largest;
}

} // namespace

// Fixes the last coefficient at 1, which leaves eight unknowns, and gets two linear equations from
// each corner pair. They come from dx = (h0·sx + h1·sy + h2) / (h6·sx + h7·sy + 1), multiplied
// out, and likewise for dy. Both corner sets must list their corners in the same order, as pairs
// are matched by index.
QMatrix4x4 KXCoreFilterHomography::solve(const Corners& from, const Corners& to)
{
    cv::Mat_<float> a(8, 8, 0.0f);
    cv::Mat_<float> b(8, 1, 0.0f);
    for (int i = 0; i < 4; ++i) {
        const float sx = from[i].x, sy = from[i].y, dx = to[i].x, dy = to[i].y;
        // For a source (2, 3) going to dx = 5 the row is 2, 3, 1, 0, 0, 0, -10, -15 with 5 on the
        // right-hand side.
        const float rowX[8] = {sx, sy, 1, 0, 0, 0, -dx * sx, -dx * sy};
        const float rowY[8] = {0, 0, 0, sx, sy, 1, -dy * sx, -dy * sy};
        for (int c = 0; c < 8; ++c) {
            a(2 * i, c) = rowX[c];
            a(2 * i + 1, c) = rowY[c];
        }
        b(2 * i) = dx;
        b(2 * i + 1) = dy;
    }
    cv::Mat_<float> h;
    // LU decomposition reports a singular system by returning false; the default-constructed
    // matrix returned then is the identity.
    if (!cv::solve(a, b, h, cv::DECOMP_LU))
        return {};
    // The arguments run row by row. The third row and column belong to z and stay those of the
    // identity, so the plane coefficients sit in rows and columns 0, 1 and 3.
    const QMatrix4x4 result(h(0), h(1), 0, h(2), //
                            h(3), h(4), 0, h(5), //
                            0, 0, 1, 0,          //
                            h(6), h(7), 0, 1);
    // A solution that collapses the plane onto a line has no inverse to sample through; it is treated like a system
    // that can't be solved.
    return isInvertible(result) ? result : QMatrix4x4();
}

KXCoreFilterHomography::Corners KXCoreFilterHomography::normalised(Corners corners, float width, float height)
{
    const float rx = float(1.0 / double(width));
    const float ry = float(1.0 / double(height));
    for (_KXPointF& corner : corners)
        corner = {corner.x * rx, corner.y * ry};
    return corners;
}

_KXRectF KXCoreFilterHomography::mappedExtent() const
{
    return KXCoreImageUtils::KXRectFMap(transformMatrix(false), inputExtent());
}

std::string KXCoreFilterHomography::describeHomography(const char* title, const std::string& details) const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("%s filter<%p%s inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", title, this,
                         details.c_str(), inputImage(), e.x, e.y, e.width, e.height);
}

_KXRectF KXCoreFilterHomography::roiForRect(int index, _KXRectF rect) const
{
    // The extra pixel on each side leaves room for samples that fall on the border of the
    // mapped-back rectangle and draw on its neighbours.
    return KXRectFOutset(mapRectBackward(index, rect), 1.0f);
}

_KXPointF KXCoreFilterHomography::mapPointForward(int, _KXPointF point) const
{
    return map(transformMatrix(false), point);
}

_KXPointF KXCoreFilterHomography::mapPointBackward(int, _KXPointF point) const
{
    return map(transformMatrix(false).inverted(), point);
}

int KXCoreFilterHomography::mapPointsForward(int, int count, _KXPointF* points) const
{
    // Fetched once before the loop, because each call may solve the corner system again. The
    // points are overwritten in place.
    const QMatrix4x4 matrix = transformMatrix(false);
    for (int i = 0; i < count; ++i)
        points[i] = map(matrix, points[i]);
    return kKXNoError;
}

int KXCoreFilterHomography::mapPointsBackward(int, int count, _KXPointF* points) const
{
    const QMatrix4x4 inverse = transformMatrix(false).inverted();
    for (int i = 0; i < count; ++i)
        points[i] = map(inverse, points[i]);
    return kKXNoError;
}

_KXRectF KXCoreFilterHomography::mapRectForward(int, _KXRectF rect) const
{
    return KXCoreImageUtils::KXRectFMap(transformMatrix(false), rect);
}

_KXRectF KXCoreFilterHomography::mapRectBackward(int, _KXRectF rect) const
{
    return KXCoreImageUtils::KXRectFMap(transformMatrix(false).inverted(), rect);
}

KXGPUSpirvCode* KXCoreFilterHomography::fragmentListingSpirV() const
{
    return KXGPUSpirvCode::forKernel(KX_KERNEL(Homography_frag));
}

int KXCoreFilterHomography::vertexData(_KXRectF rect, KXGPUVertexData* data) const
{
    KX_REQUIRE(data, kKXErrUnexpected);
    const KXCoreImage* input = inputImage();
    KX_REQUIRE(input, kKXErrNoObject);

    // Also fills the two member matrices that the shader variables are built from; until this has
    // run they are identities.
    return KXCoreGeometryQuadVertexData(rect, KXRectFToKXRectFISQ(rect), *input, *data, mVertexToImage,
                                        mImageToTexture);
}

int KXCoreFilterHomography::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    KX_REQUIRE(variables, kKXErrBadParam);
    KXFilterUniforms uniforms(*variables);
    uniforms.vertexStage().set("mvpMatrix", mvpMatrix());
    // The same normalised inverse that the CPU path uses, so both sample the input at matching
    // places.
    uniforms.set("uTransformMatrix", transformMatrix(true).inverted());
    uniforms.set("uV2IMatrix", mVertexToImage);
    uniforms.set("uI2TMatrix", mImageToTexture);
    return kKXNoError;
}

int KXCoreFilterHomography::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    const _KXRectF e = inputExtent();
    const QMatrix4x4 inverse = transformMatrix(true).inverted();
    KXEffectsHomographyContext context;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            context.inverse[4 * row + column] = inverse(row, column);
    }
    context.width = e.width;
    context.height = e.height;
    context.reciprocalWidth = float(1.0 / double(e.width));
    context.reciprocalHeight = float(1.0 / double(e.height));
    // Taken from the sampler setting, so the CPU warp follows the same edge rule as the GPU.
    const bool clamp = samplerAddressMode() == KXGPUSamplerDesc::AddressMode::ClampToEdge;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsHomographyWarp(source, destination, &integerRect, context, clamp, nullptr));
}

KXCoreImageDesc KXCoreFilterHomography::outputImageDesc() const
{
    // What the mapped picture leaves uncovered is transparent.
    return KXCoreGeometryDescWithAlpha(KXCoreFilter::outputImageDesc());
}
