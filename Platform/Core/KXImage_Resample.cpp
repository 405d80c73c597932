/*
 * Draws one image into another, at the same size, scaled, or through an affine transform.
 * KXImageBlit2 copies rows when the sizes agree and otherwise resamples, with weights worked out
 * beforehand for the visible columns and rows. transformImage goes the other way round: it maps
 * the centres of destination pixels back into the source and has a Sampler interpolate there. Both
 * weigh colours by alpha before adding them up and take the weight out afterwards, so hidden
 * colours don't bleed into visible ones. Drawing an image into itself reads from a copy made
 * first.
 */
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Core/KXPixelRun.h"

#include <numbers>

namespace {

/// Added to the alpha that weighs a colour, so that wholly transparent areas keep their colours too.
constexpr float kLeastWeight = 1.0f / (1 << 20);

// Opaque red averaged with fully transparent green gives weights of about 1 and 0.000001, so the
// result stays red at half alpha.
float weightOfAlpha(float alpha)
{
    return alpha + kLeastWeight;
}

/// The factor that takes the weight out of a filtered colour again.
float inverseWeightOfAlpha(float alpha)
{
    // Bicubic and Lanczos weights can be negative, and so can a filtered alpha. The limit keeps
    // the divisor above half of kLeastWeight; below it the colour becomes 0.
    return alpha > -kLeastWeight / 2 ? 1 / weightOfAlpha(alpha) : 0;
}

double triangle(double x)
{
    return std::max(0.0, 1 - std::abs(x));
}

// The Catmull-Rom cubic. It is 1 at 0 and 0 at the other whole distances, so a position on a
// pixel's centre gives that pixel unchanged. Between 1 and 2 it is negative, -0.0625 at 1.5, which
// sharpens edges and can overshoot.
double catmullRom(double x)
{
    x = std::abs(x);
    if (x < 1)
        return (1.5 * x - 2.5) * x * x + 1;
    return x < 2 ? ((-0.5 * x + 2.5) * x - 4) * x + 2 : 0;
}

double lanczos3(double x)
{
    const double angle = std::numbers::pi * x;
    if (std::abs(x) >= 3)
        return 0;
    // At 0 the quotient would be 0 / 0; its limit is 1.
    return x == 0 ? 1 : 3 * std::sin(angle) * std::sin(angle / 3) / (angle * angle);
}

struct Kernel {
    double (*weight)(double distance); ///< Null for the area that two pixels share.
    // Where the weight ends, in destination pixels when reducing and in source pixels when a
    // weight function enlarges.
    double radius;
};

constexpr Kernel kAreaKernel {nullptr, 0.5};
constexpr Kernel kBilinearKernel {triangle, 1};
constexpr Kernel kBicubicKernel {catmullRom, 2};
constexpr Kernel kLanczosKernel {lanczos3, 3};

// Asked once for each axis, so a picture made narrower and taller can use the shared area across
// and bicubic down. An unchanged length counts as reducing.
Kernel kernelFor(KXBlitMode mode, bool reduces)
{
    switch (mode) {
    case kKXBlitModeArea: return kAreaKernel;
    case kKXBlitModeBilinear: return reduces ? kAreaKernel : kBilinearKernel;
    case kKXBlitModeBicubic: return kBicubicKernel;
    case kKXBlitModeLanczos: return kLanczosKernel;
    default: return reduces ? kAreaKernel : kBicubicKernel;
    }
}

/// The source pixels that make up one destination pixel along one axis.
struct Taps {
    int first = 0; ///< Counted from the edge of the source rectangle.
    std::vector<float> weights;

    int end() const { return first + int(weights.size()); }
};

/// The taps of `count` destination pixels from `start` on, when `sourceLength` pixels become `length`.
std::vector<Taps> makeTaps(int sourceLength, int length, int start, int count, KXBlitMode mode)
{
    const double step = double(sourceLength) / length;
    const Kernel kernel = kernelFor(mode, step >= 1);
    // When reducing, a weight function is widened by the step, so that no source pixel between two
    // destination pixels is skipped; enlarging leaves it at its own width. The area kernel is
    // exactly the destination pixel's footprint in both cases.
    const double spread = kernel.weight ? std::max(step, 1.0) : step;
    const double reach = kernel.radius * spread;

    std::vector<Taps> all(count);
    for (int i = 0; i < count; ++i) {
        // In source pixels, counted at pixel centres. With 10 pixels becoming 4 by area, the step
        // is 2.5 and pixel 1 has its centre at 3.75, reaching from 2.5 to 5: taps 2, 3 and 4 get
        // 0.5, 1 and 1, or 0.2, 0.4 and 0.4 once divided by the total. `start` counts from the
        // edge of the whole rectangle, so clipping doesn't change the weights.
        const double centre = (start + i + 0.5) * step;
        const int first = int(std::floor(centre - reach));
        const int last = int(std::ceil(centre + reach)) - 1;
        Taps& taps = all[i];
        taps.first = std::clamp(first, 0, sourceLength - 1);
        taps.weights.resize(std::clamp(last, taps.first, sourceLength - 1) - taps.first + 1);

        double total = 0;
        for (int source = first; source <= last; ++source) {
            const double weight = kernel.weight
                                    ? kernel.weight((source + 0.5 - centre) / spread)
                                    : std::min(source + 1.0, centre + reach) - std::max<double>(source, centre - reach);
            // Taps beyond the rectangle are added to its outermost pixel, as if the edge were
            // repeated. With 2 pixels becoming 4 bilinearly, pixel 0 has 0.25 for tap -1 and 0.75
            // for tap 0, which makes 1 for tap 0.
            taps.weights[std::clamp(source, 0, sourceLength - 1) - taps.first] += float(weight);
            total += weight;
        }
        for (float& weight : taps.weights)
            weight = float(weight / total);
    }
    return all;
}

/// Multiplies the colours of each pixel by a function of its alpha, which is its last plane.
void scaleColorsByAlpha(std::span<float> samples, int planes, float (*factorOf)(float alpha))
{
    for (size_t pixel = 0; pixel < samples.size(); pixel += planes) {
        float& alpha = samples[pixel + planes - 1];
        // Taken from the alpha before it is clamped: colours summed with an alpha of 1.05 have to
        // be divided by about 1.05 as well.
        const float factor = factorOf(alpha);
        for (int plane = 0; plane < planes - 1; ++plane)
            samples[pixel + plane] *= factor;
        alpha = std::clamp(alpha, 0.0f, 1.0f);
    }
}

/// `line` begins at the first tap of the first column.
template <int kPlanes>
void filterAcross(const float* line, std::span<const Taps> columns, float* out)
{
    for (const Taps& taps : columns) {
        // The first taps never decrease from one column to the next, so the first column's is the
        // lowest and the offset isn't negative.
        const float* in = line + ptrdiff_t(taps.first - columns.front().first) * kPlanes;
        std::array<float, kPlanes> sum {};
        for (const float weight : taps.weights) {
            for (int plane = 0; plane < kPlanes; ++plane)
                sum[plane] += weight * *in++;
        }
        out = std::ranges::copy(sum, out).out;
    }
}

/// Filters down the columns first, which costs the least when reducing, and then across.
int resample(const __KXImage& source, _KXRect from, __KXImage& destination, _KXRect to, KXBlitMode mode,
             __KXProgress* progress)
{
    constexpr std::array kFilterAcross {filterAcross<1>, filterAcross<2>, filterAcross<3>, filterAcross<4>};
    constexpr int kSourceRowsPerBand = 32;

    const _KXRect visible = KXRectIntersect(to, destination.bounds());
    if (KXRectEmpty(visible))
        return kKXNoError;
    const std::vector<Taps> columns = makeTaps(from.width, to.width, visible.x - to.x, visible.width, mode);
    const std::vector<Taps> rows = makeTaps(from.height, to.height, visible.y - to.y, visible.height, mode);
    const int lineStart = from.x + columns.front().first;
    const int lineLength = columns.back().end() - columns.front().first;
    const int planes = source.planes();
    const KXPixelFormat floats = KXPixelFormat::floatsOf(source);

    const auto filterBand = [&](int top, int bottom) {
        std::vector<float> line(size_t(lineLength) * planes);
        std::vector<float> sum(line.size());
        std::vector<float> result(size_t(visible.width) * planes);
        for (int y = top; y < bottom; ++y) {
            const Taps& taps = rows[y - visible.y];
            std::ranges::fill(sum, 0.0f);
            int sourceY = from.y + taps.first;
            for (const float weight : taps.weights) {
                KXPixelRunRead(source, sourceY++, lineStart, lineLength, line.data(), floats);
                // Weighing comes before the first sum and is undone after the last one, below;
                // both passes in between work on weighed colours.
                if (source.hasAlpha())
                    scaleColorsByAlpha(line, planes, weightOfAlpha);
                for (size_t i = 0; i < line.size(); ++i)
                    sum[i] += weight * line[i];
            }
            kFilterAcross[planes - 1](sum.data(), columns, result.data());
            if (source.hasAlpha())
                scaleColorsByAlpha(result, planes, inverseWeightOfAlpha);
            KXPixelRunWrite(destination, y, visible.x, visible.width, result.data(), floats);
        }
    };
    // A band takes about 32 source rows: reducing to a quarter makes it 8 destination rows.
    // Enlarging stays at 32. The product is taken in 64 bits, where it can't overflow.
    const int rowsPerBand
        = int(std::min<int64_t>(int64_t(kSourceRowsPerBand) * to.height / from.height, kSourceRowsPerBand));
    return KXParallelRows(visible.y, visible.bottom(), progress, filterBand, rowsPerBand);
}

int copy(const __KXImage& source, _KXRect from, __KXImage& destination, _KXPoint to, __KXProgress* progress)
{
    const _KXPoint shift = to - from.origin();
    // Cut to the source first, then to the destination, so `source.pixel` stays within bounds.
    // Columns -5 to 14 of a source that starts at 0, drawn at column 10, have a shift of 15: 15 to
    // 29 are written and 10 to 14 are left alone.
    const _KXRect readable = KXRectIntersect(from, source.bounds());
    const _KXRect rect = KXRectIntersect(KXRectOffset(readable, shift.x, shift.y), destination.bounds());
    const KXPixelFormat format = KXPixelFormat::ofImage(source);
    return KXPixelRunBands(rect, progress, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            KXPixelRunWrite(destination, y, rect.x, rect.width, source.pixel(rect.x - shift.x, y - shift.y), format);
    });
}

/// Interpolates an image at any position. Beyond its bounds lies the fill colour, or without one its edge.
template <class Sample>
class Sampler {
public:
    Sampler(const __KXImage& image, KXImageTransformMethod method, std::optional<_KXVec4F> fill)
        : mImage(image)
        , mBounds(image.bounds())
        , mMethod(method)
        , mFill(fill)
    {
    }

    _KXVec4F at(double x, double y) const
    {
        // std::max returns its first argument when the comparison fails, so NaN ends up at the
        // margin and never reaches the conversion to int.
        x = std::min(mBounds.right() + kMargin, std::max(mBounds.x - kMargin, x));
        y = std::min(mBounds.bottom() + kMargin, std::max(mBounds.y - kMargin, y));
        if (mMethod == kKXImageTransformNearest)
            return pixel(floorToInt(x), floorToInt(y));
        return mMethod == kKXImageTransformBicubic ? interpolate<4, catmullRom>(x, y) : interpolate<2, triangle>(x, y);
    }

    /// The first of the two taps of a bilinear interpolation at `position` along one axis, and their weights, as `at`
    /// takes them.
    struct Taps {
        int first = 0;
        std::array<float, 2> weights {};
    };
    static Taps bilinearTaps(double position, int start, int end)
    {
        position = std::min(end + kMargin, std::max(start - kMargin, position));
        Taps taps;
        // For position 3.2 the first tap is 2, and the centres 2.5 and 3.5 get 0.3 and 0.7.
        taps.first = floorToInt(position - 0.5);
        for (int i = 0; i < 2; ++i)
            taps.weights[size_t(i)] = float(triangle(taps.first + i + 0.5 - position));
        return taps;
    }
    /// What `at` gives for a bilinear sampler where the position's taps are `across` and `down`.
    _KXVec4F bilinearAt(const Taps& across, const Taps& down) const
    {
        _KXVec4F sum;
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                const _KXVec4F color = pixel(across.first + i, down.first + j);
                sum = sum
                    + KXVec4FMake(color.xyz() * colorWeight(color.w), color.w)
                          * (across.weights[size_t(i)] * down.weights[size_t(j)]);
            }
        }
        return finish(sum);
    }
    /// The colour of each pixel of row `y` from column `x` on, weighed by its alpha as `bilinearAt` weighs it.
    void weighedRow(int x, int y, std::span<_KXVec4F> colors) const
    {
        for (_KXVec4F& weighed : colors) {
            const _KXVec4F color = pixel(x++, y);
            weighed = KXVec4FMake(color.xyz() * colorWeight(color.w), color.w);
        }
    }
    /// What `bilinearAt` gives, from the weighed colours of the rows of the two taps of `down`, each from column `left`
    /// on.
    _KXVec4F bilinearAt(const Taps& across, const Taps& down, const std::array<const _KXVec4F*, 2>& rows,
                        int left) const
    {
        _KXVec4F sum;
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i)
                sum = sum
                    + rows[size_t(j)][across.first + i - left] * (across.weights[size_t(i)] * down.weights[size_t(j)]);
        }
        return finish(sum);
    }

private:
    /// Further out, every tap is beyond the edge anyway. This also keeps the conversions to int defined.
    static constexpr double kMargin = 4;

    static int floorToInt(double value)
    {
        const int truncated = int(value);
        // The conversion cuts towards zero, so -1.5 gives -1 and needs one less; -2 is exact and
        // stays.
        return truncated - (value < truncated);
    }

    template <int kTaps, double (*kWeight)(double)>
    _KXVec4F interpolate(double x, double y) const
    {
        // Starts one pixel further left for four taps than for two: at x = 3.2 bicubic takes
        // pixels 1 to 4 and bilinear 2 and 3. Both kernels add up to 1 at any offset, so no total
        // is divided out.
        const int left = floorToInt(x - 0.5) - (kTaps / 2 - 1);
        const int top = floorToInt(y - 0.5) - (kTaps / 2 - 1);
        std::array<float, kTaps> across;
        for (int i = 0; i < kTaps; ++i)
            across[i] = float(kWeight(left + i + 0.5 - x));

        _KXVec4F sum;
        for (int j = 0; j < kTaps; ++j) {
            const float down = float(kWeight(top + j + 0.5 - y));
            for (int i = 0; i < kTaps; ++i) {
                const _KXVec4F color = pixel(left + i, top + j);
                sum = sum + KXVec4FMake(color.xyz() * colorWeight(color.w), color.w) * (across[i] * down);
            }
        }
        return finish(sum);
    }

    _KXVec4F finish(_KXVec4F sum) const
    {
        // Four colour planes were added up without alpha weights, so there is nothing to take out.
        // Otherwise alpha is clamped after the colours are divided by it, since bicubic can
        // overshoot.
        return mImage.colorPlanes() == kKXImageMaxPlanes
                 ? sum
                 : KXVec4FMake(sum.xyz() * inverseWeightOfAlpha(sum.w), std::clamp(sum.w, 0.0f, 1.0f));
    }

    /// A fourth plane that isn't alpha weighs nothing.
    float colorWeight(float alpha) const
    {
        return mImage.colorPlanes() == kKXImageMaxPlanes ? 1 : weightOfAlpha(alpha);
    }

    _KXVec4F pixel(int x, int y) const
    {
        if (!KXPointInRect({x, y}, mBounds)) {
            if (mFill)
                return *mFill;
            x = std::clamp(x, mBounds.x, mBounds.right() - 1);
            y = std::clamp(y, mBounds.y, mBounds.bottom() - 1);
        }
        const Sample* samples = mImage.pixel<Sample>(x, y);
        const auto plane = [samples](int index) { return KXSampleToFloat(samples[index]); };
        if (mImage.colorPlanes() >= 3)
            return {plane(0), plane(1), plane(2), mImage.planes() > 3 ? plane(3) : 1};
        if (mImage.planes() == 1)
            return {plane(0), plane(0), plane(0), 1};
        return KXImageGetPixel(&mImage, x, y);
    }

    const __KXImage& mImage;
    const _KXRect mBounds;
    const KXImageTransformMethod mMethod;
    const std::optional<_KXVec4F> mFill;
};

int transformImage(const __KXImage* source, __KXImage* destination, _KXRect rect, const KXAffineTransform& transform,
                   KXImageTransformMethod method, std::optional<_KXVec4F> fill)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    KXImagePtr original;
    // The rows drawn first would otherwise be read again as source. `original` holds the copy
    // until the function returns.
    if (source == destination) {
        KX_TRY(KXImageCreateCopy(source, original.out()));
        source = original;
    }
    // A zero determinant flattens the picture to a line or a point and has no inverse, so there is
    // nothing to sample and the rectangle takes the fill alone.
    const bool collapses = double(transform.a) * transform.d == double(transform.b) * transform.c;
    if (collapses)
        return KXImageFillRect(destination, rect, fill.value_or(_KXVec4F {}));

    const KXAffineTransform back = KXAffineTransformInvert(transform);
    return KXVisitSampleType(source->depth(), [&]<class Sample>(Sample) {
        const Sampler<Sample> sampler(*source, method, fill);
        const _KXRect bounds = source->bounds();
        if (method != kKXImageTransformNearest && method != kKXImageTransformBicubic && back.b == 0 && back.c == 0) {
            // A scale and a shift: each column's taps across, and each row's down, are the same for every pixel of
            // it, worked out as `at` works them out.
            using Taps = typename Sampler<Sample>::Taps;
            std::vector<Taps> columns(size_t(std::max(rect.width, 0)));
            for (int column = 0; column < rect.width; ++column) {
                const double centreX = rect.x + column + 0.5;
                columns[size_t(column)] = Sampler<Sample>::bilinearTaps(
                    back.a * centreX + back.b * (rect.y + 0.5) + back.tx, bounds.x, bounds.right());
            }
            return KXImageMapRows(nullptr, destination, rect, nullptr, [&](std::span<_KXVec4F> pixels, int x, int y) {
                const double centreY = y + 0.5;
                const Taps down = Sampler<Sample>::bilinearTaps(back.c * (x + 0.5) + back.d * centreY + back.ty,
                                                                bounds.y, bounds.bottom());
                const Taps* across = columns.data() + (x - rect.x);
                int left = across->first;
                int right = left;
                // The whole run is searched, since a mirroring transform has taps that go
                // leftwards. `right` is one past the second tap.
                for (size_t i = 0; i < pixels.size(); ++i) {
                    left = std::min(left, across[i].first);
                    right = std::max(right, across[i].first + 2);
                }
                // Where the picture is enlarged, each pixel of the two rows is read for several of the row drawn: it
                // is read and weighed once.
                if (size_t(right - left) > pixels.size()) {
                    for (_KXVec4F& pixel : pixels)
                        pixel = sampler.bilinearAt(*across++, down);
                    return;
                }
                // The buffer stays with its thread from row to row; old contents don't show, as
                // weighedRow fills both halves. 400 pixels enlarged four times from 100 span 102
                // columns, or 204 reads in place of 1600.
                thread_local std::vector<_KXVec4F> weighed;
                const size_t span = size_t(right - left);
                weighed.resize(2 * span);
                sampler.weighedRow(left, down.first, std::span(weighed).first(span));
                sampler.weighedRow(left, down.first + 1, std::span(weighed).subspan(span));
                const std::array<const _KXVec4F*, 2> rows {weighed.data(), weighed.data() + span};
                for (_KXVec4F& pixel : pixels)
                    pixel = sampler.bilinearAt(*across++, down, rows, left);
            });
        }
        // The general case. Positions are computed afresh from the pixel's centre rather than by
        // adding steps, so rounding errors don't build up along a row.
        return KXImageMapRows(nullptr, destination, rect, nullptr, [&](std::span<_KXVec4F> pixels, int x, int y) {
            const double centreY = y + 0.5;
            double centreX = x + 0.5;
            for (_KXVec4F& pixel : pixels) {
                pixel = sampler.at(back.a * centreX + back.b * centreY + back.tx,
                                   back.c * centreX + back.d * centreY + back.ty);
                centreX += 1;
            }
        });
    });
}

} // namespace

int KXImageBlit(const __KXImage* source, _KXRect sourceRect, __KXImage* destination, _KXRect destinationRect,
                KXBlitMode mode)
{
    return KXImageBlit2(source, sourceRect, destination, destinationRect, mode, nullptr);
}

int KXImageBlit2(const __KXImage* source, _KXRect sourceRect, __KXImage* destination, _KXRect destinationRect,
                 KXBlitMode mode, __KXProgress* progress)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    // An empty rectangle is no error: nothing is drawn. The test has to come before the scaling,
    // which divides by the sizes.
    if (KXRectEmpty(sourceRect) || KXRectEmpty(destinationRect))
        return kKXNoError;

    KXImagePtr original;
    if (source == destination) {
        if (sourceRect == destinationRect)
            return kKXNoError;
        KX_TRY(KXImageCreateCopy(source, original.out()));
        source = original;
    }
    // Equal sizes take the plain copy whatever `mode` says.
    if (sourceRect.size() == destinationRect.size())
        return copy(*source, sourceRect, *destination, destinationRect.origin(), progress);
    // The tap tables and line buffers can fail to be allocated; the exception is turned into an
    // error code.
    return KXCatchErrors([&] { return resample(*source, sourceRect, *destination, destinationRect, mode, progress); });
}

int KXImageTransformImageWithMethod(const __KXImage* source, __KXImage* destination, _KXRect rect,
                                    const KXAffineTransform& transform, KXImageTransformMethod method, _KXVec4F fill)
{
    return transformImage(source, destination, rect, transform, method, fill);
}

int KXImageTransformImageWithMethodReplicatingEdges(const __KXImage* source, __KXImage* destination, _KXRect rect,
                                                    const KXAffineTransform& transform, KXImageTransformMethod method)
{
    return transformImage(source, destination, rect, transform, method, std::nullopt);
}
