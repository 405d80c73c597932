#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLut.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/Color/KXRaw3DLut.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawMath.h"

using namespace KXRawMath;

const KXFilterDefinition KXCoreFilterRAWLut::kDefinition {
    .className = "KXCoreFilterRAWLut",
    .displayName = "RAWLut",
    .title = "RAWLut",
    .fragment = KX_KERNEL(RawLut_frag),
};

void KXCoreFilterRAWLut::copy(const KXCoreFilter* from)
{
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
        const float x = float(i) / float(kOutputCurveEntries - 1) * float(length - 1);
        const int j = int(x);
        const float f = x - float(j);
        table[i] = (1 - f) * curve[j] + f * curve[std::min(j + 1, length - 1)];
    }
    return table;
}

inline float atOutputCurve(const float* table, float v)
{
    return table[std::clamp(int(v * float(kOutputCurveEntries - 1)), 0, kOutputCurveEntries - 1)];
}

/// The tone curve's entry at the integer part of the value's place, without interpolation.
inline float atToneCurve(std::span<const float> tone, float v)
{
    return tone[std::clamp(int(float(tone.size() - 1) * v), 0, int(tone.size()) - 1)];
}

KX_RAW_ROW_LOOP void finishPlainLutRow(const uint16_t* __restrict in, uint16_t* __restrict out, int count,
                                       const float* curve, bool enhance, float gamutLimit, bool sourceAlpha)
{
    const float scaleIn = KXCoreFilterRAW::kFloat16Range / 65535;
    // The table look-ups are gathers, which the compiler's costs alone would leave scalar.
#pragma clang loop vectorize(enable)
    for (int x = 0; x < count; ++x) {
        const uint16_t* pixel = in + 4 * x;
        // Each choice is made channel by channel: a choice between whole colours keeps the loop from vector code.
        const Color c = unit(unit(Color {pixel[0] * scaleIn, pixel[1] * scaleIn, pixel[2] * scaleIn}));
        const Color compressed = compressGamut(c, gamutLimit);
        const Color curved {atOutputCurve(curve, enhance ? compressed.r : c.r),
                            atOutputCurve(curve, enhance ? compressed.g : c.g),
                            atOutputCurve(curve, enhance ? compressed.b : c.b)};
        const Color unified = unifyColor(curved);
        out[4 * x] = toSample(enhance ? unified.r : curved.r);
        out[4 * x + 1] = toSample(enhance ? unified.g : curved.g);
        out[4 * x + 2] = toSample(enhance ? unified.b : curved.b);
        out[4 * x + 3] = sourceAlpha ? pixel[3] : 65535;
    }
}

} // namespace

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWLut::createIdentityLut()
{
    std::vector<float> texels;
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
    desc.setData(CFData::make(texels.data(), CFIndex(texels.size() * sizeof(float))).get());
    return KXCoreImage::imageFromDesc(&desc);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWLut::outputImage()
{
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    const KXRaw3DLut* table = proxy ? proxy->colorTable() : nullptr;
    if (table) {
        if (!inputImageAtIndex(2) || !inputImageAtIndex(3)) {
            setColorLut(createLutFromKXRaw3DLut(table).get());
            mPreGamma = table->requirePreGamma();
            mApplyCurve = table->applyCurve();
            mDimension = table->dimension();
            const int n = scaleLutLevels();
            std::vector<float> curve(static_cast<size_t>(n));
            const std::span<const float> tone = proxy->toneCurve();
            if (mApplyCurve)
                resizeLUT(int(tone.size()), n, 1, tone.data(), curve.data());
            else
                for (int i = 0; i < n; ++i)
                    curve[i] = float(i) / float(n - 1);
            setToneCurveLut(tableImage(curve, 1, nullptr).get());
        }
    } else {
        setColorLut(createIdentityLut().get());
        mPreGamma = false;
        mApplyCurve = false;
        mDimension = 2;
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
    uniforms.set("GamutLimit", proxy ? proxy->processGamutLimit() : 0.0f);
}

int KXCoreFilterRAWLut::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    KX_REQUIRE(source && destination && source->depth() == 16 && destination->depth() == 16, kKXErrBadParam);
    KX_REQUIRE(source->planes() >= 3 && destination->planes() >= 3, kKXErrBadParam);
    _KXVec3 size {};
    int length = 0;
    const float* curve = getLutPtr(inputImageAtIndex(1), size, length);
    const int curveLength = curve ? std::min(size.x, int(length / sizeof(float))) : 0;
    const std::vector<float> outputCurve = outputCurveTable(curve, curveLength);

    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    const KXRaw3DLut* table = proxy ? proxy->colorTable() : nullptr;
    if (table && !table->data())
        table = nullptr;
    const bool preGamma = table && table->requirePreGamma();
    const std::span<const float> tone = table && table->applyCurve() ? proxy->toneCurve() : std::span<const float>();
    const bool enhance = processColorEnhancements();
    const float gamutLimit = proxy ? proxy->processGamutLimit() : 0;
    const float scaleIn = kFloat16Range / 65535;

    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    const _KXRect inside = source->bounds();
    if (!table && tone.empty() && source->planes() == 4 && destination->planes() == 4 && destination->hasAlpha()
        && area.x >= inside.x && area.right() <= inside.right()) {
        for (int y = area.y; y < area.bottom(); ++y) {
            const int sourceY = std::clamp(y, inside.y, inside.bottom() - 1);
            finishPlainLutRow(source->pixel<uint16_t>(area.x, sourceY), destination->pixel<uint16_t>(area.x, y),
                              area.width, outputCurve.data(), enhance, gamutLimit, source->hasAlpha());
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
                if (preGamma)
                    c = {encodeSRGB(unit(c.r)), encodeSRGB(unit(c.g)), encodeSRGB(unit(c.b))};
                c = table->map(c);
                if (preGamma)
                    c = {decodeSRGB(c.r), decodeSRGB(c.g), decodeSRGB(c.b)};
            }
            if (enhance)
                c = unit(compressGamut(c, gamutLimit));
            if (!tone.empty())
                c = unit(keepHue(c, {atToneCurve(tone, c.r), atToneCurve(tone, c.g), atToneCurve(tone, c.b)}));
            const float* curveTable = outputCurve.data();
            c = {atOutputCurve(curveTable, c.r), atOutputCurve(curveTable, c.g), atOutputCurve(curveTable, c.b)};
            if (enhance)
                c = unifyColor(c);
            out[0] = toSample(c.r);
            out[1] = toSample(c.g);
            out[2] = toSample(c.b);
            if (destination->hasAlpha())
                out[3] = source->hasAlpha() ? in[3] : 65535;
        }
    }
    return kKXNoError;
}

_KXVec3F KXCoreFilterRAWLut::reverseColor(_KXVec3F color) const
{
    _KXVec3F c = KXCoreFilterRAWBase::reverseColor(inputImageAtIndex(1), color);
    if (mApplyCurve) {
        float channels[3] {c.x, c.y, c.z};
        const int high = int(std::max_element(channels, channels + 3) - channels);
        const int low = int(std::min_element(channels, channels + 3) - channels);
        const int middle = high == low ? (high + 1) % 3 : 3 - high - low;
        const float ratio = (channels[middle] - channels[low] + 0.0001f) / (channels[high] - channels[low] + 0.0001f);
        c = KXCoreFilterRAWBase::reverseColor(inputImageAtIndex(2), c);
        float reversed[3] {c.x, c.y, c.z};
        reversed[middle] = (reversed[high] - reversed[low]) * ratio + reversed[low];
        c = {reversed[0], reversed[1], reversed[2]};
    }
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    const KXRaw3DLut* table = proxy ? proxy->colorTable() : nullptr;
    if (!table || !table->data() || table->dimension() <= 2)
        return c;
    const Color target = mPreGamma ? Color {encodeSRGB(unit(c.x)), encodeSRGB(unit(c.y)), encodeSRGB(unit(c.z))}
                                   : Color {c.x, c.y, c.z};
    const float m = float(table->dimension() - 1);
    const auto distance = [&](Color p) {
        const Color out = table->map(p);
        return square(out.r - target.r) + square(out.g - target.g) + square(out.b - target.b);
    };
    // Coarsely over the lattice, then finely around the best point.
    Color best = target;
    float bestDistance = 1;
    for (int r = 0; r <= int(m); ++r) {
        for (int g = 0; g <= int(m); ++g) {
            for (int b = 0; b <= int(m); ++b) {
                const Color p {float(r) / m, float(g) / m, float(b) / m};
                if (const float d = distance(p); d < bestDistance) {
                    bestDistance = d;
                    best = p;
                }
            }
        }
    }
    const Color lattice = best;
    for (int a = -5; a <= 5; ++a) {
        for (int b = -5; b <= 5; ++b) {
            for (int d = -5; d <= 5; ++d) {
                const Color p = unit(Color {lattice.r + float(a) / (5 * m), lattice.g + float(b) / (5 * m),
                                            lattice.b + float(d) / (5 * m)});
                if (const float distanceHere = distance(p); distanceHere < bestDistance) {
                    bestDistance = distanceHere;
                    best = p;
                }
            }
        }
    }
    if (bestDistance >= 1)
        best = target;
    if (mPreGamma)
        best = {decodeSRGB(best.r), decodeSRGB(best.g), decodeSRGB(best.b)};
    return {best.r, best.g, best.b};
}
