#pragma once

#include "Platform/Rawlix/KXRawTypes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

// Per-pixel arithmetic of RAW development, the twin of the kernels' RAWCommon.glsl. It is free of branches and of
// library calls, so that the loops around it vectorise.

/// Marks a function that loops over a row: it is also built for wide vector units. Its name must be unique, and it
/// should call only KX_RAW_INLINE functions: clang may fail to emit a template that nothing else uses. A fuzzing build
/// has one version only, because the loader runs the chooser of versions before libFuzzer's counters exist.
#if defined(__x86_64__) && !defined(KX_FUZZ)
#define KX_RAW_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define KX_RAW_ROW_LOOP
#endif
#define KX_RAW_INLINE inline __attribute__((always_inline))

namespace KXRawMath {

/// Keeps quotients of light values finite.
inline constexpr float kEpsilon = 0.0001f;
/// The weights of the grey that camera colours are compared with.
inline constexpr KXRawVec3 kGrayWeights {0.25f, 0.65f, 0.10f};

/// A colour: red, green and blue, or Y, Cb and Cr in their places.
struct Color {
    float r;
    float g;
    float b;
};

KX_RAW_INLINE float lesser(float a, float b)
{
    return a < b ? a : b;
}

KX_RAW_INLINE float greater(float a, float b)
{
    return a > b ? a : b;
}

/// What isn't a number becomes `low`, so the result is safe as an index.
KX_RAW_INLINE float limit(float value, float low, float high)
{
    return lesser(greater(value, low), high);
}

KX_RAW_INLINE float unit(float value)
{
    return limit(value, 0, 1);
}

KX_RAW_INLINE float square(float value)
{
    return value * value;
}

KX_RAW_INLINE float mix(float from, float to, float amount)
{
    return from + (to - from) * amount;
}

KX_RAW_INLINE float smoothStep(float from, float to, float value)
{
    const float t = unit((value - from) / (to - from));
    return t * t * (3 - 2 * t);
}

/// The nearest 16-bit sample, 1 being full scale.
KX_RAW_INLINE uint16_t toSample(float value)
{
    return uint16_t(int(unit(value) * kKXRawFullScale + 0.5f));
}

KX_RAW_INLINE float fromSample(uint16_t sample)
{
    return sample * (1.0f / kKXRawFullScale);
}

/// 2 to the power x, to six digits.
KX_RAW_INLINE float fastExp2(float x)
{
    const float bounded = limit(x, -100, 100);
    const int biased = int(bounded + 127.5f);
    const float t = (bounded - float(biased - 127)) * 0.69314718f;
    const float series = 1 + t * (1 + t * (0.5f + t * (1.0f / 6 + t * (1.0f / 24 + t * (1.0f / 120)))));
    return series * std::bit_cast<float>(biased << 23);
}

/// The binary logarithm of a positive x, to six digits.
KX_RAW_INLINE float fastLog2(float x)
{
    constexpr int32_t kBitsOfRootHalf = 0x3f3504f3;
    const int32_t exponent = (std::bit_cast<int32_t>(x) - kBitsOfRootHalf) >> 23;
    const float mantissa = std::bit_cast<float>(std::bit_cast<int32_t>(x) - exponent * (1 << 23));
    const float s = (mantissa - 1) / (mantissa + 1);
    const float s2 = s * s;
    return float(exponent) + 2.88539008f * s * (1 + s2 * (1.0f / 3 + s2 * (1.0f / 5 + s2 * (1.0f / 7))));
}

/// x to a positive power; 0 unless x is positive.
KX_RAW_INLINE float fastPow(float x, float power)
{
    const float result = fastExp2(fastLog2(greater(x, 1e-20f)) * power);
    return x > 0 ? result : 0;
}

KX_RAW_INLINE float encodeSRGB(float x)
{
    const float curved = 1.055f * fastPow(x, 1 / 2.4f) - 0.055f;
    return x < 0.0031308f ? 12.92f * x : curved;
}

KX_RAW_INLINE float decodeSRGB(float x)
{
    const float curved = fastPow((x + 0.055f) / 1.055f, 2.4f);
    return x <= 0.04045f ? x / 12.92f : curved;
}

/// Interpolates in a table whose entries span the values 0 to 1.
KX_RAW_INLINE float lookUp(const float* table, int length, float value)
{
    const int last = length - 1;
    const float position = unit(value) * float(last);
    const int index = int(position);
    return mix(table[index], table[index < last ? index + 1 : last], position - float(index));
}

KX_RAW_INLINE float lookUp(std::span<const float> table, float value)
{
    return lookUp(table.data(), int(table.size()), value);
}

/// The value at which a rising table reaches `result`: the inverse of `lookUp`.
inline float lookUpInverse(std::span<const float> table, float result)
{
    const auto above = std::lower_bound(table.begin(), table.end(), result);
    if (above == table.begin())
        return 0;
    if (above == table.end())
        return 1;
    const float within = (result - above[-1]) / (above[0] - above[-1]);
    return (float(above - table.begin() - 1) + within) / float(table.size() - 1);
}

KX_RAW_INLINE Color operator*(Color c, float factor)
{
    return {c.r * factor, c.g * factor, c.b * factor};
}

KX_RAW_INLINE Color operator*(Color c, const KXRawVec3& factors)
{
    return {c.r * factors[0], c.g * factors[1], c.b * factors[2]};
}

KX_RAW_INLINE Color operator+(Color c, float offset)
{
    return {c.r + offset, c.g + offset, c.b + offset};
}

KX_RAW_INLINE Color operator*(const KXRawMatrix& m, Color c)
{
    return {m[0] * c.r + m[1] * c.g + m[2] * c.b, m[3] * c.r + m[4] * c.g + m[5] * c.b,
            m[6] * c.r + m[7] * c.g + m[8] * c.b};
}

KX_RAW_INLINE Color gray(float value)
{
    return {value, value, value};
}

KX_RAW_INLINE Color mix(Color from, Color to, float amount)
{
    return {mix(from.r, to.r, amount), mix(from.g, to.g, amount), mix(from.b, to.b, amount)};
}

KX_RAW_INLINE Color limit(Color c, float low, float high)
{
    return {limit(c.r, low, high), limit(c.g, low, high), limit(c.b, low, high)};
}

KX_RAW_INLINE Color unit(Color c)
{
    return limit(c, 0, 1);
}

KX_RAW_INLINE Color nonNegative(Color c)
{
    return {greater(c.r, 0), greater(c.g, 0), greater(c.b, 0)};
}

KX_RAW_INLINE Color fastPow(Color c, float power)
{
    return {fastPow(c.r, power), fastPow(c.g, power), fastPow(c.b, power)};
}

KX_RAW_INLINE Color encodeSRGB(Color c)
{
    return {encodeSRGB(c.r), encodeSRGB(c.g), encodeSRGB(c.b)};
}

KX_RAW_INLINE Color decodeSRGB(Color c)
{
    return {decodeSRGB(c.r), decodeSRGB(c.g), decodeSRGB(c.b)};
}

KX_RAW_INLINE Color lookUp(std::span<const float> table, Color c)
{
    return {lookUp(table, c.r), lookUp(table, c.g), lookUp(table, c.b)};
}

KX_RAW_INLINE float largest(Color c)
{
    return greater(c.r, greater(c.g, c.b));
}

KX_RAW_INLINE float smallest(Color c)
{
    return lesser(c.r, lesser(c.g, c.b));
}

KX_RAW_INLINE float weightedGray(Color c)
{
    return c.r * kGrayWeights[0] + c.g * kGrayWeights[1] + c.b * kGrayWeights[2];
}

/// The colour at `index` of a buffer of three floats for each pixel.
KX_RAW_INLINE Color load(const float* pixels, int index)
{
    return {pixels[3 * index], pixels[3 * index + 1], pixels[3 * index + 2]};
}

KX_RAW_INLINE void store(float* pixels, int index, Color c)
{
    pixels[3 * index] = c.r;
    pixels[3 * index + 1] = c.g;
    pixels[3 * index + 2] = c.b;
}

/// Full-range BT.601, with Cb and Cr centred on 0.
inline constexpr KXRawMatrix kRGBToYCbCr {0.299f, 0.587f, 0.114f,     -0.168736f, -0.331264f,
                                          0.5f,   0.5f,   -0.418688f, -0.081312f};
inline constexpr KXRawMatrix kYCbCrToRGB {1, 0, 1.402f, 1, -0.34414f, -0.71414f, 1, 1.772f, 0};

/// The saturation of the HSL model.
KX_RAW_INLINE float saturationOf(Color c)
{
    const float sum = largest(c) + smallest(c);
    return (largest(c) - smallest(c)) / (lesser(sum, 2 - sum) + kEpsilon);
}

/// Gives `changed` the hue of `original`, by placing its middle channel between the other two as it was there. Of two
/// equal channels, the later one counts as the larger.
KX_RAW_INLINE Color keepHue(Color original, Color changed)
{
    const bool redOverGreen = original.r > original.g;
    const bool redOverBlue = original.r > original.b;
    const bool greenOverBlue = original.g > original.b;
    const float high = redOverGreen ? (redOverBlue ? changed.r : changed.b) : (greenOverBlue ? changed.g : changed.b);
    const float low = redOverGreen ? (greenOverBlue ? changed.b : changed.g) : (redOverBlue ? changed.b : changed.r);

    const float middle = greater(lesser(original.r, original.g), lesser(greater(original.r, original.g), original.b));
    const float place = (middle - smallest(original) + kEpsilon) / (largest(original) - smallest(original) + kEpsilon);
    const float rebuilt = mix(low, high, place);
    return {redOverGreen != redOverBlue ? rebuilt : changed.r, redOverGreen == greenOverBlue ? rebuilt : changed.g,
            redOverBlue != greenOverBlue ? rebuilt : changed.b};
}

/// The share of grey, negative, that the colour boost mixes into a camera colour; vivid colours get less.
KX_RAW_INLINE float boostShare(Color camera, float boost)
{
    const float dullness = 1 - saturationOf(unit(camera)) / 10;
    return -square(square(dullness)) * dullness * boost;
}

/// Eases colours at the rim of the working space towards white.
KX_RAW_INLINE Color compressGamut(Color c, float gamutLimit)
{
    const float excess = square(unit(saturationOf(c) - (0.88f + 0.12f * gamutLimit)));
    return unit(mix(c, gray(largest(c)), excess / (excess + 1) * 2));
}

/// Takes the last tinge out of highlights that are nearly white.
KX_RAW_INLINE Color unifyColor(Color c)
{
    const float tinge = square(lesser((largest(c) - smallest(c)) / 0.15f, 1));
    const float height = square(unit((largest(c) - 0.85f) / 0.15f));
    return mix(c, mix(gray(weightedGray(c)), c, tinge), height);
}

/// Holds a sharpened luma near the range of its 3 x 3 neighbourhood, and softens dark halos in bright areas.
KX_RAW_INLINE float limitSharpened(float original, float low, float high, float sum, float sharpened, float limiter)
{
    const float allowance = greater(1 - 3 * limiter, 0);
    const float bound = limit(sharpened, low, high);
    const float overshoot = square(sharpened - bound);
    const float kept = overshoot / greater(overshoot + 0.05f * allowance, 1e-20f) * 1.05f * allowance;
    const float held = mix(bound, sharpened, kept);

    const float mean = sum / 9;
    const float softened = mix(held, mean, lesser(1, (sum - held) * 8) * unit((mean - 0.5f) / 0.5f));
    return held < original ? softened : held;
}

/// From 0 where a difference is small against `slant`, to 1 where it is full scale.
KX_RAW_INLINE float edgeWeight(float difference, float slant)
{
    const float squared = square(difference);
    return unit(squared / (squared + slant) * (1 + slant));
}

} // namespace KXRawMath
