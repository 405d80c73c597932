/*
 * Multiplies, inverts and applies matrices and affine transforms, and fits a projective map to
 * pairs of points. Matrix products and inverses go through glm, which stores its elements column
 * by column as the structs here do; affine transforms are worked out directly. The fit conditions
 * both point sets, gathers least-squares equations, solves them by elimination and then undoes the
 * conditioning. It works in double precision and rounds to float at the end.
 */
#include "Platform/Core/KXMatrix.h"

#include "Platform/Core/KXErrors.h"

#include <glm/gtc/type_ptr.hpp>

#include <array>
#include <cstring>
#include <numbers>
#include <optional>

namespace {

// A plain copy is enough only while both types hold their floats column by column; otherwise the
// result would be transposed.
_KXMatrix3x3F fromGlm(const glm::mat3& matrix)
{
    _KXMatrix3x3F result;
    std::memcpy(result.m, glm::value_ptr(matrix), sizeof result.m);
    return result;
}

_KXMatrix4x4F fromGlm(const glm::mat4& matrix)
{
    _KXMatrix4x4F result;
    std::memcpy(result.m, glm::value_ptr(matrix), sizeof result.m);
    return result;
}

// A rotated or skewed rectangle is no longer upright, so all four corners are needed, not just two
// opposite ones.
template <class Map>
_KXRectF boundsOfMappedCorners(_KXRectF r, const Map& map)
{
    const _KXQuad corners = KXRectFToKXQuad(r);
    return KXQuadBounds({map(corners.p0), map(corners.p1), map(corners.p2), map(corners.p3)});
}

// A homography has nine elements but is defined only up to scale, so the last is fixed at 1.
constexpr int kHomographyUnknowns = 8;
/// The coefficients of the unknowns, then the right-hand side.
using Equation = std::array<double, kHomographyUnknowns + 1>;
using LinearSystem = std::array<Equation, kHomographyUnknowns>;

/// Adds an equation to the normal equations of a least-squares problem.
void accumulate(LinearSystem& system, const Equation& equation)
{
    // Adds the product of the equation with its own transpose, so any number of points folds into
    // the same eight rows. Four points give eight equations, which are met exactly if they are
    // independent.
    for (size_t row = 0; row < system.size(); ++row) {
        for (size_t column = 0; column < equation.size(); ++column)
            system[row][column] += equation[row] * equation[column];
    }
}

/// Gauss-Jordan elimination. The solution is the plane homography whose last element is 1.
std::optional<glm::dmat3> solveHomography(LinearSystem system)
{
    constexpr double kSmallestPivot = 1e-10;
    for (int column = 0; column < kHomographyUnknowns; ++column) {
        // Taking the largest remaining coefficient as the pivot keeps the factors small and limits
        // rounding errors.
        const auto pivot
            = std::max_element(system.begin() + column, system.end(), [column](const Equation& a, const Equation& b) {
                  return std::abs(a[column]) < std::abs(b[column]);
              });
        std::swap(system[column], *pivot);
        // Written as a negation so that NaN is rejected along with pivots near zero.
        if (!(std::abs(system[column][column]) > kSmallestPivot))
            return std::nullopt;
        for (int row = 0; row < kHomographyUnknowns; ++row) {
            if (row == column)
                continue;
            const double factor = system[row][column] / system[column][column];
            // Columns to the left are already zero in the pivot row. The last step, `k ==
            // kHomographyUnknowns`, updates the right-hand side.
            for (int k = column; k <= kHomographyUnknowns; ++k)
                system[row][k] -= factor * system[column][k];
        }
    }
    glm::dmat3 homography(1);
    // Pivot rows were never scaled to 1, hence the division. glm indexes the column first: unknown
    // 5 goes to column 2, row 1. Element 8 keeps its 1 from the identity.
    for (int i = 0; i < kHomographyUnknowns; ++i)
        homography[i % 3][i / 3] = system[i].back() / system[i][i];
    return homography;
}

/// Centres the points and brings them to about unit size, which keeps the equations well conditioned.
glm::dmat3 conditioning(std::span<const _KXPointF> points)
{
    // Corners (0, 0), (6, 0), (6, 8) and (0, 8) have the centre (3, 4) and a mean distance of 5,
    // so the scale is 1/5 and (0, 0) becomes (-0.6, -0.8). The points must not be empty.
    glm::dvec2 centre(0);
    for (const _KXPointF p : points)
        centre += glm::dvec2(p.x, p.y) / double(points.size());
    double spread = 0;
    for (const _KXPointF p : points)
        spread += glm::distance(glm::dvec2(p.x, p.y), centre) / double(points.size());
    // Points that all coincide have no spread and are only moved.
    const double scale = spread > 0 ? 1 / spread : 1;
    return {scale, 0, 0, 0, scale, 0, -scale * centre.x, -scale * centre.y, 1};
}

} // namespace

_KXMatrix3x3F KXMatrix3x3FMultiply(const _KXMatrix3x3F& left, const _KXMatrix3x3F& right)
{
    return fromGlm(glm::make_mat3(left.m) * glm::make_mat3(right.m));
}

_KXMatrix3x3F KXMatrix3x3FInvert(const _KXMatrix3x3F& matrix)
{
    // Inverts in double precision to lose less to cancellation; only the result is rounded.
    return fromGlm(glm::mat3(glm::inverse(glm::dmat3(glm::make_mat3(matrix.m)))));
}

_KXMatrix4x4F KXMatrix4x4FMakeScale2F(float sx, float sy)
{
    _KXMatrix4x4F matrix;
    matrix.at(0, 0) = sx;
    matrix.at(1, 1) = sy;
    return matrix;
}

_KXMatrix4x4F KXMatrix4x4FMakeTranslate2F(float tx, float ty)
{
    _KXMatrix4x4F matrix;
    matrix.at(0, 3) = tx;
    matrix.at(1, 3) = ty;
    return matrix;
}

_KXMatrix4x4F KXMatrix4x4FMultiply(const _KXMatrix4x4F& left, const _KXMatrix4x4F& right)
{
    return fromGlm(glm::make_mat4(left.m) * glm::make_mat4(right.m));
}

_KXMatrix4x4F KXMatrix4x4FScale2F(const _KXMatrix4x4F& matrix, float sx, float sy)
{
    return KXMatrix4x4FMultiply(matrix, KXMatrix4x4FMakeScale2F(sx, sy));
}

_KXMatrix4x4F KXMatrix4x4FTranslate2F(const _KXMatrix4x4F& matrix, float tx, float ty)
{
    return KXMatrix4x4FMultiply(matrix, KXMatrix4x4FMakeTranslate2F(tx, ty));
}

_KXMatrix4x4F KXMatrix4x4FInvert(const _KXMatrix4x4F& matrix)
{
    return fromGlm(glm::inverse(glm::make_mat4(matrix.m)));
}

_KXMatrix4x4F KXMatrix4x4FNormalizeHomogeneous(const _KXMatrix4x4F& matrix)
{
    // Dividing every element by the same number leaves mapped points unchanged, because mapping
    // divides by w.
    const float w = matrix.at(3, 3);
    return w == 0 ? matrix : fromGlm(glm::make_mat4(matrix.m) / w);
}

_KXPointF KXMatrix4x4FMapKXPointF(const _KXMatrix4x4F& matrix, _KXPointF p)
{
    const glm::vec4 mapped = glm::make_mat4(matrix.m) * glm::vec4(p.x, p.y, 0, 1);
    // A point at infinity has w = 0; its x and y are then returned undivided.
    const float w = mapped.w != 0 ? mapped.w : 1;
    return {mapped.x / w, mapped.y / w};
}

_KXRectF KXMatrix4x4FMapKXRectF(const _KXMatrix4x4F& matrix, _KXRectF r)
{
    return boundsOfMappedCorners(r, [&](_KXPointF p) { return KXMatrix4x4FMapKXPointF(matrix, p); });
}

int KXMatrix4x4FHomography(const _KXPointF* sources, const _KXPointF* destinations, int count, _KXMatrix4x4F& out)
{
    // Set before the checks, so every failure leaves the identity.
    out = {};
    KX_REQUIRE(sources && destinations && count >= 4, kKXErrBadParam);
    const glm::dmat3 conditionSource = conditioning({sources, size_t(count)});
    const glm::dmat3 conditionDestination = conditioning({destinations, size_t(count)});

    LinearSystem system {};
    for (int i = 0; i < count; ++i) {
        const glm::dvec3 s = conditionSource * glm::dvec3(sources[i].x, sources[i].y, 1);
        const glm::dvec3 d = conditionDestination * glm::dvec3(destinations[i].x, destinations[i].y, 1);
        // From d.x = (h0 s.x + h1 s.y + h2) / (h6 s.x + h7 s.y + 1), multiplying by the
        // denominator gives an equation linear in the unknowns. The next line does the same for
        // d.y.
        accumulate(system, {s.x, s.y, 1, 0, 0, 0, -s.x * d.x, -s.y * d.x, d.x});
        accumulate(system, {0, 0, 0, s.x, s.y, 1, -s.x * d.y, -s.y * d.y, d.y});
    }
    const std::optional<glm::dmat3> conditioned = solveHomography(system);
    KX_REQUIRE(conditioned, kKXErrBadData);

    // Read from the right: condition the source, apply the solved map, then return to the
    // destination's own coordinates.
    glm::dmat3 plane = glm::inverse(conditionDestination) * *conditioned * conditionSource;
    if (const double w = plane[2][2]; w != 0)
        plane /= w;
    // The plane's x, y and w are the rows and columns 0, 1 and 3; z passes through.
    constexpr int kAxes[] = {0, 1, 3};
    // `plane` is indexed column first, `out` row first. The plane's x translation, `plane[2][0]`,
    // lands in `out.at(0, 3)`.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            out.at(kAxes[row], kAxes[column]) = float(plane[column][row]);
    }
    return kKXNoError;
}

KXAffineTransform KXAffineTransformMake(float degrees, float scaleX, float scaleY, float centerX, float centerY,
                                        float translateX, float translateY)
{
    const double radians = degrees * std::numbers::pi / 180;
    // The sine and cosine of quarter turns come out slightly off, such as about 6e-17 for the
    // cosine of 90 degrees. Rounding makes them exactly 0, 1 or -1, so upright rectangles stay
    // upright.
    const bool isQuarterTurn = std::fmod(degrees, 90.0f) == 0;
    const double sine = isQuarterTurn ? std::round(std::sin(radians)) : std::sin(radians);
    const double cosine = isQuarterTurn ? std::round(std::cos(radians)) : std::cos(radians);
    const double a = cosine * scaleX;
    const double b = -sine * scaleY;
    const double c = sine * scaleX;
    const double d = cosine * scaleY;
    // The translation keeps the centre in place before the move is added. For 90 degrees, scale 1
    // and centre (10, 0), it is (10, -10), and (10, 0) maps to itself.
    return {float(a),
            float(b),
            float(c),
            float(d),
            float(centerX - a * centerX - b * centerY + translateX),
            float(centerY - c * centerX - d * centerY + translateY)};
}

KXAffineTransform KXAffineTransformConcat(const KXAffineTransform& outer, const KXAffineTransform& inner)
{
    // The inner translation is itself transformed by `outer`, which also adds the outer
    // translation.
    const _KXPointF translation = KXAffineTransformTransformPointF(outer, {inner.tx, inner.ty});
    return {outer.a * inner.a + outer.b * inner.c,
            outer.a * inner.b + outer.b * inner.d,
            outer.c * inner.a + outer.d * inner.c,
            outer.c * inner.b + outer.d * inner.d,
            translation.x,
            translation.y};
}

KXAffineTransform KXAffineTransformInvert(const KXAffineTransform& t)
{
    const double determinant = double(t.a) * t.d - double(t.b) * t.c;
    // Besides zero, this turns away subnormal, infinite and NaN determinants, whose quotients
    // would be useless.
    if (!std::isnormal(determinant))
        return {};
    const double a = t.d / determinant;
    const double b = -t.b / determinant;
    const double c = -t.c / determinant;
    const double d = t.a / determinant;
    // The inverse translation is the old one put through the inverse linear part and negated:
    // scale 2 with `tx` 6 gives scale 0.5 with `tx` -3.
    return {float(a), float(b), float(c), float(d), float(-a * t.tx - b * t.ty), float(-c * t.tx - d * t.ty)};
}

_KXRectF KXAffineTransformTransformRectF(const KXAffineTransform& transform, _KXRectF r)
{
    return boundsOfMappedCorners(r, [&](_KXPointF p) { return KXAffineTransformTransformPointF(transform, p); });
}
