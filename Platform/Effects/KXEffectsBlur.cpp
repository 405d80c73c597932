/*
 * Blurs pictures on the CPU: a separable Gaussian pass, edge-keeping surface blurs, box means, a
 * full two-dimensional Gaussian, and motion and zoom blurs. An entry point checks its images,
 * turns its parameters into a reach and weights, and hands a per-pixel, per-row or per-tile
 * function to helpers that run it over the rectangle. Blurs in two passes need one call per
 * direction, the second reading what the first wrote. The Gaussian, surface, motion and zoom blurs
 * take alpha from the centre pixel and blur colour alone, while the box blurs average alpha too.
 * Scratch buffers belong to one band or tile, so that threads share nothing but constant weights
 * and the source.
 */
#include "Platform/Effects/KXEffectsBlur.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Effects/KXEffectsDriver.h"

#include <glm/geometric.hpp>
#include <numbers>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

// Rounds 2.5 sigma to the nearest whole pixel, halves upwards: sigma 1 gives 2.5 and so 3, sigma 2
// gives 5. A negative sigma counts as 0, which leaves just the centre pixel.
int KXEffectsGaussianReach(float sigma)
{
    return int(double(std::max(sigma, 0.0f) * 2.5f) + 0.5);
}

// Entry d is the unnormalised weight at distance d on either side. Distances go in pairs (1 and 2,
// 3 and 4) that share the Gaussian's value at their midpoint, as if one sample were taken half way
// between the two pixels. Sigma 2 with reach 5 gives 1, 0.755, 0.755, 0.216, 0.216, 0: an odd
// reach leaves its last distance without a partner and at weight 0. Callers must divide by the sum
// over both sides.
std::vector<float> KXEffectsGaussianWeights(float sigma, int reach)
{
    std::vector<float> weights(size_t(std::max(reach, 0)) + 1, 0.0f);
    weights[0] = 1;
    // Written as a negation so that NaN also ends here. The centre keeps weight 1 and the others
    // 0, so the blur passes the pixel through, and the division by sigma squared below is never
    // reached with 0.
    if (!(sigma > 0))
        return weights;
    const auto exponent = float(-0.5 / double(sigma * sigma));
    for (int i = 2; i <= reach; i += 2) {
        const float x = float(i) - 0.5f;
        const float w = std::exp(exponent * x * x);
        weights[size_t(i) - 1] = w;
        weights[size_t(i)] = w;
    }
    return weights;
}

namespace {

/// Marks a loop over a row that is also built for wide vector units. It is named uniquely: clang may fail to emit a
/// cloned function that has a twin of the same name.
#if defined(__x86_64__) && !defined(KX_FUZZ)
#define KX_BLUR_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define KX_BLUR_ROW_LOOP
#endif

/// Sets each of `count` sums to the weighed sum of the floats `step` apart around it, from `centre - reach * step` to
/// `centre + reach * step`, in that order, which is the order of the kernel's loop, so the result is the same to the
/// bit. It goes in short runs whose sums stay in registers while all the offsets are added.
KX_BLUR_ROW_LOOP void gaussianSum(float* __restrict sums, const float* __restrict centre, ptrdiff_t step, int reach,
                                  const float* __restrict weights, size_t count)
{
#pragma clang fp contract(off)
    // Contraction is switched off above because a fused multiply-add rounds once instead of twice,
    // which would change the last bits of the sums.
    constexpr size_t kRun = 32;
    size_t start = 0;
    for (; start + kRun <= count; start += kRun) {
        float run[kRun] = {};
        for (int d = -reach; d <= reach; ++d) {
            const float weight = weights[d < 0 ? -d : d];
            // The caller must have `reach * step` readable floats before `centre` and as many
            // after its last sum. The step chooses the direction: the floats of one pixel for a
            // pass across, those of a whole row for a pass down.
            const float* from = centre + d * step + start;
            for (size_t i = 0; i < kRun; ++i)
                run[i] += weight * from[i];
        }
        for (size_t i = 0; i < kRun; ++i)
            sums[start + i] = run[i];
    }
    // The remainder that fills no whole run: of 100 sums, three runs cover 96 and this loop the
    // last 4. It adds the offsets in the same order as the runs, so a sum does not depend on which
    // loop made it.
    for (size_t i = start; i < count; ++i) {
        float sum = 0;
        for (int d = -reach; d <= reach; ++d)
            sum += weights[d < 0 ? -d : d] * centre[d * step + ptrdiff_t(i)];
        sums[i] = sum;
    }
}

/// Scales the sums of RGBA pixels by `normal` and gives each the alpha of its centre.
KX_BLUR_ROW_LOOP void gaussianFinish(float* __restrict pixels, const float* __restrict centres, size_t count,
                                     float normal)
{
    // The sums hold a blurred alpha as well, because all four floats went through gaussianSum
    // alike; it is thrown away here for the centre's own.
    for (size_t i = 0; i < count; ++i) {
        pixels[4 * i + 0] *= normal;
        pixels[4 * i + 1] *= normal;
        pixels[4 * i + 2] *= normal;
        pixels[4 * i + 3] = centres[4 * i + 3];
    }
}

/// The weighed luma of each pixel, as the grey pass blurs it.
void lumaOf(const KXPixel* pixels, float* luma, size_t count)
{
    // The three weights add up to 1, so a pixel that is already grey keeps its value.
    const glm::vec3 weights(0.299f, 0.587f, 0.114f);
    for (size_t i = 0; i < count; ++i)
        luma[i] = glm::dot(weights, glm::vec3(pixels[i]));
}

/// The rows of a tile of the pass down, and the narrowest strip of columns that a tile covers.
constexpr int kTileRows = 256;
// Caps the number of strips at the width divided by 32, with at least one strip, so a narrow
// rectangle is not cut into slivers.
constexpr int kNarrowestStrip = 32;

/// Runs `tile` (left, right, top, bottom) over the tiles of a pass down `rect` on the pool: strips of columns, each cut
/// into runs of at most kTileRows rows, as many strips as keep every thread busy.
template <typename Tile>
int forEachTileDown(_KXRect rect, const Tile& tile)
{
    // `rect` must not be empty: a height of 0 would make `chunks` 0 and divide by it on the next
    // line, which is why the callers return early. A height of 1000 gives 4 chunks; with 8 threads
    // `wanted` is (16 + 3) / 4 = 4 strips, hence 16 tasks, about two for a thread.
    const int chunks = (rect.height + kTileRows - 1) / kTileRows;
    const int wanted = (2 * KXParallelGetThreadCount() + chunks - 1) / chunks;
    const int strips = std::clamp(wanted, 1, std::max(1, rect.width / kNarrowestStrip));
    return KXParallelFor(strips * chunks, nullptr, [&](int task) -> int {
        const int strip = task % strips;
        const int chunk = task / strips;
        // A strip's right edge is computed by the same formula as the next one's left edge, so
        // strips meet without gap or overlap: a width of 100 in 3 strips is cut at 33 and 66. The
        // product is taken in 64 bits so that a wide rectangle cannot overflow it.
        const int left = rect.x + int(int64_t(rect.width) * strip / strips);
        const int right = rect.x + int(int64_t(rect.width) * (strip + 1) / strips);
        const int top = rect.y + chunk * kTileRows;
        return tile(left, right, top, std::min(rect.bottom(), top + kTileRows));
    });
}

/// The pass down a rectangle. Each task reads a tile of a strip of columns and of at most kTileRows rows, with the
/// reach above and below, so that the rows read beyond those written stay few however many threads share the work.
int gaussianDown(const KXEffectsInput& input, __KXImage* destination, _KXRect rect, int reach,
                 const std::vector<float>& weights, float normal, bool gray)
{
    // Clipping comes first because the tile count below is derived from this rectangle, and an
    // empty one has no tiles to divide the work into.
    rect = KXRectIntersect(rect, destination->bounds());
    if (KXRectEmpty(rect))
        return kKXNoError;
    return forEachTileDown(rect, [&](int left, int right, int top, int bottom) -> int {
        const size_t width = size_t(right - left);
        const _KXRect needed {left, top - reach, right - left, bottom - top + 2 * reach};
        const KXEffectsTile tile(input, needed);
        std::vector<float> luma;
        if (gray) {
            // The luma covers the extra rows above and below as well, since gaussianSum reads up
            // to `reach` rows away from the row being written.
            luma.resize(width * size_t(needed.height));
            lumaOf(&tile.at(needed.x, needed.y), luma.data(), luma.size());
        }
        std::vector<KXPixel> pixels(width);
        std::vector<float> sums(gray ? width : 0);
        for (int y = top; y < bottom; ++y) {
            // The index of the row's first pixel within the tile. It relies on the tile's rows
            // lying one after another, exactly `width` pixels each, which also makes 4 * width
            // floats the step from a pixel to the one below it.
            const size_t centre = size_t(y - needed.y) * width;
            const KXPixel* centres = &tile.at(left, y);
            if (!gray) {
                // Sums are written straight into the pixel row, which relies on a KXPixel being
                // four adjacent floats with alpha last.
                float* out = reinterpret_cast<float*>(pixels.data());
                gaussianSum(out, reinterpret_cast<const float*>(&tile.at(needed.x, needed.y) + centre),
                            4 * ptrdiff_t(width), reach, weights.data(), 4 * width);
                gaussianFinish(out, reinterpret_cast<const float*>(centres), width, normal);
            } else {
                gaussianSum(sums.data(), luma.data() + centre, ptrdiff_t(width), reach, weights.data(), width);
                for (size_t i = 0; i < width; ++i)
                    pixels[i] = KXPixel(glm::vec3(sums[i]) * normal, centres[i].a);
            }
            KXImageWriteRGBARow(destination, y, left, int(width), reinterpret_cast<const _KXVec4F*>(pixels.data()));
        }
        return kKXNoError;
    });
}

/// Multiplies each sum by `normal`.
KX_BLUR_ROW_LOOP void gaussianScale(float* __restrict sums, size_t count, float normal)
{
    for (size_t i = 0; i < count; ++i)
        sums[i] *= normal;
}

/// The rows of a picture without alpha in its own colour planes as floats. Its blur sums a quarter fewer floats than
/// RGBA would, to the same colours, since alpha is the source's anyway.
class ColourRows {
public:
    // Keeps a borrowed pointer, so the source must outlive this object. The border's fourth
    // component is dropped, since the rows carry no alpha.
    ColourRows(const __KXImage* source, bool clampToBorder, _KXVec4F border)
        : mSource(source)
        , mPlanes(size_t(source->planes()))
        , mToBorder(clampToBorder)
        , mBorder {border.x, border.y, border.z}
    {
    }

    /// Whether the pass can blur these images by their colour planes alone.
    static bool fit(const __KXImage* source, const __KXImage* destination, bool gray)
    {
        // Grey blurs are excluded because they mix the three colours into one value before
        // summing. The destination must have the same number of planes, because rows are written
        // back in the layout they were read in.
        const int planes = source->planes();
        return !gray && (planes == 1 || planes == 3) && destination->planes() == planes && !source->hasAlpha()
            && !destination->hasAlpha();
    }

    size_t planes() const { return mPlanes; }

    /// Reads `count` pixels of row `y` from `x` on: beyond the source, its edge repeated or the border.
    void read(int x, int y, int count, float* floats) const
    {
        if (!mToBorder)
            return KXImageReadFloatRow(mSource, y, x, count, floats);
        const _KXRect bounds = mSource->bounds();
        const _KXRect inside = KXRectIntersect({x, y, count, 1}, bounds);
        // Border pixels are filled first, then the part inside the source is read into its place.
        // With a source that starts at column 0 and a read of 5 pixels from -2, pixels 0 and 1
        // take the border and the other 3 are read from column 0 on. A row wholly above or below
        // the source has an empty intersection and becomes all border.
        for (int i = 0; i < count; ++i) {
            if (KXRectEmpty(inside) || x + i < inside.x || x + i >= inside.right())
                std::copy_n(mBorder.begin(), mPlanes, floats + size_t(i) * mPlanes);
        }
        if (!KXRectEmpty(inside))
            KXImageReadFloatRow(mSource, y, inside.x, inside.width, floats + size_t(inside.x - x) * mPlanes);
    }

private:
    const __KXImage* mSource;
    size_t mPlanes;
    bool mToBorder;
    // One value per colour plane; a picture of one plane uses the first alone.
    std::array<float, 3> mBorder;
};

/// The pass across by colour planes: each row is read once with its reach on both sides.
int colourAcross(const ColourRows& rows, __KXImage* destination, _KXRect rect, int reach,
                 const std::vector<float>& weights, float normal)
{
    rect = KXRectIntersect(rect, destination->bounds());
    if (KXRectEmpty(rect))
        return kKXNoError;
    // The band height is worked out from this at the end of the call: a width of 100 gives 163
    // rows, and widths over 1024 fall back to the minimum of 16. The division relies on the empty
    // rectangle having returned already.
    constexpr int kPixelsPerBand = 16 * 1024;
    const size_t planes = rows.planes();
    return KXParallelRows(
        rect.y, rect.bottom(), nullptr,
        [&](int top, int bottom) {
            // Allocated once for a band and reused by its rows. The line holds `reach` pixels
            // before and after the rectangle's width, exactly the span that gaussianSum reads.
            std::vector<float> line((size_t(rect.width) + 2 * size_t(reach)) * planes);
            std::vector<float> sums(size_t(rect.width) * planes);
            for (int y = top; y < bottom; ++y) {
                rows.read(rect.x - reach, y, rect.width + 2 * reach, line.data());
                // Starts `reach` pixels into the line, so that the farthest offset to the left
                // lands on its first float. A step of `planes` floats keeps each colour summing
                // with itself.
                gaussianSum(sums.data(), line.data() + size_t(reach) * planes, ptrdiff_t(planes), reach, weights.data(),
                            sums.size());
                gaussianScale(sums.data(), sums.size(), normal);
                KXImageWriteFloatRow(destination, y, rect.x, rect.width, sums.data());
            }
        },
        std::max(16, kPixelsPerBand / rect.width));
}

/// The pass down by colour planes, in the tiles of gaussianDown.
int colourDown(const ColourRows& rows, __KXImage* destination, _KXRect rect, int reach,
               const std::vector<float>& weights, float normal)
{
    rect = KXRectIntersect(rect, destination->bounds());
    if (KXRectEmpty(rect))
        return kKXNoError;
    const size_t planes = rows.planes();
    return forEachTileDown(rect, [&](int left, int right, int top, int bottom) -> int {
        const size_t across = size_t(right - left) * planes;
        const int first = top - reach;
        // Holds the rows from `top - reach` up to, but not including, `bottom + reach`, packed
        // without gaps, so one row down is a step of `across` floats.
        std::vector<float> tile(across * size_t(bottom - top + 2 * reach));
        for (int y = first; y < bottom + reach; ++y)
            rows.read(left, y, right - left, tile.data() + size_t(y - first) * across);
        std::vector<float> sums(across);
        for (int y = top; y < bottom; ++y) {
            gaussianSum(sums.data(), tile.data() + size_t(y - first) * across, ptrdiff_t(across), reach, weights.data(),
                        across);
            gaussianScale(sums.data(), across, normal);
            KXImageWriteFloatRow(destination, y, left, right - left, sums.data());
        }
        return kKXNoError;
    });
}

} // namespace

// Blurs along one axis; a full Gaussian takes one call across and one down. Pictures without alpha
// whose planes match go by their colour planes, and the rest go as RGBA, or as luma when `gray` is
// set. `rect` is dereferenced on all these paths and must not be null.
int KXEffectsGaussianBlurPass(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float sigma,
                              bool vertical, bool gray, bool clampToBorder, _KXVec4F border)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const int reach = KXEffectsGaussianReach(sigma);
    const std::vector<float> weights = KXEffectsGaussianWeights(sigma, reach);
    // Distances other than 0 count twice because both sides share one entry. For sigma 2 the total
    // is about 4.884, so `normal` is about 0.205 and a flat area keeps its level.
    float total = 0;
    for (size_t d = 0; d < weights.size(); ++d)
        total += d ? 2 * weights[d] : weights[d];
    const float normal = 1 / total;
    if (ColourRows::fit(source, destination, gray)) {
        const ColourRows rows(source, clampToBorder, border);
        return vertical ? colourDown(rows, destination, *rect, reach, weights, normal)
                        : colourAcross(rows, destination, *rect, reach, weights, normal);
    }
    const KXEffectsInput input = clampToBorder ? KXEffectsInput(source, border) : KXEffectsInput::clampedToEdge(source);
    if (vertical)
        return gaussianDown(input, destination, *rect, reach, weights, normal, gray);
    // Each band reads its rows and their reach once as floats; a row is then summed offset by offset over all of its
    // floats at once, which vectorises, where a pixel by pixel sum would not.
    return KXEffectsRunBands(destination, *rect, nullptr, [&](_KXRect band) -> KXEffectsRowFunction {
        // Grows the band by `reach` to the left and right alone, since a pass across needs no
        // other rows.
        const _KXRect needed = KXRectInset(band, -reach, 0);
        // Shared ownership keeps the tile, the luma and the sums alive inside the returned row
        // function, which runs after this setup has returned.
        auto tile = std::make_shared<KXEffectsTile>(input, needed);
        auto luma = std::make_shared<std::vector<float>>();
        if (gray) {
            luma->resize(size_t(needed.width) * size_t(std::max(needed.height, 0)));
            lumaOf(&tile->at(needed.x, needed.y), luma->data(), luma->size());
        }
        // One scratch row for the whole band, so the row function must not run for two rows of the
        // same band at once.
        auto sums = std::make_shared<std::vector<float>>(gray ? size_t(band.width) : 0);
        return [=, &weights](std::span<KXPixel> pixels, int x, int y) {
            const size_t width = pixels.size();
            // The index of the first output pixel within the widened band; the first `reach`
            // pixels of a band row lie to the left of the output.
            const size_t centre = size_t(y - needed.y) * size_t(needed.width) + size_t(x - needed.x);
            float* out = reinterpret_cast<float*>(pixels.data());
            const KXPixel* first = &tile->at(needed.x, needed.y);
            if (!gray) {
                gaussianSum(out, reinterpret_cast<const float*>(first + centre), 4, reach, weights.data(), 4 * width);
                gaussianFinish(out, reinterpret_cast<const float*>(&tile->at(x, y)), width, normal);
                return;
            }
            float* sum = sums->data();
            gaussianSum(sum, luma->data() + centre, 1, reach, weights.data(), width);
            const KXPixel* centres = &tile->at(x, y);
            for (size_t i = 0; i < width; ++i)
                pixels[i] = KXPixel(glm::vec3(sum[i]) * normal, centres[i].a);
        };
    });
}

int KXEffectsSurfaceBlur(const __KXImage* source, __KXImage* destination, const _KXRect* rect, int radius,
                         float threshold, float amount, const glm::vec3* lumaWeights)
{
    // In place, the blur reads a copy, so that no pixel is read after it was written.
    KXImagePtr copy;
    if (source && source == destination) {
        KX_TRY(KXImageCreateCopy(source, copy.out()));
        // `copy` owns the picture until this function returns, and so must stay declared outside
        // the block.
        source = copy.get();
    }
    return KXEffectsSurfaceBlurWithOffsetAndScale(source, destination, rect, radius, threshold, amount, {0, 0}, 1,
                                                  lumaWeights);
}

// Averages the means of 2 x 2 blocks around a pixel, each weighed by how near its colour is to the
// centre's, so that strong edges contribute little or nothing. `offset` is added to a destination
// position to find its source pixel. No copy is made here for working in place;
// KXEffectsSurfaceBlur does that before calling.
int KXEffectsSurfaceBlurWithOffsetAndScale(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                           int radius, float threshold, float amount, _KXPoint offset, float scale,
                                           const glm::vec3* lumaWeights)
{
    // The threshold is a divisor below; the comparison turns away NaN as well as 0 and negative
    // values.
    KX_REQUIRE(source && destination && threshold > 0, kKXErrBadParam);
    // The threshold is of the values that the GPU reads, `scale` times those of the CPU pixels; at 1 the product is
    // exact, so a blur at scale 1 is unchanged.
    const float k = 0.4f / threshold * scale;
    // With luma weights the pixel is replaced by its luma in all three channels, so the result is
    // grey even where `amount` is 0.
    const bool gray = lumaWeights != nullptr;
    const glm::vec3 weights = gray ? *lumaWeights : glm::vec3(0);
    const auto value = [&](const KXPixel& pixel) {
        return gray ? glm::vec3(glm::dot(weights, glm::vec3(pixel))) : glm::vec3(pixel);
    };
    const int reach = radius + 1;
    return KXEffectsMapNeighbourhoods(
        destination, *rect, nullptr,
        [&](const KXEffectsTile& tile, int x, int y) {
            x += offset.x;
            y += offset.y;
            const KXPixel& centre = tile.at(x, y);
            const glm::vec3 u = value(centre);
            glm::vec3 sum = u;
            // The centre enters with weight 1, so the division at the end never meets a total of
            // 0, even where all blocks are rejected.
            glm::vec3 total(1);
            // A sample half way between texels is the mean of a 2 x 2 block, the one that ends at (x + dx, y + dy).
            const auto block = [&](int dx, int dy) {
                const int x0 = x + dx - 1;
                const int y0 = y + dy - 1;
                return 0.25f
                     * (value(tile.at(x0, y0)) + value(tile.at(x0 + 1, y0)) + value(tile.at(x0, y0 + 1))
                        + value(tile.at(x0 + 1, y0 + 1)));
            };
            // Steps of 2 lay the blocks side by side. A radius of 5 takes i and j from {2, 4} and
            // so 16 blocks, which cover columns and rows 1 to 4 on both sides; the centre's own
            // row and column are left out. A radius below 2 takes no block at all and returns the
            // centre's value.
            for (int j = 2; j - 0.5f <= float(radius); j += 2) {
                for (int i = 2; i - 0.5f <= float(radius); i += 2) {
                    for (const glm::ivec2 corner :
                         {glm::ivec2(i, j), glm::ivec2(-i + 1, j), glm::ivec2(i, -j + 1), glm::ivec2(-i + 1, -j + 1)}) {
                        const glm::vec3 v = block(corner.x, corner.y);
                        // The weight falls in a straight line, separately in each channel, and
                        // reaches 0 at 2.5 thresholds. With threshold 0.1 and scale 1, k is 4: a
                        // difference of 0.1 weighs 0.6, and one of 0.25 or more weighs 0.
                        const glm::vec3 w = glm::max(1.0f - glm::abs(v - u) * k, 0.0f);
                        sum += v * w;
                        total += w;
                    }
                }
            }
            return KXPixel(glm::mix(u, sum / total, amount), centre.a);
        },
        KXEffectsInput::clampedToEdge(source), {reach + std::abs(offset.x), reach + std::abs(offset.y)});
}

namespace {

/// Both passes of the two-pass grey surface blur: the luma of `blurred` averaged along the pass with pairs of pixels,
/// each pair weighing by its difference from the luma of `image` at the centre, and mixed in by `amount`.
int surfaceBlurGrayPass(const __KXImage* image, const __KXImage* blurred, __KXImage* destination, _KXRect rect,
                        int radius, float threshold, float amount, bool vertical, glm::vec3 weights)
{
    // `image` supplies the reference luma and the alpha, `blurred` the values that are averaged.
    // In the first pass they are the same picture.
    KX_REQUIRE(image && blurred && destination && threshold > 0, kKXErrBadParam);
    const float k = 0.4f / threshold;
    const KXEffectsInput centres = KXEffectsInput::clampedToEdge(image);
    const int reach = radius + 1;
    // The neighbourhood extends along the pass alone, so a tile carries no margin in the other
    // direction.
    const _KXSize extent = vertical ? _KXSize {0, reach} : _KXSize {reach, 0};
    return KXEffectsMapNeighbourhoods(
        destination, rect, nullptr,
        [&](const KXEffectsTile& tile, int x, int y) {
            const KXPixel centre = centres.texel(x, y);
            const float u = glm::dot(weights, glm::vec3(centre));
            // The starting value comes from `blurred` with weight 1, while the differences are
            // measured from `u` of `image`. This keeps the second pass guided by the unblurred
            // edges.
            float sum = glm::dot(weights, glm::vec3(tile.at(x, y)));
            float total = 1;
            const auto at
                = [&](int d) { return glm::dot(weights, glm::vec3(vertical ? tile.at(x, y + d) : tile.at(x + d, y))); };
            // A sample half way between two pixels is their mean.
            for (int i = 2; i - 0.5f <= float(radius); i += 2) {
                // Offset i stands for the pixels i - 1 and i, and -i + 1 for their mirror images
                // -i and -i + 1.
                for (const int d : {i, -i + 1}) {
                    const float v = 0.5f * (at(d - 1) + at(d));
                    // Doubled because a pair stands for two pixels against the centre's one. On a
                    // flat area with radius 4 the four pairs bring the total to 1 + 4 * 2 = 9, the
                    // number of pixels covered.
                    const float w = 2 * std::max(1 - std::abs(v - u) * k, 0.0f);
                    sum += v * w;
                    total += w;
                }
            }
            return KXPixel(glm::vec3(glm::mix(u, sum / total, amount)), centre.a);
        },
        KXEffectsInput::clampedToEdge(blurred), extent);
}

/// The two passes take 8-bit, 16-bit and float samples in three or four planes.
bool isSurfaceBlurGrayFormat(const __KXImage* image)
{
    const int bytes = KXImageGetPlaneBytes(image);
    const int planes = KXImageGetNumPlanes(image);
    return (bytes == 1 || bytes == 2 || bytes == 4) && (planes == 3 || planes == 4);
}

} // namespace

// The pass across. Its `amount` is fixed at 1 so that the output is the pure average; mixing with
// the unblurred luma is left to the second pass, where it happens once. Its destination is what
// that pass takes as `firstPass`.
int KXEffectsSurfaceBlurGrayFirstPass(const __KXImage* source, __KXImage* destination, const _KXRect* rect, int radius,
                                      float threshold, glm::vec3 lumaWeights)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    KX_REQUIRE(isSurfaceBlurGrayFormat(source), kKXErrBadFormat);
    return surfaceBlurGrayPass(source, source, destination, *rect, radius, threshold, 1, false, lumaWeights);
}

// The pass down, which averages `firstPass` but compares with `image`, the same picture that the
// first pass read. `amount` 0 gives the plain luma of `image`, 1 the full blur.
int KXEffectsSurfaceBlurGraySecondPass(const __KXImage* image, const __KXImage* firstPass, __KXImage* destination,
                                       const _KXRect* rect, int radius, float tolerance, float amount,
                                       glm::vec3 lumaWeights)
{
    KX_REQUIRE(image && firstPass && destination, kKXErrBadParam);
    KX_REQUIRE(isSurfaceBlurGrayFormat(image), kKXErrBadFormat);
    return surfaceBlurGrayPass(image, firstPass, destination, *rect, radius, tolerance, amount, true, lumaWeights);
}

// Rounds halves away from zero, then raises negative results to 0 before the conversion to
// unsigned, where they would wrap to huge values. Radius 5 at scale 0.5 gives 2.5 and so 3.
unsigned KXEffectsBoxBlurRadius(int radius, float scaleFactor)
{
    const float product = float(radius) * scaleFactor;
    const auto rounded = int(product < 0 ? product - 0.5f : product + 0.5f);
    return unsigned(std::max(rounded, 0));
}

// Averages the window whose edges are offsets from the pixel, both ends included: left -1, right 2
// and top = bottom = 0 make 4 pixels. The window may be lopsided, so the reach takes the larger
// side in each direction. All samples are added anew for a pixel, so the cost grows with the
// window's area.
int KXEffectsBoxBlurInt(const __KXImage* source, __KXImage* destination, const _KXRect* rect, __KXProgress* progress,
                        int left, int right, int top, int bottom)
{
    KX_REQUIRE(source && destination && left <= right && top <= bottom, kKXErrBadParam);
    const auto count = float((right - left + 1) * (bottom - top + 1));
    const _KXSize reach {std::max(-left, right), std::max(-top, bottom)};
    return KXEffectsMapNeighbourhoods(
        destination, *rect, progress,
        [&](const KXEffectsTile& tile, int x, int y) {
            KXPixel sum(0);
            for (int dy = top; dy <= bottom; ++dy)
                for (int dx = left; dx <= right; ++dx)
                    sum += tile.at(x + dx, y + dy);
            return sum / count;
        },
        KXEffectsInput::clampedToEdge(source), reach);
}

// A square mean of side 2 * amount + 1, built from running sums across and then a sum down, so a
// pixel costs about `side` additions rather than `side` squared. Source and destination must
// differ, because bands read rows that neighbouring bands write.
int KXEffectsBoxBlur(const __KXImage* source, __KXImage* destination, const _KXRect* rect, int amount,
                     __KXProgress* progress)
{
    KX_REQUIRE(source && destination && source != destination && amount >= 0, kKXErrBadParam);
    const int side = 2 * amount + 1;
    const double count = double(side) * double(side);
    const KXEffectsInput input = KXEffectsInput::clampedToEdge(source);
    return KXEffectsRunBands(destination, *rect, progress, [&, amount, side, count](_KXRect band) {
        // Each band first sums every row it needs across, once; the row function then only sums down.
        const int width = band.width;
        const int rows = band.height + 2 * amount;
        // Doubles, because the running sum is added to and subtracted from along the whole row,
        // and rounding errors in floats would pile up towards its end.
        auto across = std::make_shared<std::vector<glm::dvec4>>(size_t(width) * size_t(rows));
        std::vector<KXPixel> line(size_t(width) + 2 * size_t(amount));
        for (int r = 0; r < rows; ++r) {
            input.readRow(band.x - amount, band.y - amount + r, line);
            glm::dvec4 sum(0);
            for (int i = 0; i < side; ++i)
                sum += glm::dvec4(line[size_t(i)]);
            glm::dvec4* out = across->data() + size_t(r) * size_t(width);
            for (int x = 0; x < width; ++x) {
                out[x] = sum;
                // Slides the window by one pixel: the one entering on the right is added, the one
                // leaving on the left taken away. The last column must not slide, since `x + side`
                // would then be one past the end of `line`.
                if (x + 1 < width)
                    sum += glm::dvec4(line[size_t(x + side)]) - glm::dvec4(line[size_t(x)]);
            }
        }
        return [across, band, side, count, width](std::span<KXPixel> pixels, int x, int y) {
            // Row 0 of the sums belongs to the source row `amount` above the band, so the `side`
            // rows counted from this index are centred on y.
            const size_t first = size_t(y - band.y) * size_t(width) + size_t(x - band.x);
            for (size_t i = 0; i < pixels.size(); ++i) {
                glm::dvec4 sum(0);
                for (int d = 0; d < side; ++d)
                    sum += (*across)[first + size_t(d) * size_t(width) + i];
                pixels[i] = KXPixel(sum / count);
            }
        };
    });
}

// Three sigma, rounded up: sigma 1.5 reaches 4.5 and so 5 pixels. Sigmas that are not positive
// reach 0.
int KXEffectsCorrectedGaussianReach(float sigma)
{
    return sigma > 0 ? int(std::ceil(3 * sigma)) : 0;
}

namespace {

// Approximates the error function by one minus the inverse fourth power of a polynomial in |x|.
// The sign is put back at the end, since the function is odd; the polynomial is at least 1, so the
// division is always defined.
float erfApproximation(float x)
{
    const float v = std::abs(x);
    const float d = 1 + (0.278393f + (0.230389f + (0.000972f + 0.078108f * v) * v) * v) * v;
    const float d2 = d * d;
    const float sign = x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f);
    return sign * (1 - 1 / (d2 * d2));
}

} // namespace

// Entry n is the Gaussian's area over pixel n, from n - 0.5 to n + 0.5, instead of its value at
// the centre. The nearer edge is the first term of the difference, so the weights come out
// negative: about -0.38 and -0.24 for n = 0 and 1 at sigma 1. Users must divide by the total or
// multiply two weights, either of which cancels the sign.
std::vector<float> KXEffectsCorrectedGaussianWeights(float sigma)
{
    const int reach = KXEffectsCorrectedGaussianReach(sigma);
    std::vector<float> weights(size_t(reach) + 1, 1.0f);
    if (!(sigma > 0))
        return weights;
    const float k = 0.70710677f / sigma;
    for (int n = 0; n <= reach; ++n)
        weights[size_t(n)] = 0.5f * (erfApproximation((float(n) - 0.5f) * k) - erfApproximation((float(n) + 0.5f) * k));
    return weights;
}

// Sums the whole square around a pixel rather than making two passes, so it needs no intermediate
// picture but reads (2 * reach + 1) squared pixels: 169 at sigma 2.
int KXEffectsGaussianBlurTrue(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                              __KXProgress* progress, float sigma)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const int reach = KXEffectsCorrectedGaussianReach(sigma);
    const std::vector<float> weights = KXEffectsCorrectedGaussianWeights(sigma);
    return KXEffectsMapNeighbourhoods(destination, *rect, progress,
                                      [&](const KXEffectsTile& tile, int x, int y) {
                                          glm::vec3 sum(0);
                                          float total = 0;
                                          for (int i = -reach; i <= reach; ++i) {
                                              for (int j = -reach; j <= reach; ++j) {
                                                  const float w
                                                      = weights[size_t(std::abs(i))] * weights[size_t(std::abs(j))];
                                                  sum += w * glm::vec3(tile.at(x + j, y + i));
                                                  total += w;
                                              }
                                          }
                                          return KXPixel(sum / total, tile.at(x, y).a);
                                      },
                                      KXEffectsInput::clampedToEdge(source), {reach, reach});
}

// The radius is taken as three sigma, so radius 6 means sigma 2 and a reach of 6 pixels. Zero and
// negative radii copy the pixels, and NaN or infinity is refused before it can reach the
// conversion to an integer.
int KXEffectsGaussianBlur(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float radius,
                          __KXProgress* progress)
{
    KX_REQUIRE(source && destination && std::isfinite(radius), kKXErrBadParam);
    if (radius <= 0)
        return KXEffectsMapPixels(
            destination, *rect, progress, [](KXPixel pixel) { return pixel; }, source);
    return KXEffectsGaussianBlurTrue(source, destination, rect, progress, radius / 3);
}

// Splits half the length into `count` equal steps, to be taken both ways from the pixel. Length 20
// at quality 0.5 gives 5 steps of 2 pixels, hence 11 samples. The angle is in degrees. When
// `count` rounds to 0 the divisor is held at 1, and the blur samples the centre alone.
KXMotionBlurSteps KXEffectsMotionBlurSteps(float length, float angle, float quality)
{
    const float half = length * 0.5f;
    const auto a = float(double(angle) * (std::numbers::pi / 180));
    KXMotionBlurSteps steps;
    steps.count = std::max(int(quality * half + 0.5f), 0);
    const float stepLength = half / float(std::max(steps.count, 1));
    steps.step = {std::cos(a) * stepLength, std::sin(a) * stepLength};
    return steps;
}

int KXEffectsMotionBlurWithQuality(const __KXImage* source, __KXImage* destination, const __KXImage* mask,
                                   const _KXRect* rect, __KXProgress* progress, float length, float angle, float amount,
                                   float quality)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const KXMotionBlurSteps steps = KXEffectsMotionBlurSteps(length, angle, quality);
    const KXEffectsInput input = KXEffectsInput::clampedToEdge(source);
    const KXEffectsInput masks = KXEffectsInput::clampedToEdge(mask);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](glm::ivec2 place, KXPixel pixel) {
            // Pixel centres lie at half coordinates, so the sample for x = 0 falls on the pixel
            // itself.
            const glm::vec2 centre = glm::vec2(place) + 0.5f;
            KXPixel sum(0);
            for (int x = -steps.count; x <= steps.count; ++x) {
                const glm::vec2 at = centre + steps.step * float(x);
                const float w = mask ? masks.sample(at).r : 1.0f;
                sum += input.sample(at) * w;
            }
            const float m = mask ? masks.sample(centre).r : 1.0f;
            // Dividing by the summed alpha makes opaque samples a mean weighed by the mask. The
            // small constant keeps the division defined where alpha or the mask is 0 throughout.
            // The mask acts twice: on the samples above, and here on how much of the blur this
            // pixel takes.
            return KXPixel(glm::mix(glm::vec3(pixel), glm::vec3(sum) / (sum.a + 0.001f), amount * m), pixel.a);
        },
        source);
}

namespace {

// Mixes the bits by shifts and odd multiplications, each of which can be undone, so different
// inputs give different results. Zero maps to zero.
uint32_t hashBits(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

} // namespace

// Depends on nothing but the position, so a pixel gets the same jitter on any thread. Hashing y
// first keeps (x, y) and (y, x) from sharing a seed as a rule. The lowest bit is set because an
// odd seed times an odd factor stays odd, and the sequence can never get stuck at 0.
int32_t KXEffectsRadialBlurSeed(int x, int y)
{
    return int32_t(hashBits(uint32_t(x) ^ hashBits(uint32_t(y))) | 1u);
}

int KXEffectsRadialBlur(const __KXImage* source, __KXImage* destination, const __KXImage* mask, const _KXRect* rect,
                        __KXProgress* progress, float zooming, int steps, float centerX, float centerY, float amount)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const int n = std::max(steps, 1);
    const float d = zooming / float(n);
    // Cuts the range from -zooming to zooming into n slices of width 2 * d, with the first slice's
    // middle at d - zooming. Zooming 0.1 with 5 steps gives d = 0.02 and middles at -0.08, -0.04,
    // 0, 0.04 and 0.08.
    const glm::vec2 zoom(2 * d, d - zooming);
    const KXEffectsInput input = KXEffectsInput::clampedToEdge(source);
    const KXEffectsInput masks = KXEffectsInput::clampedToEdge(mask);
    const auto maskAt = [&](glm::vec2 place) { return mask ? masks.sample(place).r : 1.0f; };
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](glm::ivec2 pixel, KXPixel v) {
            const glm::vec2 place = glm::vec2(pixel) + 0.5f;
            const glm::vec2 offset = place - glm::vec2(centerX, centerY);
            auto r = uint32_t(KXEffectsRadialBlurSeed(pixel.x, pixel.y));
            KXPixel sum(0);
            for (int i = 0; i < n; ++i) {
                r *= 987654321u;
                // Reading the bits as signed and scaling by 2 to the power -32 gives a jitter from
                // -0.5 to 0.5, which keeps the sample within its slice and turns banding into
                // noise. The result multiplies the offset from the centre, so the blur grows with
                // distance and vanishes at the centre itself.
                const float a = zoom.x * (float(i) + float(int32_t(r)) * 2.3283064365386963e-10f) + zoom.y;
                const glm::vec2 at = place + offset * a;
                sum += input.sample(at) * maskAt(at);
            }
            return KXPixel(glm::mix(glm::vec3(v), glm::vec3(sum) / (sum.a + 0.001f), amount * maskAt(place)), v.a);
        },
        source);
}
