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
    const float k = contrast >= 0 ? 1 + contrast : 1 / (1 - contrast);
    const float a = 4 * (k - 1);
    const float b = 2 * (1 - k);
    const float s = x < 0.5f ? 0.0f : 1.0f;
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
    if (!(mx > mn))
        return rgb;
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
    const float f = (1 + vibrance) - vibrance * s0;
    const glm::vec3 c = rgb * f + mx * (1 - f);
    const float sum1 = c.r + c.g + c.b;
    const float mx1 = std::max(c.r, std::max(c.g, c.b));
    return c * std::min(sum0 / std::max(sum1, kTiny), 1 / std::max(mx1, kTiny));
}

inline glm::vec3 TempAndTint(glm::vec3 rgb, float temp, float tint)
{
    constexpr glm::vec3 kWarm {0.323529422f, 0.25686276f, 0.00980392192f};
    constexpr glm::vec3 kCool {0.213725492f, 0.201960787f, 0.484313726f};
    constexpr glm::vec3 kMagenta {0.111764707f, 0.00588235306f, 0.319607854f};
    constexpr glm::vec3 kGreen {0.0568627454f, 0.252941191f, 0.00980392192f};
    const float t = 0.25f * temp;
    const float u = 0.25f * tint;
    const glm::vec3 a = 0.5f - kWarm * std::max(0.0f, t) - kCool * std::max(0.0f, -t);
    const glm::vec3 b = 0.5f - kMagenta * std::max(0.0f, u) - kGreen * std::max(0.0f, -u);
    const glm::vec3 m = 1.0f - 2.0f * a * b;
    return m * rgb / ((1.0f - m) + (2.0f * m - 1.0f) * rgb);
}

inline float Brightness4(float x, float brightness)
{
    const float b = 2 * brightness;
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
    const float f = Brightness4(mx, brightness) * inv;
    return rgb * std::min(f, inv);
}

inline int Minimum(glm::vec3 rgb)
{
    if (rgb.r < rgb.g)
        return rgb.r < rgb.b ? 0 : 2;
    return rgb.g < rgb.b ? 1 : 2;
}

inline int Maximum(glm::vec3 rgb)
{
    if (rgb.r < rgb.g)
        return rgb.g >= rgb.b ? 1 : 2;
    return rgb.r >= rgb.b ? 0 : 2;
}

inline glm::vec3 RGBtoLumaChromaHue(glm::vec3 rgb)
{
    const int iMin = Minimum(rgb);
    const int iMax = Maximum(rgb);
    const int iMid = 3 - iMin - iMax;
    const float luma = 0.3f * rgb.r + 0.59f * rgb.g + 0.11f * rgb.b;
    const float chroma = rgb[iMax] - rgb[iMin];
    float hue = 0;
    if (chroma > 0) {
        float h = 2.0f * float(iMax);
        const float dh = (rgb[iMid] - rgb[iMin]) / chroma;
        if (iMax == 0 && iMid == 2)
            h = 6 - dh;
        else if (iMax == 2 && iMid == 0)
            h = h + dh;
        else if (iMid > iMax)
            h = h + dh;
        else
            h = h - dh;
        hue = h / 6;
    }
    return {luma, chroma, hue};
}

inline glm::vec3 LumaChromaHuetoRGB(glm::vec3 lch)
{
    const float c = lch.y;
    const int p = int(lch.z * 6);
    const float d = lch.z * 6 - float(p);
    glm::vec3 hue;
    switch (p) {
    case 1: hue = {c * (1 - d), c, 0}; break;
    case 2: hue = {0, c, c * d}; break;
    case 3: hue = {0, c * (1 - d), c}; break;
    case 4: hue = {c * d, 0, c}; break;
    case 5: hue = {c, 0, c * (1 - d)}; break;
    default: hue = {c, c * d, 0}; break;
    }

    float scale = 1;
    float gray = 0;
    if (lch.x > 0) {
        const float l1 = 0.3f * hue.r + 0.59f * hue.g + 0.11f * hue.b;
        if (lch.x <= l1) {
            scale = lch.x / l1;
        } else {
            gray = lch.x - l1;
            if (c + gray > 1) {
                scale = c > l1 ? (1 - lch.x) / (c - l1) : 0.0f;
                gray = 1 - scale * c;
            }
        }
    } else {
        scale = 0;
    }
    return scale * hue + gray;
}

inline float step(float edge, float x)
{
    return x < edge ? 0.0f : 1.0f;
}

inline glm::vec3 RGB2HSB(glm::vec3 c)
{
    const glm::vec4 k {0.0f, -0.333333343f, 0.666666687f, -1.0f};
    const glm::vec4 p = glm::mix(glm::vec4(c.b, c.g, k.w, k.z), glm::vec4(c.g, c.b, k.x, k.y), step(c.b, c.g));
    const glm::vec4 q = glm::mix(glm::vec4(p.x, p.y, p.w, c.r), glm::vec4(c.r, p.y, p.z, p.x), step(p.x, c.r));
    const float d = q.x - std::min(q.w, q.y);
    constexpr float e = 1.0e-10f;
    return {std::abs(q.z + (q.w - q.y) / (6 * d + e)), d / (q.x + e), q.x};
}

inline glm::vec3 HSB2RGB(glm::vec3 c)
{
    const glm::vec3 p
        = glm::abs(glm::fract(glm::vec3(c.x) + glm::vec3(1.0f, 0.666666687f, 0.333333343f)) * 6.0f - 3.0f);
    return c.z * glm::mix(glm::vec3(1.0f), glm::clamp(p - 1.0f, 0.0f, 1.0f), c.y);
}

inline glm::vec3 ColorBlend601(glm::vec3 base, glm::vec3 layer)
{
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
    return {0.299f * rgb.r + 0.587f * rgb.g + 0.114f * rgb.b, -0.168736f * rgb.r - 0.331264f * rgb.g + 0.5f * rgb.b,
            0.5f * rgb.r - 0.418688f * rgb.g - 0.081312f * rgb.b};
}

inline glm::vec3 YCbCrtoRGB(glm::vec3 ycc)
{
    return {ycc.x + 1.402f * ycc.z, ycc.x - 0.344136f * ycc.y - 0.714136f * ycc.z, ycc.x + 1.772f * ycc.y};
}

inline float SafeSmoothstep(float edge0, float edge1, float x)
{
    if (!(edge1 > edge0))
        return x > edge0 ? 1.0f : 0.0f;
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

inline float SafePow(float x, float y)
{
    if (y == 0)
        return 1;
    return x > 0 ? std::pow(x, y) : 0.0f;
}

} // namespace KXColorMath
