/*
 * Converts matrices, points and rectangles between the KX structs, Qt types and Core Foundation
 * data, and works out a centred crop, a 2x2 resize matrix and a four-corner projection. Points and
 * rectangles are mapped by converting them to Qt, applying the matrix there and converting back.
 * Two element orders meet here: the Core Foundation data holds a matrix row by row, while the KX
 * matrix struct shares Qt's column-by-column storage, so the two must not be mixed. None of the
 * functions keeps state between calls.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"

#include "Platform/Core/KXLog.h"

#include <QtMath>

#include <opencv2/core.hpp>

#include <array>
#include <limits>

namespace {

constexpr int kMatrixElements = 16;
using MatrixElements = std::array<float, kMatrixElements>;

// Keeps the order p0 to p3, by which calcTransformFromQuadToQuad pairs each corner with its
// counterpart.
std::array<_KXPointF, 4> corners(const _KXQuad& quad)
{
    return {quad.p0, quad.p1, quad.p2, quad.p3};
}

} // namespace

CFTypePtr CFValueTraits<QMatrix4x4>::make(const QMatrix4x4& matrix)
{
    // copyDataTo writes row by row, the order the QMatrix4x4 constructor in read() expects;
    // copying constData() instead would bring the matrix back transposed.
    MatrixElements rows;
    matrix.copyDataTo(rows.data());
    return CFData::make(rows.data(), sizeof rows);
}

std::optional<QMatrix4x4> CFValueTraits<QMatrix4x4>::read(CFTypeRef object)
{
    MatrixElements rows;
    const CFDataRef data = CFCast<CFData>(object);
    // Data shorter than 16 floats holds no matrix; of longer data only the first 16 floats are
    // read.
    if (CFDataGetLength(data) < CFIndex(sizeof rows))
        return std::nullopt;
    std::memcpy(rows.data(), data->bytes(), sizeof rows);
    return QMatrix4x4(rows.data());
}

void KXCoreImageUtils::CFDictionarySetValueQMatrix4x4(CFMutableDictionaryRef dictionary, CFStringRef key,
                                                      const QMatrix4x4& matrix)
{
    CFDictionarySetValue(dictionary, key, matrix);
}

QMatrix4x4 KXCoreImageUtils::CFDictionaryGetValueQMatrix4x4(CFDictionaryRef dictionary, CFStringRef key)
{
    return CFDictionaryGet<QMatrix4x4>(dictionary, key);
}

QMatrix4x4 KXCoreImageUtils::KXMatrix4x4FToQMatrix4x4(const _KXMatrix4x4F& matrix)
{
    QMatrix4x4 result;
    // Both sides are in storage order, column by column, so nothing is transposed and a
    // translation sits in elements 12 to 14.
    std::copy_n(matrix.m, kMatrixElements, result.data());
    return result;
}

_KXMatrix4x4F KXCoreImageUtils::QMatrix4x4ToKXMatrix4x4F(const QMatrix4x4& matrix)
{
    _KXMatrix4x4F result;
    std::copy_n(matrix.constData(), kMatrixElements, result.m);
    return result;
}

_KXPointF KXCoreImageUtils::KXPointFMap(const QMatrix4x4& matrix, const _KXPointF& point)
{
    return QPointFToKXPointF(matrix.map(KXPointFToQPointF(point)));
}

// A turned rectangle has no _KXRectF of its own, so the result is the upright box around the four
// mapped corners.
_KXRectF KXCoreImageUtils::KXRectFMap(const QMatrix4x4& matrix, _KXRectF rect)
{
    return QRectFToKXRectF(matrix.mapRect(KXRectFToQRectF(rect)));
}

_KXRectF KXCoreImageUtils::KXRectFRotatedCenterCrop(_KXRectF rect, float degrees)
{
    // From the centre towards each corner, the distance to the nearest edge of the turned rectangle.
    const _KXPointF c = KXRectFCenter(rect);
    const std::array<_KXPointF, 4> cornersOf {{{rect.x, rect.y},
                                               {rect.x + rect.width, rect.y},
                                               {rect.x + rect.width, rect.y + rect.height},
                                               {rect.x, rect.y + rect.height}}};
    // Unit vectors, so that `t` below is a distance in the rectangle's own units.
    std::array<_KXVec2F, 4> d;
    for (size_t j = 0; j < 4; ++j)
        d[j] = KXVec2FNorm(cornersOf[j] - c);

    QMatrix4x4 turn;
    turn.translate(c.x, c.y);
    turn.rotate(degrees, 0, 0, 1);
    turn.translate(-c.x, -c.y);
    std::array<_KXPointF, 4> p;
    for (size_t i = 0; i < 4; ++i)
        p[i] = KXPointFMap(turn, cornersOf[i]);

    // As far as a float goes at first: a bound taken from the centre's distance to the origin would give a rectangle
    // about the origin no crop at all. Finite, so that a rectangle without area stays one.
    float best = std::numeric_limits<float>::max();
    for (size_t i = 0; i < 4; ++i) {
        // Solves c + t * direction = p[i] + s * e, where `s` between 0 and 1 means that the ray
        // meets the edge itself and not its extension.
        const _KXVec2F a = c - p[i];
        const _KXVec2F e = p[(i + 1) % 4] - p[i];
        for (const _KXVec2F& direction : d) {
            const float det = KXVec2FDeterminant(a, e);
            const _KXVec2F n = det <= 0 ? _KXVec2F {direction.y, -direction.x} : _KXVec2F {-direction.y, direction.x};
            const float t = det / KXVec2FDot(e, n);
            const float s = KXVec2FDot(a, n) / KXVec2FDot(e, n);
            // An edge parallel to the ray divides by zero; the infinity or NaN that follows fails
            // these comparisons, so the edge is passed over.
            if (t >= 0 && t < best && s >= 0 && s <= 1)
                best = t;
        }
    }
    // One distance serves all four corners, which keeps the proportions. A 4 by 2 rectangle at the
    // origin turned by 90 degrees covers x from 1 to 3, the diagonals leave it after about 1.118,
    // and the crop is {1, 0.5, 2, 1}.
    return {c.x + d[0].x * best, c.y + d[0].y * best, (d[2].x - d[0].x) * best, (d[2].y - d[0].y) * best};
}

QGenericMatrix<2, 2, float> KXCoreImageUtils::makeResize(bool flipX, bool flipY, float degrees, const _KXPointF& scale)
{
    const float radians = float(qDegreesToRadians(double(degrees)));
    const float divisorX = flipX ? -scale.x : scale.x;
    const float divisorY = flipY ? -scale.y : scale.y;
    // Row by row, the product of a rotation and a division by `scale`: a column vector is divided
    // first and turned second. With no rotation, flipX and a scale of {2, 4}, the diagonal is -0.5
    // and 0.25. Neither part of `scale` may be zero.
    const float rows[] = {std::cos(radians) / divisorX, std::sin(radians) / divisorY, -std::sin(radians) / divisorX,
                          std::cos(radians) / divisorY};
    return QGenericMatrix<2, 2, float>(rows);
}

QMatrix4x4 KXCoreImageUtils::calcTransformFromQuadToQuad(_KXQuad from, _KXQuad to)
{
    // Eight unknowns describe the projection once its last element is fixed at 1, and each of the
    // four corner pairs gives two equations.
    cv::Mat_<float> system(8, 8);
    cv::Mat_<float> targets(8, 1);
    for (int corner = 0; corner < 4; ++corner) {
        const float x = corners(from)[corner].x;
        const float y = corners(from)[corner].y;
        const float u = targets(2 * corner) = corners(to)[corner].x;
        const float v = targets(2 * corner + 1) = corners(to)[corner].y;
        // From u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1), multiplied out so that the unknowns
        // stand on the left; the next row does the same for `v`.
        std::ranges::copy(std::array<float, 8> {x, y, 1, 0, 0, 0, -x * u, -y * u}, system[2 * corner]);
        std::ranges::copy(std::array<float, 8> {0, 0, 0, x, y, 1, -x * v, -y * v}, system[2 * corner + 1]);
    }

    cv::Mat_<float> h;
    // A singular system, as when all corners of `from` coincide, yields the identity matrix.
    if (!cv::solve(system, targets, h, cv::DECOMP_LU))
        return {};
    // The 3x3 projection is spread over a 4x4 matrix, row by row, with the third row and column
    // left as identity so that z does not affect x and y.
    return {h(0), h(1), 0, h(2), h(3), h(4), 0, h(5), 0, 0, 1, 0, h(6), h(7), 0, 1};
}

std::string KXCoreImageUtils::extentStringFromRect(_KXRectF rect)
{
    // Tested first, so a rectangle that passes both tests reads as offscreen.
    if (KXRectFIsAtInfinity(rect))
        return "(offscreen)";
    if (KXRectFIsInfinite(rect))
        return "(inf)";
    return KXUtilsFormat("(%.5f %.5f %.5f %.5f)", rect.x, rect.y, rect.width, rect.height);
}

std::string KXCoreImageUtils::stringFromQRectF(const QRectF& rect)
{
    return extentStringFromRect(QRectFToKXRectF(rect));
}

std::string KXCoreImageUtils::stringFromKXPointF(_KXPointF point)
{
    // One matching coordinate is enough to call the whole point infinite.
    if (point.x == kKXVec2FInfinite.x || point.y == kKXVec2FInfinite.y)
        return "(inf)";
    return KXUtilsFormat("(%.5f %.5f)", point.x, point.y);
}

QString KXCoreImageUtils::createDescription(_KXRectF rect)
{
    // The shortest digits that give back the double, not the float: 0.5f reads 0.5, but 0.1f reads
    // 0.10000000149011612.
    const auto shortest
        = [](float value) { return QString::number(double(value), 'g', QLocale::FloatingPointShortest); };
    return QStringLiteral("x:%1 y:%2 w:%3 h:%4")
        .arg(shortest(rect.x), shortest(rect.y), shortest(rect.width), shortest(rect.height));
}
