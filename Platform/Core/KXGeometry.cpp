/*
 * Does the geometry that is too long for the header: snapping float shapes to whole pixels,
 * fitting, intersecting, joining and mapping rectangles, and a few point tests. Conversions from
 * float to integer go through `toCoordinate`, which keeps results in range, and outward snapping
 * of rectangles goes through `snapOutward`. Divisions by a length that may be zero go through
 * `fractionOf`, so a collapsed frame gives 0 and not infinity. The functions share no state and
 * work on values alone.
 */
#include "Platform/Core/KXGeometry.h"

#include <limits>
#include <numbers>

namespace {

/// Small enough that the distance between two coordinates still fits 32 bits.
constexpr double kLargestCoordinate = (1 << 30) - 1;

// Converting NaN or an out-of-range value to an integer is undefined behaviour, so NaN becomes 0
// and the rest is clamped before the cast.
int32_t toCoordinate(double value)
{
    return std::isnan(value) ? 0 : int32_t(std::clamp(value, -kLargestCoordinate, kLargestCoordinate));
}

/// How far an edge may overshoot a pixel boundary through float error alone. It grows with the coordinates.
double snapTolerance(double start, double length)
{
    constexpr double kLeast = 1e-3;
    constexpr double kMost = 0.25;
    // For a start of 100 and a length of 50 this adds about 0.00004 to the fixed 0.001. The cap of
    // a quarter pixel is reached when the two add up to roughly a million.
    const double rounding = 2 * std::numeric_limits<float>::epsilon() * (std::abs(start) + std::abs(length));
    return std::min(kLeast + rounding, kMost);
}

// One axis of a snapped rectangle, in whole pixels.
struct Span {
    int32_t start;
    int32_t length;
};

// Moves both edges inward by the tolerance and then rounds them outward. From 9.9996 with length
// 10.0008, the edges 9.9996 and 20.0004 give start 10 and length 10; plain rounding would give 9
// to 21. A real overlap still counts: 0.5 with length 1 gives pixels 0 and 1.
Span snapOutward(double start, double length)
{
    const double tolerance = snapTolerance(start, length);
    const int32_t first = toCoordinate(std::floor(start + tolerance));
    // Written as a negation so that a NaN length ends here too, along with zero and negative ones.
    // The position is kept.
    if (!(length > 0))
        return {first, 0};
    return {first, std::max(toCoordinate(std::ceil(start + length - tolerance)) - first, 0)};
}

_KXRect snapOutward(double x, double y, double width, double height)
{
    const Span across = snapOutward(x, width);
    const Span down = snapOutward(y, height);
    return {across.start, down.start, across.length, down.length};
}

// Zero in place of a division by zero. Callers rely on it for zero vectors, collapsed frames and
// empty unions.
float fractionOf(float value, float whole)
{
    return whole != 0 ? value / whole : 0;
}

/// Appends what is left of `area` around `hole`, which lies inside it.
void appendSurroundings(_KXRect area, _KXRect hole, std::vector<_KXRect>& pieces)
{
    // The strips above and below take the full width, and those at the sides are just as high as
    // the hole, so none overlap. For an area of (0, 0, 10, 10) and a hole of (2, 3, 4, 5) they are
    // (0, 0, 10, 3), (0, 3, 2, 5), (6, 3, 4, 5) and (0, 8, 10, 2).
    for (const _KXRect piece : {KXRectMakeWithBounds(area.x, area.y, area.right(), hole.y),
                                KXRectMakeWithBounds(area.x, hole.y, hole.x, hole.bottom()),
                                KXRectMakeWithBounds(hole.right(), hole.y, area.right(), hole.bottom()),
                                KXRectMakeWithBounds(area.x, hole.bottom(), area.right(), area.bottom())}) {
        // A strip is empty where the hole reaches that side of the area.
        if (!KXRectEmpty(piece))
            pieces.push_back(piece);
    }
}

} // namespace

_KXVec2F KXVec2FNorm(_KXVec2F v)
{
    const float length = KXVec2FLength(v);
    return {fractionOf(v.x, length), fractionOf(v.y, length)};
}

_KXPoint KXPointFToKXPointISQ(_KXPointF p)
{
    // `std::round` takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return {toCoordinate(std::round(p.x)), toCoordinate(std::round(p.y))};
}

float KXPointFDistanceFromPointToLine(_KXPointF p, _KXPointF start, _KXPointF end)
{
    const _KXVec2F line = end - start;
    // The position of the foot of the perpendicular, as a fraction of the segment. For (5, 3) and
    // a segment from (0, 0) to (4, 0) it is 20 / 16, clamped to 1, so the distance is measured to
    // the end point. A segment of no length gives 0 and thus the distance to `start`.
    const float along = std::clamp(fractionOf(KXVec2FDot(p - start, line), KXVec2FDot(line, line)), 0.0f, 1.0f);
    return KXPointFDistance(p, start + line * along);
}

bool KXPointFInTriangle(_KXPointF p, _KXPointF a, _KXPointF b, _KXPointF c)
{
    // Multiplying by the triangle's own winding makes the sign test work for both directions; a
    // product of 0 means the point is on the line of an edge.
    const float winding = KXVec2FCross(b - a, c - a);
    const auto isInside
        = [&](_KXPointF from, _KXPointF to) { return KXVec2FCross(to - from, p - from) * winding >= 0; };
    return winding != 0 && isInside(a, b) && isInside(b, c) && isInside(c, a);
}

_KXPointF KXPointFCreateResIndependent(_KXRectF frame, _KXPointF p)
{
    return {fractionOf(p.x - frame.x, frame.width), fractionOf(p.y - frame.y, frame.height)};
}

_KXPointF KXPointFFromResIndependent(_KXRectF frame, _KXPointF relative)
{
    return {frame.x + relative.x * frame.width, frame.y + relative.y * frame.height};
}

_KXPointF KXPointFCreateMappedPoint(_KXPointF p, _KXRectF from, _KXRectF to)
{
    // A side of `from` that is zero sends the point to the left or top edge of `to`.
    return {to.x + (p.x - from.x) * fractionOf(to.width, from.width),
            to.y + (p.y - from.y) * fractionOf(to.height, from.height)};
}

_KXSize KXSizeFToKXSize(_KXSizeF size)
{
    return {toCoordinate(std::round(size.width)), toCoordinate(std::round(size.height))};
}

_KXSizeF KXSizeFRotatedSizeWithMaxArea(_KXSizeF size, float degrees)
{
    if (!(size.width > 0 && size.height > 0))
        return {};
    const double radians = degrees * std::numbers::pi / 180;
    // Absolute values fold any angle into the first quadrant, where the answer is the same by
    // symmetry.
    const double sine = std::abs(std::sin(radians));
    const double cosine = std::abs(std::cos(radians));
    const double longSide = std::max(size.width, size.height);
    const double shortSide = std::min(size.width, size.height);

    constexpr double kDiagonalTolerance = 1e-9;
    // In a slim or strongly turned rectangle the short side alone limits the result. The second
    // test catches 45 degrees, where rounding could let a square miss the first one and the
    // formula below would divide by about zero.
    const bool touchesOnlyLongSides
        = shortSide <= 2 * sine * cosine * longSide || std::abs(sine - cosine) < kDiagonalTolerance;
    if (touchesOnlyLongSides) {
        // Neither divisor is zero here, since the short side is positive and both tests rule out a
        // right angle. A size of 100 by 10 turned by 30 degrees gives 10 by 5.77.
        const float bySine = float(0.5 * shortSide / sine);
        const float byCosine = float(0.5 * shortSide / cosine);
        return size.width >= size.height ? _KXSizeF {bySine, byCosine} : _KXSizeF {byCosine, bySine};
    }
    // All four corners touch a side here. A size of 100 by 80 turned by 10 degrees gives about
    // 90.0 by 65.4, and no turn gives the size back.
    const double cosineOfDouble = cosine * cosine - sine * sine;
    return {float((size.width * cosine - size.height * sine) / cosineOfDouble),
            float((size.height * cosine - size.width * sine) / cosineOfDouble)};
}

_KXRect KXRectIntersect(_KXRect a, _KXRect b)
{
    const int32_t left = std::max(a.x, b.x);
    const int32_t top = std::max(a.y, b.y);
    // The far edges are added in 64 bits so that they can't wrap. The result fits 32 bits again
    // because it is no wider than either input. Rectangles that merely touch give 0 and so the
    // zero rectangle.
    const int64_t width = std::min(int64_t(a.x) + a.width, int64_t(b.x) + b.width) - left;
    const int64_t height = std::min(int64_t(a.y) + a.height, int64_t(b.y) + b.height) - top;
    return width > 0 && height > 0 ? _KXRect {left, top, int32_t(width), int32_t(height)} : _KXRect {};
}

_KXRect KXRectSupersect(_KXRect a, _KXRect b)
{
    if (KXRectEmpty(b))
        return a;
    if (KXRectEmpty(a))
        return b;
    return KXRectMakeWithBounds(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.right(), b.right()),
                                std::max(a.bottom(), b.bottom()));
}

_KXRect KXRectScale(_KXRect r, float scale)
{
    return KXRectScaleD(r, scale);
}

_KXRect KXRectScaleD(_KXRect r, double scale)
{
    // Products are formed in double, which holds 32-bit coordinates exactly. (1, 1, 3, 3) at 0.5
    // covers 0.5 to 2 and becomes (0, 0, 2, 2).
    return snapOutward(r.x * scale, r.y * scale, r.width * scale, r.height * scale);
}

_KXRect KXRectFitInRectProportional(_KXRect r, _KXRect container)
{
    if (KXRectEmpty(r) || KXRectEmpty(container))
        return {container.x, container.y, 0, 0};
    const _KXSize size
        = KXSizeFToKXSize(KXRectFFitInRectProportional(KXRectToKXRectF(r), KXRectToKXRectF(container)).size());
    // Fitting 1000 by 1 into 100 by 100 gives a height of 0.1, which rounds to 0 and is raised to
    // 1. The upper bound keeps rounding from exceeding the container. The check for empty input
    // guarantees that the bounds are in order.
    const int32_t width = std::clamp(size.width, 1, container.width);
    const int32_t height = std::clamp(size.height, 1, container.height);
    // When the spare space is odd, the extra pixel goes to the right or the bottom.
    return {container.x + (container.width - width) / 2, container.y + (container.height - height) / 2, width, height};
}

float KXRectCalcScaleFactor(_KXRect from, _KXRect to)
{
    return KXRectFCalcScaleFactor(KXRectToKXRectF(from), KXRectToKXRectF(to));
}

float KXRectCalcScaleFactorNoClamp(_KXRect from, _KXRect to)
{
    return KXRectFCalcScaleFactorNoClamp(KXRectToKXRectF(from), KXRectToKXRectF(to));
}

std::vector<_KXRect> KXRectUncoveredRects(_KXRect area, std::span<const _KXRect> covered)
{
    std::vector<_KXRect> uncovered;
    if (!KXRectEmpty(area))
        uncovered.push_back(area);
    // Each cover is cut out of the pieces left by those before it, so overlapping covers do no
    // harm. Their order may change how the rest is divided, but not what it covers.
    for (const _KXRect cover : covered) {
        std::vector<_KXRect> remaining;
        for (const _KXRect piece : uncovered) {
            const _KXRect hole = KXRectIntersect(piece, cover);
            if (KXRectEmpty(hole))
                remaining.push_back(piece);
            else
                appendSurroundings(piece, hole, remaining);
        }
        uncovered = std::move(remaining);
    }
    return uncovered;
}

int KXRectFOutcode(_KXRectF r, _KXRectF bounds)
{
    // Comparisons are strict, so an edge that lies on that of `bounds` sets no bit. A rectangle
    // that sticks out on both the left and the right gets 1 | 4 = 5.
    return (r.x < bounds.x ? kKXRectOutcodeLeft : 0) | (r.y < bounds.y ? kKXRectOutcodeTop : 0)
         | (r.right() > bounds.right() ? kKXRectOutcodeRight : 0)
         | (r.bottom() > bounds.bottom() ? kKXRectOutcodeBottom : 0);
}

_KXRectF KXRectFIntersect(_KXRectF a, _KXRectF b)
{
    if (KXRectFEmpty(a) || KXRectFEmpty(b))
        return {};
    // A rectangle that isn't cut comes back bit for bit, which subtracting its edges would not guarantee.
    if (KXRectFInRect(a, b))
        return a;
    if (KXRectFInRect(b, a))
        return b;
    const _KXRectF common = KXRectFMakeWithBounds(std::max(a.x, b.x), std::max(a.y, b.y),
                                                  std::min(a.right(), b.right()), std::min(a.bottom(), b.bottom()));
    return KXRectFEmpty(common) ? _KXRectF {} : common;
}

_KXRectF KXRectFSupersect(_KXRectF a, _KXRectF b)
{
    if (KXRectFEmpty(b))
        return a;
    // Containment returns the outer rectangle itself, which avoids float loss from rebuilding it
    // out of its edges.
    if (KXRectFEmpty(a) || KXRectFInRect(a, b))
        return b;
    if (KXRectFInRect(b, a))
        return a;
    return KXRectFMakeWithBounds(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.right(), b.right()),
                                 std::max(a.bottom(), b.bottom()));
}

float KXRectFIOU(_KXRectF a, _KXRectF b)
{
    const float common = KXRectFArea(KXRectFIntersect(a, b));
    // The common part is in both areas, so it is subtracted once. Two 2 by 2 squares shifted by 1
    // share 2 of 6, about 0.33. Two empty rectangles give 0.
    return fractionOf(common, KXRectFArea(a) + KXRectFArea(b) - common);
}

_KXRectF KXQuadBounds(const _KXQuad& quad)
{
    // The list form of `std::minmax` returns values and not references, so the results outlive the
    // list.
    const auto [left, right] = std::minmax({quad.p0.x, quad.p1.x, quad.p2.x, quad.p3.x});
    const auto [top, bottom] = std::minmax({quad.p0.y, quad.p1.y, quad.p2.y, quad.p3.y});
    return KXRectFMakeWithBounds(left, top, right, bottom);
}

_KXRect KXRectFToKXRectISQ(_KXRectF r)
{
    return snapOutward(r.x, r.y, r.width, r.height);
}

float KXRectFCalcScaleFactorNoClamp(_KXRectF from, _KXRectF to)
{
    // An empty `from` would divide by zero or give a meaningless sign.
    return KXRectFEmpty(from) ? 1 : std::min(to.width / from.width, to.height / from.height);
}

float KXRectFCalcScaleFactor(_KXRectF from, _KXRectF to)
{
    return std::min(KXRectFCalcScaleFactorNoClamp(from, to), 1.0f);
}

_KXRectF KXRectFFitInRectProportional(_KXRectF r, _KXRectF container)
{
    if (KXRectFEmpty(r) || KXRectFEmpty(container))
        return {container.x, container.y, 0, 0};
    // The smaller ratio makes both sides fit, and double keeps its rounding error below what a
    // float can show. A shape of 4000 by 3000 in 800 by 800 gets scale 0.2 and becomes 800 by 600,
    // placed 100 down.
    const double scale = std::min(double(container.width) / r.width, double(container.height) / r.height);
    const float width = float(r.width * scale);
    const float height = float(r.height * scale);
    return {container.x + (container.width - width) / 2, container.y + (container.height - height) / 2, width, height};
}

_KXRectF KXRectFApplyAspectRatio(_KXRectF r, float aspectWidth, float aspectHeight)
{
    const _KXRectF shape {0, 0, aspectWidth, aspectHeight};
    // The aspect values count just by their ratio: 1 to 1 in (0, 0, 300, 200) gives (50, 0, 200,
    // 200). If either isn't positive, `r` comes back unchanged.
    return KXRectFEmpty(shape) ? r : KXRectFFitInRectProportional(shape, r);
}

bool KXRectFSimilarAspectRatios(_KXRectF a, _KXRectF b)
{
    // The differences have opposite signs only for a landscape and a portrait. A square gives 0
    // and so is similar to both.
    return (a.width - a.height) * (b.width - b.height) >= 0;
}

_KXRectF KXRectFCreateResIndependent(_KXRectF frame, _KXRectF r)
{
    const _KXPointF origin = KXPointFCreateResIndependent(frame, r.origin());
    return {origin.x, origin.y, fractionOf(r.width, frame.width), fractionOf(r.height, frame.height)};
}

_KXRectF KXRectFFromResIndependent(_KXRectF frame, _KXRectF relative)
{
    const _KXPointF origin = KXPointFFromResIndependent(frame, relative.origin());
    // Undoes `KXRectFCreateResIndependent` up to rounding, except along a side where the frame is
    // zero, whose fractions were all set to 0.
    return {origin.x, origin.y, relative.width * frame.width, relative.height * frame.height};
}

_KXRectF KXRectFCreateMappedRectF(_KXRectF r, _KXRectF from, _KXRectF to)
{
    // The origin is moved and scaled, the size just scaled: (2, 2, 4, 4) from (0, 0, 10, 10) to
    // (100, 0, 20, 20) gives (104, 4, 8, 8).
    const _KXPointF origin = KXPointFCreateMappedPoint(r.origin(), from, to);
    return {origin.x, origin.y, r.width * fractionOf(to.width, from.width),
            r.height * fractionOf(to.height, from.height)};
}
