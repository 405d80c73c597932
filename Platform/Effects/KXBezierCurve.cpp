/*
 * Holds a tone curve as sorted control points and turns it into a table of samples by cubic
 * Hermite interpolation. Editor points and preset data both enter through setPoints, which checks,
 * clamps and sorts them, so mPoints keeps at least two finite points in x order, and tangents and
 * getSamples rely on that. presetData caches its dictionary in mPreset, which has to be dropped
 * whenever mPoints changes.
 */
#include "Platform/Effects/KXBezierCurve.h"

#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr CFStringRef kPoints = CFSTR("points");

/// Fritsch-Carlson tangents: a monotone run of points stays monotone between them.
std::vector<float> tangents(const std::vector<_KXPointF>& p)
{
    // Needs at least two points: with fewer, n - 1 or n - 2 would wrap around.
    const size_t n = p.size();
    std::vector<float> slope(n - 1), m(n);
    for (size_t i = 0; i + 1 < n; ++i) {
        const float dx = p[i + 1].x - p[i].x;
        slope[i] = dx > 0 ? (p[i + 1].y - p[i].y) / dx : 0;
    }
    m[0] = slope[0];
    m[n - 1] = slope[n - 2];
    for (size_t i = 1; i + 1 < n; ++i)
        m[i] = slope[i - 1] * slope[i] <= 0 ? 0 : (slope[i - 1] + slope[i]) / 2;
    for (size_t i = 0; i + 1 < n; ++i) {
        // A flat or zero-width segment gets level tangents at both ends, which also keeps the
        // divisions below from dividing by zero.
        if (slope[i] == 0) {
            m[i] = m[i + 1] = 0;
            continue;
        }
        const float a = m[i] / slope[i], b = m[i + 1] / slope[i];
        const float h = a * a + b * b;
        // Tangents outside a circle of radius 3 could overshoot, so they are scaled back onto it.
        // For (0, 0), (0.5, 0.1), (1, 1) the slopes are 0.2 and 1.8 and the middle tangent starts
        // at 1; the first segment has a = 1, b = 5, h = 26, which lowers it to about 0.59, and the
        // next segment works from that.
        if (h > 9) {
            const float t = 3 / std::sqrt(h);
            m[i] = t * a * slope[i];
            m[i + 1] = t * b * slope[i];
        }
    }
    return m;
}

} // namespace

// `last` is at least 1 because getSamples divides by it, and at most 4095 so that `last + 1`
// samples stay within kMaxSamples.
KXBezierCurve::KXBezierCurve(int kind, int last, int maxPoints)
    : mKind(kind)
    , mLast(std::clamp(last, 1, kMaxSamples - 1))
    , mMaxPoints(std::max(2, maxPoints))
{
    reset();
}

void KXBezierCurve::reset()
{
    mPoints = {{0, 0}, {1, 1}};
    mPreset.reset();
}

int KXBezierCurve::setPoints(const std::vector<_KXPointF>& points)
{
    if (points.size() < 2 || int(points.size()) > mMaxPoints)
        return kKXErrBadParam;
    std::vector<_KXPointF> sorted;
    for (const _KXPointF& point : points) {
        // Checked before clamping, because std::clamp lets a NaN through and a NaN would break the
        // ordering that the sort needs.
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            return kKXErrBadParam;
        sorted.push_back({std::clamp(point.x, 0.0f, 1.0f), std::clamp(point.y, 0.0f, 1.0f)});
    }
    // Stable, so that points sharing an x keep their input order and a vertical step keeps its
    // direction.
    std::stable_sort(sorted.begin(), sorted.end(), [](_KXPointF a, _KXPointF b) { return a.x < b.x; });
    mPoints = std::move(sorted);
    mPreset.reset();
    return kKXNoError;
}

void KXBezierCurve::getSamples(std::vector<float>& samples) const
{
    const std::vector<float> m = tangents(mPoints);
    samples.resize(size_t(mLast) + 1);
    size_t segment = 0;
    for (int i = 0; i <= mLast; ++i) {
        const float x = float(i) / float(mLast);
        float y;
        if (x <= mPoints.front().x) {
            y = mPoints.front().y;
        } else if (x >= mPoints.back().x) {
            y = mPoints.back().y;
        } else {
            // x only rises over the loop, so the search goes on from the last segment instead of
            // starting again.
            while (segment + 2 < mPoints.size() && x > mPoints[segment + 1].x)
                ++segment;
            const _KXPointF a = mPoints[segment], b = mPoints[segment + 1];
            const float h = b.x - a.x;
            const float t = h > 0 ? (x - a.x) / h : 0;
            const float t2 = t * t, t3 = t2 * t;
            // The tangents are slopes per unit of x; the factor h turns them into slopes per unit
            // of t.
            y = (2 * t3 - 3 * t2 + 1) * a.y + (t3 - 2 * t2 + t) * h * m[segment] + (-2 * t3 + 3 * t2) * b.y
              + (t3 - t2) * h * m[segment + 1];
        }
        samples[size_t(i)] = 1 - std::clamp(y, 0.0f, 1.0f);
    }
}

int KXBezierCurve::initWithPresetData(CFDictionaryRef data)
{
    const CFArrayRef values = data ? data->get<CFArrayRef>(kPoints) : nullptr;
    // An empty array passes this test but is refused by setPoints, which wants two points.
    if (!values || values->count() % 2 != 0)
        return kKXErrBadData;
    std::vector<_KXPointF> points;
    for (CFIndex i = 0; i + 1 < values->count(); i += 2) {
        const std::optional<float> x = CFRead<float>(values->at(i));
        const std::optional<float> y = CFRead<float>(values->at(i + 1));
        if (!x || !y)
            return kKXErrBadData;
        points.push_back({*x, *y});
    }
    return setPoints(points) == kKXNoError ? kKXNoError : kKXErrBadData;
}

CFDictionaryRef KXBezierCurve::presetData() const
{
    // Built on first request. mPreset owns the result, so the returned pointer is only borrowed
    // until the points are next replaced or reset.
    if (!mPreset) {
        const CFMutableArrayPtr values = CFArray::make();
        for (const _KXPointF& point : mPoints) {
            values->append(point.x);
            values->append(point.y);
        }
        mPreset = CFDictionary::make({{kPoints, values.get()}});
    }
    return mPreset.get();
}

bool KXBezierCurve::operator==(const KXBezierCurve& other) const
{
    // The point limit and the cached dictionary don't count towards equality.
    if (mKind != other.mKind || mLast != other.mLast || mPoints.size() != other.mPoints.size())
        return false;
    for (size_t i = 0; i < mPoints.size(); ++i) {
        if (mPoints[i].x != other.mPoints[i].x || mPoints[i].y != other.mPoints[i].y)
            return false;
    }
    return true;
}
