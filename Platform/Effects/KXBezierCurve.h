#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Foundation/CFDictionary.h"

#include <vector>

/// A tone curve as the curve editor draws it: control points in the unit square (input level across, output level
/// up) joined by a smooth monotone spline. Its samples are taken over the editor's grid from 0 to `last`
/// (`last + 1` of them, at most 4096) and are given upside down, as the editor's y axis runs (1 is black), so
/// that users of the samples invert them. It starts as the identity, from (0, 0) to (1, 1).
///
/// Its preset dictionary is "points": an array of x and y numbers, two per point, in input order.
class KXBezierCurve : public CBaseCore {
public:
    static constexpr int kMaxSamples = 4096;

    /// `kind` is kept as the preset's; `last` is the grid of the samples; `maxPoints` bounds the points.
    KXBezierCurve(int kind, int last, int maxPoints);

    /// Back to the identity.
    void reset();
    /// The upside-down outputs at the grid's levels.
    void getSamples(std::vector<float>& samples) const;
    /// Points outside the unit square are clamped; unsorted points are sorted; more than the limit, or fewer than
    /// two, are refused (1005) and the curve is left alone.
    int setPoints(const std::vector<_KXPointF>& points);
    const std::vector<_KXPointF>& points() const { return mPoints; }

    /// 1006 for a dictionary without a valid "points" array; the curve is left alone.
    int initWithPresetData(CFDictionaryRef data);
    /// Borrowed; rebuilt when the points change.
    CFDictionaryRef presetData() const;

    bool operator==(const KXBezierCurve& other) const;
    bool operator!=(const KXBezierCurve& other) const { return !(*this == other); }

private:
    int mKind;
    int mLast;
    int mMaxPoints;
    std::vector<_KXPointF> mPoints;
    mutable CFMutableDictionaryPtr mPreset;
};
