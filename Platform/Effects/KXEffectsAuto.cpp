#include "Platform/Effects/KXEffectsAuto.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsDriver.h"

#include <array>
#include <cmath>

// The analyses work on histograms of 256 levels of the display-encoded preview, which is small, so one thread reads
// it. Levels are the centres of their bins.

namespace {

constexpr int kLevels = 256;
/// The share of pixels that may clip at either end, so that a few specks don't set the levels.
constexpr double kClipShare = 0.001;

struct Histograms {
    std::array<std::array<double, kLevels>, 4> counts {}; ///< Red, green, blue and luminance.
    double total = 0;

    /// The level below which `share` of the pixels lie.
    float percentile(int channel, double share) const
    {
        double sum = 0;
        for (int level = 0; level < kLevels; ++level) {
            sum += counts[channel][level];
            if (sum >= share * total)
                return float(level) / (kLevels - 1);
        }
        return 1;
    }

    double shareBelow(int channel, float level) const
    {
        double sum = 0;
        for (int index = 0; index < kLevels && float(index) / (kLevels - 1) < level; ++index)
            sum += counts[channel][index];
        return sum / total;
    }

    double mean(int channel) const
    {
        double sum = 0;
        for (int level = 0; level < kLevels; ++level)
            sum += counts[channel][level] * level / (kLevels - 1);
        return sum / total;
    }

    double deviation(int channel) const
    {
        const double centre = mean(channel);
        double sum = 0;
        for (int level = 0; level < kLevels; ++level)
            sum += counts[channel][level] * std::pow(double(level) / (kLevels - 1) - centre, 2);
        return std::sqrt(sum / total);
    }
};

int levelOf(float value)
{
    return std::clamp(int(std::lround(value * (kLevels - 1))), 0, kLevels - 1);
}

int measure(const __KXImage* image, Histograms& histograms)
{
    KX_REQUIRE(image && KXImageGetWidth(image) > 0 && KXImageGetHeight(image) > 0, kKXErrBadParam);
    const _KXRect bounds = KXImageGetBounds(image);
    const KXEffectsInput input(image);
    std::vector<KXPixel> row(size_t(bounds.width));
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y) {
        input.readRow(bounds.x, y, row);
        for (const KXPixel& pixel : row) {
            if (pixel.a <= 0)
                continue;
            const float luminance = 0.299f * pixel.r + 0.587f * pixel.g + 0.114f * pixel.b;
            const float values[4] {pixel.r, pixel.g, pixel.b, luminance};
            for (int channel = 0; channel < 4; ++channel)
                histograms.counts[channel][levelOf(values[channel])] += 1;
            histograms.total += 1;
        }
    }
    KX_REQUIRE(histograms.total > 0, kKXErrBadData);
    return kKXNoError;
}

} // namespace

int KXEffectsAutoTone(const __KXImage* image, _KXVec4F* black, _KXVec4F* white, float* midtones, float* contrast,
                      float* shadows, float* highlights)
{
    KX_REQUIRE(black && white && midtones && contrast && shadows && highlights, kKXErrBadParam);
    Histograms histograms;
    KX_TRY(measure(image, histograms));
    constexpr int kLuminance = 3;
    const auto levels = [&](double share) {
        return _KXVec4F {histograms.percentile(0, share), histograms.percentile(1, share),
                         histograms.percentile(2, share), histograms.percentile(kLuminance, share)};
    };
    *black = levels(kClipShare);
    *white = levels(1 - kClipShare);

    // Middle grey is shown at about 0.46; a picture whose median lies elsewhere is brought towards it, by a stop for
    // each halving of the distance.
    constexpr float kMiddleGray = 0.46f;
    const float median = std::max(histograms.percentile(kLuminance, 0.5), 1.0f / kLevels);
    *midtones = std::clamp(std::log2(kMiddleGray / median), -2.0f, 2.0f);
    // A natural picture's luminance spreads with a deviation of about a fifth of the range.
    constexpr double kNaturalDeviation = 0.21;
    const double deviation = histograms.deviation(kLuminance);
    *contrast = float(std::clamp((kNaturalDeviation - deviation) / kNaturalDeviation, -0.4, 0.4));
    // Shadows open up as more of the picture lies in the darkest tenth, highlights come down as more lies in the
    // lightest.
    *shadows = float(std::clamp((histograms.shareBelow(kLuminance, 0.1f) - 0.05) * 8, 0.0, 4.0));
    *highlights = float(-std::clamp((1 - histograms.shareBelow(kLuminance, 0.9f) - 0.05) * 4, 0.0, 1.0));
    return kKXNoError;
}

int KXEffectsAutoColorMakeCurves(const __KXImage* image, KXEffectsAutoColorCurves* curves)
{
    KX_REQUIRE(curves, kKXErrBadParam);
    Histograms histograms;
    KX_TRY(measure(image, histograms));
    // Each channel is mapped so that its share of pixels below any level is that of the luminance: a neutral picture
    // gets the identity in every channel, and a cast shows as curves that part.
    for (int channel = 0; channel < 3; ++channel) {
        double below = 0;
        for (int level = 0; level < kLevels; ++level) {
            below += histograms.counts[channel][level] - histograms.counts[channel][level] / 2;
            curves->curves[channel][level] = histograms.percentile(3, below / histograms.total);
            below += histograms.counts[channel][level] / 2;
        }
    }
    return kKXNoError;
}

namespace {

/// The input level of a curve that it maps to `level`.
float inverseOf(const float* curve, float level)
{
    for (int index = 1; index < kLevels; ++index) {
        if (curve[index] >= level) {
            const float span = curve[index] - curve[index - 1];
            const float fraction = span > 0 ? (level - curve[index - 1]) / span : 0;
            return (float(index - 1) + fraction) / (kLevels - 1);
        }
    }
    return 1;
}

} // namespace

int KXEffectsTemperatureAndTintForCurvesWithFunction(const KXEffectsAutoColorCurves* curves, float* temperature,
                                                     float* tint, KXEffectsColorModelFunction model)
{
    KX_REQUIRE(curves && temperature && tint && model, kKXErrBadParam);
    // The colours that the curves turn into greys of a few levels: the picture's cast at each.
    constexpr float kGrays[] {0.3f, 0.45f, 0.6f};
    const auto error = [&](float t, float n) {
        double sum = 0;
        for (const float gray : kGrays) {
            float rgb[3];
            for (int channel = 0; channel < 3; ++channel)
                rgb[channel] = inverseOf(curves->curves[channel], gray);
            model(rgb, t, n);
            const float mean = (rgb[0] + rgb[1] + rgb[2]) / 3;
            for (const float value : rgb)
                sum += double(value - mean) * double(value - mean);
        }
        return sum;
    };

    // A coarse grid, then finer ones around the best point.
    float bestT = 0;
    float bestN = 0;
    double best = error(0, 0);
    for (float step = 0.1f; step > 0.0005f; step /= 4) {
        const float centreT = bestT;
        const float centreN = bestN;
        const int reach = step == 0.1f ? 10 : 4;
        for (int i = -reach; i <= reach; ++i) {
            for (int j = -reach; j <= reach; ++j) {
                const float t = std::clamp(centreT + i * step, -1.0f, 1.0f);
                const float n = std::clamp(centreN + j * step, -1.0f, 1.0f);
                if (const double e = error(t, n); e < best) {
                    best = e;
                    bestT = t;
                    bestN = n;
                }
            }
        }
    }
    *temperature = bestT;
    *tint = bestN;
    return kKXNoError;
}
