/*
 * Scalar tone-curve and sRGB transfer functions, each curve with its inverse direction. The tone
 * curves are eighth-degree polynomials and don't clamp; the sRGB pair limits its input to 0 to 1.
 */
#pragma once

#include <algorithm>
#include <cmath>

// The twins of KXRawColorSpaceStage.glsl.
namespace KXRawColorSpaceMath {

inline float cameraToneCurve(float x)
{
    constexpr float e[9] {0.0027706f, 0.43824f, 16.587f, -74.231f, 200.06f, -386.71f, 478.28f, -320.36f, 86.936f};
    // Horner's scheme, from the highest power down: `e[i]` belongs to x to the power i, so x = 0
    // gives `e[0]`.
    float y = e[8];
    for (int i = 7; i >= 0; --i)
        y = y * x + e[i];
    return y;
}

inline float inverseCameraToneCurve(float x)
{
    constexpr float d[9] {0.001995f, 1.0909f, -6.6781f, 41.62f, -159.98f, 369.39f, -492.72f, 347.83f, -99.709f};
    float y = d[8];
    for (int i = 7; i >= 0; --i)
        y = y * x + d[i];
    return y;
}

inline float encodeSRGB(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    // For example, 0.5 encodes to about 0.735.
    return v <= 0.0031308f ? float(12.92 * double(v)) : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
}

inline float decodeSRGB(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

} // namespace KXRawColorSpaceMath
