/*
 * Finishes an RGB picture: colour table, gamut compression, tone curve and output curve, in that
 * order, as far as the photo asks for them. Input 1 is the output curve, input 2 the tone curve
 * and input 3 the colour table; outputImage fills the last two and sets the flags that go with
 * them. The CPU path takes the table and tone curve straight from the proxy and only the output
 * curve from its input, with a faster row loop where neither of the two is in use. reverseColor
 * goes the other way through the inputs and flags, so it relies on outputImage having prepared
 * them.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLut.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/Color/KXRaw3DLut.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawMath.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

using namespace KXRawMath;

const KXFilterDefinition KXCoreFilterRAWLut::kDefinition {
    .className = "KXCoreFilterRAWLut",
    .displayName = "RAWLut",
    .title = "RAWLut",
    .fragment = KX_KERNEL(RawLut_frag),
};

void KXCoreFilterRAWLut::copy(const KXCoreFilter* from)
{
    // outputImage leaves these values alone when inputs 2 and 3 are already there, so a copy that
    // holds both would draw with its own old flags if they were not taken over here.
    if (const auto* source = copyBase(from)) {
        mPreGamma = source->mPreGamma;
        mApplyCurve = source->mApplyCurve;
        mDimension = source->mDimension;
        mToneCurveLength = source->mToneCurveLength;
    }
}

namespace {

/// One row of the stage where there is neither a colour table nor a tone curve: what the general loop does for each
/// pixel, in a loop of its own that the compiler makes vector code of. `in` and `out` step four samples a pixel.
constexpr int kOutputCurveEntries = 65536;

/// The output curve at 65536 evenly spaced values, interpolated once for a call, so that a pixel reads one entry.
std::vector<float> outputCurveTable(const float* curve, int length)
{
    std::vector<float> table(kOutputCurveEntries);
    for (int i = 0; i < kOutputCurveEntries; ++i) {
        // Spreads the entries over the whole curve, ends included. With a curve of 3 values, entry
        // 65535 falls on x = 2, so j = 2 and f = 0; the limit on j + 1 then keeps the second read
        // at index 2 instead of going one past the end.
        const float x = float(i) / float(kOutputCurveEntries - 1) * float(length - 1);
        const int j = int(x);
        const float f = x - float(j);
        table[i] = (1 - f) * curve[j] + f * curve[std::min(j + 1, length - 1)];
    }
    return table;
}

inline float atOutputCurve(const float* table, float v)
{
    // Truncates to an entry: 0.5 gives 32767.5 and so entry 32767. Values outside 0 to 1 read the
    // first or last entry, but the cast comes before the clamp, so the scaled value must still fit
    // an int.
    return table[std::clamp(int(v * float(kOutputCurveEntries - 1)), 0, kOutputCurveEntries - 1)];
}

/// The tone curve's entry at the integer part of the value's place, without interpolation.
inline float atToneCurve(std::span<const float> tone, float v)
{
    // The curve must not be empty, as the upper limit would then be -1; the caller tests for that.
    // With 1024 entries, 0.5 gives 511.5 and reads entry 511.
    return tone[std::clamp(int(float(tone.size() - 1) * v), 0, int(tone.size()) - 1)];
}

/// One row of the stage where there is neither a colour table nor a tone curve: what the general loop does for each
/// pixel, in a loop of its own that the compiler makes vector code of. `in` steps `S` samples a pixel and `out` `D`;
/// with `alpha` the fourth sample of each source pixel is carried over.
template <int S, int D, bool alpha>
KX_RAW_INLINE void finishPlainLut(const uint16_t* __restrict in, uint16_t* __restrict out, int count,
                                  const float* curve, bool enhance, float gamutLimit)
{
    const float scaleIn = KXCoreFilterRAW::kFloat16Range / 65535;
    // The table look-ups are gathers, which the compiler's costs alone would leave scalar.
#pragma clang loop vectorize(enable)
    for (int x = 0; x < count; ++x) {
        const uint16_t* pixel = in + S * x;
        // Each choice is made channel by channel: a choice between whole colours keeps the loop from vector code.
        const Color c = unit(unit(Color {pixel[0] * scaleIn, pixel[1] * scaleIn, pixel[2] * scaleIn}));
        // Compression is computed even where enhance is off, and the look-ups below choose between
        // the two results. That spares the loop a branch. The steps must stay in line with the
        // general loop in applyToCPUImage, or the two would draw the same photo differently.
        const Color compressed = compressGamut(c, gamutLimit);
        const Color curved {atOutputCurve(curve, enhance ? compressed.r : c.r),
                            atOutputCurve(curve, enhance ? compressed.g : c.g),
                            atOutputCurve(curve, enhance ? compressed.b : c.b)};
        const Color unified = unifyColor(curved);
        out[D * x] = toSample(enhance ? unified.r : curved.r);
        out[D * x + 1] = toSample(enhance ? unified.g : curved.g);
        out[D * x + 2] = toSample(enhance ? unified.b : curved.b);
        // The flag is a template constant, so layouts without a fourth sample contain no access to
        // it. It may be true only where both S and D are at least 4.
        if constexpr (alpha)
            out[D * x + 3] = pixel[3];
    }
}

// This and the next two functions fix the layouts at compile time and give plainLutRow something
// to point to. `__restrict` promises that the two rows do not overlap, so they must not be called
// with one buffer as both source and destination.
KX_RAW_ROW_LOOP void finishPlainLutRowRGBA(const uint16_t* __restrict in, uint16_t* __restrict out, int count,
                                           const float* curve, bool enhance, float gamutLimit)
{
    finishPlainLut<4, 4, true>(in, out, count, curve, enhance, gamutLimit);
}

KX_RAW_ROW_LOOP void finishPlainLutRowRGB(const uint16_t* __restrict in, uint16_t* __restrict out, int count,
                                          const float* curve, bool enhance, float gamutLimit)
{
    finishPlainLut<3, 3, false>(in, out, count, curve, enhance, gamutLimit);
}

KX_RAW_ROW_LOOP void finishPlainLutRowRGBAToRGB(const uint16_t* __restrict in, uint16_t* __restrict out, int count,
                                                const float* curve, bool enhance, float gamutLimit)
{
    finishPlainLut<4, 3, false>(in, out, count, curve, enhance, gamutLimit);
}

using PlainLutRow = void (*)(const uint16_t*, uint16_t*, int, const float*, bool, float);

/// The plain row for the source's and destination's layouts, or null where the general loop draws them.
PlainLutRow plainLutRow(const __KXImage& source, const __KXImage& destination)
{
    // A destination of four planes without transparency is not matched here, nor is a source of
    // more than four planes; those pictures go through the general loop.
    if (source.planes() == 4 && destination.planes() == 4 && destination.hasAlpha())
        return finishPlainLutRowRGBA;
    if (destination.planes() == 3 && !destination.hasAlpha())
        return source.planes() == 3 ? finishPlainLutRowRGB
             : source.planes() == 4 ? finishPlainLutRowRGBAToRGB
                                    : nullptr;
    return nullptr;
}

/// The output curve's table for a curve, made once for each curve of the last few that a render draws with: every
/// band and strip of a picture finishes with the same curve.
std::shared_ptr<const std::vector<float>> sharedOutputCurveTable(const float* curve, int length)
{
    struct Entry {
        std::vector<float> curve;
        // Shared ownership lets a caller go on drawing with a table that another thread has
        // meanwhile pushed out of the list.
        std::shared_ptr<const std::vector<float>> table;
    };
    constexpr size_t kKeptTables = 4;
    // Guards the list, which all threads that render share.
    static std::mutex mutex;
    static std::deque<Entry> entries;
    const std::span<const float> values(curve, curve ? size_t(std::max(length, 0)) : 0);
    {
        // The lock ends with this block, so others are not held up while a table is computed. Two
        // threads that miss at once may therefore both build and store the same table, which costs
        // a place in the list but gives equal results.
        const std::lock_guard lock(mutex);
        for (const Entry& entry : entries) {
            // Curves are compared by value and not by address, because a buffer may be reused for
            // another curve.
            if (std::ranges::equal(entry.curve, values))
                return entry.table;
        }
    }
    auto table = std::make_shared<const std::vector<float>>(outputCurveTable(curve, length));
    const std::lock_guard lock(mutex);
    // The key is a copy of the curve's values, so it does not depend on the caller's buffer
    // staying alive.
    entries.push_front({std::vector<float>(values.begin(), values.end()), table});
    // The table added longest ago goes first; a hit does not move its entry forward.
    if (entries.size() > kKeptTables)
        entries.pop_back();
    return table;
}

} // namespace

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWLut::createIdentityLut()
{
    std::vector<float> texels;
    // The eight corners of the cube, each holding its own coordinates, so that linear
    // interpolation returns the colour put in. Blue runs fastest: texel 1 is (0, 0, 1) and texel 4
    // is (1, 0, 0). reverseColor walks the texels in the same order.
    for (int red = 0; red < 2; ++red) {
        for (int green = 0; green < 2; ++green) {
            for (int blue = 0; blue < 2; ++blue)
                texels.insert(texels.end(), {float(red), float(green), float(blue)});
        }
    }
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 3, kKXImageDataTypeFloat));
    desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 3, kKXImageDataTypeFloat));
    desc.setDataSize({2, 2, 2});
    // 24 floats, 96 bytes, matching the 2 by 2 by 2 texels of three 32-bit channels declared
    // above.
    desc.setData(CFData::make(texels.data(), CFIndex(texels.size() * sizeof(float))).get());
    return KXCoreImage::imageFromDesc(&desc);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWLut::outputImage()
{
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    const KXRaw3DLut* table = proxy ? proxy->colorTable() : nullptr;
    if (table) {
        // If either image is missing, both are made anew together with the flags, so they describe
        // the same table. If both are there, nothing is touched.
        if (!inputImageAtIndex(2) || !inputImageAtIndex(3)) {
            setColorLut(createLutFromKXRaw3DLut(table).get());
            mPreGamma = table->requirePreGamma();
            mApplyCurve = table->applyCurve();
            mDimension = table->dimension();
            const int n = scaleLutLevels();
            std::vector<float> curve(static_cast<size_t>(n));
            const std::span<const float> tone = proxy->toneCurve();
            // The tone curve is resampled to n levels. A table that wants no curve gets a straight
            // ramp instead, which changes nothing: 5 levels would be 0, 0.25, 0.5, 0.75 and 1.
            if (mApplyCurve)
                resizeLUT(int(tone.size()), n, 1, tone.data(), curve.data());
            else
                for (int i = 0; i < n; ++i)
                    curve[i] = float(i) / float(n - 1);
            setToneCurveLut(tableImage(curve, 1, nullptr).get());
        }
    } else {
        // Without a colour table an identity takes its place, even over a table set before, and
        // the flags are reset with it so that none of an earlier photo's remain.
        setColorLut(createIdentityLut().get());
        mPreGamma = false;
        mApplyCurve = false;
        mDimension = 2;
        // An empty input 2 borrows the output curve's image. As mApplyCurve is false, reverseColor
        // does not undo it as a tone curve.
        if (!inputImageAtIndex(2) && inputImageAtIndex(1))
            setToneCurveLut(inputImageAtIndex(1));
    }
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent(0));
}

KXCoreImageDesc KXCoreFilterRAWLut::outputImageDesc() const
{
    const KXCoreImage* input = inputImage();
    const KXCoreImageDesc* desc = input ? input->rootDesc() : nullptr;
    return desc ? KXCoreImageDesc(*desc) : KXCoreFilter::outputImageDesc();
}

int KXCoreFilterRAWLut::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    if (index == 0)
        return KXCoreFilterRAWBase2::setSamplerAttributesForIndex(index, sampler);
    // The two curves are addressed along U only, while the colour table, input 3, needs its other
    // two axes clamped as well. Higher indices are left as they came.
    if (index <= 3) {
        sampler->magFilter = KXGPUSamplerDesc::Filter::Linear;
        sampler->minFilter = KXGPUSamplerDesc::Filter::Linear;
        sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
        if (index == 3) {
            sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
            sampler->addressModeW = KXGPUSamplerDesc::AddressMode::ClampToEdge;
        }
    }
    return kKXNoError;
}

bool KXCoreFilterRAWLut::processColorEnhancements() const
{
    const KXRawProxyBuilder* proxy = rawProxy();
    // Asked by both setUniforms and applyToCPUImage, so the kernel and the CPU path make the same
    // choice. Without a proxy the answer is no.
    return proxy && proxy->majorProcessVersion() >= 2 && !proxy->isNonRaw();
}

void KXCoreFilterRAWLut::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXRawProxyBuilder* proxy = rawProxy();
    uniforms.set("PreGamma", mPreGamma ? 1 : 0);
    uniforms.set("ApplyCurve", mApplyCurve ? 1 : 0);
    uniforms.set("TargetSRGB", 0);
    uniforms.set("Dimension", float(mDimension));
    uniforms.set("ProcessColorEnhancements", processColorEnhancements() ? 1 : 0);
    // The fallback of 0 occurs only without a proxy, when ProcessColorEnhancements is 0 as well.
    uniforms.set("GamutLimit", proxy ? proxy->processGamutLimit() : 0.0f);
}

int KXCoreFilterRAWLut::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    KX_REQUIRE(source && destination && source->depth() == 16 && destination->depth() == 16, kKXErrBadParam);
    KX_REQUIRE(source->planes() >= 3 && destination->planes() >= 3, kKXErrBadParam);
    // A destination with transparency takes each source pixel's fourth sample, which a source of three planes lacks.
    KX_REQUIRE(!destination->hasAlpha() || source->planes() >= 4, kKXErrBadParam);
    _KXVec3 size {};
    int length = 0;
    const float* curve = getLutPtr(inputImageAtIndex(1), size, length);
    // Takes the smaller of the stated width and what the data holds: a width of 1024 with 2048
    // bytes gives 512 entries, so no read goes past the buffer.
    const int curveLength = curve ? std::min(size.x, int(length / sizeof(float))) : 0;
    const std::shared_ptr<const std::vector<float>> outputCurve = sharedOutputCurveTable(curve, curveLength);

    // The snapshot must stay in scope for the whole call, because the table and the tone curve
    // below belong to it.
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    const KXRaw3DLut* table = proxy ? proxy->colorTable() : nullptr;
    // Read from the table itself and not from mPreGamma, so the CPU path does not depend on the
    // state that outputImage leaves behind.
    const bool preGamma = table && table->requirePreGamma();
    const std::span<const float> tone = table && table->applyCurve() ? proxy->toneCurve() : std::span<const float>();
    const bool enhance = processColorEnhancements();
    const float gamutLimit = proxy ? proxy->processGamutLimit() : 0;
    const float scaleIn = kFloat16Range / 65535;

    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    const _KXRect inside = source->bounds();
    const PlainLutRow plainRow = !table && tone.empty() ? plainLutRow(*source, *destination) : nullptr;
    // A plain row reads area.width source pixels one after another without clamping x, so the
    // columns must all lie inside the source. Rows may lie outside, since their y is clamped. An
    // area that sticks out sideways goes to the general loop, which clamps both.
    if (plainRow && area.x >= inside.x && area.right() <= inside.right()) {
        for (int y = area.y; y < area.bottom(); ++y) {
            const int sourceY = std::clamp(y, inside.y, inside.bottom() - 1);
            plainRow(source->pixel<uint16_t>(area.x, sourceY), destination->pixel<uint16_t>(area.x, y), area.width,
                     outputCurve->data(), enhance, gamutLimit);
        }
        return kKXNoError;
    }
    for (int y = area.y; y < area.bottom(); ++y) {
        const int sourceY = std::clamp(y, source->bounds().y, source->bounds().bottom() - 1);
        uint16_t* out = destination->pixel<uint16_t>(area.x, y);
        for (int x = area.x; x < area.right(); ++x, out += destination->planes()) {
            const int sourceX = std::clamp(x, source->bounds().x, source->bounds().right() - 1);
            const uint16_t* in = source->pixel<uint16_t>(sourceX, sourceY);
            Color c = unit(Color {in[0] * scaleIn, in[1] * scaleIn, in[2] * scaleIn});
            if (table) {
                // Such a table is indexed by sRGB-encoded values and also answers in them, so the
                // encoding before the look-up and the decoding after it belong together.
                if (preGamma)
                    c = {encodeSRGB(unit(c.r)), encodeSRGB(unit(c.g)), encodeSRGB(unit(c.b))};
                c = table->map(c);
                if (preGamma)
                    c = {decodeSRGB(c.r), decodeSRGB(c.g), decodeSRGB(c.b)};
            }
            // Compression follows the table and precedes the curves, so that they receive colours
            // already brought within the limit.
            if (enhance)
                c = unit(compressGamut(c, gamutLimit));
            // keepHue gets the colour from before the curve along with the three curved channels,
            // as curving channels independently would shift the hue.
            if (!tone.empty())
                c = unit(keepHue(c, {atToneCurve(tone, c.r), atToneCurve(tone, c.g), atToneCurve(tone, c.b)}));
            const float* curveTable = outputCurve->data();
            c = {atOutputCurve(curveTable, c.r), atOutputCurve(curveTable, c.g), atOutputCurve(curveTable, c.b)};
            if (enhance)
                c = unifyColor(c);
            out[0] = toSample(c.r);
            out[1] = toSample(c.g);
            out[2] = toSample(c.b);
            // The check at the top has made sure that a source read here has a fourth sample.
            if (destination->hasAlpha())
                out[3] = in[3];
        }
    }
    return kKXNoError;
}

_KXVec3F KXCoreFilterRAWLut::reverseColor(_KXVec3F color) const
{
    // The steps are undone last to first: the output curve, then the tone curve, then the colour
    // table.
    _KXVec3F c = KXCoreFilterRAWBase::reverseColor(inputImageAtIndex(1), color);
    if (mApplyCurve) {
        // The channel recomputed is the one the kernel's hue preservation recomputes, with its rules for ties.
        float channels[3] {c.x, c.y, c.z};
        int high = 0;
        int low = 0;
        // Finds the places of the largest and smallest channel. The two differ even in a tie,
        // three equal channels giving high 0 and low 2, so the three places add up to 3 and the
        // middle one follows by subtraction. For (0.2, 0.5, 0.3), high is 1, low is 0 and middle
        // is 2.
        if (c.y > c.x) {
            high = c.y < c.z ? 2 : 1;
            low = c.z > c.x ? 0 : 2;
        } else {
            low = c.z <= c.y ? 2 : 1;
            high = c.x >= c.z ? 0 : 2;
        }
        const int middle = 3 - high - low;
        // Where the middle channel lies between the others, measured before the curve is undone.
        // The small constant avoids dividing by zero for a grey, whose ratio becomes 1. For (0.2,
        // 0.5, 0.3) it is 0.1001 / 0.3001, about 0.334.
        const float ratio = (channels[middle] - channels[low] + 0.0001f) / (channels[high] - channels[low] + 0.0001f);
        c = KXCoreFilterRAWBase::reverseColor(inputImageAtIndex(2), c);
        float reversed[3] {c.x, c.y, c.z};
        // Replaces the middle channel's own reversed value by one at the same relative place. With
        // that ratio, and high and low reversed to 0.4 and 0.1, it becomes about 0.2.
        reversed[middle] = (reversed[high] - reversed[low]) * ratio + reversed[low];
        c = {reversed[0], reversed[1], reversed[2]};
    }
    _KXVec3 size {};
    int length = 0;
    const float* texels = getLutPtr(inputImageAtIndex(3), size, length);
    // A table of two texels a side is taken for the identity that createIdentityLut makes, so
    // there is nothing to search. A size of 0 ends here too, before the texels are read or divided
    // by.
    if (size.x <= 2 && size.y <= 2 && size.z <= 2)
        return c;
    // The table's contents are sRGB-encoded in this case, so the search compares encoded colours
    // and the result is decoded at the end.
    const Color target = mPreGamma ? Color {encodeSRGB(c.x), encodeSRGB(c.y), encodeSRGB(c.z)} : Color {c.x, c.y, c.z};
    const auto distance = [&](const float* out) {
        return square(out[0] - target.r) + square(out[1] - target.g) + square(out[2] - target.b);
    };
    // Coarsely over the texels of the table that is drawn with, in the order in which they lie (blue fastest).
    const size_t stride = size_t(length) / (size_t(size.x) * size.y * size.z * sizeof(float));
    int index[3] {};
    // Distances are squared, and only texels closer than 1 count. If none is, the search goes on
    // around texel (0, 0, 0); among equally close ones the first is kept.
    float coarseDistance = 1;
    const float* texel = texels;
    for (int r = 0; r < size.x; ++r) {
        for (int g = 0; g < size.y; ++g) {
            for (int b = 0; b < size.z; ++b, texel += stride) {
                if (const float d = distance(texel); d < coarseDistance) {
                    coarseDistance = d;
                    index[0] = r;
                    index[1] = g;
                    index[2] = b;
                }
            }
        }
    }
    // Then finely around that texel, through the library's table. What no point comes near stays as it was.
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    const KXRaw3DLut* table = proxy ? proxy->colorTable() : nullptr;
    Color result = target;
    if (table) {
        // Turns texel indices into coordinates from 0 to 1. The indices come from input 3, so that
        // image and the proxy's table must have the same edge length.
        const float m = float(table->dimension() - 1);
        float bestDistance = 1;
        // Tries 11 places an axis, 1331 in all, from one texel below to one above in steps of a
        // fifth. With 33 entries a side m is 32, so index 16 and a = 3 give 16.6 / 32 = 0.51875.
        for (int a = -5; a <= 5; ++a) {
            for (int b = -5; b <= 5; ++b) {
                for (int d = -5; d <= 5; ++d) {
                    const Color p
                        = unit(Color {(float(index[0]) + float(a) / 5) / m, (float(index[1]) + float(b) / 5) / m,
                                      (float(index[2]) + float(d) / 5) / m});
                    // Goes in as a place in units of texels and comes back as the table's colour
                    // there, which is compared with the target, while p is what gets remembered.
                    float out[3] {p.r * m, p.g * m, p.b * m};
                    table->interpolate(out, 1.0f);
                    if (const float here = distance(out); here < bestDistance) {
                        bestDistance = here;
                        result = p;
                    }
                }
            }
        }
    }
    if (mPreGamma)
        result = {decodeSRGB(result.r), decodeSRGB(result.g), decodeSRGB(result.b)};
    return {result.r, result.g, result.b};
}
