#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Four floats side by side, for per-pixel loops that work on four pixels at once in the processor's vector unit. Each
// operation gives, in each lane, the very float that the scalar operation named beside it gives: no reordering, no
// fused multiply-add, the same comparisons for not-a-number and signed zeros. So a loop written with them makes the
// same pixels as its scalar twin.

using KXLanes = float __attribute__((vector_size(16)));
/// All bits set in a lane where a comparison holds, none where it doesn't.
using KXLaneMask = int32_t __attribute__((vector_size(16)));

constexpr int kKXLanes = 4;

inline KXLanes KXLanesOf(float value)
{
    return KXLanes {value, value, value, value};
}

/// `mask ? a : b` in each lane.
inline KXLanes KXLanesPick(KXLaneMask mask, KXLanes a, KXLanes b)
{
    return reinterpret_cast<KXLanes>((mask & reinterpret_cast<KXLaneMask>(a))
                                     | (~mask & reinterpret_cast<KXLaneMask>(b)));
}

/// std::min and glm::min: `y < x ? y : x`.
inline KXLanes KXLanesMin(KXLanes x, KXLanes y)
{
    return KXLanesPick(y < x, y, x);
}

/// std::max and glm::max: `x < y ? y : x`.
inline KXLanes KXLanesMax(KXLanes x, KXLanes y)
{
    return KXLanesPick(x < y, y, x);
}

/// std::clamp and glm::clamp, for `low` below `high`.
inline KXLanes KXLanesClamp(KXLanes x, float low, float high)
{
    return KXLanesMin(KXLanesMax(x, KXLanesOf(low)), KXLanesOf(high));
}

/// glm::abs: `x >= 0 ? x : -x`, which keeps the sign of -0.
inline KXLanes KXLanesGlmAbs(KXLanes x)
{
    return KXLanesPick(x >= KXLanesOf(0), x, -x);
}

/// std::floor, for every float.
inline KXLanes KXLanesFloor(KXLanes x)
{
    constexpr int32_t kSign = INT32_MIN;
    const KXLaneMask bits = reinterpret_cast<KXLaneMask>(x);
    // From 2^23 on every float is whole, and so are the infinities; not-a-number stays as it is.
    const KXLaneMask fractional = reinterpret_cast<KXLanes>(bits & ~kSign) < KXLanesOf(8388608.0f);
    const KXLanes truncated = __builtin_convertvector(
        __builtin_convertvector(KXLanesPick(fractional, x, KXLanesOf(0)), KXLaneMask), KXLanes);
    const KXLanes below = KXLanesPick(truncated > x, truncated - 1, truncated);
    // The floor has the sign of x, even for -0 and for the fractions above -1.
    const KXLanes withSign = reinterpret_cast<KXLanes>((reinterpret_cast<KXLaneMask>(below) & ~kSign) | (bits & kSign));
    return KXLanesPick(fractional, withSign, x);
}

/// std::sqrt, which is correctly rounded, as the vector unit's square root is.
inline KXLanes KXLanesSqrt(KXLanes x)
{
#if defined(__SSE__)
    return KXLanes(_mm_sqrt_ps(__m128(x)));
#else
    return KXLanes {std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}
