/*
 * Turns sliders into a projective matrix about the image's centre and resamples the image through
 * its inverse, by a uniform on the GPU and by a callback on the CPU. params converts the sliders
 * into geometric quantities, compose multiplies these into a matrix, and transformMatrix adds the
 * cover factor and the filter's scale; the mappings, the tile area and both drawing paths start
 * from that result. setKeystoneCorners goes the other way: it solves a matrix from four corners,
 * which decompose splits and setParams stores as sliders. The stored corners themselves don't
 * enter the matrix.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterParametricKeystone.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

KXFilterParam slider(CFStringRef key, const char* name, float initial, float identity, float min, float max)
{
    return floatParam(key, name, {.initial = initial, .identity = identity, .min = min, .max = max});
}

// Corners start at the unset marker and not at (0, 0), which is a position a user could mark.
KXFilterParam corner(CFStringRef key, const char* name)
{
    return typedParam<_KXPointF>(key, name, "KXPointF", {.initial = KXCoreFilterParametricKeystone::kUnsetCorner});
}

/// Whether the plane part (rows and columns 0, 1 and 3) has an inverse, relative to the size of its entries.
bool isInvertiblePlane(const _KXMatrix4x4F& m)
{
    // Row and column 2 belong to z, which a mapping within the plane doesn't use.
    const int index[3] = {0, 1, 3};
    double a[3][3];
    double largest = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            a[r][c] = double(m.at(index[r], index[c]));
            largest = std::max(largest, std::abs(a[r][c]));
        }
    }
    const double determinant = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
                             - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                             + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // A determinant grows with the cube of the entries, and so does the limit, which gives a
    // matrix and its multiples the same answer. With a largest entry of 1000 the determinant has
    // to exceed 1 in size.
    return std::isfinite(determinant) && largest > 0 && std::abs(determinant) > 1e-9 * largest * largest * largest;
}

/// The smallest factor by which the quadrilateral q, scaled about the rectangle's centre, contains the rectangle.
float coverScale(const std::array<_KXPointF, 4>& q, _KXRectF r)
{
    const _KXPointF c {r.width * 0.5f + r.x, r.height * 0.5f + r.y};
    float sigma = 0;
    // Adds up to twice the signed area. Its sign tells which way round q runs, and so which of the
    // two normals below points outward.
    for (int i = 0; i < 4; ++i)
        sigma += q[i].x * q[(i + 1) % 4].y - q[i].y * q[(i + 1) % 4].x;
    const bool positive = sigma > 0;
    const std::array<_KXPointF, 4> corners {KXRectFTopLeft(r), KXRectFTopRight(r), KXRectFBottomRight(r),
                                            KXRectFBottomLeft(r)};
    float f = 0;
    for (int i = 0; i < 4; ++i) {
        const _KXPointF d {q[(i + 1) % 4].x - q[i].x, q[(i + 1) % 4].y - q[i].y};
        const _KXPointF n = positive ? _KXPointF {d.y, -d.x} : _KXPointF {-d.y, d.x};
        float h = -1e20f;
        // How far q reaches from the centre along the outward normal. The normal isn't of unit
        // length, but its length cancels in the quotient below.
        for (const _KXPointF& v : q)
            h = std::max(h, n.x * (v.x - c.x) + n.y * (v.y - c.y));
        // The centre lies on or beyond this edge. A tiny reach makes the factor very large instead
        // of negative or undefined. For an edge of zero length the normal is 0, the quotient is 0
        // and the edge has no say.
        if (h <= 0)
            h = 1e-7f;
        // The most demanding pair of edge and corner decides. A quadrilateral twice the
        // rectangle's size about the same centre gives 0.5, so the factor can shrink as well as
        // enlarge.
        for (const _KXPointF& p : corners)
            f = std::max(f, (n.x * (p.x - c.x) + n.y * (p.y - c.y)) / h);
    }
    return f;
}

// Both types are indexed by row and then column, so nothing is transposed.
QMatrix4x4 toQt(const _KXMatrix4x4F& m)
{
    QMatrix4x4 q;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            q(row, column) = m.at(row, column);
    }
    return q;
}

// Receives an output position and, as context, the inverse matrix that applyToCPUImage passes.
// Column 2 is left out because z is 0.
_KXPointF projectiveSource(_KXPointF p, const void* context)
{
    const auto& m = *static_cast<const _KXMatrix4x4F*>(context);
    const float x = m.at(0, 0) * p.x + m.at(0, 1) * p.y + m.at(0, 3);
    const float y = m.at(1, 0) * p.x + m.at(1, 1) * p.y + m.at(1, 3);
    const float w = m.at(3, 0) * p.x + m.at(3, 1) * p.y + m.at(3, 3);
    // A position at the horizon (a weight of zero) lies at infinity, which the sampler limits.
    return {x / w, y / w};
}

} // namespace

// Amount starts at 1 although its identity is 0. The other sliders start at their identity values,
// so the full weight has nothing to act on until one is moved.
const KXFilterDefinition KXCoreFilterParametricKeystone::kDefinition {
    .className = "KXCoreFilterParametricKeystone",
    .displayName = "ParametricKeystone",
    .name = "ParametricKeystone",
    .title = "PARAMETRIC KEYSTONE",
    .params = {
        slider(kKXParametricKeystoneAmount, "Amount", 1, 0, 0, 2),
        slider(kKXParametricKeystoneVerticalPerspective, "Vertical", 0, 0, -1, 1),
        slider(kKXParametricKeystoneHorizontalPerspective, "Horizontal", 0, 0, -1, 1),
        slider(kKXParametricKeystoneRotation, "Rotation", 0, 0, -45, 45),
        slider(kKXParametricKeystoneAspect, "Aspect", 0, 0, -1, 1),
        slider(kKXParametricKeystoneScale, "Scale", 1, 1, 0.5f, 1.5f),
        slider(kKXParametricKeystoneShear, "Shear", 0, 0, -1, 1),
        slider(kKXParametricKeystoneTranslateX, "TranslateX", 0, 0, -1, 1),
        slider(kKXParametricKeystoneTranslateY, "TranslateY", 0, 0, -1, 1),
        corner(kKXParametricKeystoneTopLeft, "Parametric Keystone TopLeft"),
        corner(kKXParametricKeystoneTopRight, "Parametric Keystone TopRight"),
        corner(kKXParametricKeystoneBottomRight, "Parametric Keystone BottomRight"),
        corner(kKXParametricKeystoneBottomLeft, "Parametric Keystone BottomLeft"),
    },
    .vertex = KX_KERNEL(Position_vert),
    .fragment = KX_KERNEL(ParametricKeystone_frag),
};

KX_REGISTER_FILTER(KXCoreFilterParametricKeystone);

float KXCoreFilterParametricKeystone::aspectRatio(float strength) const
{
    // At strength 1 a slider of 0.5 gives 1 / 1.5, about 0.67, and -0.5 gives 1.5. Both branches
    // approach 1 at zero, and the result stays positive.
    const float a = aspect() * strength;
    return a > 0 ? 1 / (a + 1) : 1 - a;
}

KXCoreFilterParametricKeystone::Params KXCoreFilterParametricKeystone::params(_KXRectF r) const
{
    const float a = amount();
    Params p;
    p.rotation = rotation() * std::numbers::pi_v<float> * a / 180;
    // The weight is a + 1 and not a, so an amount of 0 keeps the slider's scale instead of
    // collapsing the image to a point.
    p.scale = scale() * (a + 1);
    p.aspectRatio = aspectRatio(a);
    p.shear = shear() * a;
    // Dividing by the size gives a slider the same effect on images of different sizes; the + 1
    // keeps the divisor above zero for an empty one. A vertical slider of 1 at amount 1 and height
    // 999 gives -0.001, which makes the weight about 0.5 at the bottom edge and 1.5 at the top.
    p.perspectiveX = horizontalPerspective() * (-a) / (r.width + 1);
    p.perspectiveY = verticalPerspective() * (-a) / (r.height + 1);
    // A slider of 1 at amount 1 moves an image 1000 pixels wide by 600 pixels.
    p.translationX = translateX() * a * 0.6f * r.width;
    p.translationY = translateY() * a * 0.6f * r.height;
    return p;
}

void KXCoreFilterParametricKeystone::setParams(const Params& p, _KXRectF r)
{
    // params weights the other sliders by the amount, so the perspective, rotation, shear and
    // translation formulas below are its inverses only for an amount of 1.
    setAmount(1);
    setRotation(p.rotation * 180 / std::numbers::pi_v<float>);
    setScale(p.scale);
    const float q = p.aspectRatio;
    // Undoes aspectRatio at strength 1: a ratio of 1.5 gives -0.5, and 0.8 gives 0.25. No slider
    // value yields a ratio of zero or less, so such a ratio is stored as 1, the slider's upper
    // end.
    setAspect(q <= 0 ? 1.0f : q < 1 ? 1 / q - 1 : 1 - q);
    setShear(p.shear);
    setHorizontalPerspective((r.width + 1) * p.perspectiveX * (-1));
    setVerticalPerspective((r.height + 1) * p.perspectiveY * (-1));
    setTranslateX(p.translationX / (0.6f * r.width));
    setTranslateY(p.translationY / (0.6f * r.height));
}

_KXMatrix4x4F KXCoreFilterParametricKeystone::compose(const Params& p)
{
    const _KXMatrix4x4F t = KXMatrix4x4FMake(1, 0, 0, p.translationX, 0, 1, 0, p.translationY, 0, 0, 1, 0, 0, 0, 0, 1);
    const _KXMatrix4x4F s
        = KXMatrix4x4FMake(p.scale * p.aspectRatio, 0, 0, 0, 0, p.scale, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const _KXMatrix4x4F h = KXMatrix4x4FMake(1, p.shear, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const float cosine = std::cos(p.rotation), sine = std::sin(p.rotation);
    const _KXMatrix4x4F r = KXMatrix4x4FMake(cosine, -sine, 0, 0, sine, cosine, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const _KXMatrix4x4F q = KXMatrix4x4FMake(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, p.perspectiveX, p.perspectiveY, 0, 1);
    // The rightmost factor acts first: perspective, rotation, shear, scale, then translation, all
    // with the image's centre as the origin. decompose is derived from this order, so the two have
    // to change together.
    return KXMatrix4x4FMultiply(KXMatrix4x4FMultiply(KXMatrix4x4FMultiply(KXMatrix4x4FMultiply(t, s), h), r), q);
}

KXCoreFilterParametricKeystone::Params KXCoreFilterParametricKeystone::decompose(const _KXMatrix4x4F& matrix)
{
    // Multiples of a projective matrix describe the same map. The formulas below hold for the one
    // whose last entry is 1, which is the form compose builds.
    const _KXMatrix4x4F n = KXMatrix4x4FNormalizeHomogeneous(matrix);
    Params p;
    p.perspectiveX = n.at(3, 0);
    p.perspectiveY = n.at(3, 1);
    p.translationX = n.at(0, 3);
    p.translationY = n.at(1, 3);
    // In compose's product the upper left block also contains translation times perspective.
    // Without it, scale · shear · rotation is left, whose second row is scale × (sin θ, cos θ);
    // that is u and v.
    const float u = n.at(1, 0) - p.perspectiveX * p.translationY;
    const float v = n.at(1, 1) - p.perspectiveY * p.translationY;
    p.scale = std::sqrt(u * u + v * v);
    p.rotation = std::atan2(u, v);
    const float l00 = n.at(0, 0) - p.perspectiveX * p.translationX;
    const float l01 = n.at(0, 1) - p.perspectiveY * p.translationX;
    const float cosine = std::cos(p.rotation), sine = std::sin(p.rotation);
    // The first row is scale × aspect × (cos θ + shear · sin θ, -sin θ + shear · cos θ), and this
    // combination cancels the shear. As the scale is a square root and can't be negative, a
    // mirroring matrix shows up as a negative aspect ratio.
    p.aspectRatio = (l00 * cosine - l01 * sine) / p.scale;
    // The shear's general form, L00 sin θ + L01 cos θ over scale × aspect, holds at every angle, also where sin θ
    // is 0 and the form that divides by it would give 0/0.
    const float denominator = p.scale * p.aspectRatio;
    p.shear = denominator != 0 ? (l00 * sine + l01 * cosine) / denominator : 0;
    if (!std::isfinite(p.shear))
        p.shear = 0;
    return p;
}

void KXCoreFilterParametricKeystone::setKeystoneCorners(_KXPointF tl, _KXPointF tr, _KXPointF bl, _KXPointF br,
                                                        _KXRectF r)
{
    // The corners are stored before they are checked, so they stay even when no usable map is
    // found below and the sliders aren't touched.
    setTopLeft(tl);
    setTopRight(tr);
    setBottomLeft(bl);
    setBottomRight(br);
    for (const _KXPointF corner : {tl, tr, bl, br}) {
        if (KXPointFEqual(corner, kUnsetCorner)) {
            resetParameters();
            return;
        }
    }
    const _KXPointF c = KXRectFCenter(r);
    // The mean of two opposite edges, then half of it: a top edge of 80 and a bottom edge of 120
    // give 100, so hw is 50.
    const float hw = (KXPointFDistance(br, bl) + KXPointFDistance(tr, tl)) * 0.5f * 0.5f;
    const float hh = (KXPointFDistance(br, tr) + KXPointFDistance(bl, tl)) * 0.5f * 0.5f;
    // Both arrays run round the outline, with bottom right before bottom left, unlike the
    // parameter list. They have to keep the same order, because corners are paired by index.
    const _KXPointF sources[4] = {tl, tr, br, bl};
    const _KXPointF destinations[4]
        = {{c.x - hw, c.y - hh}, {c.x + hw, c.y - hh}, {c.x + hw, c.y + hh}, {c.x - hw, c.y + hh}};
    _KXMatrix4x4F g;
    // Corners that fix no invertible projective map (three on one line) leave the sliders as they are.
    if (KXMatrix4x4FHomography(sources, destinations, 4, g) != kKXNoError || !isInvertiblePlane(g))
        return;
    // Moves the origin to the image's centre, where compose has it. transformMatrix applies the
    // opposite shifts.
    const _KXMatrix4x4F about = KXMatrix4x4FMultiply(KXMatrix4x4FMultiply(KXMatrix4x4FMakeTranslate2F(-c.x, -c.y), g),
                                                     KXMatrix4x4FMakeTranslate2F(c.x, c.y));
    setParams(decompose(about), r);
}

_KXMatrix4x4F KXCoreFilterParametricKeystone::transformMatrix() const
{
    const float s = scaleFactor();
    // Back to the full-resolution rectangle, since translation and perspective depend on its size:
    // at a scale factor of 0.5 an input 500 pixels wide counts as 1000.
    const _KXRectF r = KXRectFScale(inputExtent(), 1 / s);
    const _KXPointF c = KXRectFCenter(r);
    const _KXMatrix4x4F composed = compose(params(r));
    const _KXMatrix4x4F n = KXMatrix4x4FNormalizeHomogeneous(
        KXMatrix4x4FMultiply(KXMatrix4x4FMultiply(KXMatrix4x4FMakeTranslate2F(c.x, c.y), composed),
                             KXMatrix4x4FMakeTranslate2F(-c.x, -c.y)));
    const std::array<_KXPointF, 4> q {
        KXMatrix4x4FMapKXPointF(n, KXRectFTopLeft(r)), KXMatrix4x4FMapKXPointF(n, KXRectFTopRight(r)),
        KXMatrix4x4FMapKXPointF(n, KXRectFBottomRight(r)), KXMatrix4x4FMapKXPointF(n, KXRectFBottomLeft(r))};
    // With the sliders at their initial values compose scales by 2, the factor is 0.5 and the
    // product is the identity. In the same way a uniform scale cancels out unless there is a
    // translation too.
    const float f = coverScale(q, r);
    _KXMatrix4x4F cover = KXMatrix4x4FTranslate2F({}, c.x, c.y);
    cover = KXMatrix4x4FScale2F(cover, f, f);
    cover = KXMatrix4x4FTranslate2F(cover, -c.x, -c.y);
    const _KXMatrix4x4F d = KXMatrix4x4FMakeScale2F(s, s);
    // Read from the right: up to full resolution, through the correction, enlarged or reduced to
    // cover the rectangle, and back down to the filter's scale.
    return KXMatrix4x4FMultiply(KXMatrix4x4FMultiply(KXMatrix4x4FMultiply(d, cover), n), KXMatrix4x4FInvert(d));
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterParametricKeystone::outputImage()
{
    _KXRectF extent = inputExtent();
    // An empty input still gives an output of at least one pixel each way.
    extent.width = std::max(extent.width, 1.0f);
    extent.height = std::max(extent.height, 1.0f);
    return KXCoreImage::imageFromKXCoreFilter(this, extent);
}

std::string KXCoreFilterParametricKeystone::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("PARAMETRIC KEYSTONE filter<%p inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         inputImage(), e.x, e.y, e.width, e.height);
}

_KXRectF KXCoreFilterParametricKeystone::roiForRect(int index, _KXRectF rect) const
{
    // The extra pixel on each side leaves room for interpolated reads, and the intersection drops
    // what lies beyond the input.
    return KXRectFIntersect(KXRectFOutset(mapRectBackward(index, rect), 1.0f), inputExtent());
}

_KXPointF KXCoreFilterParametricKeystone::mapPointForward(int, _KXPointF point) const
{
    return KXMatrix4x4FMapKXPointF(transformMatrix(), point);
}

_KXPointF KXCoreFilterParametricKeystone::mapPointBackward(int, _KXPointF point) const
{
    return KXMatrix4x4FMapKXPointF(KXMatrix4x4FInvert(transformMatrix()), point);
}

int KXCoreFilterParametricKeystone::mapPointsForward(int, int count, _KXPointF* points) const
{
    // Built once before the loop, because transformMatrix composes the sliders and solves the
    // cover factor anew on each call.
    const _KXMatrix4x4F m = transformMatrix();
    for (int i = 0; i < count; ++i)
        points[i] = KXMatrix4x4FMapKXPointF(m, points[i]);
    return kKXNoError;
}

int KXCoreFilterParametricKeystone::mapPointsBackward(int, int count, _KXPointF* points) const
{
    const _KXMatrix4x4F m = KXMatrix4x4FInvert(transformMatrix());
    for (int i = 0; i < count; ++i)
        points[i] = KXMatrix4x4FMapKXPointF(m, points[i]);
    return kKXNoError;
}

_KXRectF KXCoreFilterParametricKeystone::mapRectForward(int, _KXRectF rect) const
{
    return KXMatrix4x4FMapKXRectF(transformMatrix(), rect);
}

_KXRectF KXCoreFilterParametricKeystone::mapRectBackward(int, _KXRectF rect) const
{
    return KXMatrix4x4FMapKXRectF(KXMatrix4x4FInvert(transformMatrix()), rect);
}

void KXCoreFilterParametricKeystone::setUniforms(KXFilterUniforms& uniforms) const
{
    // Without an input the unit rectangle makes k the identity.
    const _KXRectF t = inputImage() ? inputImage()->textureExtent() : _KXRectF {0, 0, 1, 1};
    QMatrix4x4 k;
    k.scale(float(1.0 / double(t.width)), float(1.0 / double(t.height)), 1);
    // Qt multiplies on the right, so the shift acts before the scaling above it: with a texture
    // extent at x 100 and a width of 200, position 150 becomes 0.25.
    k.translate(-t.x, -t.y);
    uniforms.set("uTransformMatrix", k * toQt(KXMatrix4x4FInvert(transformMatrix())));
}

int KXCoreFilterParametricKeystone::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    // The same inverse as in setUniforms, but without the step to texture coordinates, because the
    // callback returns positions in the input image.
    const _KXMatrix4x4F inverse = KXMatrix4x4FInvert(transformMatrix());
    const bool clamp = samplerAddressMode() == KXGPUSamplerDesc::AddressMode::ClampToEdge;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(
        KXEffectsDistortImage(source, destination, &integerRect, projectiveSource, &inverse, nullptr, clamp));
}
