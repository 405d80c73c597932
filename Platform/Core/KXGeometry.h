#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

// Points, sizes, vectors and rectangles. All are small values that start at zero. The y axis points down, and a
// rectangle holds its left and top edges but not its right and bottom ones. Matrices are in KXMatrix.h.

struct _KXPoint {
    int32_t x = 0;
    int32_t y = 0;

    friend constexpr bool operator==(const _KXPoint&, const _KXPoint&) = default;
};

struct _KXPointF {
    float x = 0;
    float y = 0;

    friend constexpr bool operator==(const _KXPointF&, const _KXPointF&) = default;
};

using _KXVec2 = _KXPoint;
using _KXVec2F = _KXPointF;

struct _KXSize {
    int32_t width = 0;
    int32_t height = 0;

    friend constexpr bool operator==(const _KXSize&, const _KXSize&) = default;
};

struct _KXSizeF {
    float width = 0;
    float height = 0;

    friend constexpr bool operator==(const _KXSizeF&, const _KXSizeF&) = default;
};

struct _KXVec3 {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;

    friend constexpr bool operator==(const _KXVec3&, const _KXVec3&) = default;
};

/// Three floats; as a colour, red, green and blue.
struct _KXVec3F {
    float x = 0;
    float y = 0;
    float z = 0;

    constexpr float& operator[](int index) { return index == 0 ? x : index == 1 ? y : z; }
    constexpr float operator[](int index) const { return index == 0 ? x : index == 1 ? y : z; }
    friend constexpr bool operator==(const _KXVec3F&, const _KXVec3F&) = default;
};

struct _KXVec4 {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t w = 0;

    friend constexpr bool operator==(const _KXVec4&, const _KXVec4&) = default;
};

/// Four floats; as a colour, red, green, blue and alpha.
struct _KXVec4F {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;

    constexpr _KXVec3F xyz() const { return {x, y, z}; }
    constexpr float& operator[](int index) { return index == 0 ? x : index == 1 ? y : index == 2 ? z : w; }
    constexpr float operator[](int index) const { return index == 0 ? x : index == 1 ? y : index == 2 ? z : w; }
    friend constexpr bool operator==(const _KXVec4F&, const _KXVec4F&) = default;
};

struct _KXRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    constexpr int32_t right() const { return x + width; }
    constexpr int32_t bottom() const { return y + height; }
    constexpr _KXPoint origin() const { return {x, y}; }
    constexpr _KXSize size() const { return {width, height}; }
    friend constexpr bool operator==(const _KXRect&, const _KXRect&) = default;
};

struct _KXRectF {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    constexpr float right() const { return x + width; }
    constexpr float bottom() const { return y + height; }
    constexpr _KXPointF origin() const { return {x, y}; }
    constexpr _KXSizeF size() const { return {width, height}; }
    friend constexpr bool operator==(const _KXRectF&, const _KXRectF&) = default;
};

/// Four corners, in the order that the caller chooses.
struct _KXQuad {
    _KXPointF p0;
    _KXPointF p1;
    _KXPointF p2;
    _KXPointF p3;

    friend constexpr bool operator==(const _KXQuad&, const _KXQuad&) = default;
};

/// The extent of an image that has no edges, such as a solid colour.
inline constexpr _KXRectF kKXRectFInfinite {-500000, -500000, 1000000, 1000000};
/// An off-screen rectangle, which marks an image of which nothing is needed.
inline constexpr _KXRectF kKXRectFAtInfinity {-1000000, -1000000, 10, 10};
/// A point that stands for "none".
inline constexpr _KXVec2F kKXVec2FInfinite {1000000, 1000000};

/// True when the two differ by at most `tolerance`.
constexpr bool KXFloatsEqual(float a, float b, float tolerance)
{
    return a == b || (a - b <= tolerance && b - a <= tolerance);
}

// Points and vectors

constexpr _KXPoint KXPointMake(int32_t x, int32_t y)
{
    return {x, y};
}
constexpr _KXPointF KXPointFMake(float x, float y)
{
    return {x, y};
}
constexpr _KXVec2 KXVec2Make(int32_t x, int32_t y)
{
    return {x, y};
}
constexpr _KXVec2F KXVec2FMake(float x, float y)
{
    return {x, y};
}
constexpr _KXVec3 KXVec3Make(int32_t x, int32_t y, int32_t z)
{
    return {x, y, z};
}
constexpr _KXVec3F KXVec3FMake(float x, float y, float z)
{
    return {x, y, z};
}
constexpr _KXVec4 KXVec4Make(int32_t x, int32_t y, int32_t z, int32_t w)
{
    return {x, y, z, w};
}
constexpr _KXVec4F KXVec4FMake(float x, float y, float z, float w)
{
    return {x, y, z, w};
}
constexpr _KXVec4F KXVec4FMake(_KXVec3F xyz, float w)
{
    return {xyz.x, xyz.y, xyz.z, w};
}

constexpr _KXPoint operator+(_KXPoint a, _KXPoint b)
{
    return {a.x + b.x, a.y + b.y};
}
constexpr _KXPoint operator-(_KXPoint a, _KXPoint b)
{
    return {a.x - b.x, a.y - b.y};
}
constexpr _KXPointF operator+(_KXPointF a, _KXPointF b)
{
    return {a.x + b.x, a.y + b.y};
}
constexpr _KXPointF operator-(_KXPointF a, _KXPointF b)
{
    return {a.x - b.x, a.y - b.y};
}
constexpr _KXPointF operator*(_KXPointF a, float s)
{
    return {a.x * s, a.y * s};
}
constexpr _KXVec3F operator+(_KXVec3F a, _KXVec3F b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr _KXVec3F operator-(_KXVec3F a, _KXVec3F b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr _KXVec3F operator*(_KXVec3F a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
constexpr _KXVec4F operator+(_KXVec4F a, _KXVec4F b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
constexpr _KXVec4F operator-(_KXVec4F a, _KXVec4F b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
constexpr _KXVec4F operator*(_KXVec4F a, float s)
{
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}

constexpr float KXVec2FDot(_KXVec2F a, _KXVec2F b)
{
    return a.x * b.x + a.y * b.y;
}
constexpr float KXVec3FDot(_KXVec3F a, _KXVec3F b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
/// The z component of the cross product.
constexpr float KXVec2FCross(_KXVec2F a, _KXVec2F b)
{
    return a.x * b.y - a.y * b.x;
}
constexpr float KXVec2FDeterminant(_KXVec2F a, _KXVec2F b)
{
    return KXVec2FCross(a, b);
}
inline float KXVec2FLength(_KXVec2F v)
{
    return std::sqrt(KXVec2FDot(v, v));
}
/// The unit vector of the same direction; the zero vector stays zero.
_KXVec2F KXVec2FNorm(_KXVec2F v);
constexpr bool KXVec2FIsInfinite(_KXVec2F v)
{
    return v.x >= kKXVec2FInfinite.x && v.y >= kKXVec2FInfinite.y;
}

constexpr bool KXPointEqual(_KXPoint a, _KXPoint b)
{
    return a == b;
}
constexpr bool KXPointFEqual(_KXPointF a, _KXPointF b)
{
    return a == b;
}
constexpr bool KXPointFEqual2(_KXPointF a, _KXPointF b, float tolerance)
{
    return KXFloatsEqual(a.x, b.x, tolerance) && KXFloatsEqual(a.y, b.y, tolerance);
}

constexpr _KXPointF KXPointToKXPointF(_KXPoint p)
{
    return {float(p.x), float(p.y)};
}
/// The nearest whole pixel.
_KXPoint KXPointFToKXPointISQ(_KXPointF p);
inline _KXPointF KXPointFToKXPointFISQ(_KXPointF p)
{
    return KXPointToKXPointF(KXPointFToKXPointISQ(p));
}

constexpr _KXPointF KXPointFScale(_KXPointF p, float scale)
{
    return p * scale;
}
/// Carries a point from one magnification to another.
constexpr _KXPointF KXPointFZoom(_KXPointF p, float from, float to)
{
    return p * (to / from);
}
constexpr _KXPointF KXPointFMidPoint(_KXPointF a, _KXPointF b)
{
    return (a + b) * 0.5f;
}
inline float KXPointFDistance(_KXPointF a, _KXPointF b)
{
    return KXVec2FLength(a - b);
}
/// The distance from `p` to the nearest point of the segment from `start` to `end`.
float KXPointFDistanceFromPointToLine(_KXPointF p, _KXPointF start, _KXPointF end);

constexpr bool KXPointInRect(_KXPoint p, _KXRect r)
{
    return p.x >= r.x && p.x < r.right() && p.y >= r.y && p.y < r.bottom();
}
/// True inside the rectangle grown by `allowance` on every side, edges included.
constexpr bool KXPointFInRectFArea(_KXPointF p, _KXRectF r, float allowance)
{
    return p.x >= r.x - allowance && p.x <= r.right() + allowance && p.y >= r.y - allowance
        && p.y <= r.bottom() + allowance;
}
/// True inside the rectangle and on any of its edges.
constexpr bool KXPointFInRectF(_KXPointF p, _KXRectF r)
{
    return KXPointFInRectFArea(p, r, 0);
}
/// True inside the triangle and on its edges, whichever way it winds. A triangle without area holds nothing.
bool KXPointFInTriangle(_KXPointF p, _KXPointF a, _KXPointF b, _KXPointF c);

/// The point as fractions of `frame`: (0, 0) is its top left corner and (1, 1) its bottom right one.
_KXPointF KXPointFCreateResIndependent(_KXRectF frame, _KXPointF p);
_KXPointF KXPointFFromResIndependent(_KXRectF frame, _KXPointF relative);
/// The point that lies in `to` as `p` lies in `from`.
_KXPointF KXPointFCreateMappedPoint(_KXPointF p, _KXRectF from, _KXRectF to);

// Sizes

constexpr _KXSize KXSizeMake(int32_t width, int32_t height)
{
    return {width, height};
}
constexpr _KXSizeF KXSizeFMake(float width, float height)
{
    return {width, height};
}
constexpr bool KXSizeEqual(_KXSize a, _KXSize b)
{
    return a == b;
}
constexpr _KXSizeF KXSizeToKXSizeF(_KXSize s)
{
    return {float(s.width), float(s.height)};
}
/// The nearest whole size.
_KXSize KXSizeFToKXSize(_KXSizeF size);
/// The size of the largest upright rectangle inside a rectangle of `size` turned by `degrees`.
_KXSizeF KXSizeFRotatedSizeWithMaxArea(_KXSizeF size, float degrees);

// Integer rectangles

constexpr _KXRect KXRectMake(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return {x, y, width, height};
}
constexpr _KXRect KXRectMakeWithBounds(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return {left, top, right - left, bottom - top};
}
constexpr int32_t KXRectLeft(_KXRect r)
{
    return r.x;
}
constexpr int32_t KXRectTop(_KXRect r)
{
    return r.y;
}
constexpr int32_t KXRectRight(_KXRect r)
{
    return r.right();
}
constexpr int32_t KXRectBottom(_KXRect r)
{
    return r.bottom();
}
constexpr bool KXRectEmpty(_KXRect r)
{
    return r.width <= 0 || r.height <= 0;
}
constexpr bool KXRectEqual(_KXRect a, _KXRect b)
{
    return a == b;
}
constexpr _KXRect KXRectOffset(_KXRect r, int32_t dx, int32_t dy)
{
    return {r.x + dx, r.y + dy, r.width, r.height};
}
constexpr _KXRect KXRectInset(_KXRect r, int32_t dx, int32_t dy)
{
    return {r.x + dx, r.y + dy, r.width - 2 * dx, r.height - 2 * dy};
}
constexpr _KXRect KXRectOutset(_KXRect r, int32_t amount)
{
    return KXRectInset(r, -amount, -amount);
}
constexpr _KXRectF KXRectToKXRectF(_KXRect r)
{
    return {float(r.x), float(r.y), float(r.width), float(r.height)};
}

/// True when `inner` lies wholly inside `outer`.
constexpr bool KXRectInRect(_KXRect inner, _KXRect outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && int64_t(inner.x) + inner.width <= int64_t(outer.x) + outer.width
        && int64_t(inner.y) + inner.height <= int64_t(outer.y) + outer.height;
}
/// The common part, or the zero rectangle when there is none.
_KXRect KXRectIntersect(_KXRect a, _KXRect b);
/// The smallest rectangle that holds both. An empty rectangle adds nothing.
_KXRect KXRectSupersect(_KXRect a, _KXRect b);
/// Scales about (0, 0) and snaps outward.
_KXRect KXRectScale(_KXRect r, float scale);
_KXRect KXRectScaleD(_KXRect r, double scale);
/// As KXRectFFitInRectProportional, to the nearest whole size of at least 1 by 1.
_KXRect KXRectFitInRectProportional(_KXRect r, _KXRect container);
float KXRectCalcScaleFactor(_KXRect from, _KXRect to);
float KXRectCalcScaleFactorNoClamp(_KXRect from, _KXRect to);
/// The parts of `area` that none of `covered` covers, as rectangles that don't overlap.
std::vector<_KXRect> KXRectUncoveredRects(_KXRect area, std::span<const _KXRect> covered);

// Float rectangles

constexpr _KXRectF KXRectFMake(float x, float y, float width, float height)
{
    return {x, y, width, height};
}
constexpr _KXRectF KXRectFMakeWithBounds(float left, float top, float right, float bottom)
{
    return {left, top, right - left, bottom - top};
}
constexpr float KXRectFLeft(_KXRectF r)
{
    return r.x;
}
constexpr float KXRectFTop(_KXRectF r)
{
    return r.y;
}
constexpr float KXRectFRight(_KXRectF r)
{
    return r.right();
}
constexpr float KXRectFBottom(_KXRectF r)
{
    return r.bottom();
}
constexpr float KXRectFGetMinX(_KXRectF r)
{
    return std::min(r.x, r.right());
}
constexpr float KXRectFGetMaxX(_KXRectF r)
{
    return std::max(r.x, r.right());
}
constexpr float KXRectFGetMinY(_KXRectF r)
{
    return std::min(r.y, r.bottom());
}
constexpr float KXRectFGetMaxY(_KXRectF r)
{
    return std::max(r.y, r.bottom());
}
constexpr _KXPointF KXRectFTopLeft(_KXRectF r)
{
    return {r.x, r.y};
}
constexpr _KXPointF KXRectFTopRight(_KXRectF r)
{
    return {r.right(), r.y};
}
constexpr _KXPointF KXRectFBottomLeft(_KXRectF r)
{
    return {r.x, r.bottom()};
}
constexpr _KXPointF KXRectFBottomRight(_KXRectF r)
{
    return {r.right(), r.bottom()};
}
constexpr _KXPointF KXRectFCenter(_KXRectF r)
{
    return {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
}
constexpr float KXRectFArea(_KXRectF r)
{
    return r.width * r.height;
}

constexpr bool KXRectFEmpty(_KXRectF r)
{
    return !(r.width > 0 && r.height > 0);
}
constexpr bool KXRectFEqual(_KXRectF a, _KXRectF b)
{
    return a == b;
}
constexpr bool KXRectFEqual2(_KXRectF a, _KXRectF b, float tolerance)
{
    return KXPointFEqual2(a.origin(), b.origin(), tolerance) && KXFloatsEqual(a.width, b.width, tolerance)
        && KXFloatsEqual(a.height, b.height, tolerance);
}
/// True for kKXRectFInfinite, also when it was moved or grown.
constexpr bool KXRectFIsInfinite(_KXRectF r)
{
    return r.width >= kKXRectFInfinite.width && r.height >= kKXRectFInfinite.height;
}
/// True for kKXRectFAtInfinity, also when it was moved or grown: it lies beyond the infinite rectangle.
constexpr bool KXRectFIsAtInfinity(_KXRectF r)
{
    return r.right() <= kKXRectFInfinite.x && r.bottom() <= kKXRectFInfinite.y;
}
/// True when the rectangle is finite, on screen, and at least one pixel wide and high.
constexpr bool KXRectFIsValidPixelRect(_KXRectF r)
{
    return r.width >= 1 && r.height >= 1 && !KXRectFIsInfinite(r) && !KXRectFIsAtInfinity(r);
}
/// True when `inner` lies wholly inside `outer`.
constexpr bool KXRectFInRect(_KXRectF inner, _KXRectF outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right()
        && inner.bottom() <= outer.bottom();
}

enum KXRectOutcode : int {
    kKXRectOutcodeInside = 0,
    kKXRectOutcodeLeft = 1,
    kKXRectOutcodeTop = 2,
    kKXRectOutcodeRight = 4,
    kKXRectOutcodeBottom = 8,
};
/// The KXRectOutcode bits of the edges of `bounds` that `r` crosses or lies beyond.
int KXRectFOutcode(_KXRectF r, _KXRectF bounds);

constexpr _KXRectF KXRectFOffset(_KXRectF r, float dx, float dy)
{
    return {r.x + dx, r.y + dy, r.width, r.height};
}
constexpr _KXRectF KXRectFInset(_KXRectF r, float dx, float dy)
{
    return {r.x + dx, r.y + dy, r.width - 2 * dx, r.height - 2 * dy};
}
constexpr _KXRectF KXRectFOutset(_KXRectF r, float amount)
{
    return KXRectFInset(r, -amount, -amount);
}
/// Scales about (0, 0).
constexpr _KXRectF KXRectFScale(_KXRectF r, float scale)
{
    return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}
constexpr _KXRectF KXRectFScaleD(_KXRectF r, double scale)
{
    return {float(r.x * scale), float(r.y * scale), float(r.width * scale), float(r.height * scale)};
}
/// Carries a rectangle from one magnification to another.
constexpr _KXRectF KXRectFZoom(_KXRectF r, float from, float to)
{
    return KXRectFScaleD(r, double(to) / from);
}

/// The common part, or the zero rectangle when there is none.
_KXRectF KXRectFIntersect(_KXRectF a, _KXRectF b);
/// The smallest rectangle that holds both. An empty rectangle adds nothing.
_KXRectF KXRectFSupersect(_KXRectF a, _KXRectF b);
/// The area of the intersection divided by that of the union.
float KXRectFIOU(_KXRectF a, _KXRectF b);
/// The smallest rectangle that holds the four corners.
_KXRectF KXQuadBounds(const _KXQuad& quad);

/// The whole pixels that `r` touches. An edge that overshoots a pixel boundary only by float error stays on it.
_KXRect KXRectFToKXRectISQ(_KXRectF r);
inline _KXRectF KXRectFToKXRectFISQ(_KXRectF r)
{
    return KXRectToKXRectF(KXRectFToKXRectISQ(r));
}
constexpr _KXVec4F KXRectFToKXVec4F(_KXRectF r)
{
    return {r.x, r.y, r.width, r.height};
}
/// The corners clockwise from the top left one.
constexpr _KXQuad KXRectFToKXQuad(_KXRectF r)
{
    return {KXRectFTopLeft(r), KXRectFTopRight(r), KXRectFBottomRight(r), KXRectFBottomLeft(r)};
}

/// The largest scale at which `from` fits into `to`; 1 when `from` is empty.
float KXRectFCalcScaleFactorNoClamp(_KXRectF from, _KXRectF to);
/// The same, but at most 1.
float KXRectFCalcScaleFactor(_KXRectF from, _KXRectF to);
/// The largest rectangle of the shape of `r` inside `container`, centred in it.
_KXRectF KXRectFFitInRectProportional(_KXRectF r, _KXRectF container);
/// The largest rectangle of the given aspect ratio inside `r`, centred in it.
_KXRectF KXRectFApplyAspectRatio(_KXRectF r, float aspectWidth, float aspectHeight);
/// False when one rectangle is a landscape and the other a portrait.
bool KXRectFSimilarAspectRatios(_KXRectF a, _KXRectF b);

/// The rectangle as fractions of `frame`, which itself becomes (0, 0, 1, 1).
_KXRectF KXRectFCreateResIndependent(_KXRectF frame, _KXRectF r);
_KXRectF KXRectFFromResIndependent(_KXRectF frame, _KXRectF relative);
/// The rectangle that lies in `to` as `r` lies in `from`.
_KXRectF KXRectFCreateMappedRectF(_KXRectF r, _KXRectF from, _KXRectF to);
