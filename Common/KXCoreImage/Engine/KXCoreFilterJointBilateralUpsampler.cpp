/*
 * Upsamples a small image under the guidance of a large one. outputImage either wraps this filter
 * in an image of the guide's extent or, with the pyramid, chains copies of it from the coarsest
 * guide level to the full one. Rendering such an image uses the fragment kernel, fed by
 * updateShaderVariables, or applyToCPUImage, which weighs the same window tile by tile. Both paths
 * take their radius and exponents from the same helpers, and the map methods tie guide coordinates
 * to input coordinates through the ratio of the two extents.
 */
#include "Common/KXCoreImage/Engine/KXCoreFilterJointBilateralUpsampler.h"

#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Platform/Core/KXImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int kMaxChannels = 4;
/// The CPU works on four neighbouring pixels of a row at once.
constexpr int kLanes = 4;
/// Keeps the exponents finite where a sigma is 0.
constexpr double kMinSigma = 1e-6;

// Gives the factor e for a Gaussian weight exp(e * d * d). A sigma of 6 gives -0.5 / 36, about
// -0.0139, and a sigma of 0.01 gives -5000.
double exponentOf(double sigma)
{
    // The absolute value comes first; otherwise a negative sigma would be raised to the minimum
    // instead of counting by its size.
    const double safe = std::max(std::abs(sigma), kMinSigma);
    return -0.5 / (safe * safe);
}

/// The single-precision exponential of the Cephes library, which the CPU loop evaluates for four pixels at a time.
inline float cephesExp(float x)
{
    // The clamp keeps the power of two in n within what the float exponent and the int conversion
    // can take.
    x = std::clamp(x, -88.3762626647949f, 88.3762626647949f);
    // Splits x into n * ln 2 plus a remainder. For x = -2, n is -2 and the remainder about -0.614;
    // the polynomial gives about 0.541, and scaling by 2^-2 gives 0.135.
    const float n = std::trunc(x * 1.44269504088896341f + 0.5f);
    // ln 2 is subtracted in two parts, a short one whose product with n is exact and a small
    // correction, so that the remainder keeps its precision.
    x = x - n * 0.693359375f + n * 2.12194440e-4f;
    float y = 1.9875691500e-4f;
    y = y * x + 1.3981999507e-3f;
    y = y * x + 8.3334519073e-3f;
    y = y * x + 4.1665795894e-2f;
    y = y * x + 1.6666665459e-1f;
    y = y * x + 5.0000001201e-1f;
    y = y * x * x + x + 1;
    return std::ldexp(y, int(n));
}

/// Two neighbouring samples of a buffer's row or column, and the weight of the second.
struct Tap {
    int first = 0;
    int second = 0;
    float weight = 0;
};

/// The taps around `position`, in samples from the buffer's start, kept inside its `size` samples.
Tap tapAt(float position, int size)
{
    // Rounds down, not towards zero, so that the weight stays from 0 to 1 for negative positions
    // as well. Position 2.75 gives samples 2 and 3 with weight 0.75; position -0.3 gives sample 0
    // twice, so its weight has no effect.
    const float base = std::floor(position);
    const int first = int(base);
    return {std::clamp(first, 0, size - 1), std::clamp(first + 1, 0, size - 1), position - base};
}

/// A planar float buffer of a rectangle of an image.
struct Planes {
    _KXRect rect;
    int channels = 0;
    std::vector<float> samples;

    // Strides are in bytes and have to agree with plane(), which counts in floats: a row 64 wide
    // takes 256 bytes, and the planes follow one another without gaps.
    KXImageLayout layout() const
    {
        const ptrdiff_t row = ptrdiff_t(rect.width) * 4;
        return {32, kKXImageDataTypeFloat, channels, row, 4, row * rect.height};
    }
    float* plane(int channel) { return samples.data() + size_t(channel) * rect.width * rect.height; }
    const float* plane(int channel) const { return samples.data() + size_t(channel) * rect.width * rect.height; }
};

// Fills `planes` with up to four channels of `rect`, which may reach beyond the image: the edge
// pixels are repeated there, so a tile at the border gets its full margin. The same buffer can be
// passed for tile after tile, as it is resized each time.
int readPlanes(const __KXImage* image, _KXRect rect, Planes& planes)
{
    planes.rect = rect;
    planes.channels = std::min(KXImageGetNumPlanes(image), kMaxChannels);
    planes.samples.assign(size_t(rect.width) * rect.height * planes.channels, 0);
    return KX_LOGGED(KXImageReadWithConversionClampToEdge(image, rect, planes.layout(), 1, planes.samples.data()));
}

} // namespace

const KXFilterDefinition KXCoreFilterJointBilateralUpsampler::kDefinition {
    .className = "KXCoreFilterJointBilateralUpsampler",
    .displayName = "JointBilateralUpsampler",
    .params = {
        hiddenParam(kKXJointBilateralUpsamplerSpatialSigma, 6.0f),
        hiddenParam(kKXJointBilateralUpsamplerRangeSigma, 0.01f),
        hiddenParam(kKXJointBilateralUpsamplerUsePyramid, true),
    },
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(JointBilateralUpsampler_frag),
};

KXCoreFilterJointBilateralUpsampler::KXCoreFilterJointBilateralUpsampler()
{
    // Window samples that fall outside a picture repeat its edge, as readPlanes does on the CPU.
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
}

int KXCoreFilterJointBilateralUpsampler::spatialRadius() const
{
    // The default sigma of 6 gives 15 at a scale of 1. A sigma of 0 gives 0, which leaves only the
    // centre sample in the window.
    return int(double(spatialSigma()) * 2.5 + 0.5);
}

_KXSizeF KXCoreFilterJointBilateralUpsampler::ratio(int index) const
{
    const _KXRectF g = inputExtent(0);
    const _KXRectF e = inputExtent(index);
    return {e.width / g.width, e.height / g.height};
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterJointBilateralUpsampler::outputImage()
{
    KXCoreImage* guide = inputImageAtIndex(0);
    KXCoreImage* input = inputImageAtIndex(1);
    // A render whose photo gave no picture hands on no guide: the upsampling fails, where reading its extent would
    // crash.
    if (!guide || !input) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    // A single pass: the image has the guide's extent, whatever the size of the input.
    if (!usePyramid())
        return KXCoreImage::imageFromKXCoreFilter(this, guide->extent());

    std::vector<KXSharedPtrCpp<KXCoreImage>> levels {KXRetain(guide)};
    const _KXRectF low = input->extent();
    // Halves the guide as long as the half is still larger than the input in both directions. A
    // guide of 4000 x 3000 over an input of 500 x 375 gives levels 4000, 2000 and 1000 wide; the
    // next half, 500, isn't larger and ends the loop.
    while (levels.back()->extent().width * 0.5f > low.width && levels.back()->extent().height * 0.5f > low.height) {
        KXCoreFilterBilinearScaleTransform half;
        half.setInputImage(levels.back().get());
        half.setScale(0.5f);
        KXSharedPtrCpp<KXCoreImage> level = half.outputImage();
        if (!level)
            return nullptr;
        levels.push_back(std::move(level));
    }

    KXSharedPtrCpp<KXCoreImage> current = KXRetain(input);
    // Runs from the coarsest level back to the guide itself, each result being the next step's
    // input: 500 to 1000, to 2000, to 4000 in the example above. A guide less than twice the
    // input's size takes one step.
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        KXCoreFilterJointBilateralUpsampler step;
        // Brings over this filter's settings, so it has to come before the setters that change the
        // step's inputs and its pyramid flag.
        step.copy(this);
        step.setGuideImage(level->get());
        step.setInputImage(current.get());
        // With the flag on, the step's outputImage would enter this branch again, find at least
        // one level and recurse without end.
        step.setUsePyramid(false);
        current = step.outputImage();
        if (!current)
            return nullptr;
    }
    return current;
}

// The result keeps the input's pixel description, as it carries the input's values, but takes its
// size from the guide.
KXCoreImageDesc KXCoreFilterJointBilateralUpsampler::outputImageDesc() const
{
    const KXCoreImage* guide = inputImageAtIndex(0);
    const KXCoreImage* input = inputImageAtIndex(1);
    KXCoreImageDesc desc = input && input->rootDesc() ? *input->rootDesc() : KXCoreFilter::outputImageDesc();
    if (guide && guide->rootDesc())
        desc.setDataSize(guide->rootDesc()->dataSize());
    return desc;
}

_KXRectF KXCoreFilterJointBilateralUpsampler::roiForRect(int index, _KXRectF rect) const
{
    // The window is added in guide pixels, before mapping. With a radius of 15 the rectangle grows
    // by 16 on each side, which is 2 pixels of an input at an eighth of the guide's size.
    const _KXRectF grown = KXRectFOutset(rect, float(spatialRadius() + 1));
    return KXRectFIntersect(mapRectBackward(index, grown), inputExtent(index));
}

_KXPointF KXCoreFilterJointBilateralUpsampler::mapPointBackward(int index, _KXPointF p) const
{
    // The output lies in the guide's own coordinates, so input 0 maps to itself here and in the
    // other map methods.
    if (index == 0)
        return p;
    const _KXRectF g = inputExtent(0);
    const _KXRectF e = inputExtent(index);
    // With both extents at the origin, a guide 4000 wide and an input 500 wide, x = 800 maps to
    // 100. mapPointForward is the exact inverse and has to change along with this.
    return {(p.x - g.x) * e.width / g.width + e.x, (p.y - g.y) * e.height / g.height + e.y};
}

_KXPointF KXCoreFilterJointBilateralUpsampler::mapPointForward(int index, _KXPointF p) const
{
    if (index == 0)
        return p;
    const _KXRectF g = inputExtent(0);
    const _KXRectF e = inputExtent(index);
    return {(p.x - e.x) * g.width / e.width + g.x, (p.y - e.y) * g.height / e.height + g.y};
}

int KXCoreFilterJointBilateralUpsampler::mapPointsForward(int index, int count, _KXPointF* points) const
{
    for (int i = 0; i < count; ++i)
        points[i] = mapPointForward(index, points[i]);
    return kKXNoError;
}

int KXCoreFilterJointBilateralUpsampler::mapPointsBackward(int index, int count, _KXPointF* points) const
{
    for (int i = 0; i < count; ++i)
        points[i] = mapPointBackward(index, points[i]);
    return kKXNoError;
}

_KXRectF KXCoreFilterJointBilateralUpsampler::mapRectBackward(int index, _KXRectF rect) const
{
    if (index == 0)
        return rect;
    const _KXPointF origin = mapPointBackward(index, rect.origin());
    const _KXSizeF r = ratio(index);
    // The mapping is linear without rotation, so mapping the origin and scaling the size gives the
    // whole rectangle.
    return KXRectFMake(origin.x, origin.y, rect.width * r.width, rect.height * r.height);
}

_KXRectF KXCoreFilterJointBilateralUpsampler::mapRectForward(int index, _KXRectF rect) const
{
    if (index == 0)
        return rect;
    const _KXPointF origin = mapPointForward(index, rect.origin());
    const _KXSizeF r = ratio(index);
    return KXRectFMake(origin.x, origin.y, rect.width / r.width, rect.height / r.height);
}

int KXCoreFilterJointBilateralUpsampler::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    KX_REQUIRE(variables, kKXErrBadParam);
    const KXCoreImage* guide = inputImageAtIndex(0);
    const KXCoreImage* input = inputImageAtIndex(1);
    KX_REQUIRE(guide && input, kKXErrNoObject);

    KXFilterUniforms uniforms(*variables);
    uniforms.vertexStage().set("mvpMatrix", mvpMatrix());
    const _KXRectF guideTexture = guide->textureExtent();
    const _KXRectF inputTexture = input->textureExtent();
    const _KXSizeF r = ratio(1);
    uniforms.set("uGuidePixelStep", _KXVec2F {1 / guideTexture.width, 1 / guideTexture.height});
    // The distance of one guide pixel in the input's texture coordinates: an input texture 500
    // wide at a ratio of 0.125 gives 1 / 4000. The kernel can thus step through both pictures in
    // guide pixels.
    uniforms.set("uInputPixelStep",
                 _KXVec2F {1 / (inputTexture.width / r.width), 1 / (inputTexture.height / r.height)});
    uniforms.set("uSpatialRadius", spatialRadius());
    uniforms.set("uSpatialExponent", float(exponentOf(spatialSigma())));
    uniforms.set("uRangeExponent", float(exponentOf(rangeSigma())));
    return kKXNoError;
}

int KXCoreFilterJointBilateralUpsampler::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* guide = inputPixels(0);
    const __KXImage* input = inputPixels(1);
    KX_REQUIRE(guide && input && destination, kKXErrNoObject);

    // The tile's margin is a multiple of four wide, the tile a power of two with room for the margin around its
    // step; inside the margin the kernel's own window is weighed, as on the GPU.
    const int window = spatialRadius();
    // Rounds the window up to a multiple of four: 15 becomes 16. The tile size is one too, so the
    // step is as well, and the groups of four pixels fill a tile's inside exactly.
    const int radius = (window + 3) & ~3;
    const int side = 2 * radius + 1;
    const float spatialExponent = float(exponentOf(spatialSigma()));
    const float rangeExponent = float(exponentOf(rangeSigma()));
    // Distance weights for the whole margin, indexed from its corner: the centre is at
    // [radius][radius] and holds 1. Lookups have to add `radius`, not `window`.
    std::vector<float> spatial(size_t(side) * side);
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx)
            spatial[size_t(dy + radius) * side + (dx + radius)] = std::exp(float(dx * dx + dy * dy) * spatialExponent);
    }
    int tileSize = 64;
    // Leaves at least half of the tile's width for the step. A radius of 16 keeps 64 and a step of
    // 32; a radius of 20 needs 80, so the tile becomes 128 and the step 88.
    while (tileSize < 4 * radius)
        tileSize *= 2;
    const int step = tileSize - 2 * radius;

    const int outputChannels = std::min(KXImageGetNumPlanes(destination), kMaxChannels);
    // Only this rectangle is written: bands of one render run side by side on other threads.
    const _KXRect target = KXRectIntersect(KXRectFToKXRectISQ(rect), KXImageGetBounds(destination));
    // A band outside the destination has nothing to write and counts as success.
    if (KXRectEmpty(target))
        return kKXNoError;

    Planes guidePlanes;
    Planes inputPlanes;
    Planes output;
    // The two input columns and rows around each guide pixel of the tile, and the weight of the second.
    std::vector<Tap> columns(tileSize);
    std::vector<Tap> rows(tileSize);
    for (int y = target.y; y < target.bottom(); y += step) {
        for (int x = target.x; x < target.right(); x += step) {
            const _KXRect tile {x, y, step, step};
            const _KXRect outer = KXRectInset(tile, -radius, -radius);
            // One more input pixel on each side holds the second tap of the edge pixels.
            const _KXRect inputRect
                = KXRectInset(KXRectFToKXRectISQ(mapRectBackward(1, KXRectToKXRectF(outer))), -1, -1);
            // The guide is read with the margin, so the buffer is tileSize wide and shares its
            // indexing with the output buffer.
            KX_TRY(readPlanes(guide, outer, guidePlanes));
            KX_TRY(readPlanes(input, inputRect, inputPlanes));
            output.rect = outer;
            output.channels = outputChannels;
            // Output channels that the input lacks are never summed below and stay 0.
            output.samples.assign(size_t(tileSize) * tileSize * outputChannels, 0);

            // The input is sampled between its pixels at the centre of each guide pixel, as the kernel's sampler
            // does.
            for (int i = 0; i < tileSize; ++i) {
                // One mapped point serves column i and row i, since x and y map independently and
                // the tile is square.
                const _KXPointF p = mapPointBackward(1, {float(outer.x + i) + 0.5f, float(outer.y + i) + 0.5f});
                // Pixel centres lie at halves, so 0.5 is taken off to count in samples. At a ratio
                // of 0.125 guide pixel 0 has its centre at 0.0625 in the input, hence position
                // -0.4375: input pixels -1 and 0, the second weighted 0.5625.
                columns[i] = tapAt(p.x - 0.5f - float(inputRect.x), inputRect.width);
                rows[i] = tapAt(p.y - 0.5f - float(inputRect.y), inputRect.height);
            }

            const int guideChannels = guidePlanes.channels;
            const int inputChannels = std::min(inputPlanes.channels, outputChannels);
            // Only the inside of the tile is computed. The window is no wider than the margin, so
            // by + dy and bx + dx + lane stay within the buffers and the tap tables.
            for (int by = radius; by < tileSize - radius; ++by) {
                for (int bx = radius; bx < tileSize - radius; bx += kLanes) {
                    std::array<std::array<float, kLanes>, kMaxChannels> centre {};
                    for (int c = 0; c < guideChannels; ++c) {
                        for (int lane = 0; lane < kLanes; ++lane)
                            centre[c][lane] = guidePlanes.plane(c)[size_t(by) * tileSize + bx + lane];
                    }
                    std::array<std::array<float, kLanes>, kMaxChannels> sums {};
                    std::array<float, kLanes> weights {};
                    for (int dy = -window; dy <= window; ++dy) {
                        const size_t guideRow = size_t(by + dy) * tileSize;
                        // The four pixels share one row tap, while each has its own column tap.
                        const Tap& row = rows[by + dy];
                        const size_t firstRow = size_t(row.first) * inputRect.width;
                        const size_t secondRow = size_t(row.second) * inputRect.width;
                        for (int dx = -window; dx <= window; ++dx) {
                            const float k = spatial[size_t(dy + radius) * side + (dx + radius)];
                            std::array<float, kLanes> distance {};
                            for (int c = 0; c < guideChannels; ++c) {
                                const float* g = guidePlanes.plane(c) + guideRow + bx + dx;
                                for (int lane = 0; lane < kLanes; ++lane) {
                                    // Squared differences are added up over the guide's channels,
                                    // alpha included if it has one. At a range sigma of 0.01, a
                                    // difference of 0.02 in one channel gives 0.0004 * -5000 = -2,
                                    // a weight of about 0.135.
                                    const float d = centre[c][lane] - g[lane];
                                    distance[lane] += d * d;
                                }
                            }
                            std::array<float, kLanes> w;
                            for (int lane = 0; lane < kLanes; ++lane)
                                w[lane] = k * cephesExp(distance[lane] * rangeExponent);
                            for (int c = 0; c < inputChannels; ++c) {
                                const float* upper = inputPlanes.plane(c) + firstRow;
                                const float* lower = inputPlanes.plane(c) + secondRow;
                                // Interpolates the input between four of its pixels at the guide
                                // sample's place: along the upper and the lower row first, then
                                // between the rows.
                                for (int lane = 0; lane < kLanes; ++lane) {
                                    const Tap& column = columns[bx + dx + lane];
                                    const float top
                                        = std::lerp(upper[column.first], upper[column.second], column.weight);
                                    const float bottom
                                        = std::lerp(lower[column.first], lower[column.second], column.weight);
                                    sums[c][lane] += w[lane] * std::lerp(top, bottom, row.weight);
                                }
                            }
                            // The weight is added once per sample, outside the channel loop, as
                            // all channels are divided by the same sum.
                            for (int lane = 0; lane < kLanes; ++lane)
                                weights[lane] += w[lane];
                        }
                    }
                    // The centre sample weighs 1, so the divisor is above 1 even where no
                    // neighbour matches. The small constant lowers the result slightly: a lone
                    // centre sample of 1 gives about 0.999.
                    for (int c = 0; c < inputChannels; ++c) {
                        for (int lane = 0; lane < kLanes; ++lane)
                            output.plane(c)[size_t(by) * tileSize + bx + lane]
                                = sums[c][lane] / (0.001f + weights[lane]);
                    }
                }
            }

            // Tiles at the right and bottom are computed whole but may reach past the target, so
            // only the shared part is written.
            const _KXRect written = KXRectIntersect(tile, target);
            if (KXRectEmpty(written))
                continue;
            // Skips the margin: with a radius of 16 and a tile of 64 this is 16 * 64 + 16 = 1040
            // floats. The offset lies in the first plane, and the layout's plane stride leads from
            // there to the same place in the others.
            const size_t offset = size_t(written.y - outer.y) * tileSize + (written.x - outer.x);
            KX_TRY(KXImageWriteWithConversionClipped(destination, written, output.layout(), 1,
                                                     output.samples.data() + offset));
        }
    }
    return kKXNoError;
}
