/*
 * Builds a colour table that gives one image the tones and colours of another. `setReference`
 * thins both pictures to YCbCr samples, where `r`, `g` and `b` of a `Color` hold luma, Cb and Cr.
 * `matchColors` works from those samples, not from the pixels, so `setReference` has to succeed
 * first. Luma gets a curve made from ranks, chroma a linear map made from means and covariances,
 * and `modify` receives both as one function over RGB.
 */
#include "Platform/Rawlix/Color/KXRaw3DLut.h"

using namespace KXRawMath;

namespace {

constexpr double kMostSamples = 65536;
constexpr int kToneCurveLevels = 65;
/// Added to the chroma's variance, so that a nearly grey image isn't stretched into noise.
constexpr float kVarianceFloor = 1e-4f;

std::vector<Color> sampleAsYCbCr(const uint8_t* pixels, int width, int height, int rowBytes)
{
    // The same step serves both axes, so the count falls with its square. 4000 x 3000 pixels give
    // a root of 13.5 and a step of 14, hence 286 x 215 samples; a small image gives 1 and keeps
    // each pixel.
    const int step = int(std::ceil(std::sqrt(double(width) * height / kMostSamples)));
    std::vector<Color> samples;
    for (int y = 0; y < height; y += step) {
        for (int x = 0; x < width; x += step) {
            // The row offset is computed in `ptrdiff_t`, since `y * rowBytes` can exceed an `int`.
            // Rows may be padded beyond their 3 bytes per pixel.
            const uint8_t* pixel = pixels + ptrdiff_t(y) * rowBytes + 3 * x;
            samples.push_back(kRGBToYCbCr * (Color {float(pixel[0]), float(pixel[1]), float(pixel[2])} * (1.0f / 255)));
        }
    }
    return samples;
}

std::vector<float> sortedLumas(const std::vector<Color>& samples)
{
    std::vector<float> lumas(samples.size());
    std::transform(samples.begin(), samples.end(), lumas.begin(), [](Color sample) { return sample.r; });
    std::sort(lumas.begin(), lumas.end());
    return lumas;
}

/// The rising curve that takes each rank of the image's lumas to the same rank of the reference's. The shift at each
/// level is an average over nearby ranks, so that spikes in a histogram don't turn into bands.
std::vector<float> matchingCurve(const std::vector<Color>& image, const std::vector<Color>& reference)
{
    constexpr int kRanks = 256;
    constexpr float kReach = 0.05f;
    const std::vector<float> from = sortedLumas(image);
    const std::vector<float> to = sortedLumas(reference);
    std::vector<float> curve(kToneCurveLevels);
    for (int level = 0; level < kToneCurveLevels; ++level) {
        const float luma = float(level) / (kToneCurveLevels - 1);
        float shift = 0;
        float total = 0;
        for (int rank = 0; rank < kRanks; ++rank) {
            // The middle of the rank: places run from 0.002 to 0.998, which leaves out the very
            // ends of the sorted lumas.
            const float place = (rank + 0.5f) / kRanks;
            // The weight is 1 at the level itself, 1/4 at a distance of `kReach` and 1/25 at twice
            // that. It doesn't reach zero, so `total` can be divided by even where the image has
            // no lumas nearby.
            const float weight = 1 / square(1 + square((lookUp(from, place) - luma) / kReach));
            shift += weight * (lookUp(to, place) - lookUp(from, place));
            total += weight;
        }
        // The averaged shift can fall faster than luma rises; taking at least the previous level
        // keeps the curve from turning back.
        curve[level] = std::max(luma + shift / total, level > 0 ? curve[level - 1] : 0);
    }
    return curve;
}

/// A symmetric 2 x 2 matrix over Cb and Cr.
struct Symmetric {
    float bb;
    float br;
    float rr;

    float determinant() const { return bb * rr - br * br; }
    Symmetric inverse() const { return {rr / determinant(), -br / determinant(), bb / determinant()}; }

    Symmetric root() const
    {
        // The closed form for a 2 x 2 root, which needs a positive determinant. For a diagonal of
        // 4 and 9, `s` is 6 and `t` is 5, which gives 10 / 5 = 2 and 15 / 5 = 3.
        const float s = std::sqrt(determinant());
        const float t = std::sqrt(bb + rr + 2 * s);
        return {(bb + s) / t, br / t, (rr + s) / t};
    }

    /// This times `inner` times this.
    Symmetric around(const Symmetric& inner) const
    {
        // The product of the first two matrices isn't symmetric, so it takes four numbers; the
        // full product is again, so three suffice.
        const float m00 = bb * inner.bb + br * inner.br;
        const float m01 = bb * inner.br + br * inner.rr;
        const float m10 = br * inner.bb + rr * inner.br;
        const float m11 = br * inner.br + rr * inner.rr;
        return {m00 * bb + m01 * br, m00 * br + m01 * rr, m10 * br + m11 * rr};
    }
};

struct ChromaCloud {
    float cb = 0;
    float cr = 0;
    // Starting from the floor rather than zero keeps the determinant positive, even for one flat
    // colour, as `root` and `inverse` need.
    Symmetric covariance {kVarianceFloor, 0, kVarianceFloor};

    explicit ChromaCloud(const std::vector<Color>& samples)
    {
        const float share = 1.0f / float(samples.size());
        for (const Color& sample : samples) {
            cb += sample.g * share;
            cr += sample.b * share;
        }
        // A second pass, because the deviations need the finished means.
        for (const Color& sample : samples) {
            covariance.bb += square(sample.g - cb) * share;
            covariance.br += (sample.g - cb) * (sample.b - cr) * share;
            covariance.rr += square(sample.b - cr) * share;
        }
    }
};

} // namespace

bool KXRaw3DLut::setReference(const uint8_t* image, int width, int height, int rowBytes, const uint8_t* reference)
{
    // Dividing `rowBytes` avoids the overflow that `3 * width` could have. On failure the earlier
    // samples stay as they were.
    if (!image || !reference || width < 1 || height < 1 || rowBytes / 3 < width)
        return false;
    mImageSamples = sampleAsYCbCr(image, width, height, rowBytes);
    mReferenceSamples = sampleAsYCbCr(reference, width, height, rowBytes);
    return true;
}

bool KXRaw3DLut::matchColors(bool matchTone, bool keepColor)
{
    // The samples are tested first, so that without a reference `reset` isn't even called.
    if (mImageSamples.empty() || !reset())
        return false;

    const std::vector<float> curve = matchingCurve(mImageSamples, mReferenceSamples);
    const ChromaCloud from(mImageSamples);
    const ChromaCloud to(mReferenceSamples);
    // The Monge-Kantorovich map: of all linear maps between the two clouds, the one that moves colours least.
    const Symmetric root = from.covariance.root();
    // With uncorrelated chroma this is the ratio of the spreads. Variances of 0.04 and 0.01 give a
    // root of 0.2, then the root of 0.2 * 0.01 * 0.2, which is 0.02, and finally 5 * 0.02 * 5 =
    // 0.5.
    const Symmetric transfer = root.inverse().around(root.around(to.covariance).root());

    return modify([&](Color color) {
        Color matched = kRGBToYCbCr * color;
        if (matchTone)
            matched.r = lookUp(curve, matched.r);
        if (!keepColor) {
            // The map holds for deviations from the mean, so the image's mean comes off first and
            // the reference's goes on afterwards.
            const float cb = matched.g - from.cb;
            const float cr = matched.b - from.cr;
            matched.g = to.cb + transfer.bb * cb + transfer.br * cr;
            matched.b = to.cr + transfer.br * cb + transfer.rr * cr;
        }
        return unit(kYCbCrToRGB * matched);
    });
}
