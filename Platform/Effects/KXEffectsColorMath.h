/*
 * Gives the filters stateless curves and conversions that work on one colour at a time. The vector
 * forms either run a scalar curve on each channel or derive a common factor from the largest or
 * smallest channel, which ties the channels together. The YCbCr pair lets a filter change luma
 * alone and convert back; that conversion doesn't clamp, so its callers do.
 */
#pragma once

#include <glm/common.hpp>
#include <glm/exponential.hpp>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Platform/Effects/KXColorMath.h"

#include <algorithm>
#include <cmath>

/// The colour and tone curves of the tone and colour filters. They are the twins of those in
/// Common/KXCoreImage/Filters/Tone/ToneMath.glsl, which explains them: change both together.
namespace KXColorMath {

inline float MidtoneContrast(float x, float contrast)
{
    // k is the slope at the midpoint, while 0, 0.5 and 1 stay in place. For a contrast of 1, k is
    // 2, a is 4 and b is -2, so 0.25 becomes 0.1875.
    const float k = contrast >= 0 ? 1 + contrast : 1 / (1 - contrast);
    const float a = 4 * (k - 1);
    const float b = 2 * (1 - k);
    const float s = x < 0.5f ? 0.0f : 1.0f;
    // The upper half is mirrored onto the lower and the result mirrored back, so 0.75 gives 1 -
    // 0.1875 = 0.8125.
    const float y = x + s * (1 - 2 * x);
    const float v = y * (a * y * y + b * y + 1);
    return v + s * (1 - 2 * v);
}

inline glm::vec3 MidtoneContrast(glm::vec3 x, float contrast)
{
    return {MidtoneContrast(x.r, contrast), MidtoneContrast(x.g, contrast), MidtoneContrast(x.b, contrast)};
}

inline glm::vec3 Saturation(glm::vec3 rgb, float saturation)
{
    const float mn = std::min(std::min(rgb.r, rgb.g), rgb.b);
    const float mx = std::max(std::max(rgb.r, rgb.g), rgb.b);
    // A grey has no spread to scale, and would divide by zero below.
    if (!(mx > mn))
        return rgb;
    // Channels move away from the largest, which stays put. The cap stops the smallest at 0: (0.8,
    // 0.4, 0.2) with a saturation of 1 gets 0.8 / 0.6 = 1.33 rather than 2, giving (0.8, 0.27, 0).
    const float f = std::min(1 + saturation, mx / (mx - mn));
    return (mx - mx * f) + rgb * f;
}

inline glm::vec3 Vibrance(glm::vec3 rgb, float vibrance)
{
    constexpr float kTiny = 2.32830644e-10f;
    const float mn = std::min(rgb.r, std::min(rgb.g, rgb.b));
    const float mx = std::max(rgb.r, std::max(rgb.g, rgb.b));
    const float sum0 = rgb.r + rgb.g + rgb.b;
    const float s0 = (mx - mn) / std::max(mx, kTiny);
    // The same as 1 + vibrance * (1 - s0): greys get the full amount, fully saturated colours
    // none.
    const float f = (1 + vibrance) - vibrance * s0;
    const glm::vec3 c = rgb * f + mx * (1 - f);
    const float sum1 = c.r + c.g + c.b;
    const float mx1 = std::max(c.r, std::max(c.g, c.b));
    // Restores the channel sum that the spread changed, unless that would lift the largest channel
    // above 1; kTiny keeps black from dividing by zero.
    return c * std::min(sum0 / std::max(sum1, kTiny), 1 / std::max(mx1, kTiny));
}

/// The per-channel m of TempAndTint's curve for its two amounts.
inline glm::vec3 TempAndTintCurve(float temp, float tint)
{
    constexpr glm::vec3 kWarm {0.323529422f, 0.25686276f, 0.00980392192f};
    constexpr glm::vec3 kCool {0.213725492f, 0.201960787f, 0.484313726f};
    constexpr glm::vec3 kMagenta {0.111764707f, 0.00588235306f, 0.319607854f};
    constexpr glm::vec3 kGreen {0.0568627454f, 0.252941191f, 0.00980392192f};
    // The sign of each amount picks one of its two tints, as the other's max() is 0. With both
    // amounts 0, a and b are 0.5 and so is m.
    const float t = 0.25f * temp;
    const float u = 0.25f * tint;
    const glm::vec3 a = 0.5f - kWarm * std::max(0.0f, t) - kCool * std::max(0.0f, -t);
    const glm::vec3 b = 0.5f - kMagenta * std::max(0.0f, u) - kGreen * std::max(0.0f, -u);
    return 1.0f - 2.0f * a * b;
}

inline glm::vec3 TempAndTint(glm::vec3 rgb, float temp, float tint)
{
    const glm::vec3 m = TempAndTintCurve(temp, tint);
    // Keeps 0 and 1 fixed and sends 0.5 to m, so an m of 0.5 leaves the colour unchanged.
    return m * rgb / ((1.0f - m) + (2.0f * m - 1.0f) * rgb);
}

inline float Brightness4(float x, float brightness)
{
    const float b = 2 * brightness;
    // The two forms make opposite amounts inverses: at 0.5, a is 0.5 and 0.5 becomes 0.667; at
    // -0.5, a is 2 and 0.5 becomes 0.333.
    const float a = b > 0 ? 1 / (1 + b) : 1 - b;
    return x / (a + (1 - a) * x);
}

inline glm::vec3 Brightness4(glm::vec3 x, float brightness)
{
    const float b = 2 * brightness;
    const float a = b > 0 ? 1 / (1 + b) : 1 - b;
    return x / (a + (1 - a) * x);
}

inline float Brightness(float x, float brightness)
{
    const float b = 1 / (1 + std::abs(brightness));
    const float a = 1 - b;
    // Zero must take this branch, since a is then 0 and the root below divides by it. The root
    // inverts this quadratic: -1 takes 0.5 to 0.375, and 1 takes 0.375 back to 0.5.
    if (brightness <= 0)
        return a * x * x + b * x;
    return (std::sqrt(b * b + 4 * a * x) - b) / (2 * a);
}

inline glm::vec3 Brightness(glm::vec3 rgb, float brightness)
{
    const float mx = std::max(rgb.r, std::max(rgb.g, rgb.b));
    if (!(mx > 0))
        return rgb;
    const float inv = 1 / mx;
    // One factor for all three channels keeps their ratios; `inv` caps it so that the largest
    // doesn't pass 1.
    const float f = Brightness4(mx, brightness) * inv;
    return rgb * std::min(f, inv);
}

// Luma, chroma and hue, and hue, saturation and brightness: the kernels' own source, compiled here as C++.
namespace LumaChromaHue {
using glm::abs;
using glm::clamp;
using glm::fract;
using glm::min;
using glm::mix;
using glm::step;
using glm::vec3;
using glm::vec4;
#define KX_SHARED_INLINE inline
#include "Platform/Effects/KXEffectsLumaChromaHue.glsl"
#undef KX_SHARED_INLINE
} // namespace LumaChromaHue
using LumaChromaHue::HSB2RGB;
using LumaChromaHue::LumaChromaHuetoRGB;
using LumaChromaHue::Maximum;
using LumaChromaHue::Minimum;
using LumaChromaHue::RGB2HSB;
using LumaChromaHue::RGBtoLumaChromaHue;

inline glm::vec3 ColorBlend601(glm::vec3 base, glm::vec3 layer)
{
    // Luma comes from the base, chroma and hue from the layer.
    const float luma = 0.299f * base.r + 0.587f * base.g + 0.114f * base.b;
    const float chroma = maxChannel(layer) - minChannel(layer);
    return LumaChromaHuetoRGB({luma, chroma, RGB2HSB(layer).x});
}

inline float Contrast(float x, float contrast)
{
    const float s = x < 0.5f ? 0.0f : 1.0f;
    const float folded = glm::mix(x, 1 - x, s);
    const float a = 2 * std::abs(contrast);
    const float b = 1 - std::abs(contrast);
    // A negative contrast solves the positive curve backwards: 0.5 takes 0.25 to 0.1875, and -0.5
    // takes 0.1875 to 0.25. Zero belongs to the first case, as a is 0.
    const float y
        = contrast >= 0 ? a * folded * folded + b * folded : (std::sqrt(b * b + 4 * a * folded) - b) / (2 * a);
    return glm::mix(y, 1 - y, s);
}

inline glm::vec3 Contrast(glm::vec3 x, float contrast)
{
    return {Contrast(x.r, contrast), Contrast(x.g, contrast), Contrast(x.b, contrast)};
}

inline glm::vec3 RGBtoYCbCr(glm::vec3 rgb)
{
    // Both chroma rows sum to 0, so greys give 0 and no 0.5 offset is added; YCbCrtoRGB expects it
    // so.
    return {0.299f * rgb.r + 0.587f * rgb.g + 0.114f * rgb.b, -0.168736f * rgb.r - 0.331264f * rgb.g + 0.5f * rgb.b,
            0.5f * rgb.r - 0.418688f * rgb.g - 0.081312f * rgb.b};
}

inline glm::vec3 YCbCrtoRGB(glm::vec3 ycc)
{
    return {ycc.x + 1.402f * ycc.z, ycc.x - 0.344136f * ycc.y - 0.714136f * ycc.z, ycc.x + 1.772f * ycc.y};
}

inline float SafeSmoothstep(float edge0, float edge1, float x)
{
    // Equal or reversed edges become a hard step, which avoids dividing by zero.
    if (!(edge1 > edge0))
        return x > edge0 ? 1.0f : 0.0f;
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

inline float SafePow(float x, float y)
{
    // Tested first, so that a zero exponent gives 1 even for a base of 0 or less.
    if (y == 0)
        return 1;
    return x > 0 ? std::pow(x, y) : 0.0f;
}

} // namespace KXColorMath
