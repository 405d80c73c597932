/*
 * Turns a photo into a full-resolution sky mask and a small water reflection mask, and measures
 * where the sky ends in a mask. One of two model providers fills a float image with four scores
 * per pixel. SkyRefinement then reduces the scores to bytes, fits window-wise colours for sky and
 * non-sky to a small guide image, and compares each photo pixel with both. The reflection mask
 * comes last, because it reads scores that the refinement has already clamped and weighted in
 * place. The public entry moves the photo to the origin for the duration and restores it on
 * failure too.
 */
#include "Common/KXCoreML/Features/KXCoreMLSegmentSky.h"

#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Tensor/KXCoreMLFeatureValue.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Effects/KXEffectsBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// The sky segmentation: model evidence at low resolution (channels: 0 other, 1 sky, 2 water, 3 trees), local colour
// models of sky and of the rest, and a full-resolution mask from the photo's colours against those models.

namespace {

// The values are plane offsets into each score pixel, so both providers and the refinement depend
// on this order.
enum Evidence : int { kOther = 0, kSky = 1, kWater = 2, kTrees = 3 };

// Applied per channel after scaling to 0..1: a first channel of 65535 becomes (1 - 0.485) / 0.229,
// about 2.25, and a 0 becomes about -2.12.
constexpr std::array<float, 3> kSkyModelMean {0.485f, 0.456f, 0.406f};
constexpr std::array<float, 3> kSkyModelStd {0.229f, 0.224f, 0.225f};

bool cancelled(__KXProgress* progress)
{
    return progress && KXProgressGetCancel(progress);
}

/// Runs one step of a model provider: a thrown code is logged (unless success or a cancel) and returned, anything
/// else thrown becomes kKXErrGeneric.
template <class Step>
int caught(const Step& step)
{
    try {
        return step();
    } catch (int code) {
        return KX_LOGGED(code);
    } catch (...) {
        return KX_LOGGED(kKXErrGeneric);
    }
}

float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

/// Sums over rectangles of a per-pixel quantity, in constant time each.
class AreaSums {
public:
    // The table has one more column and one more row than the image. They stay 0, so a rectangle
    // touching the left or top edge needs no special case in sum().
    AreaSums(int width, int height)
        : mWidth(width)
        , mSums(size_t(width + 1) * size_t(height + 1), 0.0)
    {
    }
    void build(const std::vector<double>& values, int height)
    {
        // Each entry is the one above it plus the running sum of its row, so entry (x + 1, y + 1)
        // covers columns 0 to x and rows 0 to y. The height must be the one given to the
        // constructor.
        for (int y = 0; y < height; ++y) {
            double row = 0;
            for (int x = 0; x < mWidth; ++x) {
                row += values[size_t(y) * size_t(mWidth) + size_t(x)];
                at(x + 1, y + 1) = at(x + 1, y) + row;
            }
        }
    }
    /// The sum over columns x0 to x1 and rows y0 to y1, inclusive.
    double sum(int x0, int y0, int x1, int y1) const
    {
        // Takes the large corner rectangle, removes the strips to the left and above, and adds
        // back the corner removed twice. With rows 1 2 and 3 4, the last pixel alone is 10 - 4 - 3
        // + 1 = 4.
        return get(x1 + 1, y1 + 1) - get(x0, y1 + 1) - get(x1 + 1, y0) + get(x0, y0);
    }

private:
    double& at(int x, int y) { return mSums[size_t(y) * size_t(mWidth + 1) + size_t(x)]; }
    double get(int x, int y) const { return mSums[size_t(y) * size_t(mWidth + 1) + size_t(x)]; }

    int mWidth;
    // The summed quantities are whole numbers of at most 255 * 65535 per pixel. Doubles hold such
    // sums exactly at evidence size, so the later tests for a sum above 0 see no rounding residue.
    std::vector<double> mSums;
};

struct YCbCr {
    double y, cb, cr;
};

// The colour-difference weights each add up to 0, so any grey has cb and cr of 0. No offset is
// added, as only differences between two results are used.
YCbCr toYCbCr(double r, double g, double b)
{
    return {0.299 * r + 0.587 * g + 0.114 * b, -0.168736 * r - 0.331264 * g + 0.5 * b,
            0.5 * r - 0.418688 * g - 0.081312 * b};
}

// Brightness counts a tenth inside the root, so shading separates colours less than hue does: a
// difference of 100 in y alone gives about 31.6, in cb alone 100.
double colourDistance(const YCbCr& a, const YCbCr& b)
{
    const double dy = a.y - b.y;
    const double dcb = a.cb - b.cb;
    const double dcr = a.cr - b.cr;
    return std::sqrt(0.1 * dy * dy + dcb * dcb + dcr * dcr);
}

/// The refinement of the evidence into the full-resolution mask, and the reflection mask.
class SkyRefinement {
public:
    // The images are held as plain pointers, so the caller must keep them alive as long as this
    // object. The evidence is written to, not just read.
    SkyRefinement(__KXImage* evidence, __KXImage* guide, __KXImage* copy, SkyMaskMethod method, __KXProgress* progress)
        : mEvidence(evidence)
        , mGuide(guide)
        , mCopy(copy)
        , mMethod(method)
        , mProgress(progress)
    {
    }

    // Meant to be called once per evidence image: the tree weight is multiplied into the evidence
    // itself, so a second pass would apply it again.
    int run(__KXImage* mask);
    // Needs run() first, since its formula works on the clamped and weighted scores.
    int makeReflectionMask(KXImagePtr& reflection) const;

private:
    void probabilities();
    int readGuide(std::vector<uint16_t>& rgb) const;
    void colourModels(const std::vector<uint16_t>& rgb);
    int fullResolution(__KXImage* mask) const;

    __KXImage* mEvidence;
    __KXImage* mGuide;
    __KXImage* mCopy;
    SkyMaskMethod mMethod;
    __KXProgress* mProgress;
    // The size of the evidence, set by probabilities(). The vectors below hold one entry per
    // evidence pixel, row by row without gaps.
    int mWidth = 0;
    int mHeight = 0;
    std::array<float, 4> mWeights {1, 1, 1, 1};
    // Bytes per pixel: [0] is 255 where sky has the highest score, [1] is the lead of trees over
    // the rest, [2] is sky relative to the highest score, and [3] is how far another class leads
    // sky.
    std::vector<std::array<uint8_t, 4>> mP;
    // The local sky model: three 16-bit colour values, then the weight of sky in the window. mB
    // holds the same for everything that is not sky.
    std::vector<std::array<uint16_t, 4>> mA;
    std::vector<std::array<uint16_t, 4>> mB;
    // Averages over the whole photo in 16-bit units, used where a window has too little of its own
    // colour to go by.
    std::array<double, 3> mSkyColour {};
    std::array<double, 3> mOtherColour {};
};

void SkyRefinement::probabilities()
{
    const _KXRect bounds = mEvidence->bounds();
    mWidth = bounds.width;
    mHeight = bounds.height;
    // Trees count fourfold with the sky model; the panoptic scores keep equal weights.
    if (mMethod != kKXSkyMaskMethodPanoptic)
        mWeights = {1, 1, 1, 4};
    mP.assign(size_t(mWidth) * size_t(mHeight), {});
    for (int y = 0; y < mHeight; ++y) {
        float* row = mEvidence->pixel<float>(bounds.x, bounds.y + y);
        for (int x = 0; x < mWidth; ++x) {
            float* e = row + 4 * x;
            float most = 0;
            int winner = 0;
            for (int c = 0; c < 4; ++c) {
                // Written back into the evidence, so negative scores are gone and trees are
                // weighted for the later reflection mask as well.
                e[c] = std::max(0.0f, e[c]) * mWeights[size_t(c)];
                // The comparison is strict, so a tie goes to the lower channel. A pixel without
                // any positive score stays with channel 0 and keeps [2] and [3] at 0, which makes
                // it count fully as non-sky in the colour models.
                if (e[c] > most) {
                    most = e[c];
                    winner = c;
                }
            }
            std::array<uint8_t, 4>& p = mP[size_t(y) * size_t(mWidth) + size_t(x)];
            p[0] = winner == kSky ? 255 : 0;
            // Trees at 0.75 against a best rival of 0.25 give 0.5, stored as 127. Where trees do
            // not lead, the result is 0.
            p[1] = uint8_t(255 * clamp01(e[kTrees] - std::max({e[kOther], e[kSky], e[kWater]})));
            if (most > 0) {
                // Dividing by the highest score makes this relative: sky at 0.25 under a winner of
                // 0.5 is stored as 127, and a winning sky as 255.
                p[2] = uint8_t(255 * std::max(0.0f, e[kSky] / most));
                // Sky is multiplied by the tree weight in the last term, so trees and sky are
                // compared by their unweighted scores. Raw trees of 0.1 and sky of 0.3 become 0.4
                // and 0.3: trees win the pixel, yet the term is (0.4 - 1.2) / 0.4, below 0, and
                // does not count against sky.
                p[3] = uint8_t(255
                               * std::max({0.0f, (e[kOther] - e[kSky]) / most, (e[kWater] - e[kSky]) / most,
                                           (e[kTrees] - mWeights[3] * e[kSky]) / most}));
            }
        }
    }
}

int SkyRefinement::readGuide(std::vector<uint16_t>& rgb) const
{
    // The guide at the evidence's resolution, as 16-bit RGB.
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(mGuide, &params));
    // Starts as another reference to the guide itself. A resampled image takes its place only if
    // the model's output has other bounds than the guide.
    KXImagePtr scaled = KXImagePtr::retain(mGuide);
    if (params.bounds != mEvidence->bounds()) {
        params.bounds = mEvidence->bounds();
        KX_TRY(KXImageCreateWithParams3(params, scaled.out()));
        KX_TRY(KXImageBlit(mGuide, mGuide->bounds(), scaled.get(), params.bounds, kKXBlitModeBilinear));
    }
    KXImagePtr rgb16;
    KX_TRY(
        KXImageCreateWithParams2(params.bounds, 16, 3, kKXColorSpaceTypeRGB, 0, kKXImageDataSourceMemory, rgb16.out()));
    KX_TRY(KXImageBlit(scaled.get(), params.bounds, rgb16.get(), params.bounds));
    // Packed without row gaps, so pixel i starts at 3 * i and matches entry i of mP. Rows are
    // copied one at a time because each is addressed separately in the image.
    rgb.resize(size_t(mWidth) * size_t(mHeight) * 3);
    for (int y = 0; y < mHeight; ++y)
        std::copy_n(rgb16->pixel<uint16_t>(params.bounds.x, params.bounds.y + y), size_t(mWidth) * 3,
                    rgb.begin() + ptrdiff_t(size_t(y) * size_t(mWidth) * 3));
    return kKXNoError;
}

// Works from mP and the guide's pixels, so probabilities() and readGuide() must have succeeded. It
// fills the two photo-wide colours first, since each window falls back on them.
void SkyRefinement::colourModels(const std::vector<uint16_t>& rgb)
{
    const size_t count = size_t(mWidth) * size_t(mHeight);
    // The photo's colour of sky and of the rest.
    double skyWeight = 0;
    double otherWeight = 0;
    std::array<double, 3> sky {};
    std::array<double, 3> other {};
    for (size_t i = 0; i < count; ++i) {
        // Every pixel contributes to both averages in proportion: a value of 127 adds 127 parts to
        // sky and 128 to the rest.
        const double p2 = mP[i][2];
        skyWeight += p2;
        otherWeight += 255 - p2;
        for (size_t c = 0; c < 3; ++c) {
            sky[c] += p2 * rgb[3 * i + c];
            other[c] += (255 - p2) * rgb[3 * i + c];
        }
    }
    for (size_t c = 0; c < 3; ++c) {
        // Without any sky weight the sky colour becomes white, and without any other weight the
        // rest becomes black, which also avoids a division by 0.
        mSkyColour[c] = skyWeight > 0 ? sky[c] / skyWeight : 65535;
        mOtherColour[c] = otherWeight > 0 ? other[c] / otherWeight : 0;
    }

    // Sums of the window quantities, for windows of any radius.
    std::vector<double> values(count);
    // Fills the shared scratch vector with one quantity and returns its table. The scratch is
    // overwritten by the next call, the table is not.
    const auto sums = [&](auto quantity) {
        for (size_t i = 0; i < count; ++i)
            values[i] = quantity(i);
        AreaSums table(mWidth, mHeight);
        table.build(values, mHeight);
        return table;
    };
    // Sky colour is averaged only over pixels that sky wins outright, while the weight of sky uses
    // the graded value. Doubtful pixels thus affect the weight but do not tint the sky colour.
    const AreaSums sa = sums([&](size_t i) { return double(mP[i][0]); });
    const AreaSums sb = sums([&](size_t i) { return double(mP[i][2]); });
    const AreaSums snb = sums([&](size_t i) { return 255.0 - mP[i][2]; });
    std::vector<AreaSums> sac;
    std::vector<AreaSums> snbc;
    for (size_t c = 0; c < 3; ++c) {
        sac.push_back(sums([&](size_t i) { return double(mP[i][0]) * rgb[3 * i + c]; }));
        snbc.push_back(sums([&](size_t i) { return (255.0 - mP[i][2]) * rgb[3 * i + c]; }));
    }

    // Clamping comes before the conversion, as a double outside the range of uint16_t has no
    // defined result.
    const auto store = [](double v) { return uint16_t(std::clamp(v, 0.0, 65535.0)); };
    mA.assign(count, {});
    mB.assign(count, {});
    for (int y = 0; y < mHeight; ++y) {
        for (int x = 0; x < mWidth; ++x) {
            const size_t i = size_t(y) * size_t(mWidth) + size_t(x);
            // For a stored tree lead of 127 the radius is int(1.004 + 7.969) = 8. The summed
            // tables make a wide window cost no more than a narrow one.
            const double p1 = mP[i][1] / 255.0;
            // A radius of 2 without trees, up to 16 in them.
            const int r = int((1 - p1) * 2 + 16 * p1);
            const int x0 = std::max(0, x - r);
            const int x1 = std::min(mWidth - 1, x + r);
            const int y0 = std::max(0, y - r);
            const int y1 = std::min(mHeight - 1, y + r);
            // The window is cut off at the image edges, so the real pixel count is used: a radius
            // of 2 covers 25 pixels inside and 9 in a corner.
            const double n = double(x1 - x0 + 1) * double(y1 - y0 + 1);
            const double sumA = sa.sum(x0, y0, x1, y1);
            const double sumB = sb.sum(x0, y0, x1, y1);
            const double sumNB = snb.sum(x0, y0, x1, y1);
            std::array<double, 4> a {};
            std::array<double, 4> b {};
            // The mean weight on a scale up to 255 * 255 = 65025. If 10 of 25 pixels are full sky,
            // this is 255 * 2550 / 25 = 26010, and the rest gets 39015.
            a[3] = std::trunc(255 * sumB / n);
            b[3] = std::trunc(255 * sumNB / n);
            // The part of the window won by sky, from 0 to 1. It decides how far the window's own
            // colour is believed over the photo's.
            const double w = sumA / (255 * n);
            const double wb = sumNB / (255 * n);
            for (size_t c = 0; c < 3; ++c) {
                // A window mean of 40000 with w at 0.25 and a photo colour of 60000 gives 10000 +
                // 45000 = 55000. A window with no winning sky pixel takes the photo's colour
                // directly, as there is nothing to divide by.
                a[c] = sumA > 0 ? std::trunc(sac[c].sum(x0, y0, x1, y1) / sumA) * w + (1 - w) * mSkyColour[c]
                                : mSkyColour[c];
                b[c] = sumNB > 0 ? std::trunc(snbc[c].sum(x0, y0, x1, y1) / sumNB) * wb + (1 - wb) * mOtherColour[c]
                                 : mOtherColour[c];
            }
            // In trees, sky shows through: lean the sky model to the photo's sky colour.
            const double t = (mP[i][2] / 255.0) * p1 * (b[3] / 65535.0);
            for (size_t c = 0; c < 3; ++c)
                a[c] = a[c] * (1 - t) + t * mSkyColour[c];
            // Moves the share t of the non-sky weight over to sky and keeps the total: 20000 and
            // 40000 with t at 0.25 become 30000 and 30000. This line must precede the next, which
            // overwrites the b[3] it reads.
            a[3] = b[3] * t + a[3];
            b[3] = b[3] * (1 - t);
            for (size_t c = 0; c < 4; ++c) {
                mA[i][c] = store(a[c]);
                mB[i][c] = store(b[c]);
            }
        }
    }
}

// Interpolates the small models at each photo pixel and judges the pixel by its distance to both
// colours. The mask must be 8-bit with one plane and cover the bounds of the copy, whose
// coordinates are used for both.
int SkyRefinement::fullResolution(__KXImage* mask) const
{
    KXImagePtr rgb16;
    const _KXRect bounds = mCopy->bounds();
    KX_TRY(KXImageCreateWithParams2(bounds, 16, 3, kKXColorSpaceTypeRGB, 0, kKXImageDataSourceMemory, rgb16.out()));
    KX_TRY(KXImageBlit(mCopy, bounds, rgb16.get(), bounds));
    // Evidence pixels per photo pixel: a photo 6250 wide over evidence 625 wide gives 0.1, so
    // column 15 lies at 1.5, halfway between samples 1 and 2.
    const double scaleY = double(mHeight) / double(bounds.height);
    const double scaleX = double(mWidth) / double(bounds.width);
    // Evidence of a single row or column has no second sample to interpolate towards: both neighbours are its one
    // sample, rather than one before its first.
    const int lastY = std::max(0, mHeight - 2);
    const int lastX = std::max(0, mWidth - 2);
    const auto at = [&](int x, int y) {
        return size_t(std::clamp(y, 0, mHeight - 1)) * size_t(mWidth) + size_t(std::clamp(x, 0, mWidth - 1));
    };
    for (int y = 0; y < bounds.height; ++y) {
        // Checked once per row, so a cancel takes effect quickly without a test at each pixel. The
        // rows written so far remain in the mask, which the caller then drops.
        if (cancelled(mProgress))
            return kKXErrCancelled;
        const double fy = y * scaleY;
        const int iy = std::min(int(fy), lastY);
        const double ty = fy - iy;
        const uint16_t* source = rgb16->pixel<uint16_t>(bounds.x, bounds.y + y);
        uint8_t* out = mask->pixel<uint8_t>(bounds.x, bounds.y + y);
        for (int x = 0; x < bounds.width; ++x) {
            const double fx = x * scaleX;
            const int ix = std::min(int(fx), lastX);
            const double tx = fx - ix;
            const size_t i00 = at(ix, iy);
            const size_t i10 = at(ix + 1, iy);
            const size_t i01 = at(ix, iy + 1);
            const size_t i11 = at(ix + 1, iy + 1);
            // Takes the quantity as a function, so colours, weights and bytes are all interpolated
            // with the same four neighbours.
            const auto lerp = [&](auto value) {
                return (value(i00) * (1 - tx) + value(i10) * tx) * (1 - ty)
                     + (value(i01) * (1 - tx) + value(i11) * tx) * ty;
            };
            std::array<double, 4> a {};
            std::array<double, 4> b {};
            for (size_t c = 0; c < 4; ++c) {
                a[c] = lerp([&](size_t i) { return double(mA[i][c]); });
                b[c] = lerp([&](size_t i) { return double(mB[i][c]); });
            }
            const double q = lerp([&](size_t i) { return double(mP[i][3]); }) / 255.0;
            const double r = source[3 * x];
            const double g = source[3 * x + 1];
            const double bl = source[3 * x + 2];
            const YCbCr pixel = toYCbCr(r, g, bl);
            const double dS = colourDistance(pixel, toYCbCr(a[0], a[1], a[2]));
            const double dN = colourDistance(pixel, toYCbCr(b[0], b[1], b[2]));
            const double skyDistance
                = std::sqrt((r - mSkyColour[0]) * (r - mSkyColour[0]) + (g - mSkyColour[1]) * (g - mSkyColour[1])
                            + (bl - mSkyColour[2]) * (bl - mSkyColour[2]));
            // Stays at 1 up to a distance of 0.15 of the 16-bit range from the photo's sky colour,
            // then falls in a straight line. At 0.65 it is 0.5, which caps the pixel at the middle
            // of the mask however well it fits the local model.
            const double gate = std::clamp(1.15 - skyDistance / 65535.0, 0.0, 1.0);
            const double local = dS * b[3] + a[3] * dN;
            const double global = dN + dS;
            // Both sums are divisors below. They can be 0 when a pixel equals both model colours,
            // or when a zero distance meets a zero weight; such a pixel counts as not sky.
            if (local == 0 || global == 0) {
                out[x] = 0;
                continue;
            }
            // Each term nears 1 as the pixel nears the sky colour. With dS 1000, dN 3000 and a sky
            // weight three times the other, the weighted term is 9000 / 10000 = 0.9 and the plain
            // one 0.75; q at 0.5 gives 0.825. Where sky leads the evidence, q is 0 and colour
            // alone decides.
            const double s = q * (a[3] * dN) / local + (1 - q) * dN / global;
            // Triples the contrast around the middle, so a third or less ends at 0 and two thirds
            // or more at 255. A product of 0.625 gives 0.875, stored as 223.
            const double value = std::trunc(((gate * s - 0.5) * 3 + 0.5) * 255);
            out[x] = uint8_t(std::clamp(value, 0.0, 255.0));
        }
    }
    return kKXNoError;
}

int SkyRefinement::run(__KXImage* mask)
{
    // Comes first because it sets the size and the bytes that the next two steps index by.
    probabilities();
    std::vector<uint16_t> rgb;
    KX_TRY(readGuide(rgb));
    if (cancelled(mProgress))
        return kKXErrCancelled;
    colourModels(rgb);
    if (cancelled(mProgress))
        return kKXErrCancelled;
    KX_TRY(fullResolution(mask));
    // Overlaid on itself, which steepens it.
    const _KXRect bounds = mask->bounds();
    for (int y = 0; y < bounds.height; ++y) {
        uint8_t* row = mask->pixel<uint8_t>(bounds.x, bounds.y + y);
        for (int x = 0; x < bounds.width; ++x) {
            const float m = row[x] / 255.0f;
            // Both halves meet at 0.5, and 0 and 1 stay put. A byte of 64 falls to 32, and 191
            // rises to 223.
            const float overlay = m < 0.5f ? 2 * m * m : 1 - 2 * (1 - m) * (1 - m);
            row[x] = uint8_t(std::lround(std::clamp(overlay, 0.0f, 1.0f) * 255));
        }
    }
    return kKXNoError;
}

int SkyRefinement::makeReflectionMask(KXImagePtr& reflection) const
{
    const _KXRect bounds = mEvidence->bounds();
    KXImagePtr made;
    KX_TRY(KXImageCreateWithParams2(bounds, 8, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory, made.out()));
    for (int y = 0; y < bounds.height; ++y) {
        const float* row = mEvidence->pixel<float>(bounds.x, bounds.y + y);
        uint8_t* out = made->pixel<uint8_t>(bounds.x, bounds.y + y);
        for (int x = 0; x < bounds.width; ++x) {
            const float* e = row + 4 * x;
            // The panoptic scores need water to beat the strongest other class. The sky model's
            // formula leaves sky out, so water that also scores as sky is not reduced; trees enter
            // with their weight of 4. Water 0.75, other 0.125 and raw trees 0.0625 give 0.375,
            // stored as 96.
            const float v = mMethod == kKXSkyMaskMethodPanoptic
                              ? e[kWater] - std::max({0.0f, e[kOther], e[kSky], e[kTrees]})
                              : e[kWater] - e[kOther] - e[kTrees];
            out[x] = uint8_t(std::trunc(clamp01(v) * 255 + 0.5f));
        }
    }
    // Blurred by a hundredth of the diagonal.
    const float radius
        = 0.01f * std::sqrt(float(bounds.width) * float(bounds.width) + float(bounds.height) * float(bounds.height));
    // At 625 × 468 the diagonal is about 781 and the radius about 7.8. The copy supplies a
    // destination of the same format, separate from the source.
    KXImagePtr blurred;
    KX_TRY(KXImageCreateCopy(made.get(), blurred.out()));
    KX_TRY(KXEffectsGaussianBlur(made.get(), blurred.get(), &bounds, radius));
    reflection = std::move(blurred);
    return kKXNoError;
}

int runJob(CFStringRef model, IKXCoreMLFeatureProvider* provider, int priority, __KXProgress* progress)
{
    KXCoreMLInferenceJob job;
    job.setModelID(model);
    job.setProvider(provider);
    // Widened with its sign first, so a negative priority becomes a very large unsigned number: -1
    // turns into the highest 64-bit value.
    job.setPriority(uint64_t(int64_t(priority)));
    job.setProgress(progress);
    // Before the inference worker has been started the job would wait for ever; any other job call answers its own
    // status.
    if (!KXCoreMLInferenceService::sharedInstance().answersJobs())
        return KX_LOGGED(kKXErrNotImplemented);
    KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
    return kKXNoError;
}

// The two methods run in opposite order. The panoptic evidence decides the size of the guide, so
// its model runs first; the sky model's input is made from the guide, so there the guide comes
// first.
int segment(__KXImage* image, SkyMaskMethod method, KXImagePtr& maskOut, KXImagePtr& reflectionOut, int priority,
            __KXProgress* progress)
{
    if (cancelled(progress))
        return kKXErrCancelled;
    KXImagePtr copy;
    KX_TRY(KXImageCreateCopyRemoveTransparency(image, copy.out()));
    const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    KXImagePtr evidence;
    KXImagePtr guide;
    if (method == kKXSkyMaskMethodPanoptic) {
        const auto segmenter = KXMakeShared<KXPanopticSegmenterSky>();
        segmenter->setInputImage(image);
        segmenter->setColorProfile(working.get());
        KX_TRY(runJob(KXPanopticSegmenter::kKXPanopticSegmenterModelID, segmenter.get(), priority, progress));
        // A job can report success without having left an image, and the pointer is used right
        // after this.
        KX_REQUIRE(segmenter->skyEvidence(), kKXErrMemory);
        // Retained because the provider that owns it is released at the end of this branch.
        evidence = KXImagePtr::retain(segmenter->skyEvidence());
        KX_TRY(KXImageCreateWithParams2(evidence->bounds(), copy->depth(), 3, kKXColorSpaceTypeRGB, 0,
                                        kKXImageDataSourceMemory, guide.out()));
    } else {
        KX_TRY(KXImageCreateWithParams2({0, 0, KXCoreMLModelSegmentSky::kWidth, KXCoreMLModelSegmentSky::kHeight},
                                        copy->depth(), 3, kKXColorSpaceTypeRGB, 0, kKXImageDataSourceMemory,
                                        guide.out()));
    }
    // The whole photo is fitted to the guide's bounds without keeping its proportions. This is
    // harmless for the refinement, which scales the two axes separately.
    KX_TRY(KXImageBlit(copy.get(), copy->bounds(), guide.get(), guide->bounds()));
    if (method != kKXSkyMaskMethodPanoptic) {
        KXImagePtr input;
        // The conversion to sRGB happens in place, so it needs its own copy. The guide must keep
        // the photo's colour space, as its averages are compared with the photo's pixels.
        KX_TRY(KXImageCreateCopy(guide.get(), input.out()));
        const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
        KX_TRY(KXColorProfileConvertProfile(working.get(), srgb.get(), input.get(), input.get(), input->bounds(),
                                            kKXRenderingIntentPerceptual));
        const auto provider = KXMakeShared<KXCoreMLModelSegmentSky>();
        provider->setInputImage(input.get());
        KX_TRY(runJob(KXCoreMLModelSegmentSky::kModelID, provider.get(), priority, progress));
        KX_REQUIRE(provider->outputImage(), kKXErrMemory);
        // The refinement reads four channels.
        KX_REQUIRE(provider->outputImage()->planes() == 4, kKXErrBadData);
        evidence = KXImagePtr::retain(provider->outputImage());
    }
    if (cancelled(progress))
        return kKXErrCancelled;
    KXImagePtr mask;
    KX_TRY(KXImageCreateWithParams2(image->bounds(), 8, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory,
                                    mask.out()));
    // Borrows all three images, which the local pointers here keep alive until both masks are
    // made.
    SkyRefinement refinement(evidence.get(), guide.get(), copy.get(), method, progress);
    KX_TRY(refinement.run(mask.get()));
    KX_TRY(refinement.makeReflectionMask(reflectionOut));
    maskOut = std::move(mask);
    return kKXNoError;
}

} // namespace

int KXCoreMLSegmentSkyMask(__KXImage* image, SkyMaskMethod method, __KXImage*& mask, __KXImage*& reflectionMask,
                           int priority, __KXProgress* progress)
{
    // Cleared before the first check, so the caller finds null in both after any failure.
    mask = nullptr;
    reflectionMask = nullptr;
    // The guide and the copy are read as 16-bit RGB: a photo of smaller samples or fewer planes would be read past
    // its rows.
    KX_REQUIRE(image->depth() == 16 && image->planes() >= 3, kKXErrBadFormat);
    const _KXRect saved = image->bounds();
    image->setOrigin({0, 0});
    KXImagePtr made;
    KXImagePtr reflection;
    int status = kKXNoError;
    // Nothing thrown may leave here before the origin is put back, so exceptions become a status
    // first.
    try {
        status = segment(image, method, made, reflection, priority, progress);
    } catch (int code) {
        status = code;
    } catch (...) {
        status = kKXErrGeneric;
    }
    image->setOrigin({saved.x, saved.y});
    if (status != kKXNoError)
        return KX_LOGGED(status);
    made->setOrigin({saved.x, saved.y});
    const _KXRect small = reflection->bounds();
    // The origin is scaled with the size, in whole numbers: an origin of 4000 in a photo 8000 wide
    // becomes 4000 * 625 / 8000 = 312 at a width of 625.
    reflection->setOrigin({saved.x * small.width / saved.width, saved.y * small.height / saved.height});
    mask = made.detach();
    reflectionMask = reflection.detach();
    return kKXNoError;
}

// Blurs a copy, then finds the lowest row with at least one value above the middle. The mask
// itself is left unchanged.
int FindHorizon(__KXImage* mask, float& horizon)
{
    const int depth = mask->depth();
    KX_REQUIRE(depth == 8 || depth == 16, kKXErrBadFormat);
    // The middle of the mask's range: 128 of 8 bits, and its 16-bit twin 128 * 257.
    constexpr double kMiddle8 = 128;
    constexpr double kMiddle16 = 128 * 257;
    const double threshold = depth == 8 ? kMiddle8 : kMiddle16;
    const _KXRect bounds = mask->bounds();
    KXImagePtr blurred;
    KX_TRY(KXImageCreateCopy(mask, blurred.out()));
    // A hundredth of the shorter side, rounded down. Below 100 pixels it is 0, a window of a
    // single pixel.
    const int radius = std::min(bounds.width, bounds.height) / 100;
    // The blur only suppresses stray specks, so if it fails the search goes on with a fresh
    // unblurred copy.
    if (KXEffectsBoxBlurInt(mask, blurred.get(), &bounds, nullptr, -radius, radius, -radius, radius) != kKXNoError)
        KX_TRY(KXImageCreateCopy(mask, blurred.out()));
    int lowest = 0;
    for (int y = 0; y < bounds.height; ++y) {
        bool sky = false;
        for (int x = 0; x < bounds.width && !sky; ++x)
            sky = (depth == 8 ? double(blurred->pixel<uint8_t>(bounds.x + x, bounds.y + y)[0])
                              : double(blurred->pixel<uint16_t>(bounds.x + x, bounds.y + y)[0]))
                > threshold;
        if (sky)
            lowest = y;
    }
    // With 100 rows and the last sky in row 59 this is 0.41. A mask without sky leaves the row at
    // 0 and gives 1, the same as sky in the top row alone.
    horizon = 1.0f - float(lowest) / float(bounds.height);
    return kKXNoError;
}

// The sky model.

int KXCoreMLModelSegmentSky::shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLShape& shape)
{
    shape = KXCoreMLShape {0, 3, kHeight, kWidth};
    return kKXNoError;
}

int KXCoreMLModelSegmentSky::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t,
                                               KXCoreMLTensor& tensor)
{
    // Three channels of 468 x 625 floats are written: a tensor of smaller elements or of another size would be written
    // past its end.
    KX_REQUIRE(tensor.dtype() == kKXCoreMLTensorFloat32 && tensor.shape().size() == 4 && tensor.shape()[1] == 3
                   && tensor.shape()[2] == kHeight && tensor.shape()[3] == kWidth,
               kKXErrSizeMismatch);
    return caught([&]() -> int {
        float* elements = tensor.data<float>();
        // Elements are placed by the tensor's own strides, so padding between its rows or channels
        // is respected. The image is stepped by its plane count, and planes past the third are
        // skipped.
        const KXCoreMLStrides strides = tensor.strides();
        const _KXRect bounds = mInputImage->bounds();
        const int planes = mInputImage->planes();
        for (int y = 0; y < kHeight; ++y) {
            const uint16_t* row = mInputImage->pixel<uint16_t>(bounds.x, bounds.y + y);
            for (int x = 0; x < kWidth; ++x)
                for (size_t c = 0; c < 3; ++c)
                    elements[int64_t(c) * strides[1] + y * strides[2] + x * strides[3]]
                        = (float(row[x * planes + int(c)]) / 65535.0f - kSkyModelMean[c]) / kSkyModelStd[c];
        }
        return kKXNoError;
    });
}

int KXCoreMLModelSegmentSky::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t,
                                                  const KXCoreMLTensor& tensor)
{
    // The scores are read as floats: smaller elements would be read past their end.
    KX_REQUIRE(tensor.dtype() == kKXCoreMLTensorFloat32, kKXErrGeneric);
    return caught([&]() -> int {
        const KXCoreMLStrides strides = tensor.strides();
        const int64_t channels = tensor.shape().channels();
        // The size is taken from the strides, so the plain index below fits the memory layout. A
        // row stride of 625 and a channel stride of 292500 give 625 × 468.
        const int64_t width = strides.rowStride();
        const int64_t height = strides.channelStride() / width;
        KXImagePtr made;
        KX_TRY(KXImageCreateWithParams2({0, 0, int(width), int(height)}, 32, int(channels),
                                        kKXColorSpaceTypeMultichannel, 0, kKXImageDataSourceMemory, made.out()));
        const float* values = tensor.data<float>();
        // Turns one plane after another into pixels with their channels side by side, the layout
        // in which the refinement reads them.
        for (int64_t y = 0; y < height; ++y) {
            float* row = made->pixel<float>(0, int(y));
            for (int64_t x = 0; x < width; ++x)
                for (int64_t c = 0; c < channels; ++c)
                    row[x * channels + c] = values[c * strides.channelStride() + y * width + x];
        }
        mOutputImage = std::move(made);
        return kKXNoError;
    });
}

// The panoptic model, for the sky.

int KXPanopticSegmenterSky::willEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel*, __KXProgress* progress)
{
    // Prepares the input and the segment map, then an evidence image with the map's bounds. The
    // evidence must exist before outputBatchTensors() runs, which writes straight into it.
    KXImagePtr prepared;
    KX_TRY(createInputImage(inputImage(), colorProfile(), progress, prepared.outRef()));
    KXImagePtr segments;
    KX_TRY(createSegmentImage(prepared.get(), progress, segments.outRef()));
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(segments.get(), &params));
    // Only the format differs from the segment map. The four planes carry scores, not inks.
    params.depth = 32;
    params.planes = 4;
    params.colorSpace = kKXColorSpaceTypeCMYK;
    params.transparency = 0;
    KXImagePtr evidence;
    KX_TRY(KXImageCreateWithParams3(params, evidence.out()));
    setInputImage(prepared.get());
    setSegmentImage(segments.get());
    mSkyEvidence = std::move(evidence);
    return kKXNoError;
}

int KXPanopticSegmenterSky::outputBatchTensors(const KXCoreMLEvaluateParams&, const KXCoreMLFeatureValue* values,
                                               uint64_t, int64_t)
{
    const KXCoreMLTensor& semantic = values[0].tensor();
    const KXCoreMLShape shape = semantic.shape();
    // The scores are read as floats: smaller elements would be read past their end.
    KX_REQUIRE(semantic.dtype() == kKXCoreMLTensorFloat32, kKXErrBadData);
    const KXCoreMLStrides strides = semantic.strides();
    const float* scores = semantic.data<float>();
    const _KXRect bounds = mSkyEvidence->bounds();
    // The tensor and the evidence may differ in size, so only the area they share is visited.
    const int64_t rows = std::min<int64_t>(shape.rows(), bounds.height);
    const int64_t columns = std::min<int64_t>(shape.cols(), bounds.width);
    for (int64_t y = 0; y < rows; ++y) {
        float* row = mSkyEvidence->pixel<float>(bounds.x, bounds.y + int(y));
        for (int64_t x = 0; x < columns; ++x) {
            float* e = row + 4 * x;
            for (int64_t k = 0; k < shape.channels(); ++k) {
                const float s = scores[k * strides.channelStride() + y * strides.rowStride() + x * strides.colStride()];
                const int channel = k == 20 || k == 24 || k == 34 ? kWater : k == 37 ? kTrees : k == 40 ? kSky : kOther;
                // Several classes share a channel. Taking the largest score rather than the sum
                // keeps the many classes under kOther from outweighing sky by their number.
                e[channel] = std::max(e[channel], s);
            }
            // Sky is lowered by a fifth of its strongest rival, and by 1.5 times any lead that
            // rival has. Sky 0.5 against 0.25 becomes 0.45, against 0.6 it becomes 0.23, and
            // against 0.75 it drops to 0. Trees are left out, so sky seen through branches is not
            // reduced.
            const float most = std::max(e[kOther], e[kWater]);
            const float over = std::max(0.0f, most - e[kSky]);
            e[kSky] = std::max(0.0f, e[kSky] - 0.2f * most - 1.5f * over);
        }
    }
    return kKXNoError;
}
