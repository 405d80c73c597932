/*
 * Turns gamma-encoded 16-bit RGB into the finished picture by way of linear light. rect pulls the
 * pixels, converts one row at a time to linear floats, runs a KXRawOutputTransform over it, writes
 * the row back into the pulled buffer and then inverts its pixels if the photo is a negative. The
 * transform takes its tables and settings from the colour stage and its proxy, so without either
 * rect returns null.
 */
#include "Platform/Rawlix/Stages/KXRawGammaLut.h"

using namespace KXRawMath;

namespace {

// unit() is applied whether or not compression is on, so the curves that follow get limited values
// in both cases.
KX_RAW_ROW_LOOP void compressGamutRow(float* pixels, int count, bool compress, float gamutLimit)
{
    for (int x = 0; x < count; ++x) {
        const Color color = unit(load(pixels, x));
        store(pixels, x, compress ? compressGamut(color, gamutLimit) : color);
    }
}

KX_RAW_ROW_LOOP void applyCurveToSamples(const float* __restrict curve, int length, int count,
                                         float* __restrict samples)
{
    for (int index = 0; index < count; ++index)
        samples[index] = lookUp(curve, length, samples[index]);
}

KX_RAW_ROW_LOOP void unifyColorRow(float* pixels, int count)
{
    for (int x = 0; x < count; ++x)
        store(pixels, x, unifyColor(load(pixels, x)));
}

KX_RAW_ROW_LOOP void encodeSRGBSamples(float* samples, int count)
{
    for (int index = 0; index < count; ++index)
        samples[index] = encodeSRGB(unit(samples[index]));
}

KX_RAW_ROW_LOOP void decodeSRGBSamples(float* samples, int count)
{
    for (int index = 0; index < count; ++index)
        samples[index] = decodeSRGB(samples[index]);
}

KX_RAW_ROW_LOOP void linearizeSamples(const uint16_t* samples, int count, float* __restrict linear)
{
    for (int index = 0; index < count; ++index)
        linear[index] = fastPow(fromSample(samples[index]), kKXRawWorkingGamma);
}

} // namespace

KXRawOutputTransform KXRawOutputTransform::from(const KXRawProxyBuilder& proxy, std::span<const float> outputCurve)
{
    // Without a colour table the tone curve is left empty too, and apply then skips both steps.
    const KXRaw3DLut* table = proxy.colorTable();
    return {table,
            table && table->requirePreGamma(),
            table && table->applyCurve() ? proxy.toneCurve() : std::span<const float>(),
            outputCurve,
            proxy.processColorEnhancements(),
            proxy.processGamutLimit()};
}

// The order matters, as each step works on the result of the one before: colour table, gamut, tone
// curve, output curve, unification. The sRGB round trip surrounds the table alone, so the later
// steps get decoded values again.
void KXRawOutputTransform::apply(float* pixels, int count) const
{
    if (colorTable) {
        if (preGamma)
            encodeSRGBSamples(pixels, 3 * count);
        for (int x = 0; x < count; ++x)
            store(pixels, x, colorTable->map(load(pixels, x)));
        if (preGamma)
            decodeSRGBSamples(pixels, 3 * count);
    }
    compressGamutRow(pixels, count, colorEnhancements, gamutLimit);
    if (!toneCurve.empty()) {
        // The three channels go through the curve, then keepHue combines the result with the pixel
        // from before it. The output curve below has no such step and acts on each sample by
        // itself.
        for (int x = 0; x < count; ++x)
            store(pixels, x, unit(keepHue(load(pixels, x), lookUp(toneCurve, load(pixels, x)))));
    }
    if (!outputCurve.empty())
        applyCurveToSamples(outputCurve.data(), int(outputCurve.size()), 3 * count, pixels);
    if (colorEnhancements)
        unifyColorRow(pixels, count);
}

// Each mode but the normal one inverts: a sample of 0 becomes full scale, and full scale becomes
// 0. A monochrome negative then has its three channels replaced by their weighted gray.
void KXRawGammaLut::invertNegative(uint16_t* pixel, int decodeMode)
{
    if (decodeMode == kRawDecodeModeNormal)
        return;
    for (int channel = 0; channel < 3; ++channel)
        pixel[channel] = kKXRawFullScale - pixel[channel];
    // The cap comes before the cast, so that rounding in the weighted sum cannot carry the gray
    // past full scale.
    if (decodeMode == kRawDecodeModeMonochromeNegative)
        std::fill_n(
            pixel, 3,
            uint16_t(lesser(weightedGray({float(pixel[0]), float(pixel[1]), float(pixel[2])}), kKXRawFullScale)));
}

void* KXRawGammaLut::rect(int x, int y, int width, int height)
{
    Buffer<uint16_t> pixels
        = mColorStage && mColorStage->proxy() ? pullSource<uint16_t>({x, y, width, height}) : nullptr;
    if (!pixels)
        return nullptr;
    const KXRawProxyBuilder& proxy = *mColorStage->proxy();
    const KXRawOutputTransform transform = KXRawOutputTransform::from(proxy, mColorStage->table());
    std::vector<float> linear(size_t(width) * 3);
    for (int row = 0; row < height; ++row) {
        // `linear` holds one row, so its size is also the length of a row in samples: with a width
        // of 100, row 2 starts at 600.
        uint16_t* samples = &pixels[row * linear.size()];
        linearizeSamples(samples, 3 * width, linear.data());
        transform.apply(linear.data(), width);
        std::transform(linear.begin(), linear.end(), samples, toSample);
        for (int column = 0; column < width; ++column)
            invertNegative(samples + 3 * column, proxy.decodeMode());
    }
    return pixels.release();
}
