/*
 * Adds gated high-pass detail to the luma and draws the chroma towards its palest neighbour where
 * the luma changes sharply. In each row the luma pass comes first, because it also writes the
 * paling weights that both chroma passes read; the last pass multiplies the three results by the
 * output matrix. The area pulled is one step wider on every side, so that edge pixels have
 * neighbours too.
 */
#include "Platform/Rawlix/Stages/KXRawSharpen.h"

#include <limits>

using namespace KXRawMath;

namespace {

constexpr float kHighPassScale = 0.125f * 0.35f;
constexpr float kThresholdScale = 0.005f;

/// A pixel's eight neighbours lie at sums of plus or minus these.
struct Steps {
    ptrdiff_t right;
    ptrdiff_t down;
};

/// Also gives how much of the palest chroma around each pixel it should take.
KX_RAW_ROW_LOOP void sharpenLumaRow(const float* lumas, Steps s, KXRawSharpen::Settings settings, int count,
                                    float* __restrict out, float* __restrict paling)
{
    const float k = settings.threshold * kThresholdScale;
    const bool limited = settings.limited && settings.lowLevelDefringe;
    for (int x = 0; x < count; ++x) {
        const float* c = lumas + x;
        const Color above {c[-s.down - s.right], c[-s.down], c[-s.down + s.right]};
        const Color level {c[-s.right], c[0], c[s.right]};
        const Color below {c[s.down - s.right], c[s.down], c[s.down + s.right]};
        const float sides = above.g + level.r + level.b + below.g;
        const float corners = above.r + above.b + below.r + below.b;
        const float low = smallest({smallest(above), smallest(level), smallest(below)});
        const float high = largest({largest(above), largest(level), largest(below)});

        // The weights add up to zero (12 + 4 - 16), so an even area yields no detail whatever its
        // brightness.
        const float detail = (12 * level.g + sides - 4 * corners) * kHighPassScale * settings.sharpness;
        // A detail of 1 passes unchanged and smaller ones shrink: with a threshold of 2, k is 0.01
        // and a detail of 0.1 becomes 0.1 * 0.5 * 1.01, about 0.05. The 1e-20 keeps the division
        // defined when both k and the detail are zero.
        const float gated = detail * square(detail) / greater(k + square(detail), 1e-20f) * (k + 1);
        const float sharpened = greater(level.g + (std::abs(detail) > kEpsilon ? gated : 0), 0);
        const float held = limitSharpened(level.g, low, high, level.g + sides + corners, sharpened, settings.limiter);
        out[x] = limited ? held : sharpened;
        // Full paling is reached at a luma range of one third; a range of 0.1 gives 0.3.
        paling[x] = settings.lowLevelDefringe ? lesser(1, 3 * (high - low)) : 0;
    }
}

// Compares magnitudes but returns the value with its sign; on a tie the first stays.
KX_RAW_INLINE float paler(float first, float second)
{
    return std::abs(second) < std::abs(first) ? second : first;
}

KX_RAW_ROW_LOOP void paleChromaRow(const float* chromas, Steps s, const float* paling, int count, float* __restrict out)
{
    for (int x = 0; x < count; ++x) {
        const float* c = chromas + x;
        const float sides = paler(paler(c[-s.down], c[-s.right]), paler(c[s.right], c[s.down]));
        const float corners
            = paler(paler(c[s.down - s.right], c[s.right - s.down]), paler(c[-s.down - s.right], c[s.down + s.right]));
        // The pixel itself competes, so its chroma can lose magnitude here but not gain it.
        out[x] = mix(c[0], paler(paler(c[0], sides), corners), paling[x]);
    }
}

KX_RAW_ROW_LOOP void convertSharpenedRow(const float* lumas, const float* cbs, const float* crs, KXRawMatrix matrix,
                                         float lowest, int count, float* __restrict out)
{
    for (int x = 0; x < count; ++x) {
        const Color c = matrix * Color {lumas[x], cbs[x], crs[x]};
        store(out, x, {greater(c.r, lowest), greater(c.g, lowest), greater(c.b, lowest)});
    }
}

} // namespace

void KXRawSharpen::setupTransforms(const KXRawProxyBuilder& proxy)
{
    // This replaces all the settings, so a call to `setLowLevelDefringe` lasts only if it comes
    // afterwards.
    mSettings = {proxy.sharpness(), proxy.sharpenThreshold(), !proxy.isNonRaw(), proxy.majorProcessVersion() >= 2,
                 proxy.sharpnessLimiter()};
}

KXRawFilter::Buffer<float> KXRawSharpen::sharpen(_KXRect area, const KXRawMatrix& toOutput, float lowest)
{
    Planes planes;
    if (!pullPlanes(KXRectOutset(area, tap(1)), planes))
        return nullptr;

    const Work work(*this);
    // The step must equal the margin pulled above. The luma plane's stride serves the chroma
    // planes as well, so all three need the same layout.
    const Steps steps {tap(1), tap(1) * planes[0].stride()};
    std::vector<float> lumas(size_t(area.width));
    std::vector<float> paling(lumas.size());
    std::vector<float> cbs(lumas.size());
    std::vector<float> crs(lumas.size());
    Buffer<float> pixels = makeBuffer<float>(area, 3);
    for (int y = area.y; y < area.bottom(); ++y) {
        if (cancelled())
            return nullptr;
        sharpenLumaRow(planes[0].at(area.x, y), steps, mSettings, area.width, lumas.data(), paling.data());
        paleChromaRow(planes[1].at(area.x, y), steps, paling.data(), area.width, cbs.data());
        paleChromaRow(planes[2].at(area.x, y), steps, paling.data(), area.width, crs.data());
        convertSharpenedRow(lumas.data(), cbs.data(), crs.data(), toOutput, lowest, area.width,
                            &pixels[size_t(y - area.y) * area.width * 3]);
    }
    return pixels;
}

void* KXRawSharpen::rect(int x, int y, int width, int height)
{
    // Chroma may be negative, so the floor is the lowest finite float rather than zero.
    return sharpen({x, y, width, height}, kKXRawIdentityMatrix, std::numeric_limits<float>::lowest()).release();
}
