/*
 * Evens out a plane of greens over a 3 by 3 neighbourhood, read from a float copy that is one site
 * wider on each side than the output. On a Bayer sensor each site gets a blend of a plain mean and
 * a centre-heavy one, depending on the local deviation. On X-Trans it is averaged along the
 * flattest of the four lines through it.
 */
#include "Platform/Rawlix/Stages/KXRawGradientSmooth.h"

#include "Platform/Rawlix/KXRawMath.h"

using namespace KXRawMath;

namespace {

/// The squared deviation at which an area counts as half flat and half textured.
constexpr float kTextureThreshold = 0.00005f;

KX_RAW_INLINE float deviationOfThree(const float* middle, float mean)
{
    return std::abs(middle[-1] - mean) + std::abs(middle[0] - mean) + std::abs(middle[1] - mean);
}

// The squared mean deviation decides the blend. A deviation of 0.02 gives 0.0004 / 0.00045, so
// about 0.89 of the centre-heavy value, in which the site counts half and its four direct
// neighbours an eighth each, and 0.11 of the plain mean. With no deviation the plain mean is used.
KX_RAW_ROW_LOOP void smoothBayerRow(const float* row, ptrdiff_t stride, int count, uint16_t* __restrict out)
{
    const float* above = row - stride;
    const float* below = row + stride;
    for (int x = 0; x < count; ++x) {
        const float cross = row[x - 1] + row[x + 1] + above[x] + below[x];
        const float mean = (cross + row[x] + above[x - 1] + above[x + 1] + below[x - 1] + below[x + 1]) * (1.0f / 9);
        const float deviation = square(
            (deviationOfThree(above + x, mean) + deviationOfThree(row + x, mean) + deviationOfThree(below + x, mean))
            * (1.0f / 9));
        out[x] = toSample(mix(mean, (cross + 4 * row[x]) / 8, deviation / (deviation + kTextureThreshold)));
    }
}

struct Line {
    float difference;
    float value;
};

// The three gaps add up to twice the spread. For 0.2, 0.5 and 0.3 that is 0.1 + 0.3 + 0.2 = 0.6,
// and the value is 1.5 / 4 = 0.375.
KX_RAW_INLINE Line lineThrough(float p, float center, float q)
{
    return {std::abs(p - q) + std::abs(p - center) + std::abs(q - center), (p + q + 2 * center) / 4};
}

// On a tie the first line wins, so an equally flat diagonal is taken before a straight line.
KX_RAW_INLINE Line flatter(Line first, Line second)
{
    return {lesser(second.difference, first.difference),
            second.difference < first.difference ? second.value : first.value};
}

KX_RAW_ROW_LOOP void smoothXTransRow(const float* row, ptrdiff_t stride, int count, uint16_t* __restrict out)
{
    const float* above = row - stride;
    const float* below = row + stride;
    for (int x = 0; x < count; ++x) {
        const Line diagonal
            = flatter(lineThrough(above[x - 1], row[x], below[x + 1]), lineThrough(above[x + 1], row[x], below[x - 1]));
        const Line straight
            = flatter(lineThrough(above[x], row[x], below[x]), lineThrough(row[x - 1], row[x], row[x + 1]));
        out[x] = toSample(flatter(diagonal, straight).value);
    }
}

} // namespace

void* KXRawGradientSmooth::rect(int x, int y, int width, int height)
{
    const _KXRect area {x, y, width, height};
    KXRawPlane greens;
    if (!pullSites(source(), KXRectOutset(area, 1), greens))
        return nullptr;
    Buffer<uint16_t> smoothed = makeBuffer<uint16_t>(area, 1);
    for (int row = 0; row < height; ++row) {
        uint16_t* out = &smoothed[size_t(row) * width];
        if (mBayer)
            smoothBayerRow(greens.at(x, y + row), greens.stride(), width, out);
        else
            smoothXTransRow(greens.at(x, y + row), greens.stride(), width, out);
    }
    return smoothed.release();
}
