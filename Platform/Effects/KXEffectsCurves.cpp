/*
 * Resamples tone curves and chains them, both through one clamped linear lookup. Concatenation
 * feeds each channel's output to the master as its input, so the order of the two matters.
 */
#include "Platform/Effects/KXEffectsCurves.h"

#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTableSize = 256;

/// The table at a position from 0 to 1, linearly between entries.
float lookUp(const float* table, int count, float x)
{
    // With 5 entries, 0.6 falls at 2.4: entry 2 plus 0.4 of the way to entry 3. At 1, low and high
    // are both the last entry.
    const float at = std::clamp(x, 0.0f, 1.0f) * float(count - 1);
    const int low = std::min(int(at), count - 1);
    const int high = std::min(low + 1, count - 1);
    return table[low] + (table[high] - table[low]) * (at - float(low));
}

} // namespace

int KXEffectsResizeCurve(int count, const float* values, int outCount, float* out)
{
    KX_REQUIRE(count > 0 && values && outCount > 0 && out, kKXErrBadParam);
    // A single output would make outCount - 1 zero in the division below.
    if (outCount == 1) {
        out[0] = values[0];
        return kKXNoError;
    }
    for (int i = 0; i < outCount; ++i)
        out[i] = count == 1 ? values[0] : lookUp(values, count, float(i) / float(outCount - 1));
    return kKXNoError;
}

int KXEffectsConcatCurves(int count, const float* master, const float* channels, float* result)
{
    KX_REQUIRE(count > 0 && master && channels && result, kKXErrBadParam);
    for (int c = 0; c < count; ++c) {
        const float* channel = channels + c * kTableSize;
        float* out = result + c * kTableSize;
        // Each channel[i] is read before out[i] is written, so `result` may be `channels` itself,
        // but it must not overlap `master`.
        for (int i = 0; i < kTableSize; ++i)
            out[i] = lookUp(master, kTableSize, channel[i]);
    }
    return kKXNoError;
}
