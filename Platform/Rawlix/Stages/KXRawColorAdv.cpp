#include "Platform/Rawlix/Stages/KXRawColorAdv.h"

using namespace KXRawMath;

namespace {

/// The kernel's thirds and ninths.
constexpr float kThird = 0.3333f;
constexpr float kNinth = 0.1111f;
constexpr float kEdgeSlant = 0.01f;
/// The room that rebuilt highlights get above the clipping level.
constexpr float kRecoveryScale = 8;

/// The working values of one row, each in a run of its own so that the loops over them vectorise.
class RowValues {
public:
    enum Run {
        kRed, ///< The camera's colour, and after `balance` the white-balanced one.
        kGreen,
        kBlue,
        kClippedRed, ///< The balanced colour with clipped highlights made white.
        kClippedGreen,
        kClippedBlue,
        kLuminance, ///< Of the clipped colour.
        kScale,     ///< The tone is (clipped × scale + offset) × gain.
        kOffset,
        kGain,
        kRunCount
    };
    static constexpr int kLength = 512;

    float* operator[](int run) { return mRuns[run]; }
    KX_RAW_INLINE Color color(int firstRun, int x) const
    {
        return {mRuns[firstRun][x], mRuns[firstRun + 1][x], mRuns[firstRun + 2][x]};
    }

    KX_RAW_INLINE void setColor(int firstRun, int x, Color c)
    {
        mRuns[firstRun][x] = c.r;
        mRuns[firstRun + 1][x] = c.g;
        mRuns[firstRun + 2][x] = c.b;
    }

private:
    float mRuns[kRunCount][kLength];
};

KX_RAW_INLINE float meanOf(Color c)
{
    return (c.r + c.g + c.b) * kThird;
}

/// Splits base pixels into green, and the balanced differences of red and blue from it.
KX_RAW_ROW_LOOP void splitBasePixels(const uint16_t* pixels, KXRawVec3 balance, size_t count, float* __restrict reds,
                                     float* __restrict greens, float* __restrict blues)
{
    for (size_t index = 0; index < count; ++index) {
        const uint16_t* pixel = pixels + 3 * index;
        const Color c = Color {fromSample(pixel[0]), fromSample(pixel[1]), fromSample(pixel[2])} * balance;
        reds[index] = c.r - c.g;
        greens[index] = c.g;
        blues[index] = c.b - c.g;
    }
}

/// Averages a colour difference over six neighbours, `right` and `down` apart, and makes the colour of it again.
KX_RAW_ROW_LOOP void smoothColorDifference(const float* differences, const float* greens, ptrdiff_t right,
                                           ptrdiff_t down, float balance, int count, float* __restrict out)
{
    const float scale = 1 / balance;
    for (int x = 0; x < count; ++x) {
        const float* d = differences + x;
        const float mean
            = (2 * d[0] + d[-right] + d[right] + d[-down] + d[down] + d[right - down] + d[down - right]) / 8;
        out[x] = unit((mean + greens[x]) * scale);
    }
}

/// As green nears its clipping level, it is replaced by the mean of red and blue, which clip later; below the
/// recovered highlights that mean is taken a hair smaller, as the kernel does.
KX_RAW_INLINE void rebuildGreen(Color& balanced, Color& clipped, float share, float maxScale, float meanScale)
{
    const float rebuilt = greater(balanced.g, 0.5f * (balanced.r + balanced.b) * meanScale);
    balanced.g = mix(balanced.g, rebuilt, share);
    clipped = mix(clipped, Color {balanced.r, rebuilt, balanced.b} * maxScale, share);
}

KX_RAW_ROW_LOOP void balanceRow(RowValues& row, KXRawVec3 whiteBalance, float maxLevel, float maxScale, int count)
{
    const float rampScale = 1 / (0.05f * maxLevel);
    for (int x = 0; x < count; ++x) {
        const Color camera = row.color(RowValues::kRed, x);
        Color balanced = camera * whiteBalance;
        Color clipped = limit(balanced, 0, maxLevel) * maxScale;
        rebuildGreen(balanced, clipped, unit((camera.g - 0.95f * maxLevel) * rampScale), maxScale, 1 / 1.0001f);
        clipped = limit(clipped, 0, camera.g >= 0.95f * maxLevel ? 1 : maxLevel * maxScale);
        row.setColor(RowValues::kRed, x, balanced);
        row.setColor(RowValues::kClippedRed, x, clipped);
        row[RowValues::kLuminance][x] = meanOf(clipped);
    }
}

/// Rebuilds clipped channels from the others, in the proportions of the highlight-recovery map's colour.
Color recoverFromMap(Color c, Color guide)
{
    // The kernel's states: which of red, green and blue are below the clipping level. Only green clipped, only red
    // unclipped and only blue unclipped are rebuilt from the unclipped channels; any other mix from the map alone.
    const float level = fromSample(KXRawHRMap::maxLevel());
    const bool red = c.r < level;
    const bool green = c.g < level;
    const bool blue = c.b < level;
    if (red && !green && blue)
        return {c.r, 0.5f * guide.g * (c.r / guide.r + c.b / guide.b), c.b};
    if (red && !green && !blue)
        return guide * (c.r / guide.r);
    if (!red && !green && blue)
        return guide * (c.b / guide.b);
    return Color {c.r * guide.r, c.g * guide.g, c.b * guide.b} * (1 / (smallest(guide) + kEpsilon));
}

/// The picture that the maps are stretched over, and a run of one of its rows.
struct RowPlace {
    _KXSize picture;
    int x;
    int y;
    int count;

    float u(int index) const { return (float(x + index) + 0.5f) / float(picture.width); }
    float v() const { return (float(y) + 0.5f) / float(picture.height); }
};

void balanceRowRecoveringHue(RowValues& row, const KXRawToneSetup& tone, const KXRawHRMap& map, RowPlace place)
{
    const auto ramp = [&](float value) { return unit((value - 0.8f * tone.maxLevel) / (0.2f * tone.maxLevel)); };
    for (int x = 0; x < place.count; ++x) {
        const Color camera = row.color(RowValues::kRed, x);
        Color recovered = camera;
        if (largest(camera) >= fromSample(KXRawHRMap::maxLevel()))
            recovered = recoverFromMap(camera, load(map.lookup2(place.u(x), place.v()).data(), 0));
        Color balanced = recovered * tone.whiteBalance * (1 / kRecoveryScale);
        Color clipped = limit(balanced, 0, tone.maxLevel) * tone.maxScale;
        rebuildGreen(balanced, clipped, ramp(camera.g), tone.maxScale, 1);
        clipped = unit(mix(clipped, gray(largest(clipped)), ramp(smallest(camera)))) * kRecoveryScale;
        row.setColor(RowValues::kRed, x, balanced * kRecoveryScale);
        row.setColor(RowValues::kClippedRed, x, clipped);
        row[RowValues::kLuminance][x] = meanOf(clipped);
    }
}

/// Reads a map as the kernel does: bilinear, and for a RAW photo as the mean of nine places that are a pixel of the
/// map apart, centred half a pixel down and to the right.
template <class Sample>
void sampleMapRow(const KXRawPlaneOf<Sample>& map, float fullScale, bool spread, RowPlace place, float* out)
{
    const float shift = spread ? 0 : -0.5f;
    const auto column = [&](int index) { return place.u(index) * float(map.width()) + shift; };
    const float y = place.v() * float(map.height()) + shift;
    const int top = int(std::floor(y));
    const int left = int(std::floor(column(0))) - 1;

    // Three bilinear samples in a line cover four pixels.
    const auto blend = [spread](float before, float first, float second, float after, float fraction) {
        return spread ? mix(before, after, fraction) + first + second : 3 * mix(first, second, fraction);
    };
    std::vector<float> columns(size_t(int(column(place.count - 1)) + 3 - left));
    for (int index = 0; index < int(columns.size()); ++index) {
        const auto at = [&](int row) { return float(map.nearest(left + index, top + row)); };
        columns[index] = blend(at(-1), at(0), at(1), at(2), y - float(top));
    }
    for (int index = 0; index < place.count; ++index) {
        const float x = greater(column(index) - float(left), 1);
        const float* first = &columns[std::min(size_t(x), columns.size() - 3)];
        out[index]
            = blend(first[-1], first[0], first[1], first[2], x - float(first - columns.data())) * (kNinth / fullScale);
    }
}

KX_RAW_ROW_LOOP void applyVignetting(const KXRawToneSetup& tone, RowPlace place, float* __restrict gains)
{
    const float span = float(std::max(place.picture.width, place.picture.height) - 1);
    const float radiusPerPixel = 2 / span * tone.cropScale;
    const float dy = (float(place.y) + 0.5f - float(place.picture.height) / 2) * radiusPerPixel;
    for (int x = 0; x < place.count; ++x) {
        const float dx = (float(place.x + x) + 0.5f - float(place.picture.width) / 2) * radiusPerPixel;
        // The entry at or below the radius, without interpolating. A picture of one pixel has no span to measure a
        // radius by: its one pixel is the centre.
        constexpr float kLast = KXRawToneSetup::kVignetteTableLength - 1;
        const float at = (dx * dx + dy * dy) * kLast / tone.vignetteRange;
        gains[x] *= tone.vignette[at >= 0 ? size_t(std::min(at, kLast)) : 0];
    }
}

void applyLocalTone(RowValues& row, const KXRawProxyBuilder& proxy, const KXRawMaps::Smoothed& maps, RowPlace place)
{
    const KXRawToneSetup& tone = proxy.tone();
    const float slant = proxy.processEdgeSlant(kEdgeSlant);
    const bool usesEdgeMap = proxy.useOldBilateral();
    float surrounds[RowValues::kLength];
    float edges[RowValues::kLength];
    sampleMapRow(maps.map, kKXRawFullScale, !proxy.isNonRaw(), place, surrounds);
    if (usesEdgeMap)
        sampleMapRow(maps.edges, 1, !proxy.isNonRaw(), place, edges);

    for (int x = 0; x < place.count; ++x) {
        const float luminance = row[RowValues::kLuminance][x];
        const float edge = usesEdgeMap ? unit(edges[x]) : edgeWeight(surrounds[x] - luminance, slant);
        const float local = mix(surrounds[x], luminance, edge);
        float gain = row[RowValues::kGain][x] * lookUp(tone.highlightBase, surrounds[x]);
        gain *= lookUp(tone.midtone, local * gain);
        gain *= lookUp(tone.shadowHighlight, local * gain);
        // On the 16-bit scale, with 10 to keep the darkest pixels from dividing by nothing.
        const float detail = std::min(luminance, 1.0f) * 65535 / (local * 65535 + 10) - 1;
        row[RowValues::kGain][x] = gain;
        row[RowValues::kScale][x] = (1 + detail * tone.localContrast) * lookUp(tone.dehazeScale, local);
        row[RowValues::kOffset][x] -= lookUp(tone.dehazeBlack, local);
    }
}

KX_RAW_ROW_LOOP void finishColorRow(RowValues& row, const KXRawToneSetup& tone, float boost, float hueScale, int count,
                                    float* __restrict out)
{
    const KXRawMatrix matrix = tone.colorMatrix;
    const float whites = tone.whites;
    for (int x = 0; x < count; ++x) {
        const Color balanced = row.color(RowValues::kRed, x);
        const float luminance = row[RowValues::kLuminance][x];
        const float unclipping = (meanOf(balanced) + kEpsilon) / (luminance + kEpsilon);
        const Color toned
            = (row.color(RowValues::kClippedRed, x) * row[RowValues::kScale][x] + row[RowValues::kOffset][x])
            * (unclipping * row[RowValues::kGain][x] * (1 + luminance * whites));
        const Color camera = nonNegative(keepHue(balanced * hueScale, toned));
        const Color working = nonNegative(mix(matrix * camera, gray(weightedGray(camera)), boostShare(camera, boost)));
        out[4 * x] = working.r;
        out[4 * x + 1] = working.g;
        out[4 * x + 2] = working.b;
        out[4 * x + 3] = unit(luminance);
    }
}

/// From the camera's colours in `row` to four floats for each pixel.
void developRow(RowValues& row, const KXRawProxyBuilder& proxy, const KXRawMaps::Smoothed* maps, RowPlace place,
                float* out)
{
    const KXRawToneSetup& tone = proxy.tone();
    const bool recovers = proxy.processParams().highlightRecoveryV2 && proxy.hrMap();
    if (recovers)
        balanceRowRecoveringHue(row, tone, *proxy.hrMap(), place);
    else
        balanceRow(row, tone.whiteBalance, tone.maxLevel, tone.maxScale, place.count);

    std::fill_n(row[RowValues::kScale], place.count, 1.0f);
    std::fill_n(row[RowValues::kOffset], place.count, tone.blacks);
    std::fill_n(row[RowValues::kGain], place.count, tone.exposureBase);
    if (tone.usesVignette)
        applyVignetting(tone, place, row[RowValues::kGain]);
    if (maps)
        applyLocalTone(row, proxy, *maps, place);
    // The hue is kept from the balanced colour as it was before the highlight recovery scaled it up.
    finishColorRow(row, tone, proxy.processColorBoost(), recovers ? 1 / kRecoveryScale : 1.0f, place.count, out);
}

KX_RAW_ROW_LOOP void encodeLinearPixels(const float* linear, size_t count, float* __restrict encoded)
{
    for (size_t index = 0; index < count; ++index)
        store(encoded + 3 * index, 0, fastPow(load(linear + 4 * index, 0), 1 / kKXRawWorkingGamma));
}

} // namespace

void KXRawColorAdv::setupTransforms(const KXRawProxyBuilder& proxy)
{
    KXRawProxyBuilder built = proxy;
    mTable.resize(kTableLength);
    built.buildTables(mTable.data(), kTableLength);
    mProxy = built.snapshot();
}

KXRawFilter::Buffer<float> KXRawColorAdv::linearRect(_KXRect area)
{
    if (!mProxy)
        return nullptr;
    const KXRawProxyBuilder& proxy = *mProxy;
    const int reach = proxy.isNonRaw() ? 0 : tap(1);
    const _KXRect padded = KXRectOutset(area, reach);
    const Buffer<uint16_t> basePixels = pullSource<uint16_t>(padded);
    if (!basePixels)
        return nullptr;

    const KXRawVec3& balance = proxy.tone().baseWhiteBalance;
    KXRawPlane reds(padded);
    KXRawPlane greens(padded);
    KXRawPlane blues(padded);
    splitBasePixels(basePixels.get(), balance, greens.size(), reds.data(), greens.data(), blues.data());

    const _KXRect picture = KXRectEmpty(bounds()) ? _KXRect {0, 0, proxy.rawWidth(), proxy.rawHeight()} : bounds();
    const _KXSize size {std::max(picture.width, 1), std::max(picture.height, 1)};
    const KXRawMaps::Smoothed* maps = proxy.tone().usesMap ? proxy.smoothedMaps() : nullptr;
    Buffer<float> pixels = makeBuffer<float>(area, 4);
    RowValues row;
    for (const _KXRect run : KXRawCutIntoBlocks(area, {RowValues::kLength, 1})) {
        const float* green = greens.at(run.x, run.y);
        const ptrdiff_t down = reach * greens.stride();
        smoothColorDifference(reds.at(run.x, run.y), green, reach, down, balance[0], run.width, row[RowValues::kRed]);
        smoothColorDifference(blues.at(run.x, run.y), green, reach, down, balance[2], run.width, row[RowValues::kBlue]);
        std::transform(green, green + run.width, row[RowValues::kGreen],
                       [scale = 1 / balance[1]](float g) { return g * scale; });
        developRow(row, proxy, maps, {size, run.x - picture.x, run.y - picture.y, run.width},
                   &pixels[(size_t(run.y - area.y) * area.width + (run.x - area.x)) * 4]);
    }
    return pixels;
}

void* KXRawColorAdv::rect(int x, int y, int width, int height)
{
    const _KXRect area {x, y, width, height};
    const Buffer<float> linear = linearRect(area);
    if (!linear)
        return nullptr;
    const size_t count = size_t(width) * height;
    Buffer<float> pixels = makeBuffer<float>(area, 3);
    encodeLinearPixels(linear.get(), count, pixels.get());
    const KXRaw3DLut* look = mProxy->lookTable();
    for (float* pixel = pixels.get(); pixel < pixels.get() + 3 * count; pixel += 3)
        store(pixel, 0, kRGBToYCbCr * (look ? look->map(load(pixel, 0)) : load(pixel, 0)));
    return pixels.release();
}
